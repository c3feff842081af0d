#!/usr/bin/env bash
# Demo part: a whole token session through the T_* interface. The user PIN
# is asked through the pop-up channel, answered by the scripted pop-up
# responder (no display, no keyboard); then an RSA-2048 and an SM2 key pair
# are generated on the token, a message is signed, and OpenSSL checks each
# signature against the public key the token reported.
# Runs from the top of the tree with the build in build/; $pin is the
# factory user PIN, $work a scratch folder.
set -euo pipefail

responder=
stop_responder() {
  if [ -n "$responder" ]; then kill "$responder" 2>/dev/null || true; wait "$responder" 2>/dev/null || true; fi
}
trap stop_responder EXIT

# A private pop-up channel for this part.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The scripted responder plays the pop-up program's side of the channel:
# it answers PIN requests with a PIN transport block made from $pin and
# logs every request it sees.
echo
echo "Pop-up responder (tokpopup-sim) started in the background."
build/sim/tokpopup-sim --pin "$pin" --log "$work/popup.log" 2>"$work/popup.err" &
responder=$!
# It opens its log once it serves the channel.
for _ in $(seq 50); do [ -e "$work/popup.log" ] && break; sleep 0.1; done
if [ ! -e "$work/popup.log" ]; then cat "$work/popup.err" >&2; exit 1; fi

echo
echo "Token session through T_* against an emulated token (sim/, umockdev):"
build/sim/tokemu-run --tokens 1 -- build/sim/tsession --out "$work"

echo
echo "Requests the pop-up program received (window type, sub-code, parameter):"
cut -d' ' -f1-3 "$work/popup.log" | sed 's/^/  /'

echo
echo "Checking the signatures with OpenSSL:"
openssl pkey -pubin -inform DER -in "$work/rsa2048.pub.der" -out "$work/rsa2048.pub.pem"
openssl pkey -pubin -inform DER -in "$work/sm2.pub.der" -out "$work/sm2.pub.pem"
echo "RSA-2048 public key from the token:"
sed 's/^/  /' "$work/rsa2048.pub.pem"
printf '  RSA-2048, PKCS#1 v1.5 over SHA-256: '
openssl pkeyutl -verify -pubin -inkey "$work/rsa2048.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/rsa2048.digest" -sigfile "$work/rsa2048.sig"
printf '  SM2 with SM3, user ID 1234567812345678: '
openssl pkeyutl -verify -pubin -inkey "$work/sm2.pub.pem" -rawin -digest sm3 \
  -pkeyopt distid:1234567812345678 -in "$work/sm2.msg" -sigfile "$work/sm2.sig"
