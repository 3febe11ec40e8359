// Out-of-line parts of the byte serializer: the bound failures with their
// texts, strings, matrices and the PNG byte container.
#include "ReferenceLoader/ByteSerializer.h"

#include <climits>
#include <cmath>
#include <string>

#include "ReferenceLoader/FillingBuffer.h"
#include "platform/Platform.h"

void throwByteStreamEnd(const ByteCursor& cursor, std::size_t needed, const char* what)
{
    throw ByteStreamError("byte stream ends early: " + std::string(what) + " needs " + std::to_string(needed) +
                          " bytes, " + std::to_string(cursor.remaining()) + " left");
}

// Reached when the bytes known to be written do not cover the read. A cursor without a producer
// cannot gain any, so it throws at once; otherwise this blocks until the producer has published
// enough or finished.
void waitForBytes(ByteCursor& cursor, std::size_t bytes, const char* what)
{
    // Bytes beyond the final end never come, however long one waits.
    if (cursor.filling == nullptr || bytes > cursor.remaining()) throwByteStreamEnd(cursor, bytes, what);
    FillingBuffer& filling = *cursor.filling;
    // The buffer counts from its front, not from the cursor: a read of 8 bytes at offset 100 waits
    // for 108.
    const std::size_t at = static_cast<std::size_t>(cursor.p - filling.begin());
    // The producer may be well past the request; keeping its whole progress in ready lets later
    // reads pass requireBytes without coming back here.
    cursor.ready = filling.begin() + filling.waitFor(at + bytes);
    if (bytes <= cursor.readyBytes()) return;
    // Asked only after the bytes fell short, so values published before a failed decode can still
    // be read.
    if (filling.failed()) throw ByteStreamError("byte stream could not be decoded to its end");
    throwByteStreamEnd(cursor, bytes, what);
}

std::size_t readCountFromBuffer(ByteCursor& cursor, std::size_t minimumItemBytes)
{
    std::int32_t count = 0;
    readPodFromBuffer(cursor, count);
    if (count < 0) throw ByteStreamError("byte stream holds a negative count (" + std::to_string(count) + ")");
    // The cast comes after the sign test; a negative count would turn into a huge unsigned one.
    const std::size_t items = static_cast<std::size_t>(count);
    // Division instead of multiplication: a lying count must not overflow the test.
    if (minimumItemBytes > 0 && items > cursor.remaining() / minimumItemBytes) {
        // With 500 bytes left and items of at least 8 bytes, 500 / 8 = 62 is the largest count
        // accepted; 63 throws here, before the caller resizes anything.
        throw ByteStreamError("byte stream count " + std::to_string(count) + " needs at least " +
                              std::to_string(static_cast<unsigned long long>(items) * minimumItemBytes) + " bytes, " +
                              std::to_string(cursor.remaining()) + " left");
    }
    return items;
}

void readStringFromBuffer(ByteCursor& cursor, std::string& s)
{
    std::uint64_t length = 0;
    readPodFromBuffer(cursor, length);
    // Cleared before the length is judged, so a rejected length leaves an empty string and not the
    // previous value.
    s.clear();
    // Compared at 64 bits, before the casts to size_t below could shorten the length.
    if (length > cursor.remaining()) {
        throw ByteStreamError("byte stream string length " + std::to_string(length) + " exceeds the " +
                              std::to_string(cursor.remaining()) + " bytes left");
    }
    // The test above only places the string before the final end; this waits until its bytes have
    // been written.
    requireBytes(cursor, static_cast<std::size_t>(length), "a string");
    s.assign(reinterpret_cast<const char*>(cursor.p), static_cast<std::size_t>(length));
    cursor.p += length;
}

void appendStringToBuffer(ByteCursor& cursor, const std::string& s)
{
    appendPodToBuffer(cursor, static_cast<std::uint64_t>(s.size()));
    if (!s.empty()) std::memcpy(cursor.p, s.data(), s.size());
    cursor.p += s.size();
}

