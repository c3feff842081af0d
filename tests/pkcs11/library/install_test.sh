#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR (with a scratch prefix): the
# libraries, skf.h and the p11-kit module file naming libtokp11.so land under
# the prefix, tokprompt, its translation and tokenadmin under the absolute
# program directory, all of it inside DESTDIR; the machine's own program
# directory is left as it was.
# Usage: install_test.sh BUILD_DIR PROGRAM_DIR
set -euo pipefail
build=$1
program_dir=$2
scratch=$(mktemp -d /tmp/tok-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

# What the machine's program directory holds now: names, sizes, times.
program_dir_state() {
  if [ -e "$program_dir" ]; then find "$program_dir" -printf '%p %s %T@\n' | sort; else echo absent; fi
}
before=$(program_dir_state)

destdir=$scratch/root
prefix=$scratch/prefix
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# Every file reported goes below DESTDIR.
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$scratch/install.log" | grep -v "^$destdir/" || true)
[ -z "$outside" ] || fail "installed outside DESTDIR: $outside"
[ "$(program_dir_state)" = "$before" ] || fail "the install changed $program_dir"

staged=$destdir$prefix
programs=$destdir$program_dir
for file in "$programs/tokprompt" "$programs/tokenadmin"; do
  [ -x "$file" ] || fail "$file not installed"
done
for file in "$programs/lang/en_US.qm" "$staged/include/tokskf/skf.h"; do
  [ -s "$file" ] || fail "$file not installed"
done
find "$staged" -name libtokskf.so | grep -q . || fail "libtokskf.so not installed"

module=$(find "$staged" -path '*/share/p11-kit/modules/tokp11.module')
[ -n "$module" ] || fail "no module file installed"
# The module file names the library where it will be once DESTDIR is
# dropped, i.e. under the prefix.
lib=$(sed -n 's/^module: //p' "$module")
case "$lib" in "$prefix"/*) ;; *) fail "module file names $lib" ;; esac
[ -f "$destdir$lib" ] || fail "$lib not installed"
nm -D --defined-only "$destdir$lib" | grep -q ' C_GetFunctionList$' || fail "no C_GetFunctionList"
echo "installed under $destdir: $lib, $module, the programs in $program_dir"
