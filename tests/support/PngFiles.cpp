// PNG encoders of the tests: hand-filtered rows through zlib, and OpenCV's.
#include "tests/support/PngFiles.h"

#include <cstdlib>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace lumo::test {

namespace {

// Returns whichever of a (left), b (up) and c (upper left) lies closest to a + b - c, with ties
// going to a, then b. For 10, 20, 15 the estimate is 15, the distances are 5, 5, 0, and c wins.
// The tie order must match the decoder's, or pixels decode wrongly.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

std::string ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, int interlace)
{
    std::string data = bigEndian32(width) + bigEndian32(height);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colourType);
    data += '\0';  // compression
    data += '\0';  // filter method
    data += static_cast<char>(interlace);
    return pngChunk("IHDR", data);
}

std::string zlibCompress(const std::string& raw, int level)
{
    // size goes in as the buffer's capacity and comes back as the bytes written, which is why the
    // string is cut down afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    const int status = compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                                 reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), level);
    if (status != Z_OK) throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Needs a single-channel 8-bit image. Predictors come from the original pixels, not from filtered
// bytes, and neighbours outside the image count as 0. With filter 1, the row 10, 13, 5 becomes 1,
// 10, 3, 248, since 5 - 13 wraps modulo 256.
std::string filterRow(const cv::Mat& image, int y, int filter)
{
    std::string row(1, static_cast<char>(filter));
    for (int x = 0; x < image.cols; ++x) {
        const int value = image.at<std::uint8_t>(y, x);
        const int left = x > 0 ? image.at<std::uint8_t>(y, x - 1) : 0;
        const int up = y > 0 ? image.at<std::uint8_t>(y - 1, x) : 0;
        const int upLeft = x > 0 && y > 0 ? image.at<std::uint8_t>(y - 1, x - 1) : 0;
        int predictor = 0;
        switch (filter) {
        case 1: predictor = left; break;
        case 2: predictor = up; break;
        // The sum is taken in int, so 200 and 100 average to 150 instead of overflowing a byte.
        case 3: predictor = (left + up) / 2; break;
        case 4: predictor = paeth(left, up, upLeft); break;
        default: break;
        }
        row += static_cast<char>((value - predictor) & 0xFF);
    }
    return row;
}

std::string filteredRows(const cv::Mat& image, int filter)
{
    std::string raw;
    for (int y = 0; y < image.rows; ++y) raw += filterRow(image, y, filter == kMixed ? y % 5 : filter);
    return raw;
}

std::string idatChunks(const std::string& stream, std::size_t idatSize)
{
    std::string chunks;
    // idatSize must be above zero, or the loop never advances. Ten bytes cut by four give chunks
    // of 4, 4 and 2.
    for (std::size_t at = 0; at < stream.size(); at += idatSize) {
        chunks += pngChunk("IDAT", stream.substr(at, idatSize));
    }
    return chunks;
}

std::string handBuiltPng(const cv::Mat& image, int filter, const HandPng& form)
{
    // All rows form one zlib stream before it is cut, so a chunk boundary may fall anywhere, even
    // inside a row.
    const std::string stream = zlibCompress(filteredRows(image, filter), form.level);
    return pngSignature() + ihdr(image.cols, image.rows) + form.beforeData + idatChunks(stream, form.idatSize) +
           form.afterData + pngChunk("IEND", "");
}

std::string encodeWithOpenCv(const cv::Mat& image, const std::vector<int>& params)
{
    std::vector<std::uint8_t> bytes;
    if (!cv::imencode(".png", image, bytes, params)) throw std::runtime_error("imencode failed");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lumo::test
