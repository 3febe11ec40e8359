// Byte serializer and PNG byte container of the reference-data files.
//
// Stream format: values follow each other with no header, tag, padding or end
// marker, so a reader must know the layout its writer used.
//   - scalars and small OpenCV types are copied raw, in host byte order
//     (little-endian, IEEE 754 floats); a bool is one byte, 0 or 1
//   - a vector is a signed 32-bit count, then its elements (nested vectors nest)
//   - a string is a 64-bit unsigned length, then its bytes, no terminator
//   - a matrix is its int type code, its cv::Size (columns, rows), then its
//     pixels packed row after row; an empty matrix has no pixel bytes
//   - a map keyed by string is a 32-bit count, then per entry key and value
// A stream sits in the first n bytes of a square 8-bit image of side
// ceil(sqrt(n)); the bytes after it are zero and are never read.
//
// Reading is bounded: a ByteCursor knows where its bytes end. A count, length
// or matrix size that reaches past that end, a negative count or an impossible
// matrix type throws ByteStreamError before anything is allocated for it.
// A reader may also run over a buffer that another thread is still filling
// (a FillingBuffer, FillingBuffer.h): it then waits for the bytes it needs, and counts are
// still judged against the buffer's final end.
// Writing trusts its buffer: size it with bufferSizeOf, which always equals
// the bytes that the append operations move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

class FillingBuffer;

// The read and write position in a byte buffer, moved past every value.
// Readers never go beyond end; writers rely on the buffer being large enough.
// Bytes up to ready can be read at once; beyond it, up to end, they are still
// being written by the producer of filling. For a buffer that is complete,
// ready is end and filling is null.
struct ByteCursor {
    std::uint8_t* p = nullptr;            // next byte to read or write
    const std::uint8_t* end = nullptr;    // one past the last byte of the buffer
    const std::uint8_t* ready = nullptr;  // one past the last byte known to be written
    FillingBuffer* filling = nullptr;     // who writes the bytes from ready on

    ByteCursor() = default;
    ByteCursor(std::uint8_t* begin, std::size_t size) : p(begin), end(begin + size), ready(end) {}
    // A reader of a buffer that filling's producer is still writing.
    ByteCursor(std::uint8_t* begin, std::size_t size, FillingBuffer& filling)
        : p(begin), end(begin + size), ready(begin), filling(&filling)
    {
    }

    std::size_t remaining() const { return p < end ? static_cast<std::size_t>(end - p) : 0; }
    std::size_t readyBytes() const { return p < ready ? static_cast<std::size_t>(ready - p) : 0; }
};

// A stream that cannot be what it claims: it ends early, holds a negative or
// impossible count, or an impossible matrix type.
class ByteStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Kinds whose stream form is their memory image; a vector of them moves as one
// block. bool is not among them: a stored byte other than 0 or 1 must not land
// in a bool unchecked. Record types with a raw form specialise this next to
// their definition.
template <typename T>
struct IsRawStreamKind : std::integral_constant<bool, (std::is_arithmetic<T>::value && !std::is_same<T, bool>::value) ||
                                                          std::is_enum<T>::value> {
};
template <>
struct IsRawStreamKind<cv::Point> : std::true_type {
};
template <>
struct IsRawStreamKind<cv::Size> : std::true_type {
};
template <>
struct IsRawStreamKind<cv::Point2f> : std::true_type {
};
template <>
struct IsRawStreamKind<cv::Rect2f> : std::true_type {
};

// ---- Bounds: the only places a reader compares against the end ----

[[noreturn]] void throwByteStreamEnd(const ByteCursor& cursor, std::size_t needed, const char* what);

// The slow path of requireBytes: waits for a producer that is still writing
// the bytes, throws when they never come (the stream ends first, or the
// producer fails).
void waitForBytes(ByteCursor& cursor, std::size_t bytes, const char* what);

// Throws unless bytes more bytes can be read at the cursor; waits for them
// while the buffer is still being filled.
inline void requireBytes(ByteCursor& cursor, std::size_t bytes, const char* what)
{
    if (bytes > cursor.readyBytes()) waitForBytes(cursor, bytes, what);
}

// Reads a signed 32-bit count and returns it once it is known to fit: not
// negative, and count x minimumItemBytes no more than the bytes left.
std::size_t readCountFromBuffer(ByteCursor& cursor, std::size_t minimumItemBytes);

// ---- Read operations ----

template <typename T>
inline void readPodFromBuffer(ByteCursor& cursor, T& value)
{
    static_assert(std::is_trivially_copyable<T>::value, "a fixed-size kind is copied byte for byte");
    requireBytes(cursor, sizeof(T), "a fixed-size value");
    std::memcpy(&value, cursor.p, sizeof(T));
    cursor.p += sizeof(T);
}

