#!/usr/bin/env bash
# Installs what is missing, builds and runs every test in a plain build, checks
# that an installed package can be consumed, gives the stream fuzzer a short
# run, and runs every test again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLUMO_BUILD_BENCH=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== plain build"
run_suite build/test

echo "== installed package"
bash scripts/check-package.sh build/test

echo "== stream fuzzer (bounded run)"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DLUMO_BUILD_FUZZ=ON -DLUMO_BUILD_TESTS=OFF \
  -DLUMO_BUILD_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$jobs" --target stream_fuzzer png_fuzzer
mkdir -p build/fuzz/corpus
# A step file whose expansion passes the fuzzer's step limit takes tens of
# kilobytes, far beyond libFuzzer's default input size and beyond what its
# mutations grow to in a short run: raise the limit and seed one such input
# (one step of 4200 empty matrices and 4200 values, in host byte order).
{
  printf '\x01\x00\x00\x00'; head -c 8 /dev/zero                # one step, empty name
  printf '\x68\x10\x00\x00'; head -c $((4200 * 4)) /dev/zero    # 4200 values
  head -c 8 /dev/zero                                           # no clearances, no contours
  printf '\x68\x10\x00\x00'; head -c $((4200 * 12)) /dev/zero   # 4200 empty matrices
  head -c 8 /dev/zero                                           # no boxes, no contour groups
} > build/fuzz/corpus/seed-step-expansion
./build/fuzz/fuzz/stream_fuzzer -max_total_time=30 -max_len=1048576 -rss_limit_mb=4096 -print_final_stats=0 \
  build/fuzz/corpus 2>&1 | tail -n 3
mkdir -p build/fuzz/png-corpus && ./build/fuzz/fuzz/png_fuzzer -max_total_time=15 -rss_limit_mb=4096 -print_final_stats=0 build/fuzz/png-corpus 2>&1 | tail -n 3

echo "== sanitizer build (address, undefined)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF
