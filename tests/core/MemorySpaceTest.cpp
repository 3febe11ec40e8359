// The offline arena: block placement, the move to the C heap once it is spent,
// alignment, one arena per process and allocation from many threads. The arena
// is process-wide, so every test starts from a state it makes itself.
#include "core/MemorySpace.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <malloc.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ArenaChecks.h"
#include "tests/support/TestSupport.h"

// gcc names the sanitizer a build uses by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMO_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define LUMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define LUMO_THREAD_SANITIZER 1
#endif
#endif

#if defined(LUMO_ADDRESS_SANITIZER) || defined(LUMO_THREAD_SANITIZER)
// The sanitizers replace the C heap, so glibc's counters stay at zero.
#define LUMO_SANITIZER_HEAP 1
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#if defined(LUMO_ADDRESS_SANITIZER)
// A refused heap request must come back as null, as it does without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(LUMO_THREAD_SANITIZER)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Bytes the C heap has handed out and not yet taken back.
std::size_t heapBytesInUse()
{
#if defined(LUMO_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts blocks inside malloc's own heaps and hblkhd those mapped directly from the
    // system. Both are needed, because a block as large as the 8 MiB one in HeapBlocksAreFreed may
    // be mapped on its own and would be missing from uordblks.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

bool inArena(const void* p) { return lumo::test::insideArena(p); }

std::size_t remaining()
{
    const MemorySpaceState arena = memorySpaceState();
    return static_cast<std::size_t>(arena.end - arena.cursor);
}

// An element type aligned more strictly than malloc promises. The 24 bytes are padded to 64, so
// sizeof(Wide) is 64: three elements take 192 bytes, and the allocator's max_size is SIZE_MAX /
// 64.
struct alignas(64) Wide {
    char bytes[24];
};

class MemorySpace : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test body early, so a spent arena is not passed on to
    // the next test. Pointers into the arena are dead from here on.
    void TearDown() override { deleteMemorySpace(); }

    // A new, untouched arena, whatever an earlier test in this process left.
    static void freshArena()
    {
        deleteMemorySpace();
        createMemorySpace();
        ASSERT_NE(memorySpaceState().begin, nullptr) << "the 2 GiB arena could not be obtained";
        ASSERT_EQ(memorySpaceState().cursor, memorySpaceState().begin);
    }

    // Leaves `left` bytes of a fresh arena.
    static void arenaWithRemaining(std::size_t left)
    {
        freshArena();
        void* head = allocFromMemorySpace(remaining() - left, 1);
        ASSERT_EQ(head, memorySpaceState().begin);
        ASSERT_EQ(remaining(), left);
    }

    lumo::test::TempFolder folder_;
};

TEST_F(MemorySpace, BlocksFollowEachOtherInRequestOrder)
{
    freshArena();
    char* begin = memorySpaceState().begin;
    EXPECT_EQ(allocFromMemorySpace(96), begin);
    EXPECT_EQ(allocFromMemorySpace(208), begin + 96);
    EXPECT_EQ(allocFromMemorySpace(48), begin + 304);
    EXPECT_EQ(memorySpaceState().cursor, begin + 352);
}

TEST_F(MemorySpace, ExactRemainingSizeIsServedThenHeap)
{
    arenaWithRemaining(4096);
    char* cursor = memorySpaceState().cursor;
    EXPECT_EQ(allocFromMemorySpace(4096, 1), cursor);
    EXPECT_EQ(memorySpaceState().cursor, memorySpaceState().end);

    void* next = allocFromMemorySpace(1, 1);
    EXPECT_FALSE(inArena(next));
    EXPECT_EQ(memorySpaceState().cursor, memorySpaceState().end);
    freeToMemorySpace(next, 1);
}

