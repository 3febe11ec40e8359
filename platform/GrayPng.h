// Fast decoder for the one PNG form the library's writers produce: 8-bit
// grayscale, not interlaced, chunks IHDR, IDAT..., IEND. Inflated with
// libdeflate and unfiltered in place in the image's own buffer, it gives the
// pixels cv::imread(IMREAD_GRAYSCALE) gives for such a file. Every other form
// is left to cv::imread, so the caller keeps one decoder for all images.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace lumo::platform {

enum class GrayPngResult {
    Decoded,      // image holds the pixels
    Unsupported,  // not the form this decoder reads (or not a PNG): ask cv::imread
    Corrupt,      // a PNG of this form that cannot be what it claims: no image
};

// Decodes the file bytes [data, data + size). Chunk CRCs and the zlib stream's
// adler32 are checked; a size the compressed data cannot inflate to is refused
// before anything is allocated. The IDAT payloads are joined in place, so the
// bytes are changed whatever the result. image is only set when Decoded: a
// continuous CV_8UC1 matrix, the front of the buffer the rows were inflated
// into (height bytes longer than the pixels). Throws only when the memory for
// the image cannot be had.
GrayPngResult decodeGrayPng(std::uint8_t* data, std::size_t size, cv::Mat& image);

}  // namespace lumo::platform
