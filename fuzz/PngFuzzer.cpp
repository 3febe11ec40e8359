// libFuzzer target for the fast grayscale PNG decoder. Every input is decoded
// as a file and by OpenCV's own PNG reader, and the two must agree both ways:
// a file the decoder accepts, OpenCV reads with the very same pixels; a file
// the decoder calls corrupt, OpenCV refuses too, unless a chunk CRC, the
// adler32 or the zlib stream's length is wrong, which OpenCV only warns about.
// (Whatever the decoder leaves to OpenCV is OpenCV's verdict by definition.)
// A disagreement stops the run with the input kept. The streaming decoder
// reads the same bytes from a file: it may refuse what the whole-file decoder
// takes (the load then reads the file whole), but what it accepts the
// whole-file decoder must accept, with the same pixels.
//
// Random bytes rarely pass a CRC, so the custom mutator keeps most mutants
// well-formed: it mends the chunk CRCs after libFuzzer's mutation (not always,
// so broken CRCs are fed too), and now and then starts afresh from a PNG that
// OpenCV encodes, or from the input's bytes taken as filtered rows and
// compressed with zlib, which reaches the filters with any filter byte and any
// row count against the header's size; that stream's window is drawn too, and
// sometimes its header made to declare less than the matches use.
#include <algorithm>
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

// data compressed by zlib at a drawn level and window. Now and then the
// header is made to declare a smaller window than the encoder used, so that
// matches may reach further back than the window (the check bits mended).
std::vector<std::uint8_t> zlibStream(const std::uint8_t* data, std::size_t size, std::mt19937& rng)
{
    z_stream z{};
    const int windowBits = 9 + static_cast<int>(rng() % 7);
    if (deflateInit2(&z, static_cast<int>(rng() % 10), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::vector<std::uint8_t> stream(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const int status = deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) return {};
    if (rng() % 4 == 0) {
        const unsigned declared = rng() % static_cast<unsigned>(windowBits - 7);  // CINFO, window 2^(CINFO + 8)
        stream[0] = static_cast<std::uint8_t>((declared << 4) | 8);
        stream[1] = static_cast<std::uint8_t>(stream[1] & 0xe0);
        stream[1] = static_cast<std::uint8_t>(stream[1] + (31 - ((stream[0] << 8) | stream[1]) % 31) % 31);
    }
    return stream;
}

// The input's bytes as the inflated rows of a gray image whose size is drawn
// near the one they would fill. Mostly unchanged; sometimes with every filter
// byte made valid, and sometimes made longer than the smallest window and
// then written twice, so that matches reach further back than that window.
std::vector<std::uint8_t> rowsCompressedByZlib(const std::uint8_t* data, std::size_t size, std::mt19937& rng)
{
    std::vector<std::uint8_t> rows(data, data + size);
    const bool repeated = rng() % 4 == 0;
    if (repeated) {
        const std::size_t unit = std::max<std::size_t>(size, 257 + rng() % 800);
        while (rows.size() < unit) rows.push_back(static_cast<std::uint8_t>(rng()));
        const std::vector<std::uint8_t> once = rows;
        rows.insert(rows.end(), once.begin(), once.end());
    }
    const std::uint32_t width = 1 + rng() % 24;
    if (repeated || rng() % 2 == 0) {
        for (std::size_t at = 0; at < rows.size(); at += width + 1) rows[at] = static_cast<std::uint8_t>(rows[at] % 5);
    }
    std::uint32_t height = static_cast<std::uint32_t>(rows.size() / (width + 1));
    if (rng() % 4 == 0) height += rng() % 3;
    if (height == 0) height = 1;
    const std::vector<std::uint8_t> stream = zlibStream(rows.data(), rows.size(), rng);
    if (stream.empty()) return {};
    std::vector<std::uint8_t> png(kPngSignature, kPngSignature + 8);
    std::vector<std::uint8_t> header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    putChunk(png, "IHDR", header.data(), header.size());
    putChunk(png, "IDAT", stream.data(), stream.size());
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

// True when a chunk CRC up to IEND is wrong, or the joined IDAT data is no
// zlib stream of exactly the rows of the header's size with its adler32 and
// nothing after it: what OpenCV's reader only warns about, once it has the
// rows. A stream that cannot inflate to the header's size has no such excuse;
// neither has a file that OpenCV refuses anyway.
bool checksumOrLengthWrong(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 + 25) return false;
    const std::uint64_t width = readBigEndian32(data + 16), height = readBigEndian32(data + 20);
    const std::uint64_t filteredBytes = height * (width + 1);
    std::vector<std::uint8_t> stream;
    bool crcWrong = false;
    std::size_t offset = 8;
    while (offset + 12 <= size) {
        const std::uint32_t length = readBigEndian32(data + offset);
        if (length > size - offset - 12) break;
        const std::uint8_t* type = data + offset + 4;
        if (crc32(0, type, length + 4) != readBigEndian32(type + 4 + length)) crcWrong = true;
        if (std::memcmp(type, "IDAT", 4) == 0) stream.insert(stream.end(), type + 4, type + 4 + length);
        offset += std::size_t(length) + 12;
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    if (crcWrong) return true;
    // Deflate's best case is a 258-byte match in two bits.
    if (filteredBytes / 1032 > stream.size()) return false;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(filteredBytes) + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rows.size());
    const int status = inflate(&z, Z_FINISH);
    const bool exact = status == Z_STREAM_END && z.total_out == filteredBytes && z.avail_in == 0;
    inflateEnd(&z);
    return !exact;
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
    using lumo::platform::GrayPngResult;
    std::vector<std::uint8_t> bytes(data, data + size);
    cv::Mat fast;
    const cv::Mat streamed = streamDecoded(data, size);
    const GrayPngResult result = lumo::platform::decodeGrayPng(bytes.data(), bytes.size(), fast);
    if (result != GrayPngResult::Decoded) {
        if (!streamed.empty()) __builtin_trap();
    } else {
        if (fast.type() != CV_8UC1 || !fast.isContinuous() || fast.empty()) __builtin_trap();
        if (!streamed.empty()) {
            if (streamed.size() != fast.size()) __builtin_trap();
            if (std::memcmp(streamed.data, fast.data, fast.total()) != 0) __builtin_trap();
        }
    }
    // Left to OpenCV: the reader's verdict is OpenCV's own.
    if (result == GrayPngResult::Unsupported) return 0;

    cv::Mat reference;
    try {
        const std::vector<std::uint8_t> file(data, data + size);
        reference = cv::imdecode(file, cv::IMREAD_GRAYSCALE);
    } catch (const std::exception&) {
    }
    if (result == GrayPngResult::Corrupt) {
        if (!reference.empty() && !checksumOrLengthWrong(data, size)) __builtin_trap();
        return 0;
    }
    if (reference.size() != fast.size() || reference.type() != fast.type()) __builtin_trap();
    for (int y = 0; y < fast.rows; ++y) {
        if (std::memcmp(fast.ptr(y), reference.ptr(y), fast.cols) != 0) __builtin_trap();
    }
    return 0;
}