TEST_F(MemorySpace, OversizeRequestSpendsTheArena)
{
    arenaWithRemaining(100);
    void* big = allocFromMemorySpace(200, 1);
    EXPECT_FALSE(inArena(big));
    EXPECT_EQ(memorySpaceState().cursor, memorySpaceState().end + 100);

    // The 100 bytes left are never used: even one byte goes to the heap now.
    void* small = allocFromMemorySpace(1, 1);
    EXPECT_FALSE(inArena(small));
    EXPECT_EQ(memorySpaceState().cursor, memorySpaceState().end + 100);
    freeToMemorySpace(big, 200);
    freeToMemorySpace(small, 1);
}

// Freeing an arena block does not move the cursor back, so the second block starts 64 bytes after
// the first instead of in its place.
TEST_F(MemorySpace, FreedArenaBlocksAreNotReused)
{
    freshArena();
    void* first = allocFromMemorySpace(64);
    freeToMemorySpace(first, 64);
    void* second = allocFromMemorySpace(64);
    EXPECT_TRUE(inArena(second));
    EXPECT_EQ(second, static_cast<char*>(first) + 64);
}

TEST_F(MemorySpace, InsideMeansFromTheFirstByteUpToTheEnd)
{
    freshArena();
    const MemorySpaceState arena = memorySpaceState();
    void* heap = std::malloc(16);
    struct Case {
        const char* name;
        const void* p;
        bool inside;
    };
    const Case cases[] = {
        {"first byte", arena.begin, true}, {"last byte", arena.end - 1, true},
        {"end", arena.end, false},         {"before the first byte", arena.begin - 1, false},
        {"heap block", heap, false},       {"null", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(insideMemorySpace(c.p), c.inside) << c.name;
    std::free(heap);

    deleteMemorySpace();
    EXPECT_FALSE(insideMemorySpace(arena.begin));
}

TEST_F(MemorySpace, EmptyRequestAtTheEndIsAHeapBlock)
{
    arenaWithRemaining(1);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(memorySpaceState().end) % 16, 0u);
    void* p = allocFromMemorySpace(0, 16);
    EXPECT_FALSE(inArena(p));
    freeToMemorySpace(p, 0);
    EXPECT_EQ(memorySpaceState().cursor, memorySpaceState().end);
}

// Without an arena the requests go straight to the heap. The last two sizes would wrap when
// rounded up to their alignment: SIZE_MAX + 63 becomes 62 and SIZE_MAX - 8 + 4095 becomes 4086,
// both 0 after masking. A wrapped size could succeed with a tiny block, so std::bad_alloc must
// come instead.
TEST_F(MemorySpace, RefusedHeapRequestThrows)
{
    deleteMemorySpace();
    EXPECT_THROW(allocFromMemorySpace(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_THROW(allocFromMemorySpace(SIZE_MAX, 64), std::bad_alloc);
    EXPECT_THROW(allocFromMemorySpace(SIZE_MAX - 8, 4096), std::bad_alloc);
}

TEST_F(MemorySpace, HeapBlocksAreFreed)
{
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures; the arena helpers are
        // static so that these lambdas can call them without a fixture object.
        void (*prepare)();
    };
    const Case cases[] = {
        {"before the arena exists", [] { deleteMemorySpace(); }},
        {"after the arena is spent", [] { arenaWithRemaining(0); }},
    };
    // 8 MiB is large enough to stand out from the small allocations that the test framework makes
    // in between.
    const std::size_t size = 8u << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        MemorySpaceAllocator<char> allocator;
        const std::size_t before = heapBytesInUse();
        char* block = allocator.allocate(size);
        EXPECT_FALSE(inArena(block));
        std::memset(block, 1, size);
        const std::size_t held = heapBytesInUse();
        EXPECT_GE(held, before + size);
        allocator.deallocate(block, size);
        // Half the block size is left as slack for unrelated heap use between the two readings; a
        // block that was not given back would leave the count near `held`.
        EXPECT_LT(heapBytesInUse(), held - size / 2);
    }
}

TEST_F(MemorySpace, BlocksAreAlignedForTheirElementType)
{
    struct Case {
        const char* name;
        void (*prepare)();
        bool fromArena;
    };
    const Case cases[] = {
        {"arena after an odd-sized block",
         [] {
             freshArena();
             // Three bytes put the cursor at an odd address, so the following Wide request must be
             // padded to reach a multiple of 64.
             allocFromMemorySpace(3, 1);
         },
         true},
        {"heap before the arena exists", [] { deleteMemorySpace(); }, false},
        {"heap after the arena is spent", [] { arenaWithRemaining(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        MemorySpaceAllocator<Wide> wide;
        Wide* w = wide.allocate(3);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % alignof(Wide), 0u);
        EXPECT_EQ(inArena(w), c.fromArena);
        std::memset(static_cast<void*>(w), 0, 3 * sizeof(Wide));

        MemorySpaceAllocator<double> narrow;
        // Disturbs the alignment again before the doubles. In the arena case the three Wide
        // elements end 192 bytes after w, this byte takes offset 192, and the doubles must skip to
        // offset 200.
        void* odd = allocFromMemorySpace(1, 1);
        double* d = narrow.allocate(5);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(double), 0u);
        narrow.deallocate(d, 5);
        freeToMemorySpace(odd, 1);
        wide.deallocate(w, 3);
    }
}

// As the vector grows, each outgrown buffer stays used up in the arena, since freed blocks are not
// handed out again; only the last buffer is checked.
TEST_F(MemorySpace, ContainersAllocateFromTheArena)
{
    freshArena();
    std::vector<int, MemorySpaceAllocator<int>> values;
    for (int i = 0; i < 1000; ++i) values.push_back(i);
    EXPECT_TRUE(inArena(values.data()));
    EXPECT_EQ(values[999], 999);

    // Allocators of different element types compare equal, which by the standard's allocator rules
    // means that one may free what the other allocated.
    EXPECT_TRUE(MemorySpaceAllocator<int>() == MemorySpaceAllocator<Wide>());
    EXPECT_FALSE(MemorySpaceAllocator<int>() != MemorySpaceAllocator<Wide>());
    EXPECT_EQ(MemorySpaceAllocator<Wide>().max_size(), SIZE_MAX / sizeof(Wide));
    // The byte count would overflow: (2^63 - 1) * 64 wraps to 2^64 - 64. The element count must
    // therefore be refused with std::bad_array_new_length, which is a narrower type than the
    // std::bad_alloc of a refused heap request.
    EXPECT_THROW(MemorySpaceAllocator<Wide>().allocate(SIZE_MAX / 2), std::bad_array_new_length);
}

TEST_F(MemorySpace, ConcurrentAllocationsNeverOverlap)
{
    // Little room left, so the threads also race over the arena running out.
    arenaWithRemaining(256u << 10);
    struct Block {
        char* p;
        std::size_t bytes;
        std::size_t alignment;
    };
    const int threads = 8;
    const int perThread = 2000;
    // Each thread appends only to its own inner list and the outer vector keeps its size, so the
    // lists need no lock.
    std::vector<std::vector<Block>> blocks(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &blocks] {
            const std::size_t alignments[] = {1, 8, 16, 64};
            for (int i = 0; i < perThread; ++i) {
                // Sizes run from 1 to 97 bytes. The 16000 requests add up to roughly 780 KB
                // against 256 KiB of arena, so the run has to cross from arena to heap.
                const std::size_t bytes = static_cast<std::size_t>((i * 7 + t * 13) % 97 + 1);
                const std::size_t alignment = alignments[(i + t) % 4];
                char* p = static_cast<char*>(allocFromMemorySpace(bytes, alignment));
                std::memset(p, t, bytes);
                blocks[t].push_back({p, bytes, alignment});
            }
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::vector<Block> all;
    for (const auto& list : blocks) all.insert(all.end(), list.begin(), list.end());
    // Once sorted by address, comparing each block with its right neighbour is enough to find any
    // overlap, across threads and across arena and heap alike.
    std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return std::less<char*>()(a.p, b.p); });
    std::size_t fromArena = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(all[i].p) % all[i].alignment, 0u);
        if (inArena(all[i].p)) ++fromArena;
        if (i + 1 < all.size()) {
            ASSERT_LE(reinterpret_cast<std::uintptr_t>(all[i].p) + all[i].bytes,
                      reinterpret_cast<std::uintptr_t>(all[i + 1].p));
        }
    }
    // Both sources must have served some blocks; otherwise the race over the arena's end would not
    // have taken place.
    EXPECT_GT(fromArena, 0u);
    EXPECT_LT(fromArena, all.size());
    for (const Block& b : all) freeToMemorySpace(b.p, b.bytes);
}

