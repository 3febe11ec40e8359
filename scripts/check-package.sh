#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what a host of the
# installed package meets:
#   - the names the two installed libraries export, against the lists in
#     scripts/exported-names (less the template instances of std, OpenCV, JSON
#     and Boost): a name exported but not listed, or listed but not exported,
#     fails;
#   - a host built with find_package, the way a host application consumes the
#     library, loads the sample station that the build's example host writes,
#     in two working modes, checks a few records, copies every record and makes
#     fresh ones in its own code, and finds its own globals that are named like
#     the library's internals unchanged. It runs without LD_LIBRARY_PATH, so
#     the installed libraries must find each other on their own, and it fails
#     when the package passes on a dependency that only the library's sources use;
#   - the installed headers are exactly the public header and what it includes,
#     as the compiler of that host found them.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
host=$(mktemp -d)
trap 'rm -rf "$prefix" "$host"' EXIT
status=0

# Runs a command quietly; its output is shown only when it fails.
quiet() {
  local output
  if ! output=$("$@" 2>&1); then
    echo "$output"
    return 1
  fi
}

quiet cmake --install "$build" --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name 'libLumoOfflineData.so' | head -n 1)")

# The demangled names a library exports, less the instances of other
# libraries' templates (told by the namespace that the mangled name starts
# with, whatever is put before it: typeinfo, vtable, guard variable, local
# static) and the section marks the linker adds to every library.
exported_names() {
  nm -D --defined-only --format=posix "$1" | awk '{ print $1 }' |
    grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' |
    grep -v -E '^_Z(T[ISVT]|GV)?Z?N?[rVKRO]*(St|S[absiod]|2cv|8nlohmann|5boost|9__gnu_cxx)' |
    c++filt | LC_ALL=C sort -u
}

check_exports() {
  local library=$1 list=$2 extra missing
  extra=$(LC_ALL=C comm -23 <(exported_names "$library") <(grep -v -E '^(#|$)' "$list" | LC_ALL=C sort -u))
  missing=$(LC_ALL=C comm -13 <(exported_names "$library") <(grep -v -E '^(#|$)' "$list" | LC_ALL=C sort -u))
  if [ -n "$extra" ]; then
    echo "installed package: $(basename "$library") exports names that $list does not list:"
    echo "$extra" | sed 's/^/  /'
    status=1
  fi
  if [ -n "$missing" ]; then
    echo "installed package: $(basename "$library") does not export names that $list lists:"
    echo "$missing" | sed 's/^/  /'
    status=1
  fi
  if [ -z "$extra$missing" ]; then
    echo "installed package: $(basename "$library") exports the $(exported_names "$library" | wc -l) names of its list"
  fi
}
check_exports "$libdir/libLumoOfflineData.so" "$source_dir/scripts/exported-names/libLumoOfflineData.txt"
check_exports "$libdir/libquillog.so" "$source_dir/scripts/exported-names/libquillog.txt"

# The sample station comes from the build's example host (whose writers are
# internals of the library); it keeps the station in the folder it is given.
example="$build/examples/offline_data_example"
if [ ! -x "$example" ]; then
  echo "installed package: $example is missing (configure with LUMO_BUILD_EXAMPLES=ON)"
  exit 1
fi
(cd "$host" && quiet "$example" "$host/station")

cat > "$host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(host LANGUAGES CXX)
find_package(LumoOfflineData REQUIRED)
# No public header needs these: a host that gets them is forced to compile
# with -fopenmp and to have Boost's development packages.
foreach(dependency OpenMP::OpenMP_CXX Boost::filesystem Boost::locale Boost::system)
  if(TARGET ${dependency})
    message(FATAL_ERROR "the package passes ${dependency} on to its host")
  endif()
endforeach()
# The package defines its two imported targets in the host's project and no other.
get_directory_property(targets IMPORTED_TARGETS)
list(FILTER targets INCLUDE REGEX "^(Lumo::|lumo)")
if(NOT targets STREQUAL "Lumo::LumoOfflineData;Lumo::quillog" AND NOT targets STREQUAL "Lumo::quillog;Lumo::LumoOfflineData")
  message(FATAL_ERROR "the package defines the targets ${targets}")
