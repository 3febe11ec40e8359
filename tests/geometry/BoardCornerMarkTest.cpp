// Board-corner mark search on boards drawn here: each of the four corners, the
// threshold, the diagonal walk, inputs it refuses, and the shifted sum of scores.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/BoardCornerMark.h"

namespace {

// A black image with one white rectangle, the board.
cv::Mat drawBoard(cv::Size size, cv::Rect board, int background = 0, int brightness = 255) {
    // The background is painted first and the board over it. A cv::Rect leaves out its right and
    // bottom ends, so {400, 300, 800, 700} covers x 400 to 1199 and y 300 to 999, and in a
    // 1200x1000 image it runs up to both far edges.
    cv::Mat image(size, CV_8UC1, cv::Scalar(background));
    cv::rectangle(image, board, cv::Scalar(brightness), cv::FILLED);
    return image;
}

// The expected points have no negative coordinates, so a result still equal to this one was not
// written by the search.
const cv::Point kUntouched(-7, -7);

// The search finds expected, or finds nothing and leaves result as it was.
void expectSearch(const cv::Mat& image, int corner, float threshold, const std::optional<cv::Point>& expected) {
    // The preset makes a failed search prove two things: that it returned false and that it left
    // the caller's point alone.
    cv::Point result = kUntouched;
    EXPECT_EQ(findBoardCornerMark(image, corner, threshold, result), expected.has_value());
    EXPECT_EQ(result, expected.value_or(kUntouched));
}

}  // namespace

