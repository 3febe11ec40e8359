// The memory pool in both modes: the C heap while it is off; size classes,
// LIFO reuse, reuse across threads, the split of large blocks, alignment,
// nesting and the release line while it is on; a chunk the C heap refuses, and
// the init it fails undone. The pool is process-wide, so every test switches it
// on and off itself.
#include "core/MemoryPool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <malloc.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using lumo::test::LogLine;
using lumo::test::TempFolder;

constexpr std::size_t KiB = 1024;

// True if p lies from the start of the newest chunk up to, but not including, its end. Blocks in
// older chunks of the chain give false. std::less and std::less_equal are used because the plain
// operators give no dependable order for pointers into unrelated memory.
bool inNewestChunk(const void* p)
{
    const char* c = static_cast<const char*>(p);
    return poolSpace.chunkHead != nullptr &&
           std::less_equal<const char*>()(static_cast<const char*>(poolSpace.chunkHead), c) &&
           std::less<const char*>()(c, poolSpace.end);
}

std::size_t alignedSize(std::size_t n) { return (n + kPoolAlignment - 1) / kPoolAlignment * kPoolAlignment; }

std::vector<std::string> releaseLines()
{
    std::vector<std::string> lines;
    for (const LogLine& line : lumo::test::readLog()) {
        if (line.tag == "release") lines.push_back(line.message);
    }
    return lines;
}

bool aligned(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

// Runs functions on a thread of its own, one at a time, while the worker lives,
// so that its thread (and so its slot) stays the same between calls.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker()
    {
        // The flag is set by a task on the worker itself, so loop sees it right after that task
        // and returns. Only then can the join finish.
        run([this] { stop_ = true; });
        thread_.join();
    }

    // Returns once the task is done, so tasks may capture the caller's locals by reference. It
    // must not be called from inside a task: loop holds the mutex while a task runs, and the
    // worker would wait for itself.
    void run(const std::function<void()>& task)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = task;
        changed_.notify_all();
        // The wait releases the mutex, which lets loop pick up the task; an empty task_ is the
        // sign that it has finished.
        changed_.wait(lock, [this] { return !task_; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            changed_.wait(lock, [this] { return static_cast<bool>(task_); });
            // Runs with the mutex held, so whatever the task wrote is visible to the caller when
            // run gets the mutex back.
            task_();
            // Cleared only after the call, because run takes an empty task_ as completion.
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;  // a task was set or finished
    std::function<void()> task_;
    bool stop_ = false;
    // Declared last so that the mutex, the condition and the flag exist before the thread starts
    // to use them.
    std::thread thread_;
};

struct alignas(16) Pair16 {
    long double value;
};

// The alignment pads the 24 bytes to a size of 64, so a vector of three takes 192 bytes.
struct alignas(64) Wide64 {
    char bytes[24];
};

// While it lives, the pool's chunks come from a C heap that grants the first
// `granted` requests and refuses every later one.
class RefusingChunkHeap {
public:
    explicit RefusingChunkHeap(int granted)
    {
        granted_ = granted;
        refused_ = 0;
        poolChunkMalloc = take;
    }
    ~RefusingChunkHeap() { poolChunkMalloc = std::malloc; }
    RefusingChunkHeap(const RefusingChunkHeap&) = delete;
    RefusingChunkHeap& operator=(const RefusingChunkHeap&) = delete;

    static int refused() { return refused_; }

private:
    static void* take(std::size_t size)
    {
        if (granted_ == 0) {
            ++refused_;
            return nullptr;
        }
        --granted_;
        return std::malloc(size);
    }

    static inline int granted_ = 0;
    static inline int refused_ = 0;
};

int mallocFailedLines()
{
    int count = 0;
    for (const LogLine& line : lumo::test::readLog()) {
        if (line.tag == "malloc" && line.message == "malloc failed") ++count;
    }
    return count;
}

class MemoryPoolOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        initMemoryPool();
        // If this fails, the test body is skipped but TearDown still runs, so the init above keeps
        // its matching release.
        ASSERT_FALSE(poolSpace.isDisabled()) << "the pool's first chunk could not be obtained";
    }
    void TearDown() override { releaseMemoryPool(); }

    // A member and not a local, so it outlives TearDown, where the release line is logged.
    TempFolder folder_;
};

}  // namespace

