// libFuzzer target: every input goes, from its first byte, through each reader
// of the reference-data byte streams (serializer kinds, panel hierarchy,
// windows, panel information, steps with their step-and-repeat expansion,
// classified drills, camera and unique targets). A reader may refuse the bytes
// with an exception; it must never read past them, crash, or allocate far
// beyond their size.
//
// The cursor runs over libFuzzer's own copy of the input, which has exactly
// the input's size, so a read past the end is an AddressSanitizer report, and
// readers must not write to it (libFuzzer checks that as well).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/PanelHierarchy.h"
#include "ReferenceLoader/ReferenceData.h"
#include "ReferenceLoader/ReferenceStreams.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "ReferenceLoader/TargetStreams.h"

namespace {

const std::uint8_t* gData = nullptr;
std::size_t gSize = 0;

ByteCursor inputCursor() { return ByteCursor(const_cast<std::uint8_t*>(gData), gSize); }

// A size that disagrees with what the reader consumed would make a saved file
// unreadable: stop the run so libFuzzer keeps the input.
void requireSize(std::size_t size, const ByteCursor& cursor)
{
    if (size != static_cast<std::size_t>(cursor.p - gData)) __builtin_trap();
}

// Reads a value of kind T with the generic element reader and checks that its
// size equals the bytes the read consumed.
template <typename T>
void readKind(bool checkSize = true)
{
    ByteCursor cursor = inputCursor();
    T value{};
    try {
        readFromBuffer(cursor, value);
    } catch (const std::exception&) {
        return;
    }
    if (checkSize) requireSize(bufferSizeOf(value), cursor);
}

template <typename Read>
void readWith(Read read)
{
    ByteCursor cursor = inputCursor();
    try {
        read(cursor);
    } catch (const std::exception&) {
    }
}

void fuzzSerializer()
{
    readKind<std::int32_t>();
    readKind<std::uint64_t>();
    readKind<bool>();
    readKind<cv::Rect2f>();
    readKind<Clearance>();
    readKind<std::string>();
    readKind<cv::Mat>();
    readKind<std::vector<std::int32_t>>();
    readKind<std::vector<float>>();
    readKind<std::vector<cv::Point>>();
    readKind<std::vector<cv::Point2f>>();
    readKind<ArenaPointList>();
    readKind<std::vector<Clearance>>();
    readKind<std::vector<cv::Rect2f>>();
    readKind<std::vector<cv::Mat>>();
    readKind<std::vector<std::string>>();
    readKind<std::vector<std::vector<cv::Point>>>();
    readKind<ContourList>();
    readKind<ArenaContourList>();
    readKind<std::vector<ContourList>>();
    // A key met twice reads into one entry, so the size may be shorter than the stream.
    readKind<std::map<std::string, std::int32_t>>(false);
    readKind<std::map<std::string, std::vector<cv::Point2f>>>(false);
}

void fuzzHierarchy()
{
    readWith([](ByteCursor& c) {
        PanelHierarchy hierarchy;
        readPanelHierarchy(c, hierarchy);
    });
}

void fuzzReferenceStreams()
{
    // Version stream: three ints.
    readWith([](ByteCursor& c) {
        std::int32_t part = 0;
        for (int i = 0; i < 3; ++i) readPodFromBuffer(c, part);
    });

    readKind<ThinResidue>();
    readKind<ContourInfo>();
    readKind<FeatureInfo>();
    readKind<ReferenceWindow>();
    readKind<std::vector<ReferenceWindow>>();  // a window file
    readKind<RankArea>();
    readKind<StepInformation>();
    readKind<DrillCircle>();
    readKind<CircleDrill>();
    readKind<DrillShape>();
    readKind<NonCircleDrill>();

    readWith([](ByteCursor& c) {
        PanelInformation info;
        readPanelInformation(c, info);
        requireSize(panelInformationSize(info), c);
    });
    readWith([](ByteCursor& c) {
        ReferenceData refData;
        readPanelInformation(c, refData);
    });
    readWith([](ByteCursor& c) {
        ClassifiedDrills drills;
        readClassifiedDrills(c, drills);
        requireSize(classifiedDrillsSize(drills), c);
    });

    // A step file, then its expansion: the transforms are arbitrary matrices.
    // The loader refuses expansions beyond the arena's 2 GiB; here the limit
    // is 64 MiB, so that inputs of some 70 KB reach the refusal (scripts/test.sh
    // raises libFuzzer's input limit and seeds one) and no accepted input
    // takes the run past its memory limit.
    readWith([](ByteCursor& c) {
        std::vector<StepInformation> steps;
        readVectorFromBuffer(c, steps);
        ReferenceData refData;
        lumo::expandSteps(steps, "fuzz input", std::size_t{64} << 20, refData);
    });
}

void fuzzTargetStreams()
{
    readKind<CornerTarget>();
    readKind<TypedTarget>();
    readKind<ValuedTarget>();
    readKind<UniqueTarget>();
    readWith([](ByteCursor& c) {
        CcdMatchTargets targets;
        readCcdMatchTargets(c, targets);
        requireSize(bufferSizeOf(targets), c);
    });
    readWith([](ByteCursor& c) {
        std::vector<UniqueTarget> targets;
        readVectorFromBuffer(c, targets);
        requireSize(bufferSizeOf(targets), c);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gData = data;
    gSize = size;
    fuzzSerializer();
    fuzzHierarchy();
    fuzzReferenceStreams();
    fuzzTargetStreams();
    return 0;
}
