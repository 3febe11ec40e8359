#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds a host against it
# with find_package, the way a host application consumes the library: the host
# compiles the example's sample station writer against the installed headers,
# writes a station, loads it through the installed libraries and checks a few
# records. It runs without LD_LIBRARY_PATH, so the installed libraries must
# find each other on their own, and it fails when the package passes on a
# dependency that only the library's sources use.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
host=$(mktemp -d)
trap 'rm -rf "$prefix" "$host"' EXIT

# Runs a command quietly; its output is shown only when it fails.
quiet() {
  local output
  if ! output=$("$@" 2>&1); then
    echo "$output"
    return 1
  fi
}

quiet cmake --install "$build" --prefix "$prefix"
cp "$source_dir/examples/SampleStation.h" "$source_dir/examples/SampleStation.cpp" "$host/"
cat > "$host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(host LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(LumoOfflineData REQUIRED)
# No public header needs these: a host that gets them is forced to compile
# with -fopenmp and to have Boost's development packages.
foreach(dependency OpenMP::OpenMP_CXX Boost::filesystem Boost::locale Boost::system)
  if(TARGET ${dependency})
    message(FATAL_ERROR "the package passes ${dependency} on to its host")
  endif()
endforeach()
# The sample station writer uses Boost itself.
find_package(Boost REQUIRED COMPONENTS filesystem)
add_executable(host main.cpp SampleStation.cpp)
target_link_libraries(host PRIVATE Lumo::LumoOfflineData Boost::filesystem)
CMAKE
cat > "$host/main.cpp" <<'CPP'
#include <interface/LumoOfflineData.h>

#include <iostream>
#include <shared_mutex>
#include <string>

#include "SampleStation.h"

namespace {

int checks = 0;
int failures = 0;

template <typename Actual, typename Expected>
void expect(const char* what, const Actual& actual, const Expected& expected)
{
    ++checks;
    if (actual == expected) return;
    ++failures;
    std::cout << "installed package: " << what << " is " << actual << ", expected " << expected << "\n";
}

OfflineData& records(const LumoOfflineDataRef& ref)
{
    return *static_cast<OfflineData*>(ref.owner);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    SampleStation sample;
    sample.root = argv[1];
    if (!writeSampleStation(sample)) return 1;

    LumoOfflineData station(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef inspect = station.getOfflineData4Inspect(sample.ccdIndex);
    expect("the inspection handle type", static_cast<int>(inspect.type),
           static_cast<int>(LumoOfflineDataRef::Type::Inspect));
    if (inspect.valid()) {
        OfflineData& data = records(inspect);
        std::shared_lock<std::shared_mutex> reading(data.mutex);
        expect("the station name", data.calibration.stationConfig.value("stationName", std::string()),
               std::string("sample"));
        expect("the online winBorder", data.onlineSettings.globalSettings.winBorder.value, 24);
        expect("the stage one camera centre", data.learnStage1.cameraCenter, 1024);
        expect("the panel image width", data.referenceInspect.panelImage.image.cols, 64);
        expect("the registration target count", data.referenceInspect.registrationTargets.targets.size(), 2u);
    }

    LumoOfflineData2 stages(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    const LumoOfflineDataRef three = stages.getOfflineData4LearnStageThree(sample.ccdIndex);
    expect("the stage three handle type", static_cast<int>(three.type),
           static_cast<int>(LumoOfflineDataRef::Type::LearnStageThree));
    if (three.valid()) {
        OfflineData& data = records(three);
        std::shared_lock<std::shared_mutex> reading(data.mutex);
        expect("the stage two threshold", data.learnStage2.binarizateThresh, 96.0f);
        expect("the conductor histogram bins", data.learnStage2.hist.conductorHist.cols, 256);
    }

    if (failures > 0) {
        std::cout << "installed package: failed, " << failures << " of " << checks << " checks\n";
        return 1;
    }
    std::cout << "installed package: passed, " << checks << " values of a sample station loaded by a host"
              << " built with find_package and run without LD_LIBRARY_PATH\n";
    return 0;
}
CPP
quiet cmake -S "$host" -B "$host/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$host/build"
(cd "$host" && env -u LD_LIBRARY_PATH ./build/host "$host/station")
