#!/usr/bin/env bash
# Neither library, nor anything linked into it, calls a routine that writes
# the process environment: a write can free the array another host thread
# is reading.
#   no_environ_writer_test.sh LIB...
set -euo pipefail
status=0
for lib in "$@"; do
  found=$(nm -D --undefined-only "$lib" | awk '{print $NF}' |
          grep -E '^(setenv|putenv|unsetenv|clearenv)(@|$)' || true)
  if [ -n "$found" ]; then
    echo "FAIL: $lib imports: $found"
    status=1
  else
    echo "$lib: no environment writer imported"
  fi
done
exit $status
