#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds a tiny host against
# it with find_package, the way a host application consumes the library.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
host=$(mktemp -d)
trap 'rm -rf "$prefix" "$host"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cat > "$host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(host LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(LumoOfflineData REQUIRED)
add_executable(host main.cpp)
target_link_libraries(host PRIVATE Lumo::LumoOfflineData)
CMAKE
cat > "$host/main.cpp" <<'CPP'
#include <interface/LumoOfflineData.h>
#include <iostream>
int main()
{
    LumoOfflineData data("no-such-station", "job", "side");
    const LumoOfflineDataRef ref = data.getOfflineData4Classify(0);
    std::cout << "installed package: handle type " << static_cast<int>(ref.type) << "\n";
    return ref.valid() ? 1 : 0;
}
CPP
cmake -S "$host" -B "$host/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$host/build" >/dev/null
(cd "$host" && LD_LIBRARY_PATH="$prefix/lib" ./build/host)