inline void readPodFromBuffer(ByteCursor& cursor, bool& value)
{
    requireBytes(cursor, 1, "a bool");
    value = *cursor.p != 0;
    cursor.p += 1;
}

void readStringFromBuffer(ByteCursor& cursor, std::string& s);
void readMatFromBuffer(ByteCursor& cursor, cv::Mat& m);
template <typename T, typename A>
void readVectorFromBuffer(ByteCursor& cursor, std::vector<T, A>& v);
template <typename V, typename C, typename A>
void readMapFromBuffer(ByteCursor& cursor, std::map<std::string, V, C, A>& m);

// ---- Append operations (REQUIRES: bufferSizeOf(value) bytes at the cursor) ----

template <typename T>
inline void appendPodToBuffer(ByteCursor& cursor, const T& value)
{
    static_assert(std::is_trivially_copyable<T>::value, "a fixed-size kind is copied byte for byte");
    std::memcpy(cursor.p, &value, sizeof(T));
    cursor.p += sizeof(T);
}

inline void appendPodToBuffer(ByteCursor& cursor, const bool& value)
{
    *cursor.p = value ? 1 : 0;
    cursor.p += 1;
}

// A container's size as the stream's signed 32-bit count.
inline void appendCountToBuffer(ByteCursor& cursor, std::size_t count)
{
    appendPodToBuffer(cursor, static_cast<std::int32_t>(count));
}

void appendStringToBuffer(ByteCursor& cursor, const std::string& s);
// Writes the pixels packed, whatever the matrix's row step (a region of a
// larger matrix included). More than two dimensions fail OpenCV's assertion.
void appendMatToBuffer(ByteCursor& cursor, const cv::Mat& m);
template <typename T, typename A>
void appendVectorToBuffer(ByteCursor& cursor, const std::vector<T, A>& v);
template <typename V, typename C, typename A>
void appendMapToBuffer(ByteCursor& cursor, const std::map<std::string, V, C, A>& m);

// ---- Sizes: the bytes the append operation of the same value moves ----

template <typename T>
inline std::enable_if_t<IsRawStreamKind<T>::value, std::size_t> bufferSizeOf(const T&)
{
    return sizeof(T);
}
inline std::size_t bufferSizeOf(const bool&) { return 1; }
inline std::size_t bufferSizeOf(const std::string& s) { return 8 + s.size(); }
std::size_t bufferSizeOf(const cv::Mat& m);
template <typename T, typename A>
std::size_t bufferSizeOf(const std::vector<T, A>& v);
template <typename V, typename C, typename A>
std::size_t bufferSizeOf(const std::map<std::string, V, C, A>& m);

// ---- Element operations ----
// The generic vector and map operations reach each element through these three
// names. Record types join through their visit function, which gives them the
// three (StreamFields.h).

template <typename T>
inline std::enable_if_t<IsRawStreamKind<T>::value> readFromBuffer(ByteCursor& cursor, T& value)
{
    readPodFromBuffer(cursor, value);
}
inline void readFromBuffer(ByteCursor& cursor, bool& value) { readPodFromBuffer(cursor, value); }
inline void readFromBuffer(ByteCursor& cursor, std::string& s) { readStringFromBuffer(cursor, s); }
inline void readFromBuffer(ByteCursor& cursor, cv::Mat& m) { readMatFromBuffer(cursor, m); }
template <typename T, typename A>
void readFromBuffer(ByteCursor& cursor, std::vector<T, A>& v)
{
    readVectorFromBuffer(cursor, v);
}
template <typename V, typename C, typename A>
void readFromBuffer(ByteCursor& cursor, std::map<std::string, V, C, A>& m)
{
    readMapFromBuffer(cursor, m);
}

template <typename T>
inline std::enable_if_t<IsRawStreamKind<T>::value> appendToBuffer(ByteCursor& cursor, const T& value)
{
    appendPodToBuffer(cursor, value);
}
inline void appendToBuffer(ByteCursor& cursor, const bool& value) { appendPodToBuffer(cursor, value); }
inline void appendToBuffer(ByteCursor& cursor, const std::string& s) { appendStringToBuffer(cursor, s); }
inline void appendToBuffer(ByteCursor& cursor, const cv::Mat& m) { appendMatToBuffer(cursor, m); }
template <typename T, typename A>
void appendToBuffer(ByteCursor& cursor, const std::vector<T, A>& v)
{
    appendVectorToBuffer(cursor, v);
}
template <typename V, typename C, typename A>
void appendToBuffer(ByteCursor& cursor, const std::map<std::string, V, C, A>& m)
{
    appendMapToBuffer(cursor, m);
}

