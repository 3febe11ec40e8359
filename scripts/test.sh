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
./build/fuzz/fuzz/stream_fuzzer -max_total_time=30 -rss_limit_mb=4096 -print_final_stats=0 \
  build/fuzz/corpus 2>&1 | tail -n 3
mkdir -p build/fuzz/png-corpus && ./build/fuzz/fuzz/png_fuzzer -max_total_time=15 -rss_limit_mb=4096 -print_final_stats=0 build/fuzz/png-corpus 2>&1 | tail -n 3

echo "== sanitizer build (address, undefined)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF
