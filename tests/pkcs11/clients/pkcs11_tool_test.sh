#!/usr/bin/env bash
# pkcs11-tool (OpenSC) against libtokp11.so: information, slots,
# mechanisms, objects, login, signatures checked by OpenSSL, digest,
# random bytes, PIN change, the built-in self test and the certificate.
build=$1
source "$(dirname "$0")/p11_env.sh"
p11_prepare
tool() { p11_run pkcs11-tool --module "$lib" "$@"; }

tool -I >"$work/info" || fail "-I"
grep -q "Manufacturer *VORN QUON" "$work/info" || fail "-I manufacturer"

tool -L >"$work/slots" || fail "-L"
grep -q "Slot 0 (0x1): VORN QUON USBKey SLOT 2G" "$work/slots" || fail "-L slot"
grep -q "serial num *: EMU0000000000001" "$work/slots" || fail "-L serial"
grep -q "pin min/max *: 6/8" "$work/slots" || fail "-L PIN lengths"

tool -M >"$work/mechs" || fail "-M"
[ "$(grep -c '^  ' "$work/mechs")" -eq 17 ] || fail "-M count"
grep -q "SHA256-RSA-PKCS" "$work/mechs" || fail "-M SHA256-RSA-PKCS"

# Before login: both public keys and the one certificate, no private key.
tool -O >"$work/objects" || fail "-O"
[ "$(grep -c '^Public Key Object; RSA 2048 bits' "$work/objects")" -eq 1 ] || fail "-O RSA-2048"
[ "$(grep -c '^Public Key Object; RSA 1024 bits' "$work/objects")" -eq 1 ] || fail "-O RSA-1024"
[ "$(grep -c '^Certificate Object' "$work/objects")" -eq 1 ] || fail "-O certificate"
! grep -q "^Private Key Object" "$work/objects" || fail "-O private key before login"
tool -O --login --pin "$pin" >"$work/objects-in" || fail "-O --login"
[ "$(grep -c '^Private Key Object' "$work/objects-in")" -eq 2 ] || fail "-O private keys"

# Signatures, checked with OpenSSL against the public key the token gave.
tool --login --pin "$pin" --sign -m SHA256-RSA-PKCS --id "$id2048" \
  -i "$work/msg" -o "$work/sig-sha256" || fail "sign SHA256-RSA-PKCS"
openssl pkeyutl -verify -pubin -inkey "$work/rsa2048.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/msg.sha256" -sigfile "$work/sig-sha256" || fail "verify SHA256-RSA-PKCS"
(printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'
 cat "$work/msg.sha256") >"$work/msg.digestinfo"
tool --login --pin "$pin" --sign -m RSA-PKCS --id "$id2048" \
  -i "$work/msg.digestinfo" -o "$work/sig-raw" || fail "sign RSA-PKCS"
openssl pkeyutl -verify -pubin -inkey "$work/rsa2048.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/msg.sha256" -sigfile "$work/sig-raw" || fail "verify RSA-PKCS"
# ... and by the token itself.
tool --verify -m SHA256-RSA-PKCS --id "$id2048" -i "$work/msg" \
  --signature-file "$work/sig-sha256" | grep -q "Signature is valid" || fail "token verify"

tool --hash -m SHA256 -i "$work/msg" -o "$work/digest" || fail "--hash"
cmp "$work/digest" "$work/msg.sha256" || fail "digest differs from openssl dgst"

tool --generate-random 64 -o "$work/random" || fail "--generate-random"
[ "$(stat -c %s "$work/random")" -eq 64 ] || fail "random length"

tool --read-object --type cert --id "$id2048" -o "$work/cert.read" || fail "--read-object"
cmp "$work/cert.read" "$work/cert.der" || fail "certificate differs"

tool --login --pin "$pin" --test >"$work/selftest" 2>&1 || { cat "$work/selftest"; fail "--test"; }
grep -q "No errors" "$work/selftest" || fail "--test errors"

# A PIN of the wrong length: the pop-up program shows the PIN-length rule
# (message 118, sub-code 7) and the login fails.
! tool --login --pin 12345 -O >/dev/null 2>&1 || fail "short PIN accepted"
grep -q "^118 7 " "$work/popup.log" || fail "PIN-length message not shown"

# PIN change, then the new PIN signs and the old one no longer logs in.
tool --login --pin "$pin" --change-pin --new-pin 13572468 || fail "--change-pin"
! tool --login --pin "$pin" -O >/dev/null 2>&1 || fail "old PIN still accepted"
tool --login --pin 13572468 --sign -m SHA256-RSA-PKCS --id "$id2048" \
  -i "$work/msg" -o "$work/sig-new" || fail "sign with the new PIN"
openssl pkeyutl -verify -pubin -inkey "$work/rsa2048.pub.pem" -pkeyopt digest:sha256 \
  -in "$work/msg.sha256" -sigfile "$work/sig-new" || fail "verify after PIN change"
echo "pkcs11-tool: all checks passed"