TEST(MemoryPoolOff, CallsGoToTheCHeap)
{
    ASSERT_TRUE(poolSpace.isDisabled());
    // One size from each range the pool tells apart when it is on: two small ones, a large one and
    // one above the largest class. While it is off they all take the same way.
    for (std::size_t size : {std::size_t(1), std::size_t(100), 40 * KiB, 300 * KiB}) {
        SCOPED_TRACE(size);
        void* p = poolMalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(malloc_usable_size(p), size);  // only a heap block has a usable size
        // Writes to the whole block, so one that is too short has a chance to show.
        std::memset(p, 0xab, size);
        poolFree(p, size);
    }
    void* empty = poolMalloc(0);
    EXPECT_NE(empty, nullptr);
    poolFree(empty, 0);
}

TEST(MemoryPoolOff, ContainersUseTheCHeap)
{
    std::vector<Pair16, MemoryPoolAllocator<Pair16>> values(7);
    EXPECT_TRUE(aligned(values.data(), alignof(Pair16)));
    EXPECT_GE(malloc_usable_size(values.data()), 7 * sizeof(Pair16));
    PoolVector<int> numbers;
    for (int i = 0; i < 1000; ++i) numbers.push_back(i);
    EXPECT_EQ(numbers[999], 999);
}

TEST(MemoryPoolOff, ReleaseWithoutInitOnlyKeepsTheCountAtZero)
{
    TempFolder folder;
    releaseMemoryPool();
    EXPECT_EQ(poolUseCount, 0);
    EXPECT_TRUE(poolSpace.isDisabled());
    EXPECT_TRUE(releaseLines().empty());
    // The count did not go below zero: one init and one release make a full cycle.
    initMemoryPool();
    EXPECT_FALSE(poolSpace.isDisabled());
    releaseMemoryPool();
    EXPECT_TRUE(poolSpace.isDisabled());
    // Exactly one line: the release without an init wrote nothing.
    EXPECT_EQ(releaseLines().size(), 1u);
}

TEST(MemoryPool, SlotCountIsAtLeastOne)
{
    // The standard library may report 0 hardware threads when it cannot tell, and the pool still
    // needs a slot.
    EXPECT_EQ(poolSlotCount(0), 1u);
    EXPECT_EQ(poolSlotCount(1), 1u);
    EXPECT_EQ(poolSlotCount(12), 12u);
}

TEST(MemoryPool, SizeClasses)
{
    struct Case {
        std::size_t size;
        std::size_t smallIndex, largeIndex;
    };
    const std::vector<Case> cases = {
        {1, 0, 0},         {16, 0, 0},           {17, 1, 0},           {32768, 2047, 31},
        {32769, 2048, 32}, {262144, 16383, 255}, {262145, 16384, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(smallClassIndex(c.size), c.smallIndex);
        EXPECT_EQ(largeClassIndex(c.size), c.largeIndex);
    }
    EXPECT_EQ(smallClassSize(0), 16u);
    EXPECT_EQ(smallClassSize(2047), 32768u);
    EXPECT_EQ(largeClassSize(32), 33 * KiB);
    EXPECT_EQ(largeClassSize(255), 256 * KiB);
    // Size 0 lies far above every class and so bypasses the pool.
    EXPECT_GE(smallClassIndex(0), kSmallClassCount);
    EXPECT_GE(largeClassIndex(0), kLargeClassCount);
}

TEST_F(MemoryPoolOn, FreshBlocksFollowEachOtherAtTheirClassSize)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t step;  // distance between two fresh blocks
    };
    const std::vector<Case> cases = {
        {"size 1 is a 16-byte block", 1, 16},
        {"size 16 is a 16-byte block", 16, 16},
        {"size 17 is a 32-byte block", 17, 32},
        {"size 32768 is the largest small block", 32768, 32768},
        {"size 32769 is a 33-KiB block", 32769, 33 * KiB},
        {"size 262144 is a 256-KiB block", 262144, 256 * KiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* first = static_cast<char*>(poolMalloc(c.size));
        char* second = static_cast<char*>(poolMalloc(c.size));
        EXPECT_EQ(static_cast<std::size_t>(second - first), c.step);
        // The order matters. Sizes 1 and 16 share a class, so the second case takes these two
        // blocks back from the list, last freed first: first, then second, 16 bytes apart. Freed
        // the other way round, the distance would be negative.
        poolFree(second, c.size);
        poolFree(first, c.size);
    }
}