endif()
# The host's own globals are in its dynamic symbol table, where the library's
# references to names of its own would find them if they were not bound inside.
add_executable(host main.cpp globals.cpp)
set_target_properties(host PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(host PRIVATE Lumo::LumoOfflineData)
# The public header alone: its include closure is what must be installed.
add_library(public_header OBJECT public_header.cpp)
target_link_libraries(public_header PRIVATE Lumo::LumoOfflineData)
CMAKE
echo '#include <interface/LumoOfflineData.h>' > "$host/public_header.cpp"
cat > "$host/globals.cpp" <<'CPP'
// Globals of the host's own that share their names with internals of the
// library. This file does not include the library: nothing here is the
// library's, and the library must neither write these nor use them as its own.
#include <string>

char hostBytes[8] = {'h', 'o', 's', 't', 'o', 'w', 'n', 0};
char* memorySpaceBegin = hostBytes;
char* memorySpaceCursor = hostBytes + 1;
char* memorySpaceEnd = hostBytes + 2;
void* poolSlots = hostBytes + 3;
void* sharedFreeLists = hostBytes + 4;

// The names of those that no longer hold what the host put there.
std::string changedHostGlobals()
{
    std::string changed;
    if (memorySpaceBegin != hostBytes) changed += " memorySpaceBegin";
    if (memorySpaceCursor != hostBytes + 1) changed += " memorySpaceCursor";
    if (memorySpaceEnd != hostBytes + 2) changed += " memorySpaceEnd";
    if (poolSlots != hostBytes + 3) changed += " poolSlots";
    if (sharedFreeLists != hostBytes + 4) changed += " sharedFreeLists";
    if (std::string(hostBytes) != "hostown") changed += " hostBytes";
    return changed;
}
CPP
cat > "$host/main.cpp" <<'CPP'
#include <interface/LumoOfflineData.h>

#include <iostream>
#include <shared_mutex>
#include <string>

// From globals.cpp, which does not include the library.
std::string changedHostGlobals();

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

void expectOwnGlobals(const char* when)
{
    const std::string what = std::string("the host's changed globals named like the library's internals ") + when;
    expect(what.c_str(), changedHostGlobals(), std::string());
}

// The records' inline code, run in the host: copies of every record (the arena
// containers of the reference data allocate through the library) and fresh
// records (the detector criteria start from the library's built-in lists).
void copyAndMakeRecords(const OfflineData& data)
{
    const CalibrationRecord calibration = data.calibration;
    const ReferenceRecord reference = data.referenceInspect;
    const DefectTypeDescription defectTypes = data.defectTypeDescription;
    const LearnStage1Result stage1 = data.learnStage1;
    const LearnStage2Result stage2 = data.learnStage2;
    const LearnStage3Result stage3 = data.learnStage3;
    const OnlineSettings online = data.onlineSettings;
    const LearnSettings learn = data.learnSettings;
    expect("a copied station name", calibration.stationConfig.value("stationName", std::string()),
           std::string("sample"));
    expect("the copied converted windows", reference.referenceData.windows.size(),
           data.referenceInspect.referenceData.windows.size());
    expect("the copied stage one camera centre", stage1.cameraCenter, data.learnStage1.cameraCenter);
    expect("the copied online winBorder", online.globalSettings.winBorder.value, 24);

    ReferenceRecord grown = reference;
    grown.referenceData.windows.push_back(ConvertedWindow());
    expect("a grown copy's windows", grown.referenceData.windows.size(), reference.referenceData.windows.size() + 1);
    OnlineSettings fresh;
    LineCriterion line;
    fresh.lineDetector.criterions[7] = line;
    expect("a fresh line criterion's nick list", fresh.lineDetector.criterions[7].nick.size(),
           LineCriterion().nick.size());
    expect("a fresh learn stage one result", LearnStage1Result().cameraCenter, LearnStage1Result().cameraCenter);
    (void)defectTypes;
    (void)stage2;
    (void)stage3;
    (void)learn;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const std::string root = argv[1];
    expectOwnGlobals("before the first load");

    LumoOfflineData station(root.c_str(), "job", "top");
    const LumoOfflineDataRef inspect = station.getOfflineData4Inspect(0);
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
        copyAndMakeRecords(data);
    }

    LumoOfflineData2 stages(root.c_str(), "job", "top");
    const LumoOfflineDataRef three = stages.getOfflineData4LearnStageThree(0);
    expect("the stage three handle type", static_cast<int>(three.type),
           static_cast<int>(LumoOfflineDataRef::Type::LearnStageThree));
    if (three.valid()) {
        OfflineData& data = records(three);
        std::shared_lock<std::shared_mutex> reading(data.mutex);
        expect("the stage two threshold", data.learnStage2.binarizateThresh, 96.0f);
        expect("the conductor histogram bins", data.learnStage2.hist.conductorHist.cols, 256);
    }
    expectOwnGlobals("after two loads");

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
(cd "$host" && env -u LD_LIBRARY_PATH ./build/host "$host/station") || status=1

# The public header's include closure, from the compiler's own dependency
# list, against the headers installed.
reached=$(ninja -C "$host/build" -t deps CMakeFiles/public_header.dir/public_header.cpp.o |
            sed -n 's/^ *//; \|^'"$prefix"'/|p' | xargs -r realpath | LC_ALL=C sort -u)
installed=$(find "$prefix/include" -type f | xargs -r realpath | LC_ALL=C sort -u)
if [ "$reached" != "$installed" ]; then
  echo "installed package: the installed headers are not the public header's include closure"
  LC_ALL=C comm -13 <(echo "$reached") <(echo "$installed") | sed "s|^$prefix/|  installed, not reached: |"
  LC_ALL=C comm -23 <(echo "$reached") <(echo "$installed") | sed "s|^$prefix/|  reached, not installed: |"
  status=1
else
  echo "installed package: the $(echo "$installed" | wc -l) installed headers are the public header's include closure"
fi
exit "$status"
