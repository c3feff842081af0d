#!/usr/bin/env bash
# One token, both libraries signing with the same RSA-2048 key pair, every
# signature checked with OpenSSL: the libraries taking turns in one thread,
# one thread per library at once, and one process per library at once.
#   dual_sign_test.sh BUILD_DIR HOST MODE ROUNDS
#   MODE: alternate | threads | processes
build=$1
host=$2
mode=$3
rounds=$4
source "$(dirname "$0")/../pkcs11/clients/p11_env.sh"
p11_prepare

skf_lib="$build/skf/api/libtokskf.so"
args=("$skf_lib" "$lib" "$pin" "p11-Signing key" "Signing key" "$work/rsa2048.pub.pem" "$work/msg")
if [ "$mode" = processes ]; then
  p11_run bash -c '"$0" skf "$@" & skf=$!; "$0" p11 "$@"; p11=$?; wait "$skf"; skf=$?
                   [ "$skf" -eq 0 ] && [ "$p11" -eq 0 ]' "$host" "$rounds" "${args[@]}" ||
    fail "two processes"
else
  p11_run "$host" "$mode" "$rounds" "${args[@]}" || fail "$mode"
fi
echo "dual signing ($mode): every signature checked"
