// Offline memory arena.
#include "core/MemorySpace.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "platform/Quillog.h"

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

// Where a request placed at cursor starts and the cursor that follows it, in
// integer arithmetic: once a request has not fitted, the cursor stays beyond
// the block, where pointer arithmetic would be undefined.
struct Placement {
    std::uintptr_t start;
    std::uintptr_t next;
    bool fits;
};

Placement place(std::uintptr_t cursor, std::uintptr_t limit, std::size_t bytes, std::size_t alignment)
{
    Placement p{};
    p.start = (cursor + alignment - 1) / alignment * alignment;
    const std::uintptr_t next = p.start + bytes;
    // start < limit: an empty request rounded up to the end would get the end
    // address, which freeToMemorySpace takes for a heap block.
    p.fits = next >= p.start && next <= limit && p.start < limit;
    // A request that does not fit leaves the cursor past the end, so every
    // later request goes to the heap; an overflowing one just beyond it.
    p.next = p.fits || next >= p.start ? next : limit + 1;
    return p;
}

// The one arena of the process. Its bounds are atomic so freeToMemorySpace
// can compare against them without the mutex; they change only while no
// block of the arena exists.
class Arena {
public:
    void create();
    void destroy();

    // Places one request at the shared cursor and moves the cursor past it,
    // in one compare-and-swap; start is where the block begins. A request that
    // does not fit moves the cursor past the end when spend is set, so that
    // every later request goes to the heap, and leaves it as it is otherwise.
    bool take(std::size_t bytes, std::size_t alignment, bool spend, std::uintptr_t& start);

    bool contains(const void* p) const;
    MemorySpaceState state() const;

private:
    std::atomic<char*> memorySpaceBegin{nullptr};
    std::atomic<char*> memorySpaceEnd{nullptr};
    std::atomic<char*> memorySpaceCursor{nullptr};
    std::mutex memorySpaceMutex;
};

Arena arena;

void Arena::create()
{
    std::lock_guard<std::mutex> lock(memorySpaceMutex);
    if (memorySpaceBegin.load() != nullptr) return;
    char* block = static_cast<char*>(std::malloc(kMemorySpaceSize));
    if (block == nullptr) return;
    lumo::platform::adviseHugePages(block, kMemorySpaceSize);
    // The cursor last: a thread that sees it sees the bounds too.
    memorySpaceEnd.store(block + kMemorySpaceSize);
    memorySpaceBegin.store(block);
    memorySpaceCursor.store(block);
}

void Arena::destroy()
{
    std::lock_guard<std::mutex> lock(memorySpaceMutex);
    char* begin = memorySpaceBegin.load();
    char* end = memorySpaceEnd.load();
    char* cursor = memorySpaceCursor.load();
    const std::int64_t total =
        static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(end) - reinterpret_cast<std::intptr_t>(begin));
    const std::int64_t remaining =
        static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(end) - reinterpret_cast<std::intptr_t>(cursor));
    Quillog::put("deleteMemorySpace",
                 "offline space:" + std::to_string(total) + " remain:" + std::to_string(remaining));
    memorySpaceCursor.store(nullptr);
    memorySpaceBegin.store(nullptr);
    memorySpaceEnd.store(nullptr);
    if (begin != nullptr) std::free(begin);
}

bool Arena::take(std::size_t bytes, std::size_t alignment, bool spend, std::uintptr_t& start)
{
    char* cursor = memorySpaceCursor.load(std::memory_order_acquire);
    for (;;) {
        char* end = memorySpaceEnd.load(std::memory_order_relaxed);
        if (cursor == nullptr || !std::less<char*>()(cursor, end)) return false;
        const Placement p =
            place(reinterpret_cast<std::uintptr_t>(cursor), reinterpret_cast<std::uintptr_t>(end), bytes, alignment);
        if (!p.fits && !spend) return false;
        // On failure another thread moved the cursor first: cursor now holds
        // its value and the request is placed again behind that block.
        if (memorySpaceCursor.compare_exchange_weak(cursor, reinterpret_cast<char*>(p.next), std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
            start = p.start;
            return p.fits;
        }
    }
}

bool Arena::contains(const void* p) const
{
    const char* block = static_cast<const char*>(p);
    const char* begin = memorySpaceBegin.load();
    const char* end = memorySpaceEnd.load();
    return begin != nullptr && std::less_equal<const char*>()(begin, block) && std::less<const char*>()(block, end);
}

MemorySpaceState Arena::state() const
{
    MemorySpaceState s;
    s.cursor = memorySpaceCursor.load(std::memory_order_acquire);
    s.begin = memorySpaceBegin.load();
    s.end = memorySpaceEnd.load();
    return s;
}

// Bytes a thread reserves at once inside a MemorySpaceRegion.
constexpr std::size_t kRegionChunk = std::size_t(256) << 10;

// The chunk of the calling thread while it holds a MemorySpaceRegion.
struct ThreadChunk {
    bool active = false;
    std::uintptr_t next = 0;
    std::uintptr_t limit = 0;
};

thread_local ThreadChunk threadChunk;

// A block from the thread's chunk, reserving a new chunk when the current one
// is too small; null when no chunk can hold the request.
void* fromThreadChunk(std::size_t bytes, std::size_t alignment)
{
    ThreadChunk& chunk = threadChunk;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (chunk.limit != 0) {
            const Placement p = place(chunk.next, chunk.limit, bytes, alignment);
            if (p.fits) {
                chunk.next = p.next;
                return reinterpret_cast<void*>(p.start);
            }
        }
        if (attempt == 1 || bytes > kRegionChunk / 4) break;
        // A chunk that does not fit leaves the tail to the requests themselves.
        std::uintptr_t start = 0;
        if (!arena.take(kRegionChunk, 1, false, start)) break;
        chunk.next = start;
        chunk.limit = start + kRegionChunk;
    }
    return nullptr;
}

}  // namespace

MemorySpaceRegion::MemorySpaceRegion() noexcept : outermost_(!threadChunk.active)
{
    if (!outermost_) return;
    threadChunk = ThreadChunk{};
    threadChunk.active = true;
}

MemorySpaceRegion::~MemorySpaceRegion()
{
    if (outermost_) threadChunk = ThreadChunk{};
}

MemorySpaceState memorySpaceState() { return arena.state(); }

bool insideMemorySpace(const void* p) { return arena.contains(p); }

void createMemorySpace() { arena.create(); }

void* allocFromMemorySpace(std::size_t bytes, std::size_t alignment)
{
    if (alignment == 0) alignment = 1;
    if (threadChunk.active) {
        if (void* p = fromThreadChunk(bytes, alignment)) return p;
        // The block goes the ordinary way, past the current chunk: later
        // blocks of this thread come from a new chunk, so that they follow it.
        threadChunk.next = 0;
        threadChunk.limit = 0;
    }
    std::uintptr_t start = 0;
    if (arena.take(bytes, alignment, true, start)) return reinterpret_cast<void*>(start);
    return heapBlock(bytes, alignment);
}

void freeToMemorySpace(void* p, std::size_t /*bytes*/)
{
    if (arena.contains(p)) return;
    std::free(p);
}

void deleteMemorySpace() { arena.destroy(); }
