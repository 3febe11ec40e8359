// Load and save sides of the reference window persistor, and the step-and-repeat
// expansion of the panel's steps.
#include "ReferenceLoader/ReferenceWindowPersistor.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/FillingBuffer.h"
#include "ReferenceLoader/ParallelErrors.h"
#include "ReferenceLoader/ReferenceStreams.h"
#include "core/MemorySpace.h"
#include "platform/GrayPng.h"
#include "platform/Platform.h"

namespace lumo {

namespace {

// The window list is always spread over exactly this many files.
constexpr int kWindowFileCount = 6;

constexpr const char* kVersionFile = "//reference_version_info.png";
constexpr const char* kPanelInformationFile = "//reference_panel_info.png";
constexpr const char* kStepInformationFile = "//reference_step_info.png";
constexpr const char* kClassifiedDrillsFile = "//classified_drills.png";
constexpr const char* kPanelHierarchyFile = "//reference_panel_hierarchy.png";

std::string windowFile(int i) { return "//reference_window_" + std::to_string(i) + ".png"; }

void joinAll(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

// Reads the stream image at path with read(cursor); false when the image is
// empty (missing, unreadable or not an image). A broken stream names its file.
template <typename Read>
bool readStreamFile(const std::string& path, Read&& read)
{
    const cv::Mat image = readByteContainer(path);
    if (image.empty()) return false;
    ByteCursor cursor = byteContainerCursor(image);
    try {
        read(cursor);
    } catch (const ByteStreamError& error) {
        throw ByteStreamError(path + ": " + error.what());
    }
    return true;
}

// Decoded bytes read past are given back to the kernel in steps of this size.
constexpr std::size_t kDiscardStep = std::size_t(1) << 20;

// The windows of one file, read as readVectorFromBuffer reads a list. The six
// files are parsed side by side, so their decoded images would all stay
// resident while the windows fill the arena; the pages of an image that the
// cursor has passed are given back on the way instead, which keeps a load's
// peak memory near the size of its result.
void readWindowList(ByteCursor& cursor, std::vector<ReferenceWindow>& windows)
{
    windows.clear();
    const std::size_t count = readCountFromBuffer(cursor, minimumBufferSizeOf<ReferenceWindow>());
    windows.resize(count);
    const std::uint8_t* kept = cursor.p;
    for (ReferenceWindow& window : windows) {
        readReferenceWindow(cursor, window);
        if (static_cast<std::size_t>(cursor.p - kept) >= kDiscardStep) {
            platform::discardPages(kept, cursor.p);
            kept = cursor.p;
        }
    }
}

// Moves points by transform t of step into moved. cv::transform refuses an
// empty input, and empty points stay empty anyway; a matrix it rejects is
// named. A moved list that already has the size is only overwritten, so a
// caller that moves the same points again and again sizes it once.
void movePoints(const PointList& points, const StepInformation& step, std::size_t t, PointList& moved)
{
    if (points.empty()) {
        moved.clear();
        return;
    }
    try {
        cv::transform(points, moved, step.transforms[t]);
    } catch (const cv::Exception& error) {
        throw std::runtime_error("step \"" + step.name + "\": transform " + std::to_string(t) +
                                 " cannot move points: " + error.what());
    }
}

}  // namespace

// A producer thread inflates the image straight into its final buffer and
// publishes the rows that are final; the parse follows on this thread, so the
// compressed file is never held whole and the two costs overlap. A parse that
// fails stops the producer at its next step; the producer is always joined
// before this returns, and nothing it does throws past its thread.
bool streamWindowFile(const std::string& path, std::vector<ReferenceWindow>& windows)
{
    platform::GrayPngStream png;
    if (!png.open(path)) return false;
    // Six of these images of many megabytes are written at once: on fresh huge
    // pages each takes a few faults instead of thousands, which would bound the
    // decode. The parse still gives back what it has passed in small steps
    // (readWindowList), and the kernel splits the huge page it cuts.
    const platform::PageBlock pixels(static_cast<std::size_t>(png.height()) * png.width());
    cv::Mat image(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1, pixels.data());
    FillingBuffer filling(image.data, image.total());
    bool decoded = false;
    std::thread producer([&] {
        try {
            decoded = png.decode(image.data, [&](std::size_t finalBytes) {
                filling.publish(finalBytes);
                return !filling.abandoned();
            });
        } catch (...) {
            decoded = false;
        }
        filling.finish(decoded);
    });
    ByteCursor cursor(image.data, image.total(), filling);
    std::exception_ptr parseError;
    runCaught(parseError, [&] { readWindowList(cursor, windows); });
    if (parseError) filling.abandon();
    producer.join();
    return decoded && !parseError;
}

ReferenceWindowPersistor::ReferenceWindowPersistor(const std::string& folder, std::size_t stepExpansionLimit)
    : folder(folder), stepExpansionLimit(stepExpansionLimit), threadPolicy(ThreadPolicy::ofCallingThread())
{
}

// ---- Load side ----

std::string ReferenceWindowPersistor::loadVersion()
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    const bool present = readStreamFile(folder + kVersionFile, [&](ByteCursor& cursor) {
        readPodFromBuffer(cursor, major);
        readPodFromBuffer(cursor, minor);
        readPodFromBuffer(cursor, patch);
    });
    if (!present) return "0.0.0";
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

void ReferenceWindowPersistor::load(ReferenceData& refData)
{
    clearReferenceData(refData);
    refData.version = loadVersion();

    // The threads write disjoint fields of refData; version is set before they start.
    std::vector<std::exception_ptr> errors(ThreadPolicy::kLoaderThreads);
    std::vector<std::thread> threads;
    threads.reserve(ThreadPolicy::kLoaderThreads);
    try {
        threads.emplace_back(
            [this, &refData, &errors] { runCaught(errors[0], [&] { loadWindowReferences(refData); }); });
        threads.emplace_back(
            [this, &refData, &errors] { runCaught(errors[1], [&] { loadPanelInformation(refData); }); });
        threads.emplace_back([this, &refData, &errors] {
            runCaught(errors[2], [&] { loadClassifiedDrills(refData.classifiedDrills); });
        });
        threads.emplace_back(
            [this, &refData, &errors] { runCaught(errors[3], [&] { loadPanelHierarchy(refData.panelHierarchy); }); });
    } catch (...) {
        // A thread that could not be started: the started ones still own refData.
        joinAll(threads);
        throw;
    }
    joinAll(threads);
    rethrowFirst(errors);
}

void ReferenceWindowPersistor::loadWindowReferences(ReferenceData& refData)
{
    const int n = kWindowFileCount;
    std::vector<std::vector<ReferenceWindow>> references(n);
    std::vector<std::exception_ptr> errors(n);
    // Each file is decoded and parsed on a thread of its own (files are taken
    // in order when the policy gives fewer threads), its windows filling chunks
    // of the arena of that thread, so the six parsers do not queue on the
    // arena's cursor for every one of their many small lists. Each file's
    // windows go to a list of their own that is put in file order afterwards,
    // so the result does not depend on which parse finishes first.
    const int team = threadPolicy.fileThreads(n);

    // Window files are required: an empty image would silently drop a sixth of
    // the windows, so it fails the load instead of counting as no windows.
    const auto loadFile = [&](int i) {
        const std::string path = folder + windowFile(i);
        try {
            if (streamWindowFile(path, references[i])) return;
        } catch (const std::exception&) {
            // no memory or no thread for the stream: the whole-file read below decides
        }
        const bool present = readStreamFile(path, [&](ByteCursor& cursor) { readWindowList(cursor, references[i]); });
        if (!present) {
            const bool exists = platform::fileExists(path.c_str());
            throw std::runtime_error("reference window file " + path + (exists ? " cannot be decoded" : " is missing"));
        }
    };
    std::atomic<int> next{0};
    runOnThreads(static_cast<std::size_t>(team), [&] {
        const MemorySpaceRegion region;
        for (int i = next++; i < n; i = next++) runCaught(errors[i], [&] { loadFile(i); });
    });
    rethrowFirst(errors);

    // Every count is known now; each file's windows go to their own index range.
    std::vector<std::pair<std::size_t, std::size_t>> ranges(n);
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        ranges[i].first = total;
        total += references[i].size();
        ranges[i].second = total;
    }
    refData.windows.resize(total);

