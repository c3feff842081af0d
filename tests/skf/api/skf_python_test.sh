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

work=$(mktemp -d /tmp/skf_python_test.XXXXXX)
responder=
cleanup() {
  if [ -n "$responder" ]; then kill "$responder" 2>/dev/null || true; wait "$responder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'pin: pin 00000000\npin: cancel\n' >"$work/script"
"$build/sim/tokpopup-sim" --pin "$pin" --script "$work/script" --log "$work/popup.log" \
  2>"$work/popup.err" &
responder=$!
for _ in $(seq 100); do [ -e "$work/popup.log" ] && break; sleep 0.05; done
[ -e "$work/popup.log" ] || { cat "$work/popup.err"; exit 1; }

"$build/sim/tokemu-run" --tokens 1 -- python3 "$here/skf_client.py" "$lib" "$build/sim/tokemu-ctl"
