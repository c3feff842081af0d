#!/usr/bin/env bash
# p11-kit lists libtokp11.so from a module file of a temporary
# configuration: the user's configuration for an ordinary user; for root,
# which p11-kit gives no user configuration, the module folder is replaced
# in a mount namespace of this test alone.
build=$1
source "$(dirname "$0")/p11_env.sh"
if [ -n "$asan_runtime" ]; then
  # p11-kit deadlocks in dlopen with AddressSanitizer's runtime preloaded,
  # whatever module it loads (its own trust module too): this check runs
  # in the normal build. Reported to ctest as skipped, not passed.
  echo "SKIPPED: p11-kit cannot run with the AddressSanitizer runtime preloaded"
  exit 77
fi
p11_prepare
mkdir -p "$work/home/.config/pkcs11/modules" "$work/modules"
printf 'module: %s\n' "$lib" | tee "$work/home/.config/pkcs11/modules/tokp11.module" \
  >"$work/modules/tokp11.module"
if [ "$(id -u)" -ne 0 ]; then
  p11_run env HOME="$work/home" p11-kit list-modules >"$work/list" || fail "list-modules"
else
  unshare -m true 2>/dev/null || fail "root without mount namespaces: no temporary configuration"
  p11_run unshare -m sh -c 'mount --bind "$1" /usr/share/p11-kit/modules && exec p11-kit list-modules' \
    sh "$work/modules" >"$work/list" || fail "list-modules"
fi
cat "$work/list"
grep -q "^tokp11: $lib" "$work/list" || fail "module not listed"
grep -q "library-manufacturer: VORN QUON" "$work/list" || fail "manufacturer"
grep -q "serial-number: EMU0000000000001" "$work/list" || fail "token"
echo "p11-kit: all checks passed"
