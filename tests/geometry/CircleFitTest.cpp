// Circle estimators and the affine-to-circle fit, against hand-computed circles
// and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/MemoryPool.h"
#include "geometry/CircleFit.h"
#include "tests/support/TestSupport.h"

namespace {

using Points = std::vector<cv::Point2f>;

// This is the radius of the circle through (0, 0), (2, 0) and (0, 2), whose centre is (1, 1). It
// is a float because the case tables fill float members inside braces, where a run-time double
// would be a narrowing error.
const float kSqrt2 = std::sqrt(2.f);
const double kPi = 3.14159265358979323846;

// The same absolute tolerance applies to both coordinates and to the radius. All three checks are
// non-fatal, so one failure still reports the other values.
void expectCircle(const Circle& circle, cv::Point2f center, float radius, float tol)
{
    EXPECT_NEAR(circle.center.x, center.x, tol);
    EXPECT_NEAR(circle.center.y, center.y, tol);
    EXPECT_NEAR(circle.radius, radius, tol);
}

// The estimators answer "no circle" with a default Circle, not with a flag. The comparison is
// therefore exact: a nearly zero radius left over from a failed computation must not pass.
bool isDefault(const Circle& circle) { return circle.center == cv::Point2f(0.f, 0.f) && circle.radius == 0.f; }

// count points on the ellipse with half-axes rx, ry about center.
Points ellipsePoints(cv::Point2f center, float rx, float ry, int count)
{
    Points pts;
    for (int i = 0; i < count; ++i) {
        // The product is evaluated from the left in double, so i / count is never an integer
        // division. The angle stops one step short of a full turn, which keeps the last point from
        // repeating the first: with count 24 the points are 15 degrees apart and end at 345.
        const double angle = 2 * kPi * i / count;
        pts.emplace_back(center.x + rx * static_cast<float>(std::cos(angle)),
                         center.y + ry * static_cast<float>(std::sin(angle)));
    }
    return pts;
}

// Applies the 2x3 matrix to a point: the left two columns are the linear part and the third is the
// translation. The sums are formed in double and rounded to float once, at the end.
cv::Point2f apply(const cv::Matx23d& m, cv::Point2f p)
{
    return {static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
            static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2))};
}

// The mean distance of pts from the circle.
double meanResidual(const Points& pts, const Circle& circle)
{
    double sum = 0;
    // The absolute value keeps points inside and outside the circle from cancelling each other; an
    // ellipse straddling the circle would otherwise seem to fit it.
    for (const cv::Point2f& p : pts) sum += std::fabs(cv::norm(p - circle.center) - circle.radius);
    // Needs at least one point, since an empty list would give 0/0, which is NaN.
    return sum / static_cast<double>(pts.size());
}

void expectNearIdentity(const cv::Matx23d& m, double tol)
{
    // Matx stores its values row by row, so entries 2 and 5 in a failure message are the
    // translation and the other four are the linear part.
    const cv::Matx23d identity(1, 0, 0, 0, 1, 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.val[i], identity.val[i], tol) << "entry " << i;
}

}  // namespace

TEST(CircleFit, Defaults)
{
    // The later tests build on these defaults: they write {} for the identity model and take a
    // default Circle as the answer "not found".
    const Circle none;
    EXPECT_TRUE(isDefault(none));
    const AffineParams identity;
    EXPECT_EQ(identity.a, 1.f);
    EXPECT_EQ(identity.b, 0.f);
    EXPECT_EQ(identity.c, 0.f);
    EXPECT_EQ(identity.d, 1.f);
    EXPECT_EQ(identity.tx, 0.f);
    EXPECT_EQ(identity.ty, 0.f);
}

