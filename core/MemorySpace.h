// The process-wide offline memory arena: one 2 GiB block handed out by a bump
// pointer and never reused. Requests that do not fit, or come before the arena
// exists, go to the C heap; freeing only returns heap blocks.
#pragma once

#include <cstddef>

#include "core/LumoOfflineDataExport.h"
#include "core/StatelessAllocator.h"

constexpr std::size_t kMemorySpaceSize = 0x80000000u;

// The arena's bounds and cursor belong to MemorySpace.cpp alone. The cursor
// moves by compare-and-swap, so threads that allocate at once never wait on
// each other; every successful swap is one whole decision (test, hand-out,
// advance), as if it were taken under a lock. Creating and deleting the arena
// are serialised by its mutex.

// The arena as it stands at the moment of the call: its first byte, its end
// and the next byte to hand out, all null while there is no arena; once a
// request has not fitted the cursor stays beyond the end. For checks and
// figures; nothing changes the arena through it.
struct MemorySpaceState {
    char* begin = nullptr;
    char* end = nullptr;
    char* cursor = nullptr;
};
MemorySpaceState memorySpaceState();

// True when p lies inside the arena, the test freeToMemorySpace makes.
bool insideMemorySpace(const void* p);

void createMemorySpace();

// Exported, with freeToMemorySpace: a host that copies or changes one of the
// records' arena containers calls them from its own code.
//
// A block of bytes aligned to alignment. Arena blocks follow each other in
// request order; the cursor is first raised to the alignment. Never null:
// a heap failure throws std::bad_alloc.
LUMO_OFFLINE_DATA_EXPORT void* allocFromMemorySpace(std::size_t bytes,
                                                    std::size_t alignment = alignof(std::max_align_t));

// While one exists on a thread, that thread takes its arena blocks from a
// chunk of the arena reserved for it alone (one step of the shared cursor per
// chunk instead of one per block), so threads that fill many small containers
// at once do not queue on the cursor. The thread's blocks still follow each
// other in request order within a chunk; the unused end of its last chunk is
// left unused, as the arena leaves everything it has handed out. A request
// that no chunk can hold goes the ordinary way. A region made while another is
// active on the thread changes nothing (the outer one goes on serving); ends
// on the thread that made it, before the arena is deleted.
class MemorySpaceRegion {
public:
    MemorySpaceRegion() noexcept;
    ~MemorySpaceRegion();
    MemorySpaceRegion(const MemorySpaceRegion&) = delete;
    MemorySpaceRegion& operator=(const MemorySpaceRegion&) = delete;

private:
    bool outermost_;
};

// Arena blocks are left as they are; anything else goes back to the C heap.
LUMO_OFFLINE_DATA_EXPORT void freeToMemorySpace(void* p, std::size_t bytes);

void deleteMemorySpace();

template <typename T>
class MemorySpaceAllocator : public StatelessAllocatorBase<T> {
public:
    MemorySpaceAllocator() noexcept = default;
    template <typename U>
    MemorySpaceAllocator(const MemorySpaceAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(allocFromMemorySpace(this->bytesFor(n), alignof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeToMemorySpace(p, n * sizeof(T)); }
};

template <typename T, typename U>
bool operator==(const MemorySpaceAllocator<T>&, const MemorySpaceAllocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const MemorySpaceAllocator<T>&, const MemorySpaceAllocator<U>&) noexcept
{
    return false;
}