    // Moved rather than copied: the per-file lists are dropped afterwards, and
    // a copy would take every window's content from the arena a second time.
    // A move is a few pointers, so tens of thousands of windows take well under
    // a millisecond; starting a thread team for them would cost more.
    for (int i = 0; i < n; ++i) {
        std::size_t k = 0;
        for (std::size_t j = ranges[i].first; j < ranges[i].second; ++j, ++k) {
            refData.windows[j] = std::move(references[i][k]);
        }
    }
}

// The step file is read beside the panel file rather than after it: the two
// are independent until the expansion, and on a small folder this thread is
// the load's longest path. Its steps are used, and its failure reported, only
// when the panel file is there, as if it had been read after it.
void ReferenceWindowPersistor::loadPanelInformation(ReferenceData& refData)
{
    std::vector<StepInformation> step_informations;
    std::exception_ptr stepError;
    const auto readSteps = [&] { runCaught(stepError, [&] { loadStepInformations(step_informations); }); };
    std::thread stepReader;
    try {
        stepReader = std::thread(readSteps);
    } catch (const std::system_error&) {
        // no thread to be had: the steps are read after the panel below
    }

    bool present = false;
    std::exception_ptr panelError;
    runCaught(panelError, [&] {
        present = readStreamFile(folder + kPanelInformationFile,
                                 [&](ByteCursor& cursor) { readPanelInformation(cursor, refData); });
    });
    if (stepReader.joinable()) {
        stepReader.join();
    } else if (present) {
        readSteps();
    }
    if (panelError) std::rethrow_exception(panelError);
    if (!present) return;
    if (stepError) std::rethrow_exception(stepError);
    expandSteps(step_informations, folder + kStepInformationFile, stepExpansionLimit, refData);
}

void ReferenceWindowPersistor::loadPanelInformation(PanelInformation& info)
{
    readStreamFile(folder + kPanelInformationFile, [&](ByteCursor& cursor) { readPanelInformation(cursor, info); });
}

void ReferenceWindowPersistor::loadStepInformations(std::vector<StepInformation>& steps)
{
    readStreamFile(folder + kStepInformationFile, [&](ByteCursor& cursor) { readVectorFromBuffer(cursor, steps); });
}

void ReferenceWindowPersistor::loadClassifiedDrills(ClassifiedDrills& drills)
{
    readStreamFile(folder + kClassifiedDrillsFile, [&](ByteCursor& cursor) { readClassifiedDrills(cursor, drills); });
}

void ReferenceWindowPersistor::loadPanelHierarchy(PanelHierarchy& hierarchy)
{
    readStreamFile(folder + kPanelHierarchyFile, [&](ByteCursor& cursor) { readPanelHierarchy(cursor, hierarchy); });
}

namespace {

std::size_t saturatedSum(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

std::size_t saturatedProduct(std::size_t a, std::size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

// A vector's header and its elements.
std::size_t vectorBytes(std::size_t headerSize, std::size_t count, std::size_t elementSize)
{
    return saturatedSum(headerSize, saturatedProduct(count, elementSize));
}

// What step and repeat appends: the element counts of the three lists and
// their bytes.
struct StepExpansion {
    std::size_t clearanceLists = 0;
    std::size_t contours = 0;
    std::size_t values = 0;
    std::size_t bytes = 0;
};

StepExpansion measureStepExpansion(const std::vector<StepInformation>& steps)
{
    StepExpansion total;
    for (const StepInformation& step : steps) {
        const std::size_t instances = step.transforms.size();
        // Clearances and contours come at least once, values once per transform.
        const std::size_t geometryInstances = instances > 0 ? instances : 1;
        if (!step.clearances.empty()) {
            const std::size_t listBytes =
                vectorBytes(sizeof(std::vector<Clearance>), step.clearances.size(), sizeof(Clearance));
            total.clearanceLists = saturatedSum(total.clearanceLists, geometryInstances);
            total.bytes = saturatedSum(total.bytes, saturatedProduct(geometryInstances, listBytes));
        }
        if (!step.clearanceContours.empty()) {
            std::size_t contourBytes = 0;
            for (const PointList& contour : step.clearanceContours) {
                contourBytes =
                    saturatedSum(contourBytes, vectorBytes(sizeof(PointList), contour.size(), sizeof(cv::Point2f)));
            }
            total.contours =
                saturatedSum(total.contours, saturatedProduct(geometryInstances, step.clearanceContours.size()));
            total.bytes = saturatedSum(total.bytes, saturatedProduct(geometryInstances, contourBytes));
        }
        const std::size_t values = saturatedProduct(instances, step.values.size());
        total.values = saturatedSum(total.values, values);
        total.bytes = saturatedSum(total.bytes, saturatedProduct(values, sizeof(float)));
    }
    return total;
}

}  // namespace

std::size_t stepExpansionSize(const std::vector<StepInformation>& steps) { return measureStepExpansion(steps).bytes; }

namespace {

// The points that step and repeat moves for one step, laid end to end: the
// clearance centres, then the points of every clearance contour in order.
PointList stepPoints(const StepInformation& step)
{
    std::size_t count = step.clearances.size();
    for (const PointList& contour : step.clearanceContours) count += contour.size();
    PointList points;
    points.reserve(count);
    for (const Clearance& clearance : step.clearances) points.push_back(clearance.center);
    for (const PointList& contour : step.clearanceContours) points.insert(points.end(), contour.begin(), contour.end());
    return points;
}

// The step's clearance contours cut back out of moved points laid out as
// stepPoints lays them, from the first contour point on; appended to target.
void appendMovedContours(const StepInformation& step, const cv::Point2f* moved, ContourList& target)
{
    for (const PointList& contour : step.clearanceContours) {
        target.emplace_back(moved, moved + contour.size());
        moved += contour.size();
    }
}

// One cv::transform call per transform moves the centres and every contour of
// the step at once: a call per contour costs far more in OpenCV's per-call
// work (matrix conversion, array headers, tracing) than its dozen points do.
// cv::transform maps each point on its own, through the same code for any
// number of points of one type, so the points come out as a call per contour
// gave them, bit for bit.
//
// The lists grow in the order of the call-per-contour form: every clearance
// instance, then every contour instance, then the values. Each moved instance
// is built completely before it is appended, so a transform that fails leaves
// no half-moved instance behind, and what it leaves is what that form left:
// with clearances, the clearance instances before it and no contours; without
// them, the contour instances before it.
template <typename Target>
void appendInstances(const StepInformation& step, Target& refData)
{
    const std::size_t instances = step.transforms.size();
    const PointList points = instances > 1 ? stepPoints(step) : PointList();
    PointList trans_points;

    // Contour instances moved along with the clearance centres wait here
    // until the clearance instances are all in.
    ContourList movedWithClearances;
    if (!step.clearances.empty()) {
        refData.clearances.push_back(step.clearances);
        if (!step.clearanceContours.empty() && instances > 1) {
            movedWithClearances.reserve((instances - 1) * step.clearanceContours.size());
        }
        for (std::size_t t = 1; t < instances; ++t) {
            movePoints(points, step, t, trans_points);
            std::vector<Clearance> moved = step.clearances;
            for (std::size_t k = 0; k < moved.size(); ++k) moved[k].center = trans_points[k];
            if (!step.clearanceContours.empty()) {
                appendMovedContours(step, trans_points.data() + moved.size(), movedWithClearances);
            }
            refData.clearances.push_back(std::move(moved));
        }
    }

    if (!step.clearanceContours.empty()) {
        ContourList& contours = refData.clearanceContours;
        contours.insert(contours.end(), step.clearanceContours.begin(), step.clearanceContours.end());
        if (!step.clearances.empty()) {
            contours.insert(contours.end(), std::make_move_iterator(movedWithClearances.begin()),
                            std::make_move_iterator(movedWithClearances.end()));
        } else {
            for (std::size_t t = 1; t < instances; ++t) {
                movePoints(points, step, t, trans_points);
                ContourList trans_clearance_contours;
                trans_clearance_contours.reserve(step.clearanceContours.size());
                appendMovedContours(step, trans_points.data(), trans_clearance_contours);
                contours.insert(contours.end(), std::make_move_iterator(trans_clearance_contours.begin()),
                                std::make_move_iterator(trans_clearance_contours.end()));
            }
        }
    }

    for (std::size_t t = 0; t < instances; ++t) {
        refData.stepValues.insert(refData.stepValues.end(), step.values.begin(), step.values.end());
    }
}

// What step and repeat appends for one step, built apart from refData so that
// steps can expand side by side; its lists are named as those of refData, so
// appendInstances fills either.
struct StepInstances {
    std::vector<std::vector<Clearance>> clearances;
    ContourList clearanceContours;
    std::vector<float> stepValues;
};

template <typename List>
void appendMoved(List& from, List& to)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void appendStepInstances(const StepInformation& step, ReferenceData& refData) { appendInstances(step, refData); }

// The steps expand side by side, each into lists of its own, which are then
// appended in step order: refData ends as the steps one after another would
// leave it. When a step fails, the steps before it are appended whole, it
// adds what it had added alone, and its error is thrown; the steps after it
// are dropped (those not yet begun are skipped).
void expandSteps(const std::vector<StepInformation>& steps, const std::string& stepFile, std::size_t limit,
                 ReferenceData& refData)
{
    const StepExpansion expansion = measureStepExpansion(steps);
    if (expansion.bytes > limit) {
        throw ByteStreamError(stepFile + ": step and repeat would take " + std::to_string(expansion.bytes) +
                              " bytes, over the limit of " + std::to_string(limit) + " bytes");
    }
    refData.clearances.reserve(refData.clearances.size() + expansion.clearanceLists);
    refData.clearanceContours.reserve(refData.clearanceContours.size() + expansion.contours);
    refData.stepValues.reserve(refData.stepValues.size() + expansion.values);

    const std::size_t threads = ThreadPolicy::expansionThreads(steps.size(), expansion.bytes);
    if (threads <= 1) {
        for (const StepInformation& step : steps) appendInstances(step, refData);
        return;
    }

    std::vector<StepInstances> parts(steps.size());
    std::vector<std::exception_ptr> errors(steps.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailed{steps.size()};
    // Steps are taken in order, so every step before a failed one has been
    // taken and is finished by the join.
    const auto expandTaken = [&] {
        for (std::size_t s = next++; s < steps.size() && s < firstFailed; s = next++) {
            runCaught(errors[s], [&] { appendInstances(steps[s], parts[s]); });
            if (!errors[s]) continue;
            std::size_t failed = firstFailed;
            while (s < failed && !firstFailed.compare_exchange_weak(failed, s)) {}
        }
    };
    runOnThreads(threads, expandTaken);

    for (std::size_t s = 0; s < steps.size(); ++s) {
        appendMoved(parts[s].clearances, refData.clearances);
        appendMoved(parts[s].clearanceContours, refData.clearanceContours);
        refData.stepValues.insert(refData.stepValues.end(), parts[s].stepValues.begin(), parts[s].stepValues.end());
        if (errors[s]) std::rethrow_exception(errors[s]);
    }
}

// ---- Save side ----

void ReferenceWindowPersistor::saveVersion(int major, int minor, int patch)
{
    const cv::Mat image = packByteContainer(12, "lumo::ReferenceWindowPersistor::saveVersion", [&](ByteCursor& c) {
        appendPodToBuffer(c, static_cast<std::int32_t>(major));
        appendPodToBuffer(c, static_cast<std::int32_t>(minor));
        appendPodToBuffer(c, static_cast<std::int32_t>(patch));
    });
    writeByteContainer(folder + kVersionFile, image);
}

void ReferenceWindowPersistor::saveWindowReferences(const std::vector<ReferenceWindow>& windows)
{
    static const char* const kWriter = "lumo::ReferenceWindowPersistor::saveWindowReferences";
    const int n = kWindowFileCount;
    if (windows.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error(std::string(kWriter) + ": more windows than a stream count holds");
    }
    // Signed division truncates toward zero, so 0 to 6 windows give a chunk of
    // 0 and all of them land in the last file.
    const int count = static_cast<int>(windows.size());
    const int chunk = (count - 1) / n;
    std::vector<std::pair<int, int>> ranges(n);
    for (int i = 0; i < n; ++i) ranges[i] = {i * chunk, (i + 1) * chunk};
    ranges[n - 1].second = count;

    std::vector<std::exception_ptr> errors(n);
    const int team = threadPolicy.loopThreads(n);
#pragma omp parallel for schedule(static) num_threads(team)
    for (int i = 0; i < n; ++i) {
        runCaught(errors[i], [&] {
            const int start = ranges[i].first;
            const int end = ranges[i].second;
            std::size_t bytes = 4;
            for (int j = start; j < end; ++j) bytes += referenceWindowSize(windows[j]);
            const cv::Mat image = packByteContainer(bytes, kWriter, [&](ByteCursor& c) {
                appendPodToBuffer(c, static_cast<std::int32_t>(end - start));
                for (int j = start; j < end; ++j) writeReferenceWindow(c, windows[j]);
            });
            writeByteContainer(folder + windowFile(i), image);
        });
    }
    rethrowFirst(errors);
}

void ReferenceWindowPersistor::savePanelInformation(const PanelInformation& info)
{
    const cv::Mat image =
        packByteContainer(panelInformationSize(info), "lumo::ReferenceWindowPersistor::savePanelInformation",
                          [&](ByteCursor& c) { writePanelInformation(c, info); });
    writeByteContainer(folder + kPanelInformationFile, image);
}

void ReferenceWindowPersistor::saveStepInformations(const std::vector<StepInformation>& steps)
{
    const cv::Mat image = packByteContainer(bufferSizeOf(steps), "lumo::ReferenceWindowPersistor::saveStepInformations",
                                            [&](ByteCursor& c) { appendVectorToBuffer(c, steps); });
    writeByteContainer(folder + kStepInformationFile, image);
}

void ReferenceWindowPersistor::saveClassifiedDrills(const ClassifiedDrills& drills)
{
    const cv::Mat image =
        packByteContainer(classifiedDrillsSize(drills), "lumo::ReferenceWindowPersistor::saveClassifiedDrills",
                          [&](ByteCursor& c) { writeClassifiedDrills(c, drills); });
    writeByteContainer(folder + kClassifiedDrillsFile, image);
}

void ReferenceWindowPersistor::savePanelHierarchy(const PanelHierarchy& hierarchy)
{
    const cv::Mat image =
        packByteContainer(panelHierarchySize(hierarchy), "lumo::ReferenceWindowPersistor::savePanelHierarchy",
                          [&](ByteCursor& c) { writePanelHierarchy(c, hierarchy); });
    writeByteContainer(folder + kPanelHierarchyFile, image);
}

}  // namespace lumo
