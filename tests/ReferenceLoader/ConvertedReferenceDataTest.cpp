// Converted reference data: defaults, line sets built from contours and grown
// by add, position validity and equality, and every list on the arena.
#include "ReferenceLoader/ConvertedReferenceData.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "core/MemorySpace.h"
#include "tests/support/ArenaChecks.h"

namespace {

using lumo::test::insideArena;
using lumo::test::onArena;

// Checks a line as it comes fresh from a contour: the points in order with zero directions, and
// the other checked members at their defaults. The fatal size check keeps the index within both
// lists, but it leaves only this helper, so the calling test carries on after it.
void expectLine(const ConductorLine& line, int id, const PointList& points)
{
    EXPECT_EQ(line.id, id);
    ASSERT_EQ(line.points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(line.points[i].p, points[i]);
        EXPECT_EQ(line.points[i].dir, cv::Point2f(0, 0));
    }
    EXPECT_EQ(line.label, -1);
    EXPECT_TRUE(line.flag);
    EXPECT_EQ(line.length, 0.0f);
    EXPECT_TRUE(line.positions.empty() && line.keyTriples.empty());
}

}  // namespace

// The host reads these lists in place; each one must be an arena vector.
static_assert(onArena<decltype(ConvertedReferenceData::pieceLayouts)>(), "");
static_assert(onArena<decltype(ConvertedReferenceData::stepLayouts)>(), "");
static_assert(onArena<decltype(ConvertedReferenceData::windows)>(), "");
static_assert(onArena<decltype(ConvertedReferenceData::drills)>(), "");
static_assert(onArena<decltype(ConvertedReferenceData::clearances)>(), "");
static_assert(onArena<decltype(ConvertedReferenceData::clearanceContours)>(), "");
// An arena vector on the outside says nothing about its elements, so the contour type inside the
// list is checked on its own.
static_assert(onArena<decltype(ConvertedReferenceData::clearanceContours)::value_type>(), "");
static_assert(onArena<decltype(StepLayout::placements)>(), "");
static_assert(onArena<decltype(ConvertedWindow::features)>(), "");
static_assert(onArena<decltype(ConvertedWindow::controlPoints)>(), "");
static_assert(onArena<decltype(ConvertedWindow::extraRecords)>(), "");
static_assert(onArena<decltype(ConvertedDrill::components)>(), "");
static_assert(onArena<decltype(LineSet::lines)>(), "");
static_assert(onArena<decltype(Polyline::points)>(), "");
static_assert(onArena<decltype(ConductorLine::positions)>(), "");
static_assert(onArena<decltype(ConductorLine::keyTriples)>(), "");
// Fails the build as soon as a member that needs a destructor, such as a string or a vector, is
// put into the record.
static_assert(std::is_trivially_destructible<WindowExtraRecord>::value, "");

TEST(ConvertedReferenceData, DefaultsOfTheRecords)
{
    const ConvertedReferenceData data;
    EXPECT_FALSE(data.load.loaded);
    EXPECT_EQ(data.scale, 0.0f);
    EXPECT_EQ(data.scalePerMm, 0.0f);
    EXPECT_TRUE(data.rankImage.empty());
    EXPECT_TRUE(data.pieceLayouts.empty() && data.stepLayouts.empty() && data.windows.empty() && data.drills.empty() &&
                data.clearances.empty() && data.clearanceContours.empty());

    const ConductorLine line;
    EXPECT_EQ(line.id, 0);
    EXPECT_EQ(line.label, -1);
    EXPECT_TRUE(line.flag);
    EXPECT_FALSE(line.secondFlag);
    EXPECT_EQ(line.maxSegmentLength, 0.0f);

    const LineSet set;
    EXPECT_TRUE(set.lines.empty());
    EXPECT_EQ(set.nextId, 0);
    EXPECT_TRUE(set.firstFlag);
    EXPECT_FALSE(set.secondFlag);
    EXPECT_TRUE(set.spareLine.points.empty());

    const LineKeyTriple triple;
    for (const PolylinePosition& p : triple.positions) EXPECT_EQ(p, PolylinePosition(-1, 0));
    EXPECT_EQ(triple.value, 0.0f);

    const ConvertedDrill drill;
    EXPECT_EQ(drill.rect, cv::Rect2f(0, 0, 0, 0));
    EXPECT_EQ(drill.center, cv::Point2f(0, 0));
    EXPECT_EQ(drill.radius, 0.0f);
    EXPECT_TRUE(drill.lines[2].lines.empty() && drill.components.empty());

    const ComponentInfo component;
    EXPECT_EQ(component.kind, 0);
    EXPECT_EQ(component.lines[1].nextId, 0);

    const PiecePlacement placement;
    EXPECT_EQ(placement.nodeId, 0);
    EXPECT_TRUE(placement.transform.empty());
    const StepLayout step;
    EXPECT_EQ(step.layout.tl, cv::Point(0, 0));
    EXPECT_TRUE(step.layout.mask.empty() && step.name.empty() && step.placements.empty());
}

