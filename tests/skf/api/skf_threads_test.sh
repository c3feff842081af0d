#!/usr/bin/env bash
# Two threads in one host through libtokskf.so (skf_threads_host.c): one
# waits for token events while the other connects, verifies the PIN in the
# scripted pop-up program and signs, with a second token removed and
# inserted meanwhile; then the wait is cancelled and joined.
#   skf_threads_test.sh BUILD_DIR HOST LIBRARY PIN
set -euo pipefail
build=$1
host=$2
lib=$3
pin=$4

source "$(dirname "$0")/skf_env.sh"
skf_responder "$build" --pin "$pin"
"$build/sim/tokemu-run" --tokens 2 -- "$host" "$lib" "$build/sim/tokemu-ctl"