TEST_F(MemoryPoolOn, SizesAboveTheLargeClassesAndZeroGoToTheCHeap)
{
    // 262145 is one byte above the largest class; 262144, checked below, is the last size the pool
    // serves itself.
    for (std::size_t size : {std::size_t(0), 262145 * std::size_t(1), 1024 * KiB}) {
        SCOPED_TRACE(size);
        void* p = poolMalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(inNewestChunk(p));
        EXPECT_GE(malloc_usable_size(p), size);
        poolFree(p, size);
    }
    void* pooled = poolMalloc(262144);
    EXPECT_TRUE(inNewestChunk(pooled));
    poolFree(pooled, 262144);
}

TEST_F(MemoryPoolOn, FreedBlocksServeTheirClassLastInFirstOut)
{
    struct Case {
        const char* name;
        std::size_t freedSize, askedSize;
        bool reused;
    };
    const std::vector<Case> cases = {
        {"1 and 16 share class 0", 1, 16, true},
        {"16 and 17 lie in different classes", 16, 17, false},
        {"17 and 32 share class 1", 17, 32, true},
        {"32768 is small, 32769 large", 32768, 32769, false},
        {"32769 and 33792 share large class 32", 32769, 33 * KiB, true},
        {"262143 and 262144 share large class 255", 262143, 262144, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = poolMalloc(c.freedSize);
        poolFree(block, c.freedSize);
        void* again = poolMalloc(c.askedSize);
        // Equality shows that both sizes map to one list. 17 and 32 do, as 16 / 16 and 31 / 16 are
        // both 1; 16 and 17 do not, as 15 / 16 is 0.
        EXPECT_EQ(again == block, c.reused);
        poolFree(again, c.askedSize);
    }

    // Last in, first out.
    void* a = poolMalloc(48);
    void* b = poolMalloc(48);
    poolFree(a, 48);
    poolFree(b, 48);
    EXPECT_EQ(poolMalloc(48), b);
    EXPECT_EQ(poolMalloc(48), a);
    // Both blocks were handed out again just above, so freeing them here is not a double free.
    poolFree(a, 48);
    poolFree(b, 48);
}

TEST_F(MemoryPoolOn, ALargerFreeBlockIsSplitAndItsTailNotHandedOutAgain)
{
    // (61440 - 1) / 1024 = 59. After the free this is the only block on the shared lists, as the
    // fixture has just switched the pool on.
    void* sixty = poolMalloc(60 * KiB);  // class 59
    poolFree(sixty, 60 * KiB);
    // List 39 is empty, so the search goes on to larger classes and finds the block of class 59.
    // Its first 40 KiB are handed out.
    char* forty = static_cast<char*>(poolMalloc(40 * KiB));  // class 39
    EXPECT_EQ(forty, sixty);
    EXPECT_TRUE(sharedFreeLists[59].empty());
    // The 20-KiB tail sits on the list of exactly its size, below the large classes.
    EXPECT_EQ(sharedFreeLists[19].head, forty + 40 * KiB);

    // The place where the next block cut from the chunk will begin. The 20-KiB tail is too small
    // for 40 KiB, so the second request has to come from here and leave the tail on its list.
    char* fresh = poolSpace.cursor;
    void* second = poolMalloc(40 * KiB);
    EXPECT_EQ(second, fresh);
    EXPECT_EQ(sharedFreeLists[19].head, forty + 40 * KiB);
    poolFree(second, 40 * KiB);
    poolFree(forty, 40 * KiB);
}

TEST_F(MemoryPoolOn, BlocksAreAlignedForTheirElementType)
{
    // Blocks of every kind after one another, each on the pool's boundary.
    std::vector<std::pair<void*, std::size_t>> taken;
    // Odd sizes follow one another so that a block cut without rounding would put the next one off
    // the boundary. 33 KiB + 8 falls into the 34-KiB class.
    for (std::size_t size : {std::size_t(8), std::size_t(24), std::size_t(40), 33 * KiB + 8, std::size_t(1)}) {
        void* p = poolMalloc(size);
        EXPECT_TRUE(aligned(p, kPoolAlignment)) << size;
        // Kept until the end, so that later requests cannot be met with the same blocks again.
        taken.emplace_back(p, size);
    }
    MemoryPoolAllocator<Pair16> pairs;
    Pair16* pair = pairs.allocate(1);
    EXPECT_TRUE(aligned(pair, alignof(Pair16)));
    pairs.deallocate(pair, 1);

    std::vector<Wide64, MemoryPoolAllocator<Wide64>> wide(3);
    EXPECT_TRUE(aligned(wide.data(), alignof(Wide64)));
    for (const auto& block : taken) poolFree(block.first, block.second);
}

TEST_F(MemoryPoolOn, ContainersGrowAndShrinkInsideThePool)
{
    PoolVector<double> values;
    for (int i = 0; i < 50000; ++i) values.push_back(i * 0.5);  // up to 400 KiB: every kind of block
    EXPECT_EQ(values[49999], 49999 * 0.5);
    values.resize(10);
    values.shrink_to_fit();
    // 50000 doubles take 400000 bytes, above the 262144 the pool serves, so the buffer had moved
    // to the C heap. Ten doubles take 80 bytes, and shrinking brings them back into the chunk.
    EXPECT_TRUE(inNewestChunk(values.data()));
    std::vector<PoolVector<int>> nested(4, PoolVector<int>(3, 7));
    EXPECT_EQ(nested[3][2], 7);
}

TEST(MemoryPool, ByteCountsThatOverflowOrCannotBeHadThrow)
{
    TempFolder folder;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "pool on" : "pool off");
        if (on) initMemoryPool();
        MemoryPoolAllocator<double> doubles;
        // Eight times this count does not fit in size_t. Without a check before the multiplication
        // a wrapped byte count would be requested.
        EXPECT_THROW(doubles.allocate(SIZE_MAX / 4), std::bad_alloc);
        EXPECT_THROW(doubles.allocate(doubles.max_size() + 1), std::bad_alloc);
        EXPECT_THROW(poolMalloc(SIZE_MAX), std::bad_alloc);
        // Nothing overflows here; the memory simply cannot be had, and that must end in the same
        // exception instead of a null pointer.
        EXPECT_THROW(poolMalloc(SIZE_MAX / 2), std::bad_alloc);
        if (on) releaseMemoryPool();
    }
    PoolSpace space;
    // Rounding SIZE_MAX - 3 up to the alignment would wrap round to a tiny number. The space must
    // notice this first and, as the next lines check, stay as it was.
    EXPECT_THROW(space.malloc(SIZE_MAX - 3), std::bad_alloc);
    EXPECT_EQ(space.total, 0u);
    EXPECT_EQ(space.chunkHead, nullptr);
}

