#!/usr/bin/env bash
# Sets up the machine, builds the project and shows it at work against
# emulated tokens. Each part of the demo is a script in scripts/demo/, run
# in name order in its own scratch folder; see the comment at the top of
# each for what it shows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

echo
echo "Built:"
find build -maxdepth 3 \( -name '*.a' -o -name '*.so' \) -newer CMakeLists.txt -printf '  %p\n' | sort

# The user PIN of a factory-fresh token (and of the emulated one).
pin=$(sed -n 's/.*kDefaultUserPin\[\] = "\([^"]*\)".*/\1/p' build/generated/tok_settings.h)
export pin

for part in scripts/demo/*.sh; do
  work=$(mktemp -d /tmp/tok-demo.XXXXXX)
  echo
  echo "=== $(basename "$part" .sh)"
  status=0
  work="$work" bash "$part" || status=$?
  rm -rf "$work"
  [ "$status" -eq 0 ] || { echo "demo part $part failed ($status)"; exit "$status"; }
done
