#!/usr/bin/env bash
# cmake --install puts libtokp11.so and a p11-kit module file naming it
# under the chosen prefix.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/p11-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
module=$(find "$prefix" -path '*/p11-kit/modules/tokp11.module')
[ -n "$module" ] || { echo "no module file installed"; exit 1; }
lib=$(sed -n 's/^module: //p' "$module")
case "$lib" in "$prefix"/*) ;; *) echo "module file names $lib"; exit 1 ;; esac
[ -f "$lib" ] || { echo "$lib not installed"; exit 1; }
nm -D --defined-only "$lib" | grep -q ' C_GetFunctionList$' || { echo "no C_GetFunctionList"; exit 1; }
echo "installed: $lib, $module"
