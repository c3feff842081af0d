#!/usr/bin/env bash
# Regenerates the DER fixtures of the ASN.1, certificate and PKCS tests with
# the openssl command line. The outputs are committed, so the tests never
# need this script; rerun it only to change the fixture set. Keys are made
# fresh each time and thrown away.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/utility/asn1/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

subject_v3="/C=CN/ST=Beijing/L=Haidian/O=Vorn Test Bank/OU=Retail/OU=Online Banking/CN=Alice Test/serialNumber=42/emailAddress=alice@example.com"

# Keys.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.key" 2>/dev/null
openssl genpkey -algorithm SM2 -out "$work/sm2.key"

# RSA version 3 with extensions, several OUs, an attribute we do not keep,
# UTCTime validity.
openssl req -x509 -new -key "$work/rsa.key" -sha256 -days 365 -subj "$subject_v3" \
  -set_serial 0x00C0FFEE12345678 -outform DER -out "$out/rsa_v3.der"

# RSA version 1 (no version field, no extensions).
openssl req -new -key "$work/rsa.key" -subj "/C=CN/O=Vorn Test Bank/CN=Version One" \
  -out "$work/v1.csr"
openssl x509 -req -in "$work/v1.csr" -signkey "$work/rsa.key" -days 30 -set_serial 7 \
  -outform DER -out "$out/rsa_v1.der" 2>/dev/null

# SM2 version 3 signed with SM3; the signature algorithm has no parameters.
# Valid past 2049, so notAfter is a GeneralizedTime.
openssl req -x509 -new -key "$work/sm2.key" -sm3 -days 9000 \
  -subj "/C=CN/O=Vorn Test Bank/OU=Tokens/CN=SM2 Holder" -set_serial 0x1D \
  -outform DER -out "$out/sm2_v3.der"

# Multi-valued RDN (CN + UID in one SET).
openssl req -x509 -new -key "$work/rsa.key" -sha256 -days 10 \
  -subj "/O=Vorn Test Bank/CN=Multi+UID=mv01" -outform DER -out "$out/multi_rdn.der"

# Eleven OUs: more than a name holds.
ous=""
for i in 1 2 3 4 5 6 7 8 9 10 11; do ous="$ous/OU=Unit $i"; done
openssl req -x509 -new -key "$work/rsa.key" -sha256 -days 10 \
  -subj "/O=Vorn Test Bank$ous/CN=Too Many" -outform DER -out "$out/eleven_ou.der"

# Names written as BMPString (Chinese common name and organisation).
cat > "$work/bmp.cnf" <<'CNF'
[req]
distinguished_name = dn
x509_extensions = ext
string_mask = MASK:0x800
utf8 = yes
prompt = no
[dn]
O = 测试银行
CN = 张三 Zhang
[ext]
basicConstraints = CA:FALSE
CNF
openssl req -x509 -new -key "$work/rsa.key" -sha256 -days 10 -config "$work/bmp.cnf" \
  -outform DER -out "$out/bmp_name.der"

# Valid until the last day of 9999 (GeneralizedTime at both ends).
openssl req -new -key "$work/rsa.key" -subj "/CN=Far Future" -out "$work/far.csr"
far_days=$(( ($(date -u -d 9999-12-31 +%s) - $(date -u +%s)) / 86400 ))
printf 'basicConstraints = CA:FALSE\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/far.csr" -signkey "$work/rsa.key" -days "$far_days" \
  -extfile "$work/ext.cnf" -outform DER -out "$out/far_future.der" 2>/dev/null

# PKCS#7: degenerate SignedData (certificates only), a signed message without
# authenticated attributes and one with them.
openssl x509 -inform DER -in "$out/rsa_v3.der" -out "$work/rsa_v3.pem"
openssl x509 -inform DER -in "$out/sm2_v3.der" -out "$work/sm2_v3.pem"
openssl crl2pkcs7 -nocrl -certfile "$work/rsa_v3.pem" -certfile "$work/sm2_v3.pem" \
  -outform DER -out "$out/p7_degenerate.der"
printf 'hello token' > "$work/msg.txt"
openssl smime -sign -binary -noattr -nodetach -in "$work/msg.txt" -signer "$work/rsa_v3.pem" \
  -inkey "$work/rsa.key" -md sha256 -outform DER -out "$out/p7_signed_noattr.der"
openssl smime -sign -binary -nodetach -in "$work/msg.txt" -signer "$work/rsa_v3.pem" \
  -inkey "$work/rsa.key" -md sha256 -outform DER -out "$out/p7_signed_attr.der"
# An SM2 signature over the message (DER SEQUENCE { r, s }), from which the
# tests build an SM3 SignerInfo; openssl cannot write one without attributes.
openssl dgst -sm3 -sign "$work/sm2.key" -out "$out/sm2_signature.der" "$work/msg.txt"

# PKCS#10 request.
openssl req -new -key "$work/rsa.key" -sha256 -subj "/C=CN/O=Vorn Test Bank/CN=Request" \
  -addext "subjectAltName=DNS:token.example" -outform DER -out "$out/csr_rsa.der"

# PKCS#12 with and without MacData.
openssl pkcs12 -export -in "$work/rsa_v3.pem" -inkey "$work/rsa.key" -passout pass:1234 \
  -out "$out/pfx_mac.p12"
openssl pkcs12 -export -in "$work/rsa_v3.pem" -inkey "$work/rsa.key" -passout pass:1234 \
  -nomac -out "$out/pfx_nomac.p12"

chmod 644 "$out"/*
ls -l "$out"

# Seed corpus of the fuzz targets, from the fixtures above.
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{cert,name,pkcs7,pkcs12,tlv}
for f in rsa_v3 rsa_v1 sm2_v3 bmp_name multi_rdn eleven_ou far_future; do
  cp "$out/$f.der" "$corpus/cert/$f.der"
done
# Names: the issuer and subject (TBS items 4 and 6) of some certificates.
extract_item() {  # file, depth, index -> bytes of that item on stdout
  local line off hl len
  line=$(openssl asn1parse -inform DER -in "$1" | grep -E "^ *[0-9]+:d=$2 " | sed -n "$3p")
  read -r off hl len < <(echo "$line" |
    sed -E 's/^ *([0-9]+):d=[0-9]+ +hl= *([0-9]+) +l= *([0-9]+).*/\1 \2 \3/')
  dd if="$1" bs=1 skip="$off" count="$((hl + len))" status=none
}
for f in rsa_v3 sm2_v3 bmp_name multi_rdn eleven_ou; do
  extract_item "$out/$f.der" 2 6 > "$corpus/name/${f}_subject.der"
done
for f in p7_degenerate p7_signed_noattr p7_signed_attr csr_rsa; do
  cp "$out/$f.der" "$corpus/pkcs7/$f.der"
done
cp "$out/pfx_mac.p12" "$out/pfx_nomac.p12" "$corpus/pkcs12/"
# TLV streams (little-endian tag and length), base64 and hex texts.
printf '\x05\x00\x00\x00\x02\x00\x00\x00AB\x06\x00\x00\x00\x00\x00\x00\x00' > "$corpus/tlv/two_records"
printf '\x01\x00\x00\x00\xff\xff\xff\xffAB' > "$corpus/tlv/long_record"
printf 'YWJjZGVm\nZw==\n' > "$corpus/tlv/base64_text"
printf '0A1bFf00' > "$corpus/tlv/hex_text"
printf '\x02\x01\x05\x03\x02\x04\xf0\x17\x0d491231235959Z' > "$corpus/tlv/der_items"
ls "$corpus"/*
