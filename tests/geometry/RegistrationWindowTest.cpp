// Registration window: transforms from a caller's mapping, corrections, the
// bounding box of rotated corners, bound tests and the overlap of two images,
// all against a mapping written here, as a host would write one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/RegistrationWindow.h"

namespace {

using Points = std::vector<cv::Point2f>;

// Works as a 2 x 3 matrix times (x, y, 1): the sum is formed in double and narrowed to float once
// at the end. With (2, 0, 1; 0, 2, 3) the point (10, 5) becomes (2 * 10 + 1, 2 * 5 + 3) = (21,
// 13).
cv::Point2f applyTo(const cv::Matx23d& m, const cv::Point2f& p)
{
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

// A host's mapping with one affine model in each direction. It implements only
// the two conversions the window needs and records where it was asked.
class AffineMapping : public RegistrationMapping {
public:
    // The two directions are independent inputs and nothing checks that one inverts the other.
    // Several tests use this: they pass the identity for onlineToRef, so an expected inverse can
    // only come from the window's own inversion. local_ starts as a copy of refToOnline, so point
    // and matrix agree until returnLocal is called.
    AffineMapping(const cv::Matx23d& onlineToRef, const cv::Matx23d& refToOnline)
        : onlineToRef_(onlineToRef), refToOnline_(refToOnline), local_(refToOnline)
    {
    }

    cv::Mat toReference(cv::Point2f onlinePoint, cv::Point2f* refPoint) override
    {
        *refPoint = applyTo(onlineToRef_, onlinePoint);
        // Building a cv::Mat from a Matx copies the elements, so the caller gets a 2 x 3 double
        // matrix that does not alias the member.
        return cv::Mat(onlineToRef_);
    }

    cv::Mat toOnline(cv::Point2f refPoint, cv::Point2f* onlinePoint) override
    {
        // Recorded before the conversion and in call order, so tests can check both where the
        // window asked and how often.
        askedOnlineAt.push_back(refPoint);
        *onlinePoint = applyTo(refToOnline_, refPoint);
        // The matrix comes from local_ while the point above comes from refToOnline_. After
        // returnLocal the two can differ, which lets a test tell whether a result was built from
        // the returned matrix or from converted points.
        return local_;
    }

    // What toOnline hands back as the local transform from now on.
    void returnLocal(const cv::Mat& local) { local_ = local; }

    // Reference points passed to toOnline, oldest first. The list is not cleared between calls, so
    // a second computation on the same mapping shows up at index 1.
    Points askedOnlineAt;

private:
    cv::Matx23d onlineToRef_;
    cv::Matx23d refToOnline_;
    cv::Mat local_;
};

cv::Matx23d translation(double tx, double ty) { return cv::Matx23d(1, 0, tx, 0, 1, ty); }

const cv::Matx23d kIdentity = cv::Matx23d::eye();

// Uses EXPECT rather than ASSERT so that one run reports each differing element, with its row and
// column from the trace. The tolerance suits matrices kept in double; the float rectangles and
// corners below get a wider one.
void expectMatrix(const cv::Matx23d& actual, const cv::Matx23d& expected, double tol = 1e-9)
{
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("element (" + std::to_string(r) + ", " + std::to_string(c) + ")");
            EXPECT_NEAR(actual(r, c), expected(r, c), tol);
        }
    }
}

// Compares size rather than far edges, so an error in the right edge appears as a wrong width.
void expectRect(const cv::Rect2f& actual, const cv::Rect2f& expected, float tol = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.width, expected.width, tol);
    EXPECT_NEAR(actual.height, expected.height, tol);
}

// Corner order is top-left, top-right, bottom-right, bottom-left of the reference window, each
// taken through the transform. After a turn or mirror these names no longer describe the online
// positions, but the order stays. expected must hold at least four points, since it is indexed
// without a check.
void expectCorners(const RegistrationWindow& w, const Points& expected, float tol = 1e-4f)
{
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("corner " + std::to_string(i));
        EXPECT_NEAR(w.corners[i].x, expected[i].x, tol);
        EXPECT_NEAR(w.corners[i].y, expected[i].y, tol);
    }
}

}  // namespace

