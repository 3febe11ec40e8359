// The grayscale PNG decoder: chunk walk, size guards, inflate, unfilter.
//
// Whatever this decoder is unsure of goes back to cv::imread as Unsupported,
// so a file it hands over is one where both decoders agree; what it calls
// Corrupt, cv::imread refuses as well, except where a checksum or the stream's
// length is wrong, which OpenCV's PNG reader only warns about.
//
// The deflate data is inflated by zlib, the inflater libpng uses, so that a
// stream is taken exactly when cv::imread takes it: libdeflate, for all its
// speed, decodes a few streams that zlib refuses (more than 286 length or 30
// distance codes, a code-length repeat past the last code, the unused
// codeword of a one-code distance tree, matches further back than the window
// the header declares). libdeflate only sums the checksums here, which cannot
// change what is accepted.
#include "platform/GrayPng.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "platform/Platform.h"
#include "platform/PngFormat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo::platform {

namespace {

constexpr std::uint32_t kLargestChunk = 0x7fffffffu;  // chunk lengths are 31-bit
// OpenCV's default image limits, and libpng's default width and height limits;
// larger images are cv::imread's to accept or refuse.
constexpr std::uint32_t kLargestSide = 1000000;
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 30;
// libpng's default limit on an ancillary chunk that it would keep.
constexpr std::uint32_t kLargestAncillaryChunk = 8000000;
// Deflate's best case: a 258-byte match in two bits.
constexpr std::uint64_t kLargestInflateRatio = 1032;
// The whole-file decoder inflates and unfilters this many bytes of rows at a time.
constexpr std::size_t kWholeFileBatchBytes = std::size_t(256) << 10;
// Deflate's largest window, and the farthest a match reaches back.
constexpr int kLargestWindowBits = 15;

bool isChunkType(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bit 5 of the first letter: lower case marks a chunk a decoder may skip.
bool isAncillary(const std::uint8_t* type) { return (type[0] & 0x20) != 0; }

struct Chunk {
    std::uint32_t length = 0;
    std::uint8_t* type = nullptr;  // the 4 type bytes, then the data
    std::uint8_t* data() const { return type + 4; }
};

enum class ChunkRead { Ok, End, Broken };

// Checks the 8-byte header (length, type) of the chunk that starts bytesLeft
// bytes before the end of the file, and reads its length. End when no bytes
// are left (header is not read then); Broken when the chunk cannot fit or its
// type is no four letters.
ChunkRead readChunkHeader(const std::uint8_t* header, std::uint64_t bytesLeft, std::uint32_t& length)
{
    if (bytesLeft == 0) return ChunkRead::End;
    if (bytesLeft < 12) return ChunkRead::Broken;
    length = readBigEndian32(header);
    if (length > kLargestChunk || length > bytesLeft - 12) return ChunkRead::Broken;
    for (int i = 4; i < 8; ++i) {
        if (!isLetter(header[i])) return ChunkRead::Broken;
    }
    return ChunkRead::Ok;
}

// Reads the chunk at offset, checks its type letters and CRC and moves offset
// past it. End when no bytes are left; Broken when the chunk does not fit.
ChunkRead readChunk(std::uint8_t* bytes, std::size_t size, std::size_t& offset, Chunk& chunk)
{
    const ChunkRead header = readChunkHeader(bytes + offset, size - offset, chunk.length);
    if (header != ChunkRead::Ok) return header;
    chunk.type = bytes + offset + 4;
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
    const std::uint8_t bitDepth = d[8], colourType = d[9], compression = d[10], filter = d[11], interlace = d[12];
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

// What the chunk walk does with the next chunk after IHDR.
enum class ChunkStep { ImageData, End, Skip, Unsupported };

// The order rules of the chunks after IHDR, the same for both decoders: one
// unbroken run of IDAT chunks of a size libpng takes, ancillary chunks of a
// size libpng keeps around them, an empty IEND. Anything else is libpng's to
// judge.
class ChunkOrder {
public:
    explicit ChunkOrder(const Header& header) : idatLimit_(largestIdatChunk(header)) {}

    ChunkStep next(const std::uint8_t* type, std::uint32_t length)
    {
        if (isChunkType(type, "IDAT")) {
            // Image data split by another chunk is for libpng to judge.
            if (imageDataDone_ || length > idatLimit_) return ChunkStep::Unsupported;
            inImageData_ = true;
            return ChunkStep::ImageData;
        }
        if (isChunkType(type, "IEND")) return length == 0 ? ChunkStep::End : ChunkStep::Unsupported;
        if (isAncillary(type) && length <= kLargestAncillaryChunk) {
            imageDataDone_ = inImageData_;
            return ChunkStep::Skip;
        }
        // A palette, another critical chunk, or an ancillary one libpng may refuse.
        return ChunkStep::Unsupported;
    }

    bool sawImageData() const { return inImageData_; }

private:
    std::uint64_t idatLimit_;
    bool inImageData_ = false;
    bool imageDataDone_ = false;
};

// Walks the chunks after IHDR up to IEND, moving the IDAT payloads together
// to the front of the buffer: compressed and compressedBytes name the joined
// zlib stream.
GrayPngResult joinImageData(std::uint8_t* bytes, std::size_t size, std::size_t offset, const Header& header,
                            std::uint8_t*& compressed, std::size_t& compressedBytes)
{
    ChunkOrder order(header);
    compressed = bytes;
    compressedBytes = 0;
    for (;;) {
        Chunk chunk;
        if (readChunk(bytes, size, offset, chunk) != ChunkRead::Ok) return GrayPngResult::Corrupt;
        switch (order.next(chunk.type, chunk.length)) {
        case ChunkStep::ImageData:
            std::memmove(compressed + compressedBytes, chunk.data(), chunk.length);
            compressedBytes += chunk.length;
            break;
        case ChunkStep::End:
            return order.sawImageData() ? GrayPngResult::Decoded : GrayPngResult::Corrupt;
        case ChunkStep::Skip:
            break;
        case ChunkStep::Unsupported:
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

// The inflated rows first to end - 1, each a filter byte and width bytes,
// become packed pixels in the same buffer: pixel row y lands at y * width,
// never beyond the row it comes from, so the bytes still to read are never
// overwritten.
bool unfilterRows(std::uint8_t* buffer, std::size_t width, std::size_t first, std::size_t end)
{
    for (std::size_t y = first; y < end; ++y) {
        const std::uint8_t* filtered = buffer + y * (width + 1);
        const std::uint8_t filter = filtered[0];
        std::uint8_t* row = buffer + y * width;
        std::memmove(row, filtered + 1, width);
        if (!unfilterRow(filter, row, y == 0 ? nullptr : row - width, width)) return false;
    }
    return true;
}

// The zlib header as zlib itself checks it: deflate, a window of at most
// 32 KiB, the check bits, no preset dictionary. The window's bits (8 to 15),
// or 0 for a header zlib refuses.
int zlibWindowBits(std::uint8_t cmf, std::uint8_t flg)
{
    const int windowBits = (cmf >> 4) + 8;
    const bool valid = (cmf & 0x0f) == Z_DEFLATED && windowBits <= kLargestWindowBits &&
                       ((unsigned(cmf) << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
    return valid ? windowBits : 0;
}

// libpng inflates with the window the header declares, one row per call, and
// zlib refuses a match only when it reaches further back than the window plus
// what the same call has written. With a window smaller than the rows, whether
// a match beyond the window is refused thus depends on where libpng's calls
// happen to split the output, so such a file is cv::imread's to judge. With
// the full window, or rows that fit in the window, a match is refused exactly
// when it reaches before the first byte, however the calls are split.
bool windowLeftToLibpng(int windowBits, std::size_t filteredBytes)
{
    return windowBits < kLargestWindowBits && filteredBytes > (std::size_t(1) << windowBits);
}

// zlib's inflater over the raw deflate data after the two header bytes, with
// the header's window; the adler32 trailer is the caller's to check.
class RawInflater {
public:
    RawInflater() = default;
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    ~RawInflater()
    {
        if (started_) inflateEnd(&stream_);
    }

    // Throws when zlib gets no memory for its state.
    void start(int windowBits)
    {
        if (inflateInit2(&stream_, -windowBits) != Z_OK) throw std::bad_alloc();
        started_ = true;
    }

    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool started_ = false;
};

}  // namespace

GrayPngResult decodeGrayPng(std::uint8_t* data, std::size_t size, cv::Mat& image)
{
    if (data == nullptr || size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0) {
        return GrayPngResult::Unsupported;
    }
    std::size_t offset = sizeof kPngSignature;
    Chunk chunk;
    if (readChunk(data, size, offset, chunk) != ChunkRead::Ok) return GrayPngResult::Corrupt;
    Header header;
    GrayPngResult result = readHeader(chunk, header);
    if (result != GrayPngResult::Decoded) return result;

    std::uint8_t* compressed = nullptr;
    std::size_t compressedBytes = 0;
    result = joinImageData(data, size, offset, header, compressed, compressedBytes);
    if (result != GrayPngResult::Decoded) return result;

    const std::size_t width = header.width, height = header.height;
    const std::size_t filteredBytes = height * (width + 1);
    constexpr std::size_t kHeaderBytes = 2, kTrailerBytes = 4;
    if (compressedBytes < kHeaderBytes) return GrayPngResult::Corrupt;
    const int windowBits = zlibWindowBits(compressed[0], compressed[1]);
    if (windowBits == 0) return GrayPngResult::Corrupt;
    if (windowLeftToLibpng(windowBits, filteredBytes)) return GrayPngResult::Unsupported;
    // A header that claims more rows than the data could ever inflate to is
    // refused before the image is allocated.
    if (filteredBytes / kLargestInflateRatio > compressedBytes) return GrayPngResult::Corrupt;

    RawInflater inflater;
    inflater.start(windowBits);
    // One row of storage for the filtered rows; the pixels end up packed at its front.
    cv::Mat storage(1, static_cast<int>(filteredBytes), CV_8UC1);
    z_stream& stream = inflater.stream();
    stream.next_in = compressed + kHeaderBytes;
    stream.avail_in = static_cast<uInt>(compressedBytes - kHeaderBytes);
    // A batch of rows at a time is inflated, summed and unfiltered while it
    // is still in the cache. The pixels packed below the batch overwrite
    // earlier output, which zlib keeps in its own window for later matches.
    const std::size_t rowBytes = width + 1;
    const std::size_t batchRows = std::max<std::size_t>(1, kWholeFileBatchBytes / rowBytes);
    std::uint32_t adler = 1;
    for (std::size_t y = 0; y < height; y += batchRows) {
        const std::size_t end = std::min(height, y + batchRows);
        std::uint8_t* batch = storage.data + y * rowBytes;
        stream.next_out = batch;
        stream.avail_out = static_cast<uInt>((end - y) * rowBytes);
        // Exactly the rows: the stream ends with the last batch, not before.
        const bool last = end == height;
        const int status = inflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (stream.avail_out != 0 || status != (last ? Z_STREAM_END : Z_OK)) return GrayPngResult::Corrupt;
        adler = libdeflate_adler32(adler, batch, (end - y) * rowBytes);
        if (!unfilterRows(storage.data, width, y, end)) return GrayPngResult::Corrupt;
    }
    // Then the adler32 of the rows, and nothing after it.
    if (stream.avail_in != kTrailerBytes || readBigEndian32(stream.next_in) != adler) return GrayPngResult::Corrupt;

    image = storage.colRange(0, static_cast<int>(width * height)).reshape(1, static_cast<int>(height));
    return GrayPngResult::Decoded;
}

// ---- The streaming decoder ----

namespace {

// The file is read through a buffer of this size; the inflated rows are
// unfiltered in batches of about this many bytes.
constexpr std::size_t kReadBufferBytes = std::size_t(256) << 10;
constexpr std::size_t kRowBatchBytes = std::size_t(64) << 10;
// Final rows are reported in steps of at least this many bytes.
constexpr std::size_t kProgressStep = std::size_t(64) << 10;

}  // namespace

struct GrayPngStream::State {
    InputFile file;
    std::uint64_t fileSize = 0;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kReadBufferBytes]};
    std::size_t begin = 0;     // first unread byte of buffer
    std::size_t end = 0;       // one past the last byte read into buffer
    std::uint64_t offset = 0;  // file offset of buffer[begin]
    Header header;

    // zlib inflates the raw deflate data; the two-byte zlib header and the
    // adler32 trailer are checked here, the sum by libdeflate's vector code,
    // which is many times faster than zlib's own. The inflater starts once
    // the header has named the window.
    RawInflater rawInflater;
    z_stream& inflater = rawInflater.stream();
    bool decodeStarted = false;
    bool streamEnded = false;  // the deflate data is over; the trailer may still be coming
    std::uint8_t zlibHeader[2] = {};
    std::size_t headerBytes = 0;
    std::uint32_t adler = 1;
    std::uint8_t trailer[4] = {};
    std::size_t trailerBytes = 0;
    std::unique_ptr<std::uint8_t[]> staged;  // inflated filtered rows, the last one maybe partial
    std::size_t stagedBytes = 0;
    std::size_t rowsDone = 0;
    std::size_t reported = 0;  // final pixel bytes last reported

    std::size_t width() const { return header.width; }
    std::size_t height() const { return header.height; }
    std::size_t filteredBytes() const { return height() * (width() + 1); }
    std::uint64_t bytesLeft() const { return fileSize - offset; }

    // At least bytes (no more than the buffer holds) unread bytes at begin;
    // false when the file ends or fails first.
    bool fill(std::size_t bytes)
    {
        if (end - begin >= bytes) return true;
        std::memmove(buffer.get(), buffer.get() + begin, end - begin);
        end -= begin;
        begin = 0;
        while (end < bytes) {
            const long got = file.read(buffer.get() + end, kReadBufferBytes - end);
            if (got <= 0) return false;
            end += static_cast<std::size_t>(got);
        }
        return true;
    }

    void consume(std::size_t bytes)
    {
        begin += bytes;
        offset += bytes;
    }

    // Passes the chunk's length data bytes to take(piece, bytes), piece by
    // piece straight from the buffer, and checks the CRC that follows them.
    template <typename Take>
    bool readChunkData(const std::uint8_t* type, std::uint32_t length, Take&& take)
    {
        std::uint32_t crc = libdeflate_crc32(0, type, 4);
        std::size_t left = length;
        while (left > 0) {
            if (!fill(1)) return false;
            const std::size_t piece = std::min(left, end - begin);
            const std::uint8_t* data = buffer.get() + begin;
            crc = libdeflate_crc32(crc, data, piece);
            if (!take(data, piece)) return false;
            consume(piece);
            left -= piece;
        }
        if (!fill(4)) return false;
        const std::uint32_t stored = readBigEndian32(buffer.get() + begin);
        consume(4);
        return crc == stored;
    }

    // Reads past a chunk's data, checking its CRC only.
    bool checkChunkData(const std::uint8_t* type, std::uint32_t length)
    {
        return readChunkData(type, length, [](const std::uint8_t*, std::size_t) { return true; });
    }

    // The length of the next chunk, its 8-byte header checked and left
    // unconsumed at begin; false when it is missing or broken.
    bool nextChunkHeader(std::uint32_t& length)
    {
        return fill(std::size_t(std::min<std::uint64_t>(8, bytesLeft()))) &&
               readChunkHeader(buffer.get() + begin, bytesLeft(), length) == ChunkRead::Ok;
    }

    // Unfilters every complete row in staged into pixels and reports the
    // final ones. The last finished row stays unreported until the image is
    // complete: the next row is unfiltered against it.
    bool takeRows(std::uint8_t* pixels, const Progress& progress)
    {
        const std::size_t rowBytes = width() + 1;
        std::size_t at = 0;
        for (; stagedBytes - at >= rowBytes; at += rowBytes, ++rowsDone) {
            const std::uint8_t* filtered = staged.get() + at;
            std::uint8_t* row = pixels + rowsDone * width();
            std::memcpy(row, filtered + 1, width());
            if (!unfilterRow(filtered[0], row, rowsDone == 0 ? nullptr : row - width(), width())) return false;
        }
        std::memmove(staged.get(), staged.get() + at, stagedBytes - at);
        stagedBytes -= at;

        const bool complete = rowsDone == height();
        const std::size_t finalBytes = complete ? height() * width() : (rowsDone > 0 ? (rowsDone - 1) * width() : 0);
        if (complete ? finalBytes > reported : finalBytes - reported >= kProgressStep) {
            reported = finalBytes;
            if (!progress(finalBytes)) return false;
        }
        return true;
    }

    // The zlib header, checked as zlib checks it; then the inflater starts
    // with its window. A window that leaves the verdict to libpng fails here,
    // and the whole-file read hands the file to cv::imread.
    bool takeHeader(const std::uint8_t*& piece, std::size_t& bytes)
    {
        while (headerBytes < 2 && bytes > 0) {
            zlibHeader[headerBytes++] = *piece++;
            --bytes;
        }
        if (headerBytes < 2) return true;
        const int windowBits = zlibWindowBits(zlibHeader[0], zlibHeader[1]);
        if (windowBits == 0 || windowLeftToLibpng(windowBits, filteredBytes())) return false;
        rawInflater.start(windowBits);
        return true;
    }

    // The adler32 trailer after the deflate data; anything beyond it fails.
    bool takeTrailer(const std::uint8_t* piece, std::size_t bytes)
    {
        if (bytes > sizeof trailer - trailerBytes) return false;
        std::memcpy(trailer + trailerBytes, piece, bytes);
        trailerBytes += bytes;
        return trailerBytes < sizeof trailer || readBigEndian32(trailer) == adler;
    }

    bool complete() const { return streamEnded && trailerBytes == sizeof trailer && rowsDone == height(); }

    // Inflates one piece of the zlib stream and takes the rows it completes.
    // Bytes after the end of the stream, or rows beyond the image, fail.
    bool inflatePiece(const std::uint8_t* piece, std::size_t bytes, std::uint8_t* pixels, const Progress& progress)
    {
        if (headerBytes < 2 && !takeHeader(piece, bytes)) return false;
        if (streamEnded) return takeTrailer(piece, bytes);
        if (bytes == 0) return true;
        inflater.next_in = const_cast<Bytef*>(piece);
        inflater.avail_in = static_cast<uInt>(bytes);
        const std::size_t capacity = kRowBatchBytes + width() + 1;
        do {
            inflater.next_out = staged.get() + stagedBytes;
            inflater.avail_out = static_cast<uInt>(capacity - stagedBytes);
            const int status = inflate(&inflater, Z_NO_FLUSH);
            // No progress with every input taken: the piece is done.
            if (status == Z_BUF_ERROR && inflater.avail_in == 0) break;
            if (status != Z_OK && status != Z_STREAM_END) return false;
            const std::size_t produced = capacity - inflater.avail_out - stagedBytes;
            adler = libdeflate_adler32(adler, staged.get() + stagedBytes, produced);
            stagedBytes += produced;
            if (inflater.total_out > filteredBytes()) return false;
            if (!takeRows(pixels, progress)) return false;
            if (status == Z_STREAM_END) {
                streamEnded = true;
                return inflater.total_out == filteredBytes() && takeTrailer(inflater.next_in, inflater.avail_in);
            }
        } while (inflater.avail_in > 0 || inflater.avail_out == 0);
        return true;
    }
};

GrayPngStream::GrayPngStream() : state_(new State) {}

GrayPngStream::~GrayPngStream() = default;

std::size_t GrayPngStream::width() const { return state_->width(); }

std::size_t GrayPngStream::height() const { return state_->height(); }

bool GrayPngStream::open(const std::string& path)
{
    State& s = *state_;
    if (!s.file.open(path) || s.file.size() >= kLargestGrayPngFile) return false;
    s.fileSize = static_cast<std::uint64_t>(s.file.size());
    if (s.fileSize < sizeof kPngSignature || !s.fill(sizeof kPngSignature) ||
        std::memcmp(s.buffer.get(), kPngSignature, sizeof kPngSignature) != 0) {
        return false;
    }
    s.consume(sizeof kPngSignature);

    std::uint32_t length = 0;
    if (!s.nextChunkHeader(length) || length != 13) return false;
    std::uint8_t ihdr[4 + 13];
    if (!s.fill(8 + 13)) return false;
    std::memcpy(ihdr, s.buffer.get() + s.begin + 4, sizeof ihdr);
    s.consume(8);
    if (!s.checkChunkData(ihdr, 13)) return false;
    Chunk chunk;
    chunk.length = 13;
    chunk.type = ihdr;
    if (readHeader(chunk, s.header) != GrayPngResult::Decoded) return false;
    // A header that claims more rows than the file could ever inflate to.
    return s.filteredBytes() / kLargestInflateRatio <= s.fileSize;
}

bool GrayPngStream::decode(std::uint8_t* pixels, const Progress& progress)
{
    State& s = *state_;
    if (s.header.width == 0 || s.decodeStarted) return false;
    s.decodeStarted = true;
    s.staged.reset(new std::uint8_t[kRowBatchBytes + s.width() + 1]);

    ChunkOrder order(s.header);
    std::uint64_t compressedBytes = 0;
    for (;;) {
        std::uint32_t length = 0;
        if (!s.nextChunkHeader(length)) return false;
        std::uint8_t type[4];
        std::memcpy(type, s.buffer.get() + s.begin + 4, 4);
        s.consume(8);
        switch (order.next(type, length)) {
        case ChunkStep::ImageData:
            compressedBytes += length;
            if (!s.readChunkData(type, length, [&](const std::uint8_t* piece, std::size_t bytes) {
                    return s.inflatePiece(piece, bytes, pixels, progress);
                })) {
                return false;
            }
            break;
        case ChunkStep::End:
            if (!s.checkChunkData(type, length)) return false;
            return order.sawImageData() && s.complete() && s.filteredBytes() / kLargestInflateRatio <= compressedBytes;
        case ChunkStep::Skip:
            if (!s.checkChunkData(type, length)) return false;
            break;
        case ChunkStep::Unsupported:
            return false;
        }
    }
}

}  // namespace lumo::platform
