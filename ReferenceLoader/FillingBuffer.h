// The hand-over between the thread that decodes a stream image and the
// thread that parses it: how far the shared buffer is final. A ByteCursor made
// over a FillingBuffer (ByteSerializer.h) reads the bytes as they become final.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// How far a buffer that one thread writes front to back and another reads is
// filled. The producer publishes the bytes from the front that are final (in
// steps, not per value), then finishes, filled or not; the reader waits for
// the bytes it needs, and may abandon the buffer, which tells the producer to
// stop. Every call is safe from either thread; none throws.
class FillingBuffer {
public:
    FillingBuffer(const std::uint8_t* begin, std::size_t size) : begin_(begin), size_(size) {}
    FillingBuffer(const FillingBuffer&) = delete;
    FillingBuffer& operator=(const FillingBuffer&) = delete;

    // Producer: the first readyBytes bytes are final; wakes a waiting reader.
    void publish(std::size_t readyBytes) noexcept;
    // Producer: no more bytes come; filled says whether every byte is final.
    // Wakes a waiting reader in either case.
    void finish(bool filled) noexcept;
    // Producer: true once the reader has abandoned the buffer.
    bool abandoned() const noexcept { return abandoned_.load(std::memory_order_relaxed); }

    // Reader: blocks until at least bytes bytes from the front are final or
    // the producer has finished; returns the final bytes then.
    std::size_t waitFor(std::size_t bytes) noexcept;
    // Reader: the producer finished without filling the buffer.
    bool failed() noexcept;
    // Reader: nothing more will be read.
    void abandon() noexcept { abandoned_.store(true, std::memory_order_relaxed); }

    const std::uint8_t* begin() const { return begin_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* begin_;
    std::size_t size_;
    std::atomic<std::size_t> ready_{0};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;  // guarded by mutex_
    bool filled_ = false;    // guarded by mutex_
};