TEST(MemoryPool, ASpaceChainsItsChunksAndCountsThemInItsReleaseLine)
{
    TempFolder folder;
    // A space of its own, so neither the process-wide pool nor its use count is involved.
    PoolSpace space;
    space.init(0);
    EXPECT_TRUE(space.isDisabled());
    space.init(64);
    ASSERT_FALSE(space.isDisabled());
    void* first = space.chunkHead;
    // The first kPoolAlignment bytes of a chunk are kept for its link, so the first block starts
    // right behind them.
    EXPECT_EQ(space.malloc(40), static_cast<char*>(first) + kPoolAlignment);
    // 100 bytes do not fit the rest of the first chunk: a 1-GiB chunk follows.
    char* block = static_cast<char*>(space.malloc(100));
    EXPECT_NE(space.chunkHead, first);
    // The link at the start of a chunk holds the address of the one before, which is how release
    // can reach them all.
    EXPECT_EQ(*static_cast<void**>(space.chunkHead), first);
    EXPECT_EQ(block, static_cast<char*>(space.chunkHead) + kPoolAlignment);
    // Whole chunks are counted, links and unused rest included.
    EXPECT_EQ(space.total, 64 + kPoolChunkSize);
    space.release();
    EXPECT_TRUE(space.isDisabled());
    EXPECT_EQ(space.chunkHead, nullptr);
    // Only the newest chunk counts as remaining: its size less the link and the rounded 100 bytes.
    // What was left of the 64-byte chunk is not included.
    const std::size_t remain = kPoolChunkSize - kPoolAlignment - alignedSize(100);
    EXPECT_EQ(releaseLines(), std::vector<std::string>{"running space:" + std::to_string(64 + kPoolChunkSize) +
                                                       " remain:" + std::to_string(remain)});
}

