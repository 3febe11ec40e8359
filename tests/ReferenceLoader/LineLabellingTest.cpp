// Labelling conductor lines by the panel image's regions under their window:
// the majority vote and its ties, the one-pixel reach of the dilation, labels
// from 255 on, points outside the window, feature widths, and a window that
// does not lie inside the panel image.
#include "ReferenceLoader/LineLabelling.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

ConductorLine lineThrough(const std::vector<cv::Point2f>& points)
{
    ConductorLine line;
    for (const cv::Point2f& p : points) line.points.emplace_back(p);
    return line;
}

ConvertedWindow window(cv::Rect2f rect, const std::vector<std::vector<cv::Point2f>>& lines)
{
    ConvertedWindow w;
    w.rect = rect;
    for (const auto& points : lines) w.lines.add(lineThrough(points));
    return w;
}

std::vector<cv::Point2f> run(cv::Point2f start, cv::Point2f step, int count)
{
    std::vector<cv::Point2f> points;
    for (int i = 0; i < count; ++i) points.push_back(start + step * static_cast<float>(i));
    return points;
}

}  // namespace

TEST(LineLabelling, MajorityOfPointsChoosesTheLabel)
{
    // Region 1 (found first) along the top rows, region 2 along the bottom.
    cv::Mat panel(20, 30, CV_8UC1, cv::Scalar(0));
    panel(cv::Rect(10, 0, 20, 3)).setTo(255);
    panel(cv::Rect(10, 12, 20, 3)).setTo(255);
    panel(cv::Rect(2, 5, 3, 3)).setTo(255);  // left of the first window: only the second sees it

    struct Case {
        const char* name;
        std::vector<cv::Point2f> points;
        int label;
    };
    const Case cases[] = {
        {"all on background", run({0, 6}, {1, 0}, 5), 0},
        {"outside the window image", run({-5, -5}, {1, 0}, 3), 0},
        {"five on each region: the smaller label",
         [] {
             std::vector<cv::Point2f> points = run({0, 13}, {1, 0}, 5);
             const std::vector<cv::Point2f> top = run({0, 1}, {1, 0}, 5);
             points.insert(points.end(), top.begin(), top.end());
             return points;
         }(),
         1},
        {"more on region 2", run({0, 13}, {1, 0}, 6), 2},
        {"one pixel beside region 1", run({0, 3.4f}, {1, 0}, 4), 1},
    };
    // The window starts at x = 10: line points are in the window's frame.
    ConvertedReferenceData data;
    std::vector<std::vector<cv::Point2f>> lines;
    for (const Case& c : cases) lines.push_back(c.points);
    data.windows.push_back(window({10, 0, 20, 20}, lines));
    data.windows.push_back(window({0, 0, 10, 10}, {run({3, 6}, {0, 0}, 1)}));
    labelLinesByComponents(panel, data);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(data.windows[0].lines.lines[i].label, cases[i].label) << cases[i].name;
    }
    // Each window numbers its own regions: over the whole panel this one would be 2.
    EXPECT_EQ(data.windows[1].lines.lines[0].label, 1);
}

TEST(LineLabelling, WhereRegionsMeetTheLargerLabelWins)
{
    cv::Mat panel(5, 7, CV_8UC1, cv::Scalar(0));
    panel(cv::Rect(0, 0, 3, 5)).setTo(255);  // label 1
    panel(cv::Rect(4, 0, 3, 5)).setTo(255);  // label 2, one background column between
    ConvertedReferenceData data;
    data.windows.push_back(window({0, 0, 7, 5}, {{{3, 2}}}));
    labelLinesByComponents(panel, data);
    EXPECT_EQ(data.windows[0].lines.lines[0].label, 2);
}

TEST(LineLabelling, LabelsFrom255OnCountAs255)
{
    // 300 single pixels three apart: labels 1 to 300 in raster order.
    cv::Mat panel(45, 60, CV_8UC1, cv::Scalar(0));
    for (int j = 0; j < 15; ++j) {
        for (int i = 0; i < 20; ++i) panel.at<uchar>(3 * j, 3 * i) = 255;
    }
    ConvertedReferenceData data;
    // Label 100 is (row 4, column 19); label 260 is (row 12, column 19).
    data.windows.push_back(window({0, 0, 60, 45}, {{{57, 12}}, {{57, 36}}}));
    labelLinesByComponents(panel, data);
    EXPECT_EQ(data.windows[0].lines.lines[0].label, 100);
    EXPECT_EQ(data.windows[0].lines.lines[1].label, 255);
}

