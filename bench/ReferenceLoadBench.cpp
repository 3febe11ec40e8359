// Load speed of lumo::ReferenceWindowPersistor on a large synthetic reference
// folder (tens of thousands of windows with contours and features, thousands
// of clearances over many step instances), beside a baseline that only decodes
// the same eleven PNG files with the same thread layout: the version on the
// calling thread, then four threads, the six window files in an OpenMP loop.
// The folder is written with the persistor's own save methods into a temporary
// folder that is removed at the end. Prints load / baseline when both ran.
//
// The whole reference-data load (guard, version, decode, conversion into
// pixel units, labelling) runs on the same folder against a binarised panel
// image that holds every window; the conversion and the labelling are also
// timed alone, the conversion at 1, 4 and all threads.
//
// BM_LoadAgainstFloor is the headline figure: the decode floor (a bare
// cv::imread of the same eleven files, each file on a thread of its own) and
// the load, measured alternately in the same process; its counters hold the
// load / floor ratios (min and median); BM_LoadAgainstOwnFloor does the same
// against the floor of the decoders the load uses. Every load writes into fresh arena
// pages, as a station's first load of a job does: the arena is deleted and
// created again between passes, and a block of 2 GiB is mapped anew by the C
// heap each time (the minor faults of each pass are counted to show it).
// Beside it: the older baseline with the load's own thread layout, the window
// thread alone, the peak RSS of one load in a process of its own against the
// decoded bytes, and an unchanged Inspect request on the sample station
// against the status queries of the files it checks.
//
// BM_LoadAgainstFloorBySize does what BM_LoadAgainstFloor does on folders of
// 1 000 to 80 000 windows with one panel file and one heavy step file, where
// the load's fixed costs show; BM_LoadReferenceDataAgainstFloor sets the whole
// reference-data load of the small ones against their floor, and
// BM_StepExpansion times the expansion of that step file alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/LineLabelling.h"
#include "ReferenceLoader/PolylineTools.h"
#include "ReferenceLoader/ReferenceConversion.h"
#include "ReferenceLoader/ReferenceDataLoad.h"
#include "ReferenceLoader/ReferenceStreams.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "SampleStation.h"
#include "core/MemorySpace.h"
#include "core/ThreadPolicy.h"
#include "core/TimeText.h"
#include "interface/LumoOfflineData.h"
#include "platform/GrayPng.h"
#include "platform/Platform.h"
#include "platform/Quillog.h"