TEST(MemoryPool, ReleaseAfterInitAloneReportsTheFirstChunk)
{
    TempFolder folder;
    initMemoryPool();
    ASSERT_FALSE(poolSpace.isDisabled());
    releaseMemoryPool();
    const std::size_t slots = poolSlotCount(std::thread::hardware_concurrency());
    // The first chunk less its link, the slot array, one 10-MiB region per slot
    // (each opening with its list array) and the shared lists.
    const std::size_t remain = kPoolFirstChunkSize - kPoolAlignment - alignedSize(slots * sizeof(PoolSlot)) -
                               slots * kPoolSlotRegionSize - alignedSize(kLargeClassCount * sizeof(FreeList));
    // 3221225472 bytes are 3 GiB, the whole first chunk. The remainder depends on the number of
    // hardware threads and is therefore computed.
    EXPECT_EQ(releaseLines(), std::vector<std::string>{"running space:3221225472 remain:" + std::to_string(remain)});
    EXPECT_TRUE(poolSpace.isDisabled());
}

TEST(MemoryPool, OnlyTheOutermostInitAndReleaseSwitch)
{
    TempFolder folder;
    initMemoryPool();
    void* chunk = poolSpace.chunkHead;
    initMemoryPool();
    EXPECT_EQ(poolUseCount, 2);
    EXPECT_EQ(poolSpace.chunkHead, chunk);  // the inner init only counts

    releaseMemoryPool();
    EXPECT_EQ(poolUseCount, 1);
    EXPECT_FALSE(poolSpace.isDisabled());
    // The inner release only lowers the count; the line is written when the memory is really given
    // back.
    EXPECT_TRUE(releaseLines().empty());
    void* p = poolMalloc(64);
    EXPECT_TRUE(inNewestChunk(p));
    poolFree(p, 64);

    releaseMemoryPool();
    EXPECT_EQ(poolUseCount, 0);
    EXPECT_TRUE(poolSpace.isDisabled());
    EXPECT_EQ(releaseLines().size(), 1u);

    // The same call as a moment ago, now served by the C heap, because the outermost release has
    // switched the pool off.
    void* heap = poolMalloc(64);
    EXPECT_GE(malloc_usable_size(heap), 64u);
    poolFree(heap, 64);
}

TEST(MemoryPool, AFailedInitStaysOffAndCountsNothing)
{
    TempFolder folder;
    // A full cycle first, so a count left from it would show.
    initMemoryPool();
    releaseMemoryPool();
    lumo::test::clearLog();

    initMemoryPool(SIZE_MAX / 2);  // the C heap refuses a first chunk this large
    // The count rises although no chunk was obtained, so the caller still owes a release, and that
    // release must bring it back to 0.
    EXPECT_EQ(poolUseCount, 1);
    EXPECT_TRUE(poolSpace.isDisabled());
    void* p = poolMalloc(16);
    EXPECT_GE(malloc_usable_size(p), 16u);
    poolFree(p, 16);
    releaseMemoryPool();
    EXPECT_EQ(poolUseCount, 0);
    EXPECT_EQ(releaseLines(), std::vector<std::string>{"running space:0 remain:0"});
}