TEST(LineLabelling, FeatureWidthsOfFourPointPaths)
{
    struct Case {
        const char* name;
        std::vector<cv::Point2f> path;
        float size;
    };
    const Case cases[] = {
        {"four points", {{0, 0}, {10, 0}, {10, 3}, {0, 3}}, 3},
        {"below the line, still positive", {{0, 0}, {10, 0}, {10, -2}, {0, -2}}, 2},
        {"three points keep their size", {{0, 0}, {10, 0}, {10, 3}}, 7},
        {"five points keep their size", {{0, 0}, {10, 0}, {10, 3}, {0, 3}, {0, 0}}, 7},
    };
    ConvertedReferenceData data;
    data.windows.push_back(window({0, 0, 4, 4}, {}));
    for (const Case& c : cases) {
        FeatureInfo f;
        f.path.points.assign(c.path.begin(), c.path.end());
        f.path.size = 7;
        data.windows[0].features.push_back(f);
    }
    labelLinesByComponents(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), data);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FLOAT_EQ(data.windows[0].features[i].path.size, cases[i].size) << cases[i].name;
    }
}

TEST(LineLabelling, NoWindowsNothingChanges)
{
    ConvertedReferenceData data;
    data.scale = 3;
    labelLinesByComponents(cv::Mat(), data);
    EXPECT_TRUE(data.windows.empty());
    EXPECT_EQ(data.scale, 3.0f);
}

TEST(LineLabelling, AWindowWithoutPixelsLabelsEveryLineZero)
{
    struct Case {
        const char* name;
        cv::Rect2f rect;
    };
    // The rectangle rounds with halves to even: a width of 0.5 is no column.
    const Case cases[] = {
        {"zero width", {3, 2, 0, 5}},
        {"zero height", {3, 2, 5, 0}},
        {"a width that rounds to zero", {3, 2, 0.5f, 5}},
        {"zero width on the panel's right edge", {8, 0, 0, 8}},
        {"zero height on the panel's bottom edge", {0, 8, 8, 0}},
        {"no pixels at all", {0, 0, 0, 0}},
    };
    const cv::Mat panel(8, 8, CV_8UC1, cv::Scalar(255));  // foreground wherever a window could look
    for (const cv::Mat& image : {panel, cv::Mat(8, 8, CV_16UC1, cv::Scalar(255))}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (image.depth() == CV_8U ? ", 8-bit panel" : ", 16-bit panel"));
            ConvertedReferenceData data;
            data.windows.push_back(window(c.rect, {{{0, 0}, {1, 0}}, {{0.4f, 0.4f}}}));
            FeatureInfo feature;
            feature.path.points.assign({{0, 0}, {10, 0}, {10, 3}, {0, 3}});
            data.windows[0].features.push_back(feature);
            ASSERT_EQ(data.windows[0].lines.lines[0].label, -1);
            labelLinesByComponents(image, data);
            EXPECT_EQ(data.windows[0].lines.lines[0].label, 0);
            EXPECT_EQ(data.windows[0].lines.lines[1].label, 0);
            EXPECT_FLOAT_EQ(data.windows[0].features[0].path.size, 3);  // widths are set all the same
        }
    }
}

TEST(LineLabelling, WindowOutsideThePanelImageIsAnError)
{
    ConvertedReferenceData data;
    data.windows.push_back(window({5, 5, 10, 10}, {{{1, 1}}}));
    EXPECT_THROW(labelLinesByComponents(cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)), data), cv::Exception);
}

TEST(LineLabelling, WindowsAtThePanelEdgesReadTheirOwnPixels)
{
    // A 20 x 12 panel cut out of a larger image, so its rows are not
    // contiguous; one region at columns 15 to 18, rows 8 to 10, and a second
    // one at the top-left corner.
    cv::Mat larger(20, 30, CV_8UC1, cv::Scalar(0));
    const cv::Mat panel = larger(cv::Rect(3, 2, 20, 12));
    panel(cv::Rect(15, 8, 4, 3)).setTo(255);
    panel(cv::Rect(0, 0, 2, 2)).setTo(255);
    struct Case {
        const char* name;
        cv::Rect2f rect;
        cv::Point2f point;  // in the window's frame
        bool throws;
        int label;
    };
    const Case cases[] = {
        {"ends at the right and bottom edges", {14, 7, 6, 5}, {2, 2}, false, 1},
        {"two pixels from the region", {12, 6, 8, 6}, {1, 0}, false, 0},
        {"on the region, from a larger window", {12, 6, 8, 6}, {4, 3}, false, 1},
        {"inside, away from the edges", {13, 6, 5, 5}, {3, 3}, false, 1},
        {"at the top-left corner", {0, 0, 5, 5}, {0.4f, 0.4f}, false, 1},
        {"no pixels", {4, 4, 0, 3}, {0, 0}, false, 0},
        {"one column past the right edge", {15, 7, 6, 5}, {2, 2}, true, 0},
        {"one row past the bottom edge", {14, 8, 6, 5}, {2, 2}, true, 0},
        {"left of the panel", {-1, 0, 5, 5}, {1, 1}, true, 0},
    };
    for (const Case& c : cases) {
        ConvertedReferenceData data;
        data.windows.push_back(window(c.rect, {{c.point}}));
        if (c.throws) {
            EXPECT_THROW(labelLinesByComponents(panel, data), cv::Exception) << c.name;
            continue;
        }
        labelLinesByComponents(panel, data);
        EXPECT_EQ(data.windows[0].lines.lines[0].label, c.label) << c.name;
    }
}
