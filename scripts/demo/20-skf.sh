#!/usr/bin/env bash
# Demo part: an SKF session through libtokskf.so. A small C program that
# knows the library only through skf.h loads it at run time and drives an
# emulated token: it lists the tokens, connects, reads the device
# information, has the PIN verified (entered in the pop-up program, played
# here by the scripted responder), generates an SM2 and an RSA-2048 key pair
# on the token and signs a message with each. OpenSSL then checks both
# signatures against the public keys the token reported.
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
build/sim/tokpopup-sim --pin "$pin" --log "$work/popup.log" 2>"$work/popup.err" &
responder=$!
for _ in $(seq 50); do [ -e "$work/popup.log" ] && break; sleep 0.1; done
if [ ! -e "$work/popup.log" ]; then cat "$work/popup.err" >&2; exit 1; fi

lib=build/skf/api/libtokskf.so
echo
echo "libtokskf.so exports $(nm -D --defined-only "$lib" | wc -l) symbols, for example:"
nm -D --defined-only "$lib" | awk '{print "  " $3}' | grep -E 'SKF_(EnumDev|ConnectDev|VerifyPIN|GenECCKeyPair|SM2SignDataEx)$'

printf 'Pay 100.00 to account 6222 0000 1111 2222' >"$work/msg"
echo
echo "SKF session against an emulated token (C client, dlopen of $lib):"
build/sim/tokemu-run --tokens 1 -- build/tests/skf/api/skf_client session "$lib" "$work" "$work/msg" |
  sed 's/^/  /'

echo
echo "Device information (DEVINFO, 294 bytes) as the library reported it:"
od -A d -t x1z "$work/devinfo.bin" | sed 's/^/  /'

echo
echo "Checking the signatures with OpenSSL:"
openssl pkey -pubin -inform DER -in "$work/sm2.pub.der" -out "$work/sm2.pub.pem"
openssl pkey -pubin -inform DER -in "$work/rsa.pub.der" -out "$work/rsa.pub.pem"
echo "SM2 public key from the token:"
sed 's/^/  /' "$work/sm2.pub.pem"
printf '  SM2 with SM3, user ID 1234567812345678: '
openssl pkeyutl -verify -pubin -inkey "$work/sm2.pub.pem" -rawin -digest sm3 \
  -pkeyopt distid:1234567812345678 -in "$work/msg" -sigfile "$work/sm2.sig.der"
openssl dgst -sha256 -binary -out "$work/msg.sha256" "$work/msg"
printf '  RSA-2048, PKCS#1 v1.5 over SHA-256: '
openssl pkeyutl -verify -pubin -inkey "$work/rsa.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/msg.sha256" -sigfile "$work/rsa.sig"