TEST(RegistrationWindow, DefaultsAreIdentityTransforms)
{
    const RegistrationWindow w;
    expectMatrix(w.refToOnline.matrix(), kIdentity);
    expectMatrix(w.onlineToRef.matrix(), kIdentity);
    expectMatrix(w.localToOnline.matrix(), kIdentity);
    EXPECT_EQ(w.refRect, cv::Rect2f());
    EXPECT_EQ(w.onlineRect, cv::Rect2f());
}

// For the window (0, 0, 4, 2) the centre is (0 + 4 / 2, 0 + 2 / 2) = (2, 1), and the mapping is
// asked there exactly once. The local matrix found at that point then serves the entire window.
TEST(RegistrationWindow, SetRefRectTakesTheTransformAtTheWindowCentre)
{
    AffineMapping mapping(translation(-10, -20), translation(10, 20));
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(0, 0, 4, 2), mapping);

    // ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(mapping.askedOnlineAt.size(), 1u);
    EXPECT_EQ(mapping.askedOnlineAt[0], cv::Point2f(2, 1));
    EXPECT_EQ(w.refRect, cv::Rect2f(0, 0, 4, 2));
    expectMatrix(w.refToOnline.matrix(), translation(10, 20));
    expectMatrix(w.onlineToRef.matrix(), translation(-10, -20));
    // Equal to refToOnline here only because the window starts at the origin; the next test moves
    // the window so that the two differ.
    expectMatrix(w.localToOnline.matrix(), translation(10, 20));
    expectCorners(w, {{10, 20}, {14, 20}, {14, 22}, {10, 22}});
    expectRect(w.onlineRect, cv::Rect2f(10, 20, 4, 2));
}

// Window-local coordinates count from the window's top-left corner, so localToOnline is
// refToOnline with that corner added to its input. The linear part stays 2, and the shift becomes
// the corner's online position.
TEST(RegistrationWindow, LocalTransformStartsAtTheWindowTopLeft)
{
    // Reference -> online: scale 2, then shift (1, 3).
    const cv::Matx23d ref_to_online(2, 0, 1, 0, 2, 3);
    AffineMapping mapping(kIdentity, ref_to_online);
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(10, 5, 4, 2), mapping);

    ASSERT_EQ(mapping.askedOnlineAt.size(), 1u);
    EXPECT_EQ(mapping.askedOnlineAt[0], cv::Point2f(12, 6));
    expectMatrix(w.refToOnline.matrix(), ref_to_online);
    // Inverse of online = 2 * ref + (1, 3), which is ref = 0.5 * online - (0.5, 1.5). The
    // mapping's own onlineToRef is the identity, so this shows that the window inverts the local
    // matrix instead of asking for the other direction.
    expectMatrix(w.onlineToRef.matrix(), cv::Matx23d(0.5, 0, -0.5, 0, 0.5, -1.5));
    // The corner (10, 5) maps to (2 * 10 + 1, 2 * 5 + 3) = (21, 13), which becomes the shift. The
    // opposite corner (14, 7) maps to (29, 17), giving the 8 x 4 box below.
    expectMatrix(w.localToOnline.matrix(), cv::Matx23d(2, 0, 21, 0, 2, 13));
    expectCorners(w, {{21, 13}, {29, 13}, {29, 17}, {21, 17}});
    expectRect(w.onlineRect, cv::Rect2f(21, 13, 8, 4));
}

TEST(RegistrationWindow, ComputeTransformsRereadsTheMapping)
{
    AffineMapping mapping(kIdentity, translation(10, 20));
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(0, 0, 4, 2), mapping);
    // Assigned directly, without setRefRect, so the transforms still belong to the old rectangle
    // until computeTransforms runs.
    w.refRect = cv::Rect2f(2, 2, 2, 2);
    // From here the mapping still converts points by (10, 20) but returns a matrix that shifts by
    // (-1, 0). The expected corner (2 - 1, 2 + 0) = (1, 2) therefore proves that the result
    // follows the matrix, not the converted point.
    mapping.returnLocal(cv::Mat(translation(-1, 0)));
    w.computeTransforms(mapping);

    ASSERT_EQ(mapping.askedOnlineAt.size(), 2u);
    // Centre of the changed rectangle: (2 + 2 / 2, 2 + 2 / 2) = (3, 3).
    EXPECT_EQ(mapping.askedOnlineAt[1], cv::Point2f(3, 3));
    expectMatrix(w.refToOnline.matrix(), translation(-1, 0));
    expectMatrix(w.localToOnline.matrix(), translation(1, 2));
    expectRect(w.onlineRect, cv::Rect2f(1, 2, 2, 2));
}

