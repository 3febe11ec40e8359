// Point, segment, mask, rectangle, line and version helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "geometry/PointHelpers.h"

namespace {

using Points = std::vector<cv::Point2f>;

// Comparisons with not-a-number are false, so each helper fed with it shows which way its
// conditions fall.
const float kNan = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(PointHelpers, CompareVersionIgnoresTheBuild)
{
    struct Case {
        const char* text;
        int expected;
    };
    // The first differing number decides: 3.18.99 is older than 3.19 whatever follows, and 2.99.0
    // is older by its first number. A text that stops early is still comparable: "3.19" equals
    // 3.19, while "3" and the empty text count as older.
    const std::vector<Case> cases = {
        {"3.19.7", 0}, {"3.19.0", 0}, {"3.18.99", -1}, {"3.20.0", 1}, {"2.99.0", -1},
        {"4.0.0", 1},  {"0.0.0", -1}, {"3.19", 0},     {"3", -1},     {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compareVersion(c.text, 3, 19, 0), c.expected);
        // Another build number on the other side must not change the answer; the rows 3.19.7 and
        // 3.19.0 show the same for the text.
        EXPECT_EQ(compareVersion(c.text, 3, 19, 12345), c.expected);
    }
}

TEST(PointHelpers, PointNormAndWithin)
{
    EXPECT_FLOAT_EQ(pointNorm({3.f, 4.f}), 5.f);
    EXPECT_FLOAT_EQ(pointNorm({0.f, 0.f}), 0.f);
    // The norm of a not-a-number vector is 0 and not not-a-number, which is what decides the last
    // check of this test.
    EXPECT_EQ(pointNorm({kNan, 1.f}), 0.f);

    EXPECT_FALSE(pointsWithin({0.f, 0.f}, {1.f, 0.f}, 1.f));  // strict
    EXPECT_TRUE(pointsWithin({0.f, 0.f}, {1.f, 0.f}, 1.0001f));
    // A not-a-number difference has norm 0 and so counts as within.
    EXPECT_TRUE(pointsWithin({kNan, 0.f}, {1.f, 0.f}, 0.5f));
}

TEST(PointHelpers, AnyPointsWithin)
{
    struct Case {
        std::string name;
        Points a, b;
        float tol;
        bool expected;
    };
    // An empty list forms no pair, so the answer is false however large tol is. In the "last pair
    // close" row only (5, 5) and (5.5, 5) are near enough, 0.5 apart, so a search that stopped
    // before the last pair would miss it.
    const std::vector<Case> cases = {
        {"first list empty", {}, {{0, 0}}, 10.f, false},
        {"second list empty", {{0, 0}}, {}, 10.f, false},
        {"no pair close", {{0, 0}, {5, 5}}, {{2, 0}, {9, 9}}, 1.f, false},
        {"last pair close", {{0, 0}, {5, 5}}, {{2, 0}, {5.5f, 5}}, 1.f, true},
        {"exactly tol apart", {{0, 0}}, {{1, 0}}, 1.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anyPointsWithin(c.a, c.b, c.tol), c.expected);
        std::vector<PolylinePoint> pa(c.a.begin(), c.a.end());
        std::vector<PolylinePoint> pb(c.b.begin(), c.b.end());
        // The directions in pa stay at (0, 0). If dir entered the distance, the pairs would be at
        // least 141 apart and the "last pair close" row would turn false.
        for (PolylinePoint& q : pb) q.dir = {100.f, 100.f};  // only positions count
        EXPECT_EQ(anyPointsWithin(pa, pb, c.tol), c.expected);
    }
}

TEST(PointHelpers, PolylinePointDefaults)
{
    // Held in the converted data the host reads in place: the position comes first.
    static_assert(std::is_standard_layout<PolylinePoint>::value, "read in place");
    EXPECT_EQ(offsetof(PolylinePoint, p), 0u);
    EXPECT_EQ(offsetof(PolylinePoint, dir), sizeof(cv::Point2f));
    // Two cv::Point2f and nothing else: an added field or padding would shift the elements of an
    // array of these points.
    EXPECT_EQ(sizeof(PolylinePoint), 2 * sizeof(cv::Point2f));
    const PolylinePoint none;
    EXPECT_EQ(none.p, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(none.dir, cv::Point2f(0.f, 0.f));
    // Building from a position alone leaves dir at zero, so a zero dir can mean that no direction
    // was set.
    const PolylinePoint vertex(cv::Point2f(2.5f, -1.f));
    EXPECT_EQ(vertex.p, cv::Point2f(2.5f, -1.f));
    EXPECT_EQ(vertex.dir, cv::Point2f(0.f, 0.f));
}

TEST(PointHelpers, InSegmentBoxAndCollinear)
{
    struct Case {
        std::string name;
        cv::Point2f p, a, b;
        bool expected;
    };
    // The test is about the box spanned by a and b, whose corners may come in either order, and
    // not about the segment itself: (2, 2) passes although it lies off the segment from (0, 2) to
    // (2, 0). For a vertical segment the box has no width, and only the inclusive bounds let x = 1
    // in.
    const std::vector<Case> cases = {
        {"inside", {1, 1}, {0, 2}, {2, 0}, true},
        {"corner is inside", {2, 2}, {0, 2}, {2, 0}, true},
        {"just right of the box", {2.001f, 1}, {0, 2}, {2, 0}, false},
        {"left of the box", {-0.5f, 1}, {0, 2}, {2, 0}, false},
        {"above the box", {1, 2.5f}, {0, 2}, {2, 0}, false},
        {"below the box", {1, -0.5f}, {2, 0}, {0, 2}, false},
        {"on a vertical segment", {1, 3}, {1, 5}, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inSegmentBox(c.p, c.a, c.b), c.expected);
    }
    EXPECT_TRUE(areCollinear({0, 0}, {1, 1}, {2, 2}, 0.f));  // bound is inclusive
    // The measure is the cross product of the offsets from the first point, 1·2.5 - 1·2 = 0.5. It
    // is an area and not a distance, so it grows with the length of the offsets and tol has to be
    // chosen for the scale of the points.
    EXPECT_FALSE(areCollinear({0, 0}, {1, 1}, {2, 2.5f}, 0.4f));
    EXPECT_TRUE(areCollinear({0, 0}, {1, 1}, {2, 2.5f}, 0.5f));
}

TEST(PointHelpers, MaskContainsRoundsHalvesAway)
{
    // Two rows and four columns, so x runs from 0 to 3 and y from 0 to 1. Mat::at takes the row
    // first, the reverse of a point's order.
    cv::Mat mask = cv::Mat::zeros(2, 4, CV_8U);
    mask.at<uchar>(0, 3) = 255;  // pixel (x 3, y 0)
    // A value of 1 counts as set just as 255 does.
    mask.at<uchar>(0, 0) = 1;
    struct Case {
        std::string name;
        cv::Point2f p;
        bool expected;
    };
    // Rounding to even, as cvRound does, would take 2.5 to the clear pixel 2 and fail the first
    // row. Rounding comes before the bounds check: -0.4 becomes column 0 and is accepted, 3.5
    // becomes 4 and is past the last column. The far rows exceed the range of int, where
    // converting a float is undefined, so the range has to be settled before the conversion.
    const std::vector<Case> cases = {
        {"2.5 rounds to 3", {2.5f, 0.4f}, true},     {"2.4 rounds to 2", {2.4f, 0.f}, false},
        {"-0.4 rounds to 0", {-0.4f, 0.f}, true},    {"-0.6 is off the mask", {-0.6f, 0.f}, false},
        {"3.5 is off the mask", {3.5f, 0.f}, false}, {"y 1.5 is off the mask", {0.f, 1.5f}, false},
        {"far away", {1e12f, 0.f}, false},           {"far negative", {0.f, -1e12f}, false},
        {"not a number", {kNan, 0.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskContains(c.p, mask), c.expected);
    }
    EXPECT_FALSE(maskContains({0.f, 0.f}, cv::Mat()));
}

TEST(PointHelpers, RemoveDuplicatePointsKeepsFirstOccurrences)
{
    // Points are equal only if both coordinates match exactly, so (1, 1.0001) survives beside (1,
    // 1). The order of first occurrences is kept.
    Points pts = {{1, 1}, {2, 2}, {1, 1}, {1, 1.0001f}, {2, 2}, {0, 0}};
    Points& result = removeDuplicatePoints(pts);
    // The vector is changed in place and a reference to that same vector comes back, so a caller
    // that needs the original list must copy it first.
    EXPECT_EQ(&result, &pts);
    EXPECT_EQ(pts, (Points{{1, 1}, {2, 2}, {1, 1.0001f}, {0, 0}}));
    Points empty;
    EXPECT_TRUE(removeDuplicatePoints(empty).empty());
}

TEST(PointHelpers, Rectangles)
{
    // The right edge of the first and the left edge of the second are both x = 2. The shared area
    // is zero, and a third argument of 100 does not turn that into an intersection.
    EXPECT_FALSE(rectsIntersect({0, 0, 2, 2}, {2, 0, 2, 2}, 100.f));  // touching edges
    EXPECT_TRUE(rectsIntersect({0, 0, 2, 2}, {1, 1, 2, 2}, 0.f));
    EXPECT_FALSE(rectsIntersect({0, 0, 2, 2}, {5, 5, 2, 2}, 0.f));

    struct Case {
        std::string name;
        cv::Rect2f a, b;
        bool expected;
    };
    // The first rectangle is the inner one. Equal rectangles pass, so shared edges are allowed. In
    // the bottom row the inner one ends at y = 10 and the outer one at y = 9.
    const std::vector<Case> cases = {
        {"left edge 0.005 outside", {0, 0, 10, 10}, {-0.005f, 0, 20, 20}, true},
        {"left edge 0.02 outside", {0, 0, 10, 10}, {0.02f, 0, 20, 20}, false},
        {"equal", {1, 1, 5, 5}, {1, 1, 5, 5}, true},
        {"sticks out at the bottom", {0, 0, 10, 10}, {0, 0, 20, 9}, false},
        {"disjoint", {0, 0, 1, 1}, {5, 5, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rectInsideRect(c.a, c.b), c.expected);
    }
}

TEST(PointHelpers, LinesThroughPoints)
{
    const OptionalLine diagonal = lineThroughPoints({0, 0}, {2, 2});
    ASSERT_TRUE(diagonal.isValid());
    EXPECT_DOUBLE_EQ(diagonal.line.a, 2.0);
    EXPECT_DOUBLE_EQ(diagonal.line.b, -2.0);
    EXPECT_DOUBLE_EQ(diagonal.line.c, 0.0);
    EXPECT_DOUBLE_EQ(diagonal.line.norm, 2.0 * std::sqrt(2.0));
    // The sign tells the side: (2·0 - 2·2) / 2.83 is negative, while (2, 0) on the other side
    // gives the same size with a plus. Exchanging the two points of the line would exchange the
    // signs.
    EXPECT_FLOAT_EQ(signedDistanceToLine({0, 2}, diagonal), -std::sqrt(2.f));
    EXPECT_FLOAT_EQ(signedDistanceToLine({2, 0}, diagonal), std::sqrt(2.f));
    // Here an invalid line gives not-a-number, where OptionalLine::distance gives -1: a signed
    // distance may really be -1.
    EXPECT_TRUE(std::isnan(signedDistanceToLine({2, 0}, OptionalLine())));

    const OptionalLine offset = lineThroughPoints({1, 3}, {4, 7});
    // c is x2·y1 - x1·y2 = 12 - 7 = 5. With a = 4 and b = -3 the first point gives 4 - 9 + 5 = 0.
    EXPECT_DOUBLE_EQ(offset.line.c, 4.0 * 3.0 - 1.0 * 7.0);
    EXPECT_NEAR(offset.distance(cv::Point2f(1, 3)), 0.0, 1e-6);
    EXPECT_NEAR(offset.distance(cv::Point2f(4, 7)), 0.0, 1e-6);

    const OptionalLine vertical = lineThroughPointWithDirection({1, 1}, {0, 5});
    ASSERT_TRUE(vertical.isValid());
    // The length 5 of the direction is divided out, leaving x - 1 = 0.
    EXPECT_DOUBLE_EQ(vertical.line.a, 1.0);
    EXPECT_DOUBLE_EQ(vertical.line.b, 0.0);
    EXPECT_DOUBLE_EQ(vertical.line.c, -1.0);

    const OptionalLine slanted = lineThroughPointWithDirection({2, -1}, {3, 4});
    // Direction (3, 4) has length 5, so a = 0.8, b = -0.6 and c = -2.2. At (5, 3), one direction
    // step from the start, 4 - 1.8 - 2.2 = 0.
    EXPECT_NEAR(slanted.line.norm, 1.0, 1e-7);
    EXPECT_NEAR(slanted.distance(cv::Point2f(5, 3)), 0.0, 1e-6);
    EXPECT_NEAR(slanted.distance(cv::Point2f(2, -1)), 0.0, 1e-6);
}

TEST(PointHelpers, DistanceToSegment)
{
    struct Case {
        std::string name;
        cv::Point2f a, b, q;
        float distance;
        cv::Point2f foot;
    };
    // A foot up to 0.001 outside the segment is kept as it is, so the returned foot may lie
    // slightly off the segment. At 0.002 the nearer end takes its place. Those two distances
    // differ by about 0.000001, less than the check allows, so it is the foot that tells the cases
    // apart.
    const std::vector<Case> cases = {
        {"above the middle", {0, 0}, {10, 0}, {5, 3}, 3.f, {5, 0}},
        {"past the end", {0, 0}, {10, 0}, {12, 1}, std::sqrt(5.f), {10, 0}},
        {"before the start", {0, 0}, {10, 0}, {-3, 4}, 5.f, {0, 0}},
        {"just before the start, within 0.001", {0, 0}, {10, 0}, {-0.0005f, 2}, 2.f, {-0.0005f, 0}},
        {"slanted", {0, 0}, {4, 4}, {0, 4}, std::sqrt(8.f), {2, 2}},
        {"just beyond the tolerance", {0, 0}, {10, 0}, {-0.002f, 2}, std::sqrt(4.000004f), {0, 0}},
        {"reversed segment", {10, 0}, {0, 0}, {12, 1}, std::sqrt(5.f), {10, 0}},
        {"zero-length segment", {1, 1}, {1, 1}, {4, 5}, 5.f, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Point2f foot(-9.f, -9.f);
        EXPECT_NEAR(distanceToSegment(c.a, c.b, c.q, foot), c.distance, 1e-5f);
        EXPECT_NEAR(foot.x, c.foot.x, 1e-5f);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-5f);
    }
}

// The distance as the segment's line and the perpendicular through q give it,
// built with lineThroughPointWithDirection: the form distanceToSegment writes out.
static float distanceByLines(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& q, cv::Point2f& foot)
{
    // Equal ends give no direction to normalise, so this case must be settled before the lines are
    // built.
    if (a == b) {
        foot = a;
        return pointNorm(q - a);
    }
    const cv::Point2f dir = b - a;
    const OptionalLine line = lineThroughPointWithDirection(a, dir);
    const OptionalLine perpendicular = lineThroughPointWithDirection(q, cv::Point2f(-dir.y, dir.x));
    const Line& l1 = line.line;
    const Line& l2 = perpendicular.line;
    // The two lines have unit normals at right angles, so det comes out close to 1 and the
    // divisions below do not magnify rounding errors.
    const double det = l1.a * l2.b - l2.a * l1.b;
    const cv::Point2f f(static_cast<float>((l2.c * l1.b - l1.c * l2.b) / det),
                        static_cast<float>((l1.c * l2.a - l2.c * l1.a) / det));
    const float tol = 0.001f;
    // The foot is outside when it lies past both ends on the same side, by more than tol, in x or
    // in y. Asking about both ends makes their order irrelevant: with ends at x = 10 and x = 0, a
    // foot at 12 is past 10.001 and past 0.001.
    const bool outside = (a.x - tol > f.x && b.x - tol > f.x) || (a.y - tol > f.y && b.y - tol > f.y) ||
                         (f.x > a.x + tol && f.x > b.x + tol) || (f.y > a.y + tol && f.y > b.y + tol);
    if (!outside) {
        foot = f;
        return static_cast<float>(std::fabs(line.distance(q)));
    }
    const float d1 = pointNorm(q - a);
    const float d2 = pointNorm(q - b);
    // On a tie d2 > d1 is false and b is taken. The foot and the distance must use the same
    // comparison, or they could describe different ends.
    foot = d2 > d1 ? a : b;
    return d2 > d1 ? d1 : d2;
}

// Bit for bit the same distance and foot as through the two lines, for
// segments of every direction and length at small and at panel coordinates.
TEST(PointHelpers, DistanceToSegmentMatchesTheLineConstruction)
{
    // A fixed seed repeats the same points on each run with the same library, so the index printed
    // on failure leads back to the same case.
    std::mt19937 rng(7);
    // Near 60000 neighbouring floats are about 0.004 apart, coarser than the tolerance of 0.001,
    // so rounding alone can decide whether a foot counts as outside.
    for (float size : {1.f, 300.f, 60000.f}) {
        SCOPED_TRACE(size);
        std::uniform_real_distribution<float> coordinate(-size, size);
        std::uniform_real_distribution<float> offset(-2.f, 2.f);
        for (int i = 0; i < 20000; ++i) {
            const cv::Point2f a(coordinate(rng), coordinate(rng));
            // Short segments as well as long ones, and queries near them.
            const cv::Point2f b =
                i % 2 ? cv::Point2f(coordinate(rng), coordinate(rng)) : a + cv::Point2f(offset(rng), offset(rng));
            // The remainders by 2 and by 3 are independent, so long and short segments each meet
            // both near and far queries. When i is a multiple of 6, the segment is short and the
            // query is near it.
            const cv::Point2f q =
                i % 3 ? cv::Point2f(coordinate(rng), coordinate(rng)) : a + cv::Point2f(offset(rng), offset(rng));
            cv::Point2f foot, expectedFoot;
            const float d = distanceToSegment(a, b, q, foot);
            const float expected = distanceByLines(a, b, q, expectedFoot);
            // Comparing bytes is stricter than ==, which would accept 0 for -0. ASSERT ends the
            // test at the first mismatch instead of reporting thousands.
            ASSERT_EQ(std::memcmp(&d, &expected, sizeof d), 0) << i;
            ASSERT_EQ(std::memcmp(&foot, &expectedFoot, sizeof foot), 0) << i;
        }
    }
}
