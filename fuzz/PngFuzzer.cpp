// libFuzzer target for the fast grayscale PNG decoder. Every input is decoded
// as a file; whenever the decoder accepts it, OpenCV's own PNG reader must give
// the very same pixels, so a disagreement stops the run with the input kept.
// The streaming decoder reads the same bytes from a file: it may refuse what
// the whole-file decoder takes (the load then reads the file whole), but what
// it accepts the whole-file decoder must accept, with the same pixels.
//
// Random bytes rarely pass a CRC, so the custom mutator keeps most mutants
// well-formed: it mends the chunk CRCs after libFuzzer's mutation (not always,
// so broken CRCs are fed too), and now and then starts afresh from a PNG that
// OpenCV encodes, or from the input's bytes taken as filtered rows and
// compressed with zlib, which reaches the filters with any filter byte and any
// row count against the header's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include "platform/GrayPng.h"
#include "platform/PngFormat.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using lumo::platform::kPngSignature;
using lumo::platform::readBigEndian32;

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    putBigEndian32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    putBigEndian32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// Rewrites the CRC of every whole chunk after the signature.
void mendChunkCrcs(std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 8;
    while (offset + 12 <= size) {
        const std::uint32_t length = readBigEndian32(data + offset);
        if (length > size - offset - 12) return;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, data + offset + 4, length + 4));
        std::uint8_t* stored = data + offset + 8 + length;
        for (int i = 0; i < 4; ++i) stored[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        offset += std::size_t(length) + 12;
    }
}

std::vector<std::uint8_t> encodedByOpenCv(const std::uint8_t* data, std::size_t size, std::mt19937& rng)
{
    const int rows = 1 + static_cast<int>(rng() % 40), cols = 1 + static_cast<int>(rng() % 40);
    cv::Mat image(rows, cols, CV_8UC1);
    for (std::size_t i = 0; i < image.total(); ++i) {
        image.data[i] = size > 0 ? data[i % size] : static_cast<std::uint8_t>(rng());
    }
    std::vector<int> params;
    if (rng() % 2 == 0) params = {cv::IMWRITE_PNG_COMPRESSION, static_cast<int>(rng() % 10)};
    params.push_back(cv::IMWRITE_PNG_STRATEGY);
    params.push_back(static_cast<int>(rng() % 5));
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png, params);
    return png;
}

// The input's bytes, unchanged, as the inflated rows of a gray image whose
// size is drawn near the one they would fill.
std::vector<std::uint8_t> rowsCompressedByZlib(const std::uint8_t* data, std::size_t size, std::mt19937& rng)
{
    const std::uint32_t width = 1 + rng() % 24;
    std::uint32_t height = static_cast<std::uint32_t>(size / (width + 1));
    if (rng() % 4 == 0) height += rng() % 3;
    if (height == 0) height = 1;
    std::vector<std::uint8_t> stream(compressBound(static_cast<uLong>(size)));
    uLongf streamSize = static_cast<uLongf>(stream.size());
    compress2(stream.data(), &streamSize, data, static_cast<uLong>(size), static_cast<int>(rng() % 10));
    std::vector<std::uint8_t> png(kPngSignature, kPngSignature + 8);
    std::vector<std::uint8_t> header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    putChunk(png, "IHDR", header.data(), header.size());
    putChunk(png, "IDAT", stream.data(), streamSize);
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

// True when zlib's own inflate takes the joined IDAT data of a file that the
// fast decoder accepted. libdeflate takes a few streams that zlib refuses (a
// code-length repeat that runs past the last code, for one); when their
// adler32 matches, both inflaters agree on the bytes, and only OpenCV's reader
// refuses the file.
bool zlibTakesImageData(const std::uint8_t* data, std::size_t size, std::size_t inflatedBytes)
{
    std::vector<std::uint8_t> stream;
    std::size_t offset = 8;
    while (offset + 12 <= size) {
        const std::uint32_t length = readBigEndian32(data + offset);
        if (length > size - offset - 12) break;
        if (std::memcmp(data + offset + 4, "IDAT", 4) == 0) {
            stream.insert(stream.end(), data + offset + 8, data + offset + 8 + length);
        }
        offset += std::size_t(length) + 12;
    }
    std::vector<std::uint8_t> out(inflatedBytes + 1);
    uLongf outSize = static_cast<uLongf>(out.size());
    return uncompress(out.data(), &outSize, stream.data(), static_cast<uLong>(stream.size())) == Z_OK;
}

// The input decoded as a file by the streaming decoder; empty when refused.
cv::Mat streamDecoded(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/lumo-png-fuzz-" + std::to_string(::getpid()) + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return cv::Mat();
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    cv::Mat image;
    lumo::platform::GrayPngStream png;
    if (written && png.open(path)) {
        image.create(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1);
        if (!png.decode(image.data, [](std::size_t) { return true; })) image.release();
    }
    std::remove(path.c_str());
    return image;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    std::mt19937 rng(seed);
    const bool isPng = size >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
    const unsigned choice = rng() % 16;
    if (!isPng || choice < 2) {
        const std::vector<std::uint8_t> fresh =
            choice == 1 ? rowsCompressedByZlib(data, size, rng) : encodedByOpenCv(data, size, rng);
        if (!fresh.empty() && fresh.size() <= maxSize) {
            std::memcpy(data, fresh.data(), fresh.size());
            return fresh.size();
        }
    }
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (rng() % 8 != 0) mendChunkCrcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    cv::Mat fast;
    const cv::Mat streamed = streamDecoded(data, size);
    if (lumo::platform::decodeGrayPng(bytes.data(), bytes.size(), fast) != lumo::platform::GrayPngResult::Decoded) {
        if (!streamed.empty()) __builtin_trap();
        return 0;
    }
    if (!streamed.empty()) {
        if (streamed.size() != fast.size()) __builtin_trap();
        if (std::memcmp(streamed.data, fast.data, fast.total()) != 0) __builtin_trap();
    }
    if (fast.type() != CV_8UC1 || !fast.isContinuous() || fast.empty()) __builtin_trap();
    cv::Mat reference;
    try {
        const std::vector<std::uint8_t> file(data, data + size);
        reference = cv::imdecode(file, cv::IMREAD_GRAYSCALE);
    } catch (const std::exception&) {
    }
    const std::size_t inflatedBytes = fast.total() + static_cast<std::size_t>(fast.rows);
    if (reference.empty() && !zlibTakesImageData(data, size, inflatedBytes)) return 0;
    if (reference.size() != fast.size() || reference.type() != fast.type()) __builtin_trap();
    for (int y = 0; y < fast.rows; ++y) {
        if (std::memcmp(fast.ptr(y), reference.ptr(y), fast.cols) != 0) __builtin_trap();
    }
    return 0;
}
