// Affine transforms: inverse, compositions, point mapping, the similarity from
// two segments and the estimates from corresponding points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/AffineTransform.h"

namespace {

using Points = std::vector<cv::Point2f>;

// The tolerance is absolute. The tight default suits plain matrix arithmetic; results estimated
// from float points are compared with 1e-6 instead.
void expectMatrix(const cv::Matx23d& actual, const cv::Matx23d& expected, double tol = 1e-12)
{
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("element (" + std::to_string(r) + ", " + std::to_string(c) + ")");
            EXPECT_NEAR(actual(r, c), expected(r, c), tol);
        }
    }
}

// The loop runs over the sources and indexes the targets without a check, so dst needs at least as
// many points as src.
void expectMaps(const AffineTransform& t, const Points& src, const Points& dst, float tol)
{
    for (size_t i = 0; i < src.size(); ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        const cv::Point2f q = t.transformPoint(src[i]);
        EXPECT_NEAR(q.x, dst[i].x, tol);
        EXPECT_NEAR(q.y, dst[i].y, tol);
    }
}

const cv::Matx23d kIdentity = cv::Matx23d::eye();

}  // namespace

// Each row holds two linear factors and then the shift. For the point (1, -1), x is 1 - 2 + 3 = 2
// and y is 4 - 5 + 6 = 5.
TEST(AffineTransform, ConstructionAndPointMapping)
{
    expectMatrix(AffineTransform().matrix(), kIdentity);
    const AffineTransform t(cv::Matx23d(1, 2, 3, 4, 5, 6));
    expectMatrix(t.matrix(), cv::Matx23d(1, 2, 3, 4, 5, 6));
    const cv::Point2f q = t.transformPoint({1.f, -1.f});
    EXPECT_FLOAT_EQ(q.x, 2.f);
    EXPECT_FLOAT_EQ(q.y, 5.f);
}

