#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-asan -G Ninja -DTOK_SANITIZE=ON -DTOK_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure

# Fuzz the parsers of outside input (certificates, names, PKCS#7/#10/#12,
# TLV and text, transaction data) under AddressSanitizer and
# UndefinedBehaviorSanitizer for a bounded time each, over a scratch copy of
# the committed seed corpus. A crash fails this script; its input is left in
# build-fuzz/artifacts/ to be added to fuzz/corpus/, where the normal build's
# tests replay it.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOK_BUILD_FUZZ=ON \
  -DTOK_BUILD_TESTS=OFF -DTOK_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target tok_fuzz_all
fuzz_targets=(cert name pkcs7 pkcs12 tlv trade)
fuzz_scratch=$(mktemp -d)
mkdir -p build-fuzz/artifacts
fuzz_pids=()
for target in "${fuzz_targets[@]}"; do
  cp -r "fuzz/corpus/$target" "$fuzz_scratch/$target"
  build-fuzz/fuzz/fuzz_$target -max_total_time=20 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/artifacts/$target-" "$fuzz_scratch/$target" \
    >"build-fuzz/artifacts/$target.log" 2>&1 &
  fuzz_pids+=("$!")
done
fuzz_failed=0
for i in "${!fuzz_targets[@]}"; do
  if ! wait "${fuzz_pids[$i]}"; then
    fuzz_failed=1
    tail -n 40 "build-fuzz/artifacts/${fuzz_targets[$i]}.log"
  fi
done
rm -rf "$fuzz_scratch"
[ "$fuzz_failed" -eq 0 ] || { echo "fuzz: a target found a crash (see build-fuzz/artifacts/)"; exit 1; }
echo "fuzz: no findings"
