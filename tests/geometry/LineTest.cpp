// Lines and optional lines: construction, distance, solving, intersection,
// perpendiculars and the parallel and perpendicular tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/Line.h"

namespace {

// The expected norm is worked out here from a and b, so callers pass three numbers and still check
// four. That makes the helper fit only for lines whose norm matches their coefficients: a line
// with a or b changed after construction fails here. The EXPECT form records a mismatch and lets
// the calling test go on.
void expectLine(const Line& l, double a, double b, double c)
{
    EXPECT_DOUBLE_EQ(l.a, a);
    EXPECT_DOUBLE_EQ(l.b, b);
    EXPECT_DOUBLE_EQ(l.c, c);
    EXPECT_DOUBLE_EQ(l.norm, std::sqrt(a * a + b * b));
}

}  // namespace

// Lines sit inside records that are read in place: member order and types are fixed.
TEST(Line, LayoutIsFourDoublesThenFlagAndLine)
{
    // Standard layout is also what makes the offsetof checks below well defined for these types.
    static_assert(std::is_standard_layout<Line>::value, "read in place");
    static_assert(std::is_standard_layout<OptionalLine>::value, "read in place");
    static_assert(std::is_same<decltype(Line::norm), double>::value, "double coefficients");
    static_assert(std::is_same<decltype(OptionalLine::valid), bool>::value, "a plain flag");
    EXPECT_EQ(offsetof(Line, a), 0u);
    EXPECT_EQ(offsetof(Line, b), sizeof(double));
    EXPECT_EQ(offsetof(Line, c), 2 * sizeof(double));
    EXPECT_EQ(offsetof(Line, norm), 3 * sizeof(double));
    EXPECT_EQ(sizeof(Line), 4 * sizeof(double));
    EXPECT_EQ(offsetof(OptionalLine, valid), 0u);
    // The flag takes one byte, but line must start at a multiple of double's alignment, so padding
    // lies between them. With an alignment of 8, bytes 1 to 7 are padding and line starts at byte
    // 8.
    EXPECT_EQ(offsetof(OptionalLine, line), alignof(double));
}

TEST(Line, ConstructionComputesNormOnceAndDistanceUsesIt)
{
    Line l(3.0, 4.0, -25.0);
    EXPECT_DOUBLE_EQ(l.norm, 5.0);
    // Distance is |a·x + b·y + c| / norm: at the origin |-25| / 5 = 5, and at (3, 4) it is |9 + 16
    // - 25| / 5 = 0.
    EXPECT_DOUBLE_EQ(l.distance(0.0, 0.0), 5.0);
    EXPECT_DOUBLE_EQ(l.distance(3.0, 4.0), 0.0);
    // The coefficients are plain public fields, so a caller that changes a or b keeps the old norm
    // and later distances are scaled by it. Building a new Line is what brings the two back in
    // step.
    l.a = 6.0;  // norm is not recomputed
    EXPECT_DOUBLE_EQ(l.norm, 5.0);
    expectLine(Line(), 0.0, 0.0, 0.0);
    // The default line has norm 0, so its distance is 0/0. Not-a-number equals nothing, itself
    // included, hence isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(Line().distance(1.0, 1.0)));
}

TEST(OptionalLine, InvalidLineAnswersNothing)
{
    const OptionalLine none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.valid);
    // Filled with values unlike the default line's zeros, so a get that wrote to its output in
    // spite of returning false would show.
    Line out(1.0, 2.0, 3.0);
    EXPECT_FALSE(none.get(out));
    expectLine(out, 1.0, 2.0, 3.0);
    // A real distance cannot be negative, so -1 lets a caller tell "no line" from a point that
    // lies on the line.
    EXPECT_EQ(none.distance(1.0, 2.0), -1.0);
    EXPECT_EQ(none.distance(cv::Point2f(1.f, 2.f)), -1.0);

    // The zero line is solved regardless of the flag: vertical test, then −0/0.
    double x = 7.0, y = 8.0;
    // Axis 0 hands in x = 3. That value reaches x even though the call fails, while y, the
    // unknown, keeps its 8.
    EXPECT_FALSE(none.solve(&x, &y, 3.0, 0));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 8.0);
}

TEST(OptionalLine, ValidLineCopiesAndMeasures)
{
    const OptionalLine line(Line(0.0, 2.0, -6.0));  // y = 3
    EXPECT_TRUE(line.isValid());
    Line out;
    EXPECT_TRUE(line.get(out));
    expectLine(out, 0.0, 2.0, -6.0);
    // |2·7 - 6| / 2 = 4 here, and |2·1 - 6| / 2 = 2 for the cv::Point2f overload below.
    EXPECT_DOUBLE_EQ(line.distance(5.0, 7.0), 4.0);
    EXPECT_DOUBLE_EQ(line.distance(cv::Point2f(5.f, 1.f)), 2.0);
}

