// The thread policy: the team each parallel step gets from what the host asked
// OpenMP for and the cores there are.
#include "core/ThreadPolicy.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

namespace {

using lumo::ThreadPolicy;

// A request at or above the core count gives one thread per file, even beyond the cores: 4 asked
// on 4 cores with 6 files gives 6. Below the core count the request is a limit: 2 asked on 15
// cores gives 2.
TEST(ThreadPolicy, WindowFilesGetAThreadEachUnlessTheHostAskedForFewerThanTheCores)
{
    struct Case {
        std::string name;
        int requested, cores, files, expected;
    };
    // The result never drops below one in these rows, so zero requested threads or zero files
    // still leave a team that can run.
    const std::vector<Case> cases = {
        {"default request on many cores", 15, 15, 6, 6},
        {"default request on fewer cores than files", 4, 4, 6, 6},
        {"default request on one core", 1, 1, 6, 6},
        {"more threads asked than cores", 32, 15, 6, 6},
        {"fewer threads asked than cores", 2, 15, 6, 2},
        {"one thread asked", 1, 15, 6, 1},
        {"fewer asked than cores, more than files", 10, 15, 6, 6},
        {"nothing asked", 0, 15, 6, 1},
        {"no files", 15, 15, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPolicy(c.requested, c.cores).fileThreads(c.files), c.expected) << c.name;
    }
}

// Unlike the file threads, the core count does not limit or raise the result: 32 asked on 15 cores
// stays 32. The smaller of request and iteration count is taken, with one as the floor.
TEST(ThreadPolicy, ComputingLoopsGetTheHostsRequestAndNoMoreThreadsThanIterations)
{
    struct Case {
        std::string name;
        int requested, cores;
        std::size_t count;
        int expected;
    };
    const std::vector<Case> cases = {
        {"many iterations", 15, 15, 1000, 15},
        {"fewer threads asked than cores", 3, 15, 1000, 3},
        {"more threads asked than cores", 32, 15, 1000, 32},
        {"fewer iterations than threads", 15, 15, 4, 4},
        {"one iteration", 15, 15, 1, 1},
        {"no iterations", 15, 15, 0, 1},
        {"nothing asked", 0, 15, 1000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPolicy(c.requested, c.cores).loopThreads(c.count), c.expected) << c.name;
    }
}

TEST(ThreadPolicy, TheRequestIsTheCallingThreadsOwn)
{
    // The count is put back below because it would otherwise stay set on this thread for the tests
    // that run after this one.
    const int previous = omp_get_max_threads();
    omp_set_num_threads(3);
    const ThreadPolicy mine = ThreadPolicy::ofCallingThread();
    int other = 0;
    // Joining at once makes it safe to read the captured variable afterwards. The last check holds
    // only if this thread entered the test with the process's default count.
    std::thread([&] { other = ThreadPolicy::ofCallingThread().requested(); }).join();
    omp_set_num_threads(previous);

    EXPECT_EQ(mine.requested(), 3);
    EXPECT_EQ(mine.cores(), omp_get_num_procs());
    // A thread started afterwards starts from the process's defaults.
    EXPECT_EQ(other, previous);
}

}  // namespace

// The rows fit one thread plus one for each whole two mebibytes: 5 MiB holds two, giving 3. The
// cap of four and the step count then apply, with one as the floor.
TEST(ThreadPolicy, StepAndRepeatGetsAThreadPerTwoMebibytesUpToFourAndNoMoreThanTheSteps)
{
    struct Case {
        std::string name;
        std::size_t steps, bytes, expected;
    };
    constexpr std::size_t MiB = std::size_t(1) << 20;
    const std::vector<Case> cases = {
        {"small expansion", 40, MiB, 1},
        {"just two mebibytes", 40, 2 * MiB, 2},
        {"five mebibytes", 40, 5 * MiB, 3},
        {"huge expansion", 40, 1024 * MiB, 4},
        {"fewer steps than threads", 2, 1024 * MiB, 2},
        {"no steps", 0, 1024 * MiB, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPolicy::expansionThreads(c.steps, c.bytes), c.expected) << c.name;
    }
}
