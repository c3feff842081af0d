#!/usr/bin/env bash
# End to end through libtokskf.so: the C client (skf_client.c) loads the
# library at run time and drives an emulated token, with the scripted pop-up
# program answering the PIN request; OpenSSL then checks both signatures
# against the public keys the token reported, and a certificate made by
# OpenSSL for the SM2 key is imported and read back unchanged.
#   skf_client_test.sh BUILD_DIR CLIENT LIBRARY PIN
set -euo pipefail
build=$1
client=$2
lib=$3
pin=$4

source "$(dirname "$0")/skf_env.sh"
skf_responder "$build" --pin "$pin"

printf 'Pay 100.00 to account 6222 0000 1111 2222' >"$work/msg"
mkdir "$work/state"
"$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- \
  "$client" session "$lib" "$work" "$work/msg"

openssl pkey -pubin -inform DER -in "$work/sm2.pub.der" -out "$work/sm2.pub.pem"
openssl pkey -pubin -inform DER -in "$work/rsa.pub.der" -out "$work/rsa.pub.pem"
openssl pkeyutl -verify -pubin -inkey "$work/sm2.pub.pem" -rawin -digest sm3 \
  -pkeyopt distid:1234567812345678 -in "$work/msg" -sigfile "$work/sm2.sig.der"
openssl dgst -sha256 -binary -out "$work/msg.sha256" "$work/msg"
openssl pkeyutl -verify -pubin -inkey "$work/rsa.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/msg.sha256" -sigfile "$work/rsa.sig"

# A certificate for the token's SM2 key, issued by a throw-away CA.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
  -subj "/CN=Test CA" -days 1 2>/dev/null
openssl x509 -new -subj "/CN=SKF client" -force_pubkey "$work/sm2.pub.pem" \
  -CA "$work/ca.pem" -CAkey "$work/ca.key" -days 1 -outform DER -out "$work/cert.der"
"$build/sim/tokemu-run" --tokens 1 --state "$work/state" -- \
  "$client" import "$lib" client-sm2 "$work/cert.der" "$work/back.der"
cmp "$work/cert.der" "$work/back.der"
echo "C client: session, signatures and certificate checked"
