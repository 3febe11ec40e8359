/*
 * Keeps a mark of how many leading bytes are final, moved by the producer under a mutex, and lets
 * the reader sleep until it covers a request.
 */
#include "ReferenceLoader/FillingBuffer.h"

void FillingBuffer::publish(std::size_t readyBytes) noexcept
{
    {
        // Although ready_ is atomic, the lock keeps this store from falling between the reader's
        // test and its sleep, which would lose the wake-up.
        const std::lock_guard<std::mutex> lock(mutex_);
        ready_.store(readyBytes < size_ ? readyBytes : size_, std::memory_order_release);
    }
    wake_.notify_one();
}

void FillingBuffer::finish(bool filled) noexcept
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        filled_ = filled;
        if (filled) ready_.store(size_, std::memory_order_release);
    }
    wake_.notify_one();
}

std::size_t FillingBuffer::waitFor(std::size_t bytes) noexcept
{
    // A producer that is already far enough ahead needs no lock.
    const std::size_t ready = ready_.load(std::memory_order_acquire);
    if (ready >= bytes) return ready;
    std::unique_lock<std::mutex> lock(mutex_);
    // Finishing also ends the wait, so the result can be smaller than bytes and the caller must
    // compare.
    wake_.wait(lock, [&] { return finished_ || ready_.load(std::memory_order_acquire) >= bytes; });
    return ready_.load(std::memory_order_acquire);
}

bool FillingBuffer::failed() noexcept
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_ && !filled_;
}
