#!/usr/bin/env bash
# Loading either library, with a display set and the pop-up program
# installed but not running, starts the program and returns, also under a
# preloaded library that wraps the C library (the emulator's); so does a
# call that must start it. A stand-in that notes its start is put at the
# installation path in a mount namespace of this test alone (the machine's
# own directories stay as they are).
#   popup_start_test.sh BUILD_DIR HOST STAND_IN
set -euo pipefail
build=$1
host=$2
stand_in=$3
install_dir=$(sed -n 's/.*kInstallDir\[\] = "\([^"]*\)".*/\1/p' "$build/generated/tok_settings.h")
p11="$build/pkcs11/libtokp11.so"
skf="$build/skf/api/libtokskf.so"

if [ "$(id -u)" -eq 0 ]; then ns=(unshare -m); else ns=(unshare -rm); fi
if ! "${ns[@]}" true 2>/dev/null; then
  echo "SKIPPED: no mount namespace for a private installation directory"
  exit 77
fi

work=$(mktemp -d /tmp/popup-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" DISPLAY=:97 TOK_FAKE_PROMPT_OUT="$work/started"

# The nearest existing folder on the way to the installation directory
# gets an empty file system in the namespace; the rest of the way is made.
mount_point=$install_dir
while [ ! -d "$mount_point" ]; do mount_point=$(dirname "$mount_point"); done
[ "$mount_point" != / ] || fail "no folder to mount on for $install_dir"

starts() { [ -e "$work/started" ] && wc -l <"$work/started" || echo 0; }

# run_host WHAT ARGS...: the host under the emulator, with the stand-in
# installed; at most 60 s (a start that hangs never returns by itself).
run_host() {
  local what=$1
  shift
  local before
  before=$(starts)
  "${ns[@]}" sh -c 'mount -t tmpfs tmpfs "$1" && mkdir -p "$2" && cp "$3" "$2/tokprompt" &&
                    shift 3 && exec "$@"' sh "$mount_point" "$install_dir" "$stand_in" \
    "$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- timeout -k 5 60 "$@" ||
    fail "$what did not return (status $?)"
  for _ in $(seq 100); do [ "$(starts)" -gt "$before" ] && break; sleep 0.05; done
  [ "$(starts)" -gt "$before" ] || fail "$what: the pop-up program was not started"
  echo "$what: returned, pop-up program started"
}

run_host "loading libtokp11.so" "$host" load "$p11"
run_host "loading libtokskf.so" "$host" load "$skf"
run_host "a login that needs the pop-up program" "$host" p11-short-login "$p11"
# An uninstrumented interpreter cannot take a library built with the
# sanitizers' runtime: normal builds only.
if ! ldd "$skf" | grep -q libasan; then
  run_host "python3 loading libtokskf.so" python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$skf"
fi
echo "every load and call returned"
