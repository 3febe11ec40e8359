// Reference window persistor: the version text, the six-file split and the
// file order of windows, the step-and-repeat expansion, missing optional
// files, and broken files failing the load with a std::exception.
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ReferenceLoader/ReferenceStreams.h"
#include "ReferenceLoader/ReferenceWindowPersistor.h"
#include "StreamBytes.h"
#include "core/StationFolders.h"
#include "platform/GrayPng.h"
#include "platform/Platform.h"
#include "tests/support/ArenaChecks.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestSupport.h"

using lumo::ReferenceWindowPersistor;
using lumo::test::StreamBytes;
using lumo::test::streamOf;
using lumo::test::TempFolder;
using lumo::test::writeStream;

namespace {

// Derives every number from the id, so a window that lands in the wrong place is noticed. It has
// one feature even when it has no contours, which gives tests a list that is certain to hold
// something. Flags alternate starting with true, and the contours differ in the x of their second
// point.
ReferenceWindow window(int id, int contours = 0)
{
    ReferenceWindow w;
    w.id = id;
    w.attribute = id + 1000;
    w.rect = {static_cast<float>(id), 0, 10, 10};
    for (int i = 0; i < contours; ++i) {
        ContourInfo info;
        info.flag = i % 2 == 0;
        info.contour = ArenaPointList{{0, 0}, {static_cast<float>(i), 1}};
        w.content.contourInfos.push_back(info);
    }
    FeatureInfo feature;
    feature.index = id;
    feature.outline = ArenaPointList{{1, 2}};
    w.content.featureInfos.push_back(feature);
    return w;
}

// Ids run from 0 to count - 1 and equal the positions in the list. The contour counts cycle
// through 0, 1 and 2, so neighbouring records differ in size and a misplaced read cannot line up
// by chance for long.
std::vector<ReferenceWindow> windows(int count)
{
    std::vector<ReferenceWindow> list;
    for (int i = 0; i < count; ++i) list.push_back(window(i, i % 3));
    return list;
}

std::vector<int> ids(const std::vector<ReferenceWindow>& list)
{
    std::vector<int> result;
    for (const ReferenceWindow& w : list) result.push_back(w.id);
    return result;
}

using lumo::test::clearance;

// A window file begins with its window count, so the first four bytes tell how many windows it was
// given without parsing them. The result is -1 when no image could be read, which keeps an absent
// file apart from one that holds zero windows.
std::int32_t storedCount(const std::string& path)
{
    const cv::Mat image = readByteContainer(path);
    std::int32_t count = -1;
    if (!image.empty()) std::memcpy(&count, image.data, 4);
    return count;
}

// A complete folder: every one of the eleven files.
struct SampleFolder {
    // The leading :: reaches the function, which the member of the same name hides. Fourteen
    // windows split into 2 for each of the first five files and 4 for the last; a later test
    // counts on file 0 holding the first two.
    std::vector<ReferenceWindow> windows = ::windows(14);
    PanelInformation panel;
    std::vector<StepInformation> steps;
    ClassifiedDrills drills;
    PanelHierarchy hierarchy;

    SampleFolder()
    {
        panel.scale = 20;
        panel.auxValue = 0.5f;
        panel.pieceContours = {{{{0, 0}, {100, 0}, {100, 100}}}};
        RankArea area;
        area.rank = 2;
        area.polygon = {{1, 1}, {5, 1}, {5, 5}};
        panel.rankAreas = {{area}};
        panel.holes = {{{50, 50}, {51, 50}}};

        StepInformation step;
        step.name = "pcs";
        step.values = {1, 2};
        step.clearances = {clearance(3, 10, 10)};
        step.clearanceContours = {{{0, 0}, {1, 1}}};
        // The first matrix stands for the step's own place and is not applied during expansion.
        // The second moves by 100 in x, so the clearance at (10, 10) gets a copy at (110, 10). One
        // is double and the other float, so stored types are covered as well.
        step.transforms = {cv::Mat::eye(2, 3, CV_64F), (cv::Mat_<float>(2, 3) << 1, 0, 100, 0, 1, 0)};
        steps = {step};

        CircleDrill drill;
        drill.circle = {5, 5, 1, {}};
        drill.id = 3;
        drill.padDrill = true;
        drills.circleDrills = {drill};
        NonCircleDrill slot;
        slot.id = 4;
        slot.outline = {{0, 0}, {2, 0}};
        drills.nonCircleDrills = {slot};

        hierarchy.rect = {0, 0, 200, 100};
        PanelHierarchyNode node;
        node.id = 1;
        node.name = "pcs";
        node.transform = cv::Mat::eye(2, 3, CV_64F);
        hierarchy.nodes["pcs"] = {node};
        hierarchy.basicInfos["pcs"] = {"pcs", 2, {}};
    }