TEST_F(MemoryPoolOn, ABlockFreedOnAnotherThreadJoinsThatThreadsSlot)
{
    // With a single slot the search below would never find another one and would not end.
    if (poolSlotCount(std::thread::hardware_concurrency()) < 2) GTEST_SKIP() << "one slot only";
    const std::size_t mine = poolSlotIndex();
    // Threads get slots round-robin: within a round one lands on another slot.
    std::list<Worker> workers;
    std::size_t theirs = mine;
    while (theirs == mine) {
        workers.emplace_back();
        workers.back().run([&] { theirs = poolSlotIndex(); });
    }
    Worker& other = workers.back();

    void* block = nullptr;
    other.run([&] { block = poolMalloc(16); });
    // The block joins the slot of the thread that frees it, not of the one that asked for it. So
    // the other thread's next request gets a different block, and this thread's next one gets this
    // block.
    poolFree(block, 16);  // onto this thread's list
    void* otherNext = nullptr;
    other.run([&] { otherNext = poolMalloc(16); });
    EXPECT_NE(otherNext, block);
    void* mineNext = poolMalloc(16);
    EXPECT_EQ(mineNext, block);
    poolFree(mineNext, 16);
    // Given back on the thread that took it. The workers are locals, so they are joined before
    // TearDown releases the pool.
    other.run([&] { poolFree(otherNext, 16); });
}

TEST_F(MemoryPoolOn, ThreadsKeepTheirSlotAndNeverShareABlock)
{
    const std::size_t slot = poolSlotIndex();
    EXPECT_EQ(poolSlotIndex(), slot);

    // 8 and 16 share small class 0, 100 and 5000 are small too, 33 and 40 KiB use the shared
    // lists, and 300 KiB goes to the C heap.
    const std::vector<std::size_t> sizes = {8, 16, 100, 5000, 40 * KiB, 300 * KiB, 33 * KiB};
    const int threadCount = 8;
    // One element per thread, so no lock is needed; the main thread reads them after the joins.
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, std::size_t>> live;
            for (int i = 0; i < 3000; ++i) {
                const std::size_t size = sizes[(i * 7 + t) % sizes.size()];
                auto* p = static_cast<unsigned char*>(poolMalloc(size));
                // Values 1 to 8 mark the owner. If two threads held the same block, one would
                // overwrite the other's mark and the check before the free would find it.
                std::memset(p, t + 1, size);
                live.emplace_back(p, size);
                // The list grows to 13 blocks and drops back to 12, so from then on the index i %
                // 13 moves through the positions.
                if (live.size() > 12) {
                    // Free a middle block so that lists see mixed orders.
                    auto victim = live.begin() + static_cast<std::ptrdiff_t>(i % live.size());
                    const bool intact = std::all_of(victim->first, victim->first + victim->second,
                                                    [t](unsigned char b) { return b == t + 1; });
                    if (!intact) ++failures[t];
                    poolFree(victim->first, victim->second);
                    live.erase(victim);
                }
            }
            for (const auto& block : live) poolFree(block.first, block.second);
        });
    }
    // Has to come before the counts are read and before TearDown takes the pool away from running
    // threads.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(MemoryPool, AChunkTheCHeapRefusesIsLoggedAndThrownAndTheSpaceStaysAsItWas)
{
    TempFolder folder;
    PoolSpace space;
    space.init(64);
    ASSERT_FALSE(space.isDisabled());
    void* first = space.chunkHead;
    char* cursor = space.cursor;
    {
        const RefusingChunkHeap heap(0);
        EXPECT_THROW(space.malloc(100), std::bad_alloc);  // needs a chunk beyond the first
        EXPECT_EQ(RefusingChunkHeap::refused(), 1);
        // What still fits the first chunk needs no chunk.
        EXPECT_EQ(space.malloc(16), cursor);
        cursor = space.cursor;
    }
    EXPECT_EQ(mallocFailedLines(), 1);
    EXPECT_EQ(space.chunkHead, first);
    EXPECT_EQ(space.cursor, cursor);
    EXPECT_EQ(space.total, 64u);
    EXPECT_FALSE(space.isDisabled());

    // Once the heap gives again, so does the space.
    char* block = static_cast<char*>(space.malloc(100));
    EXPECT_EQ(block, static_cast<char*>(space.chunkHead) + kPoolAlignment);
    EXPECT_EQ(*static_cast<void**>(space.chunkHead), first);
    EXPECT_EQ(space.total, 64 + kPoolChunkSize);
    space.release();
}

