// Line labelling by connected components.
#include "ReferenceLoader/LineLabelling.h"

#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/PointHelpers.h"
#include "ReferenceLoader/ParallelErrors.h"
#include "ReferenceLoader/PixelRounding.h"
#include "ReferenceLoader/RegionLabels.h"

namespace {

// Windows handed out at a time to the threads of the labelling.
constexpr std::size_t kWindowsPerChunk = 8;

// The distance of the third path point from the line through the first two.
void setFeatureWidths(ConvertedWindow& w)
{
    for (FeatureInfo& f : w.features) {
        const auto& points = f.path.points;
        if (points.size() != 4) continue;
        f.path.size = std::fabs(signedDistanceToLine(points[2], lineThroughPoints(points[0], points[1])));
    }
}

// The panel pixels under the window; a rectangle outside the panel image
// raises the matrix library's error here. A window inside the panel gets a
// header of its own over the panel's pixels: a region of the panel image
// would share its reference count, which every thread of the team would then
// raise and lower for each of its windows.
cv::Mat windowImage(const cv::Mat& panelImage, const cv::Rect2f& rect)
{
    const cv::Rect region(roundHalfToEven(rect.x), roundHalfToEven(rect.y), roundHalfToEven(rect.width),
                          roundHalfToEven(rect.height));
    const bool inside = panelImage.dims == 2 && region.x >= 0 && region.width >= 0 && region.y >= 0 &&
                        region.height >= 0 && region.x <= panelImage.cols - region.width &&
                        region.y <= panelImage.rows - region.height;
    if (!inside || region.empty()) return panelImage(region);
    uchar* const first = panelImage.data + static_cast<std::size_t>(region.y) * panelImage.step[0] +
                         static_cast<std::size_t>(region.x) * panelImage.elemSize();
    return cv::Mat(region.height, region.width, panelImage.type(), first, panelImage.step[0]);
}

// 8-bit labels of the window's regions, each grown by one pixel, so that a
// point lying next to a region still hits it; where two regions meet, the
// larger label wins. Labels from 255 on all read as 255. This is the general
// form, kept for panel images other than 8-bit single-channel, where the
// matrix library decides what it accepts.
cv::Mat grownLabels(const cv::Mat& window_image)
{
    if (window_image.empty()) return cv::Mat();  // a window without pixels has no regions
    // The same labelling as with statistics; they would be dropped unused.
    cv::Mat labels;
    cv::connectedComponents(window_image, labels, 8, CV_16U);
    labels.convertTo(labels, CV_8U);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3), cv::Point(-1, -1));
    cv::dilate(labels, labels, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return labels;
}

// The label with most votes; the smallest among equal counts; 0 without votes.
// The labels are 8-bit, so the votes are counted in a table of 256 on the
// stack and read in ascending label order.
using Votes = std::array<int, 256>;

int chosenLabel(const Votes& vote)
{
    int chosen = 0;
    int best = 0;
    for (int label = 1; label < 256; ++label) {
        if (vote[static_cast<std::size_t>(label)] > best) {
            best = vote[static_cast<std::size_t>(label)];
            chosen = label;
        }
    }
    return chosen;
}

// Each point votes for the label under it; points outside the window and on
// the background do not vote. lookUp(x, y) gives the grown label of a pixel
// inside the window.
template <typename LookUp>
int voteLabel(const ConductorLine& line, int rows, int cols, LookUp lookUp)
{
    Votes vote{};
    for (const PolylinePoint& point : line.points) {
        const int x = roundHalfAwayFromZero(point.p.x);
        const int y = roundHalfAwayFromZero(point.p.y);
        if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
        const int label = lookUp(x, y);
        if (label != 0) ++vote[static_cast<std::size_t>(label)];
    }
    return chosenLabel(vote);
}

// The common case: the regions are labelled here on the worker's own thread
// and only the looked-up pixels are grown.
void labelLines(const cv::Mat& window_image, ConvertedWindow& w)
{
    if (window_image.type() == CV_8UC1) {
        const RegionLabels labels(window_image);
        for (ConductorLine& line : w.lines.lines) {
            line.label =
                voteLabel(line, labels.rows(), labels.cols(), [&](int x, int y) { return labels.grownAt(x, y); });
        }
        return;
    }
    const cv::Mat labels = grownLabels(window_image);
    for (ConductorLine& line : w.lines.lines) {
        line.label = voteLabel(line, labels.rows, labels.cols, [&](int x, int y) { return labels.at<uchar>(y, x); });
    }
}

}  // namespace

void labelLinesByComponents(const cv::Mat& panelImage, ConvertedReferenceData& data)
{
    // Windows are labelled independently and each writes only its own lines
    // and features, so they share an OpenMP loop; the panel image is only read.
    // A window costs what its pixels are, and window sizes differ widely.
    lumo::parallelForBalanced(data.windows.size(), kWindowsPerChunk, [&](std::size_t i) {
        ConvertedWindow& w = data.windows[i];
        setFeatureWidths(w);
        labelLines(windowImage(panelImage, w.rect), w);
    });
}