    // Writes the version, six window files, panel, steps, drills and hierarchy. Tests that need a
    // damaged folder call this first and then replace or remove single files, so a failure can be
    // traced to that one change.
    void save(const std::string& folder) const
    {
        ReferenceWindowPersistor persistor(folder);
        persistor.saveVersion(3, 19, 4);
        persistor.saveWindowReferences(windows);
        persistor.savePanelInformation(panel);
        persistor.saveStepInformations(steps);
        persistor.saveClassifiedDrills(drills);
        persistor.savePanelHierarchy(hierarchy);
    }
};

// The hierarchy contains matrices, and == on cv::Mat gives a per-element result rather than a
// bool. Comparing the written bytes avoids writing a field-by-field comparison.
std::vector<std::uint8_t> hierarchyBytes(const PanelHierarchy& hierarchy)
{
    std::vector<std::uint8_t> bytes(panelHierarchySize(hierarchy));
    ByteCursor cursor(bytes.data(), bytes.size());
    writePanelHierarchy(cursor, hierarchy);
    return bytes;
}

std::vector<std::uint8_t> drillBytes(const ClassifiedDrills& drills)
{
    std::vector<std::uint8_t> bytes(classifiedDrillsSize(drills));
    ByteCursor cursor(bytes.data(), bytes.size());
    writeClassifiedDrills(cursor, drills);
    return bytes;
}

// The bytes that the step-and-repeat lists of refData hold, headers included.
std::size_t expansionBytes(const ReferenceData& refData)
{
    // The values form one flat list, so only its floats count. The nested lists below add the size
    // of each inner vector object as well as its elements, which is what the size estimate under
    // test must also do.
    std::size_t bytes = refData.stepValues.size() * sizeof(float);
    for (const std::vector<Clearance>& list : refData.clearances) {
        bytes += sizeof(list) + list.size() * sizeof(Clearance);
    }
    for (const PointList& contour : refData.clearanceContours) {
        bytes += sizeof(contour) + contour.size() * sizeof(cv::Point2f);
    }
    return bytes;
}

// Runs a full load into a fresh record and turns the outcome into text: the exception's message,
// or an empty string on success. Something thrown that is not a std::exception is not caught and
// fails the calling test.
std::string loadFailure(const std::string& folder)
{
    ReferenceData refData;
    try {
        ReferenceWindowPersistor(folder).load(refData);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Step and repeat as a cv::transform call per clearance contour, the form
// the expansion had before it moved a step's points in one call per
// transform; kept as the reference that form must still agree with.
void appendStepInstancesPerContour(const StepInformation& step, ReferenceData& refData)
{
    const std::size_t instances = step.transforms.size();
    auto moved = [&](const PointList& points, std::size_t t) {
        PointList result;
        // An empty contour stays empty without touching the matrix. A matrix that cannot be
        // applied therefore causes no failure when there are no points to move, and the tested
        // expansion must behave the same way.
        if (!points.empty()) cv::transform(points, result, step.transforms[t]);
        return result;
    };
    if (!step.clearances.empty()) {
        // The step's own list goes in unchanged as instance 0. Transform 0 is skipped, so the list
        // is added once even when the step has no transforms at all.
        refData.clearances.push_back(step.clearances);
        PointList centers;
        for (const Clearance& c : step.clearances) centers.push_back(c.center);
        for (std::size_t t = 1; t < instances; ++t) {
            const PointList points = moved(centers, t);
            // Copies the kinds and sizes and replaces just the centres. The points are moved
            // before this copy is made, so a transform that throws adds no list for its instance.
            std::vector<Clearance> list = step.clearances;
            for (std::size_t k = 0; k < list.size(); ++k) list[k].center = points[k];
            refData.clearances.push_back(list);
        }
    }
    if (!step.clearanceContours.empty()) {
        ContourList& contours = refData.clearanceContours;
        contours.insert(contours.end(), step.clearanceContours.begin(), step.clearanceContours.end());
        for (std::size_t t = 1; t < instances; ++t) {
            // Collects a whole instance before appending it. If a contour fails to move, the
            // contours moved before it in the same instance are dropped with this local list and
            // do not reach the result.
            ContourList list;
            for (const PointList& contour : step.clearanceContours) list.push_back(moved(contour, t));
            contours.insert(contours.end(), list.begin(), list.end());
        }
    }
    // Values are repeated once per transform, starting at 0, so a step without transforms adds
    // none, unlike its clearances and contours. This comes last on purpose: when a transform
    // throws, the values of that step are missing from the result, and the tests compare that
    // state too.
    for (std::size_t t = 0; t < instances; ++t) {
        refData.stepValues.insert(refData.stepValues.end(), step.values.begin(), step.values.end());
    }
}

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    // Compares bits rather than values, since NaN is not equal to itself and -0.0 equals 0.0. The
    // element type must be plain data without padding bytes. The empty check keeps memcmp away
    // from the null pointer an empty vector may return.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Points of one contour spread over a large board, with fractions that no
// float holds exactly once moved.
PointList scatteredContour(std::mt19937& rng, int points)
{
    std::uniform_real_distribution<float> place(-5000, 5000);
    PointList contour;
    // The order in which the two arguments draw from the generator is up to the compiler, so x and
    // y may trade places between builds. Tests must compare two results made from the same points
    // and not expect fixed coordinates.
    for (int i = 0; i < points; ++i) contour.emplace_back(place(rng), place(rng));
    return contour;
}

}  // namespace

TEST(ReferenceWindowPersistor, VersionText)
{
    TempFolder tmp;
    ReferenceWindowPersistor persistor(tmp.path());
    // Without a version file the answer is a default text and not an error.
    EXPECT_EQ(persistor.loadVersion(), "0.0.0");

    struct Case {
        int major, minor, patch;
        const char* text;
    };
    // Covers a two-digit patch number and negative parts, so the numbers must be stored as signed
    // ints and printed without padding. The cases write to the same file one after the other,
    // which also shows that saving replaces the earlier version.
    const Case cases[] = {{3, 19, 7, "3.19.7"}, {3, 19, 12, "3.19.12"}, {-1, 0, -12, "-1.0.-12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        persistor.saveVersion(c.major, c.minor, c.patch);
        EXPECT_EQ(persistor.loadVersion(), c.text);
    }
    const cv::Mat image = readByteContainer(tmp / "reference_version_info.png");
    // Three ints take 12 bytes, and the smallest square that holds them is 4 x 4.
    EXPECT_EQ(image.size(), cv::Size(4, 4));
    // Laid out as a single row, the image has bytes 0 to 11 for the version and 12 to 15 spare.
    // The spare bytes must be zero, so that the same version gives the same image.
    EXPECT_EQ(cv::countNonZero(image.reshape(1, 1).colRange(12, 16)), 0);
}

TEST(ReferenceWindowPersistor, SavingSplitsTheWindowsOverSixFiles)
{
    struct Case {
        int windows;
        std::vector<int> counts;
    };
    // The first five files get (count - 1) / 6 windows each and the last gets the rest. For 12
    // windows that is 11 / 6 = 1 each and 12 - 5 = 7 in the last; for 13 it is 12 / 6 = 2 each and
    // 3. Up to 6 windows, all of them go into the last file. An even split would give 2 each for
    // 12 windows and would change the stored files.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0}}, {1, {0, 0, 0, 0, 0, 1}},  {6, {0, 0, 0, 0, 0, 6}},
        {7, {1, 1, 1, 1, 1, 2}}, {12, {1, 1, 1, 1, 1, 7}}, {13, {2, 2, 2, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        TempFolder tmp;
        ReferenceWindowPersistor persistor(tmp.path());
        const std::vector<ReferenceWindow> saved = windows(c.windows);
        persistor.saveWindowReferences(saved);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(storedCount(tmp / ("reference_window_" + std::to_string(i) + ".png")), c.counts[i])
                << "file " << i;
        }
        ReferenceData refData;
        persistor.loadWindowReferences(refData);
        EXPECT_EQ(ids(refData.windows), ids(saved));
        // Bounded by both sizes: the id comparison above does not stop the test, so a short load
        // must not lead to reading past its end here.
        for (std::size_t i = 0; i < saved.size() && i < refData.windows.size(); ++i) {
            EXPECT_EQ(streamOf(refData.windows[i]), streamOf(saved[i])) << "window " << i;
        }
    }
}

TEST(ReferenceWindowPersistor, WindowFileImageSizes)
{
    TempFolder tmp;
    ReferenceWindowPersistor persistor(tmp.path());
    persistor.saveWindowReferences({});
    // An empty list is still a file: its 4-byte zero count makes a 2 x 2 image. The load needs all
    // six files, so a saver must not skip the ones without windows.
    EXPECT_EQ(readByteContainer(tmp / "reference_window_0.png").size(), cv::Size(2, 2));

    ReferenceWindow bare;
    bare.id = 1;
    persistor.saveWindowReferences({bare});
    // 4 bytes of count and 32 of window: a 6 x 6 image with no spare byte.
    EXPECT_EQ(readByteContainer(tmp / "reference_window_5.png").size(), cv::Size(6, 6));
    EXPECT_EQ(readByteContainer(tmp / "reference_window_4.png").size(), cv::Size(2, 2));
}

TEST(ReferenceWindowPersistor, WindowsAreGatheredInFileOrder)
{
    TempFolder tmp;
    // A split the saver would not produce, with gaps and uneven counts. The loader has to go by
    // the count in each file and must not work out positions from the saver's rule.
    const std::vector<std::vector<int>> files = {{10, 11}, {}, {20, 21, 22}, {}, {}, {50}};
    for (int i = 0; i < 6; ++i) {
        std::vector<ReferenceWindow> list;
        for (int id : files[i]) list.push_back(window(id, 2));
        const std::vector<std::uint8_t> bytes = streamOf(list);
        StreamBytes stream;
        for (std::uint8_t b : bytes) stream.u8(b);
        writeStream(tmp / ("reference_window_" + std::to_string(i) + ".png"), stream);
    }
    ReferenceData refData;
    ReferenceWindowPersistor(tmp.path()).loadWindowReferences(refData);
    EXPECT_EQ(ids(refData.windows), (std::vector<int>{10, 11, 20, 21, 22, 50}));
    // Position 3 is the second window of file 2, after 10, 11 and 20. The full record is compared
    // here, so the windows must arrive with their contents and not just their ids.
    EXPECT_EQ(streamOf(refData.windows[3]), streamOf(window(21, 2)));
}

TEST(ReferenceWindowPersistor, WindowFilesParsedAtOnceFillTheArenaAsSaved)
{
    TempFolder tmp;
    // The arena must exist before anything is loaded, since the checks below ask whether the
    // loaded lists lie inside it.
    createMemorySpace();
    ASSERT_NE(memorySpaceState().begin, nullptr);
    // Enough windows that the six parses run side by side for a while.
    const std::vector<ReferenceWindow> saved = windows(3000);
    ReferenceWindowPersistor persistor(tmp.path());
    persistor.saveWindowReferences(saved);

    // The first pass's record is destroyed before the second load starts, so the second pass
    // checks that loading works again after the arena has been used and its lists released.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        ReferenceData refData;
        persistor.loadWindowReferences(refData);
        ASSERT_EQ(refData.windows.size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const WindowContent& content = refData.windows[i].content;
            ASSERT_EQ(streamOf(refData.windows[i]), streamOf(saved[i])) << "window " << i;
            // Windows from this helper hold one feature and contours of two points each, so the
            // pointers tested here and below belong to lists with content and not to empty ones.
            ASSERT_TRUE(lumo::test::insideArena(content.featureInfos.data())) << "window " << i;
            for (const ContourInfo& info : content.contourInfos) {
                ASSERT_TRUE(lumo::test::insideArena(info.contour.data())) << "window " << i;
            }
        }
    }
}

TEST(ReferenceWindowPersistor, StepAndRepeatExpansion)
{
    // Would move a point by 1000 in both directions. If the expansion applied the first transform,
    // the expected centres would be far off, so a mistake cannot pass as rounding.
    const cv::Mat neverApplied = (cv::Mat_<float>(2, 3) << 1, 0, 1000, 0, 1, 1000);
    const cv::Mat shift = (cv::Mat_<float>(2, 3) << 1, 0, 10, 0, 1, 0);
    const cv::Mat turn = (cv::Mat_<double>(2, 3) << 0, -1, 0, 1, 0, 5);  // (x, y) -> (-y, x + 5)
    const cv::Mat linear = (cv::Mat_<float>(2, 2) << 2, 0, 0, 2);

    struct Case {
        const char* name;
        std::vector<Clearance> clearances;
        ContourList contours;
        std::vector<cv::Mat> transforms;
        std::vector<std::vector<cv::Point2f>> centers;  // per appended clearance list
        ContourList expectedContours;
        std::size_t values;
    };
    // With the first case, (1, 2) stays as it is for instance 0, becomes (11, 2) under the shift
    // and (-2, 6) under the turn. Two values over three transforms give 6. Steps without
    // transforms keep their lists once but contribute no values. Empty matrices are accepted as
    // long as there is no point to move.
    const Case cases[] = {
        {"three transforms",
         {clearance(5, 1, 2)},
         {},
         {neverApplied, shift, turn},
         {{{1, 2}}, {{11, 2}}, {{-2, 6}}},
         {},
         6},
        {"no transforms", {clearance(5, 1, 2), clearance(6, 3, 4)}, {}, {}, {{{1, 2}, {3, 4}}}, {}, 0},
        {"contours without clearances",
         {},
         {{{1, 1}}, {}},
         {neverApplied, shift},
         {},
         {{{1, 1}}, {}, {{11, 1}}, {}},
         4},
        {"contours without transforms", {}, {{{1, 1}}}, {}, {}, {{{1, 1}}}, 0},
        {"two by two matrix",
         {clearance(5, 1, 2)},
         {{{3, 4}}},
         {neverApplied, linear},
         {{{1, 2}}, {{2, 4}}},
         {{{3, 4}}, {{6, 8}}},
         4},
        {"empty matrices repeat the values", {}, {}, {cv::Mat(), cv::Mat(), cv::Mat()}, {}, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepInformation step;
        step.values = {7, 8};
        step.clearances = c.clearances;
        step.clearanceContours = c.contours;
        step.transforms = c.transforms;
        ReferenceData refData;
        lumo::appendStepInstances(step, refData);
        // The size worked out in advance must equal what the expansion then adds, headers
        // included, since the load's limit is checked against it. Two equal steps must give twice
        // the size, so the estimate may not carry anything over between steps.
        EXPECT_EQ(lumo::stepExpansionSize({step}), expansionBytes(refData));
        EXPECT_EQ(lumo::stepExpansionSize({step, step}), 2 * expansionBytes(refData));

        ASSERT_EQ(refData.clearances.size(), c.centers.size());
        for (std::size_t t = 0; t < c.centers.size(); ++t) {
            ASSERT_EQ(refData.clearances[t].size(), c.clearances.size());
            for (std::size_t k = 0; k < c.clearances.size(); ++k) {
                const Clearance& got = refData.clearances[t][k];
                // Exact comparison is sound here because the coordinates and matrices are small
                // whole numbers, which floats add and multiply without rounding.
                EXPECT_EQ(got.center, c.centers[t][k]) << "instance " << t << " clearance " << k;
                EXPECT_EQ(got.kind, c.clearances[k].kind);
                EXPECT_EQ(got.firstSize, c.clearances[k].firstSize);
                EXPECT_EQ(got.secondSize, c.clearances[k].secondSize);
            }
        }
        EXPECT_EQ(refData.clearanceContours, c.expectedContours);
        EXPECT_EQ(refData.stepValues.size(), c.values);
        for (std::size_t v = 0; v < refData.stepValues.size(); ++v) {
            // The whole value list is repeated, giving 7, 8, 7, 8 and so on, and not each value in
            // turn as in 7, 7, 8, 8.
            EXPECT_EQ(refData.stepValues[v], v % 2 == 0 ? 7.f : 8.f);
        }
    }
}

TEST(ReferenceWindowPersistor, TransformThatCannotBeAppliedLeavesNoHalfInstance)
{
    StepInformation step;
    step.clearances = {clearance(5, 1, 2)};
    // A matrix of three rows yields three coordinates per point, which a two-coordinate point
    // cannot take, so the second instance fails.
    step.transforms = {cv::Mat::eye(2, 3, CV_32F), cv::Mat::eye(3, 3, CV_32F)};
    ReferenceData refData;
    EXPECT_THROW(lumo::appendStepInstances(step, refData), std::exception);
    // The unmoved list from before the failure stays, and nothing is left of the failed instance:
    // neither an empty list nor one with unmoved centres.
    EXPECT_EQ(refData.clearances.size(), 1u);
}

// Steps saved to and read back from a step file expand, list for list and
// bit for bit, as a cv::transform call per contour expands them: general and
// diagonal matrices (OpenCV moves points by a diagonal one on a path of its
// own), float and double, 2 x 3 and 2 x 2, contours of 0 to 64 points,
// non-finite points. A transform that fails fails both ways and leaves the
// same lists behind.
TEST(ReferenceWindowPersistor, StepAndRepeatMovesPointsAsACallPerContour)
{
    // A fixed seed repeats the same points on each run of a build, so a failure can be reproduced.
    std::mt19937 rng(7);
    const cv::Mat turn = (cv::Mat_<double>(2, 3) << 0.8660254037844386, -0.5, 123.456, 0.5, 0.8660254037844386, -78.9);
    const cv::Mat shear = (cv::Mat_<float>(2, 3) << 1.1f, 0.3f, -7.77f, -0.2f, 0.95f, 3.3f);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 1250.125, 0, 1, -333.3);
    const cv::Mat scale = (cv::Mat_<float>(2, 3) << 1.5f, 0, 0.1f, 0, 0.7f, 0.2f);
    const cv::Mat linear = (cv::Mat_<float>(2, 2) << 0.6f, -0.8f, 0.8f, 0.6f);
    const cv::Mat linearDiagonal = (cv::Mat_<double>(2, 2) << 3.25, 0, 0, -1.5);
    const cv::Mat eye = cv::Mat::eye(2, 3, CV_64F);

    auto clearances = [&](int count) {
        std::vector<Clearance> list;
        const PointList centers = scatteredContour(rng, count);
        // The kinds cycle from 0 to 13, so clearances that end up in the wrong place differ in
        // kind as well as in position.
        for (int k = 0; k < count; ++k) list.push_back(clearance(k % 14, centers[k].x, centers[k].y));
        return list;
    };
    auto contours = [&](std::initializer_list<int> sizes) {
        ContourList list;
        for (int size : sizes) list.push_back(scatteredContour(rng, size));
        return list;
    };
    auto step = [](const char* name, std::vector<Clearance> clearanceList, ContourList contourList,
                   std::vector<cv::Mat> transforms) {
        StepInformation s;
        s.name = name;
        s.values = {0.5f, -2.f, 3.25f};
        s.clearances = std::move(clearanceList);
        s.clearanceContours = std::move(contourList);
        s.transforms = std::move(transforms);
        return s;
    };

    StepInformation nonFinite = step("non-finite", clearances(2), contours({3}), {eye, turn, shift});
    // Infinity and NaN take part in the products, and zero times infinity is NaN. A shortcut that
    // skips the zero entries of a matrix gives different results for such points, which is why
    // both ways must treat them alike.
    nonFinite.clearanceContours[0][1] = {std::numeric_limits<float>::infinity(), 1};
    nonFinite.clearanceContours[0][2] = {std::numeric_limits<float>::quiet_NaN(), -1};
    const std::vector<StepInformation> steps = {
        step("every matrix", clearances(7), contours({0, 1, 2, 3, 5, 12, 17, 33, 0, 64}),
             {eye, turn, shear, shift, scale, linear, linearDiagonal}),
        step("no transforms", clearances(3), contours({4, 0, 9}), {}),
        step("contours only", {}, contours({0, 12, 12, 1}), {eye, shear, turn}),
        step("clearances only", clearances(30), {}, {eye, linear, shift, turn}),
        step("only empty contours", {}, contours({0, 0}), {eye, cv::Mat(), turn}),
        step("values only", {}, {}, {eye, turn}),
        nonFinite,
    };
    // The first transform is not applied and the second works, so two clearance lists remain when
    // the 3 x 3 matrix fails. The contours come after the clearances, so none of this step's
    // contours may appear.
    const StepInformation failsAfterClearances =
        step("fails after clearances", clearances(4), contours({3, 0, 5}), {eye, turn, cv::Mat::eye(3, 3, CV_32F)});
    // With no clearances, the failure has to come from the contours. The first contour is empty
    // and slips past the unusable matrix; the one with six points fails, and the two earlier
    // instances that were moved remain along with the original.
    const StepInformation failsWithoutClearances =
        step("fails without clearances", {}, contours({0, 6, 2}), {eye, shear, shift, cv::Mat()});

    struct Case {
        const char* name;
        std::vector<StepInformation> steps;
        bool fails;
    };
    // The failing step goes behind steps that work. Their results must still be there after the
    // failure, which the list comparisons below check.
    std::vector<StepInformation> thenFailsAfterClearances = steps;
    thenFailsAfterClearances.push_back(failsAfterClearances);
    std::vector<StepInformation> thenFailsWithoutClearances = steps;
    thenFailsWithoutClearances.push_back(failsWithoutClearances);

    // A board's worth of steps, large enough to expand on several threads,
    // with the small ones between them; one fails in the middle.
    std::vector<StepInformation> large;
    for (int k = 0; k < 24; ++k) {
        std::vector<cv::Mat> transforms = {eye};
        // Transforms 1 to 24 cycle through turn, shear and shift, so the large steps use general
        // matrices and a diagonal one side by side.
        for (int t = 1; t < 25; ++t) transforms.push_back(t % 3 == 0 ? shift : t % 3 == 1 ? turn : shear);
        ContourList contourList;
        // Contours at multiples of 7 are empty, 15 of the 100; the other 85 have 12 points. Over
        // 25 instances that is 25,500 points, or 204,000 bytes for one step before headers and
        // clearances.
        for (int c = 0; c < 100; ++c) contourList.push_back(scatteredContour(rng, c % 7 == 0 ? 0 : 12));
        large.push_back(step("large", clearances(100), contourList, transforms));
        large.push_back(steps[k % steps.size()]);
    }
    std::vector<StepInformation> largeFailing = large;
    // Places the failing step between finished and unfinished work: 20 steps come before it and 28
    // after. Whatever order the work is done in, the results of later steps must not appear.
    largeFailing.insert(largeFailing.begin() + 20, failsAfterClearances);
    std::vector<StepInformation> largeFailingWithoutClearances = large;
    largeFailingWithoutClearances.insert(largeFailingWithoutClearances.begin() + 31, failsWithoutClearances);
    // Guards the purpose of the large cases. If the sample were made smaller, they could stop
    // covering the threaded expansion while still passing.
    ASSERT_GT(lumo::stepExpansionSize(large), std::size_t(6) << 20);

    const Case cases[] = {
        {"every kind of step", steps, false},
        {"a transform that fails in a step with clearances", thenFailsAfterClearances, true},
        {"a transform that fails in a step without clearances", thenFailsWithoutClearances, true},
        {"large steps", large, false},
        {"large steps, one failing with clearances", largeFailing, true},
        {"large steps, one failing without clearances", largeFailingWithoutClearances, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        SampleFolder sample;
        sample.steps = c.steps;
        sample.save(tmp.path());
        ReferenceWindowPersistor persistor(tmp.path());
        // Both expansions start from the steps as read back from the file. Any effect of storing
        // them is then the same on both sides, and a difference can only come from the expansion.
        std::vector<StepInformation> stored;
        persistor.loadStepInformations(stored);
        ASSERT_EQ(stored.size(), c.steps.size());

        ReferenceData expected;
        bool referenceFailed = false;
        try {
            for (const StepInformation& s : stored) appendStepInstancesPerContour(s, expected);
        } catch (const cv::Exception&) {
            // The lists built before the exception stay in place on purpose, as they are the
            // expected state after a failed load.
            referenceFailed = true;
        }
        ASSERT_EQ(referenceFailed, c.fails);

        ReferenceData refData;
        bool failed = false;
        try {
            persistor.loadPanelInformation(refData);
        } catch (const std::runtime_error&) {
            // cv::Exception is not a std::runtime_error, so an OpenCV error that the persistor
            // passed on unchanged would escape this handler and fail the test.
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);

        // Compared in failing cases too: a failed load must leave the same lists behind as the
        // simple loop, no more and no fewer. The sizes are asserted first because the loop indexes
        // both sides.
        ASSERT_EQ(refData.clearances.size(), expected.clearances.size());
        for (std::size_t i = 0; i < expected.clearances.size(); ++i) {
            EXPECT_TRUE(sameBytes(refData.clearances[i], expected.clearances[i])) << "clearance list " << i;
        }
        ASSERT_EQ(refData.clearanceContours.size(), expected.clearanceContours.size());
        for (std::size_t i = 0; i < expected.clearanceContours.size(); ++i) {
            EXPECT_TRUE(sameBytes(refData.clearanceContours[i], expected.clearanceContours[i])) << "contour " << i;
        }
        EXPECT_TRUE(sameBytes(refData.stepValues, expected.stepValues));
        if (std::string(c.name) == "every kind of step") {
            // The reference moved something: its lists are not trivially equal.
            EXPECT_EQ(refData.clearances.size(), 7u + 1 + 4 + 3);
            // Three values for each transform, 22 transforms in total and so 66 values. The step
            // without transforms adds nothing and is missing from the sum.
            EXPECT_EQ(refData.stepValues.size(), 3u * (7 + 3 + 4 + 3 + 2 + 3));
        }
    }
}

// A small step file that describes far more than the arena holds: empty
// transforms (12 bytes each) times many values. The limit is lowered for the
// test so the file stays small; the check is the same at the arena's 2 GiB.
TEST(ReferenceWindowPersistor, StepExpansionOverItsLimitFailsBeforeAnythingIsAppended)
{
    TempFolder tmp;
    SampleFolder sample;
    StepInformation step;
    step.name = "repeated";
    step.values.assign(1000, 1.5f);
    step.transforms.resize(400);
    sample.steps = {step};
    sample.save(tmp.path());
    const std::size_t expanded = lumo::stepExpansionSize(sample.steps);
    // The step has no clearances or contours, so its size is the repeated floats alone: 400 x 1000
    // x 4 = 1,600,000 bytes.
    ASSERT_EQ(expanded, 400u * 1000u * sizeof(float));

    ReferenceData refData;
    try {
        // A limit one byte below the need must already refuse the step.
        ReferenceWindowPersistor(tmp.path(), expanded - 1).loadPanelInformation(refData);
        ADD_FAILURE() << "the expansion was not refused";
    } catch (const ByteStreamError& error) {
        const std::string text = error.what();
        // The message has to name the file, the size needed and the limit, so that a refused
        // folder can be understood from the text alone.
        EXPECT_NE(text.find("reference_step_info.png"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(expanded)), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(expanded - 1)), std::string::npos) << text;
    }
    // Capacity and not size is checked: memory must not even be reserved before the limit is
    // tested, or the refusal would come after the allocation it exists to prevent.
    EXPECT_EQ(refData.stepValues.capacity(), 0u);
    EXPECT_TRUE(refData.clearances.empty());

    // Through the four loader threads the load fails the same way.
    ReferenceData loaded;
    EXPECT_THROW(ReferenceWindowPersistor(tmp.path(), expanded - 1).load(loaded), std::exception);

    // At the limit itself the steps expand.
    ReferenceData expandedData;
    // The limit is inclusive: a need equal to it is accepted.
    ReferenceWindowPersistor(tmp.path(), expanded).loadPanelInformation(expandedData);
    EXPECT_EQ(expandedData.stepValues.size(), 400u * 1000u);
    // Capacity equal to size shows that the room was reserved once at the final size. Growing step
    // by step would use more memory than the computed size promised.
    EXPECT_EQ(expandedData.stepValues.capacity(), 400u * 1000u);
}

TEST(ReferenceWindowPersistor, WholeFolderRoundTrip)
{
    TempFolder tmp;
    const SampleFolder sample;
    // The loader hands the persistor a Windows-form folder.
    const std::string folder = toWindowsPath(tmp.path().c_str());
    sample.save(folder);

    ReferenceData refData;
    ReferenceWindowPersistor(folder).load(refData);
    EXPECT_EQ(refData.version, "3.19.4");
    ASSERT_EQ(refData.windows.size(), sample.windows.size());
    for (std::size_t i = 0; i < sample.windows.size(); ++i) {
        EXPECT_EQ(streamOf(refData.windows[i]), streamOf(sample.windows[i])) << "window " << i;
    }
    EXPECT_EQ(refData.scale, 20.f);
    EXPECT_EQ(refData.auxValue, 0.5f);
    EXPECT_EQ(refData.pieceContours, sample.panel.pieceContours);
    ASSERT_EQ(refData.rankAreas.size(), 1u);
    EXPECT_EQ(refData.rankAreas[0][0].polygon, sample.panel.rankAreas[0][0].polygon);
    EXPECT_EQ(refData.holes, sample.panel.holes);
    // One step with two transforms gives two lists: the stored one, and one moved by 100 in x.
    ASSERT_EQ(refData.clearances.size(), 2u);
    EXPECT_EQ(refData.clearances[1][0].center, cv::Point2f(110, 10));
    EXPECT_EQ(refData.clearanceContours, (ContourList{{{0, 0}, {1, 1}}, {{100, 0}, {101, 1}}}));
    // The step's values 1, 2 appear once per transform, the first transform included.
    EXPECT_EQ(refData.stepValues, (std::vector<float>{1, 2, 1, 2}));
    EXPECT_EQ(drillBytes(refData.classifiedDrills), drillBytes(sample.drills));
    EXPECT_EQ(hierarchyBytes(refData.panelHierarchy), hierarchyBytes(sample.hierarchy));

    // A second load into the same record replaces rather than appends.
    ReferenceWindowPersistor(folder).load(refData);
    EXPECT_EQ(refData.windows.size(), sample.windows.size());
    EXPECT_EQ(refData.clearances.size(), 2u);
    EXPECT_EQ(refData.classifiedDrills.circleDrills.size(), 1u);
}

// Loading into a plain panel record takes the panel file alone, while the steps are fetched
// separately and unexpanded. Callers that need the steps as stored, with their names and matrices,
// use this pair of calls.
TEST(ReferenceWindowPersistor, PanelFormWithoutSteps)
{
    TempFolder tmp;
    const SampleFolder sample;
    sample.save(tmp.path());
    ReferenceWindowPersistor persistor(tmp.path());

    PanelInformation info;
    persistor.loadPanelInformation(info);
    EXPECT_EQ(info.scale, 20.f);
    EXPECT_EQ(info.holes, sample.panel.holes);
    EXPECT_EQ(info.rankAreas.size(), 1u);

    std::vector<StepInformation> steps;
    persistor.loadStepInformations(steps);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].name, "pcs");
    // The stored matrix keeps its float type beside the double identity at index 0; loading does
    // not convert the two to a common type.
    EXPECT_EQ(steps[0].transforms[1].type(), CV_32FC1);
}

