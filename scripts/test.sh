#!/usr/bin/env bash
# Installs what is missing, builds and runs every test in a plain build, checks
# that an installed package can be consumed, gives the stream fuzzer a short
# run, runs the tests of the code that loads on many threads under ThreadSanitizer,
# and runs every test again under AddressSanitizer + UndefinedBehaviorSanitizer.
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
cmake --build build/fuzz -j "$jobs" --target stream_fuzzer
mkdir -p build/fuzz/corpus
./build/fuzz/fuzz/stream_fuzzer -max_total_time=45 -rss_limit_mb=4096 -print_final_stats=0 \
  build/fuzz/corpus 2>&1 | tail -n 3

echo "== thread sanitizer (arena, persistor, load sequences, logger)"
# libgomp's barriers are not visible to ThreadSanitizer and would be reported as
# races, so the OpenMP loops run on one thread here; the persistor's own threads
# and the arena's many-thread tests still run side by side. A report fails the test.
cmake -S . -B build/tsan -G Ninja -DLUMO_SANITIZE_THREAD=ON -DLUMO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target test_core test_reference test_interface test_platform \
  >build/tsan/build.log 2>&1 || { tail -n 30 build/tsan/build.log; exit 1; }
if ! OMP_NUM_THREADS=1 TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure \
  -R '^(MemorySpace|ReferenceWindowPersistor|LoadSequenceTest|Quillog)\.' >build/tsan/ctest.log 2>&1; then
  grep -E -A 30 'WARNING: ThreadSanitizer|Failure' build/tsan/ctest.log | head -n 60
  tail -n 3 build/tsan/ctest.log
  exit 1
fi
tail -n 3 build/tsan/ctest.log

echo "== sanitizer build (address, undefined)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF
