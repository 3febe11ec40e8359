// Reference data model: defaults, deep copies, the two allocator families and
// what clearing keeps.
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/MemorySpace.h"
#include "tests/support/ArenaChecks.h"
#include "ReferenceLoader/ReferenceData.h"
#include "StreamBytes.h"

namespace {

using lumo::test::insideArena;
using lumo::test::onArena;

// Builds one window whose nested lists all hold data, so the tests can reach into each level. The
// copy test asserts these literals again: id 7, first contour point (0, 0), three residue points
// and region point (1, 2). Change them here and there together.
ReferenceWindow sampleWindow()
{
    ReferenceWindow w;
    w.id = 7;
    w.attribute = 3;
    w.rect = {1, 2, 3, 4};
    ContourInfo contour;
    contour.flag = true;
    contour.contour = {{0, 0}, {1, 1}};
    // The braces give the residue's float first and then its points; the three points are the
    // count the copy test expects to survive.
    contour.thinResidues.push_back({0.5f, {{0, 0}, {1, 0}, {2, 0}}});
    w.content.contourInfos.push_back(contour);
    FeatureInfo feature;
    feature.index = 2;
    feature.outline = {{5, 5}};
    // Three brace levels: the list of contours, one contour, and its single point (1, 2).
    feature.region.contours = {{{1, 2}}};
    w.content.featureInfos.push_back(feature);
    return w;
}

}  // namespace

TEST(ReferenceData, DefaultsOfTheRecords)
{
    // A const object without an initialiser compiles only when the type supplies its own defaults,
    // so this declaration is part of the check.
    const FeatureInfo feature;
    EXPECT_EQ(feature.index, 0);
    EXPECT_EQ(feature.category, FeatureCategory{0});
    // The default kind is 4, not zero, so zero-filling a feature would not give the same record.
    EXPECT_EQ(feature.kind, FeatureKind{4});
    EXPECT_TRUE(feature.outline.empty() && feature.markPoints.empty());
    EXPECT_EQ(feature.region.position, cv::Point2f(0, 0));
    EXPECT_EQ(feature.region.size, 0.0f);
    EXPECT_TRUE(feature.region.contours.empty() && feature.region.contourCodes.empty() &&
                feature.region.contourIds.empty() && feature.region.extraLists.empty());
    EXPECT_TRUE(feature.path.points.empty());
    EXPECT_EQ(feature.path.size, 0.0f);
    EXPECT_EQ(feature.path.factor, 0.0f);
    EXPECT_EQ(feature.box.rect, cv::Rect2f(0, 0, 0, 0));

    const Clearance clearance;
    EXPECT_EQ(clearance.kind, 13);
    EXPECT_EQ(clearance.center, cv::Point2f(0, 0));
    EXPECT_EQ(clearance.firstSize, cv::Size2f(0, 0));

    const CircleDrill circle;
    EXPECT_EQ(circle.id, 0);
    // The code starts at -1 while the id starts at 0, so a drill without a code differs from one
    // with code 0.
    EXPECT_EQ(circle.code, -1);
    EXPECT_FALSE(circle.padDrill);
    EXPECT_EQ(circle.circle.radius, 0.0f);
    const NonCircleDrill nonCircle;
    EXPECT_EQ(nonCircle.id, 0);
    EXPECT_EQ(nonCircle.code, -1);

    const ReferenceWindow window;
    EXPECT_EQ(window.rect, cv::Rect2f(0, 0, 0, 0));
    EXPECT_TRUE(window.content.contourInfos.empty() && window.content.featureInfos.empty());
    EXPECT_EQ(RankArea().rank, 0);
    EXPECT_FALSE(ContourInfo().flag);

    const ReferenceData data;
    EXPECT_EQ(data.scale, 0.0f);
    EXPECT_TRUE(data.version.empty() && data.windows.empty() && data.panelHierarchy.nodes.empty());
}

// Edits the original after copying and checks that the copy kept its values. The edits go down to
// a list inside a list, so a copy that shared storage at any of those levels would show (9, 9) or
// an empty list.
TEST(ReferenceData, CopyingAWindowCopiesItsWholeContent)
{
    ReferenceWindow original = sampleWindow();
    const ReferenceWindow copy = original;
    original.content.contourInfos[0].contour[0] = {9, 9};
    original.content.contourInfos[0].thinResidues[0].points.clear();
    original.content.featureInfos[0].region.contours[0][0] = {9, 9};

    ASSERT_EQ(copy.content.contourInfos.size(), 1u);
    EXPECT_EQ(copy.content.contourInfos[0].contour[0], cv::Point2f(0, 0));
    EXPECT_EQ(copy.content.contourInfos[0].thinResidues[0].points.size(), 3u);
    EXPECT_EQ(copy.content.featureInfos[0].region.contours[0][0], cv::Point2f(1, 2));
    EXPECT_EQ(copy.id, 7);
}

// Checks the allocator split twice: by type at compile time, then by the address of real buffers
// at run time.
TEST(ReferenceData, WindowContentLivesOnTheArenaAndTheRestOnTheHeap)
{
    static_assert(onArena<decltype(WindowContent::contourInfos)>(), "");
    static_assert(onArena<decltype(WindowContent::featureInfos)>(), "");
    static_assert(onArena<decltype(ContourInfo::contour)>(), "");
    static_assert(onArena<decltype(ThinResidue::points)>(), "");
    static_assert(onArena<decltype(FeatureRegion::contours)>(), "");
    // Outer and inner list are checked separately, since an arena list could still hold elements
    // that allocate from the heap.
    static_assert(onArena<decltype(FeatureRegion::contours)::value_type>(), "");
    static_assert(onArena<decltype(FeatureBox::ids)>(), "");
    static_assert(!onArena<decltype(ReferenceData::windows)>(), "");
    static_assert(!onArena<decltype(ReferenceData::holes)::value_type>(), "");
    static_assert(!onArena<decltype(StepInformation::clearances)>(), "");
    static_assert(!onArena<decltype(CircleDrill::contours)>(), "");
    // A vector's allocator is part of its type, so two lists of points from different allocators
    // are different types.
    static_assert(!std::is_same<ArenaPointList, PointList>::value, "the families are distinct types");

    createMemorySpace();
    // The address checks below need a real arena range, so the test stops here if none was
    // created.
    ASSERT_NE(memorySpaceState().begin, nullptr);
    ReferenceData data;
    data.windows.push_back(sampleWindow());
    const ContourInfo& contour = data.windows[0].content.contourInfos[0];
    // data() gives the address of the element buffer. The vector object itself lies inside the
    // heap buffer of windows, so its own address would say nothing about the arena.
    EXPECT_TRUE(insideArena(contour.contour.data()));
    EXPECT_TRUE(insideArena(data.windows[0].content.featureInfos.data()));
    data.holes.push_back({{1, 1}});
    EXPECT_FALSE(insideArena(data.holes[0].data()));
    EXPECT_FALSE(insideArena(data.windows.data()));
}

// Gives each list an element first, so that an empty list afterwards proves it was cleared. The
// scale, auxValue, version, panel hierarchy and rankAreas must come through unchanged.
TEST(ReferenceData, ClearingEmptiesTheLoadedListsOnly)
{
    ReferenceData data;
    data.scale = 2;
    data.auxValue = 3;
    data.version = "3.19.1";
    data.panelHierarchy.nodes["A"].resize(1);
    data.windows.resize(2);
    data.pieceContours.resize(1);
    data.rankAreas.resize(1);
    data.holes.resize(1);
    data.clearances.resize(1);
    data.clearanceContours.resize(1);
    data.classifiedDrills.circleDrills.resize(1);
    data.classifiedDrills.nonCircleDrills.resize(1);
    data.stepValues.resize(1);

    clearReferenceData(data);
    EXPECT_TRUE(data.windows.empty() && data.pieceContours.empty() && data.holes.empty() && data.clearances.empty() &&
                data.clearanceContours.empty() && data.classifiedDrills.circleDrills.empty() &&
                data.classifiedDrills.nonCircleDrills.empty() && data.stepValues.empty());
    EXPECT_EQ(data.scale, 2.0f);
    EXPECT_EQ(data.auxValue, 3.0f);
    EXPECT_EQ(data.version, "3.19.1");
    EXPECT_EQ(data.panelHierarchy.nodes.size(), 1u);
    // rankAreas is a list too, yet clearing leaves it alone.
    EXPECT_EQ(data.rankAreas.size(), 1u);
}

TEST(ReferenceData, ClearanceStreamIsItsSevenValuesInOrder)
{
    Clearance c;
    c.kind = 5;
    c.center = {1, 2};
    c.firstSize = {3, 4};
    c.secondSize = {5, 6};
    lumo::test::StreamBytes expected;
    expected.i32(5).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    EXPECT_EQ(lumo::test::streamOf(c), expected.bytes());
    // One clearance takes 7 values of 4 bytes, 28 in all. Two take 56, and the vector puts a
    // 4-byte count in front, which makes 60.
    EXPECT_EQ(lumo::test::streamOf(std::vector<Clearance>{c, c}).size(), 4u + 56);
}
