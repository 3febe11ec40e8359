// Board-corner mark search on boards drawn here: each of the four corners, the
// threshold, the diagonal walk and where an unsuccessful one ends, inputs it
// refuses, images too small for OpenCV's matcher, and the shifted sum of scores.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/BoardCornerMark.h"

namespace {

// A black image with one white rectangle, the board.
cv::Mat drawBoard(cv::Size size, cv::Rect board, int background = 0, int brightness = 255)
{
    cv::Mat image(size, CV_8UC1, cv::Scalar(background));
    cv::rectangle(image, board, cv::Scalar(brightness), cv::FILLED);
    return image;
}

// The expected points have no negative coordinates, so a result still equal to this one was not
// written by the search.
const cv::Point kUntouched(-7, -7);

// What a search gives: the corner found, in full-image pixels, or nothing
// with the last position the walk examined, in reduced pixels.
struct Search {
    bool found;
    cv::Point result;
};

Search found(cv::Point corner) { return {true, corner}; }
Search notFound(cv::Point lastExamined) { return {false, lastExamined}; }

void expectSearch(const cv::Mat& image, int corner, float threshold, const Search& expected)
{
    cv::Point result = kUntouched;
    EXPECT_EQ(findBoardCornerMark(image, corner, threshold, result), expected.found);
    EXPECT_EQ(result, expected.result);
}

}  // namespace

TEST(BoardCornerMark, FindsEachCornerOnItsOutermostBoardPixel)
{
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
        ASSERT_TRUE(findBoardCornerMark(image, c.corner, 0.95f, result));
        EXPECT_EQ(result, c.expected);
        // On the board, and one reduced pixel (four pixels) outward on either
        // axis off it.
        EXPECT_EQ(image.at<uchar>(result), 255);
        EXPECT_EQ(image.at<uchar>(result + cv::Point(4 * c.outward.x, 0)), 0);
        EXPECT_EQ(image.at<uchar>(result + cv::Point(0, 4 * c.outward.y)), 0);
    }
}

