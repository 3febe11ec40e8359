// Region labels against OpenCV's own labelling and 3x3 dilation: the same
// numbering, the same saturation at 255 and the same grown labels, on seeded
// random images of several sizes and densities and on a few drawn shapes.
#include "ReferenceLoader/RegionLabels.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// What the labelling of a window computed before: 16-bit labels cut to 8 bits.
cv::Mat openCvLabels(const cv::Mat& image)
{
    cv::Mat labels;
    cv::connectedComponents(image, labels, 8, CV_16U);
    labels.convertTo(labels, CV_8U);
    return labels;
}

cv::Mat grown(const cv::Mat& labels)
{
    cv::Mat out;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3), cv::Point(-1, -1));
    cv::dilate(labels, out, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return out;
}

void expectSameAsOpenCv(const cv::Mat& image, const std::string& name)
{
    const cv::Mat expected = openCvLabels(image);
    const cv::Mat expectedGrown = grown(expected);
    const RegionLabels labels(image);
    ASSERT_EQ(labels.rows(), image.rows) << name;
    ASSERT_EQ(labels.cols(), image.cols) << name;
    int mismatches = 0;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            if (labels.at(x, y) != expected.at<uchar>(y, x)) ++mismatches;
            if (labels.grownAt(x, y) != expectedGrown.at<uchar>(y, x)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << name;
}

cv::Mat randomImage(std::mt19937& rng, int rows, int cols, double density)
{
    std::bernoulli_distribution on(density);
    cv::Mat image(rows, cols, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) image.at<uchar>(y, x) = on(rng) ? 255 : 0;
    }
    return image;
}

}  // namespace

TEST(RegionLabels, RandomImagesNumberedAsOpenCvNumbersThem)
{
    struct Case {
        const char* name;
        int rows;
        int cols;
        double density;
    };
    const Case cases[] = {
        {"window sized, sparse: many regions, labels past 255", 96, 96, 0.15},
        {"window sized, half full", 96, 96, 0.5},
        {"window sized, dense", 96, 96, 0.8},
        {"odd rows and columns", 37, 51, 0.35},
        {"sparse, long background runs, odd width", 45, 203, 0.02},
        {"one row", 1, 64, 0.4},
        {"one column", 64, 1, 0.4},
        {"one pixel", 1, 1, 1.0},
        {"tall and narrow", 120, 3, 0.45},
        {"all background", 17, 23, 0.0},
        {"all foreground", 17, 23, 1.0},
    };
    std::mt19937 rng(20261227);
    for (const Case& c : cases) {
        for (int round = 0; round < 8; ++round) {
            expectSameAsOpenCv(randomImage(rng, c.rows, c.cols, c.density),
                               std::string(c.name) + " #" + std::to_string(round));
        }
    }
}

// Regions that start in the second row of a block pair before others start
// in its first row, a diagonal chain joined from the upper right, and a
// U shape whose arms meet late.
TEST(RegionLabels, DrawnShapesNumberedAsOpenCvNumbersThem)
{
    cv::Mat image(40, 40, CV_8UC1, cv::Scalar(0));
    image.at<uchar>(1, 0) = 255;   // second row of the first block pair, first block
    image.at<uchar>(0, 10) = 255;  // first row, later block
    for (int i = 0; i < 12; ++i) image.at<uchar>(4 + i, 30 - i) = 255;  // a diagonal going down-left
    cv::rectangle(image, cv::Rect(5, 20, 2, 15), cv::Scalar(255), cv::FILLED);
    cv::rectangle(image, cv::Rect(15, 20, 2, 15), cv::Scalar(255), cv::FILLED);
    cv::rectangle(image, cv::Rect(5, 34, 12, 2), cv::Scalar(255), cv::FILLED);
    cv::circle(image, cv::Point(30, 30), 5, cv::Scalar(7), cv::FILLED);  // any nonzero value is foreground
    expectSameAsOpenCv(image, "drawn shapes");
}

TEST(RegionLabels, WindowOfALargerImage)
{
    std::mt19937 rng(7);
    const cv::Mat panel = randomImage(rng, 60, 80, 0.3);
    expectSameAsOpenCv(panel(cv::Rect(13, 7, 41, 33)), "window of a larger image");
}

TEST(RegionLabels, AnImageWithoutPixelsHasNoRegions)
{
    struct Case {
        const char* name;
        cv::Mat image;
        int rows;
        int cols;
    };
    const cv::Mat panel(6, 9, CV_8UC1, cv::Scalar(255));
    const Case cases[] = {
        {"no columns", cv::Mat(5, 0, CV_8UC1), 5, 0},
        {"no rows", cv::Mat(0, 5, CV_8UC1), 0, 5},
        {"an empty image", cv::Mat(0, 0, CV_8UC1), 0, 0},
        // A region of a panel image without columns holds no rows either.
        {"a window of no columns", panel(cv::Rect(3, 1, 0, 4)), 0, 0},
        {"a window of no rows", panel(cv::Rect(3, 1, 4, 0)), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionLabels labels(c.image);
        EXPECT_EQ(labels.rows(), c.rows);
        EXPECT_EQ(labels.cols(), c.cols);
    }
}
