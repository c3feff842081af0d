#!/usr/bin/env bash
# Demo part: the PKCS#11 library libtokp11.so in OpenSC's pkcs11-tool,
# against an emulated token. The token gets an RSA-2048 key pair with a
# certificate (issued with the openssl CLI by a throw-away CA) and an
# RSA-1024 key pair without; pkcs11-tool lists the slot and the objects,
# logs in, signs a payment text with SHA256-RSA-PKCS, and OpenSSL checks
# the signature against the public key the token reported.
# Runs from the top of the tree with the build in build/; $pin is the
# factory user PIN, $work a scratch folder.
set -euo pipefail

lib=build/pkcs11/libtokp11.so
state="$work/state"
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

echo
echo "Putting key pairs and a certificate on the emulated token (through the token library):"
build/sim/tokemu-run --tokens 1 --state "$state" -- \
  build/tests/pkcs11/tools/p11-token-setup keys "$work"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n' >"$work/ext.cnf"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -subj "/CN=Demo Bank CA" \
  -days 30 -out "$work/ca.pem" 2>/dev/null
openssl x509 -new -force_pubkey "$work/rsa2048.pub.pem" -subj "/CN=Demo Customer/O=Demo Bank" \
  -CA "$work/ca.pem" -CAkey "$work/ca.key" -days 365 -extfile "$work/ext.cnf" \
  -outform DER -out "$work/cert.der"
build/sim/tokemu-run --tokens 1 --state "$state" -- \
  build/tests/pkcs11/tools/p11-token-setup cert "$work/cert.der"
echo "  RSA-2048 \"Signing key\" with its certificate, RSA-1024 \"Spare key\" without."

tool() { build/sim/tokemu-run --tokens 1 --state "$state" -- pkcs11-tool --module "$lib" "$@"; }

echo
echo "pkcs11-tool --module $lib --list-slots:"
tool --list-slots 2>&1 | sed 's/^/  /'
echo
echo "pkcs11-tool --list-objects --login:"
tool --list-objects --login --pin "$pin" 2>&1 | sed 's/^/  /'

printf 'Pay 100.00 to account 6222 0000 1234 5678' >"$work/payment.txt"
echo
echo "pkcs11-tool --sign -m SHA256-RSA-PKCS with the Signing key:"
tool --login --pin "$pin" --sign -m SHA256-RSA-PKCS --label "Signing key" \
  -i "$work/payment.txt" -o "$work/payment.sig" 2>&1 | sed 's/^/  /'

echo
printf 'OpenSSL checks the signature with the public key from the token: '
openssl dgst -sha256 -verify "$work/rsa2048.pub.pem" -signature "$work/payment.sig" "$work/payment.txt"
printf 'and with the certificate read back through pkcs11-tool: '
tool --read-object --type cert --label "Signing key" -o "$work/cert.read" >/dev/null 2>&1
openssl x509 -inform DER -in "$work/cert.read" -pubkey -noout >"$work/cert.pub.pem"
openssl dgst -sha256 -verify "$work/cert.pub.pem" -signature "$work/payment.sig" "$work/payment.txt"
