// The fast grayscale PNG decoder against cv::imread: the same pixels for every
// file OpenCV's encoder writes and for hand-built files with each row filter,
// imread's own result for every other form, and a clean failure for every way
// a file of the fast form can be broken.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "platform/GrayPng.h"
#include "platform/Platform.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestSupport.h"

namespace platform = lumo::platform;
using lumo::test::bigEndian32;
using lumo::test::encodeWithOpenCv;
using lumo::test::filteredRows;
using lumo::test::handBuiltPng;
using lumo::test::HandPng;
using lumo::test::idatChunks;
using lumo::test::ihdr;
using lumo::test::kMixed;
using lumo::test::pngChunk;
using lumo::test::pngSignature;
using lumo::test::TempFolder;
using lumo::test::zlibCompress;

namespace {

// Noise beside smooth ramps and flat runs, so adaptive filtering picks
// different filters for different rows.
cv::Mat testImage(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    cv::Mat image(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int band = (y / 3) % 3;
            const int value = band == 0 ? static_cast<int>(rng() & 0xFF) : band == 1 ? (x * 7 + y * 3) : 200;
            image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(value);
        }
    }
    return image;
}

platform::GrayPngResult decode(std::string bytes, cv::Mat& image)
{
    return platform::decodeGrayPng(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size(), image);
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    }
    return true;
}

// Writes the bytes to a file and reads it both ways.
struct BothReads {
    cv::Mat fast;
    cv::Mat opencv;
};

BothReads readBoth(const std::string& bytes)
{
    lumo::test::writeTextFile("image.png", bytes);
    // readImage is cv::imread, with a throwing decoder turned into an empty image.
    return {platform::readGrayImage("image.png"), platform::readImage("image.png", cv::IMREAD_GRAYSCALE)};
}

// What the stream decoder made of a file: whether it opened and decoded it,
// the pixels, every count of final bytes it reported, and the bytes each
// report newly called final, copied at the moment of the report.
struct StreamRead {
    bool opened = false;
    bool decoded = false;
    cv::Mat image;
    std::vector<std::size_t> reports;
    std::string finalWhenReported;
};

// Reads the bytes as a file with GrayPngStream; the reader stops the decode
// once it has had stopAfter reports.
StreamRead streamDecode(const std::string& bytes, std::size_t stopAfter = SIZE_MAX)
{
    lumo::test::writeTextFile("stream.png", bytes);
    platform::GrayPngStream png;
    StreamRead read;
    read.opened = png.open("stream.png");
    if (!read.opened) return read;
    read.image.create(static_cast<int>(png.height()), static_cast<int>(png.width()), CV_8UC1);
    read.decoded = png.decode(read.image.data, [&](std::size_t finalBytes) {
        const std::size_t before = read.reports.empty() ? 0 : read.reports.back();
        read.reports.push_back(finalBytes);
        if (finalBytes > before) {
            read.finalWhenReported.append(reinterpret_cast<const char*>(read.image.data) + before, finalBytes - before);
        }
        return read.reports.size() < stopAfter;
    });
    return read;
}

bool streamDecodes(const std::string& bytes)
{
    const StreamRead read = streamDecode(bytes);
    return read.opened && read.decoded;
}

// The stream decoder takes every file the whole-file decoder takes, gives the
// same pixels, and reports rising counts of bytes that were already final
// when reported, up to the whole image.
void expectStreamedLikeWholeFile(const std::string& bytes, const cv::Mat& whole)
{
    const StreamRead read = streamDecode(bytes);
    ASSERT_TRUE(read.opened);
    ASSERT_TRUE(read.decoded);
    EXPECT_TRUE(sameImage(read.image, whole));
    ASSERT_FALSE(read.reports.empty());
    EXPECT_TRUE(std::adjacent_find(read.reports.begin(), read.reports.end(), std::greater_equal<std::size_t>()) ==
                read.reports.end());
    EXPECT_EQ(read.reports.back(), whole.total());
    EXPECT_EQ(read.finalWhenReported, std::string(reinterpret_cast<const char*>(whole.data), whole.total()));
}

