// The grayscale PNG decoder: chunk walk, size guards, inflate, unfilter.
//
// Whatever this decoder is unsure of goes back to cv::imread as Unsupported,
// so a file it hands over is one where both decoders agree; what it calls
// Corrupt, cv::imread refuses as well, except where a checksum or the stream's
// length is wrong, which OpenCV's PNG reader only warns about.
#include "platform/GrayPng.h"

#include <cstring>
#include <memory>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo::platform {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kLargestChunk = 0x7fffffffu;  // chunk lengths are 31-bit
// OpenCV's default image limits, and libpng's default width and height limits;
// larger images are cv::imread's to accept or refuse.
constexpr std::uint32_t kLargestSide = 1000000;
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 30;
// libpng's default limit on an ancillary chunk that it would keep.
constexpr std::uint32_t kLargestAncillaryChunk = 8000000;
// Deflate's best case: a 258-byte match in two bits.
constexpr std::uint64_t kLargestInflateRatio = 1032;

std::uint32_t readBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool isChunkType(const std::uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

bool isLetter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bit 5 of the first letter: lower case marks a chunk a decoder may skip.
bool isAncillary(const std::uint8_t* type)
{
    return (type[0] & 0x20) != 0;
}

struct Chunk {
    std::uint32_t length = 0;
    std::uint8_t* type = nullptr;  // the 4 type bytes, then the data
    std::uint8_t* data() const { return type + 4; }
};

enum class ChunkRead { Ok, End, Broken };

// Reads the chunk at offset, checks its type letters and CRC and moves offset
// past it. End when no bytes are left; Broken when the chunk does not fit.
ChunkRead readChunk(std::uint8_t* bytes, std::size_t size, std::size_t& offset, Chunk& chunk)
{
    if (offset == size) return ChunkRead::End;
    if (size - offset < 12) return ChunkRead::Broken;
    chunk.length = readBigEndian32(bytes + offset);
    chunk.type = bytes + offset + 4;
    if (chunk.length > kLargestChunk || chunk.length > size - offset - 12) return ChunkRead::Broken;
    for (int i = 0; i < 4; ++i) {
        if (!isLetter(chunk.type[i])) return ChunkRead::Broken;
    }
    const std::uint32_t stored = readBigEndian32(chunk.data() + chunk.length);
    if (libdeflate_crc32(0, chunk.type, std::size_t(chunk.length) + 4) != stored) return ChunkRead::Broken;
    offset += std::size_t(chunk.length) + 12;
    return ChunkRead::Ok;
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The IHDR of the one form read here; anything else is Unsupported.
GrayPngResult readHeader(const Chunk& chunk, Header& header)
{
    if (!isChunkType(chunk.type, "IHDR") || chunk.length != 13) return GrayPngResult::Corrupt;
    const std::uint8_t* d = chunk.data();
    header.width = readBigEndian32(d);
    header.height = readBigEndian32(d + 4);
    const std::uint8_t bitDepth = d[8], colourType = d[9], compression = d[10], filter = d[11],
                       interlace = d[12];
    if (bitDepth != 8 || colourType != 0 || compression != 0 || filter != 0 || interlace != 0) {
        return GrayPngResult::Unsupported;
    }
    if (header.width == 0 || header.height == 0 || header.width > kLargestSide || header.height > kLargestSide ||
        std::uint64_t(header.width) * header.height > kMostPixels) {
        return GrayPngResult::Unsupported;
    }
    return GrayPngResult::Decoded;
}

// The largest IDAT chunk libpng takes for this image: the filtered rows plus
// the deflate overhead of storing them.
std::uint64_t largestIdatChunk(const Header& header)
{
    std::uint64_t rowFactor = std::uint64_t(header.width) + 1;
    std::uint64_t limit = rowFactor * header.height;
    if (rowFactor > 32566) rowFactor = 32566;
    limit += 6 + 5 * (limit / rowFactor + 1);
    return limit < kLargestChunk ? limit : kLargestChunk;
}

// Walks the chunks after IHDR up to IEND, moving the IDAT payloads together
// to the front of the buffer: compressed and compressedBytes name the joined
// zlib stream.
GrayPngResult joinImageData(std::uint8_t* bytes, std::size_t size, std::size_t offset, const Header& header,
                            std::uint8_t*& compressed, std::size_t& compressedBytes)
{
    const std::uint64_t idatLimit = largestIdatChunk(header);
    compressed = bytes;
    compressedBytes = 0;
    bool inImageData = false, imageDataDone = false;
    for (;;) {
        Chunk chunk;
        if (readChunk(bytes, size, offset, chunk) != ChunkRead::Ok) return GrayPngResult::Corrupt;
        if (isChunkType(chunk.type, "IDAT")) {
            // Image data split by another chunk is for libpng to judge.
            if (imageDataDone || chunk.length > idatLimit) return GrayPngResult::Unsupported;
            inImageData = true;
            std::memmove(compressed + compressedBytes, chunk.data(), chunk.length);
            compressedBytes += chunk.length;
        } else if (isChunkType(chunk.type, "IEND")) {
            if (chunk.length != 0) return GrayPngResult::Unsupported;
            return inImageData ? GrayPngResult::Decoded : GrayPngResult::Corrupt;
        } else if (isAncillary(chunk.type) && chunk.length <= kLargestAncillaryChunk) {
            imageDataDone = inImageData;
        } else {
            // A palette, another critical chunk, or an ancillary one libpng may refuse.
            return GrayPngResult::Unsupported;
        }
    }
}

// Filter types of the PNG rows; each row starts with one of these bytes.
enum RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t paethPredictor(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = estimate > left ? estimate - left : left - estimate;
    const int toUp = estimate > up ? estimate - up : up - estimate;
    const int toUpLeft = estimate > upLeft ? estimate - upLeft : upLeft - estimate;
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
    if (toUp <= toUpLeft) return static_cast<std::uint8_t>(up);
    return static_cast<std::uint8_t>(upLeft);
}

// Sub: each byte adds the pixel to its left, a running sum along the row.
void unfilterSub(std::uint8_t* row, std::size_t width)
{
    std::size_t x = 1;
#if defined(__SSE2__)
    // Sixteen pixels at a time: a prefix sum inside the block in four shifted
    // adds, then the last pixel of the block before, spread to every byte.
    if (width >= 16) {
        __m128i carry = _mm_setzero_si128();
        for (x = 0; x + 16 <= width; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
            v = _mm_add_epi8(v, carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
            const __m128i last = _mm_srli_si128(v, 15);
            const __m128i pair = _mm_unpacklo_epi8(last, last);
            carry = _mm_shuffle_epi32(_mm_unpacklo_epi16(pair, pair), 0);
        }
    }
#endif
    for (; x < width; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - 1]);
}

// Up: each byte adds the pixel above it.
void unfilterUp(std::uint8_t* row, const std::uint8_t* previous, std::size_t width)
{
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi8(v, up));
    }
#endif
    for (; x < width; ++x) row[x] = static_cast<std::uint8_t>(row[x] + previous[x]);
}