TEST(ConvertedReferenceData, FloatPointConvertsBothWays)
{
    const FloatPoint zero;
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    // This form of initialisation compiles only while the conversion from cv::Point2f is implicit,
    // and the copy into back asks the same of the other direction. Both numbers are exact in
    // binary, so plain equality is enough.
    const FloatPoint p = cv::Point2f(1.5f, -2.25f);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.25f);
    const cv::Point2f back = p;
    EXPECT_EQ(back, cv::Point2f(1.5f, -2.25f));
}

TEST(ConvertedReferenceData, EmptyContourListGivesAnEmptySetAndAddStartsAtZero)
{
    // The braces matter: with round brackets outside as well, this would declare a function named
    // set instead of building a set from an empty list.
    LineSet set{ContourList()};
    EXPECT_TRUE(set.lines.empty());
    EXPECT_EQ(set.nextId, 0);
    ConductorLine line;
    // The incoming id must not survive: add numbers the line from nextId, so 42 becomes 0 and
    // nextId moves on to 1.
    line.id = 42;
    set.add(line);
    ASSERT_EQ(set.lines.size(), 1u);
    EXPECT_EQ(set.lines[0].id, 0);
    EXPECT_EQ(set.nextId, 1);
}

TEST(ConvertedReferenceData, LineSetFromContoursThenAddNumbersTheLines)
{
    // The empty contour sits in the middle on purpose. It still uses up id 1, so the last contour
    // must come out as id 2 and not close the gap.
    const ContourList contours = {{{0, 0}, {1, 0}, {1, 1}}, {}, {{2.5f, 3.5f}}};
    struct Case {
        const char* name;
        // Holding a function lets each set be built inside the loop, under the trace that names
        // its case.
        std::function<LineSet()> build;
    };
    const Case cases[] = {
        {"heap contours", [&] { return LineSet(contours); }},
        {"arena contours",
         [&] {
             ArenaContourList arena;
             // The two lists use different vector types, so each contour is rebuilt from its
             // iterator range instead of being assigned.
             for (const PointList& c : contours) arena.emplace_back(c.begin(), c.end());
             return LineSet(arena);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineSet set = c.build();
        ASSERT_EQ(set.lines.size(), 3u);
        EXPECT_EQ(set.nextId, 3);
        expectLine(set.lines[0], 0, contours[0]);
        expectLine(set.lines[1], 1, {});  // an empty contour is a line without points
        expectLine(set.lines[2], 2, contours[2]);

        ConductorLine extra;
        // 17 differs from the id the set will give, which is 3 after three contours. The label of
        // 5 must come through unchanged, so the checks show that add replaces the id and leaves
        // the label alone.
        extra.id = 17;
        extra.label = 5;
        extra.points.push_back(cv::Point2f(9, 9));
        set.add(extra);
        ASSERT_EQ(set.lines.size(), 4u);
        EXPECT_EQ(set.lines[3].id, 3);
        EXPECT_EQ(set.lines[3].label, 5);
        EXPECT_EQ(set.lines[3].points.size(), 1u);
        EXPECT_EQ(extra.id, 17);  // add copies; the caller's line is untouched
        EXPECT_EQ(set.nextId, 4);
    }
}

// A position is valid from index 0 on with a fraction that is a number. Equality compares index
// and fraction as plain values, which is why a NaN fraction makes a position differ from itself.
TEST(ConvertedReferenceData, PositionValidityAndEquality)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        PolylinePosition position;
        bool valid;
        bool equalsItself;
    };
    const Case cases[] = {
        {"start", {0, 0}, true, true},
        {"inside a segment", {3, 0.25f}, true, true},
        {"not found", {-1, 0}, false, true},
        {"one-point miss", {-1, -1}, false, true},
        {"NaN fraction", {3, nan}, false, false},
        {"default", PolylinePosition(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidPosition(c.position), c.valid);
        EXPECT_EQ(c.position == c.position, c.equalsItself);
        // Inequality must be the exact opposite of equality. For {3, NaN} the indexes agree and
        // the fractions do not, so == gives false and != has to give true.
        EXPECT_EQ(c.position != c.position, !c.equalsItself);
    }
    // The first two pairs differ in one member each, fraction and then index, so an operator that
    // ignored either of them would fail here.
    EXPECT_NE(PolylinePosition(2, 0.5f), PolylinePosition(2, 0.25f));
    EXPECT_NE(PolylinePosition(2, 0.5f), PolylinePosition(1, 0.5f));
    EXPECT_EQ(PolylinePosition(2, 0.5f), PolylinePosition(2, 0.5f));
}

TEST(ConvertedReferenceData, CopiedLineSetIsIndependent)
{
    LineSet original{ContourList{{{0, 0}, {4, 0}}}};
    original.lines[0].positions.push_back({0, 0.5f});
    // The copy has to own its points and positions. The next two lines write through it, and
    // shared storage would show 7 and 0.75 in the original.
    LineSet copy = original;
    copy.lines[0].points[0].p = cv::Point2f(7, 7);
    copy.lines[0].positions[0].t = 0.75f;
    EXPECT_EQ(original.lines[0].points[0].p, cv::Point2f(0, 0));
    EXPECT_EQ(original.lines[0].positions[0].t, 0.5f);

    ConvertedDrill drill;
    // A move has to carry nextId along with the lines. If it stayed at 0, the next add would give
    // out id 0 a second time.
    drill.lines[1] = std::move(copy);
    EXPECT_EQ(drill.lines[1].lines.size(), 1u);
    EXPECT_EQ(drill.lines[1].nextId, 1);
}

TEST(ConvertedReferenceData, NestedListsAllocateFromTheArena)
{
    // Runs before the first list grows, so the addresses checked below come from allocations made
    // after this call.
    createMemorySpace();
    ConvertedReferenceData data;
    data.windows.resize(1);
    // This reference stays valid because windows is not resized again. Growing that list could
    // move its elements and leave the reference dangling.
    ConvertedWindow& window = data.windows[0];
    window.lines = LineSet(ContourList{{{0, 0}, {1, 1}}});
    window.lines.lines[0].positions.push_back({0, 0});
    window.lines.lines[0].keyTriples.resize(1);
    window.controlPoints.push_back(cv::Point2f(1, 1));
    window.features.resize(1);
    data.drills.resize(1);
    data.drills[0].components.resize(1);
    data.drills[0].components[0].lines[0] = LineSet(ContourList{{{2, 2}}});
    data.stepLayouts.resize(1);
    data.stepLayouts[0].placements.resize(1);
    data.clearanceContours = {{cv::Point2f(3, 3)}};
    data.clearances.resize(1);
    data.pieceLayouts.resize(1);

    // Each list checked from here on was given at least one element above, since data() of an
    // empty vector may be null and would say nothing about where the list allocates.
    EXPECT_TRUE(insideArena(data.windows.data()));
    EXPECT_TRUE(insideArena(window.lines.lines.data()));
    EXPECT_TRUE(insideArena(window.lines.lines[0].points.data()));
    EXPECT_TRUE(insideArena(window.lines.lines[0].positions.data()));
    EXPECT_TRUE(insideArena(window.lines.lines[0].keyTriples.data()));
    EXPECT_TRUE(insideArena(window.controlPoints.data()));
    EXPECT_TRUE(insideArena(window.features.data()));
    EXPECT_TRUE(insideArena(data.drills[0].components.data()));
    // The deepest path: drill, component, line set, line, points. The set was built as a temporary
    // and then assigned, so the assignment too must leave the points in the arena.
    EXPECT_TRUE(insideArena(data.drills[0].components[0].lines[0].lines[0].points.data()));
    EXPECT_TRUE(insideArena(data.stepLayouts[0].placements.data()));
    EXPECT_TRUE(insideArena(data.clearanceContours.data()));
    EXPECT_TRUE(insideArena(data.clearanceContours[0].data()));
    EXPECT_TRUE(insideArena(data.clearances.data()));
    EXPECT_TRUE(insideArena(data.pieceLayouts.data()));
}