TEST(Line, Solve)
{
    struct Case {
        std::string name;
        Line line;
        // With axis 0 the value is an x and y is sought; with axis 1 it is the other way round. On
        // x + y - 4 = 0 the value 1 gives (1, 3) for axis 0 and (3, 1) for axis 1.
        int axis;
        double value;
        bool result;
        double x, y;  // expected contents, both start as 99
    };
    // A horizontal line fixes y and leaves x open, and a vertical line does the reverse. A value
    // on such a line yields true with 0 for the open coordinate; a value off it yields false and
    // leaves that output alone. Axis 2 and axis 5 both write nothing and differ in the result, so
    // true alone does not prove that a coordinate was written.
    const std::vector<Case> cases = {
        {"general for y", Line(1, 1, -4), 0, 1.0, true, 1.0, 3.0},
        {"general for x", Line(1, 1, -4), 1, 1.0, true, 3.0, 1.0},
        {"horizontal on it", Line(0, 1, -3), 1, 3.0, true, 0.0, 3.0},
        {"horizontal off it keeps x", Line(0, 1, -3), 1, 4.0, false, 99.0, 4.0},
        {"vertical on it", Line(1, 0, -2), 0, 2.0, true, 2.0, 0.0},
        {"vertical off it keeps y", Line(1, 0, -2), 0, 5.0, false, 5.0, 99.0},
        {"nearly vertical within tolerance", Line(1, 1e-6, -2), 0, 2.0, true, 2.0, 0.0},
        {"axis 2 writes nothing", Line(1, 1, -4), 2, 1.0, false, 99.0, 99.0},
        {"other axis writes nothing", Line(1, 1, -4), 5, 1.0, true, 99.0, 99.0},
        {"zero line for y", Line(), 0, 1.0, false, 1.0, 99.0},
        {"zero line for x", Line(), 1, 1.0, false, 99.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = 99.0, y = 99.0;
        EXPECT_EQ(c.line.solve(&x, &y, c.value, c.axis), c.result);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
}

TEST(Line, FromDirectionAndPoints)
{
    // The four numbers are direction (1, 2) and point (3, 4), the order in which cv::fitLine
    // returns a 2D line. So a = 2, b = -1, and c = 1·4 - 2·3 = -2 puts the point on the line.
    expectLine(lineFromDirection(cv::Vec4d(1, 2, 3, 4)), 2.0, -1.0, -2.0);

    const OptionalLine through = lineFromPoints(cv::Point(1, 0), cv::Point(3, 2));
    EXPECT_TRUE(through.isValid());
    // Here a = y1 - y2 = -2 and b = x2 - x1 = 2, and c = 2 makes both points give zero. The signs
    // are the reverse of those from lineThroughPoints, which matters to code that reads a side
    // from the sign.
    expectLine(through.line, -2.0, 2.0, 2.0);
    EXPECT_DOUBLE_EQ(through.distance(1.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(through.distance(3.0, 2.0), 0.0);

    // Equal points still give a valid result, but with zero coefficients and norm 0. isValid
    // therefore does not promise a usable direction.
    const OptionalLine same = lineFromPoints(cv::Point(5, 2), cv::Point(5, 2));
    EXPECT_TRUE(same.isValid());
    expectLine(same.line, 0.0, 0.0, 0.0);
}

TEST(Line, FitToPoints)
{
    // One point gives no direction, so fewer than two points yield an invalid line.
    EXPECT_FALSE(fitLineToPoints(std::vector<cv::Point2f>{}, cv::DIST_L2, 0, 0.01, 0.01).isValid());
    EXPECT_FALSE(fitLineToPoints(std::vector<cv::Point2f>{{1.f, 1.f}}, cv::DIST_L2, 0, 0.01, 0.01).isValid());
    // Points cv::fitLine does not take: no line instead of an exception.
    EXPECT_FALSE(fitLineToPoints(cv::Mat(5, 1, CV_32F, cv::Scalar(1)), cv::DIST_L2, 0, 0.01, 0.01).isValid());

    const OptionalLine fit =
        fitLineToPoints(std::vector<cv::Point2f>{{0.f, 1.f}, {4.f, 1.f}}, cv::DIST_L2, 0, 0.01, 0.01);
    ASSERT_TRUE(fit.isValid());
    // The fit is checked through distances because a fitted direction may point either way, which
    // flips the signs of a, b and c but not the distance. The point (2, 3) lies 2 above y = 1.
    EXPECT_NEAR(fit.distance(0.0, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(fit.distance(4.0, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(fit.distance(2.0, 3.0), 2.0, 1e-6);

    const OptionalLine integer =
        fitLineToPoints(std::vector<cv::Point>{{0, 0}, {3, 3}, {6, 6}}, cv::DIST_L2, 0, 0.01, 0.01);
    ASSERT_TRUE(integer.isValid());
    // (10, 10) lies beyond the last fitted point, so this measures to the endless line and not to
    // the stretch between the points.
    EXPECT_NEAR(integer.distance(10.0, 10.0), 0.0, 1e-6);
}

TEST(Line, Intersect)
{
    struct Case {
        std::string name;
        OptionalLine l1, l2;
        bool result;
        cv::Point2d corner;  // expected; starts as (-7, -7)
    };
    const cv::Point2d untouched(-7.0, -7.0);
    // In the failing rows the expected corner is the starting value, which shows that nothing was
    // written. The scaled row checks as 2·3 - 4·1 - 2 = 0 and 3·3 + 1 - 10 = 0. The nearly
    // parallel pair does meet on paper, near y = -3,000,000, but its determinant is only 0.000001
    // and the call refuses it.
    const std::vector<Case> cases = {
        {"vertical and horizontal", Line(1, 0, -2), Line(0, 1, -5), true, {2.0, 5.0}},
        {"horizontal first", Line(0, 1, -5), Line(1, 1, -4), true, {-1.0, 5.0}},
        {"vertical first", Line(1, 0, -2), Line(1, 1, -4), true, {2.0, 2.0}},
        {"vertical second", Line(1, 1, -4), Line(1, 0, -2), true, {2.0, 2.0}},
        {"general", Line(1, -1, 0), Line(1, 1, -4), true, {2.0, 2.0}},
        {"general, scaled", Line(2, -4, -2), Line(3, 1, -10), true, {3.0, 1.0}},
        {"parallel", Line(1, 1, 0), Line(2, 2, 1), false, untouched},
        {"coincident", Line(1, 1, -4), Line(2, 2, -8), false, untouched},
        {"nearly parallel", Line(1, 1, 0), Line(1, 1.000001, 3), false, untouched},
        {"first invalid", OptionalLine(), Line(0, 1, -5), false, untouched},
        {"second invalid", Line(1, 0, -2), OptionalLine(), false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Point2d corner = untouched;
        EXPECT_EQ(intersectLines(c.l1, c.l2, corner), c.result);
        EXPECT_NEAR(corner.x, c.corner.x, 1e-12);
        EXPECT_NEAR(corner.y, c.corner.y, 1e-12);

        // The same table runs through the cv::Point2f overload, which must agree on the result and
        // on leaving the corner alone.
        cv::Point2f corner2d(-7.f, -7.f);
        EXPECT_EQ(intersectLines(c.l1, c.l2, corner2d), c.result);
        EXPECT_FLOAT_EQ(corner2d.x, static_cast<float>(c.corner.x));
        EXPECT_FLOAT_EQ(corner2d.y, static_cast<float>(c.corner.y));
    }
}

TEST(Line, Perpendicular)
{
    struct Case {
        std::string name;
        Line src;
        cv::Point2d p;
        double a, b, c;
    };
    // The results are scaled so that the first non-zero coefficient is 1. For (2, 4, 1) the
    // perpendicular coefficients (4, -2) become (1, -0.5). For the diagonal, 1·1 - 1·2 + c = 0 at
    // the point (1, 2) gives c = 1.
    const std::vector<Case> cases = {
        {"of a horizontal line", Line(0, 1, -5), {3, 7}, 1, 0, -3},
        {"of a vertical line", Line(1, 0, -2), {3, 7}, 0, 1, -7},
        {"of a diagonal", Line(1, 1, 0), {1, 2}, 1, -1, 1},
        {"of a scaled line", Line(2, 4, 1), {0, 0}, 1, -0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionalLine dst;
        ASSERT_TRUE(perpendicularLine(OptionalLine(c.src), c.p, dst));
        EXPECT_TRUE(dst.isValid());
        expectLine(dst.line, c.a, c.b, c.c);
        EXPECT_TRUE(arePerpendicular(OptionalLine(c.src), dst, 1e-9));
    }
    // An invalid source must leave an earlier result in dst as it was.
    OptionalLine dst(Line(9, 9, 9));
    EXPECT_FALSE(perpendicularLine(OptionalLine(), {1, 1}, dst));
    expectLine(dst.line, 9, 9, 9);
}

TEST(Line, ParallelAndPerpendicularTests)
{
    struct Case {
        std::string name;
        OptionalLine l1, l2;
        double tol;
        bool parallel, perpendicular;
    };
    // The parallel test compares |a1·b2 - a2·b1| with tol, so long coefficients count for more:
    // 1000 · 0.001 = 1 fails at 0.5 and passes at 1.5 for the same two lines. The perpendicular
    // test uses |a1·a2 + b1·b2|, here -2 + 2 = 0. In the strict row both terms are 1, equal to
    // tol, so both tests fail. With an invalid line both answer false, so "not parallel" does not
    // imply that the lines meet.
    const std::vector<Case> cases = {
        {"scaled parallel", Line(2, 4, 0), Line(1, 2, 7), 1e-12, true, false},
        {"cross term is unnormalised", Line(1000, 0, 0), Line(1000, 0.001, 0), 0.5, false, false},
        {"cross term below tol", Line(1000, 0, 0), Line(1000, 0.001, 0), 1.5, true, false},
        {"perpendicular", Line(1, 2, 3), Line(-2, 1, 5), 1e-12, false, true},
        {"bound is strict", Line(1, 0, 0), Line(1, 1, 0), 1.0, false, false},
        {"first invalid", OptionalLine(), Line(1, 0, 0), 10.0, false, false},
        {"second invalid", Line(1, 0, 0), OptionalLine(), 10.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areParallel(c.l1, c.l2, c.tol), c.parallel);
        EXPECT_EQ(arePerpendicular(c.l1, c.l2, c.tol), c.perpendicular);
    }
}