namespace {

std::string gFolder;

constexpr int kWindows = 20000;
constexpr int kSteps = 40;
constexpr int kInstancesPerStep = 25;
constexpr int kClearancesPerStep = 100;
// Pixels per board unit: windows of 240 units become 96 pixels, and the panel
// image that holds all 200 x 100 windows is 20000 x 10000 pixels.
constexpr float kScale = 0.4f;
// More than the window content of one load takes from the arena (about 92 MB).
constexpr std::size_t kTouchedArenaBytes = std::size_t(256) << 20;

// Points around a centre with a little noise, as traced outlines are.
template <typename List>
List ring(std::mt19937& rng, cv::Point2f centre, float radius, int points)
{
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    List list;
    list.reserve(points);
    for (int i = 0; i < points; ++i) {
        const float angle = static_cast<float>(2 * CV_PI * i / points);
        list.emplace_back(centre.x + radius * std::cos(angle) + noise(rng),
                          centre.y + radius * std::sin(angle) + noise(rng));
    }
    return list;
}

ReferenceWindow makeWindow(std::mt19937& rng, int id)
{
    const cv::Point2f origin(static_cast<float>(id % 200) * 250.f, static_cast<float>(id / 200) * 250.f);
    ReferenceWindow w;
    w.id = id;
    w.attribute = id % 7;
    w.rect = {origin.x, origin.y, 240, 240};
    for (int c = 0; c < 3; ++c) {
        const cv::Point2f centre = origin + cv::Point2f(60.f + 60.f * c, 120);
        ContourInfo info;
        info.flag = c == 0;
        info.controlPoints = ring<ArenaPointList>(rng, centre, 20, 8);
        info.controlPoints.push_back(info.controlPoints.front());
        info.contour = ring<ArenaPointList>(rng, centre, 20, 60);
        info.auxPoints = ring<ArenaPointList>(rng, centre, 10, 4);
        for (int r = 0; r < 2; ++r) {
            ThinResidue residue;
            residue.value = 0.5f * r;
            residue.points = ring<ArenaPointList>(rng, centre, 15, 3);
            info.thinResidues.push_back(residue);
        }
        w.content.contourInfos.push_back(info);
    }
    for (int f = 0; f < 2; ++f) {
        const cv::Point2f centre = origin + cv::Point2f(80.f + 80.f * f, 60);
        FeatureInfo feature;
        feature.index = f;
        feature.category = FeatureCategory{1};
        feature.kind = FeatureKind{static_cast<std::uint32_t>(f)};
        feature.outline = ring<ArenaPointList>(rng, centre, 30, 24);
        feature.region.position = centre;
        feature.region.size = 30;
        for (int k = 0; k < 2; ++k) {
            feature.region.contours.push_back(ring<ArenaPointList>(rng, centre, 10.f + k, 16));
            feature.region.contourCodes.push_back(ContourCode{static_cast<std::uint32_t>(k)});
            feature.region.contourIds.push_back(id * 2 + k);
        }
        feature.path.points = ring<ArenaPointList>(rng, centre, 25, 8);
        feature.path.size = 2;
        feature.path.factor = 0.5f;
        feature.spot.point = centre;
        feature.spot.contours.push_back(ring<ArenaPointList>(rng, centre, 5, 8));
        feature.box.rect = {centre.x - 30, centre.y - 30, 60, 60};
        feature.box.contours.push_back(ring<ArenaPointList>(rng, centre, 8, 8));
        feature.box.ids = {id, f};
        feature.markPoints = ring<ArenaPointList>(rng, centre, 3, 4);
        w.content.featureInfos.push_back(feature);
    }
    return w;
}

PanelInformation makePanel(std::mt19937& rng)
{
    PanelInformation info;
    info.scale = kScale;
    info.auxValue = 1;
    for (int p = 0; p < kSteps; ++p) {
        info.pieceContours.push_back(
            {ring<PointList>(rng, {1250.f * (p % 8) + 600, 1250.f * (p / 8) + 600}, 500, 400)});
    }
    info.rankAreas.resize(3);
    for (auto& list : info.rankAreas) {
        for (int a = 0; a < 20; ++a) {
            RankArea area;
            area.rank = a % 5;
            area.polygon = ring<PointList>(rng, {500.f * a, 300}, 100, 32);
            list.push_back(area);
        }
    }
    for (int h = 0; h < 3000; ++h) {
        info.holes.push_back(ring<PointList>(rng, {17.f * h, 40.f * (h % 50)}, 4, 16));
    }
    return info;
}

std::vector<StepInformation> makeSteps(std::mt19937& rng, int contours = 20, int contourPoints = 16)
{
    std::uniform_real_distribution<float> place(0, 1000);
    std::vector<StepInformation> steps(kSteps);
    for (int s = 0; s < kSteps; ++s) {
        StepInformation& step = steps[s];
        step.name = "pcs" + std::to_string(s);
        step.values = {1, 2, 3, 4};
        for (int c = 0; c < kClearancesPerStep; ++c) {
            Clearance clearance;
            clearance.kind = c % 14;
            clearance.center = {place(rng), place(rng)};
            clearance.firstSize = {2, 3};
            clearance.secondSize = {4, 5};
            step.clearances.push_back(clearance);
        }
        for (int c = 0; c < contours; ++c) {
            step.clearanceContours.push_back(ring<PointList>(rng, {place(rng), place(rng)}, 3, contourPoints));
        }
        for (int t = 0; t < kInstancesPerStep; ++t) {
            const double dx = 1250.0 * (t % 5);
            const double dy = 1250.0 * (t / 5);
            if (t % 2 == 0) {
                step.transforms.push_back((cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy));
            } else {
                step.transforms.push_back(
                    (cv::Mat_<float>(2, 3) << 1, 0, static_cast<float>(dx), 0, 1, static_cast<float>(dy)));
            }
        }
        step.boxes = {{0, 0, 1000, 1000}, {10, 10, 20, 20}};
        step.contourGroups = {{ring<PointList>(rng, {50, 50}, 5, 8), ring<PointList>(rng, {80, 50}, 5, 8)}};
    }
    return steps;
}

ClassifiedDrills makeDrills(std::mt19937& rng)
{
    std::uniform_real_distribution<float> place(0, 50000);
    ClassifiedDrills drills;
    for (int d = 0; d < 6000; ++d) {
        CircleDrill drill;
        drill.circle = {place(rng), place(rng), 3, {}};
        drill.circle.contours.push_back(ring<PointList>(rng, {drill.circle.x, drill.circle.y}, 3, 16));
        drill.id = d;
        drill.code = d % 4;
        drill.padDrill = d % 3 == 0;
        drill.value = 0.1f;
        drills.circleDrills.push_back(drill);
    }
    for (int d = 0; d < 600; ++d) {
        NonCircleDrill drill;
        const cv::Point2f centre(place(rng), place(rng));
        drill.id = d;
        drill.outline = ring<PointList>(rng, centre, 6, 16);
        drill.contoursA = {ring<PointList>(rng, centre, 5, 16)};
        drill.contoursB = {ring<PointList>(rng, centre, 4, 16)};
        drill.circles = {{centre.x, centre.y, 2, {}}, {centre.x + 4, centre.y, 2, {}}};
        drill.nonCircles = {{ring<PointList>(rng, centre, 3, 8), {}}};
        drills.nonCircleDrills.push_back(drill);
    }
    return drills;
}

PanelHierarchy makeHierarchy()
{
    PanelHierarchy hierarchy;
    hierarchy.rect = {0, 0, 10000, 6000};
    hierarchy.basicInfos["pcs"] = {"pcs", 2, {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}};
    for (int s = 0; s < kSteps; ++s) {
        PanelHierarchyNode step;
        step.id = s;
        step.name = "pcs";
        step.rect = {1250.f * (s % 8), 1250.f * (s / 8), 1000, 1000};
        step.transform = cv::Mat::eye(2, 3, CV_64F);
        for (int c = 0; c < kInstancesPerStep; ++c) {
            PanelHierarchyNode piece;
            piece.id = 1000 * s + c;
            piece.name = "piece";
            piece.transform = (cv::Mat_<double>(2, 3) << 1, 0, 10.0 * c, 0, 1, 0);
            step.children["piece"].push_back(piece);
        }
        hierarchy.nodes["pcs"].push_back(step);
    }
    return hierarchy;
}

// Writes the folder and returns the total stream bytes.
std::size_t writeFolder(const std::string& folder)
{
    std::mt19937 rng(20261227);
    lumo::ReferenceWindowPersistor persistor(folder);
    std::size_t bytes = 12;
    {
        std::vector<ReferenceWindow> windows;
        windows.reserve(kWindows);
        for (int i = 0; i < kWindows; ++i) windows.push_back(makeWindow(rng, i));
        for (const ReferenceWindow& w : windows) bytes += referenceWindowSize(w);
        persistor.saveWindowReferences(windows);
    }
    const PanelInformation panel = makePanel(rng);
    const std::vector<StepInformation> steps = makeSteps(rng);
    const ClassifiedDrills drills = makeDrills(rng);
    const PanelHierarchy hierarchy = makeHierarchy();
    bytes += 6 * 4 + panelInformationSize(panel) + bufferSizeOf(steps) + classifiedDrillsSize(drills) +
             panelHierarchySize(hierarchy);
    persistor.saveVersion(3, 19, 0);
    persistor.savePanelInformation(panel);
    persistor.saveStepInformations(steps);
    persistor.saveClassifiedDrills(drills);
    persistor.savePanelHierarchy(hierarchy);
    return bytes;
}

using ImageReader = cv::Mat (*)(const std::string& path);

// The floor's decoder stays cv::imread, so the figures stay comparable
// whatever decoder the load itself uses.
cv::Mat readFloorImage(const std::string& path) { return lumo::platform::readImage(path, cv::IMREAD_GRAYSCALE); }

// The baseline: decoding only, on the thread layout of the load.
void decodeFolder(const std::string& folder, ImageReader read = readFloorImage)
{
    auto decode = [&folder, read](const std::string& name) {
        cv::Mat image = read(folder + name);
        benchmark::DoNotOptimize(image.data);
    };
    decode("//reference_version_info.png");
    const int team = lumo::ThreadPolicy::ofCallingThread().fileThreads(6);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
#pragma omp parallel for schedule(static) num_threads(team)
        for (int i = 0; i < 6; ++i) decode("//reference_window_" + std::to_string(i) + ".png");
    });
    threads.emplace_back([&] {
        decode("//reference_panel_info.png");
        decode("//reference_step_info.png");
    });
    threads.emplace_back([&] { decode("//classified_drills.png"); });
    threads.emplace_back([&] { decode("//reference_panel_hierarchy.png"); });
    for (std::thread& thread : threads) thread.join();
}

