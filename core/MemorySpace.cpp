// Offline memory arena.
#include "core/MemorySpace.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/Quillog.h"

std::atomic<char*> memorySpaceBegin{nullptr};
std::atomic<char*> memorySpaceEnd{nullptr};
char* memorySpaceCursor = nullptr;
std::mutex memorySpaceMutex;

namespace {

void* heapBlock(std::size_t bytes, std::size_t alignment)
{
    if (bytes == 0) bytes = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(bytes);
    } else {
        // A size this close to the top would round to a tiny block.
        if (bytes > SIZE_MAX - alignment) throw std::bad_alloc();
        const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void createMemorySpace()
{
    std::lock_guard<std::mutex> lock(memorySpaceMutex);
    if (memorySpaceBegin.load() != nullptr) return;
    char* block = static_cast<char*>(std::malloc(kMemorySpaceSize));
    if (block == nullptr) return;
    memorySpaceCursor = block;
    memorySpaceEnd.store(block + kMemorySpaceSize);
    memorySpaceBegin.store(block);
}

void* allocFromMemorySpace(std::size_t bytes, std::size_t alignment)
{
    if (alignment == 0) alignment = 1;
    std::lock_guard<std::mutex> lock(memorySpaceMutex);
    char* end = memorySpaceEnd.load();
    if (memorySpaceCursor != nullptr && memorySpaceCursor < end) {
        // Integer arithmetic: once a request has not fitted, the cursor stays
        // beyond the block, where pointer arithmetic would be undefined.
        const std::uintptr_t cursor = reinterpret_cast<std::uintptr_t>(memorySpaceCursor);
        const std::uintptr_t start = (cursor + alignment - 1) / alignment * alignment;
        const std::uintptr_t next = start + bytes;
        const std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(end);
        // start < limit: an empty request rounded up to the end would get the
        // end address, which freeToMemorySpace takes for a heap block.
        if (next >= start && next <= limit && start < limit) {
            memorySpaceCursor = reinterpret_cast<char*>(next);
            return reinterpret_cast<char*>(start);
        }
        // The cursor stays past the end, so every later request goes to the heap.
        memorySpaceCursor = reinterpret_cast<char*>(next >= start ? next : limit + 1);
    }
    return heapBlock(bytes, alignment);
}

void freeToMemorySpace(void* p, std::size_t /*bytes*/)
{
    char* block = static_cast<char*>(p);
    char* begin = memorySpaceBegin.load();
    char* end = memorySpaceEnd.load();
    if (begin != nullptr && std::less_equal<char*>()(begin, block) && std::less<char*>()(block, end)) {
        return;
    }
    std::free(p);
}

void deleteMemorySpace()
{
    std::lock_guard<std::mutex> lock(memorySpaceMutex);
    char* begin = memorySpaceBegin.load();
    char* end = memorySpaceEnd.load();
    const std::int64_t total = static_cast<std::int64_t>(
        reinterpret_cast<std::intptr_t>(end) - reinterpret_cast<std::intptr_t>(begin));
    const std::int64_t remaining = static_cast<std::int64_t>(
        reinterpret_cast<std::intptr_t>(end) - reinterpret_cast<std::intptr_t>(memorySpaceCursor));
    Quillog::put("deleteMemorySpace",
                 "offline space:" + std::to_string(total) + " remain:" + std::to_string(remaining));
    memorySpaceCursor = nullptr;
    memorySpaceBegin.store(nullptr);
    memorySpaceEnd.store(nullptr);
    if (begin != nullptr) std::free(begin);
}
