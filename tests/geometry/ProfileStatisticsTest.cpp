// Hysteresis classification, flag runs, masked percentiles and the mean shift,
// against hand-computed tables, with the inputs that must not stall or read
// past their data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/MemoryPool.h"
#include "geometry/ProfileStatistics.h"
#include "tests/support/TestSupport.h"

namespace {

using Flags = std::vector<char>;
using Runs = std::vector<std::vector<int>>;

// The float value goes into profiles and points, the double into percentages.
const float kNanF = std::numeric_limits<float>::quiet_NaN();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Copies pooled runs into ordinary vectors, which compare directly with the literal tables and no
// longer depend on the pool's memory.
Runs plainRuns(const std::vector<PoolVector<int>>& runs)
{
    Runs plain;
    for (const PoolVector<int>& run : runs) plain.emplace_back(run.begin(), run.end());
    return plain;
}

Flags plainFlags(const PoolVector<char>& flags) { return Flags(flags.begin(), flags.end()); }

// A 2×2 image of 10, 20 / 30, 40.
cv::Mat fourPixels() { return (cv::Mat_<uchar>(2, 2) << 10, 20, 30, 40); }

}  // namespace

TEST(ProfileStatistics, HysteresisGrowsStrongValuesThroughWeakNeighbours)
{
    struct Case {
        std::string name;
        std::vector<float> values;
        float high, low;
        Flags flags;
    };
    // A value of at least high starts a stretch, which then spreads both ways over neighbours of
    // at least low. In the first row 5 starts it, the two 3s join, 1 is below 2, and the 0 keeps
    // the last 3 out. Both bounds are inclusive: 4 starts a stretch at high 4. Not-a-number fails
    // both comparisons, so it blocks growth just as a low value does.
    const std::vector<Case> cases = {
        {"the last 3 is cut off by the 0", {1, 5, 3, 3, 0, 3}, 4, 2, {0, 1, 1, 1, 0, 0}},
        {"a single strong value", {5}, 4, 2, {1}},
        {"a single weak value", {3}, 4, 2, {0}},
        {"a strong value and a low one", {5, 1}, 4, 2, {1, 0}},
        {"growth to the left from the last value", {3, 3, 5}, 4, 2, {1, 1, 1}},
        {"growth to the right from the first value", {5, 2, 2, 1, 3}, 4, 2, {1, 1, 1, 0, 0}},
        {"low is inclusive", {2, 4, 1.99f}, 4, 2, {1, 1, 0}},
        {"two strong values join their weak stretch", {4, 3, 3, 4, 0, 4}, 4, 2, {1, 1, 1, 1, 0, 1}},
        {"no strong value", {3, 3, 3}, 4, 2, {0, 0, 0}},
        {"a value that is not a number stops growth", {5, kNanF, 3}, 4, 2, {1, 0, 0}},
        {"no values", {}, 4, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flags flags(9, 1);  // resized and overwritten
        hysteresisThreshold(c.values, c.high, c.low, flags);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(ProfileStatistics, FlagRunsAreWidenedByOneWithinBounds)
{
    struct Case {
        std::string name;
        Flags flags;
        Runs runs;
    };
    // A run is stored as its first and last index, both inclusive, each moved out by one and held
    // within the profile. In the first row the flags set at 1 and 2 give 0 to 3, while the flag at
    // 5 gives 4 to 5 because 5 is the last index. Neighbouring runs can share an index, as index 1
    // in {1, 0, 1}, so adding up their lengths may count a position twice.
    const std::vector<Case> cases = {
        {"two runs", {0, 1, 1, 0, 0, 1}, {{0, 3}, {4, 5}}},
        {"all set", {1, 1, 1}, {{0, 2}}},
        {"all clear", {0, 0, 0}, {}},
        {"no flags", {}, {}},
        {"a single set flag", {1}, {{0, 0}}},
        {"one in the middle", {0, 1, 0}, {{0, 2}}},
        {"widened runs may overlap", {1, 0, 1}, {{0, 1}, {1, 2}}},
        {"inside a long profile", {0, 0, 0, 1, 1, 0, 0, 0}, {{2, 5}}},
        // Any non-zero flag is set, so the scan always moves on.
        {"a flag of 2", {0, 2, 2, 0, 1}, {{0, 3}, {3, 4}}},
        {"a lone flag of 2", {2}, {{0, 0}}},
        {"a negative flag", {static_cast<char>(-1), 0, 0}, {{0, 1}}},
        {"mixed set values form one run", {0, 1, 2, 3, 0, 0}, {{0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PoolVector<int>> runs(3, PoolVector<int>{7, 7});  // cleared first
        findFlagRuns(c.flags, runs);
        EXPECT_EQ(plainRuns(runs), c.runs);
    }
}

TEST(ProfileStatistics, FlagRunsOfAHysteresisClassification)
{
    Flags flags;
    // 5 and 6 are strong and the 3 joins the 5, so indices 2, 3 and 6 are set. Widened by one,
    // they give 1 to 4 and 5 to 7.
    hysteresisThreshold({0, 1, 5, 3, 0, 0, 6, 0}, 4, 2, flags);
    std::vector<PoolVector<int>> runs;
    findFlagRuns(flags, runs);
    EXPECT_EQ(plainRuns(runs), Runs({{1, 4}, {5, 7}}));
}

TEST(ProfileStatistics, MaskedPercentile)
{
    const cv::Mat image = fourPixels();
    const cv::Mat full(2, 2, CV_8UC1, cv::Scalar(1));
    // 255 and 7 both keep their pixel: a mask value only has to be non-zero.
    const cv::Mat diagonal = (cv::Mat_<uchar>(2, 2) << 0, 255, 0, 7);  // keeps 20 and 40
    struct Case {
        std::string name;
        cv::Mat image;
        double percent;
        cv::Mat mask;
        double value;
    };
    // The result is the sorted value at round(percent / 100 · (n - 1)), where n counts the kept
    // pixels. With four pixels 50 gives 1.5, so index 2 and the value 30; with the two under the
    // diagonal mask it gives 0.5, so index 1 and the value 40. Input that cannot be used, or a
    // mask that keeps nothing, answers 0, which a caller cannot tell from a percentile that really
    // is 0.
    const std::vector<Case> cases = {
        {"0 is the smallest", image, 0, full, 10},
        {"50 rounds 1.5 up to index 2", image, 50, full, 30},
        {"25 rounds 0.75 to index 1", image, 25, full, 20},
        {"100 is the largest", image, 100, full, 40},
        {"a half index rounds away from zero", image, 50, diagonal, 40},
        {"under a partial mask", image, 0, diagonal, 20},
        {"an empty mask takes every pixel", image, 50, cv::Mat(), 30},
        {"an empty mask at 0", image, 0, cv::Mat(), 10},
        {"below 0 is clamped to 0", image, -5, full, 10},
        {"above 100 is clamped to 100", image, 150, full, 40},
        {"minus infinity", image, -kInf, full, 10},
        {"plus infinity", image, kInf, full, 40},
        {"not a number counts as 0", image, kNan, full, 10},
        {"a mask of zeros", image, 50, cv::Mat::zeros(2, 2, CV_8UC1), 0},
        {"a mask of another size", image, 50, cv::Mat(3, 2, CV_8UC1, cv::Scalar(1)), 0},
        {"a mask of another type", image, 50, cv::Mat(2, 2, CV_16UC1, cv::Scalar(1)), 0},
        {"a 3-channel image", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)), 50, full, 0},
        {"a 3-channel image without mask", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)), 50, cv::Mat(), 0},
        {"an empty image", cv::Mat(), 50, cv::Mat(), 0},
        {"every value equal", cv::Mat(3, 5, CV_8UC1, cv::Scalar(255)), 37, cv::Mat(), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskedPercentile(c.image, c.percent, c.mask), c.value);
    }
}

TEST(ProfileStatistics, MaskedPercentileReadsRowByRow)
{
    // A view into a larger image: its rows are not contiguous.
    cv::Mat large(6, 8, CV_8UC1, cv::Scalar(200));
    // The rows of the view are 8 bytes apart but only 3 wide. Reading 12 bytes in one go would
    // pick up the surrounding 200s.
    cv::Mat view = large(cv::Rect(2, 1, 3, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) view.at<uchar>(y, x) = static_cast<uchar>(y * 3 + x);  // 0 … 11
    }
    cv::Mat maskLarge(6, 8, CV_8UC1, cv::Scalar(0));
    // The mask is a view at another offset in its own parent, so image and mask rows have to be
    // located separately.
    cv::Mat mask = maskLarge(cv::Rect(1, 1, 3, 4));
    mask.row(3).setTo(1);  // keeps 9, 10, 11
    EXPECT_EQ(maskedPercentile(view, 100, cv::Mat()), 11.0);
    EXPECT_EQ(maskedPercentile(view, 50, cv::Mat()), 6.0);  // round(5.5) = 6
    EXPECT_EQ(maskedPercentile(view, 0, mask), 9.0);
    // Three values are kept, so 50 gives index 1 of 9, 10, 11.
    EXPECT_EQ(maskedPercentile(view, 50, mask), 10.0);
}

TEST(ProfileStatistics, MeanShiftMovesTheCentreUntilItSettles)
{
    struct Case {
        std::string name;
        std::vector<cv::Point2f> pts;
        std::vector<float> weights;
        cv::Point2f start;
        float radius;
        cv::Point2f center;
        Flags selected;
    };
    // The returned flags mark the points within the radius, edge included, whatever their weight.
    // With weights 3 and 1 the mean is (3·0 + 1·4) / 4 = 1. If the weights add up to zero there is
    // no mean and the centre stays, yet the flags are still set. A weight list shorter than the
    // points counts the rest as 0. In the last row the second step depends on the inclusive edge:
    // (5, 0) is exactly 3.5 from (1.5, 0).
    const std::vector<Case> cases = {
        {"to the mean of the first two", {{0, 0}, {2, 0}, {10, 0}}, {1, 1, 1}, {0, 0}, 3, {1, 0}, {1, 1, 0}},
        {"weights pull the mean", {{0, 0}, {4, 0}}, {3, 1}, {0, 0}, 5, {1, 0}, {1, 1}},
        {"the circle's edge counts", {{3, 0}}, {1}, {0, 0}, 3, {3, 0}, {1}},
        {"no point within the radius", {{5, 5}, {-4, 0}}, {1, 1}, {0, 0}, 3, {0, 0}, {0, 0}},
        {"zero weights leave the centre", {{1, 0}, {2, 0}}, {0, 0}, {0, 0}, 3, {0, 0}, {1, 1}},
        {"a point without a weight weighs nothing", {{0, 0}, {2, 0}}, {1}, {0, 0}, 3, {0, 0}, {1, 1}},
        {"no points", {}, {}, {7, 7}, 3, {7, 7}, {}},
        // (0, 0) → (1.5, 0) → (8/3, 0) → (3.25, 0.25), gathering a point at each step.
        {"in three steps to the mean of all",
         {{0, 0}, {3, 0}, {5, 0}, {5, 1}},
         {1, 1, 1, 1},
         {0, 0},
         3.5f,
         {3.25f, 0.25f},
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Point2f center = c.start;
        const PoolVector<char> selected = meanShiftCenter(c.pts, c.weights, center, c.radius);
        EXPECT_NEAR(center.x, c.center.x, 1e-5f);
        EXPECT_NEAR(center.y, c.center.y, 1e-5f);
        EXPECT_EQ(plainFlags(selected), c.selected);
    }
}

TEST(ProfileStatistics, MeanShiftThatJumpsBetweenTwoCentresEndsAtItsPassCap)
{
    // At (0, 0) both points are within reach and their mean is (-1, 0); from
    // there only the first is, and the mean is (0, 0) again: the centre never
    // settles, and only the cap on the passes ends the shift.
    const std::vector<cv::Point2f> pts = {{0, 0}, {1, 0}};
    // The negative weight is what throws the centre out: (2·0 - 1·1) / (2 - 1) = -1. From (-1, 0)
    // the first point is exactly 1 away and counts, and the second is 2 away.
    const std::vector<float> weights = {2, -1};
    cv::Point2f center(0, 0);
    const PoolVector<char> selected = meanShiftCenter(pts, weights, center, 1.f);
    // Each pass moves the centre to the other place: after an even number of
    // them it is back at the start, and the last pass, made at (-1, 0), saw
    // the first point only.
    static_assert(kMeanShiftMaxPasses % 2 == 0, "the case below counts on an even cap");
    EXPECT_EQ(center, cv::Point2f(0, 0));
    EXPECT_EQ(plainFlags(selected), Flags({1, 0}));

    // One pass fewer would leave it at (-1, 0): started there, the same
    // number of passes ends there.
    cv::Point2f other(-1, 0);
    // The last pass of this run is made at (0, 0), where both points are within reach, so both
    // flags are set although the centre ends at (-1, 0).
    EXPECT_EQ(plainFlags(meanShiftCenter(pts, weights, other, 1.f)), Flags({1, 1}));
    EXPECT_EQ(other, cv::Point2f(-1, 0));
}

TEST(ProfileStatistics, MeanShiftFromANonNumberCentreEnds)
{
    // Distances from this centre are not-a-number and compare false with the radius. No point is
    // selected and no mean can be formed, so the shift has to end by itself.
    cv::Point2f center(kNanF, 0);
    const PoolVector<char> selected = meanShiftCenter({{0, 0}}, {1}, center, 2.f);
    EXPECT_EQ(plainFlags(selected), Flags({0}));
}

TEST(ProfileStatistics, TheSameResultsWithThePoolOn)
{
    lumo::test::TempFolder folder;
    const Flags flags = {0, 1, 1, 0, 0, 1, 1, 1, 0, 1};
    const std::vector<cv::Point2f> pts = {{0, 0}, {2, 0}, {10, 0}, {1, 1}};
    const std::vector<float> weights = {1, 2, 1, 1};

    // The reference results are computed before initMemoryPool, on the same input as the pooled
    // ones below.
    std::vector<PoolVector<int>> runsOff;
    findFlagRuns(flags, runsOff);
    cv::Point2f centerOff(0, 0);
    const Flags selectedOff = plainFlags(meanShiftCenter(pts, weights, centerOff, 3.f));

    initMemoryPool();
    // Without this check a pool that stayed disabled would let the test pass while comparing two
    // runs made without it.
    ASSERT_FALSE(poolSpace.isDisabled());
    Runs runsOn;
    Flags selectedOn;
    cv::Point2f centerOn(0, 0);
    {
        // The inner scope destroys the pooled vectors before releaseMemoryPool is called. What is
        // compared afterwards has been copied into plain vectors declared outside it.
        std::vector<PoolVector<int>> runs;
        findFlagRuns(flags, runs);
        runsOn = plainRuns(runs);
        selectedOn = plainFlags(meanShiftCenter(pts, weights, centerOn, 3.f));
    }
    releaseMemoryPool();
    EXPECT_EQ(runsOn, plainRuns(runsOff));
    EXPECT_EQ(selectedOn, selectedOff);
    // Exact equality of the floats is right here: input and arithmetic are the same, and only the
    // source of the memory differs.
    EXPECT_EQ(centerOn, centerOff);
}