TEST(BoardCornerMark, BinarisesAbove180)
{
    struct Case {
        std::string name;
        int background, brightness;
        Search expected;
    };
    // A search that finds nothing in the reduced 300 × 250 map walks its
    // diagonals to the last one's top end, (249, 0).
    const std::vector<Case> cases = {
        {"grey board on a dark background", 120, 200, found({400, 300})},
        {"board at 181", 180, 181, found({400, 300})},
        {"board at 180 is background", 0, 180, notFound({249, 0})},
        {"bright background, brighter board", 190, 255, notFound({249, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(drawBoard({1200, 1000}, {400, 300, 800, 700}, c.background, c.brightness), 0, 0.95f, c.expected);
    }
}

TEST(BoardCornerMark, ThresholdIsStrictAndTheWalkStopsAtTheFirstScoreAbove)
{
    struct Case {
        std::string name;
        float threshold;
        Search expected;
    };
    // Without a find, the walk of the reduced 500 × 500 map ends on (499, 0).
    const std::vector<Case> cases = {
        {"0.95: only the exact corner", 0.95f, found({400, 400})},
        // The diagonal through reduced (99, 100) comes before the one through
        // (100, 100); its score there is 0.5 · (0.775 + 1).
        {"0.8: a column short of the corner", 0.8f, found({396, 400})},
        {"a perfect corner scores 1, which is not above 1", 1.f, notFound({499, 0})},
        {"not a number is never exceeded", std::numeric_limits<float>::quiet_NaN(), notFound({499, 0})},
    };
    const cv::Mat image = drawBoard({2000, 2000}, {400, 400, 1600, 1600});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(image, 0, c.threshold, c.expected);
    }
}

TEST(BoardCornerMark, WalksOnlyAsManyDiagonalsAsTheReducedImageHasRows)
{
    struct Case {
        std::string name;
        cv::Size size;
        Search expected;
    };
    // Reduced corner (350, 50) lies on diagonal 400: walked in a reduced image
    // of 600 rows, beyond the last one walked in an image of 250 rows, which
    // ends on that diagonal's top end, (249, 0).
    const std::vector<Case> cases = {
        {"square image", {2400, 2400}, found({1400, 200})},
        {"wider than tall", {2400, 1000}, notFound({249, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(drawBoard(c.size, {1400, 200, 1000, c.size.height - 200}), 0, 0.95f, c.expected);
    }
}

TEST(BoardCornerMark, AnUnsuccessfulWalkLeavesTheLastPositionExamined)
{
    struct Case {
        std::string name;
        cv::Mat image;
        int corner;
        cv::Point lastExamined;  // in reduced pixels
    };
    // The last diagonal is the one farthest from the corner's image corner;
    // its walk ends where it leaves the map. Reduced sizes: 300 × 250 and
    // 250 × 300 (taller than wide: the last diagonal ends on the far column).
    const cv::Mat wide = cv::Mat::zeros(1000, 1200, CV_8UC1);
    const cv::Mat tall = cv::Mat::zeros(1200, 1000, CV_8UC1);
    const std::vector<Case> cases = {
        {"no board, top-left", wide, 0, {249, 0}},
        {"no board, top-right", wide, 1, {50, 0}},
        {"no board, bottom-right", wide, 2, {50, 249}},
        {"no board, bottom-left", wide, 3, {249, 249}},
        {"no board, taller than wide, top-left", tall, 0, {249, 50}},
        {"no board, taller than wide, bottom-right", tall, 2, {0, 249}},
        {"all board", cv::Mat(1000, 1200, CV_8UC1, cv::Scalar(255)), 0, {249, 0}},
        {"smallest searched image, board too close to its edges", drawBoard({100, 100}, {40, 40, 60, 60}), 0, {24, 0}},
        // OpenCV matches the templates over this 8 × 8 reduced image rather
        // than refusing it; every score stays 0.
        {"reduced smaller than the templates on both axes", drawBoard({32, 32}, {8, 8, 24, 24}), 0, {7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(c.image, c.corner, 0.95f, notFound(c.lastExamined));
    }
}

TEST(BoardCornerMark, AReducedImageSmallerThanATemplateOnOneAxisRaisesOpenCvsError)
{
    struct Case {
        std::string name;
        cv::Mat image;
    };
    const std::vector<Case> cases = {
        {"reduced narrower than a template", drawBoard({97, 400}, {40, 40, 57, 360})},
        {"a quarter of the width rounds down to 24", drawBoard({98, 400}, {40, 40, 58, 360})},
        {"reduced shorter than a template", drawBoard({400, 97}, {40, 40, 360, 57})},
        {"reduced to 7 × 30", drawBoard({28, 120}, {8, 8, 20, 100})},
        // cv::resize refuses to make an image of no pixels.
        {"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(255))},
        {"reduced to no row", cv::Mat(1, 400, CV_8UC1, cv::Scalar(255))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int corner = 0; corner < 4; ++corner) {
            cv::Point result = kUntouched;
            EXPECT_THROW(findBoardCornerMark(c.image, corner, 0.95f, result), cv::Exception) << "corner " << corner;
            EXPECT_EQ(result, kUntouched);
        }
    }
}

TEST(BoardCornerMark, RefusedInputsFindNothingAndLeaveTheResult)
{
    struct Case {
        std::string name;
        cv::Mat image;
        int corner;
    };
    const cv::Mat board = drawBoard({1200, 1000}, {400, 300, 800, 700});
    cv::Mat colour;
    cv::cvtColor(board, colour, cv::COLOR_GRAY2BGR);
    cv::Mat wide;
    board.convertTo(wide, CV_16U);
    cv::Mat real;
    board.convertTo(real, CV_32F);
    const std::vector<Case> cases = {
        {"corner 4", board, 4},        {"corner -1", board, -1}, {"empty image", cv::Mat(), 0},
        {"three channels", colour, 0}, {"16-bit", wide, 0},      {"float", real, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSearch(c.image, c.corner, 0.95f, notFound(kUntouched));
    }
}

TEST(BoardCornerMark, AddResultAddsTheShiftedWeightedMap)
{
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
    const float weight = 0.5f;
    const float base = 7.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat src(c.src, CV_32F);
        for (int y = 0; y < src.rows; ++y) {
            for (int x = 0; x < src.cols; ++x) {
                src.at<float>(y, x) = static_cast<float>(x + 1000 * y);
            }
        }
        cv::Mat dst(c.dst, CV_32F, cv::Scalar(base));
        add_result(dst, src, c.shift, weight);
        const cv::Rect src_bounds(0, 0, src.cols, src.rows);
        for (int y = 0; y < dst.rows; ++y) {
            for (int x = 0; x < dst.cols; ++x) {
                const cv::Point q = cv::Point(x, y) - c.shift;
                const float expected = src_bounds.contains(q) ? base + weight * src.at<float>(q) : base;
                ASSERT_EQ(dst.at<float>(y, x), expected) << "at (" << x << ", " << y << ")";
            }
        }
    }
}