TEST(ReferenceWindowPersistor, MissingOptionalFilesLeaveTheirPartsEmpty)
{
    struct Case {
        const char* missing;
        bool panelFilled;
        bool stepsFilled;
        bool drillsFilled;
        bool hierarchyFilled;
    };
    // Without the step file just the expanded lists are empty. Without the panel file both the
    // panel and the steps are missing, since steps are expanded only beside a panel.
    const Case cases[] = {
        {"reference_step_info.png", true, false, true, true},
        {"reference_panel_info.png", false, false, true, true},
        {"classified_drills.png", true, true, false, true},
        {"reference_panel_hierarchy.png", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        TempFolder tmp;
        SampleFolder().save(tmp.path());
        ASSERT_TRUE(lumo::platform::removeFile(tmp / c.missing));

        ReferenceData refData;
        // Values the folder does not contain, set before the load. They show that a missing file
        // leaves the scale and the hierarchy untouched instead of resetting them.
        refData.scale = 42;
        refData.panelHierarchy.rect = {1, 1, 1, 1};
        ReferenceWindowPersistor(tmp.path()).load(refData);
        EXPECT_EQ(refData.windows.size(), 14u);
        EXPECT_EQ(refData.scale, c.panelFilled ? 20.f : 42.f);
        EXPECT_EQ(refData.pieceContours.empty(), !c.panelFilled);
        EXPECT_EQ(refData.rankAreas.empty(), !c.panelFilled);
        EXPECT_EQ(refData.holes.empty(), !c.panelFilled);
        EXPECT_EQ(refData.clearances.empty(), !c.stepsFilled);
        EXPECT_EQ(refData.clearanceContours.empty(), !c.stepsFilled);
        EXPECT_EQ(refData.stepValues.empty(), !c.stepsFilled);
        EXPECT_EQ(refData.classifiedDrills.circleDrills.empty(), !c.drillsFilled);
        // Either the saved rectangle or the one set before the load; a zeroed rectangle would fail
        // in both situations.
        EXPECT_EQ(refData.panelHierarchy.rect, c.hierarchyFilled ? cv::Rect2f(0, 0, 200, 100) : cv::Rect2f(1, 1, 1, 1));
    }
}

// The step file counts only beside a panel file: without one it is of no
// account, broken or not, and a broken panel file is what a load reports
// whatever the step file holds.
TEST(ReferenceWindowPersistor, StepFileCountsOnlyBesideAPanelFile)
{
    enum class Panel { Saved, Missing, Broken };
    struct Case {
        const char* name;
        Panel panel;
        bool brokenSteps;
        const char* failure;  // part of the failure text; empty when the load succeeds
        bool stepsFilled;
    };
    // The expected text names the file at fault. With both files broken the panel's error must
    // win, even though the four-thread load may read the step file at the same time.
    const Case cases[] = {
        {"both saved", Panel::Saved, false, "", true},
        {"broken steps beside the panel", Panel::Saved, true, "reference_step_info.png: byte stream", false},
        {"broken steps without a panel", Panel::Missing, true, "", false},
        {"steps without a panel", Panel::Missing, false, "", false},
        {"broken panel and broken steps", Panel::Broken, true, "reference_panel_info.png: byte stream", false},
        {"broken panel", Panel::Broken, false, "reference_panel_info.png: byte stream", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        SampleFolder().save(tmp.path());
        if (c.panel == Panel::Missing) {
            ASSERT_TRUE(lumo::platform::removeFile(tmp / "reference_panel_info.png"));
        }
        if (c.panel == Panel::Broken) {
            // A valid scale and second value, then a count of 1000 pieces with no data behind it.
            // The file decodes as an image and breaks in the stream, so the error comes from
            // parsing.
            writeStream(tmp / "reference_panel_info.png", StreamBytes().f32(1).f32(0).i32(1000));
        }
        if (c.brokenSteps) writeStream(tmp / "reference_step_info.png", StreamBytes().i32(-1));
        const auto expectFailure = [&](const std::string& failure) {
            // An expected success needs a test of its own: searching for an empty string would
            // find it in any message, so a failure would go unnoticed.
            if (*c.failure == '\0') {
                EXPECT_EQ(failure, "");
            } else {
                EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
            }
        };

        ReferenceData refData;
        std::string failure;
        try {
            ReferenceWindowPersistor(tmp.path()).loadPanelInformation(refData);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        expectFailure(failure);
        // Where the load fails, in the step file or in the panel file, none of the three step
        // lists may hold anything.
        EXPECT_EQ(refData.clearances.empty(), !c.stepsFilled);
        EXPECT_EQ(refData.clearanceContours.empty(), !c.stepsFilled);
        EXPECT_EQ(refData.stepValues.empty(), !c.stepsFilled);
        // Through the four loader threads the load ends the same way.
        expectFailure(loadFailure(tmp.path()));
    }
}

TEST(ReferenceWindowPersistor, MissingStepFileLeavesTheStepListUnchanged)
{
    TempFolder tmp;
    std::vector<StepInformation> steps(2);
    // The folder is empty. The call must return without an error and keep the two steps the caller
    // passed in, so a caller that wants an empty list has to clear it beforehand.
    ReferenceWindowPersistor(tmp.path()).loadStepInformations(steps);
    EXPECT_EQ(steps.size(), 2u);
}

// The load's speed rests on the writers' PNGs being of the form the fast
// decoder reads: each saved file must be decoded by it, as cv::imread reads it.
TEST(ReferenceWindowPersistor, SavedFilesTakeTheFastDecoder)
{
    TempFolder tmp;
    SampleFolder().save(tmp.path());
    // Window files 0 and 5 stand for the six: the first holds 2 windows and the last 4. The other
    // files come from different save calls.
    const char* const files[] = {"reference_version_info.png",   "reference_window_0.png",  "reference_window_5.png",
                                 "reference_panel_info.png",     "reference_step_info.png", "classified_drills.png",
                                 "reference_panel_hierarchy.png"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string bytes = lumo::test::readTextFile(tmp / file);
        cv::Mat image;
        // The result must be Decoded and not merely a correct image. A file the fast decoder
        // turned down could still load by a slower route, and no other check would show the lost
        // speed.
        ASSERT_EQ(lumo::platform::decodeGrayPng(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size(), image),
                  lumo::platform::GrayPngResult::Decoded);
        const cv::Mat expected = lumo::platform::readImage(tmp / file, cv::IMREAD_GRAYSCALE);
        // The sizes must agree before the comparison below, as an element-wise != on images of
        // different size throws.
        ASSERT_EQ(image.size(), expected.size());
        EXPECT_EQ(cv::countNonZero(image != expected), 0);
    }
}

TEST(ReferenceWindowPersistor, WindowFileThatCannotBeReadFailsTheLoad)
{
    enum class Damage { Remove, Garbage, BadChecksum };
    struct Case {
        const char* name;
        Damage damage;
        const char* expected;
    };
    // A missing file and an undecodable one need different messages. The checksum case differs
    // from a good file by a single bit, so the decoder must verify the CRC and not just produce
    // pixels.
    const Case cases[] = {
        {"missing", Damage::Remove, "reference_window_3.png is missing"},
        {"not an image", Damage::Garbage, "reference_window_3.png cannot be decoded"},
        {"image data checksum broken", Damage::BadChecksum, "reference_window_3.png cannot be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        SampleFolder().save(tmp.path());
        const std::string path = tmp / "reference_window_3.png";
        std::string png = lumo::test::readTextFile(path);
        // The bytes were read first, since the damaged file is made from them. For the missing
        // case nothing is written afterwards and the gap remains.
        ASSERT_TRUE(lumo::platform::removeFile(path));
        if (c.damage == Damage::Garbage) lumo::test::writeTextFile(path, "this is no PNG");
        if (c.damage == Damage::BadChecksum) {
            // The last byte before the 12-byte IEND chunk ends the last IDAT's CRC.
            png.at(png.size() - 13) ^= 0x01;
            lumo::test::writeTextFile(path, png);
        }
        EXPECT_NE(loadFailure(tmp.path()).find(c.expected), std::string::npos) << loadFailure(tmp.path());
    }
}

TEST(ReferenceWindowPersistor, BrokenStreamOfAnyFileFailsTheLoad)
{
    struct Case {
        const char* file;
        StreamBytes stream;
        const char* expected;  // part of the failure text
    };
    // Most streams end too early: the version has one of its three ints, and five windows need at
    // least 160 bytes where 40 follow. The step named "s" is different. It parses completely, but
    // its second matrix is 3 x 3 and cannot move the one clearance, so the message comes from the
    // expansion and gives the step's name and the transform's index 1.
    const Case cases[] = {
        {"reference_version_info.png", StreamBytes().i32(3), "reference_version_info.png: byte stream"},
        {"reference_window_2.png", StreamBytes().i32(5).zeros(40), "reference_window_2.png: byte stream"},
        {"reference_panel_info.png", StreamBytes().f32(1).f32(0).i32(1000), "reference_panel_info.png: byte stream"},
        {"reference_step_info.png", StreamBytes().i32(-1), "reference_step_info.png: byte stream"},
        {"reference_step_info.png",
         StreamBytes()
             .i32(1)
             .str("s")
             .i32(0)
             .i32(1)
             .i32(13)
             .zeros(24)
             .i32(0)
             .i32(2)
             .i32(CV_32FC1)
             .i32(3)
             .i32(2)
             .zeros(24)
             .i32(CV_32FC1)
             .i32(3)
             .i32(3)
             .f32(1)
             .f32(0)
             .f32(0)
             .f32(0)
             .f32(1)
             .f32(0)
             .f32(0)
             .f32(0)
             .f32(1)
             .i32(0)
             .i32(0),
         "step \"s\": transform 1 cannot move points"},
        {"classified_drills.png", StreamBytes().i32(3), "classified_drills.png: byte stream"},
        {"reference_panel_hierarchy.png", StreamBytes().zeros(16).i32(0).i32(1).str("k").i32(1000),
         "reference_panel_hierarchy.png: byte stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder tmp;
        SampleFolder().save(tmp.path());
        // One file of an otherwise complete folder is replaced, so the expected message can only
        // come from this one.
        writeStream(tmp / c.file, c.stream);
        const std::string failure = loadFailure(tmp.path());
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    }
}

TEST(ReferenceWindowPersistor, FirstBrokenWindowFileInFileOrderIsReported)
{
    TempFolder tmp;
    SampleFolder().save(tmp.path());
    // File 4 is broken as well as file 1. The files are parsed side by side and either may fail
    // first, so the loader has to pick the error by file number and not by time; otherwise the
    // message would vary from run to run.
    writeStream(tmp / "reference_window_4.png", StreamBytes().i32(9));
    writeStream(tmp / "reference_window_1.png", StreamBytes().i32(7));
    const std::string failure = loadFailure(tmp.path());
    EXPECT_NE(failure.find("reference_window_1.png"), std::string::npos) << failure;
}

namespace {

// The stream bytes of a saved window file, as the whole-file read decodes them.
std::vector<std::uint8_t> storedBytes(const std::string& path)
{
    const cv::Mat image = readByteContainer(path);
    // Takes every pixel, including the zero bytes that fill the square behind the stream. total()
    // counts elements, which equals bytes for an 8-bit gray image.
    return std::vector<std::uint8_t>(image.data, image.data + image.total());
}

// The stream in an 8-bit gray image of the given width, rows after the stream zero.
cv::Mat streamImage(const std::vector<std::uint8_t>& stream, int width)
{
    // Rounds up so the last, partly filled row is kept: 100 bytes at a width of 13 give 8 rows,
    // 104 pixels with 4 spare zeros.
    const int rows = static_cast<int>((stream.size() + width - 1) / width);
    cv::Mat image(rows, width, CV_8UC1, cv::Scalar(0));
    std::memcpy(image.data, stream.data(), stream.size());
    return image;
}

// Offsets of the chunks of a PNG: where each length field starts.
std::vector<std::size_t> chunkOffsets(const std::string& png)
{
    std::vector<std::size_t> offsets;
    // Starts after the 8-byte PNG signature. A chunk has 12 bytes besides its payload: length,
    // type and CRC. The loop stops when fewer remain, so a length field is not read past the end.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        offsets.push_back(at);
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (p[2] << 8) | p[3];
        // The stored length covers the payload alone, so the other 12 bytes are added to reach the
        // next chunk.
        at += length + 12;
    }
    return offsets;
}

// Stores the right CRC of the chunk whose length field is at offset.
void fixChunkCrc(std::string& png, std::size_t offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + offset);
    const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (p[2] << 8) | p[3];
    // The CRC covers the 4 type bytes and the payload but not the length field, hence the start at
    // offset + 4 and the size length + 4.
    const std::string crc = lumo::test::bigEndian32(lumo::test::pngCrc(png.substr(offset + 4, length + 4)));
    png.replace(offset + 8 + length, 4, crc);
}

// Enough windows that a file of them spans many decode steps.
const std::vector<ReferenceWindow>& manyWindows()
{
    // Built on first use and then shared, as several tests need the same 3000 windows.
    static const std::vector<ReferenceWindow> list = windows(3000);
    return list;
}

// A folder whose window file 0 holds the given windows, written as the
// library writes a byte container; the path of that file.
std::string folderWithWindowFile(const TempFolder& tmp, const std::vector<ReferenceWindow>& list)
{
    // Saves a complete folder first so that a full load can succeed or fail because of file 0
    // alone.
    SampleFolder().save(tmp.path());
    // The double slash is needed: tests compare the load's whole message with text built from this
    // path, so it must be spelled the way the persistor spells it.
    const std::string path = tmp.path() + "//reference_window_0.png";
    const std::vector<std::uint8_t> bytes = streamOf(list);
    const cv::Mat image = packByteContainer(bytes.size(), "test", [&](ByteCursor& c) {
        if (!bytes.empty()) std::memcpy(c.p, bytes.data(), bytes.size());
        // The callback must advance the cursor itself, since memcpy does not. The cursor's
        // position is how the amount written can be told.
        c.p += bytes.size();
    });
    // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
    // returns one.
    EXPECT_TRUE(writeByteContainer(path, image));
    return path;
}

bool sameWindows(const std::vector<ReferenceWindow>& a, const std::vector<ReferenceWindow>& b)
{
    // Compares the stored form, so fields that are not stored play no part in the result.
    return streamOf(a) == streamOf(b);
}

// What the load reports when it reads the window file whole: the decode
// verdict first, then the stream's own error.
std::string wholeFileFailure(const std::string& path)
{
    const cv::Mat image = readByteContainer(path);
    // An image that cannot be decoded is reported before the stream is looked at. This text and
    // the one for a stream error are compared with the load's message character for character.
    if (image.empty()) return "reference window file " + path + " cannot be decoded";
    ByteCursor cursor = byteContainerCursor(image);
    std::vector<ReferenceWindow> list;
    try {
        readVectorFromBuffer(cursor, list);
    } catch (const ByteStreamError& error) {
        return path + ": " + error.what();
    }
    return "";
}

}  // namespace

TEST(ReferenceWindowPersistor, StreamedWindowFilesGiveTheSavedWindows)
{
    using lumo::test::encodeWithOpenCv;
    using lumo::test::handBuiltPng;
    using lumo::test::HandPng;
    const struct {
        const char* name;
        std::vector<ReferenceWindow> windows;
    } saved[] = {{"no window", {}}, {"one window", windows(1)}, {"many windows", manyWindows()}};
    for (const auto& s : saved) {
        TempFolder tmp;
        const std::string path = folderWithWindowFile(tmp, s.windows);
        const std::vector<std::uint8_t> stream = storedBytes(path);
        // The same square side that the library's writer would choose, so the OpenCV variants
        // differ from its file in encoding and not in shape.
        const cv::Mat square = streamImage(stream, byteContainerSide(stream.size()));
        // The stream is read in memory order whatever the image's shape, so
        // odd widths hold the same windows.
        const struct {
            const char* name;
            std::string png;
        } files[] = {
            {"library writer", lumo::test::readTextFile(path)},
            {"OpenCV, stored", encodeWithOpenCv(square, {cv::IMWRITE_PNG_COMPRESSION, 0})},
            {"OpenCV, level 9", encodeWithOpenCv(square, {cv::IMWRITE_PNG_COMPRESSION, 9})},
            {"OpenCV, filtered",
             encodeWithOpenCv(square, {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED})},
            {"OpenCV, huffman only",
             encodeWithOpenCv(square, {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY})},
            {"filter none, 1 wide", handBuiltPng(streamImage(stream, 1), 0)},
            {"filter sub, 13 wide", handBuiltPng(streamImage(stream, 13), 1)},
            {"filter up, 997 wide, IDAT of 1000 bytes",
             handBuiltPng(streamImage(stream, 997), 2, HandPng{"", 1000, "", 6})},
            {"filter average, 4099 wide", handBuiltPng(streamImage(stream, 4099), 3)},
            {"filter paeth, 255 wide", handBuiltPng(streamImage(stream, 255), 4, HandPng{"", 1 << 20, "", 1})},
            {"mixed filters, 70001 wide",
             handBuiltPng(streamImage(stream, 70001), lumo::test::kMixed, HandPng{"", 65536, "", 6})},
        };
        // The widths 1, 13, 997, 4099, 255 and 70001 put row ends at unrelated places inside the
        // records. A reader that tied fields to rows, or chunks to rows, would fail on some of
        // them. The compression and filter variants must lead to the same windows.
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(s.name) + ", " + f.name);
            lumo::test::writeTextFile(path, f.png);
            std::vector<ReferenceWindow> streamed;
            // True means the streaming read itself handled the file; false would send the load to
            // the whole-file read and hide a gap in it.
            ASSERT_TRUE(lumo::streamWindowFile(path, streamed));
            EXPECT_TRUE(sameWindows(streamed, s.windows));
            ReferenceData refData;
            ReferenceWindowPersistor(tmp.path()).loadWindowReferences(refData);
            // The sample folder's first two windows were in file 0 and have been replaced, so 12
            // of the 14 remain behind the windows under test.
            const std::vector<ReferenceWindow> rest = ::windows(14);
            ASSERT_EQ(refData.windows.size(), s.windows.size() + rest.size() - 2);
            EXPECT_TRUE(sameWindows({refData.windows.begin(), refData.windows.begin() + s.windows.size()}, s.windows));
        }
    }
}

TEST(ReferenceWindowPersistor, CorruptStreamedWindowFileFailsAsUndecodable)
{
    TempFolder tmp;
    const std::string path = folderWithWindowFile(tmp, manyWindows());
    const std::string good = lumo::test::readTextFile(path);
    const std::vector<std::size_t> chunks = chunkOffsets(good);
    // A header chunk, at least one data chunk and the end chunk. The positions below are counted
    // from the end and depend on it.
    ASSERT_GE(chunks.size(), 3u);
    const std::size_t lastIdat = chunks[chunks.size() - 2];
    const std::size_t iend = chunks.back();
    const std::size_t middle = good.size() / 2;
    std::string garbage = good;  // payload changed, its chunk's CRC made right again
    for (std::size_t i = middle; i < middle + 64; ++i) garbage[i] = static_cast<char>(garbage[i] ^ 0x3C);
    // Recomputes the CRC of the chunks that begin before the damage, the damaged one among them;
    // for intact chunks the value does not change. With the CRC right, the error must be found
    // while inflating or in the zlib checksum.
    for (std::size_t chunk : chunks) {
        if (chunk < middle) fixChunkCrc(garbage, chunk);
    }
    std::string badAdler = good;  // the last four bytes of the zlib stream
    // Before the IEND chunk come the 4 CRC bytes of the last IDAT, so iend - 5 is the last payload
    // byte, which belongs to the Adler-32 value. The CRC is then corrected so that just the Adler
    // check can object.
    badAdler[iend - 5] = static_cast<char>(badAdler[iend - 5] ^ 1);
    fixChunkCrc(badAdler, lastIdat);
    std::string flipped = good;
    flipped[middle] = static_cast<char>(flipped[middle] ^ 0x01);
    std::string badCrc = good;
    // The last CRC byte of the final data chunk. The payload is intact and could be inflated
    // completely, so windows may already have been parsed when the error is found.
    badCrc[iend - 1] = static_cast<char>(badCrc[iend - 1] ^ 0x80);
    const struct {
        const char* name;
        std::string png;
    } cases[] = {
        {"truncated in the middle", good.substr(0, middle)},
        {"truncated in the last CRC", good.substr(0, iend - 2)},
        {"flipped byte in an IDAT payload", flipped},
        {"garbage payload with right CRCs", garbage},
        {"bad CRC of the last IDAT", badCrc},
        {"bad adler32", badAdler},
        {"missing IEND", good.substr(0, iend)},
    };
    const std::string expected = "reference window file " + path + " cannot be decoded";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::writeTextFile(path, c.png);
        std::vector<ReferenceWindow> streamed;
        // A false result must come even when the damage sits at the very end of the file.
        // Accepting the windows parsed so far would let a damaged file pass.
        EXPECT_FALSE(lumo::streamWindowFile(path, streamed));
        EXPECT_EQ(wholeFileFailure(path), expected);
        // The full load gives the same text as the whole-file read, so users of the message cannot
        // tell which way the file was read.
        EXPECT_EQ(loadFailure(tmp.path()), expected);
    }
}

