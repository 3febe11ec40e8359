// PNG encoders for tests that need files of the fast grayscale form written
// other ways than by the library: rows filtered by hand with any filter type
// and compressed with zlib, or OpenCV's own encoder with its settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lumo::test {

// The IHDR chunk of an image of the given form.
std::string ihdr(std::uint32_t width, std::uint32_t height, int bitDepth = 8, int colourType = 0, int interlace = 0);

// zlib's compress2 at the given level.
std::string zlibCompress(const std::string& raw, int level = 6);

// Filter choice per row: one type (0 to 4) for every row, or (kMixed) type y % 5.
constexpr int kMixed = -1;

// One row of an 8-bit grayscale image as the encoder writes it: the filter
// byte, then each byte minus its predictor.
std::string filterRow(const cv::Mat& image, int y, int filter);
std::string filteredRows(const cv::Mat& image, int filter);

// The zlib stream cut into IDAT chunks of at most idatSize bytes.
std::string idatChunks(const std::string& stream, std::size_t idatSize);

struct HandPng {
    std::string beforeData;  // chunks between IHDR and the first IDAT
    std::size_t idatSize = 1 << 20;
    std::string afterData;  // chunks between the last IDAT and IEND
    int level = 6;
};

// A gray PNG of image with rows filtered by hand.
std::string handBuiltPng(const cv::Mat& image, int filter, const HandPng& form = {});

// The bytes cv::imencode writes for image with these parameters.
std::string encodeWithOpenCv(const cv::Mat& image, const std::vector<int>& params);

}  // namespace lumo::test
