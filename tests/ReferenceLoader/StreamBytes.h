// An independent little-endian stream builder for the reference-data tests:
// it writes the documented layout byte by byte, without the serializer, so a
// test can compare what the writers produce and craft corrupt streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/ReferenceData.h"

namespace lumo::test {

class StreamBytes {
public:
    StreamBytes& u8(std::uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    StreamBytes& i32(std::int32_t v) { return raw(&v, 4); }
    StreamBytes& u32(std::uint32_t v) { return raw(&v, 4); }
    StreamBytes& u64(std::uint64_t v) { return raw(&v, 8); }
    StreamBytes& f32(float v) { return raw(&v, 4); }
    StreamBytes& str(const std::string& s)
    {
        u64(s.size());
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    StreamBytes& rect(float x, float y, float w, float h) { return f32(x).f32(y).f32(w).f32(h); }
    StreamBytes& zeros(std::size_t n)
    {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // A cursor over a heap copy of exactly the stream's size, so a read past
    // its end is caught by the address sanitizer as well as by the bounds.
    ByteCursor cursor()
    {
        exact_.reset(new std::uint8_t[bytes_.size() + (bytes_.empty() ? 1 : 0)]);
        if (!bytes_.empty()) std::memcpy(exact_.get(), bytes_.data(), bytes_.size());
        return ByteCursor(exact_.get(), bytes_.size());
    }
    const std::uint8_t* begin() const { return exact_.get(); }

private:
    StreamBytes& raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }

    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<std::uint8_t[]> exact_;  // shared, so a builder stays copyable
};

// Bytes the append operation of value writes, into a buffer of exactly
// bufferSizeOf(value) bytes; fails the test when the two disagree.
template <typename T>
std::vector<std::uint8_t> streamOf(const T& value)
{
    const std::size_t size = bufferSizeOf(value);
    std::vector<std::uint8_t> buffer(size);
    ByteCursor cursor(buffer.data(), size);
    appendToBuffer(cursor, value);
    EXPECT_EQ(static_cast<std::size_t>(cursor.p - buffer.data()), size) << "size and writer disagree";
    return buffer;
}

// value written and read back; the reader must consume the whole stream.
template <typename T>
T roundTrip(const T& value)
{
    std::vector<std::uint8_t> buffer = streamOf(value);
    ByteCursor cursor(buffer.data(), buffer.size());
    T back{};
    readFromBuffer(cursor, back);
    EXPECT_EQ(cursor.p, buffer.data() + buffer.size()) << "reader stopped early";
    return back;
}

// Writes raw stream bytes into a square container image at path.
inline void writeStream(const std::string& path, const StreamBytes& stream)
{
    const std::vector<std::uint8_t>& bytes = stream.bytes();
    const cv::Mat image = packByteContainer(bytes.size(), "test", [&](ByteCursor& c) {
        if (!bytes.empty()) std::memcpy(c.p, bytes.data(), bytes.size());
        c.p += bytes.size();
    });
    ASSERT_TRUE(writeByteContainer(path, image)) << path;
}

// A clearance of the given kind at (x, y) with sizes 1 x 2 and 3 x 4.
inline Clearance clearance(int kind, float x, float y)
{
    Clearance c;
    c.kind = kind;
    c.center = {x, y};
    c.firstSize = {1, 2};
    c.secondSize = {3, 4};
    return c;
}

}  // namespace lumo::test