// Runs body(t) on `threads` threads that all start at the same moment, so
// their requests meet on the cursor rather than one after the other.
template <typename Body>
void allAtOnce(int threads, Body body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // ready and body are captured by reference, which holds because all workers are joined
        // before this function returns. Each worker counts itself in and yields until the count
        // reaches `threads`; body then runs on several threads at once and must guard whatever it
        // shares.
        workers.emplace_back([t, threads, &ready, &body] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// A block as a worker received it. gatherByAddress reads the byte at bytes - 1, so bytes must be
// at least 1.
struct Handed {
    char* p;
    std::size_t bytes;
};

// Checks that every block of thread t lies in the arena, follows the thread's
// previous block, and still holds the byte t wrote at both ends; gives all
// blocks sorted by address.
void gatherByAddress(const std::vector<std::vector<Handed>>& blocks, std::vector<Handed>& all)
{
    // The result goes out through a parameter because gtest's ASSERT macros need a function that
    // returns void. `all` is appended to, so the caller passes it empty.
    for (std::size_t t = 0; t < blocks.size(); ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        for (std::size_t i = 0; i < blocks[t].size(); ++i) {
            const Handed& b = blocks[t][i];
            ASSERT_TRUE(inArena(b.p));
            if (i > 0) {
                ASSERT_TRUE(std::less<char*>()(blocks[t][i - 1].p, b.p));
            }
            // Comparing as char matches the byte that memset stored from the int t. Another
            // thread's number here would mean that the block was handed out twice or written
            // across.
            ASSERT_EQ(b.p[0], static_cast<char>(t));
            ASSERT_EQ(b.p[b.bytes - 1], static_cast<char>(t));
        }
        all.insert(all.end(), blocks[t].begin(), blocks[t].end());
    }
    std::sort(all.begin(), all.end(), [](const Handed& a, const Handed& b) { return std::less<char*>()(a.p, b.p); });
}

TEST_F(MemorySpace, ConcurrentBlocksTileTheArenaInEachThreadsOrder)
{
    freshArena();
    const int threads = 12;
    const int perThread = 4000;
    std::vector<std::vector<Handed>> blocks(threads);
    allAtOnce(threads, [&blocks](int t) {
        for (int i = 0; i < perThread; ++i) {
            const std::size_t bytes = static_cast<std::size_t>((i * 31 + t * 17) % 113 + 1);
            char* p = static_cast<char*>(allocFromMemorySpace(bytes, 1));
            std::memset(p, t, bytes);
            blocks[t].push_back({p, bytes});
        }
    });

    std::vector<Handed> all;
    ASSERT_NO_FATAL_FAILURE(gatherByAddress(blocks, all));
    // With alignment 1 the blocks lie end to end from the start of the arena
    // to the cursor: none handed out twice, no byte lost between them.
    char* expected = memorySpaceState().begin;
    for (const Handed& b : all) {
        ASSERT_EQ(b.p, expected);
        expected += b.bytes;
    }
    EXPECT_EQ(memorySpaceState().cursor, expected);
}

TEST_F(MemorySpace, ConcurrentRequestsAtTheEndKeepTheFitRules)
{
    struct Case {
        const char* name;
        std::size_t left;
        std::size_t bytes;
        std::size_t arenaBlocks;
        std::ptrdiff_t cursorPastEnd;
    };
    // Equal requests of alignment 1: whatever the interleaving, the arena
    // serves the same count and the cursor ends at the same place.
    const Case cases[] = {
        {"the last request fits exactly", 64 * 100, 64, 100, 0},
        {"the first misfit spends the tail", 64 * 100 + 40, 64, 100, 24},
        {"nothing fits", 40, 64, 0, 24},
    };
    const int threads = 12;
    const int perThread = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arenaWithRemaining(c.left);
        char* const start = memorySpaceState().cursor;
        std::vector<std::vector<Handed>> blocks(threads);
        allAtOnce(threads, [&](int t) {
            for (int i = 0; i < perThread; ++i) {
                char* p = static_cast<char*>(allocFromMemorySpace(c.bytes, 1));
                std::memset(p, 1, c.bytes);
                blocks[t].push_back({p, c.bytes});
            }
        });

        std::vector<char*> fromArena;
        std::vector<char*> fromHeap;
        for (const auto& list : blocks) {
            bool spent = false;
            for (const Handed& b : list) {
                if (inArena(b.p)) {
                    // Once a thread was sent to the heap, the arena never serves it again.
                    ASSERT_FALSE(spent);
                    fromArena.push_back(b.p);
                } else {
                    spent = true;
                    fromHeap.push_back(b.p);
                }
            }
        }
        ASSERT_EQ(fromArena.size(), c.arenaBlocks);
        std::sort(fromArena.begin(), fromArena.end(), std::less<char*>());
        for (std::size_t i = 0; i < fromArena.size(); ++i) EXPECT_EQ(fromArena[i], start + i * c.bytes);
        EXPECT_EQ(memorySpaceState().cursor - memorySpaceState().end, c.cursorPastEnd);
        std::sort(fromHeap.begin(), fromHeap.end(), std::less<char*>());
        EXPECT_EQ(std::adjacent_find(fromHeap.begin(), fromHeap.end()), fromHeap.end());
        for (char* p : fromHeap) freeToMemorySpace(p, c.bytes);
    }
}

TEST_F(MemorySpace, RegionsHandOutDisjointBlocksInEachThreadsOrder)
{
    freshArena();
    const int threads = 12;
    const int perThread = 20000;
    std::vector<std::vector<Handed>> blocks(threads);
    allAtOnce(threads, [&blocks](int t) {
        const MemorySpaceRegion region;
        const std::size_t alignments[] = {1, 4, 8, 16};
        for (int i = 0; i < perThread; ++i) {
            // Now and then a block too large for a chunk, which goes the ordinary way.
            const std::size_t bytes = i % 997 == 0 ? (std::size_t(100) << 10) : (i * 31 + t * 17) % 113 + 1;
            const std::size_t alignment = alignments[(i + t) % 4];
            char* p = static_cast<char*>(allocFromMemorySpace(bytes, alignment));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
            std::memset(p, t, bytes);
            blocks[t].push_back({p, bytes});
        }
    });

    std::vector<Handed> all;
    ASSERT_NO_FATAL_FAILURE(gatherByAddress(blocks, all));
    for (std::size_t i = 0; i + 1 < all.size(); ++i) ASSERT_LE(all[i].p + all[i].bytes, all[i + 1].p);
    ASSERT_LE(all.back().p + all.back().bytes, memorySpaceState().cursor);

    // Outside a region the next block follows the cursor again, and the one
    // after it follows that block.
    char* cursor = memorySpaceState().cursor;
    EXPECT_EQ(allocFromMemorySpace(10, 1), cursor);
    EXPECT_EQ(allocFromMemorySpace(6, 1), cursor + 10);
    EXPECT_EQ(memorySpaceState().cursor, cursor + 16);
}

TEST_F(MemorySpace, RegionKeepsTheFitRulesAtTheEnd)
{
    struct Case {
        const char* name;
        std::size_t left;
        std::size_t bytes;
        bool fromArena;
        std::ptrdiff_t cursorPastEnd;
    };
    // Too little room for a chunk: the request itself meets the arena's end.
    const Case cases[] = {
        {"exact fit is served", 4096, 4096, true, 0},
        {"a misfit spends the tail", 100, 200, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arenaWithRemaining(c.left);
        char* const start = memorySpaceState().cursor;
        const MemorySpaceRegion region;
        void* p = allocFromMemorySpace(c.bytes, 1);
        EXPECT_EQ(inArena(p), c.fromArena);
        if (c.fromArena) {
            EXPECT_EQ(p, start);
        }
        EXPECT_EQ(memorySpaceState().cursor - memorySpaceState().end, c.cursorPastEnd);
        void* next = allocFromMemorySpace(1, 1);
        EXPECT_FALSE(inArena(next));
        freeToMemorySpace(next, 1);
        freeToMemorySpace(p, c.bytes);
    }
}

TEST_F(MemorySpace, RegionInsideARegionLeavesTheOuterOneServing)
{
    freshArena();
    const MemorySpaceRegion outer;
    char* const a = static_cast<char*>(allocFromMemorySpace(8, 1));
    char* const chunkEnd = memorySpaceState().cursor;  // the outer chunk was reserved for a
    char* b = nullptr;
    {
        const MemorySpaceRegion inner;
        b = static_cast<char*>(allocFromMemorySpace(8, 1));
    }
    char* const c = static_cast<char*>(allocFromMemorySpace(8, 1));
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, b + 8);
    EXPECT_EQ(memorySpaceState().cursor, chunkEnd);
}

TEST_F(MemorySpace, CreatedOncePerProcess)
{
    deleteMemorySpace();
    std::vector<std::thread> creators;
    for (int i = 0; i < 4; ++i) creators.emplace_back(createMemorySpace);
    for (std::thread& creator : creators) creator.join();
    char* begin = memorySpaceState().begin;
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(memorySpaceState().end, begin + kMemorySpaceSize);

    EXPECT_EQ(allocFromMemorySpace(96), begin);
    createMemorySpace();
    EXPECT_EQ(memorySpaceState().begin, begin);
    EXPECT_EQ(allocFromMemorySpace(16), begin + 96);
}

TEST_F(MemorySpace, DeleteLogsUseAndReturnsToTheHeap)
{
    struct Case {
        const char* name;
        void (*prepare)();
        std::string message;
    };
    const Case cases[] = {
        {"no arena", [] { deleteMemorySpace(); }, "offline space:0 remain:0"},
        {"96 bytes used",
         [] {
             freshArena();
             allocFromMemorySpace(96);
         },
         "offline space:2147483648 remain:2147483552"},
        {"run past the end",
         [] {
             arenaWithRemaining(100);
             freeToMemorySpace(allocFromMemorySpace(200, 1), 200);
         },
         "offline space:2147483648 remain:-100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        lumo::test::clearLog();
        deleteMemorySpace();
        const std::vector<lumo::test::LogLine> log = lumo::test::readLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].tag, "deleteMemorySpace");
        EXPECT_EQ(log[0].message, c.message);
        EXPECT_EQ(memorySpaceState().begin, nullptr);
        EXPECT_EQ(memorySpaceState().end, nullptr);
        EXPECT_EQ(memorySpaceState().cursor, nullptr);

        void* p = allocFromMemorySpace(16);
        EXPECT_NE(p, nullptr);
        freeToMemorySpace(p, 16);
    }
}

}  // namespace
