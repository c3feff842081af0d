#!/usr/bin/env bash
# None of the given libraries, nor anything linked into them, imports a
# symbol matching PATTERN (an extended regular expression over the raw,
# mangled names); WHAT names the kind of routine in the messages.
#   no_import_test.sh WHAT PATTERN LIB...
set -euo pipefail
what=$1
pattern=$2
shift 2
status=0
for lib in "$@"; do
  found=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | grep -E "$pattern" || true)
  if [ -n "$found" ]; then
    echo "FAIL: $lib imports $what:" $found
    status=1
  else
    echo "$lib: no $what imported"
  fi
done
exit $status