// A file of the fast form must be decoded by the fast path itself, into a
// continuous image, and match imread byte for byte; so must its stream decode.
void expectDecodedLikeImread(const std::string& bytes)
{
    cv::Mat direct;
    ASSERT_EQ(decode(bytes, direct), platform::GrayPngResult::Decoded);
    EXPECT_TRUE(direct.isContinuous());
    const BothReads reads = readBoth(bytes);
    ASSERT_FALSE(reads.opencv.empty());
    EXPECT_TRUE(sameImage(direct, reads.opencv));
    EXPECT_TRUE(sameImage(reads.fast, reads.opencv));
    expectStreamedLikeWholeFile(bytes, direct);
}

// Odd and prime sides, and widths around the sixteen-byte blocks of the filters.
const cv::Size kSizes[] = {{1, 1},  {1, 9},  {9, 1},   {2, 2},     {13, 17}, {16, 3},
                           {31, 7}, {47, 5}, {3, 257}, {101, 103}, {256, 4}};

}  // namespace

TEST(GrayPng, OpenCvEncodedFilesDecodeAsImreadDoes)
{
    TempFolder folder;
    const struct {
        const char* name;
        std::vector<int> params;
    } encoders[] = {
        {"defaults (sub filter, fastest level)", {}},
        {"stored", {cv::IMWRITE_PNG_COMPRESSION, 0}},
        {"level 1, adaptive filters", {cv::IMWRITE_PNG_COMPRESSION, 1}},
        {"level 6", {cv::IMWRITE_PNG_COMPRESSION, 6}},
        {"level 9", {cv::IMWRITE_PNG_COMPRESSION, 9}},
        {"filtered", {cv::IMWRITE_PNG_COMPRESSION, 6, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED}},
        {"huffman only", {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY}},
        {"rle", {cv::IMWRITE_PNG_COMPRESSION, 3, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_RLE}},
        {"fixed codes", {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FIXED}},
    };
    unsigned seed = 1;
    for (const auto& encoder : encoders) {
        for (const cv::Size& size : kSizes) {
            SCOPED_TRACE(std::string(encoder.name) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            expectDecodedLikeImread(encodeWithOpenCv(testImage(size.height, size.width, seed++), encoder.params));
        }
    }
}

TEST(GrayPng, EveryRowFilterDecodesAsImreadDoes)
{
    TempFolder folder;
    const struct {
        const char* name;
        int filter;
    } filters[] = {{"none", 0}, {"sub", 1}, {"up", 2}, {"average", 3}, {"paeth", 4}, {"mixed", kMixed}};
    unsigned seed = 100;
    for (const auto& f : filters) {
        for (const cv::Size& size : kSizes) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const cv::Mat image = testImage(size.height, size.width, seed++);
            expectDecodedLikeImread(handBuiltPng(image, f.filter));
            cv::Mat direct;
            ASSERT_EQ(decode(handBuiltPng(image, f.filter), direct), platform::GrayPngResult::Decoded);
            EXPECT_TRUE(sameImage(direct, image));
        }
    }
}