TEST(AffineTransform, Invert)
{
    struct Case {
        std::string name;
        cv::Matx23d m, inverse;
    };
    // The inverse shift is the negated shift passed through the inverse linear part: scale 2 with
    // shift (4, 6) gives -0.5 · 4 = -2 and -0.5 · 6 = -3. A matrix without an inverse yields all
    // zeros and no exception, so a caller has to look at the result to notice.
    const std::vector<Case> cases = {
        {"identity", kIdentity, kIdentity},
        {"scale and shift", {2, 0, 4, 0, 2, 6}, {0.5, 0, -2, 0, 0.5, -3}},
        {"rotation by 90 and shift", {0, -1, 5, 1, 0, 0}, {0, 1, 0, -1, 0, 5}},
        {"singular gives zeros", {1, 1, 0, 1, 1, 0}, cv::Matx23d::zeros()},
        {"all zero gives zeros", cv::Matx23d::zeros(), cv::Matx23d::zeros()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatrix(AffineTransform(c.m).invertAffine().matrix(), c.inverse);
    }
}

// Order matters because the second transform also acts on the first one's shift. Shifting by (5,
// 0) and then turning by 90 degrees moves the 5 into y; turning first leaves it in x.
TEST(AffineTransform, ComposeAppliesFirstArgumentFirst)
{
    const AffineTransform any(cv::Matx23d(9, 9, 9, 9, 9, 9));  // its own matrix plays no part
    const cv::Matx23d shift(1, 0, 5, 0, 1, 0);
    const cv::Matx23d rotate(0, -1, 0, 1, 0, 0);
    expectMatrix(any.composeAffine(shift, rotate), cv::Matx23d(0, -1, 0, 1, 0, 5));
    expectMatrix(any.composeAffine(rotate, shift), cv::Matx23d(0, -1, 5, 1, 0, 0));

    // The in-place form applies its argument after the matrix already held, so this matches the
    // shift-then-rotate result above. The translation also comes last and is simply added: (0, 5)
    // + (1.5, -2) = (1.5, 3).
    AffineTransform t(shift);
    t.composeAffineInPlace(rotate);
    expectMatrix(t.matrix(), cv::Matx23d(0, -1, 0, 1, 0, 5));
    t.translateAffine({1.5, -2.0});
    expectMatrix(t.matrix(), cv::Matx23d(0, -1, 1.5, 1, 0, 3));
    const cv::Point2f q = t.transformPoint({0.f, 0.f});
    EXPECT_FLOAT_EQ(q.x, 1.5f);
    EXPECT_FLOAT_EQ(q.y, 3.f);
}

// The first source point lands on the first target point; the ratio of lengths gives the scale and
// the change of direction gives the turn.
TEST(AffineTransform, SimilarityFromSegments)
{
    const AffineTransform t;
    struct Case {
        std::string name;
        Points src, dst;
        cv::Matx23d expected;
        // When false, the point check is skipped. The zero-length source row needs that, since two
        // equal points cannot be sent to two different targets.
        bool mapsBothEnds;
    };
    // Parallel and antiparallel segments whose cosine rounds just past ±1.
    const cv::Point2f s(0.1f, 0.7f);
    // An arc cosine of a value even slightly outside -1 to 1 is not a number and would spread
    // through the matrix, so these rows need the cosine kept in range.
    const cv::Point2f r(-5.27822065f, -7.06488228f);
    // In the first row the length goes from 1 to 2 and the direction from +x to +y, which gives
    // the linear part (0, -2; 2, 0). A zero-length source falls back to the shift between the
    // first points, (3, 5) - (1, 1) = (2, 4), whereas a zero-length target gives scale 0.
    const std::vector<Case> cases = {
        {"scale 2, turn +90", {{0, 0}, {1, 0}}, {{2, 2}, {2, 4}}, {0, -2, 2, 2, 0, 2}, true},
        {"turn -90", {{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {0, 1, 0, -1, 0, 0}, true},
        {"pure shift", {{1, 1}, {3, 1}}, {{4, 5}, {6, 5}}, {1, 0, 3, 0, 1, 4}, true},
        {"half turn", {{0, 0}, {1, 0}}, {{0, 0}, {-1, 0}}, {-1, 0, 0, 0, -1, 0}, true},
        {"zero-length source is a translation", {{1, 1}, {1, 1}}, {{3, 5}, {9, 9}}, {1, 0, 2, 0, 1, 4}, false},
        {"zero-length target collapses", {{0, 0}, {1, 0}}, {{3, 5}, {3, 5}}, {0, 0, 3, 0, 0, 5}, false},
        {"parallel, cosine above 1", {{0, 0}, s}, {{0, 0}, s * 3.f}, {3, 0, 0, 0, 3, 0}, true},
        {"antiparallel, cosine below -1", {{0, 0}, r}, {{0, 0}, r * -2.f}, {-2, 0, 0, 0, -2, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Matx23d m = t.similarityFromSegments(c.src, c.dst);
        expectMatrix(m, c.expected, 1e-6);
        // The points are floats, so their tolerance is wider than the one for the matrix elements.
        if (c.mapsBothEnds) {
            expectMaps(AffineTransform(m), c.src, c.dst, 1e-5f);
        }
    }
    // The example mapping of the scale-2 turn.
    const AffineTransform turn(t.similarityFromSegments({{0, 0}, {1, 0}}, {{2, 2}, {2, 4}}));
    // This point lies off the segment, so it tells a turn from a mirror image: the turn gives x =
    // -2 · 1 + 2 = 0, while a mirror with the same two ends would give 4.
    expectMaps(turn, {{0, 1}}, {{0, 2}}, 1e-6f);
}

// The number of pairs selects the method, and lists of unequal length give the identity even when
// their leading pairs would agree on a transform.
TEST(AffineTransform, EstimateFromPairs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        Points src, dst;
        cv::Matx23d expected;
    };
    // For the exact affine, x goes from 0 to 1 and from 1 to 3, hence factor 2 and shift 1; y
    // gives factor 3 and shift 2. The robust row uses the same transform, so its fifth pair is (2
    // · 5 + 1, 3 · 3 + 2) = (11, 11).
    const std::vector<Case> cases = {
        {"no pairs", {}, {}, kIdentity},
        {"unequal lists", {{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {2, 1}, {1, 2}, {5, 5}}, kIdentity},
        {"one pair: translation", {{1, 2}}, {{4, 0}}, {1, 0, 3, 0, 1, -2}},
        {"two pairs: similarity", {{0, 0}, {1, 0}}, {{2, 2}, {2, 4}}, {0, -2, 2, 2, 0, 2}},
        {"three pairs: exact affine", {{0, 0}, {1, 0}, {0, 1}}, {{1, 2}, {3, 2}, {1, 5}}, {2, 0, 1, 0, 3, 2}},
        // Sums to zero, yet a sound transform.
        {"three pairs: mirror", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {-1, 0}, {0, 1}}, {-1, 0, 0, 0, 1, 0}},
        // Collinear sources give the all-zero solution: mean translation (1, 2).
        {"three collinear pairs", {{0, 0}, {1, 0}, {2, 0}}, {{1, 2}, {2, 2}, {3, 2}}, {1, 0, 1, 0, 1, 2}},
        {"five pairs: robust fit",
         {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 3}},
         {{1, 2}, {21, 2}, {1, 32}, {21, 32}, {11, 11}},
         {2, 0, 1, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatrix(AffineTransform(c.src, c.dst).matrix(), c.expected, 1e-6);
    }

    // Identical sources leave the robust fit nothing to work with.
    const AffineTransform degenerate(Points(5, {1.f, 1.f}), Points(5, {3.f, 4.f}));
    // The fallback is the mean translation, here (3 - 1, 4 - 1) = (2, 3).
    expectMatrix(degenerate.matrix(), cv::Matx23d(1, 0, 2, 0, 1, 3), 1e-6);

    // A non-finite estimate is not taken; the fallback keeps the identity linear part.
    const AffineTransform nonFinite(Points{{0, 0}, {1, 0}, {0, 1}}, Points{{0, 0}, {nan, 0}, {0, 1}});
    // Only the linear part is compared, because the mean of the target x values contains the
    // not-a-number as well.
    EXPECT_EQ(nonFinite.m(0, 0), 1.0);
    EXPECT_EQ(nonFinite.m(0, 1), 0.0);
    EXPECT_EQ(nonFinite.m(1, 0), 0.0);
    EXPECT_EQ(nonFinite.m(1, 1), 1.0);
}

TEST(AffineTransform, MeanTranslation)
{
    struct Case {
        std::string name;
        Points src, dst;
        cv::Matx23d expected;
    };
    // The shift is the mean target minus the mean source: in the first row (2, 2) - (1, 0) = (1,
    // 2). No pairs or unequal lists give the identity, as in the estimate.
    const std::vector<Case> cases = {
        {"two pairs", {{0, 0}, {2, 0}}, {{1, 1}, {3, 3}}, {1, 0, 1, 0, 1, 2}},
        {"three pairs", {{0, 0}, {0, 0}, {0, 0}}, {{1, 0}, {0, 1}, {2, 2}}, {1, 0, 1, 0, 1, 1}},
        {"no pairs", {}, {}, kIdentity},
        {"unequal lists", {{0, 0}}, {{1, 1}, {2, 2}}, kIdentity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the flag gives the mean translation whether it is true or false. Without it, two
        // pairs would be fitted by a similarity, which for the first row also turns and scales.
        expectMatrix(AffineTransform(c.src, c.dst, true).matrix(), c.expected, 1e-6);
        expectMatrix(AffineTransform(c.src, c.dst, false).matrix(), c.expected, 1e-6);
    }
}