TEST(ReferenceWindowPersistor, BrokenRecordStreamInAGoodWindowFileFailsAsBefore)
{
    TempFolder tmp;
    const std::string path = folderWithWindowFile(tmp, manyWindows());
    const std::vector<std::uint8_t> stream = streamOf(manyWindows());
    std::vector<std::uint8_t> lyingCount = stream;
    const std::int32_t huge = 0x7fffffff;
    // The window count is the first field, so overwriting four bytes makes it claim 2147483647
    // windows while the records behind it stay intact.
    std::memcpy(lyingCount.data(), &huge, 4);
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        {"cut at one third", {stream.begin(), stream.begin() + stream.size() / 3}},
        {"cut at two thirds", {stream.begin(), stream.begin() + stream.size() * 2 / 3}},
        {"count beyond the file", lyingCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBytes bytes;
        for (std::uint8_t b : c.stream) bytes.u8(b);
        // The broken stream goes into a newly written, valid PNG. Decoding succeeds, and the
        // failure has to come from the records.
        writeStream(path, bytes);
        std::vector<ReferenceWindow> streamed;
        EXPECT_FALSE(lumo::streamWindowFile(path, streamed));
        const std::string expected = wholeFileFailure(path);
        // Makes sure the reference text is a stream error. Without it, a file that could not be
        // decoded would give equal messages below and the test would pass for the wrong reason.
        EXPECT_NE(expected.find(path + ": byte stream"), std::string::npos) << expected;
        EXPECT_EQ(loadFailure(tmp.path()), expected);
    }
}
