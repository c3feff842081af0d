#!/usr/bin/env bash
# A client written to the published rules of C_GetAttributeValue asks
# every attribute of every object one at a time (p11_attribute_walk.c):
# no answer may contradict those rules.
build=$1
source "$(dirname "$0")/p11_env.sh"
p11_prepare
walk="$build/tests/pkcs11/clients/p11-attribute-walk"
p11_run "$walk" "$lib" "$pin" >"$work/walk" 2>"$work/walk.err" || { cat "$work/walk.err" >&2; fail "attribute walk"; }
cat "$work/walk"
# Two public keys, two private keys, one certificate; each has values and lacks others.
grep -Eq '^objects 5 read [1-9][0-9]* unavailable [1-9][0-9]*$' "$work/walk" || fail "walk summary"
echo "attribute walk: all checks passed"