// The binarised panel image: a bright disc under every window contour, so
// that the labelling finds regions as on a real board.
cv::Mat makePanelImage(int windows = kWindows)
{
    // 200 windows of 250 units to a row: 100 pixel rows per row of windows.
    cv::Mat panel((windows + 199) / 200 * 100, 20000, CV_8UC1, cv::Scalar(0));
    for (int id = 0; id < windows; ++id) {
        const cv::Point2f origin(static_cast<float>(id % 200) * 250.f, static_cast<float>(id / 200) * 250.f);
        for (int c = 0; c < 3; ++c) {
            const cv::Point2f centre = (origin + cv::Point2f(60.f + 60.f * c, 120)) * kScale;
            cv::circle(panel, cv::Point(centre), static_cast<int>(22 * kScale), cv::Scalar(255), cv::FILLED);
        }
    }
    return panel;
}

cv::Mat gPanel;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void BM_DecodeOnly(benchmark::State& state)
{
    for (auto _ : state) decodeFolder(gFolder);
}

// Each pass starts on a fresh arena, as the first load of a process does; the
// arena is never reused, so later passes would otherwise fall to the heap.
// range(0) == 0 loads before any arena exists: every block then comes from the
// C heap (still under the arena's mutex), for comparison.
void BM_Load(benchmark::State& state)
{
    const bool arena = state.range(0) != 0;
    std::size_t windows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (arena) createMemorySpace();
        auto refData = std::make_unique<ReferenceData>();
        state.ResumeTiming();

        lumo::ReferenceWindowPersistor(gFolder).load(*refData);

        state.PauseTiming();
        windows = refData->windows.size();
        refData.reset();  // arena blocks must go before the arena does
        if (arena) deleteMemorySpace();
        state.ResumeTiming();
    }
    state.counters["windows"] = static_cast<double>(windows);
}

// The window thread's work alone on the calling thread; it bounds the load.
// range(0) == 1 touches the arena's first pages before the pass, which shows
// how much of the pass is the kernel faulting in fresh arena pages: the arena
// never reuses memory, so a real load always writes into untouched pages.
void BM_LoadWindows(benchmark::State& state)
{
    const bool touched = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        createMemorySpace();
        char* const first = memorySpaceState().cursor;
        if (touched) std::memset(first, 0, kTouchedArenaBytes);
        auto refData = std::make_unique<ReferenceData>();
        state.ResumeTiming();

        lumo::ReferenceWindowPersistor(gFolder).loadWindowReferences(*refData);

        state.PauseTiming();
        state.counters["arenaMB"] = static_cast<double>(memorySpaceState().cursor - first) / 1e6;
        refData.reset();
        deleteMemorySpace();
        state.ResumeTiming();
    }
}

// The window files alone: decoded in the OpenMP loop, nothing parsed.
void BM_DecodeWindows(benchmark::State& state)
{
    const int team = lumo::ThreadPolicy::ofCallingThread().fileThreads(6);
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(team)
        for (int i = 0; i < 6; ++i) {
            cv::Mat image = readFloorImage(gFolder + "//reference_window_" + std::to_string(i) + ".png");
            benchmark::DoNotOptimize(image.data);
        }
    }
}

// One window file on one thread: range(0) == 0 decodes it whole (the fast
// decoder), 1 decodes it as a stream with nothing parsed, 2 streams it with
// its parse following on a second thread (what the load does per file).
void BM_OneWindowFile(benchmark::State& state)
{
    const std::string path = gFolder + "//reference_window_0.png";
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        createMemorySpace();
        state.ResumeTiming();
        if (mode == 0) {
            const cv::Mat image = lumo::platform::readGrayImage(path);
            benchmark::DoNotOptimize(image.data);
        } else if (mode == 1) {
            lumo::platform::GrayPngStream png;
            if (!png.open(path)) state.SkipWithError("no stream");
            cv::Mat image(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1);
            if (!png.decode(image.data, [](std::size_t) { return true; })) state.SkipWithError("no decode");
            benchmark::DoNotOptimize(image.data);
        } else {
            std::vector<ReferenceWindow> windows;
            if (!lumo::streamWindowFile(path, windows)) state.SkipWithError("no stream");
            benchmark::DoNotOptimize(windows.data());
        }
        state.PauseTiming();
        deleteMemorySpace();
        state.ResumeTiming();
    }
}

