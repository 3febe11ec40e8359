// Segment–line and segment–segment intersections, the gap between parallel
// lines and the line at a fixed angle through a centroid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/Intersections.h"

namespace {

// Every output point starts with this value. Where no intersection is expected, finding it again
// shows that the function left its output alone, and none of the expected points is near it.
const cv::Point2f kUntouched(-77.f, -77.f);

}  // namespace

TEST(Intersections, SegmentWithLine)
{
    struct Case {
        std::string name;
        OptionalLine line;
        cv::Point2f p1, p2;
        bool result;
        cv::Point2f out;
    };
    // A line holds the coefficients of a·x + b·y + c = 0, so Line(1, 1, -4) in the table is x + y
    // = 4.
    const Line horizontal(0, 1, 0);  // y = 0
    // The two cases with an end 0.000005 above the line differ in the product of the end
    // distances: 0.000005 · 5 = 2.5e-5 is above the tolerance and means no crossing, while
    // 0.000005 · 1 = 5e-6 is below it and the near end becomes the meeting point.
    const std::vector<Case> cases = {
        {"crossing", horizontal, {0, -1}, {0, 1}, true, {0, 0}},
        {"crossing a slanted line", Line(1, 1, -4), {0, 0}, {4, 4}, true, {2, 2}},
        {"lying on the line gives the midpoint", horizontal, {0, 0}, {4, 0}, true, {2, 0}},
        {"first end on the line", horizontal, {1, 0}, {3, 5}, true, {1, 0}},
        {"second end on the line", horizontal, {3, 5}, {1, 0}, true, {1, 0}},
        {"both ends on one side", horizontal, {0, 1}, {4, 2}, false, kUntouched},
        {"one end within tolerance, product above it", horizontal, {0, 0.000005f}, {4, 5}, false, kUntouched},
        // The same-side rule leaves an end within the tolerance as the meeting point.
        {"one end within tolerance, other end on one side", horizontal, {0, 0.000005f}, {4, 1}, true, {0, 0.000005f}},
        {"parallel and close", horizontal, {0, 0.002f}, {4, 0.002f}, false, kUntouched},
        // Product below the tolerance, yet both ends above the line: no crossing
        // (the line of the segment would meet y = 0 at x = -2, off the segment).
        {"close on one side, not parallel", horizontal, {0, 0.001f}, {4, 0.003f}, false, kUntouched},
        {"close below, not parallel", horizontal, {0, -0.003f}, {4, -0.001f}, false, kUntouched},
        {"invalid line holds every point", OptionalLine(), {0, 0}, {4, 2}, true, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker is set again for each case, so a point from an earlier case cannot pass for
        // this one's.
        cv::Point2f out = kUntouched;
        EXPECT_EQ(intersectSegmentWithLine(c.line, c.p1, c.p2, out), c.result);
        EXPECT_NEAR(out.x, c.out.x, 1e-5f);
        EXPECT_NEAR(out.y, c.out.y, 1e-5f);
    }
}

TEST(Intersections, Segments)
{
    struct Case {
        std::string name;
        cv::Point2f p0, p1, p2, p3;
        bool result;
        cv::Point2f out;
    };
    // Collinear segments that overlap meet in the middle of the shared stretch: x from 0 to 4 and
    // from 2 to 6 share 2 to 4, which gives 3. In the vertical case the second segment is given
    // from its upper y to its lower one, so the ends must be put in order first.
    const std::vector<Case> cases = {
        {"crossing", {0, 0}, {4, 4}, {0, 4}, {4, 0}, true, {2, 2}},
        {"crossing off-centre", {0, 0}, {4, 0}, {1, -1}, {1, 3}, true, {1, 0}},
        {"touching end of a T", {0, 0}, {4, 0}, {2, 0}, {2, 5}, true, {2, 0}},
        {"lines cross beyond the segments", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, kUntouched},
        {"both on one side", {0, 0}, {4, 0}, {0, 1}, {4, 2}, false, kUntouched},
        {"parallel apart", {0, 0}, {4, 0}, {0, 1}, {4, 1}, false, kUntouched},
        {"collinear apart", {0, 0}, {2, 0}, {3, 0}, {5, 0}, false, kUntouched},
        {"collinear overlap", {0, 0}, {4, 0}, {2, 0}, {6, 0}, true, {3, 0}},
        {"collinear, one inside the other", {0, 0}, {10, 0}, {2, 0}, {4, 0}, true, {3, 0}},
        {"collinear, end to end", {0, 0}, {2, 0}, {2, 0}, {4, 0}, true, {2, 0}},
        {"collinear vertical overlap", {1, 0}, {1, 4}, {1, 6}, {1, 2}, true, {1, 3}},
        {"zero-length on the other", {2, 0}, {2, 0}, {0, 0}, {4, 0}, true, {2, 0}},
        {"zero-length beside the other", {2, 1}, {2, 1}, {0, 0}, {4, 0}, false, kUntouched},
        // The ends of p2–p3 lie within the tolerance of the line of p0–p1 while
        // p0 (or p1) does not lie on the line of p2–p3: the parameter has no value.
        {"parameter would be infinite", {1, 0.0007f}, {1, 0}, {0, 0}, {2, 0}, false, kUntouched},
        {"parameter would be 0/0", {1, 0}, {1, 0.0007f}, {0, 0}, {2, 0}, false, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Point2f out = kUntouched;
        EXPECT_EQ(intersectSegments(c.p0, c.p1, c.p2, c.p3, out), c.result);
        EXPECT_NEAR(out.x, c.out.x, 1e-5f);
        EXPECT_NEAR(out.y, c.out.y, 1e-5f);
    }
}

TEST(Intersections, PointLess)
{
    // The order goes by x and looks at y only when the x values are equal. A point is not less
    // than itself, which sorting with this comparison requires.
    EXPECT_TRUE(pointLess({0, 5}, {1, 0}));
    EXPECT_FALSE(pointLess({1, 0}, {0, 5}));
    EXPECT_TRUE(pointLess({1, 0}, {1, 2}));
    EXPECT_FALSE(pointLess({1, 2}, {1, 2}));
}

TEST(Intersections, DistanceBetweenParallelLines)
{
    struct Case {
        std::string name;
        Line l0, l1;
        float expected;
    };
    // Coefficients must be normalised and brought to the same direction before the constants are
    // compared. (-2, 0, 8) is x = 4 and (1, 0, -1) is x = 1, so the gap is 3. Lines that are not
    // parallel still give a number: the normalised constants -1 and -4/√2 differ by about 1.83.
    const std::vector<Case> cases = {
        {"same normals", {0, 1, -1}, {0, 1, -4}, 3.f},
        {"reversed normal", {0, 1, -1}, {0, -1, 4}, 3.f},
        {"scaled coefficients", {0, 2, -2}, {0, 1, -4}, 3.f},
        {"vertical, reversed and scaled", {1, 0, -1}, {-2, 0, 8}, 3.f},
        {"coincident", {1, 1, -2}, {2, 2, -4}, 0.f},
        {"not parallel still measured",
         {0, 1, -1},
         {1, 1, -4},
         static_cast<float>(std::fabs(-1.0 + 4.0 / std::sqrt(2.0)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(distanceBetweenParallelLines(OptionalLine(c.l0), OptionalLine(c.l1)), c.expected);
    }
    // NaN is the answer for an invalid line. It compares unequal even to itself, so it has to be
    // tested with isnan.
    EXPECT_TRUE(std::isnan(distanceBetweenParallelLines(OptionalLine(), OptionalLine(Line(0, 1, -1)))));
}

TEST(Intersections, FitLineAtAngleWindows)
{
    const std::vector<cv::Point2f> pts = {{0, 0}, {2, 2}, {4, 1}};  // centroid (2, 1)
    struct Case {
        std::string name;
        float angle;
        double a, b, c;
    };
    // The sign is reversed because the line is written k·x + y + c = 0, whose slope is -k. The
    // tangent is taken in float, which limits how closely the steep cases can be matched.
    const auto slope = [](float angle) { return static_cast<double>(-tanf(angle / 180.f * 3.1415927f)); };
    const double k30 = slope(30.f);
    const double k1 = slope(1.f);
    const double k89 = slope(89.f);
    // Angles less than 1 degree from a multiple of 45 snap to exact coefficients: 90.9 counts as
    // 90, but 89 does not. Elsewhere c follows from the coordinate sums 6 and 3 of the three
    // points. For 30 degrees k is about -0.577, so c is -(-3.464 + 3) / 3, about 0.155.
    const std::vector<Case> cases = {
        {"0", 0.f, 0, 1, -1},
        {"just below 0", -0.5f, 0, 1, -1},
        {"near 180", 179.5f, 0, 1, -1},
        {"near 360", 359.2f, 0, 1, -1},
        {"near 90", 90.9f, 1, 0, -2},
        {"near 270", 269.1f, 1, 0, -2},
        {"near 45", 45.5f, 1, -1, -1},
        {"near 225", 224.5f, 1, -1, -1},
        {"135", 135.f, 1, 1, -3},
        {"near 315", 315.9f, 1, 1, -3},
        {"30", 30.f, k30, 1, -(k30 * 6.0 + 3.0) / 3.0},
        {"1 is outside the window of 0", 1.f, k1, 1, -(k1 * 6.0 + 3.0) / 3.0},
        {"89 is outside the window of 90", 89.f, k89, 1, -(k89 * 6.0 + 3.0) / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionalLine line = fitLineAtAngle(pts, c.angle);
        ASSERT_TRUE(line.isValid());
        EXPECT_NEAR(line.line.a, c.a, 1e-6);
        EXPECT_NEAR(line.line.b, c.b, 1e-6);
        // The tolerance grows with c because the steep line at 89 degrees has a c of about 113.6,
        // where a float error in the tangent is multiplied too.
        EXPECT_NEAR(line.line.c, c.c, 1e-4 * std::fabs(c.c) + 1e-6);
        EXPECT_NEAR(line.distance(2.0, 1.0), 0.0, 1e-5);  // through the centroid
    }
    // Without points there is no centroid to pass through, so the result must be an invalid line.
    EXPECT_FALSE(fitLineAtAngle({}, 30.f).isValid());
}

TEST(Intersections, FitLineAtAngleFollowsTheSlope)
{
    const OptionalLine line = fitLineAtAngle({{0, 0}, {2, 2}}, 30.f);
    ASSERT_TRUE(line.isValid());
    double x = 0, y = 0;
    ASSERT_TRUE(line.solve(&x, &y, 4.0, 0));
    // The centroid is (1, 1), and going 3 to the right at 30 degrees raises y by 3 · 0.577, to
    // about 2.73.
    EXPECT_NEAR(y, 1.0 + 3.0 * std::tan(30.0 / 180.0 * M_PI), 1e-5);
    // Within the window of 45 degrees the slope is exactly 1, not the tangent of 45.5 degrees.
    // Through (1, 1) that gives x - y = 0, so the coefficients can be compared exactly.
    const OptionalLine diagonal = fitLineAtAngle({{0, 0}, {2, 2}}, 45.5f);
    EXPECT_EQ(diagonal.line.a, 1.0);
    EXPECT_EQ(diagonal.line.b, -1.0);
    EXPECT_EQ(diagonal.line.c, 0.0);
}