TEST(GrayPng, ChunkLayoutsOfTheFastForm)
{
    TempFolder folder;
    const std::string text = pngChunk("tEXt", std::string("Comment\0written by hand", 23));
    const std::string gamma = pngChunk("gAMA", bigEndian32(45455));
    const std::string srgb = pngChunk("sRGB", std::string(1, '\0'));
    const std::string transparent = pngChunk("tRNS", std::string("\0\x10", 2));
    const std::string physical = pngChunk("pHYs", bigEndian32(2835) + bigEndian32(2835) + std::string(1, '\1'));
    const struct {
        const char* name;
        HandPng form;
        std::string trailer;  // bytes after IEND
    } cases[] = {
        {"one IDAT", {}, ""},
        {"IDAT of one byte each", {"", 1, "", 6}, ""},
        {"IDAT of seven bytes, stored", {"", 7, "", 0}, ""},
        {"zero-length IDAT after the data", {"", 1 << 20, pngChunk("IDAT", ""), 9}, ""},
        {"ancillary chunks before the data", {text + gamma + srgb + physical + transparent, 5, "", 6}, ""},
        {"ancillary chunks after the data", {"", 1 << 20, text + physical, 6}, ""},
        {"bytes after IEND", {}, "trailing bytes that no decoder reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = testImage(23, 19, 7);
        expectDecodedLikeImread(handBuiltPng(image, kMixed, c.form) + c.trailer);
        const std::string zeroFirst = pngSignature() + ihdr(19, 23) + pngChunk("IDAT", "") +
                                      idatChunks(zlibCompress(filteredRows(image, 0)), 64) + pngChunk("IEND", "");
        expectDecodedLikeImread(zeroFirst);
    }
}

namespace {

// Adam7 passes: start column and row, column and row step.
const int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// A PNG of any header around filtered rows given as they are.
std::string pngOfRows(const cv::Mat& image, int bitDepth, int colourType, int interlace, const std::string& rows,
                      const std::string& beforeData = "")
{
    return pngSignature() + ihdr(image.cols, image.rows, bitDepth, colourType, interlace) + beforeData +
           pngChunk("IDAT", zlibCompress(rows)) + pngChunk("IEND", "");
}

std::string interlacedPng(const cv::Mat& image)
{
    std::string raw;
    for (const auto& pass : kAdam7) {
        for (int y = pass[1]; y < image.rows; y += pass[3]) {
            std::string row(1, '\0');
            for (int x = pass[0]; x < image.cols; x += pass[2]) row += static_cast<char>(image.at<std::uint8_t>(y, x));
            if (row.size() > 1) raw += row;
        }
    }
    return pngOfRows(image, 8, 0, 1, raw);
}

// 4-bit grayscale: two pixels a byte, high nibble first.
std::string fourBitPng(const cv::Mat& image)
{
    std::string raw;
    for (int y = 0; y < image.rows; ++y) {
        raw += '\0';
        for (int x = 0; x < image.cols; x += 2) {
            const int high = image.at<std::uint8_t>(y, x) >> 4;
            const int low = x + 1 < image.cols ? image.at<std::uint8_t>(y, x + 1) >> 4 : 0;
            raw += static_cast<char>((high << 4) | low);
        }
    }
    return pngOfRows(image, 4, 0, 0, raw);
}

// 8-bit gray with alpha, unfiltered: each pixel its gray byte, then 255 - gray.
std::string grayAlphaPng(const cv::Mat& image)
{
    std::string raw;
    for (int y = 0; y < image.rows; ++y) {
        raw += '\0';
        for (int x = 0; x < image.cols; ++x) {
            raw += static_cast<char>(image.at<std::uint8_t>(y, x));
            raw += static_cast<char>(255 - image.at<std::uint8_t>(y, x));
        }
    }
    return pngOfRows(image, 8, 4, 0, raw);
}

std::string palettePng(const cv::Mat& image)
{
    std::string palette;
    for (int i = 0; i < 256; ++i) palette += std::string{static_cast<char>(i), static_cast<char>(255 - i), 'x'};
    return pngOfRows(image, 8, 3, 0, filteredRows(image, 0), pngChunk("PLTE", palette));
}

// Grayscale data but a chunk the fast path leaves to libpng's judgement.
std::string grayWith(const cv::Mat& image, const std::string& beforeData, const std::string& iend)
{
    const std::string stream = zlibCompress(filteredRows(image, 1));
    const std::size_t half = stream.size() / 2;
    return pngSignature() + ihdr(image.cols, image.rows) + beforeData + pngChunk("IDAT", stream.substr(0, half)) +
           pngChunk("IDAT", stream.substr(half)) + iend;
}

}  // namespace

TEST(GrayPng, OtherFormsReadAsImreadReadsThem)
{
    TempFolder folder;
    const cv::Mat gray = testImage(21, 17, 3);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{gray, 255 - gray, gray / 2}, colour);
    cv::Mat colourAlpha;
    cv::merge(std::vector<cv::Mat>{gray, 255 - gray, gray / 2, gray}, colourAlpha);
    cv::Mat wide;
    gray.convertTo(wide, CV_16U, 257);
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(cv::imencode(".bmp", gray, bmp));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"RGB", encodeWithOpenCv(colour, {})},
        {"RGBA", encodeWithOpenCv(colourAlpha, {})},
        {"16-bit gray", encodeWithOpenCv(wide, {})},
        {"gray + alpha", grayAlphaPng(gray)},
        {"interlaced", interlacedPng(gray)},
        {"4-bit gray", fourBitPng(gray)},
        {"palette", palettePng(gray)},
        {"BMP in a .png file", std::string(bmp.begin(), bmp.end())},
        {"palette chunk in a gray file",
         grayWith(gray, pngChunk("PLTE", std::string(6, '\x40')), pngChunk("IEND", ""))},
        {"IEND with data", grayWith(gray, "", pngChunk("IEND", "data"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat direct;
        EXPECT_EQ(decode(c.bytes, direct), platform::GrayPngResult::Unsupported);
        EXPECT_FALSE(streamDecodes(c.bytes));
        const BothReads reads = readBoth(c.bytes);
        EXPECT_FALSE(reads.opencv.empty());
        EXPECT_TRUE(sameImage(reads.fast, reads.opencv));
    }
}

namespace {

// The chunk of the given type (first one) in a PNG: offset of its length field.
std::size_t findChunk(const std::string& png, const std::string& type)
{
    const std::size_t at = png.find(type);
    if (at == std::string::npos) throw std::runtime_error("no chunk " + type);
    return at - 4;
}

std::string flipByte(std::string bytes, std::size_t at)
{
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x5A);
    return bytes;
}

// A gray PNG around a zlib stream given as it is, with correct chunk CRCs.
std::string pngAround(std::uint32_t width, std::uint32_t height, const std::string& stream)
{
    return pngSignature() + ihdr(width, height) + pngChunk("IDAT", stream) + pngChunk("IEND", "");
}

struct BrokenFile {
    const char* name;
    std::string bytes;
    platform::GrayPngResult expected;
    bool imreadRefuses;  // false where libpng only warns and decodes anyway
};

// Every way a file of the fast form can be broken, on one small image.
std::vector<BrokenFile> brokenFiles()
{
    const cv::Mat image = testImage(11, 13, 5);
    const std::string good = handBuiltPng(image, kMixed, {pngChunk("tEXt", std::string("k\0v", 3)), 1 << 20, "", 6});
    const std::string rows = filteredRows(image, kMixed);
    const std::string stream = zlibCompress(rows);
    const std::size_t idat = findChunk(good, "IDAT");
    const std::size_t iend = findChunk(good, "IEND");
    std::string badAdler = stream;
    badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
    std::string badFilter = rows;
    badFilter[5 * (13 + 1)] = 5;
    std::string badType = good;
    badType[findChunk(good, "tEXt") + 4] = '1';

    using R = platform::GrayPngResult;
    return {
        {"bad IHDR CRC", flipByte(good, 8 + 8 + 13), R::Corrupt, true},
        {"bad IDAT CRC", flipByte(good, iend - 1), R::Corrupt, true},
        {"bad IDAT data", flipByte(good, idat + 8 + 10), R::Corrupt, true},
        {"bad ancillary CRC", flipByte(good, idat - 1), R::Corrupt, false},
        {"bad IEND CRC", flipByte(good, good.size() - 1), R::Corrupt, true},
        {"bad chunk type", badType, R::Corrupt, true},
        {"bad adler32", pngAround(13, 11, badAdler), R::Corrupt, true},
        {"bad zlib header", pngAround(13, 11, flipByte(stream, 0)), R::Corrupt, true},
        {"truncated in IDAT", good.substr(0, idat + 8 + stream.size() / 2), R::Corrupt, true},
        {"truncated before IEND", good.substr(0, iend), R::Corrupt, true},
        {"truncated in IHDR", good.substr(0, 20), R::Corrupt, true},
        {"zlib stream cut short", pngAround(13, 11, stream.substr(0, stream.size() - 6)), R::Corrupt, true},
        {"adler32 cut short", pngAround(13, 11, stream.substr(0, stream.size() - 2)), R::Corrupt, true},
        {"one row too few", pngAround(13, 11, zlibCompress(rows.substr(0, rows.size() - 14))), R::Corrupt, true},
        {"one row too many", pngAround(13, 11, zlibCompress(rows + rows.substr(0, 14))), R::Corrupt, false},
        {"bytes after the zlib stream", pngAround(13, 11, stream + "junk"), R::Corrupt, false},
        {"bad filter byte", pngAround(13, 11, zlibCompress(badFilter)), R::Corrupt, true},
        {"header claims one more row", pngAround(13, 12, stream), R::Corrupt, true},
        {"header claims a huge image", pngAround(1000000, 1000, stream), R::Corrupt, true},
        {"header beyond the image limits", pngAround(1000000, 1000000, stream), R::Unsupported, true},
        {"zero width", pngAround(0, 11, stream), R::Unsupported, true},
        // libpng refuses it; the fast path leaves that to libpng.
        {"IDAT split by an ancillary chunk",
         pngSignature() + ihdr(13, 11) + pngChunk("IDAT", stream.substr(0, 9)) +
             pngChunk("tEXt", std::string("a\0b", 3)) + pngChunk("IDAT", stream.substr(9)) + pngChunk("IEND", ""),
         R::Unsupported, true},
        {"no IDAT", pngSignature() + ihdr(13, 11) + pngChunk("IEND", ""), R::Corrupt, true},
        {"IDAT before IHDR", pngSignature() + pngChunk("IDAT", stream) + ihdr(13, 11) + pngChunk("IEND", ""),
         R::Corrupt, true},
        {"chunk longer than the file", pngSignature() + ihdr(13, 11) + bigEndian32(0x7ffffff0u) + "IDAT" + stream,
         R::Corrupt, true},
        {"signature only", pngSignature(), R::Corrupt, true},
    };
}

}  // namespace

