// Memory pool: the chunked backing store, the per-thread slots with their
// small-class lists, the shared large-class lists, and the switch between the
// pooled mode and the plain C heap.
#include "core/MemoryPool.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <shared_mutex>
#include <string>
#include <thread>

#include "platform/Quillog.h"

ChunkMalloc poolChunkMalloc = std::malloc;

// Built in this order before any other code of the library runs.
PoolSpace poolSpace;
namespace {
std::map<std::thread::id, std::size_t> threadSlotMap;
}  // namespace
std::mutex poolInitMutex;

PoolSlot* poolSlots = nullptr;
FreeList* sharedFreeLists = nullptr;
int poolUseCount = 0;

namespace {

std::shared_mutex threadSlotMapMutex;
std::size_t nextSlot = 0;
thread_local std::size_t cachedSlotIndex = SIZE_MAX;
// The slot count of the pool that is on; fixed from its init to its release.
std::size_t poolSlotTotal = 0;

// Room for the link to the previous chunk, kept to the block alignment.
constexpr std::size_t kChunkLinkSize = kPoolAlignment;

// n rounded up to the block alignment; false when that overflows.
bool roundUpToAlignment(std::size_t& n)
{
    if (n > SIZE_MAX - (kPoolAlignment - 1)) return false;
    n = (n + kPoolAlignment - 1) / kPoolAlignment * kPoolAlignment;
    return true;
}

// The C heap's block for a size the pool does not serve; never null.
void* heapBlock(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void freeChunks(PoolSpace& space)
{
    void* chunk = space.chunkHead;
    while (chunk != nullptr) {
        void* previous = *static_cast<void**>(chunk);
        std::free(chunk);
        chunk = previous;
    }
    space.chunkHead = nullptr;
    space.end = nullptr;
    space.cursor = nullptr;
    space.disabled.store(true);
}

FreeList* buildFreeLists(void* room, std::size_t count)
{
    FreeList* lists = static_cast<FreeList*>(room);
    for (std::size_t i = 0; i < count; ++i) new (lists + i) FreeList();
    return lists;
}

void destroyFreeLists(FreeList* lists, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) lists[i].~FreeList();
}

// The slots and the shared lists, all inside the pool's own chunks.
void buildSlots(std::size_t count)
{
    poolSlots = static_cast<PoolSlot*>(poolSpace.malloc(count * sizeof(PoolSlot)));
    for (std::size_t i = 0; i < count; ++i) new (poolSlots + i) PoolSlot();
    poolSlotTotal = count;
    for (std::size_t i = 0; i < count; ++i) {
        // The slot's first refill: its region begins with its own list array.
        void* room = allocFromPool(&poolSlots[i], kSmallClassCount * sizeof(FreeList));
        poolSlots[i].lists = buildFreeLists(room, kSmallClassCount);
    }
    sharedFreeLists = buildFreeLists(poolSpace.malloc(kLargeClassCount * sizeof(FreeList)), kLargeClassCount);
}

void destroySlots()
{
    if (sharedFreeLists != nullptr) destroyFreeLists(sharedFreeLists, kLargeClassCount);
    for (std::size_t i = 0; poolSlots != nullptr && i < poolSlotTotal; ++i) {
        if (poolSlots[i].lists != nullptr) destroyFreeLists(poolSlots[i].lists, kSmallClassCount);
        poolSlots[i].~PoolSlot();
    }
    poolSlots = nullptr;
    sharedFreeLists = nullptr;
    poolSlotTotal = 0;
}

void* popLocked(FreeList& list)
{
    std::lock_guard<FreeList> guard(list);
    return list.empty() ? nullptr : list.pop();
}

void pushLocked(FreeList& list, void* p)
{
    std::lock_guard<FreeList> guard(list);
    list.push(p);
}

PoolSlot& callingThreadSlot()
{
    // The modulo only matters should the platform's thread count change
    // between the pool's init and a thread's first use.
    return poolSlots[poolSlotIndex() % poolSlotTotal];
}

// Searches the shared lists from class c upwards; a larger block is split and
// its tail goes to the list of exactly its size.
void* largeBlock(std::size_t c)
{
    for (std::size_t i = c; i < kLargeClassCount; ++i) {
        char* p = static_cast<char*>(popLocked(sharedFreeLists[i]));
        if (p == nullptr) continue;
        if (i > c) pushLocked(sharedFreeLists[i - c - 1], p + largeClassSize(c));
        return p;
    }
    return poolSpace.malloc(largeClassSize(c));
}

}  // namespace

void* FreeList::pop()
{
    void* p = head;
    head = *static_cast<void**>(p);
    return p;
}

void FreeList::push(void* p)
{
    *static_cast<void**>(p) = head;
    head = p;
}

void PoolSpace::init(std::size_t n)
{
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    total = 0;
    n = std::max(n, kChunkLinkSize);
    char* chunk = static_cast<char*>(poolChunkMalloc(n));
    if (chunk == nullptr) return;
    total = n;
    *reinterpret_cast<void**>(chunk) = nullptr;
    chunkHead = chunk;
    end = chunk + n;
    cursor = chunk + kChunkLinkSize;
    disabled.store(false);
}