// A host may return its local transform in another element type, so a 2 x 3 single-channel matrix
// is read whatever its depth. Other shapes yield the zero matrix rather than a failure, and
// setRefRect still returns.
TEST(RegistrationWindow, LocalTransformOfAnyDepthAndShape)
{
    struct Case {
        std::string name;
        cv::Mat local;
        cv::Matx23d expected;
    };
    // Holds whole numbers only, so the conversions to float and int below lose nothing and one
    // expected matrix fits all readable cases.
    const cv::Matx23d shift(1, 0, 10, 0, 1, 20);
    cv::Mat as_float;
    cv::Mat(shift).convertTo(as_float, CV_32F);
    cv::Mat as_int;
    cv::Mat(shift).convertTo(as_int, CV_32S);
    // Its first two rows equal shift. The view made by rowRange shares this data, while the full 3
    // x 3 matrix serves as a case that must be refused although it contains the same numbers.
    const cv::Mat wide = cv::Mat(cv::Matx33d(1, 0, 10, 0, 1, 20, 0, 0, 1));
    const std::vector<Case> cases = {
        {"double", cv::Mat(shift), shift},
        {"float", as_float, shift},
        {"int", as_int, shift},
        {"a view into a larger matrix", wide.rowRange(0, 2), shift},
        // Shapes a transform cannot be read from count as the singular transform.
        {"empty", cv::Mat(), cv::Matx23d::zeros()},
        {"3 x 3", wide, cv::Matx23d::zeros()},
        {"1 x 6", cv::Mat(1, 6, CV_64F, cv::Scalar(1)), cv::Matx23d::zeros()},
        {"two channels", cv::Mat(2, 3, CV_64FC2, cv::Scalar(1, 1)), cv::Matx23d::zeros()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineMapping mapping(kIdentity, kIdentity);
        mapping.returnLocal(c.local);
        RegistrationWindow w;
        w.setRefRect(cv::Rect2f(0, 0, 4, 2), mapping);
        expectMatrix(w.refToOnline.matrix(), c.expected);
    }
}

// The linear part (1, 2; 2, 4) has determinant 1 * 4 - 2 * 2 = 0, so no inverse exists and
// onlineToRef becomes all zeros. refToOnline is still used as given: (1, 1) maps to (1 + 2 + 5, 2
// + 4 + 5) = (8, 11) and (5, 3) to (16, 27).
TEST(RegistrationWindow, SingularTransformCollapsesTheCorners)
{
    AffineMapping mapping(kIdentity, kIdentity);
    mapping.returnLocal(cv::Mat(cv::Matx23d(1, 2, 5, 2, 4, 5)));
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(1, 1, 4, 2), mapping);
    expectMatrix(w.onlineToRef.matrix(), cv::Matx23d::zeros());
    // The corners follow the given (singular) transform: all on one line.
    expectCorners(w, {{8, 11}, {12, 19}, {16, 27}, {12, 19}});
    expectRect(w.onlineRect, cv::Rect2f(8, 11, 8, 16));
}

