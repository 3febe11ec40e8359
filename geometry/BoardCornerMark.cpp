// Board-corner mark search: two edge templates matched on the reduced binary
// image, their shifted scores summed, and a diagonal walk from one image corner.
#include "geometry/BoardCornerMark.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace {

const double kBinaryThreshold = 180.0;
const double kReduction = 0.25;
const int kEnlargement = 4;  // back from reduced to full-image pixels
const int kBand = 4;         // half the thickness of an edge template
const int kLength = 25;      // length of an edge template
const float kWeight = 0.5f;  // of each template's score

// Per corner: the first of the four white columns of the vertical edge
// template and the shift of its match map, then the same for the horizontal
// edge template. A shift of band (4) puts the point on the first white pixel,
// band − 1 (3) on the last one, so the point is always the board's outermost
// pixel; 100 and 124 = length + 100 − 1 place an edge ahead of or behind the
// point. The top-right corner takes row shift 4 like the other corner whose
// board lies below; with 3 it would report a point one reduced row (four
// pixels) above the board's top edge.
struct CornerLayout {
    int xWhiteCol;
    cv::Point axis_x_offset;
    int yWhiteRow;
    cv::Point axis_y_offset;
};

const CornerLayout kLayouts[4] = {
    {4, {4, -100}, 4, {-100, 4}},  // top-left
    {0, {3, -100}, 4, {124, 4}},   // top-right
    {0, {3, 124}, 0, {124, 3}},    // bottom-right
    {4, {4, 124}, 0, {-100, 3}},   // bottom-left
};

cv::Mat scoreMap(const cv::Mat& small, const CornerLayout& layout)
{
    cv::Mat axis_x_templ = cv::Mat::zeros(kLength, 2 * kBand, CV_8UC1);
    cv::Mat axis_y_templ = cv::Mat::zeros(2 * kBand, kLength, CV_8UC1);
    axis_x_templ.colRange(layout.xWhiteCol, layout.xWhiteCol + kBand).setTo(255);
    axis_y_templ.rowRange(layout.yWhiteRow, layout.yWhiteRow + kBand).setTo(255);

    cv::Mat axis_x_result;
    cv::Mat axis_y_result;
    cv::matchTemplate(small, axis_x_templ, axis_x_result, cv::TM_CCOEFF_NORMED);
    cv::matchTemplate(small, axis_y_templ, axis_y_result, cv::TM_CCOEFF_NORMED);

    cv::Mat axis_result = cv::Mat::zeros(small.size(), axis_x_result.type());
    add_result(axis_result, axis_x_result, layout.axis_x_offset, kWeight);
    add_result(axis_result, axis_y_result, layout.axis_y_offset, kWeight);
    return axis_result;
}

// Diagonal d (0 … rows − 1) starts on the corner's own column, d rows in from
// the corner's own edge, and runs away from both until it leaves the map.
// position follows the walk: it ends on the position found, or on the last one
// examined when none scores above threshold.
bool scanDiagonals(const cv::Mat& axis_result, int corner, float threshold, cv::Point& position)
{
    const int rows = axis_result.rows;
    const int cols = axis_result.cols;
    const bool fromTop = corner == 0 || corner == 1;
    const bool fromLeft = corner == 0 || corner == 3;
    for (int d = 0; d < rows; ++d) {
        const int s = fromTop ? d : rows - 1 - d;
        for (int k = 0; k < cols; ++k) {
            const int x = fromLeft ? k : cols - 1 - k;
            const int y = fromTop ? s - k : s + k;
            if (y < 0 || y >= rows) {
                break;
            }
            position = cv::Point(x, y);
            if (axis_result.at<float>(y, x) > threshold) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void add_result(cv::Mat& dst, const cv::Mat& src, cv::Point shift, float weight)
{
    const cv::Rect dstBounds(0, 0, dst.cols, dst.rows);
    const cv::Rect srcBounds(0, 0, src.cols, src.rows);
    cv::Rect imageRect = dstBounds;
    cv::Rect addRect = srcBounds;
    if (shift.x < 1) {
        addRect.x -= shift.x;
    } else {
        imageRect.x += shift.x;
    }
    if (shift.y < 1) {
        addRect.y -= shift.y;
    } else {
        imageRect.y += shift.y;
    }
    imageRect &= dstBounds;
    addRect &= srcBounds;
    const cv::Size validSize(std::min(imageRect.width, addRect.width), std::min(imageRect.height, addRect.height));
    if (validSize.width <= 0 || validSize.height <= 0) {
        return;
    }
    cv::Mat dstPart = dst(cv::Rect(imageRect.tl(), validSize));
    dstPart += src(cv::Rect(addRect.tl(), validSize)) * weight;
}

bool findBoardCornerMark(const cv::Mat& image, int corner, float threshold, cv::Point& result)
{
    if (corner < 0 || corner > 3 || image.empty() || image.type() != CV_8UC1) {
        return false;
    }
    // A reduced image smaller than a template is OpenCV's to refuse: its
    // exception passes to the caller.
    cv::Mat bin;
    cv::threshold(image, bin, kBinaryThreshold, 255, cv::THRESH_BINARY);
    cv::Mat small;
    cv::resize(bin, small, cv::Size(), kReduction, kReduction, cv::INTER_LINEAR);

    const cv::Mat axis_result = scoreMap(small, kLayouts[corner]);
    if (!scanDiagonals(axis_result, corner, threshold, result)) {
        return false;  // result: the last position examined, in reduced pixels
    }
    result *= kEnlargement;
    return true;
}
