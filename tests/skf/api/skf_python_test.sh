#!/usr/bin/env bash
# End to end through libtokskf.so from Python (ctypes): runs skf_client.py
# under tokemu-run with one emulated token. The scripted pop-up program
# answers the first PIN request with a wrong PIN, cancels the second, and
# answers every later one with the right PIN.
#   skf_python_test.sh BUILD_DIR LIBRARY PIN
set -euo pipefail
build=$1
lib=$2
pin=$3
here=$(cd "$(dirname "$0")" && pwd)

source "$here/skf_env.sh"
printf 'pin: pin 00000000\npin: cancel\n' >"$work/script"
skf_responder "$build" --pin "$pin" --script "$work/script"

"$build/sim/tokemu-run" --tokens 1 -- python3 "$here/skf_client.py" "$lib" "$build/sim/tokemu-ctl"
