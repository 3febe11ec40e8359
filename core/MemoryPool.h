// The process-wide memory pool for small and medium blocks, and the container
// allocator over it. Blocks are carved from large C-heap chunks: every slot (one
// per hardware thread) has its own bump region and 2048 free lists of 16-byte
// classes, and 256 shared lists serve 1-KiB classes. Freed blocks are reused
// LIFO; memory returns to the C heap only when the pool is released as a whole.
// The pool is off until initMemoryPool switches it on; while off, poolMalloc is
// malloc and poolFree is free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "core/StatelessAllocator.h"

constexpr std::size_t kPoolFirstChunkSize = 3221225472u;  // 3 GiB
constexpr std::size_t kPoolChunkSize = 1073741824u;       // 1 GiB, every later chunk at least
constexpr std::size_t kPoolSlotRegionSize = 10485760u;    // 10 MiB, a slot's refill at least
constexpr std::size_t kSmallClassCount = 2048;
constexpr std::size_t kLargeClassCount = 256;
// Every block starts on this boundary, so any fundamental type fits in it;
// an 8-byte grain would misalign 16-byte types.
constexpr std::size_t kPoolAlignment = alignof(std::max_align_t);

// One free list: the first bytes of each free block link to the next (LIFO).
// pop and push expect the caller to hold the lock; pop expects a non-empty list.
struct FreeList {
    void* head = nullptr;
    std::mutex mutex;

    bool empty() const { return head == nullptr; }
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    void* pop();
    void push(void* p);
};

struct PoolSlot {
    char* begin = nullptr;
    char* end = nullptr;
    char* cursor = nullptr;
    std::mutex mutex;           // guards begin, end, cursor
    FreeList* lists = nullptr;  // kSmallClassCount lists
};

// The backing store: a linked list of chunks, the newest handed out by a cursor.
// A chunk's first bytes link to the previous chunk.
struct PoolSpace {
    std::size_t total = 0;  // bytes taken from the C heap since the last init
    void* chunkHead = nullptr;
    char* end = nullptr;
    char* cursor = nullptr;
    std::atomic<bool> disabled{true};
    std::mutex mutex;  // guards total, chunkHead, end, cursor

    // Takes the first chunk of n bytes and switches the store on; when the
    // chunk cannot be had the store stays off and counts nothing. n = 0 does nothing.
    void init(std::size_t n);
    // A block of n bytes rounded up to kPoolAlignment; a new chunk when the
    // newest cannot hold it. Throws std::bad_alloc when the C heap refuses one.
    void* malloc(std::size_t n);
    // Frees every chunk, logs "running space:<total> remain:<unused>" under
    // "release" and switches the store off.
    void release();
    bool isDisabled() const { return disabled.load(); }
};

// Where the pool space takes its chunks: std::malloc. Tests point it at a C
// heap that refuses, to reach the failure of a chunk and what undoes it;
// nothing in the library sets it. Read under the pool space's lock.
using ChunkMalloc = void* (*)(std::size_t size);
extern ChunkMalloc poolChunkMalloc;

extern PoolSpace poolSpace;
extern PoolSlot* poolSlots;
extern FreeList* sharedFreeLists;
extern int poolUseCount;

// Size classes; an index at or above the class count means "not of this kind"
// (size 0 gives a huge index in size_t arithmetic).
inline std::size_t smallClassIndex(std::size_t n) { return (n - 1) / 16; }
inline std::size_t smallClassSize(std::size_t i) { return (i + 1) * 16; }
inline std::size_t largeClassIndex(std::size_t n) { return (n - 1) / 1024; }
inline std::size_t largeClassSize(std::size_t i) { return (i + 1) * 1024; }

// The number of slots for a platform that reports this many hardware threads:
// at least one, since a platform may report 0.
std::size_t poolSlotCount(unsigned hardwareThreads);

// Switches the pool on with a first chunk of firstChunk bytes (outermost call
// of a nesting only) and counts the call. When the first chunk cannot be had,
// the pool stays off and builds nothing.
void initMemoryPool(std::size_t firstChunk = kPoolFirstChunkSize);
// Counts a release; the one that brings the count to 0 frees the chunks and
// switches the pool off. A release without an init does nothing.
void releaseMemoryPool();

// A block of at least size bytes, aligned to kPoolAlignment. Never null:
// throws std::bad_alloc when no block can be had.
void* poolMalloc(std::size_t size);
// size must be the size the block was taken with: it picks the class.
void poolFree(void* p, std::size_t size);

// The calling thread's slot, assigned round-robin on its first call and kept
// for the life of the thread.
std::size_t poolSlotIndex();

// Bump allocation of n bytes (rounded up to kPoolAlignment) from the slot's
// region, refilled with max(n, 10 MiB) from the pool space when it runs out.
void* allocFromPool(PoolSlot* slot, std::size_t n);

template <typename T>
class MemoryPoolAllocator : public StatelessAllocatorBase<T> {
public:
    MemoryPoolAllocator() noexcept = default;
    template <typename U>
    MemoryPoolAllocator(const MemoryPoolAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = this->bytesFor(n);
        // The pool's blocks are aligned for every fundamental type; a type
        // that asks for more takes its block from the aligned operator new.
        if (alignof(T) > kPoolAlignment) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        return static_cast<T*>(poolMalloc(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (alignof(T) > kPoolAlignment) {
            ::operator delete(p, std::align_val_t(alignof(T)));
            return;
        }
        poolFree(p, n * sizeof(T));
    }
};

template <typename T, typename U>
bool operator==(const MemoryPoolAllocator<T>&, const MemoryPoolAllocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const MemoryPoolAllocator<T>&, const MemoryPoolAllocator<U>&) noexcept
{
    return false;
}

// The working lists of the geometry toolkit.
template <typename T>
using PoolVector = std::vector<T, MemoryPoolAllocator<T>>;