// The fewest bytes any element of kind T takes in a stream. Every field of a
// default-constructed value is in its shortest form (empty lists, strings and
// matrices), so its size is that minimum. It bounds a count before the
// container is sized for it.
template <typename T>
std::size_t minimumBufferSizeOf()
{
    if constexpr (IsRawStreamKind<T>::value) {
        return sizeof(T);
    } else {
        const std::size_t bytes = bufferSizeOf(T());
        return bytes > 0 ? bytes : 1;
    }
}

// ---- Vector and map definitions ----

template <typename T, typename A>
void readVectorFromBuffer(ByteCursor& cursor, std::vector<T, A>& v)
{
    v.clear();
    const std::size_t count = readCountFromBuffer(cursor, minimumBufferSizeOf<T>());
    v.resize(count);
    if constexpr (IsRawStreamKind<T>::value) {
        // The count check above already found the block inside the buffer.
        requireBytes(cursor, count * sizeof(T), "a block of values");
        if (count > 0) std::memcpy(v.data(), cursor.p, count * sizeof(T));
        cursor.p += count * sizeof(T);
    } else {
        for (T& element : v) readFromBuffer(cursor, element);
    }
}

template <typename T, typename A>
void appendVectorToBuffer(ByteCursor& cursor, const std::vector<T, A>& v)
{
    appendCountToBuffer(cursor, v.size());
    if constexpr (IsRawStreamKind<T>::value) {
        if (!v.empty()) std::memcpy(cursor.p, v.data(), v.size() * sizeof(T));
        cursor.p += v.size() * sizeof(T);
    } else {
        for (const T& element : v) appendToBuffer(cursor, element);
    }
}

template <typename T, typename A>
std::size_t bufferSizeOf(const std::vector<T, A>& v)
{
    if constexpr (IsRawStreamKind<T>::value) {
        return 4 + v.size() * sizeof(T);
    } else {
        std::size_t bytes = 4;
        for (const T& element : v) bytes += bufferSizeOf(element);
        return bytes;
    }
}

// A key met twice reads its second value into the same entry.
template <typename V, typename C, typename A>
void readMapFromBuffer(ByteCursor& cursor, std::map<std::string, V, C, A>& m)
{
    m.clear();
    const std::size_t count = readCountFromBuffer(cursor, 8 + minimumBufferSizeOf<V>());
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        readStringFromBuffer(cursor, key);
        readFromBuffer(cursor, m[key]);
    }
}

template <typename V, typename C, typename A>
void appendMapToBuffer(ByteCursor& cursor, const std::map<std::string, V, C, A>& m)
{
    appendCountToBuffer(cursor, m.size());
    for (const auto& entry : m) {
        appendStringToBuffer(cursor, entry.first);
        appendToBuffer(cursor, entry.second);
    }
}

template <typename V, typename C, typename A>
std::size_t bufferSizeOf(const std::map<std::string, V, C, A>& m)
{
    std::size_t bytes = 4;
    for (const auto& entry : m) bytes += bufferSizeOf(entry.first) + bufferSizeOf(entry.second);
    return bytes;
}

// ---- PNG byte container ----

// Side of the square image for a stream of streamBytes: ceil(sqrt(n)). The
// stream's length is an int in the file format, so longer streams throw
// std::length_error.
int byteContainerSide(std::size_t streamBytes);

// A continuous side x side CV_8UC1 image for a stream of streamBytes; a
// non-continuous one fails OpenCV's assertion "window_mat.isContinuous()"
// under writerName.
cv::Mat createByteContainer(std::size_t streamBytes, const char* writerName);

// A cursor over every byte of a continuous image, for reading or writing.
// Throws ByteStreamError for an image whose rows are not contiguous.
ByteCursor byteContainerCursor(const cv::Mat& image);

// Ends a written stream: checks that the writer moved exactly streamBytes
// (std::logic_error otherwise, naming writerName) and zeroes the tail.
void closeByteContainer(const cv::Mat& image, const ByteCursor& cursor, std::size_t streamBytes,
                        const char* writerName);

// The whole write: image of the right side, appendStream(cursor), zero tail.
template <typename AppendStream>
cv::Mat packByteContainer(std::size_t streamBytes, const char* writerName, AppendStream appendStream)
{
    cv::Mat image = createByteContainer(streamBytes, writerName);
    ByteCursor cursor = byteContainerCursor(image);
    appendStream(cursor);
    closeByteContainer(image, cursor, streamBytes, writerName);
    return image;
}

// The image file of a stream (Windows-form path), read as 8-bit grayscale;
// empty when the file is missing or not an image.
cv::Mat readByteContainer(const std::string& path);

// Writes the image as PNG with the image library's default settings.
bool writeByteContainer(const std::string& path, const cv::Mat& image);
