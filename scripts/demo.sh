#!/usr/bin/env bash
# Sets up the machine, builds the project and shows it at work: an emulated
# token is plugged in and the token library finds it, connects, sets up the
# device channel and reads its device information.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

echo
echo "Built:"
find build -maxdepth 3 \( -name '*.a' -o -name '*.so' \) -newer CMakeLists.txt -printf '  %p\n' | sort
echo
echo "Token library against an emulated token (sim/, umockdev):"
# tokemu-run plugs in the token and runs the program under it; tokemu-ctl
# talks to the running emulator (here: the card's APDU log, outer and inner).
build/sim/tokemu-run --tokens 1 -- sh -c '
  build/sim/tokdemo || exit 1
  echo
  echo "APDU log of the emulated token (> sent, < answered; >>/<< inside the channel):"
  build/sim/tokemu-ctl log 0 | cut -c1-100
'
