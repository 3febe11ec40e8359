/*
 * Turns the host's thread request and the core count into thread counts bounded by the work at
 * hand. Both inputs are raised to at least one on construction, and each result is at least one
 * even for no work.
 */
#include "core/ThreadPolicy.h"

#include <algorithm>

#include <omp.h>

namespace lumo {

ThreadPolicy ThreadPolicy::ofCallingThread() { return ThreadPolicy(omp_get_max_threads(), omp_get_num_procs()); }

ThreadPolicy::ThreadPolicy(int requested, int cores) noexcept
    : requested_(std::max(1, requested)), cores_(std::max(1, cores))
{
}

int ThreadPolicy::fileThreads(int files) const noexcept
{
    // With 8 cores and 6 files, a request of 4 gives 4 threads and a request of 8 gives 6.
    const int wanted = requested_ < cores_ ? requested_ : files;
    return std::max(1, std::min(files, wanted));
}

std::size_t ThreadPolicy::expansionThreads(std::size_t steps, std::size_t bytes) noexcept
{
    // 3 MiB over 10 steps gives 1 + 1 = 2 threads; from 6 MiB on, the limit of four applies.
    constexpr std::size_t kBytesPerThread = std::size_t(2) << 20;
    constexpr std::size_t kMostThreads = 4;
    return std::max<std::size_t>(1, std::min({kMostThreads, steps, 1 + bytes / kBytesPerThread}));
}

int ThreadPolicy::loopThreads(std::size_t count) const noexcept
{
    // requested_ is at least one, so the cast to an unsigned type keeps its value, and the minimum
    // fits an int again.
    const std::size_t team = std::min(count, static_cast<std::size_t>(requested_));
    return static_cast<int>(std::max<std::size_t>(1, team));
}

}  // namespace lumo