// The correction acts on the reference side, after onlineToRef and relative to the window's
// top-left corner: move the corner to the origin, correct, move back. In the scale case x runs
// 0.5x - 0.5, then minus 10, times 2, plus 10, which gives x - 11. refToOnline is then the inverse
// of that result.
TEST(RegistrationWindow, ApplyAffineCorrectsAboutTheTopLeftCorner)
{
    struct Case {
        std::string name;
        cv::Rect2f rect;
        cv::Matx23d refToOnline;
        cv::Matx23d correction;
        // Expected values after the correction; refToOnline above is what the mapping supplies
        // before it.
        cv::Matx23d onlineToRef, newRefToOnline, localToOnline;
        Points corners;
        cv::Rect2f onlineRect;
    };
    const std::vector<Case> cases = {
        {"shift by one reference pixel",
         cv::Rect2f(0, 0, 4, 2),
         translation(10, 20),
         translation(1, 0),
         translation(-9, -20),
         translation(9, 20),
         translation(9, 20),
         {{9, 20}, {13, 20}, {13, 22}, {9, 22}},
         cv::Rect2f(9, 20, 4, 2)},
        // Doubling about the window's top-left corner (10, 5) keeps that corner
        // where it was in the online image, (21, 13), and undoes the scale 2.
        {"scale about the top-left corner",
         cv::Rect2f(10, 5, 4, 2),
         cv::Matx23d(2, 0, 1, 0, 2, 3),
         cv::Matx23d(2, 0, 0, 0, 2, 0),
         translation(-11, -8),
         translation(11, 8),
         translation(21, 13),
         {{21, 13}, {25, 13}, {25, 15}, {21, 15}},
         cv::Rect2f(21, 13, 4, 2)},
        {"identity correction",
         cv::Rect2f(10, 5, 4, 2),
         cv::Matx23d(2, 0, 1, 0, 2, 3),
         kIdentity,
         cv::Matx23d(0.5, 0, -0.5, 0, 0.5, -1.5),
         cv::Matx23d(2, 0, 1, 0, 2, 3),
         cv::Matx23d(2, 0, 21, 0, 2, 13),
         {{21, 13}, {29, 13}, {29, 17}, {21, 17}},
         cv::Rect2f(21, 13, 8, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineMapping mapping(kIdentity, c.refToOnline);
        RegistrationWindow w;
        w.setRefRect(c.rect, mapping);
        w.applyAffine(c.correction);
        EXPECT_EQ(mapping.askedOnlineAt.size(), 1u);  // a correction does not ask the mapping again
        // A correction changes where the window lands online, while its rectangle in the reference
        // stays put.
        EXPECT_EQ(w.refRect, c.rect);
        expectMatrix(w.onlineToRef.matrix(), c.onlineToRef);
        expectMatrix(w.refToOnline.matrix(), c.newRefToOnline);
        expectMatrix(w.localToOnline.matrix(), c.localToOnline);
        expectCorners(w, c.corners);
        expectRect(w.onlineRect, c.onlineRect);
    }
}

// In the first shear (x, y) goes to (x - 2y, x + y), so the corners (0, 0) and (4, 2) become (0,
// 0) and (0, 6). They share x = 0 and span no width; the box gets its width of 8 from the other
// two corners, (4, 4) and (-4, 2).
TEST(RegistrationWindow, OnlineRectIsTheBoxOfAllFourCorners)
{
    // Windows whose corners on one diagonal share a coordinate: the rectangle
    // spanned by that diagonal is empty, and a union of the two diagonals'
    // rectangles would drop it and lose half the box.
    struct Case {
        std::string name;
        cv::Rect2f rect;
        cv::Matx23d refToOnline;
        Points corners;
        cv::Rect2f onlineRect;
    };
    // Sine and cosine of 45 degrees. A side of length 2 then advances 2 * h = sqrt(2) along each
    // axis, which is the r2 used in the expected corners.
    const double h = std::sqrt(0.5);
    const float r2 = std::sqrt(2.f);
    const std::vector<Case> cases = {
        {"square turned by 45 degrees",
         cv::Rect2f(0, 0, 2, 2),
         cv::Matx23d(h, -h, 100, h, h, 100),
         {{100, 100}, {100 + r2, 100 + r2}, {100, 100 + 2 * r2}, {100 - r2, 100 + r2}},
         cv::Rect2f(100 - r2, 100, 2 * r2, 2 * r2)},
        {"sheared so that one diagonal stands upright",
         cv::Rect2f(0, 0, 4, 2),
         cv::Matx23d(1, -2, 0, 1, 1, 0),
         {{0, 0}, {4, 4}, {0, 6}, {-4, 2}},
         cv::Rect2f(-4, 0, 8, 6)},
        {"sheared so that one diagonal lies flat",
         cv::Rect2f(0, 0, 2, 4),
         cv::Matx23d(1, 1, 0, 2, -1, 0),
         {{0, 0}, {2, 4}, {6, 0}, {4, -4}},
         cv::Rect2f(0, -4, 6, 8)},
        {"mirrored",
         cv::Rect2f(0, 0, 4, 2),
         cv::Matx23d(-1, 0, 0, 0, 1, 0),
         {{0, 0}, {-4, 0}, {-4, 2}, {0, 2}},
         cv::Rect2f(-4, 0, 4, 2)},
        {"turned by 90 degrees",
         cv::Rect2f(0, 0, 4, 2),
         cv::Matx23d(0, -1, 0, 1, 0, 0),
         {{0, 0}, {0, 4}, {-2, 4}, {-2, 0}},
         cv::Rect2f(-2, 0, 2, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineMapping mapping(kIdentity, c.refToOnline);
        RegistrationWindow w;
        w.setRefRect(c.rect, mapping);
        expectCorners(w, c.corners);
        expectRect(w.onlineRect, c.onlineRect);
        // The free function is checked on the same corners, so the window's stored rectangle and a
        // box computed directly must agree.
        expectRect(boundingBoxOfCorners(w.corners), c.onlineRect);
    }
}

// Here the corners and the box are rebuilt by applyAffine, not by setRefRect as in the test above.
// Two corners end at x = 0, so this path too must take all four into account.
TEST(RegistrationWindow, CorrectionThatTurnsTheWindowKeepsTheWholeBox)
{
    AffineMapping mapping(kIdentity, kIdentity);
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(0, 0, 2, 2), mapping);
    // onlineToRef becomes the turn by −45 degrees, so refToOnline turns by +45.
    const double h = std::sqrt(0.5);
    w.applyAffine(cv::Matx23d(h, h, 0, -h, h, 0));
    const float r2 = std::sqrt(2.f);
    expectCorners(w, {{0, 0}, {r2, r2}, {0, 2 * r2}, {-r2, r2}});
    expectRect(w.onlineRect, cv::Rect2f(-r2, 0, 2 * r2, 2 * r2));
}

// The window may stick out of its bounds a little, which absorbs float rounding. The cases use
// 0.005 as accepted and 0.02 as refused, and both rectangles must pass. For the bottom edge,
// bounds ending at 20 + 1.995 = 21.995 leave the window's edge at 22 out by 0.005.
TEST(RegistrationWindow, InsideBoundsWithinOneHundredthOnEveryEdge)
{
    struct Case {
        std::string name;
        cv::Rect2f refBounds, onlineBounds;
        bool expected;
    };
    // The window is (0, 0, 4, 2) in the reference and (10, 20, 4, 2) online.
    const std::vector<Case> cases = {
        {"both exactly on their bounds", {0, 0, 4, 2}, {10, 20, 4, 2}, true},
        {"both with room", {-5, -5, 20, 20}, {0, 0, 100, 100}, true},
        {"reference out by 0.005 on the left", {0.005f, 0, 4, 2}, {10, 20, 4, 2}, true},
        {"reference out by 0.02 on the top", {0, 0.02f, 4, 2}, {10, 20, 4, 2}, false},
        {"online out by 0.005 at the bottom", {0, 0, 4, 2}, {10, 20, 4, 1.995f}, true},
        {"online out by 0.02 on the right", {0, 0, 4, 2}, {10, 20, 3.98f, 2}, false},
        {"online bounds elsewhere", {0, 0, 4, 2}, {50, 50, 10, 10}, false},
        {"reference bounds elsewhere", {50, 50, 10, 10}, {10, 20, 4, 2}, false},
    };
    AffineMapping mapping(kIdentity, translation(10, 20));
    RegistrationWindow w;
    w.setRefRect(cv::Rect2f(0, 0, 4, 2), mapping);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.insideBounds(c.refBounds, c.onlineBounds), c.expected);
    }
}

// Online image corners go to the reference, their box is clipped to the reference image, and that
// region's corners go back online to be clipped again. With a shift of 5, x runs 5 to 105, is
// clipped to 5 to 100, and returns as 0 to 95.
TEST(RegistrationWindow, OverlapRegions)
{
    struct Case {
        std::string name;
        cv::Matx23d onlineToRef, refToOnline;
        cv::Rect onlineImage, refImage;
        cv::Rect2f onlineRegion, refRegion;
    };
    const cv::Matx23d shear(1, -2, 0, 1, 1, 0);
    // Derived by inversion so that the two directions agree. The way back widens the region (-4,
    // 0, 8, 6) to x from -4/3 to 16/3 and y from -4/3 to 10/3, and the last clip restores (0, 0,
    // 4, 2).
    const cv::Matx23d unshear = AffineTransform(shear).invertAffine().matrix();
    const std::vector<Case> cases = {
        {"identity", kIdentity, kIdentity, {0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}},
        {"reference 5 pixels to the right",
         translation(5, 0),
         translation(-5, 0),
         {0, 0, 100, 50},
         {0, 0, 100, 50},
         {0, 0, 95, 50},
         {5, 0, 95, 50}},
        {"reference image smaller than the online one",
         kIdentity,
         kIdentity,
         {0, 0, 100, 50},
         {10, 10, 20, 20},
         {10, 10, 20, 20},
         {10, 10, 20, 20}},
        {"no overlap",
         translation(500, 0),
         translation(-500, 0),
         {0, 0, 100, 50},
         {0, 0, 100, 50},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        // The online image's own x and y do not move its corners, only the last clip.
        {"online image given at an offset",
         kIdentity,
         kIdentity,
         {30, 10, 100, 50},
         {0, 0, 100, 50},
         {30, 10, 70, 40},
         {0, 0, 100, 50}},
        // The online corners (0, 0) and (4, 2) map to (0, 0) and (0, 6): the
        // box of all four corners, not of one diagonal.
        {"sheared", shear, unshear, {0, 0, 4, 2}, {-10, -10, 30, 30}, {0, 0, 4, 2}, {-4, 0, 8, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineMapping mapping(c.onlineToRef, c.refToOnline);
        // Filled with values no case expects, so the empty result of "no overlap" must really be
        // written as zeros and cannot be left over from the initial state.
        cv::Rect2f online_region(-1, -1, -1, -1);
        cv::Rect2f ref_region(-1, -1, -1, -1);
        computeOverlapRegions(mapping, c.onlineImage, c.refImage, online_region, ref_region);
        expectRect(ref_region, c.refRegion);
        expectRect(online_region, c.onlineRegion);
    }
}

// The region (5, 0, 95, 50) is sent back through four point conversions, in the same corner order
// as the window uses. Comparing the full list also rules out extra calls.
TEST(RegistrationWindow, OverlapAsksTheMappingAtTheRegionCorners)
{
    AffineMapping mapping(translation(5, 0), translation(-5, 0));
    cv::Rect2f online_region;
    cv::Rect2f ref_region;
    computeOverlapRegions(mapping, {0, 0, 100, 50}, {0, 0, 100, 50}, online_region, ref_region);
    const Points expected = {{5, 0}, {100, 0}, {100, 50}, {5, 50}};
    EXPECT_EQ(mapping.askedOnlineAt, expected);
}

// The batch conversions come from the base class and run through the overridden point conversions.
// The two shifts act on different axes, x + 5 and y - 3, so a mix-up of directions would show in
// the result.
TEST(RegistrationMapping, BatchConversionsNeedOnlyThePointConversions)
{
    AffineMapping mapping(translation(5, 0), translation(0, -3));
    Points ref = {{9, 9}};  // replaced, not appended to
    mapping.toReferencePoints({{0, 0}, {1, 2}}, ref);
    EXPECT_EQ(ref, (Points{{5, 0}, {6, 2}}));
    Points online;
    mapping.toOnlinePoints({{0, 0}, {1, 2}, {4, 4}}, online);
    EXPECT_EQ(online, (Points{{0, -3}, {1, -1}, {4, 1}}));
    // online still holds three points from the call above, so an empty input must clear the output
    // rather than leave it untouched.
    mapping.toOnlinePoints({}, online);
    EXPECT_TRUE(online.empty());
}
