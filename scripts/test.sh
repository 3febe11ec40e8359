#!/usr/bin/env bash
# Installs what is missing, builds and runs every test in a plain build, checks
# that an installed package can be consumed, gives the stream and PNG fuzzers a
# short run each, runs the tests of the code that loads on many threads under
# ThreadSanitizer with real OpenMP teams, and runs every test again under AddressSanitizer + UndefinedBehaviorSanitizer.
# Every stage runs even when an earlier one failed; the run ends with one line
# per stage, then "N passed, N failed" over all stages, and exits non-zero when
# anything failed. LUMO_JOBS sets the build and test parallelism (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${LUMO_JOBS:-$(nproc)}
summary=()
total_passed=0
total_failed=0

# Runs one stage: a name, then the command. A command that runs many checks
# reports them as "passed failed" in stage_counts; any other command is one
# check, passed when it succeeds.
stage() {
  local name=$1 status=0 verdict=passed passed failed
  shift
  echo "== $name"
  stage_counts=
  "$@" || status=$?
  if [ -n "$stage_counts" ]; then
    read -r passed failed <<<"$stage_counts"
  elif [ "$status" -eq 0 ]; then
    passed=1 failed=0
  else
    passed=0 failed=1
  fi
  if [ "$status" -ne 0 ]; then
    verdict=failed
    if [ "$failed" -eq 0 ]; then failed=1; fi
  fi
  summary+=("$name: $verdict ($passed passed, $failed failed)")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# Configures, builds and runs the tests of one build folder; reports ctest's
# counts. A build that fails runs no test and counts as one failure.
suite() {
  local dir=$1 log status=0
  shift
  log=$(mktemp)
  cmake -S . -B "$dir" -G Ninja -DLUMO_BUILD_BENCH=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs" &&
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error | tee "$log" || status=$?
  ctest_counts "$log"
  rm -f "$log"
  return "$status"
}

# stage_counts from ctest's closing line in a log: "passed failed".
ctest_counts() {
  stage_counts=$(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' "$1" |
                   awk '{ print $1 - $2, $2 }')
}

# The OpenMP tool library that tells ThreadSanitizer what the barriers and
# tasks of clang's OpenMP runtime order; it ships with that runtime, beside
# clang's own resource folder.
archer_library() {
  local lib
  lib=$(clang++ -print-resource-dir)/../../libarcher.so
  if [ ! -f "$lib" ]; then
    lib=$(find /usr/lib/llvm-* -name libarcher.so 2>/dev/null | sort -V | tail -n 1)
  fi
  [ -n "$lib" ] && [ -f "$lib" ] && realpath "$lib"
}

# The tests labelled "threads" (the arena, persistor, streamed decode,
# conversion, labelling, reference-data load, load sequences and logger) under
# ThreadSanitizer, built with clang and its OpenMP runtime, whose tool library
# makes the runtime's synchronisation visible: the OpenMP loops run with real
# teams. A report fails the test; only the reports and ctest's closing lines
# are shown.
tsan_suite() {
  local log=build/tsan/ctest.log status=0 archer
  archer=$(archer_library) || { echo "libarcher.so of clang's OpenMP runtime not found"; return 1; }
  cmake -S . -B build/tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DLUMO_SANITIZE_THREAD=ON -DLUMO_BUILD_EXAMPLES=OFF >/dev/null &&
    cmake --build build/tsan -j "$jobs" --target test_core test_reference test_interface test_platform \
      >build/tsan/build.log 2>&1 || { tail -n 30 build/tsan/build.log; return 1; }
  OMP_NUM_THREADS=4 OMP_TOOL_LIBRARIES="$archer" TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir build/tsan -j "$jobs" --output-on-failure --no-tests=error -L '^threads$' >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then grep -E -A 30 'WARNING: ThreadSanitizer|Failure' "$log" | head -n 60; fi
  tail -n 3 "$log"
  ctest_counts "$log"
  return "$status"
}

# Configures the fuzz build (clang, sanitizers) and builds one fuzzer of it.
fuzz_build() {
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DLUMO_BUILD_FUZZ=ON -DLUMO_BUILD_TESTS=OFF \
    -DLUMO_BUILD_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build/fuzz -j "$jobs" --target "$1"
}

stream_fuzzer() {
  fuzz_build stream_fuzzer && mkdir -p build/fuzz/corpus || return 1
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
}

png_fuzzer() {
  fuzz_build png_fuzzer && mkdir -p build/fuzz/png-corpus &&
    ./build/fuzz/fuzz/png_fuzzer -max_total_time=15 -rss_limit_mb=4096 -print_final_stats=0 \
      build/fuzz/png-corpus 2>&1 | tail -n 3
}

stage "plain build" suite build/test
stage "installed package" bash scripts/check-package.sh build/test
stage "stream fuzzer (bounded run)" stream_fuzzer
stage "PNG fuzzer (bounded run)" png_fuzzer
stage "thread sanitizer (tests labelled threads, OpenMP teams of 4)" tsan_suite
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  stage "sanitizer build (address, undefined)" suite build/sanitize -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
