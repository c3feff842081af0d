#!/usr/bin/env bash
# OpenSSL's pkcs11 engine signs with a pkcs11: URI through libtokp11.so;
# OpenSSL verifies the signature with the public key the token gave.
build=$1
source "$(dirname "$0")/p11_env.sh"
p11_prepare
engine=$(find /usr/lib -name pkcs11.so -path '*engines*' | head -n 1)
[ -n "$engine" ] || fail "OpenSSL pkcs11 engine not installed (libengine-pkcs11-openssl)"
cat >"$work/openssl.cnf" <<CNF
openssl_conf = openssl_init
[openssl_init]
engines = engine_section
[engine_section]
pkcs11 = pkcs11_section
[pkcs11_section]
engine_id = pkcs11
dynamic_path = $engine
MODULE_PATH = $lib
init = 0
CNF
uri="pkcs11:object=Signing%20key;type=private;pin-value=$pin"
p11_run env OPENSSL_CONF="$work/openssl.cnf" timeout -k 5 120 openssl dgst -sha256 -engine pkcs11 \
  -keyform engine -sign "$uri" -out "$work/sig" "$work/msg" || fail "engine signature"
openssl dgst -sha256 -verify "$work/rsa2048.pub.pem" -signature "$work/sig" "$work/msg" \
  || fail "signature does not verify"
echo "engine: all checks passed"