TEST(GrayPng, BrokenFilesOfTheFastFormFail)
{
    TempFolder folder;
    for (const BrokenFile& c : brokenFiles()) {
        SCOPED_TRACE(c.name);
        cv::Mat direct;
        EXPECT_EQ(decode(c.bytes, direct), c.expected);
        EXPECT_FALSE(streamDecodes(c.bytes));
        EXPECT_TRUE(direct.empty());
        const BothReads reads = readBoth(c.bytes);
        EXPECT_TRUE(reads.fast.empty());
        EXPECT_EQ(reads.opencv.empty(), c.imreadRefuses);
    }
}

TEST(GrayPng, MissingFileReadsEmpty)
{
    TempFolder folder;
    EXPECT_TRUE(platform::readGrayImage("no\\such\\image.png").empty());
}

TEST(GrayPng, WindowsPathReachesTheFile)
{
    TempFolder folder;
    lumo::test::makeFolders("data");
    const cv::Mat image = testImage(5, 6, 9);
    ASSERT_TRUE(platform::writeImage("data\\\\a.png", image));
    EXPECT_TRUE(sameImage(platform::readGrayImage("data\\\\a.png"), image));
}

TEST(GrayPngStream, LargeImagesStreamAcrossBuffersAndChunks)
{
    TempFolder folder;
    // Larger than the read buffer and many row batches, rows wider and
    // narrower than a batch, every filter, IDAT chunks from tiny to whole.
    const struct {
        const char* name;
        cv::Size size;
        int filter;
        HandPng form;
    } cases[] = {
        {"mixed filters, IDAT of 1000 bytes", {613, 587}, kMixed, {"", 1000, "", 6}},
        {"paeth, one IDAT", {1021, 401}, 4, {}},
        {"average, stored, IDAT of 4099 bytes", {777, 333}, 3, {"", 4099, "", 0}},
        {"up, one pixel wide", {1, 70001}, 2, {"", 65536, "", 1}},
        {"sub, one row wider than a batch", {70001, 3}, 1, {"", 65536, "", 9}},
        {"none, ancillary chunk after the data", {509, 521}, 0, {"", 1 << 20, pngChunk("tEXt", "k v"), 6}},
    };
    unsigned seed = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = testImage(c.size.height, c.size.width, seed++);
        const std::string bytes = handBuiltPng(image, c.filter, c.form);
        cv::Mat whole;
        ASSERT_EQ(decode(bytes, whole), platform::GrayPngResult::Decoded);
        ASSERT_TRUE(sameImage(whole, image));
        expectStreamedLikeWholeFile(bytes, image);
    }
    const cv::Mat image = testImage(700, 900, 9);
    expectStreamedLikeWholeFile(encodeWithOpenCv(image, {}), image);
    expectStreamedLikeWholeFile(encodeWithOpenCv(image, {cv::IMWRITE_PNG_COMPRESSION, 9}), image);
}

TEST(GrayPngStream, ReaderThatStopsEndsTheDecode)
{
    TempFolder folder;
    const cv::Mat image = testImage(800, 900, 11);
    const StreamRead read = streamDecode(handBuiltPng(image, kMixed), 1);
    ASSERT_TRUE(read.opened);
    EXPECT_FALSE(read.decoded);
    EXPECT_EQ(read.reports.size(), 1u);
}

TEST(GrayPngStream, MissingFileDoesNotOpen)
{
    TempFolder folder;
    platform::GrayPngStream png;
    EXPECT_FALSE(png.open("no\\such\\image.png"));
}
