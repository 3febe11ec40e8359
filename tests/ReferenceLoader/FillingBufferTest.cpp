// The filling buffer on its own (what the producer's calls leave for the
// reader), and reading a byte stream while another thread still writes it:
// the reader waits for the bytes it needs, wakes when the producer fails, judges counts
// against the final end without waiting, and fails like a reader of a
// complete buffer where the stream itself ends early.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ReferenceLoader/ByteSerializer.h"
#include "ReferenceLoader/FillingBuffer.h"
#include "StreamBytes.h"

using lumo::test::StreamBytes;

namespace {

// A stream of every kind whose read copies a block or waits value by value.
struct Values {
    std::vector<cv::Point2f> points;
    std::string text;
    cv::Mat image;
    std::vector<std::int32_t> counts;
    std::vector<std::string> names;
};

Values sampleValues()
{
    Values v;
    // Both coordinates are exact in a float (19999 and -9999.5 at the end), so the tests can
    // compare points with plain equality. At eight bytes a point the list takes 160000 bytes, more
    // than a step of 65536, so its read spans several publishes.
    for (int i = 0; i < 20000; ++i) v.points.emplace_back(static_cast<float>(i), -0.5f * static_cast<float>(i));
    v.text.assign(100003, 'x');
    // A zero byte inside the text shows that the string is carried by its length: a reader that
    // stopped at the first zero would return 5000 characters instead of 100003.
    v.text[5000] = '\0';
    v.image = cv::Mat(301, 299, CV_16UC1);
    cv::randu(v.image, 0, 65535);
    for (int i = 0; i < 5000; ++i) v.counts.push_back(i * 7 - 3);
    for (int i = 0; i < 3000; ++i) v.names.push_back("name " + std::to_string(i));
    return v;
}

std::vector<std::uint8_t> streamOfValues(const Values& v)
{
    // The cursor writes into room that already exists, so the size is summed first, one term for
    // each append below. A term without its append would leave bytes over and break the check that
    // the reader's cursor stops exactly at the end.
    std::vector<std::uint8_t> bytes(bufferSizeOf(v.points) + bufferSizeOf(v.text) + bufferSizeOf(v.image) +
                                    bufferSizeOf(v.counts) + bufferSizeOf(v.names));
    ByteCursor cursor(bytes.data(), bytes.size());
    appendVectorToBuffer(cursor, v.points);
    appendStringToBuffer(cursor, v.text);
    appendMatToBuffer(cursor, v.image);
    appendVectorToBuffer(cursor, v.counts);
    appendVectorToBuffer(cursor, v.names);
    return bytes;
}

// Reads in the order in which streamOfValues appends, so the two lists must change together. When
// a read throws, the half-filled Values is dropped and the caller sees the exception alone.
Values readValues(ByteCursor& cursor)
{
    Values v;
    readVectorFromBuffer(cursor, v.points);
    readStringFromBuffer(cursor, v.text);
    readMatFromBuffer(cursor, v.image);
    readVectorFromBuffer(cursor, v.counts);
    readVectorFromBuffer(cursor, v.names);
    return v;
}

// Copies source into target in steps of step bytes, publishing each step,
// then finishes; filled only when it got to the end.
void produce(const std::vector<std::uint8_t>& source, std::uint8_t* target, std::size_t upTo, std::size_t step,
             FillingBuffer& filling)
{
    // at can step past upTo, so the last copy is trimmed: upTo 5 with step 4099 copies five bytes
    // once, publishes 5 and leaves the loop. With upTo 0 nothing is published and finish is the
    // one call the reader gets.
    for (std::size_t at = 0; at < upTo && !filling.abandoned(); at += step) {
        const std::size_t bytes = std::min(step, upTo - at);
        // The bytes go in before publish announces them, since the reader may use them as soon as
        // the count goes up; the other order would let it read bytes not yet written.
        std::memcpy(target + at, source.data() + at, bytes);
        filling.publish(at + bytes);
    }
    filling.finish(upTo == source.size());
}

// Turns the outcome of a read into text that can be compared: the message of a ByteStreamError, or
// an empty string when the read ends normally. Other exceptions pass through; thrown past a
// producer that is not yet joined, they would end the process, because the std::thread destructor
// calls std::terminate.
std::string errorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const ByteStreamError& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(FillingBuffer, ProducersCallsDecideWhatTheReaderSees)
{
    struct Case {
        const char* name;
        std::function<void(FillingBuffer&)> produce;
        std::size_t ready;  // what waitFor(100) returns
        bool failed;
        bool abandoned;
    };
    const Case cases[] = {
        {"published part, finished unfilled", [](FillingBuffer& b) { b.publish(40), b.finish(false); }, 40, true,
         false},
        {"filled without a last publish", [](FillingBuffer& b) { b.publish(40), b.finish(true); }, 100, false, false},
        {"publish beyond the end is the end", [](FillingBuffer& b) { b.publish(500), b.finish(false); }, 100, true,
         false},
        {"published whole, no finish needed", [](FillingBuffer& b) { b.publish(100); }, 100, false, false},
        {"abandoned by the reader",
         [](FillingBuffer& b) {
             b.abandon();
             b.finish(false);
         },
         0, true, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(100);
        FillingBuffer buffer(bytes.data(), bytes.size());
        EXPECT_EQ(buffer.begin(), bytes.data()) << c.name;
        EXPECT_EQ(buffer.size(), 100u) << c.name;
        EXPECT_FALSE(buffer.abandoned()) << c.name;
        c.produce(buffer);
        // No second thread runs here, so each case has to leave the buffer whole or finished:
        // after publish(40) alone this call would have nobody to wake it.
        EXPECT_EQ(buffer.waitFor(100), c.ready) << c.name;
        EXPECT_EQ(buffer.failed(), c.failed) << c.name;
        EXPECT_EQ(buffer.abandoned(), c.abandoned) << c.name;
    }
}

TEST(FillingBuffer, WaitingReaderWakesOnEachStepOfTheProducer)
{
    struct Case {
        const char* name;
        std::size_t wanted;
        std::size_t published;
        bool finish;
        // The amount published when the reader wakes, not the amount asked for: 60 wanted with 90
        // published gives 90. After a finish it may be less, 30 of 60 in the last case.
        std::size_t ready;
    };
    const Case cases[] = {
        {"the bytes it waits for", 60, 60, false, 60},
        {"more than it waits for", 60, 90, false, 90},
        {"a finish before its bytes", 60, 30, true, 30},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(100);
        FillingBuffer buffer(bytes.data(), bytes.size());
        buffer.publish(10);
        std::thread producer([&] {
            buffer.publish(c.published);
            if (c.finish) buffer.finish(false);
        });
        // The thread may run before or after this call begins, and the expected value is the same
        // either way: a count of 30 does not end a wait for 60, so the last case returns through
        // finish.
        const std::size_t ready = buffer.waitFor(c.wanted);
        producer.join();
        EXPECT_EQ(ready, c.ready) << c.name;
    }
}

TEST(FillingBuffer, ReaderFollowsTheProducer)
{
    const Values values = sampleValues();
    const std::vector<std::uint8_t> stream = streamOfValues(values);
    // 4099 is odd, so its steps end inside points, pixels and counts as well as between them;
    // stream.size() publishes everything in one go.
    const struct {
        const char* name;
        std::size_t step;
    } steps[] = {{"one byte", 1}, {"odd steps", 4099}, {"large steps", 65536}, {"all at once", stream.size()}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<std::uint8_t> target(stream.size());
        FillingBuffer filling(target.data(), target.size());
        std::thread producer([&] { produce(stream, target.data(), stream.size(), s.step, filling); });
        // Passing filling makes the reads through this cursor wait for published bytes; the
        // two-argument cursor takes its whole range as present.
        ByteCursor cursor(target.data(), target.size(), filling);
        const Values back = readValues(cursor);
        producer.join();
        EXPECT_EQ(cursor.p, target.data() + target.size());
        EXPECT_EQ(back.points, values.points);
        EXPECT_EQ(back.text, values.text);
        EXPECT_EQ(cv::norm(back.image, values.image, cv::NORM_INF), 0);
        EXPECT_EQ(back.counts, values.counts);
        EXPECT_EQ(back.names, values.names);
    }
}

TEST(FillingBuffer, ReaderOfAFailedProducerWakesUp)
{
    const std::vector<std::uint8_t> stream = streamOfValues(sampleValues());
    // The producer stops before any byte, one byte after the four-byte count of the points, half
    // way, and with just the last byte missing.
    const std::size_t cuts[] = {0, 5, stream.size() / 2, stream.size() - 1};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("producer fails after " + std::to_string(cut) + " bytes");
        std::vector<std::uint8_t> target(stream.size());
        FillingBuffer filling(target.data(), target.size());
        std::thread producer([&] { produce(stream, target.data(), cut, 4099, filling); });
        ByteCursor cursor(target.data(), target.size(), filling);
        const std::string error = errorOf([&] { readValues(cursor); });
        producer.join();
        EXPECT_TRUE(filling.failed());
        EXPECT_NE(error.find("could not be decoded"), std::string::npos) << error;
    }
}

TEST(FillingBuffer, CountsAreJudgedAgainstTheFinalEndWithoutWaiting)
{
    // A producer that publishes the count only and then stops only once the
    // reader has given up: a reader that waited would never return.
    const std::vector<std::uint8_t> stream = StreamBytes().i32(1000).zeros(400).bytes();
    // The target has 404 bytes, while 1000 points of eight bytes need 8000, so the count can be
    // refused from the size alone.
    std::vector<std::uint8_t> target(stream.size());
    FillingBuffer filling(target.data(), target.size());
    std::thread producer([&] {
        std::memcpy(target.data(), stream.data(), 4);
        filling.publish(4);
        while (!filling.abandoned()) std::this_thread::yield();
        filling.finish(false);
    });
    ByteCursor cursor(target.data(), target.size(), filling);
    std::vector<cv::Point2f> points;
    const std::string error = errorOf([&] { readVectorFromBuffer(cursor, points); });
    // Has to come before the join: the producer loops until it sees this flag.
    filling.abandon();
    producer.join();

    std::vector<std::uint8_t> complete = stream;
    ByteCursor completeCursor(complete.data(), complete.size());
    EXPECT_EQ(error, errorOf([&] { readVectorFromBuffer(completeCursor, points); }));
    EXPECT_NE(error.find("count 1000"), std::string::npos) << error;
}

TEST(FillingBuffer, StreamThatEndsEarlyFailsAsOnACompleteBuffer)
{
    // Six bytes: a whole int, then half of one.
    const std::vector<std::uint8_t> stream = StreamBytes().i32(7).zeros(2).bytes();
    std::vector<std::uint8_t> target(stream.size());
    FillingBuffer filling(target.data(), target.size());
    // The producer succeeds here, after six steps of one byte, so the failure comes from the
    // stream itself: the second read needs four bytes and two are left.
    std::thread producer([&] { produce(stream, target.data(), stream.size(), 1, filling); });
    ByteCursor cursor(target.data(), target.size(), filling);
    std::int32_t first = 0, second = 0;
    const std::string error = errorOf([&] {
        readPodFromBuffer(cursor, first);
        readPodFromBuffer(cursor, second);
    });
    producer.join();

    std::vector<std::uint8_t> complete = stream;
    ByteCursor completeCursor(complete.data(), complete.size());
    const std::string expected = errorOf([&] {
        readPodFromBuffer(completeCursor, first);
        readPodFromBuffer(completeCursor, second);
    });
    EXPECT_EQ(first, 7);
    EXPECT_EQ(error, expected);
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
}
