// The 8-connected foreground regions of a small 8-bit image, numbered as
// OpenCV's block-based labelling numbers them, as 8-bit labels (255 and up
// read as 255), and read through a 3x3 maximum. Labelling one window this way
// needs no worker threads and no image-sized dilation: only the looked-up
// pixels take the maximum of their neighbourhood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

class RegionLabels {
public:
    // image must be CV_8UC1; nonzero pixels are foreground.
    explicit RegionLabels(const cv::Mat& image);

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The label of pixel (x, y) before the growing.
    int at(int x, int y) const
    {
        return labelOf_[static_cast<std::size_t>(provisional_[static_cast<std::size_t>(y) * cols_ + x])];
    }

    // The largest label within one pixel of (x, y), the neighbourhood cut at
    // the image border; (x, y) must lie inside the image.
    int grownAt(int x, int y) const;

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<int> provisional_;       // per pixel, 0 on the background
    std::vector<std::uint8_t> labelOf_;  // per provisional label, the final 8-bit label
};
