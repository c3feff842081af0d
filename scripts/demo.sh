#!/usr/bin/env bash
# Sets up the machine, builds the project and shows it at work.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

echo
echo "Built:"
find build -maxdepth 3 \( -name '*.a' -o -name '*.so' \) -newer CMakeLists.txt -printf '  %p\n' | sort
echo
echo "The emulated token and the interface libraries come in later steps;"
echo "until then the demo stops at the build."