// Expected points are multiples of four, because a mark is found in a reduced image and scaled
// back. A board over x 0 to 799 fills reduced columns 0 to 199, so its right edge is reported as
// 199 * 4 = 796, not 799. Likewise a bottom edge at y 699 becomes 696.
TEST(BoardCornerMark, FindsEachCornerOnItsOutermostBoardPixel) {
    struct Case {
        std::string name;
        cv::Size size;
        cv::Rect board;
        int corner;
        cv::Point expected;
        cv::Point outward;  // from the corner point away from the board, per axis
    };
    const cv::Size size(1200, 1000);
    const std::vector<Case> cases = {
        {"top-left", size, {400, 300, 800, 700}, 0, {400, 300}, {-1, -1}},
        // The top-right corner reports the board's top row, as the top-left
        // one does, not the row four pixels above it.
        {"top-right", size, {0, 300, 800, 700}, 1, {796, 300}, {1, -1}},
        {"bottom-right", size, {0, 0, 800, 700}, 2, {796, 696}, {1, 1}},
        {"bottom-left", size, {400, 0, 800, 700}, 3, {400, 696}, {-1, 1}},
        {"top-left, large image", {2000, 2000}, {400, 400, 1600, 1600}, 0, {400, 400}, {-1, -1}},
        {"top-right, large image", {2000, 2000}, {0, 400, 1600, 1600}, 1, {1596, 400}, {1, -1}},
        {"bottom-right, large image", {2000, 2000}, {0, 0, 1600, 1600}, 2, {1596, 1596}, {1, 1}},
        {"bottom-left, large image", {2000, 2000}, {400, 0, 1600, 1600}, 3, {400, 1596}, {-1, 1}},
        {"taller than wide", {1000, 1200}, {0, 300, 700, 900}, 1, {696, 300}, {1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = drawBoard(c.size, c.board);
        cv::Point result = kUntouched;
        // This has to be an ASSERT: after a failed search the result would still be (-7, -7), and
        // the pixel reads below would fall outside the image.
        ASSERT_TRUE(findBoardCornerMark(image, c.corner, 0.95f, result));
        EXPECT_EQ(result, c.expected);
        // On the board, and one reduced pixel (four pixels) outward on either
        // axis off it.
        EXPECT_EQ(image.at<uchar>(result), 255);
        // One step outward is enough to leave the board: from x = 796 on a right edge it lands on
        // 800, the first background column.
        EXPECT_EQ(image.at<uchar>(result + cv::Point(4 * c.outward.x, 0)), 0);
        EXPECT_EQ(image.at<uchar>(result + cv::Point(0, 4 * c.outward.y)), 0);
    }
}

// The pairs 180/181 and 0/180 pin the limit from both sides: 180 still counts as background and
// 181 as board. With 190 and 255 both levels end up as board, which leaves the image uniform and
// without a corner.
TEST(BoardCornerMark, BinarisesAbove180) {
    struct Case {
        std::string name;
        int background, brightness;
        std::optional<cv::Point> expected;
    };
    const std::vector<Case> cases = {
        {"grey board on a dark background", 120, 200, cv::Point(400, 300)},
        {"board at 181", 180, 181, cv::Point(400, 300)},
        {"board at 180 is background", 0, 180, std::nullopt},
        {"bright background, brighter board", 190, 255, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(drawBoard({1200, 1000}, {400, 300, 800, 700}, c.background, c.brightness), 0, 0.95f,
                     c.expected);
    }
}

// The board's corner is reduced pixel (100, 100), on diagonal 200. Reduced (99, 100) lies on
// diagonal 199 and is met first with a score of 0.8875. That exceeds 0.8, so the walk ends there
// and reports (396, 400), but it does not exceed 0.95, so the stricter search goes on to (400,
// 400).
TEST(BoardCornerMark, ThresholdIsStrictAndTheWalkStopsAtTheFirstScoreAbove) {
    struct Case {
        std::string name;
        float threshold;
        std::optional<cv::Point> expected;
    };
    const std::vector<Case> cases = {
        {"0.95: only the exact corner", 0.95f, cv::Point(400, 400)},
        // The diagonal through reduced (99, 100) comes before the one through
        // (100, 100); its score there is 0.5 · (0.775 + 1).
        {"0.8: a column short of the corner", 0.8f, cv::Point(396, 400)},
        {"a perfect corner scores 1, which is not above 1", 1.f, std::nullopt},
        {"not a number is never exceeded", std::numeric_limits<float>::quiet_NaN(), std::nullopt},
    };
    const cv::Mat image = drawBoard({2000, 2000}, {400, 400, 1600, 1600});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(image, 0, c.threshold, c.expected);
    }
}

// The corner is equally clear in both images, and only the height differs. At 2400 rows the
// reduced image has 600 diagonals to walk and reaches 400; at 1000 rows it has 250 and ends before
// it.
TEST(BoardCornerMark, WalksOnlyAsManyDiagonalsAsTheReducedImageHasRows) {
    struct Case {
        std::string name;
        cv::Size size;
        std::optional<cv::Point> expected;
    };
    // Reduced corner (350, 50) lies on diagonal 400: walked in a reduced image
    // of 600 rows, beyond the last one walked in an image of 250 rows.
    const std::vector<Case> cases = {
        {"square image", {2400, 2400}, cv::Point(1400, 200)},
        {"wider than tall", {2400, 1000}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The board's height follows the image's, so in both cases it reaches the bottom edge and
        // shows the same top-left corner.
        expectSearch(drawBoard(c.size, {1400, 200, 1000, c.size.height - 200}), 0, 0.95f, c.expected);
    }
}

// The same board is found at corner 0 in the first test, so the cases that reuse it here fail for
// the one thing changed: the corner number, the channel count or the pixel depth.
TEST(BoardCornerMark, RefusedInputsFindNothing) {
    struct Case {
        std::string name;
        cv::Mat image;
        int corner;
    };
    const cv::Mat board = drawBoard({1200, 1000}, {400, 300, 800, 700});
    cv::Mat colour;
    cv::cvtColor(board, colour, cv::COLOR_GRAY2BGR);
    cv::Mat wide;
    // Without a scale factor convertTo keeps the values, so white remains 255 and just the depth
    // changes.
    board.convertTo(wide, CV_16U);
    cv::Mat real;
    board.convertTo(real, CV_32F);
    // The sizes 97, 98 and 100 stand around the smallest one searched: the first two reduce to 24
    // pixels and the last to 25.
    const std::vector<Case> cases = {
        {"corner 4", board, 4},
        {"corner -1", board, -1},
        {"no board", cv::Mat::zeros(1000, 1200, CV_8UC1), 0},
        {"all board", cv::Mat(1000, 1200, CV_8UC1, cv::Scalar(255)), 0},
        {"empty image", cv::Mat(), 0},
        {"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)), 0},
        {"reduced narrower than a template", drawBoard({97, 400}, {40, 40, 57, 360}), 0},
        {"a quarter of the width rounds down to 24", drawBoard({98, 400}, {40, 40, 58, 360}), 0},
        {"reduced shorter than a template", drawBoard({400, 97}, {40, 40, 360, 57}), 0},
        {"smallest searched image, board too close to its edges", drawBoard({100, 100}, {40, 40, 60, 60}), 0},
        {"three channels", colour, 0},
        {"16-bit", wide, 0},
        {"float", real, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(c.image, c.corner, 0.95f, std::nullopt);
    }
}

// A destination pixel p gains weight * src(p - shift) if that source pixel exists and is otherwise
// left alone. With shift (3, 4), pixel (10, 6) reads source (7, 2), whose value is 2007, and
// becomes 7 + 0.5 * 2007 = 1010.5.
TEST(BoardCornerMark, AddResultAddsTheShiftedWeightedMap) {
    struct Case {
        std::string name;
        cv::Size dst, src;
        cv::Point shift;
    };
    const std::vector<Case> cases = {
        {"left and down, equal sizes", {120, 10}, {120, 10}, {-100, 4}},
        {"right and up, equal sizes", {130, 110}, {130, 110}, {124, -100}},
        {"no shift", {6, 5}, {6, 5}, {0, 0}},
        {"by one", {6, 5}, {6, 5}, {1, 1}},
        {"smaller source, as a match map is", {30, 40}, {23, 16}, {3, 4}},
        {"smaller source moved left", {30, 40}, {23, 16}, {-5, 2}},
        {"shifted past the whole map", {20, 20}, {20, 20}, {25, 0}},
        {"shifted past the whole map the other way", {20, 20}, {20, 20}, {0, -25}},
        {"empty source", {20, 20}, {0, 0}, {1, 1}},
    };
    // Halves and small whole numbers are exact in float, as are the sums they form here, which is
    // why the results can be compared without a tolerance.
    const float weight = 0.5f;
    const float base = 7.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat src(c.src, CV_32F);
        for (int y = 0; y < src.rows; ++y) {
            for (int x = 0; x < src.cols; ++x) {
                // The sources are under 1000 columns wide, so no two pixels share a value, and a
                // shift wrong by one in either direction shows up.
                src.at<float>(y, x) = static_cast<float>(x + 1000 * y);
            }
        }
        cv::Mat dst(c.dst, CV_32F, cv::Scalar(base));
        add_result(dst, src, c.shift, weight);
        // contains() leaves out the right and bottom ends, which matches valid pixel indexes. For
        // the empty source it is false everywhere, so the whole destination must keep its base
        // value.
        const cv::Rect src_bounds(0, 0, src.cols, src.rows);
        for (int y = 0; y < dst.rows; ++y) {
            for (int x = 0; x < dst.cols; ++x) {
                const cv::Point q = cv::Point(x, y) - c.shift;
                const float expected = src_bounds.contains(q) ? base + weight * src.at<float>(q) : base;
                // An ASSERT ends the test at the first wrong pixel instead of reporting thousands
                // of them for one wrong shift.
                ASSERT_EQ(dst.at<float>(y, x), expected) << "at (" << x << ", " << y << ")";
            }
        }
    }
}