TEST(MemoryPool, AnInitWhoseChunkIsRefusedGivesBackAllItTookAndStaysOff)
{
    const std::size_t slots = poolSlotCount(std::thread::hardware_concurrency());
    const std::size_t slotArray = alignedSize(slots * sizeof(PoolSlot));
    struct Case {
        const char* name;
        std::size_t firstChunk;  // what the first chunk holds decides which request needs a second one
    };
    std::vector<Case> cases = {
        {"the slot array", kPoolAlignment},
        {"the first slot's region", kPoolAlignment + slotArray},
        {"the shared lists", kPoolAlignment + slotArray + slots * kPoolSlotRegionSize},
    };
    if (slots > 1) {
        cases.push_back({"the last slot's region", kPoolAlignment + slotArray + (slots - 1) * kPoolSlotRegionSize});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        {
            const RefusingChunkHeap heap(1);  // the first chunk only
            EXPECT_THROW(initMemoryPool(c.firstChunk), std::bad_alloc);
            EXPECT_EQ(RefusingChunkHeap::refused(), 1);
        }
        EXPECT_EQ(mallocFailedLines(), 1);
        // Nothing of the half-built pool is left: off, not counted, no chunk, no slots.
        EXPECT_EQ(poolUseCount, 0);
        EXPECT_TRUE(poolSpace.isDisabled());
        EXPECT_EQ(poolSpace.chunkHead, nullptr);
        EXPECT_EQ(poolSlots, nullptr);
        EXPECT_EQ(sharedFreeLists, nullptr);
        void* p = poolMalloc(16);
        EXPECT_GE(malloc_usable_size(p), 16u);  // the C heap's block
        poolFree(p, 16);
        // A release now has nothing to undo; the next init starts afresh.
        releaseMemoryPool();
        EXPECT_TRUE(releaseLines().empty());
        initMemoryPool();
        ASSERT_FALSE(poolSpace.isDisabled());
        releaseMemoryPool();
        const std::size_t remain = kPoolFirstChunkSize - kPoolAlignment - slotArray - slots * kPoolSlotRegionSize -
                                   alignedSize(kLargeClassCount * sizeof(FreeList));
        EXPECT_EQ(releaseLines(),
                  std::vector<std::string>{"running space:3221225472 remain:" + std::to_string(remain)});
    }
}

TEST(MemoryPool, ARefusedChunkFailsOnlyTheRequestThatNeededIt)
{
    TempFolder folder;
    const std::size_t slots = poolSlotCount(std::thread::hardware_concurrency());
    // A first chunk that the slots and lists fill exactly.
    initMemoryPool(kPoolAlignment + alignedSize(slots * sizeof(PoolSlot)) + slots * kPoolSlotRegionSize +
                   alignedSize(kLargeClassCount * sizeof(FreeList)));
    ASSERT_FALSE(poolSpace.isDisabled());
    ASSERT_EQ(poolSpace.cursor, poolSpace.end);
    void* small = nullptr;
    {
        const RefusingChunkHeap heap(0);
        EXPECT_THROW(poolMalloc(40 * KiB), std::bad_alloc);  // a large block is cut from a new chunk
        // A small block comes from the slot's region, which has room.
        small = poolMalloc(16);
        EXPECT_NE(small, nullptr);
    }
    EXPECT_EQ(mallocFailedLines(), 1);
    EXPECT_FALSE(poolSpace.isDisabled());
    EXPECT_EQ(poolUseCount, 1);
    void* large = poolMalloc(40 * KiB);
    EXPECT_TRUE(inNewestChunk(large));
    poolFree(large, 40 * KiB);
    poolFree(small, 16);
    releaseMemoryPool();
    EXPECT_TRUE(poolSpace.isDisabled());
}
