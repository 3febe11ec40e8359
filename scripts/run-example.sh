#!/usr/bin/env bash
# Installs what is missing, builds the example host and runs it: it writes a
# small sample station and loads every working mode. With a folder as argument
# the station is written there and kept; without one it goes into a temporary
# folder that is removed at the end. The host runs in the repository folder, so
# its log is DebugMessage/Tarvel.log there. LUMO_JOBS sets the build parallelism.
set -euo pipefail
args=("$@")
# A relative folder means one below where the script was called from.
if [ "$#" -gt 0 ]; then args[0]=$(realpath -m -- "$1"); fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/example -G Ninja -DLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build build/example -j "${LUMO_JOBS:-$(nproc)}" --target offline_data_example
./build/example/examples/offline_data_example "${args[@]}"