void* PoolSpace::malloc(std::size_t n)
{
    if (!roundUpToAlignment(n) || n > SIZE_MAX - kChunkLinkSize) throw std::bad_alloc();
    std::lock_guard<std::mutex> lock(mutex);
    if (static_cast<std::size_t>(end - cursor) < n) {
        const std::size_t size = std::max(n + kChunkLinkSize, kPoolChunkSize);
        char* chunk = static_cast<char*>(poolChunkMalloc(size));
        if (chunk == nullptr) {
            Quillog::put("malloc", "malloc failed");
            Quillog::sync();
            throw std::bad_alloc();
        }
        total += size;
        *reinterpret_cast<void**>(chunk) = chunkHead;
        chunkHead = chunk;
        end = chunk + size;
        cursor = chunk + kChunkLinkSize;
    }
    char* result = cursor;
    cursor += n;
    return result;
}

void PoolSpace::release()
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t unused = static_cast<std::size_t>(end - cursor);
    freeChunks(*this);
    Quillog::put("release", "running space:" + std::to_string(total) + " remain:" + std::to_string(unused));
}

std::size_t poolSlotCount(unsigned hardwareThreads) { return hardwareThreads == 0 ? 1 : hardwareThreads; }

void initMemoryPool(std::size_t firstChunk)
{
    std::lock_guard<std::mutex> lock(poolInitMutex);
    poolUseCount += 1;
    if (poolUseCount != 1) return;
    poolSpace.init(firstChunk);
    // Without its first chunk the pool stays off: nothing reads the slots then.
    if (poolSpace.isDisabled()) return;
    try {
        buildSlots(poolSlotCount(std::thread::hardware_concurrency()));
    } catch (const std::bad_alloc&) {
        // A half-built pool is never switched on: give back what it took.
        destroySlots();
        std::lock_guard<std::mutex> spaceLock(poolSpace.mutex);
        freeChunks(poolSpace);
        poolUseCount = 0;
        throw;
    }
}

void releaseMemoryPool()
{
    std::lock_guard<std::mutex> lock(poolInitMutex);
    poolUseCount -= 1;
    if (poolUseCount == 0) {
        // The slots and lists live in the chunks: end their lives before the chunks go.
        destroySlots();
        poolSpace.release();
    }
    if (poolUseCount < 0) poolUseCount = 0;
}

std::size_t poolSlotIndex()
{
    if (cachedSlotIndex != SIZE_MAX) return cachedSlotIndex;
    const std::thread::id id = std::this_thread::get_id();
    std::size_t index = SIZE_MAX;
    {
        std::shared_lock<std::shared_mutex> reading(threadSlotMapMutex);
        const auto found = threadSlotMap.find(id);
        if (found != threadSlotMap.end()) index = found->second;
    }
    if (index == SIZE_MAX) {
        std::unique_lock<std::shared_mutex> writing(threadSlotMapMutex);
        index = nextSlot;
        nextSlot += 1;
        threadSlotMap.emplace(id, index);
        if (nextSlot >= poolSlotCount(std::thread::hardware_concurrency())) nextSlot = 0;
    }
    cachedSlotIndex = index;
    return index;
}

void* allocFromPool(PoolSlot* slot, std::size_t n)
{
    if (!roundUpToAlignment(n)) throw std::bad_alloc();
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (static_cast<std::size_t>(slot->end - slot->cursor) < n) {
        const std::size_t refill = std::max(n, kPoolSlotRegionSize);
        char* region = static_cast<char*>(poolSpace.malloc(refill));
        slot->begin = region;
        slot->cursor = region;
        slot->end = region + refill;
    }
    char* result = slot->cursor;
    slot->cursor += n;
    return result;
}

void* poolMalloc(std::size_t size)
{
    if (poolSpace.isDisabled()) return heapBlock(size);
    const std::size_t s = smallClassIndex(size);
    if (s < kSmallClassCount) {
        PoolSlot& slot = callingThreadSlot();
        void* p = popLocked(slot.lists[s]);
        return p != nullptr ? p : allocFromPool(&slot, smallClassSize(s));
    }
    const std::size_t c = largeClassIndex(size);
    if (c >= kLargeClassCount) return heapBlock(size);
    return largeBlock(c);
}

void poolFree(void* p, std::size_t size)
{
    if (poolSpace.isDisabled()) {
        std::free(p);
        return;
    }
    if (p == nullptr) return;
    const std::size_t s = smallClassIndex(size);
    if (s < kSmallClassCount) {
        pushLocked(callingThreadSlot().lists[s], p);
        return;
    }
    const std::size_t c = largeClassIndex(size);
    if (c < kLargeClassCount) {
        pushLocked(sharedFreeLists[c], p);
        return;
    }
    std::free(p);
}
