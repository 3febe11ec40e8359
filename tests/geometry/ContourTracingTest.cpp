// Contour tracing of binary images and the cutting of contours at the image
// border, against hand-traced pixel sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MemoryPool.h"
#include "geometry/ContourTracing.h"
#include "tests/support/TestSupport.h"

namespace {

using Contour = std::vector<cv::Point>;
using Contours = std::vector<Contour>;

// A black image of the size with the rectangles set to 255.
cv::Mat imageWith(cv::Size size, const std::vector<cv::Rect>& foreground, const std::vector<cv::Rect>& holes = {})
{
    cv::Mat image = cv::Mat::zeros(size, CV_8UC1);
    // image(r) is a header onto the same pixels, so setTo writes into image itself. The rectangle
    // must lie within the image, or OpenCV throws.
    for (const cv::Rect& r : foreground) image(r).setTo(255);
    // Holes are cut after all the foreground is drawn, so a hole wins wherever it overlaps a
    // rectangle.
    for (const cv::Rect& r : holes) image(r).setTo(0);
    return image;
}

// An image drawn row by row: '#' is foreground (255), anything else background.
cv::Mat imageFrom(const std::vector<std::string>& rows)
{
    // The width is taken from the first row, so there must be at least one row, and the others
    // must be at least as long as the first.
    cv::Mat image = cv::Mat::zeros(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') image.at<uchar>(y, x) = 255;
        }
    }
    return image;
}

// A contour along the left edge of a 100×100 image: 'B' gives a point on the
// border (x = 0), anything else a point inside (x = 5); point i has y = i + 1.
Contour contourFromPattern(const std::string& pattern)
{
    Contour contour;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The pattern "IB" gives (5, 1) and (0, 2). The growing y makes every point distinct, so a
        // piece can be matched to its indexes without doubt, and starting at 1 keeps an inside
        // point off the top border.
        contour.emplace_back(pattern[i] == 'B' ? 0 : 5, static_cast<int>(i) + 1);
    }
    return contour;
}

// Indexes may repeat and need not ascend, which lets a test write a closed piece, with point 0 at
// both ends, or one that wraps past the end of the contour.
Contour pointsAt(const Contour& contour, const std::vector<int>& indexes)
{
    Contour points;
    for (int i : indexes) points.push_back(contour[static_cast<std::size_t>(i)]);
    return points;
}

// Both ends are included: indexRange(6, 9) gives 6, 7, 8, 9. If from is greater than to, the
// result is empty.
std::vector<int> indexRange(int from, int to)
{
    std::vector<int> indexes;
    for (int i = from; i <= to; ++i) indexes.push_back(i);
    return indexes;
}