// Reverses one row's filter in place: row holds the filtered bytes and becomes
// the pixels; previous is the row above (nullptr for the first row, which the
// filters see as zeros). One byte per pixel, so "left" is the byte before.
bool unfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t width)
{
    switch (filter) {
    case kNone:
        return true;
    case kSub:
        unfilterSub(row, width);
        return true;
    case kUp:
        if (previous != nullptr) unfilterUp(row, previous, width);
        return true;
    case kAverage:
        if (previous == nullptr) {
            for (std::size_t x = 1; x < width; ++x) row[x] = static_cast<std::uint8_t>(row[x] + (row[x - 1] >> 1));
        } else {
            row[0] = static_cast<std::uint8_t>(row[0] + (previous[0] >> 1));
            for (std::size_t x = 1; x < width; ++x) {
                row[x] = static_cast<std::uint8_t>(row[x] + ((row[x - 1] + previous[x]) >> 1));
            }
        }
        return true;
    case kPaeth:
        // With no row above the predictor always picks the left byte: Sub.
        if (previous == nullptr) {
            unfilterSub(row, width);
            return true;
        }
        row[0] = static_cast<std::uint8_t>(row[0] + previous[0]);
        for (std::size_t x = 1; x < width; ++x) {
            row[x] = static_cast<std::uint8_t>(row[x] + paethPredictor(row[x - 1], previous[x], previous[x - 1]));
        }
        return true;
    default:
        return false;
    }
}

// The inflated rows, each a filter byte and width bytes, become packed pixels
// in the same buffer: pixel row y lands at y * width, never beyond the row it
// comes from, so the bytes still to read are never overwritten.
bool unfilterRows(std::uint8_t* buffer, std::size_t width, std::size_t height)
{
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* filtered = buffer + y * (width + 1);
        const std::uint8_t filter = filtered[0];
        std::uint8_t* row = buffer + y * width;
        std::memmove(row, filtered + 1, width);
        if (!unfilterRow(filter, row, y == 0 ? nullptr : row - width, width)) return false;
    }
    return true;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

GrayPngResult decodeGrayPng(std::uint8_t* data, std::size_t size, cv::Mat& image)
{
    if (data == nullptr || size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        return GrayPngResult::Unsupported;
    }
    std::size_t offset = sizeof kSignature;
    Chunk chunk;
    if (readChunk(data, size, offset, chunk) != ChunkRead::Ok) return GrayPngResult::Corrupt;
    Header header;
    GrayPngResult result = readHeader(chunk, header);
    if (result != GrayPngResult::Decoded) return result;

    std::uint8_t* compressed = nullptr;
    std::size_t compressedBytes = 0;
    result = joinImageData(data, size, offset, header, compressed, compressedBytes);
    if (result != GrayPngResult::Decoded) return result;

    // A header that claims more rows than the data could ever inflate to is
    // refused before the image is allocated.
    const std::size_t width = header.width, height = header.height;
    const std::size_t filteredBytes = height * (width + 1);
    if (filteredBytes / kLargestInflateRatio > compressedBytes) return GrayPngResult::Corrupt;

    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();
    // One row of storage for the filtered rows; the pixels end up packed at its front.
    cv::Mat storage(1, static_cast<int>(filteredBytes), CV_8UC1);
    std::size_t consumed = 0;
    const libdeflate_result inflated = libdeflate_zlib_decompress_ex(
        decompressor.get(), compressed, compressedBytes, storage.data, filteredBytes, &consumed, nullptr);
    // Exactly the rows, and nothing after the zlib stream.
    if (inflated != LIBDEFLATE_SUCCESS || consumed != compressedBytes) return GrayPngResult::Corrupt;
    if (!unfilterRows(storage.data, width, height)) return GrayPngResult::Corrupt;

    image = storage.colRange(0, static_cast<int>(width * height)).reshape(1, static_cast<int>(height));
    return GrayPngResult::Decoded;
}

}  // namespace lumo::platform