void readMatFromBuffer(ByteCursor& cursor, cv::Mat& m)
{
    int type = 0;
    cv::Size size;
    readPodFromBuffer(cursor, type);
    readPodFromBuffer(cursor, size);
    // Every code in [0, CV_MAT_TYPE_MASK] names a depth and 1 to CV_CN_MAX
    // channels; anything else would only fail later inside create.
    if (type < 0 || type > CV_MAT_TYPE_MASK) {
        throw ByteStreamError("byte stream holds an impossible matrix type code " + std::to_string(type));
    }
    if (size.width < 0 || size.height < 0) {
        throw ByteStreamError("byte stream holds a negative matrix size " + std::to_string(size.width) + " x " +
                              std::to_string(size.height));
    }
    // Widened before multiplying, because the product of two valid int sides can exceed an int:
    // 50000 x 50000 is 2500000000.
    const std::size_t elements = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    // At least 1 for the type codes let through above, so the division below is defined. Three
    // 8-bit channels give 3, and a 4 x 2 matrix of them needs 24 bytes.
    const std::size_t elementBytes = CV_ELEM_SIZE(type);
    if (elements > cursor.remaining() / elementBytes) {
        throw ByteStreamError("byte stream matrix " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                              " of type " + std::to_string(type) + " needs more than the " +
                              std::to_string(cursor.remaining()) + " bytes left");
    }
    m.create(size, type);
    // create keeps a matrix that already has this size and type, even a region
    // of a larger one; the pixels below are copied as one packed block.
    if (!m.isContinuous()) {
        // Without the release, create would find size and type already matching and keep the row
        // gaps.
        m.release();
        m.create(size, type);
    }
    // Returns after create, so a matrix such as 0 x 5 still takes the stream's type and no pixel
    // bytes are consumed.
    if (m.empty()) return;
    const std::size_t bytes = elements * elementBytes;
    requireBytes(cursor, bytes, "matrix pixels");
    std::memcpy(m.data, cursor.p, bytes);
    cursor.p += bytes;
}

void appendMatToBuffer(ByteCursor& cursor, const cv::Mat& m)
{
    // The stream stores just columns and rows, which cannot describe a matrix of more dimensions.
    CV_Assert(m.dims <= 2);
    appendPodToBuffer(cursor, m.type());
    appendPodToBuffer(cursor, cv::Size(m.cols, m.rows));
    if (m.empty()) return;
    // A header with automatic step over the stream packs the rows, so padding
    // of the source (or of its parent matrix) never reaches the stream.
    cv::Mat packed(m.rows, m.cols, m.type(), cursor.p);
    // packed already has the source's size and type, so copyTo keeps its memory and writes
    // straight into the stream.
    m.copyTo(packed);
    cursor.p += m.total() * m.elemSize();
}

std::size_t bufferSizeOf(const cv::Mat& m)
{
    CV_Assert(m.dims <= 2);
    // Type code (4) plus two ints of cv::Size (8) plus packed pixels, without row padding: 10 x 4
    // pixels of 3 bytes give 132. Must stay in step with appendMatToBuffer.
    return 4 + 8 + (m.empty() ? 0 : m.total() * m.elemSize());
}

int byteContainerSide(std::size_t streamBytes)
{
    if (streamBytes > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("a byte stream of " + std::to_string(streamBytes) +
                                " bytes exceeds the 2147483647 bytes an image container holds");
    }
    // Rounded up so that the square holds the whole stream: 10 bytes give side 4, 16 pixels and a
    // tail of 6; 16 bytes also give side 4, with no tail.
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(streamBytes))));
}

cv::Mat createByteContainer(std::size_t streamBytes, const char* writerName)
{
    const int side = byteContainerSide(streamBytes);
    // The pixels start uninitialised; the writer fills the front and closeByteContainer zeroes the
    // rest.
    cv::Mat window_mat(side, side, CV_8UC1);
    if (!window_mat.isContinuous()) {
        // Called directly instead of through CV_Assert so that the error carries writerName as its
        // function.
        cv::error(cv::Error::StsAssert, "window_mat.isContinuous()", writerName, __FILE__, __LINE__);
    }
    return window_mat;
}

ByteCursor byteContainerCursor(const cv::Mat& image)
{
    if (!image.isContinuous()) throw ByteStreamError("byte container image is not continuous");
    // The cursor points into the image's own pixels and holds no reference to them, so the image
    // must outlive it. A const cv::Mat still hands out writable data.
    return ByteCursor(image.data, image.total() * image.elemSize());
}

void closeByteContainer(const cv::Mat& image, const ByteCursor& cursor, std::size_t streamBytes, const char* writerName)
{
    const std::uint8_t* streamEnd = image.data + streamBytes;
    // A difference in either direction means that the size computed beforehand and the append
    // operations disagree.
    if (cursor.p != streamEnd) {
        const std::ptrdiff_t written = cursor.p - image.data;
        throw std::logic_error(std::string(writerName) + " wrote " + std::to_string(written) +
                               " bytes into a stream sized " + std::to_string(streamBytes));
    }
    const std::size_t tail = cursor.remaining();
    // Clearing the tail makes the image depend on the stream alone, not on what the allocation
    // held before.
    if (tail > 0) std::memset(cursor.p, 0, tail);
}

cv::Mat readByteContainer(const std::string& path) { return lumo::platform::readGrayImage(path); }

bool writeByteContainer(const std::string& path, const cv::Mat& image)
{
    return lumo::platform::writeImage(path, image);
}