// A 64-bit FNV-1a digest of what the conversion and the labelling produce
// (lines with their points, tangents, positions and labels, masks, the rank
// image, drills), printed once per run, so that two builds can be checked to
// give the same bits on this folder.
class Digest {
public:
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void pod(const T& v)
    {
        bytes(&v, sizeof v);
    }
    void image(const cv::Mat& m)
    {
        pod(m.rows);
        pod(m.cols);
        for (int r = 0; r < m.rows; ++r) bytes(m.ptr(r), static_cast<std::size_t>(m.cols) * m.elemSize());
    }
    void lines(const LineSet& set)
    {
        for (const ConductorLine& line : set.lines) {
            pod(line.id);
            pod(line.label);
            pod(line.length);
            pod(line.maxSegmentLength);
            for (const PolylinePoint& point : line.points) pod(point);
            for (const PolylinePosition& position : line.positions) pod(position);
            for (const LineKeyTriple& triple : line.keyTriples) pod(triple);
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 14695981039346656037ull;
};

std::uint64_t digestOf(const ConvertedReferenceData& data)
{
    Digest d;
    for (const ConvertedWindow& w : data.windows) {
        d.pod(w.rect);
        d.lines(w.lines);
        for (const FeatureInfo& f : w.features) d.pod(f.path.size);
    }
    for (const PieceLayout& piece : data.pieceLayouts) {
        d.pod(piece.tl);
        d.image(piece.mask);
    }
    for (const StepLayout& step : data.stepLayouts) d.image(step.layout.mask);
    d.image(data.rankImage);
    for (const ConvertedDrill& drill : data.drills) {
        d.pod(drill.rect);
        for (const LineSet& set : drill.lines) d.lines(set);
        for (const ComponentInfo& c : drill.components) {
            for (const LineSet& set : c.lines) d.lines(set);
        }
    }
    return d.value();
}

// The whole reference-data load into a fresh record on a fresh arena.
void BM_LoadReferenceData(benchmark::State& state)
{
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        createMemorySpace();
        auto converted = std::make_unique<ConvertedReferenceData>();
        state.ResumeTiming();

        if (!loadReferenceData(gFolder.c_str(), *converted, gPanel)) state.SkipWithError("load failed");

        state.PauseTiming();
        static bool printed = false;
        if (!printed)
            std::printf("digest of the converted and labelled data: %016llx\n",
                        static_cast<unsigned long long>(digestOf(*converted)));
        printed = true;
        lines = 0;
        for (const ConvertedWindow& w : converted->windows) lines += w.lines.lines.size();
        converted.reset();
        deleteMemorySpace();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// The decoded data of the folder on the C heap (read while no arena exists),
// so that the arena of each conversion pass can be dropped after it.
std::unique_ptr<ReferenceData> decodedOnTheHeap()
{
    auto refData = std::make_unique<ReferenceData>();
    lumo::ReferenceWindowPersistor(gFolder).load(*refData);
    prepareRefData(*refData);
    return refData;
}

// The conversion alone, with range(0) threads in its parallel loops (0: all).
void BM_Convert(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    const int previous = omp_get_max_threads();
    const std::unique_ptr<ReferenceData> refData = decodedOnTheHeap();
    omp_set_num_threads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        createMemorySpace();
        auto converted = std::make_unique<ConvertedReferenceData>();
        state.ResumeTiming();

        convertReferenceData(*refData, gPanel, *converted);

        state.PauseTiming();
        converted.reset();
        deleteMemorySpace();
        state.ResumeTiming();
    }
    omp_set_num_threads(previous);
    state.counters["threads"] = threads;
}

// A fixed amount of the conversion's hottest step, on data of the calling
// thread's own: nearest positions of a grid of points on a window-sized line.
// Bound by the core's arithmetic, not by memory.
double searchSeconds()
{
    Polyline line;
    for (int i = 0; i < 64; ++i) {
        const float a = 0.1f * static_cast<float>(i);
        line.points.emplace_back(cv::Point2f(40 * std::cos(a) + 2.0f * static_cast<float>(i), 30 * std::sin(2 * a)));
    }
    SegmentBoxes boxes;
    segmentBoxesOf(line, boxes);
    const Clock::time_point start = Clock::now();
    float sum = 0;
    for (int round = 0; round < 20; ++round) {
        for (int y = -60; y < 60; y += 2) {
            for (int x = -60; x < 200; x += 2) {
                float distance = 0;
                nearestOnPolyline(line, boxes, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), distance);
                sum += distance;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    return secondsSince(start);
}

// How many lone threads' work a team of team threads does at once: every
// thread runs searchSeconds' work beside the others, and each adds its speed
// against the calling thread's alone (the mean of a run just before and one
// just after). Below team where threads share a core's execution units
// (hyper-threads of one core, or of a core another guest of the host runs
// on): no speed-up of the team can pass it.
double teamCapacity(int team)
{
    const double before = searchSeconds();
    std::vector<double> seconds(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
    seconds[static_cast<std::size_t>(omp_get_thread_num())] = searchSeconds();
    const double alone = (before + searchSeconds()) / 2;
    double capacity = 0;
    for (double t : seconds) capacity += alone / t;
    return capacity;
}

// The conversion's speed-up on range(0) threads over one thread: each
// iteration converts on one thread and on range(0) threads, in turns that swap
// which goes first, so the ratio is taken within one process on the same load.
// Each iteration also measures the team's capacity (teamCapacity) on the same
// cores: speedup_per_capacity is the share of it the conversion gets.
void BM_ConvertSpeedup(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int previous = omp_get_max_threads();
    const std::unique_ptr<ReferenceData> refData = decodedOnTheHeap();
    auto pass = [&](int team) {
        omp_set_num_threads(team);
        createMemorySpace();
        auto converted = std::make_unique<ConvertedReferenceData>();
        const Clock::time_point start = Clock::now();
        convertReferenceData(*refData, gPanel, *converted);
        const double seconds = secondsSince(start);
        converted.reset();
        deleteMemorySpace();
        return seconds;
    };
    // One untimed turn first: the process's first conversion faults in pages
    // the heap and the arena have never had (on this guest the host backs
    // each of them on first touch), which made the first one-thread pass of a
    // run two to three times as slow as the rest and its ratio an outlier.
    pass(1);
    pass(threads);
    std::vector<double> ones, manys, ratios, capacities, shares;
    bool oneFirst = true;
    for (auto _ : state) {
        const double first = pass(oneFirst ? 1 : threads);
        const double second = pass(oneFirst ? threads : 1);
        const double one = oneFirst ? first : second;
        const double many = oneFirst ? second : first;
        oneFirst = !oneFirst;
        const double capacity = teamCapacity(threads);
        state.SetIterationTime(many);
        ones.push_back(one);
        manys.push_back(many);
        ratios.push_back(one / many);
        capacities.push_back(capacity);
        shares.push_back(one / many / capacity);
    }
    omp_set_num_threads(previous);
    state.counters["threads"] = threads;
    state.counters["capacity_med"] = median(capacities);
    state.counters["speedup_per_capacity_med"] = median(shares);
    state.counters["one_ms_min"] = minimum(ones) * 1e3;
    state.counters["many_ms_min"] = minimum(manys) * 1e3;
    state.counters["speedup_of_mins"] = minimum(ones) / minimum(manys);
    state.counters["speedup_med"] = median(ratios);
}

// The labelling alone, on a converted record made before the loop.
void BM_Label(benchmark::State& state)
{
    const std::unique_ptr<ReferenceData> refData = decodedOnTheHeap();
    ConvertedReferenceData converted;
    convertReferenceData(*refData, gPanel, converted);
    for (auto _ : state) labelLinesByComponents(gPanel, converted);
}

// Step layouts of a hierarchy of range(0) step names, each placed once: the
// cost should grow with the number of names, not with its square.
void BM_StepLayouts(benchmark::State& state)
{
    PanelHierarchy hierarchy;
    const int names = static_cast<int>(state.range(0));
    for (int i = 0; i < names; ++i) {
        const std::string name = "step" + std::to_string(i);
        hierarchy.basicInfos[name] = {name, 2, {{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}};
        PanelHierarchyNode node;
        node.id = i;
        node.name = name;
        node.rect = {0, 0, 10, 10};
        node.transform = (cv::Mat_<double>(2, 3) << 1, 0, 20.0 * i, 0, 1, 0);
        hierarchy.nodes[name].push_back(node);
    }
    ArenaVector<StepLayout> out;
    for (auto _ : state) {
        convertStepLayouts(hierarchy, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["steps"] = static_cast<double>(out.size());
}

// ---- The load against the decode floor ----

// A pass timed against its baseline once per iteration: the iteration's time
// is the pass's, and the counters hold the medians of both (baselineCounter
// and "load_ms") and the pass / baseline ratios (min, median).
class PairedTimes {
public:
    void add(benchmark::State& state, double baseline, double pass)
    {
        state.SetIterationTime(pass);
        baselines_.push_back(baseline);
        passes_.push_back(pass);
        ratios_.push_back(pass / baseline);
    }
    void report(benchmark::State& state, const char* baselineCounter) const
    {
        state.counters[baselineCounter] = median(baselines_) * 1e3;
        state.counters["load_ms"] = median(passes_) * 1e3;
        state.counters["ratio_min"] = minimum(ratios_);
        state.counters["ratio_med"] = median(ratios_);
    }

private:
    std::vector<double> baselines_;
    std::vector<double> passes_;
    std::vector<double> ratios_;
};

long minorFaults()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The eleven files of a reference folder.
std::vector<std::string> folderFiles(const std::string& folder)
{
    std::vector<std::string> files = {"//reference_version_info.png"};
    for (int i = 0; i < 6; ++i) files.push_back("//reference_window_" + std::to_string(i) + ".png");
    for (const char* name : {"//reference_panel_info.png", "//reference_step_info.png", "//classified_drills.png",
                             "//reference_panel_hierarchy.png"}) {
        files.push_back(name);
    }
    for (std::string& file : files) file = folder + file;
    return files;
}

// How the floor decodes one file. cv::imread stays the floor's decoder, so the
// figures keep their meaning whatever decoder the load itself comes to use; a
// second floor with another decoder is one more function of this type.
using FileDecoder = cv::Mat (*)(const std::string& path);

cv::Mat imreadDecode(const std::string& path) { return cv::imread(path, cv::IMREAD_GRAYSCALE); }

// The decoders the load itself uses: window files as a zlib stream, the
// others read whole through the fast path.
cv::Mat ownDecode(const std::string& path)
{
    if (path.find("reference_window_") == std::string::npos) return lumo::platform::readGrayImage(path);
    lumo::platform::GrayPngStream png;
    if (!png.open(path)) return cv::Mat();
    cv::Mat image(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1);
    if (!png.decode(image.data, [](std::size_t) { return true; })) return cv::Mat();
    return image;
}

// Decoding only, every file on a thread of its own: what a load cannot beat
// with this decoder however it parses.
void decodeFloor(const std::vector<std::string>& files, FileDecoder decode)
{
    std::vector<std::thread> threads;
    threads.reserve(files.size());
    for (const std::string& file : files) {
        threads.emplace_back([&file, decode] {
            cv::Mat image = decode(file);
            benchmark::DoNotOptimize(image.data);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

struct LoadPass {
    double seconds = 0;
    long faults = 0;
    std::size_t windows = 0;
};

// One load into a fresh arena. Deleting the arena gives its 2 GiB back to the
// C heap, which unmaps it, so the next arena is mapped anew and every page the
// load writes is faulted in again, as in a station's first load of a job.
LoadPass freshLoad(const std::string& folder)
{
    deleteMemorySpace();
    createMemorySpace();
    auto refData = std::make_unique<ReferenceData>();
    LoadPass pass;
    const long faults = minorFaults();
    const Clock::time_point start = Clock::now();
    lumo::ReferenceWindowPersistor(folder).load(*refData);
    pass.seconds = secondsSince(start);
    pass.faults = minorFaults() - faults;
    pass.windows = refData->windows.size();
    refData.reset();  // arena blocks must go before the arena does
    deleteMemorySpace();
    return pass;
}

// Floors alternated with loads into fresh arena pages; decode is the floor's
// decoder.
void loadAgainstFloor(benchmark::State& state, FileDecoder decode, const std::string& folder = gFolder)
{
    const std::vector<std::string> files = folderFiles(folder);
    PairedTimes times;
    std::vector<double> loadFaults;
    std::vector<double> floorFaults;
    std::size_t windows = 0;
    for (auto _ : state) {
        // The load gives the pages of its decoded images back as it parses,
        // and the heap hands the same addresses to the next decode. A first
        // decode, untimed, faults them in again, so the floor is measured on
        // a warm heap, at its fastest, while the load pays for its own pages.
        decodeFloor(files, decode);
        const long before = minorFaults();
        const Clock::time_point start = Clock::now();
        decodeFloor(files, decode);
        const double floor = secondsSince(start);
        floorFaults.push_back(static_cast<double>(minorFaults() - before));

        const LoadPass pass = freshLoad(folder);
        times.add(state, floor, pass.seconds);
        loadFaults.push_back(static_cast<double>(pass.faults));
        windows = pass.windows;
    }
    times.report(state, "floor_ms");
    state.counters["faults_load"] = median(loadFaults);
    state.counters["faults_floor"] = median(floorFaults);
    state.counters["windows"] = static_cast<double>(windows);
}

void BM_LoadAgainstFloor(benchmark::State& state) { loadAgainstFloor(state, imreadDecode); }

// The same against the decoders the load itself uses: what the arena and the
// parse add to the decoding.
void BM_LoadAgainstOwnFloor(benchmark::State& state) { loadAgainstFloor(state, ownDecode); }

// ---- Folders of several sizes ----
// The same panel, step, drill and hierarchy files beside 1 000 to 80 000
// windows. The step file is a heavy one: 40 steps of 100 clearances, 100
// clearance contours of 12 points and 25 transforms, so the step expansion
// weighs on the panel thread as on a large board, and on a small folder the
// load's fixed costs show against a floor that shrinks with the windows. Each
// folder is written once per process, by the first benchmark that needs it.

constexpr int kSizedContours = 100;
constexpr int kSizedContourPoints = 12;

std::vector<StepInformation> sizedSteps()
{
    std::mt19937 rng(20261230);
    return makeSteps(rng, kSizedContours, kSizedContourPoints);
}

void writeSizedFolder(const std::string& folder, int windowCount)
{
    lumo::ReferenceWindowPersistor persistor(folder);
    {
        std::mt19937 rng(20261227);
        std::vector<ReferenceWindow> windows;
        windows.reserve(windowCount);
        for (int i = 0; i < windowCount; ++i) windows.push_back(makeWindow(rng, i));
        persistor.saveWindowReferences(windows);
    }
    std::mt19937 rng(20261229);
    persistor.saveVersion(3, 19, 0);
    persistor.savePanelInformation(makePanel(rng));
    persistor.saveStepInformations(sizedSteps());
    persistor.saveClassifiedDrills(makeDrills(rng));
    persistor.savePanelHierarchy(makeHierarchy());
}

const std::string& sizedFolder(int windowCount)
{
    static std::map<int, std::string> folders;
    const auto found = folders.find(windowCount);
    if (found != folders.end()) return found->second;
    const std::string folder = gFolder + "/sized_" + std::to_string(windowCount);
    std::filesystem::create_directory(folder);
    writeSizedFolder(folder, windowCount);
    return folders.emplace(windowCount, folder).first->second;
}

// The persistor load against the cv::imread floor, as BM_LoadAgainstFloor,
// on the folder of range(0) windows.
void BM_LoadAgainstFloorBySize(benchmark::State& state)
{
    loadAgainstFloor(state, imreadDecode, sizedFolder(static_cast<int>(state.range(0))));
}

// One whole reference-data load of folder (guard, version, decode,
// conversion, labelling) into a fresh arena and a fresh record, so nothing is
// taken as already loaded: its seconds, or a negative value when it failed.
double timedReferenceDataLoad(const std::string& folder, cv::Mat& panel)
{
    deleteMemorySpace();
    createMemorySpace();
    auto converted = std::make_unique<ConvertedReferenceData>();
    const Clock::time_point start = Clock::now();
    const bool loaded = loadReferenceData(folder.c_str(), *converted, panel);
    const double seconds = secondsSince(start);
    converted.reset();  // arena blocks must go before the arena does
    deleteMemorySpace();
    return loaded ? seconds : -1;
}

// The whole reference-data load on the folder of range(0) windows,
// alternated with the cv::imread floor of its eleven files.
void BM_LoadReferenceDataAgainstFloor(benchmark::State& state)
{
    const int windowCount = static_cast<int>(state.range(0));
    const std::string& folder = sizedFolder(windowCount);
    cv::Mat panel = makePanelImage(windowCount);
    const std::vector<std::string> files = folderFiles(folder);
    PairedTimes times;
    for (auto _ : state) {
        decodeFloor(files, imreadDecode);  // warm, as in loadAgainstFloor
        const Clock::time_point start = Clock::now();
        decodeFloor(files, imreadDecode);
        const double floor = secondsSince(start);
        const double load = timedReferenceDataLoad(folder, panel);
        if (load < 0) {
            state.SkipWithError("load failed");
            break;
        }
        times.add(state, floor, load);
    }
    times.report(state, "floor_ms");
}

// The whole reference-data load against BM_DecodeOnly's baseline, alternated
// in turns that swap which goes first. Each pass starts after a pause in
// which the OpenMP threads of the one before stop spinning, so that neither
// runs beside the other's idle team.
void BM_LoadReferenceDataAgainstDecode(benchmark::State& state)
{
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    const auto timedDecode = [&settle] {
        settle();
        const Clock::time_point start = Clock::now();
        decodeFolder(gFolder);
        return secondsSince(start);
    };
    const auto timedLoad = [&settle] {
        settle();
        return timedReferenceDataLoad(gFolder, gPanel);
    };
    PairedTimes times;
    bool decodeFirst = true;
    for (auto _ : state) {
        double decode = 0;
        double load = 0;
        if (decodeFirst) {
            decode = timedDecode();
            load = timedLoad();
        } else {
            load = timedLoad();
            decode = timedDecode();
        }
        decodeFirst = !decodeFirst;
        if (load < 0) {
            state.SkipWithError("load failed");
            break;
        }
        times.add(state, decode, load);
    }
    times.report(state, "decode_ms");
}

// A team of range(0) threads, each filling 24 MB of arena blocks of 64 to
// 4096 bytes inside a region of its own, as the conversion's threads fill
// theirs: the per-thread time against one thread's shows how much of fresh
// memory's cost (the kernel's zeroing and the writes) grows with the team.
void BM_ArenaFill(benchmark::State& state)
{
    const int team = static_cast<int>(state.range(0));
    std::vector<double> perThread;
    for (auto _ : state) {
        state.PauseTiming();
        deleteMemorySpace();
        createMemorySpace();
        state.ResumeTiming();
        std::vector<double> times(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
        {
            const MemorySpaceRegion region;
            const Clock::time_point start = Clock::now();
            std::size_t filled = 0;
            std::uint32_t x = 12345u + 77u * static_cast<std::uint32_t>(omp_get_thread_num());
            while (filled < (std::size_t(24) << 20)) {
                x = x * 1664525u + 1013904223u;
                const std::size_t bytes = 64 + (x >> 20) % 4032;
                char* block = static_cast<char*>(allocFromMemorySpace(bytes, 8));
                std::memset(block, 1, bytes);
                filled += bytes;
            }
            times[static_cast<std::size_t>(omp_get_thread_num())] = secondsSince(start);
        }
        perThread.insert(perThread.end(), times.begin(), times.end());
    }
    deleteMemorySpace();
    state.counters["per_thread_ms_min"] = minimum(perThread) * 1e3;
    state.counters["per_thread_ms_med"] = median(perThread) * 1e3;
}

// Step and repeat of the sized folders' step file alone, on the calling
// thread, into a fresh record: the panel thread's share beyond its decodes.
void BM_StepExpansion(benchmark::State& state)
{
    const std::vector<StepInformation> steps = sizedSteps();
    const std::size_t bytes = lumo::stepExpansionSize(steps);
    std::size_t contours = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto refData = std::make_unique<ReferenceData>();
        state.ResumeTiming();

        lumo::expandSteps(steps, "reference_step_info.png", bytes, *refData);

        state.PauseTiming();
        contours = refData->clearanceContours.size();
        refData.reset();
        state.ResumeTiming();
    }
    state.counters["contours"] = static_cast<double>(contours);
}

// ---- Peak memory of one load ----

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

constexpr const char* kRssChildFlag = "--lumo-rss-load=";

// Runs in a process of its own, so nothing else of the benchmark is resident:
// one load into a fresh arena; prints the resident KiB before it and the peak.
int rssChild(const std::string& folder)
{
    const long before = residentKiB();
    createMemorySpace();
    {
        ReferenceData refData;
        lumo::ReferenceWindowPersistor(folder).load(refData);
        benchmark::DoNotOptimize(refData.windows.data());
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %ld\n", before, usage.ru_maxrss);
    return 0;
}

std::size_t decodedBytes(const std::vector<std::string>& files)
{
    std::size_t bytes = 0;
    for (const std::string& file : files) {
        const cv::Mat image = imreadDecode(file);
        bytes += image.total() * image.elemSize();
    }
    return bytes;
}

// Peak RSS of one load, in several fresh processes, against the decoded bytes.
void reportPeakResident(const std::string& folder)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return;
    self[n] = '\0';
    const std::string command = std::string("'") + self + "' '" + kRssChildFlag + folder + "'";
    const double decoded = static_cast<double>(decodedBytes(folderFiles(folder)));
    std::vector<double> peaks;
    std::vector<double> grown;
    for (int run = 0; run < 3; ++run) {
        std::FILE* child = ::popen(command.c_str(), "r");
        if (child == nullptr) return;
        long before = 0;
        long peak = 0;
        const int read = std::fscanf(child, "%ld %ld", &before, &peak);
        if (::pclose(child) != 0 || read != 2) return;
        peaks.push_back(peak * 1024.0 / decoded);
        grown.push_back((peak - before) * 1024.0 / decoded);
    }
    std::printf(
        "peak RSS of one load / decoded bytes (%.1f MB): whole process min %.2f median %.2f, "
        "grown during the load min %.2f median %.2f\n",
        decoded / 1e6, minimum(peaks), median(peaks), minimum(grown), median(grown));
}

// ---- An unchanged Inspect request ----

constexpr int kRequestsPerBatch = 50;

// The files whose status one unchanged request queries: every path a
// record's reload guard checks, as its log lines name them, and the nine
// files of the reference folder that the reference guard checks without a
// line of their own (its first line names the folder).
std::vector<std::string> checkedFiles(LumoOfflineData& facade, int ccdIndex)
{
    const std::string log = "DebugMessage/Tarvel.log";
    std::remove(log.c_str());
    {
        const LumoOfflineDataRef ref = facade.getOfflineData4Inspect(ccdIndex);
    }
    Quillog::sync();
    std::vector<std::string> files;
    std::string referenceFolder;
    std::ifstream in(log);
    const std::string marker = "\tloadWithLastWriteTimeChecking\tstart load ";
    const std::string referenceMarker = "\tloadReferenceData\t";
    for (std::string line; std::getline(in, line);) {
        std::size_t at = line.find(marker);
        if (at != std::string::npos) files.push_back(line.substr(at + marker.size()));
        at = line.find(referenceMarker);
        if (at != std::string::npos && referenceFolder.empty())
            referenceFolder = line.substr(at + referenceMarker.size());
    }
    if (!referenceFolder.empty()) {
        for (const std::string& file : guardedReferenceFiles(referenceFolder)) files.push_back(file);
    }
    return files;
}

// The reload guard's two status queries of each file: existence and write time.
void queryStatuses(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        lumo::platform::FileStatus status;
        benchmark::DoNotOptimize(lumo::platform::queryFileStatus(file.c_str(), &status));
        benchmark::DoNotOptimize(getFileLastWriteTime(file.c_str()));
    }
}

// Sets the write time of every file below folder to age before now.
void datedBack(const std::string& folder, std::chrono::seconds age)
{
    const auto when = std::filesystem::file_time_type::clock::now() - age;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), when);
    }
}

// Batches of unchanged requests alternate with batches of the same files'
// status queries; the counters hold request / queries per batch.
void BM_InspectAgainstStatusQueries(benchmark::State& state)
{
    SampleStation sample;
    sample.root = gFolder + "/station";
    if (!writeSampleStation(sample)) {
        state.SkipWithError("the sample station cannot be written");
        return;
    }
    // Files written in the second of their load are read again by the next
    // request (their write time may still change within that second); dated
    // an hour back, the station is as a host meets it: written long before.
    datedBack(sample.root, std::chrono::hours(1));
    LumoOfflineData facade(sample.root.c_str(), sample.name1.c_str(), sample.name2.c_str());
    if (!facade.getOfflineData4Inspect(sample.ccdIndex).valid()) {
        state.SkipWithError("the first Inspect request failed");
        return;
    }
    const std::vector<std::string> files = checkedFiles(facade, sample.ccdIndex);
    std::vector<double> requests;
    std::vector<double> ratios;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kRequestsPerBatch; ++i) {
            const LumoOfflineDataRef ref = facade.getOfflineData4Inspect(sample.ccdIndex);
            benchmark::DoNotOptimize(ref.owner);
        }
        const double request = secondsSince(start) / kRequestsPerBatch;
        start = Clock::now();
        for (int i = 0; i < kRequestsPerBatch; ++i) queryStatuses(files);
        const double queries = secondsSince(start) / kRequestsPerBatch;
        state.SetIterationTime(request);
        requests.push_back(request);
        ratios.push_back(request / queries);
    }
    state.counters["request_us"] = median(requests) * 1e6;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["ratio_min"] = minimum(ratios);
    state.counters["ratio_med"] = median(ratios);
}

BENCHMARK(BM_LoadAgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_LoadAgainstOwnFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_InspectAgainstStatusQueries)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Load)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Load)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadReferenceData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Convert)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StepLayouts)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ConvertSpeedup)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_Label)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OneWindowFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LoadAgainstFloorBySize)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
BENCHMARK(BM_LoadReferenceDataAgainstFloor)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
BENCHMARK(BM_LoadReferenceDataAgainstDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_ArenaFill)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StepExpansion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---- Fast decode of the byte containers against the cv::imread floor ----
// The load reads its files through readGrayImage (zlib and in-place
// unfiltering). Each iteration decodes the same files both ways, in turns
// that swap which goes first, and keeps fast / floor; the counters give the
// smallest and the median ratio, both measured in this one process.

