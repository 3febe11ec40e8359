#!/usr/bin/env bash
# Installs what is missing, builds the example host and runs it: it writes a
# small sample station into a temporary folder and loads every working mode.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/example -G Ninja -DLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build build/example -j "$(nproc)" --target offline_data_example
./build/example/examples/offline_data_example "$@"
