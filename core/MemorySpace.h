// The process-wide offline memory arena: one 2 GiB block handed out by a bump
// pointer under one mutex and never reused. Requests that do not fit, or come
// before the arena exists, go to the C heap; freeing only returns heap blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/StatelessAllocator.h"

constexpr std::size_t kMemorySpaceSize = 0x80000000u;

// Bounds are atomic so freeToMemorySpace can compare against them without the
// mutex; the cursor is only touched under memorySpaceMutex.
extern std::atomic<char*> memorySpaceBegin;
extern std::atomic<char*> memorySpaceEnd;
extern char* memorySpaceCursor;
extern std::mutex memorySpaceMutex;

void createMemorySpace();

// A block of bytes aligned to alignment. Arena blocks follow each other in
// request order; the cursor is first raised to the alignment. Never null:
// a heap failure throws std::bad_alloc.
void* allocFromMemorySpace(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t));

// Arena blocks are left as they are; anything else goes back to the C heap.
void freeToMemorySpace(void* p, std::size_t bytes);

void deleteMemorySpace();

template <typename T>
class MemorySpaceAllocator : public StatelessAllocatorBase<T> {
public:
    MemorySpaceAllocator() noexcept = default;
    template <typename U>
    MemorySpaceAllocator(const MemorySpaceAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocFromMemorySpace(this->bytesFor(n), alignof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeToMemorySpace(p, n * sizeof(T)); }
};

template <typename T, typename U>
bool operator==(const MemorySpaceAllocator<T>&, const MemorySpaceAllocator<U>&) noexcept { return true; }
template <typename T, typename U>
bool operator!=(const MemorySpaceAllocator<T>&, const MemorySpaceAllocator<U>&) noexcept { return false; }