const char* const kFolderFiles[] = {
    "//reference_version_info.png", "//reference_window_0.png",        "//reference_window_1.png",
    "//reference_window_2.png",     "//reference_window_3.png",        "//reference_window_4.png",
    "//reference_window_5.png",     "//reference_panel_info.png",      "//reference_step_info.png",
    "//classified_drills.png",      "//reference_panel_hierarchy.png",
};

// The eleven files one after another on the calling thread: the decoders alone.
void decodeFilesInTurn(ImageReader read)
{
    for (const char* name : kFolderFiles) {
        cv::Mat image = read(gFolder + name);
        benchmark::DoNotOptimize(image.data);
    }
}

template <typename Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// range(0) == 0: the files in turn on one thread; 1: the load's thread layout.
void BM_FastDecodeRatio(benchmark::State& state)
{
    const bool layout = state.range(0) != 0;
    auto run = [layout](ImageReader read) {
        if (layout) {
            decodeFolder(gFolder, read);
        } else {
            decodeFilesInTurn(read);
        }
    };
    std::vector<double> ratios;
    bool fastFirst = false;
    for (auto _ : state) {
        double fast = 0, floor = 0;
        if (fastFirst) fast = secondsOf([&] { run(lumo::platform::readGrayImage); });
        floor = secondsOf([&] { run(readFloorImage); });
        if (!fastFirst) fast = secondsOf([&] { run(lumo::platform::readGrayImage); });
        fastFirst = !fastFirst;
        ratios.push_back(fast / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratioMin"] = ratios.front();
    state.counters["ratioMedian"] = ratios[ratios.size() / 2];
}

void BM_FastDecodeOnly(benchmark::State& state)
{
    for (auto _ : state) decodeFolder(gFolder, lumo::platform::readGrayImage);
}

BENCHMARK(BM_FastDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FastDecodeRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Keeps the mean real time of every run so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        const auto baseline = times_.find("BM_DecodeOnly/iterations:5/real_time");
        if (baseline == times_.end() || baseline->second <= 0) return;
        for (const auto& entry : times_) {
            if (entry.first == baseline->first) continue;
            std::printf("%s / BM_DecodeOnly = %.2f\n", entry.first.c_str(), entry.second / baseline->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], kRssChildFlag, std::strlen(kRssChildFlag)) == 0) {
        return rssChild(argv[1] + std::strlen(kRssChildFlag));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gFolder = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(gFolder);  // the arena's log line lands in the temporary folder

    const std::size_t bytes = writeFolder(gFolder);
    std::printf("synthetic folder: %d windows, %.1f MB of streams\n", kWindows, bytes / 1e6);

    gPanel = makePanelImage();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    reportPeakResident(gFolder);
    benchmark::Shutdown();

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(gFolder);
    return 0;
}