// Mostly describes pieces that wrap past the end: joining 6 … 9 with 0 … 3 gives the order 6, 7,
// 8, 9, 0, 1, 2, 3. The first list is taken by value, so the caller's copy stays as it was.
std::vector<int> joined(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(ContourTracing, TracesHandComputedBoundaries)
{
    struct Case {
        std::string name;
        cv::Mat image;
        Contours contours;
        std::vector<int> ids;
    };
    // The sequences are compared point by point, so the starting pixel and the direction count.
    // With y pointing down, an outer contour starts at its top-left pixel and goes down the left
    // side first, and the closed ones do not repeat their start. The inner contour of the hole
    // does: it begins and ends with (2, 3).
    const std::vector<Case> cases = {
        {"a 3x3 square: one outer contour, its right column starts nothing",
         imageWith({10, 10}, {{3, 3, 3, 3}}),
         {{{3, 3}, {3, 4}, {3, 5}, {4, 5}, {5, 5}, {5, 4}, {5, 3}, {4, 3}}},
         {0}},
        {"an isolated pixel is a one-point contour", imageWith({10, 10}, {{4, 4, 1, 1}}), {{{4, 4}}}, {0}},
        {"a run into the last column is walked through it",
         imageWith({6, 3}, {{2, 1, 4, 1}}),
         {{{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
         {0}},
        {"the last column never starts a trace", imageWith({4, 4}, {{3, 1, 1, 2}}), {}, {}},
        {"two squares in the same rows, numbered by their left ends",
         imageWith({10, 5}, {{5, 1, 2, 2}, {1, 1, 2, 2}}),
         {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}, {{5, 1}, {5, 2}, {6, 2}, {6, 1}}},
         {0, 1}},
        {"a hole gives an inner contour with the id of its region",
         imageWith({7, 7}, {{1, 1, 5, 5}}, {{3, 3, 1, 1}}),
         {{{1, 1},
           {1, 2},
           {1, 3},
           {1, 4},
           {1, 5},
           {2, 5},
           {3, 5},
           {4, 5},
           {5, 5},
           {5, 4},
           {5, 3},
           {5, 2},
           {5, 1},
           {4, 1},
           {3, 1},
           {2, 1}},
          {{2, 3}, {3, 2}, {4, 3}, {3, 4}, {2, 3}}},
         {0, 0}},
        {"a region filling the image runs along its edges",
         imageWith({3, 3}, {{0, 0, 3, 3}}),
         {{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}}},
         {0}},
        {"a diagonal line is one 8-connected region",
         [] {
             cv::Mat image = cv::Mat::zeros(5, 5, CV_8UC1);
             // These pixels are 1 and not 255, so the case also shows that any non-zero value is
             // foreground.
             for (int i = 1; i < 4; ++i) image.at<uchar>(i, i) = 1;
             return image;
         }(),
         {{{1, 1}, {2, 2}, {3, 3}}},
         {0}},
        // The trace ends where it meets its own start, or any traced pixel,
        // so it does not walk back along a one-pixel arm.
        {"an L: down the stem, then along the foot",
         imageFrom({"......", ".#....", ".#....", ".###..", "......"}),
         {{{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}}},
         {0}},
        {"a plus: the four arm ends, the centre never reached",
         imageFrom({".....", "..#..", ".###.", "..#..", "....."}),
         {{{2, 1}, {1, 2}, {2, 3}, {3, 2}}},
         {0}},
        {"a U reaching the image edges",
         imageFrom({"#.#", "#.#", "###"}),
         {{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}}},
         {0}},
        {"a ring open to the right, joined diagonally",
         imageFrom({"###.", ".#.#", "###."}),
         {{{0, 0}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 1}, {2, 0}, {1, 0}}},
         {0}},
        {"isolated pixels in the first column, a region in the last one only",
         imageFrom({"#.#", "..#", "#.#"}),
         {{{0, 0}}, {{0, 2}}},
         {0, 1}},
        {"an empty image", imageWith({5, 5}, {}), {}, {}},
        {"one column only", imageWith({1, 4}, {{0, 0, 1, 4}}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ids = {9, 9, 9};  // cleared first
        // The ids are filled by this call and checked by the next statement; entry i belongs to
        // contour i, so a region with a hole has its id twice, as in {0, 0}.
        EXPECT_EQ(traceComponentContours(c.image, ids), c.contours);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(ContourTracing, ImagesOutsideTheContractGiveNothing)
{
    const std::vector<cv::Mat> images = {cv::Mat(), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(255)),
                                         cv::Mat(4, 4, CV_16UC1, cv::Scalar(255)),
                                         cv::Mat(4, 4, CV_32FC1, cv::Scalar(1))};
    for (const cv::Mat& image : images) {
        // An empty cv::Mat reports type 0, the same as CV_8UC1. A check of the type alone would
        // not turn it away.
        SCOPED_TRACE(image.type());
        // The entry put in beforehand shows that the ids are cleared even when the image is
        // rejected.
        std::vector<int> ids = {1};
        EXPECT_TRUE(traceComponentContours(image, ids).empty());
        EXPECT_TRUE(ids.empty());
    }
}

TEST(ContourTracing, EveryTraceEnds)
{
    // A checkerboard: every foreground pixel touches others only diagonally.
    cv::Mat image = cv::Mat::zeros(9, 9, CV_8UC1);
    for (int y = 0; y < 9; ++y) {
        // Pixels with an even x + y are foreground, so all four corners and parts of every edge
        // are set, which makes the traces meet the image limits as well.
        for (int x = 0; x < 9; ++x) image.at<uchar>(y, x) = (x + y) % 2 == 0 ? 255 : 0;
    }
    std::vector<int> ids;
    const Contours contours = traceComponentContours(image, ids);
    // This has to be fatal, because front() on an empty vector below would be undefined. No
    // sequence is compared here: what matters is that the call returns, and that its points lie on
    // the foreground.
    ASSERT_FALSE(contours.empty());
    EXPECT_EQ(ids.size(), contours.size());
    EXPECT_EQ(ids.front(), 0);
    for (const Contour& contour : contours) {
        // at() with a point takes x and y from the point, whereas at() with two numbers takes the
        // row first.
        for (const cv::Point& p : contour) EXPECT_EQ(image.at<uchar>(p), 255);
    }
}

TEST(ContourTracing, SplitKeepsTheStretchesOffTheBorder)
{
    struct Case {
        std::string name;
        std::string pattern;
        std::vector<std::vector<int>> segments;  // point indexes of each piece
    };
    // In "IIIBBBBIII" points 3 … 6 are a border run of four, which cuts. The piece starts at the
    // last border point, 6, goes on through 7, 8, 9, wraps to 0, 1, 2 and ends at the first border
    // point, 3. So each piece of a cut contour keeps one border point at either end, while an
    // uncut contour is closed by repeating point 0.
    const std::vector<Case> cases = {
        {"never on the border: whole and closed", "IIIIII", {{0, 1, 2, 3, 4, 5, 0}}},
        {"three border points do not cut", "IIIBBBIIII", {joined(indexRange(0, 9), {0})}},
        {"four border points cut", "IIIBBBBIII", {joined(indexRange(6, 9), indexRange(0, 3))}},
        {"a run at the end", "IIIIIIIIIIBBBBBBBBBB", {joined({19}, indexRange(0, 10))}},
        {"a run that wraps past the end", "BBBBBIIIIIIIIIIBBBBB", {indexRange(4, 15)}},
        {"a run at the start and one inside",
         "BBBBIIIIIIBBBBIIIIII",
         {indexRange(3, 10), joined(indexRange(13, 19), {0})}},
        {"two runs inside", "IIBBBBIIBBBBII", {indexRange(5, 8), joined(indexRange(11, 13), indexRange(0, 2))}},
        {"a short run beside a long one", "IBBBIIBBBBBI", {joined(indexRange(10, 11), indexRange(0, 6))}},
        {"wholly on the border", "BBBBB", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Contour contour = contourFromPattern(c.pattern);
        Contours segments = {{{1, 1}}};  // cleared first
        std::vector<int> ids = {5};
        splitContoursAtBorder({contour}, {100, 100}, segments, ids);
        Contours expected;
        for (const std::vector<int>& indexes : c.segments) expected.push_back(pointsAt(contour, indexes));
        EXPECT_EQ(segments, expected);
        // There is one id for each piece, and all are 0 because only one contour goes in. Where no
        // piece is expected, the ids must be empty too.
        EXPECT_EQ(ids, std::vector<int>(c.segments.size(), 0));
    }
}

TEST(ContourTracing, SplitAtTheTopBorderAndTheFarEdges)
{
    // Points 10 … 20 on the top border (x 0 … 10, y = 0), the others inside.
    Contour contour;
    // These ten points are indexes 0 … 9, the eleven on the top border are 10 … 20 and the last
    // nine are 21 … 29, so n is 30.
    for (int i = 0; i < 10; ++i) contour.emplace_back(20, 30 - i);
    for (int x = 0; x <= 10; ++x) contour.emplace_back(x, 0);
    for (int i = 0; i < 9; ++i) contour.emplace_back(11 + i, 5);
    const int n = static_cast<int>(contour.size());
    Contours segments;
    std::vector<int> ids;
    splitContoursAtBorder({contour}, {50, 50}, segments, ids);
    ASSERT_EQ(segments.size(), 1u);
    // The piece leaves the border at index 20, runs to 29, wraps to 0 and meets the border again
    // at 10. That is 10 + 11 = 21 points.
    EXPECT_EQ(segments[0], pointsAt(contour, joined(indexRange(20, n - 1), indexRange(0, 10))));
    EXPECT_EQ(segments[0].size(), static_cast<std::size_t>(n - 20 + 11));

    // The right column and the bottom row are the border too.
    const Contour farEdges = {{2, 2}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {5, 5}, {4, 7}, {3, 7}, {2, 7}, {1, 7}, {2, 4}};
    // In an image 10 wide and 8 high the last column is x = 9 and the last row y = 7. Points 1 … 4
    // and 6 … 9 are therefore runs of four, and both cut. The output vectors still hold the
    // previous result, which this call must replace.
    splitContoursAtBorder({farEdges}, {10, 8}, segments, ids);
    EXPECT_EQ(segments, Contours({pointsAt(farEdges, {4, 5, 6}), pointsAt(farEdges, {9, 10, 0, 1})}));
    EXPECT_EQ(ids, std::vector<int>({0, 0}));
}

TEST(ContourTracing, SplitNumbersPiecesByTheirContour)
{
    // The first contour lies wholly on the border and the second is empty, so neither yields a
    // piece. They still use up the numbers 0 and 1: an id is the position in the input, not a
    // count of the contours that left something.
    const Contours contours = {
        contourFromPattern("BBBB"), {}, contourFromPattern("IIBBBBII"), contourFromPattern("III")};
    Contours segments;
    std::vector<int> ids;
    splitContoursAtBorder(contours, {100, 100}, segments, ids);
    EXPECT_EQ(ids, std::vector<int>({2, 3}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], pointsAt(contours[2], {5, 6, 7, 0, 1, 2}));
    EXPECT_EQ(segments[1], pointsAt(contours[3], {0, 1, 2, 0}));
}

TEST(ContourTracing, TracedRegionCutByTheBorderBecomesAnOpenPolyline)
{
    // A 4x3 block in the top-left corner of a 10x10 image.
    const cv::Mat image = imageWith({10, 10}, {{0, 0, 4, 3}});
    std::vector<int> ids;
    const Contours contours = traceComponentContours(image, ids);
    ASSERT_EQ(contours.size(), 1u);
    Contours segments;
    // The ids from the trace are overwritten here, and afterwards they refer to positions in
    // contours, not to regions.
    splitContoursAtBorder(contours, image.size(), segments, ids);
    // Only the stretch along x = 3 and y = 2 is inside the image.
    ASSERT_EQ(segments.size(), 1u);
    // The outline has ten points, and six of them, from (3, 0) along the top to (0, 0) and down to
    // (0, 2), form a border run that wraps past the end of the list. The piece is what remains,
    // with (0, 2) and (3, 0) as its border ends.
    EXPECT_EQ(segments[0], Contour({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 1}, {3, 0}}));
    EXPECT_EQ(ids, std::vector<int>({0}));
}

TEST(ContourTracing, TheSameResultsWithThePoolOn)
{
    lumo::test::TempFolder folder;
    // The first block touches the top and left borders, the second lies inside and has a hole, and
    // the third touches the right and bottom borders, so both cut and uncut contours reach the
    // splitting.
    const cv::Mat image = imageWith({30, 20}, {{0, 0, 8, 6}, {10, 5, 6, 6}, {25, 10, 5, 10}}, {{12, 7, 2, 2}});
    std::vector<int> traceIds;
    const Contours contours = traceComponentContours(image, traceIds);
    Contours segmentsOff;
    std::vector<int> idsOff;
    // The image is traced only once. Both runs split the same contours, so a difference can come
    // only from the splitting.
    splitContoursAtBorder(contours, image.size(), segmentsOff, idsOff);

    initMemoryPool();
    // A pool that stayed disabled would make the second run a plain repetition of the first.
    ASSERT_FALSE(poolSpace.isDisabled());
    Contours segmentsOn;
    std::vector<int> idsOn;
    splitContoursAtBorder(contours, image.size(), segmentsOn, idsOn);
    releaseMemoryPool();
    EXPECT_EQ(segmentsOn, segmentsOff);
    EXPECT_EQ(idsOn, idsOff);
    // Two empty results would also be equal, so this makes sure that there was something to
    // compare.
    EXPECT_FALSE(segmentsOff.empty());
}
