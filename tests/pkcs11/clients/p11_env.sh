#!/usr/bin/env bash
# Shared part of the PKCS#11 client tests: a scratch folder with a private
# pop-up channel, an emulated token holding an RSA-2048 key pair with a
# certificate (made with the openssl CLI) and an RSA-1024 key pair without,
# and p11_run, which runs a command against that token with the scripted
# pop-up responder answering. Sourced with the build folder in $build.
set -euo pipefail

: "${build:?build folder}"
lib="$build/pkcs11/libtokp11.so"
pin=$(sed -n 's/.*kDefaultUserPin\[\] = "\([^"]*\)".*/\1/p' "$build/generated/tok_settings.h")
id2048=0101010101010101010101010101010101010101
work=$(mktemp -d /tmp/p11-clients.XXXXXX)
chmod 700 "$work"
export XDG_RUNTIME_DIR="$work"   # the pop-up channel of this test alone
responder=

p11_cleanup() {
  if [ -n "$responder" ]; then kill "$responder" 2>/dev/null || true; wait "$responder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap p11_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A library built with AddressSanitizer needs its runtime loaded first in
# client programs that are not; tokemu-run has put the emulator's preload
# in LD_PRELOAD by then.
asan_runtime=
if ldd "$lib" | grep -q libasan; then
  asan_runtime=$(ldd "$lib" | awk '/libasan/ {print $3}')
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"
fi

# p11_run CMD...: CMD against the token (state in $work/state).
p11_run() {
  "$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- \
    env ASAN_RUNTIME="$asan_runtime" bash -c \
    'if [ -n "$ASAN_RUNTIME" ]; then export LD_PRELOAD="$ASAN_RUNTIME${LD_PRELOAD:+:$LD_PRELOAD}"; fi; exec "$@"' \
    p11_run "$@"
}

p11_prepare() {
  "$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- \
    "$build/tests/pkcs11/tools/p11-token-setup" keys "$work" || fail "key pairs"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n' >"$work/ext.cnf"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -subj "/CN=Test Bank CA" \
    -days 30 -out "$work/ca.pem" 2>/dev/null
  openssl x509 -new -force_pubkey "$work/rsa2048.pub.pem" -subj "/CN=Token User/O=Test Bank" \
    -CA "$work/ca.pem" -CAkey "$work/ca.key" -days 365 -extfile "$work/ext.cnf" \
    -outform DER -out "$work/cert.der"
  "$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- \
    "$build/tests/pkcs11/tools/p11-token-setup" cert "$work/cert.der" || fail "certificate"
  "$build/sim/tokpopup-sim" --pin "$pin" --log "$work/popup.log" 2>"$work/popup.err" &
  responder=$!
  for _ in $(seq 50); do [ -e "$work/popup.log" ] && break; sleep 0.1; done
  [ -e "$work/popup.log" ] || { cat "$work/popup.err" >&2; fail "pop-up responder"; }
  printf 'Pay 100.00 to account 6222 0000 1234 5678' >"$work/msg"
  openssl dgst -sha256 -binary "$work/msg" >"$work/msg.sha256"
}
