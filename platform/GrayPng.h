// Fast decoder for the one PNG form the library's writers produce: 8-bit
// grayscale, not interlaced, chunks IHDR, IDAT..., IEND. Inflated with zlib,
// as libpng inflates, and unfiltered in place in the image's own buffer, it
// takes such a file when cv::imread(IMREAD_GRAYSCALE) takes it and gives the
// same pixels. Every other form is left to cv::imread, so the caller keeps one
// decoder for all images.
// Beside it, GrayPngStream decodes the same form from a file piece by piece,
// so that a reader can work on the first rows while the rest still inflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace lumo::platform {

// A byte stream is at most 2^31 - 1 bytes, so its PNG is smaller than this; a
// larger file is no byte container and is left to cv::imread.
constexpr std::int64_t kLargestGrayPngFile = std::int64_t(1) << 31;

enum class GrayPngResult {
    Decoded,      // image holds the pixels
    Unsupported,  // not the form this decoder reads (or not a PNG): ask cv::imread
    Corrupt,      // a PNG of this form that cannot be what it claims: no image
};

// Decodes the file bytes [data, data + size). Chunk CRCs and the zlib stream's
// adler32 are checked; a size the compressed data cannot inflate to is refused
// before anything is allocated. A zlib window below 32 KiB that is smaller
// than the rows is Unsupported: libpng's verdict on matches beyond it depends
// on how it splits its inflate calls, so cv::imread judges such a file. The IDAT payloads are joined in place, so the
// bytes are changed whatever the result. image is only set when Decoded: a
// continuous CV_8UC1 matrix, the front of the buffer the rows were inflated
// into (height bytes longer than the pixels). Throws only when the memory for
// the image cannot be had.
GrayPngResult decodeGrayPng(std::uint8_t* data, std::size_t size, cv::Mat& image);

// decodeGrayPng of a file, read through a small buffer and inflated with
// zlib's streaming inflater straight into the caller's pixels, row after row:
// only the buffer, the inflater and the image are held, never the file. It
// accepts exactly what decodeGrayPng accepts and gives the same pixels; as
// the verdict on a file comes only at its end, anything else simply fails,
// and the whole-file read judges the file then.
class GrayPngStream {
public:
    // Called with the number of pixel bytes, from the front, that are final:
    // the decoder never touches them again (it holds back the last finished
    // row, which the next one is unfiltered against). Returning false stops
    // the decode.
    using Progress = std::function<bool(std::size_t finalBytes)>;

    GrayPngStream();
    ~GrayPngStream();
    GrayPngStream(const GrayPngStream&) = delete;
    GrayPngStream& operator=(const GrayPngStream&) = delete;

    // Opens a Windows-form path and reads the signature and IHDR. True when
    // the header is of the fast form and the file could hold that many rows;
    // width() and height() are then known. False for any other file.
    bool open(const std::string& path);
    std::size_t width() const;
    std::size_t height() const;

    // Decodes the opened file into pixels (width() x height() bytes, rows
    // packed), calling progress after every 64 KiB or so of final rows and
    // once when every row is final. True when the whole file is of the fast
    // form, every chunk CRC and the adler32 match and the rows are exactly
    // the image. False otherwise, or when progress stopped it; the pixels are
    // then of no use. Throws only when the inflater gets no memory.
    bool decode(std::uint8_t* pixels, const Progress& progress);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumo::platform
