#!/usr/bin/env bash
# NSS: modutil adds libtokp11.so to a temporary database, and certutil
# lists the token's certificate (logging in with the PIN from a file).
build=$1
source "$(dirname "$0")/p11_env.sh"
p11_prepare
db="sql:$work/nss"
mkdir -p "$work/nss"
certutil -N -d "$db" --empty-password || fail "database"
printf '%s\n' "$pin" >"$work/pinfile"
p11_run timeout -k 5 120 modutil -dbdir "$db" -add tokp11 -libfile "$lib" -force </dev/null \
  || fail "modutil -add"
p11_run timeout -k 5 120 modutil -dbdir "$db" -list tokp11 </dev/null >"$work/module" || fail "modutil -list"
grep -q "VORN QUON USBKey SLOT 2G" "$work/module" || fail "slot not listed"
p11_run timeout -k 5 120 certutil -L -d "$db" -h all -f "$work/pinfile" </dev/null >"$work/certs" \
  || fail "certutil -L"
cat "$work/certs"
grep -q ":Signing key  *u,u,u" "$work/certs" || fail "token certificate not listed"
echo "NSS: all checks passed"