TEST(CircleFit, CircleFromThreePoints)
{
    struct Case {
        std::string name;
        cv::Point2f p1, p2, p3;
        bool found;
        cv::Point2f center;
        float radius;
    };
    // In "hypotenuse as diameter" the right angle is at (4, 0), so the segment from (0, 0) to (4,
    // 3) is a diameter: its length 5 gives radius 2.5 and its midpoint gives (2, 1.5). In the last
    // case the cross product of the two edges from the first point is 1 · 2e-7 - 0 · 2 = 2e-7, not
    // zero but still too small to count as a triangle.
    const std::vector<Case> cases = {
        {"right angle at the origin", {0, 0}, {2, 0}, {0, 2}, true, {1, 1}, kSqrt2},
        {"three points of the unit circle", {1, 0}, {0, 1}, {-1, 0}, true, {0, 0}, 1.f},
        {"hypotenuse as diameter", {0, 0}, {4, 0}, {4, 3}, true, {2, 1.5f}, 2.5f},
        {"off the origin", {13, 2}, {8, 7}, {3, 2}, true, {8, 2}, 5.f},
        {"collinear", {0, 0}, {1, 1}, {2, 2}, false, {}, 0.f},
        {"first equals third", {1, 1}, {5, 2}, {1, 1}, false, {}, 0.f},
        {"first equals second", {3, 4}, {3, 4}, {0, 9}, false, {}, 0.f},
        {"second equals third", {0, 0}, {3, 4}, {3, 4}, false, {}, 0.f},
        {"doubled area below 1e-6", {0, 0}, {1, 0}, {2, 2e-7f}, false, {}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Circle circle = circleFromThreePoints(c.p1, c.p2, c.p3);
        if (c.found) {
            expectCircle(circle, c.center, c.radius, 1e-5f);
        } else {
            EXPECT_TRUE(isDefault(circle));
        }
    }
}

TEST(CircleFit, LeastSquares)
{
    struct Case {
        std::string name;
        Points pts;
        bool found;
        cv::Point2f center;
        float radius;
    };
    // The points about (3, -2) include (6, 2), whose offset (3, 4) has length 5 like the four axis
    // points. With exactly three points the fit must agree with the circle through them, and fewer
    // than three cannot determine one.
    const std::vector<Case> cases = {
        {"four points of the unit circle", {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true, {0, 0}, 1.f},
        {"five points about (3, -2)", {{8, -2}, {3, 3}, {-2, -2}, {3, -7}, {6, 2}}, true, {3, -2}, 5.f},
        {"three points", {{0, 0}, {2, 0}, {0, 2}}, true, {1, 1}, kSqrt2},
        {"two points", {{0, 0}, {1, 1}}, false, {}, 0.f},
        {"no points", {}, false, {}, 0.f},
        // The normal equations are singular: no circle rather than the solver's leftovers.
        {"collinear points", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false, {}, 0.f},
        {"one point three times", {{4, 4}, {4, 4}, {4, 4}}, false, {}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Circle circle = fitCircleLeastSquares(c.pts);
        if (c.found) {
            expectCircle(circle, c.center, c.radius, 1e-3f);
        } else {
            EXPECT_TRUE(isDefault(circle));
        }
    }
}

TEST(CircleFit, LeastSquaresAveragesNoisyPoints)
{
    // Alternately 0.1 inside and outside a circle of radius 10 about (20, 30).
    Points pts;
    for (int i = 0; i < 36; ++i) {
        // Both radii are spread evenly round the centre, so the noise does not pull the centre
        // aside. Averaging the radii gives 10, while averaging their squares gives the root of
        // 100.01, about 10.0005; the tolerance of 0.02 accepts either kind of fit.
        const float r = i % 2 == 0 ? 10.1f : 9.9f;
        const double angle = 2 * kPi * i / 36;
        pts.emplace_back(20 + r * static_cast<float>(std::cos(angle)), 30 + r * static_cast<float>(std::sin(angle)));
    }
    expectCircle(fitCircleLeastSquares(pts), {20, 30}, 10.f, 0.02f);
}

// The point order in these cases is part of the test, because it decides which triples are tried
// and which comes first. Reordering a list changes the expected circle and not just the mask.
TEST(CircleFit, RobustTriesEvenlySpacedTriplesAndKeepsTheFirstBest)
{
    struct Case {
        std::string name;
        Points pts;
        float ratio;
        bool found;
        cv::Point2f center;
        float radius;
        std::vector<char> mask;
    };
    // In the seven-point case the circle about (0, 0) holds only its own three points, while the
    // one about (10, 0) also holds (10, -1) and wins by four to three. In the strictness case the
    // limit is 0.5 · 1, so (1.5, 0), exactly 0.5 off, is out and (1.25, 0), 0.25 off, is in.
    const std::vector<Case> cases = {
        {"five points try only (p0, p1, p2)",
         {{1, 0}, {0, 1}, {-1, 0}, {10, 0}, {0, 10}},
         0.1f,
         true,
         {0, 0},
         1.f,
         {1, 1, 1, 0, 0}},
        {"seven points: (p1, p3, p5) has more inliers than (p0, p2, p4)",
         {{1, 0}, {11, 0}, {0, 1}, {10, 1}, {-1, 0}, {9, 0}, {10, -1}},
         0.1f,
         true,
         {10, 0},
         1.f,
         {0, 1, 0, 1, 0, 1, 1}},
        {"a tie keeps the first triple",
         {{1, 0}, {11, 0}, {0, 1}, {10, 1}, {-1, 0}, {9, 0}},
         0.1f,
         true,
         {0, 0},
         1.f,
         {1, 0, 1, 0, 1, 0}},
        {"an inlier lies strictly within ratio times radius",
         {{1, 0}, {0, 1}, {-1, 0}, {1.5f, 0}, {1.25f, 0}},
         0.5f,
         true,
         {0, 0},
         1.f,
         {1, 1, 1, 0, 1}},
        {"the same bound inside the circle",
         {{1, 0}, {0, 1}, {-1, 0}, {0, -0.5f}, {0, -0.75f}},
         0.5f,
         true,
         {0, 0},
         1.f,
         {1, 1, 1, 0, 1}},
        {"two points", {{0, 0}, {1, 1}}, 0.1f, false, {}, 0.f, {0, 0}},
        {"no points", {}, 0.1f, false, {}, 0.f, {}},
        {"degenerate triples gain no inliers", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.5f, false, {}, 0.f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> mask(11, 7);  // resized and overwritten
        const Circle circle = fitCircleRobust(c.pts, c.ratio, mask);
        if (c.found) {
            expectCircle(circle, c.center, c.radius, 1e-5f);
        } else {
            EXPECT_TRUE(isDefault(circle));
        }
        // The mask has one entry per point even when no circle is found: two points give {0, 0},
        // not an empty mask.
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(CircleFit, RobustIgnoresOutliers)
{
    // The 30 points are 12 degrees apart on a circle of radius 8. With the ratio 0.05 an inlier
    // may be at most about 0.4 off, while the replaced points are more than 60 away from the
    // centre.
    Points pts = ellipsePoints({50, 40}, 8, 8, 30);
    // Five far points among the circle's, at places that no triple starts from.
    for (int i : {1, 7, 13, 19, 25}) pts[static_cast<std::size_t>(i)] = {100.f + i, 5.f};
    std::vector<char> mask;
    const Circle circle = fitCircleRobust(pts, 0.05f, mask);
    expectCircle(circle, {50, 40}, 8.f, 1e-3f);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The replaced indexes 1, 7, 13, 19 and 25 are exactly those below 30 that leave 1 when
        // divided by 6. Change both places together.
        const bool outlier = i % 6 == 1;
        EXPECT_EQ(mask[i], outlier ? 0 : 1) << "point " << i;
    }
}

TEST(CircleFit, LossCapsEachTerm)
{
    const Circle unit{{0, 0}, 1.f};
    AffineParams shifted;
    shifted.tx = 1.f;
    AffineParams halved;
    // Scaling both axes by 0.5 brings (2, 0) to (1, 0) and (0, 2) to (0, 1), onto the unit circle.
    halved.a = 0.5f;
    halved.d = 0.5f;
    struct Case {
        std::string name;
        AffineParams model;
        Points pts;
        Circle circle;
        float loss;
    };
    // The expected values are means over the points of the squared distance from the circle, each
    // capped at 0.0007. The pair (1, 0), (2, 0) gives (0 + 0.0007) / 2 = 0.00035, and a point 0.02
    // off gives 0.0004, still below the cap.
    const std::vector<Case> cases = {
        {"points on the circle", {}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, unit, 0.f},
        {"a point 1 off adds the cap, not 1", {}, {{1, 0}, {2, 0}}, unit, 0.00035f},
        {"a point 0.02 off adds its square", {}, {{1.02f, 0}}, unit, 0.0004f},
        {"no points", {}, {}, unit, 0.f},
        {"the model moves the points first", shifted, {{0, 0}}, unit, 0.f},
        {"a model that halves", halved, {{2, 0}, {0, 2}}, unit, 0.f},
        {"a circle off the origin", {}, {{7, 5}, {5, 3}}, {{5, 5}, 2.f}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(affineCircleLoss(c.model, c.pts, c.circle), c.loss, 1e-7f);
    }
}

TEST(CircleFit, GradientIsAForwardDifference)
{
    const Circle unit{{0, 0}, 1.f};
    // One point 0.02 outside: d(loss)/da = 2·0.02·1.02 and d(loss)/dtx = 2·0.02; the
    // float difference over a step of 1e-6 is good to a few per cent only.
    const AffineParams g = affineLossGradient({}, {{1.02f, 0}}, unit);
    EXPECT_NEAR(g.a, 0.0408f, 0.004f);
    EXPECT_NEAR(g.tx, 0.04f, 0.004f);
    // y = 0, and a step of 1e-6 across the radius is lost in float.
    EXPECT_EQ(g.b, 0.f);
    // A step in c moves y by about 1e-6, which changes the distance from the centre by only about
    // 5e-13, far below the float spacing near 1. A step in d multiplies y = 0 and moves nothing.
    EXPECT_EQ(g.c, 0.f);
    EXPECT_EQ(g.d, 0.f);
    EXPECT_EQ(g.ty, 0.f);

    // Beyond the cap every loss is the same: no gradient at all.
    const AffineParams capped = affineLossGradient({}, {{3, 0}, {0, -2}}, unit);
    // The points are 2 and 1 away from the circle, so both terms sit at the cap before and after
    // the small step and the difference is exactly zero.
    for (float component : {capped.a, capped.b, capped.c, capped.d, capped.tx, capped.ty}) EXPECT_EQ(component, 0.f);
    // With no points the gradient must be zero as well, not the NaN that a division by the number
    // of points would give.
    const AffineParams none = affineLossGradient({}, {}, unit);
    for (float component : {none.a, none.b, none.c, none.d, none.tx, none.ty}) EXPECT_EQ(component, 0.f);
}

TEST(CircleFit, DescentStepsAgainstTheGradient)
{
    const Circle unit{{0, 0}, 1.f};
    const Points pts = {{1.02f, 0}, {0, 1.02f}, {-1.02f, 0}, {0, -1.02f}};

    AffineParams once;
    // The gradient has to be taken before the descent, which overwrites the model in place.
    const AffineParams g = affineLossGradient(once, pts, unit);
    descendAffineParams(once, pts, unit, 1, 0.5f);
    // One step subtracts rate times gradient from each parameter. The starting values are those of
    // the identity, 1 for a and d and 0 for tx, and the comparison is exact.
    EXPECT_EQ(once.a, 1.f - 0.5f * g.a);
    EXPECT_EQ(once.d, 1.f - 0.5f * g.d);
    EXPECT_EQ(once.tx, 0.f - 0.5f * g.tx);

    AffineParams many;
    descendAffineParams(many, pts, unit, 50, 0.3f);
    // All four points start 0.02 outside, so the loss starts at about 0.0004 and has to fall below
    // 0.0001, which means a root mean square distance under 0.01.
    EXPECT_LT(affineCircleLoss(many, pts, unit), affineCircleLoss({}, pts, unit) / 4);
    EXPECT_LT(many.a, 1.f);
    EXPECT_LT(many.d, 1.f);

    struct Case {
        std::string name;
        Points pts;
        int steps;
    };
    const std::vector<Case> unchanged = {
        {"no points", {}, 10},
        {"no steps", pts, 0},
        {"points beyond the cap", {{3, 0}, {0, 3}}, 10},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name);
        AffineParams model;
        // A value that differs from the identity shows that the descent starts from the model it
        // is given and does not reset it. With b = 0.25 the point (0, 3) moves to (0.75, 3), which
        // is still beyond the cap.
        model.b = 0.25f;
        descendAffineParams(model, c.pts, unit, c.steps, 0.3f);
        EXPECT_EQ(model.a, 1.f);
        EXPECT_EQ(model.b, 0.25f);
        EXPECT_EQ(model.tx, 0.f);
    }
}

TEST(CircleFit, AffineFitOfPointsOnTheCircleIsNearTheIdentity)
{
    const Circle circle{{50, 30}, 10.f};
    const Points pts = ellipsePoints(circle.center, 10, 10, 24);
    const cv::Matx23d m = fitAffineToCircle(pts, circle);
    for (const cv::Point2f& p : pts) {
        const cv::Point2f q = apply(m, p);
        EXPECT_NEAR(q.x, p.x, 0.01f);
        EXPECT_NEAR(q.y, p.y, 0.01f);
    }
}

TEST(CircleFit, AffineFitLeavesPointsBeyondTheCapAlone)
{
    // Twice the radius: every residual exceeds the cap, so the model stays the identity.
    const Circle circle{{50, 30}, 10.f};
    // The loss cap applies to distances in units of the radius. Here that distance is 1, so no
    // step moves the model and the tolerance can be far tighter than for points near the circle.
    expectNearIdentity(fitAffineToCircle(ellipsePoints(circle.center, 20, 20, 24), circle), 1e-9);
    expectNearIdentity(fitAffineToCircle({}, circle), 1e-9);
}

TEST(CircleFit, AffineFitPullsPointsOntoTheCircle)
{
    const Circle circle{{50, 30}, 10.f};
    // 1.01 times the radius: inside the cap, so the fit shrinks about the centre.
    const Points wider = ellipsePoints(circle.center, 10.1f, 10.1f, 24);
    const cv::Matx23d shrink = fitAffineToCircle(wider, circle);
    EXPECT_LT(shrink(0, 0), 1.0);
    EXPECT_LT(shrink(1, 1), 1.0);
    // To shrink about (50, 30) the matrix needs a translation too: a scale of 0.99 goes with about
    // (0.5, 0.3). The centre staying in place checks that the two parts match.
    const cv::Point2f center = apply(shrink, circle.center);
    EXPECT_NEAR(center.x, 50.f, 0.01f);
    EXPECT_NEAR(center.y, 30.f, 0.01f);
    Points moved;
    for (const cv::Point2f& p : wider) moved.push_back(apply(shrink, p));
    // The points start 0.1 outside the circle, so their mean distance has to fall below 0.05.
    EXPECT_LT(meanResidual(moved, circle), meanResidual(wider, circle) / 2);

    // An ellipse within the cap comes closer to the circle too.
    const Points ellipse = ellipsePoints(circle.center, 10.1f, 9.9f, 24);
    const cv::Matx23d m = fitAffineToCircle(ellipse, circle);
    // The list is reused, and points left from the first fit would be averaged into the second
    // one.
    moved.clear();
    for (const cv::Point2f& p : ellipse) moved.push_back(apply(m, p));
    EXPECT_LT(meanResidual(moved, circle), meanResidual(ellipse, circle) / 2);
}

TEST(CircleFit, AffineFitOfACircleWithoutRadiusIsTheIdentity)
{
    const Points pts = {{1, 2}, {3, 4}, {5, 0}};
    for (float radius : {0.f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(radius);
        const cv::Matx23d m = fitAffineToCircle(pts, {{2, 2}, radius});
        // The comparison is exact, and since NaN equals nothing it also fails if a single entry
        // became NaN from the unusable radius.
        EXPECT_EQ(m, cv::Matx23d(1, 0, 0, 0, 1, 0));
    }
}

TEST(CircleFit, TheSameResultsWithThePoolOn)
{
    lumo::test::TempFolder folder;
    const Circle circle{{50, 30}, 10.f};
    Points pts = ellipsePoints(circle.center, 10.1f, 9.9f, 40);
    // One point far from the circle gives the mask an outlier to compare and the affine fit a
    // capped term.
    pts[3] = {0, 0};
    std::vector<char> maskOff;
    // The reference results must be computed before the pool is switched on, since the pool is
    // global state that both functions may see.
    const Circle robustOff = fitCircleRobust(pts, 0.05f, maskOff);
    const cv::Matx23d fitOff = fitAffineToCircle(pts, circle);

    initMemoryPool();
    // If the pool were still disabled, the second run would repeat the first one and the
    // comparison would show nothing.
    ASSERT_FALSE(poolSpace.isDisabled());
    std::vector<char> maskOn;
    const Circle robustOn = fitCircleRobust(pts, 0.05f, maskOn);
    const cv::Matx23d fitOn = fitAffineToCircle(pts, circle);
    releaseMemoryPool();

    // Equality is exact because the pool may change where working memory comes from, but not a
    // single bit of the arithmetic.
    EXPECT_EQ(robustOn.center, robustOff.center);
    EXPECT_EQ(robustOn.radius, robustOff.radius);
    EXPECT_EQ(maskOn, maskOff);
    EXPECT_EQ(fitOn, fitOff);
}
