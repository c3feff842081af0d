#!/usr/bin/env bash
# Checks the built libtokskf.so from outside:
#   check_library.sh exports LIB EXPECTED  - the dynamic symbol table holds
#       exactly the names in EXPECTED (one per line), nothing more or less;
#   check_library.sh no-sim LIB            - nothing of the emulated token
#       (sim/) and no OpenSSL is in the library or among its dependencies.
set -euo pipefail
mode=$1
lib=$2

case "$mode" in
exports)
  expected=$3
  actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
  if ! diff <(sort "$expected") <(printf '%s\n' "$actual"); then
    echo "dynamic symbol table differs from $expected ('<' missing, '>' extra)"
    exit 1
  fi
  echo "exports: $(printf '%s\n' "$actual" | wc -l) symbols, as expected"
  ;;
no-sim)
  if nm -C "$lib" | grep -E 'tokemu|popsim|umockdev'; then
    echo "emulated-token code is linked into $lib"
    exit 1
  fi
  if readelf -d "$lib" | grep NEEDED | grep -E 'umockdev|libcrypto|libssl'; then
    echo "$lib depends on test equipment or OpenSSL"
    exit 1
  fi
  echo "no-sim: nothing of sim/ or OpenSSL in $lib"
  ;;
*)
  echo "usage: check_library.sh exports LIB EXPECTED | no-sim LIB" >&2
  exit 2
  ;;
esac
