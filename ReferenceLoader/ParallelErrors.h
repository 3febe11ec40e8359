// Carrying exceptions out of worker threads and OpenMP loops. An exception
// that leaves a std::thread or an OpenMP iteration ends the process, so each
// task keeps what it threw in its own slot, and the thread that waited for the
// work rethrows the first one in task order (independent of timing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/MemorySpace.h"
#include "core/ThreadPolicy.h"

namespace lumo {

// Runs body and keeps what it throws in error; anything that is not a
// std::exception is replaced by one, so callers need only one handler.
template <typename Body>
void runCaught(std::exception_ptr& error, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception&) {
        error = std::current_exception();
    } catch (...) {
        try {
            throw std::runtime_error("reference data load stopped by an exception of unknown type");
        } catch (...) {
            error = std::current_exception();
        }
    }
}

// The first failure in task order.
inline void rethrowFirst(const std::vector<std::exception_ptr>& errors)
{
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// Runs work on the calling thread and on threads - 1 plain threads beside it,
// and returns once all have ended; work takes its tasks from a queue of its
// own and must not throw. A thread that cannot be started leaves its share to
// the others. Plain threads end with their work: an OpenMP team's threads go
// on spinning after their loop, on cores the rest of the load then wants.
template <typename Work>
void runOnThreads(std::size_t threads, Work&& work) noexcept
{
    std::vector<std::thread> team;
    try {
        team.reserve(threads > 1 ? threads - 1 : 0);
        while (team.size() + 1 < threads) team.emplace_back([&work] { work(); });
    } catch (const std::exception&) {
        // fewer threads: the ones started and this one take every task
    }
    work();
    for (std::thread& thread : team) thread.join();
}

// Runs body(i) for i in [0, count) as an OpenMP loop with a static schedule
// and the team the thread policy gives a computing loop of count iterations
// on the calling thread; the first exception in index order is rethrown on the
// calling thread once the loop has ended. Each thread of the team takes its
// arena blocks from chunks of its own: the bodies fill many small lists at
// once, and on one shared cursor they would queue for every block.
template <typename Body>
void parallelFor(std::size_t count, Body&& body)
{
    std::vector<std::exception_ptr> errors(count);
    const long n = static_cast<long>(count);
    const int team = ThreadPolicy::ofCallingThread().loopThreads(count);
#pragma omp parallel num_threads(team)
    {
        const MemorySpaceRegion region;
#pragma omp for schedule(static)
        for (long i = 0; i < n; ++i) {
            runCaught(errors[i], [&] { body(static_cast<std::size_t>(i)); });
        }
    }
    rethrowFirst(errors);
}

// As parallelFor, but the iterations are handed out chunk at a time to the
// threads as they come free: for bodies whose costs differ widely (windows of
// very different sizes), where each iteration writes only its own output, so
// the result cannot depend on which thread ran it.
template <typename Body>
void parallelForBalanced(std::size_t count, std::size_t chunk, Body&& body)
{
    std::vector<std::exception_ptr> errors(count);
    const long n = static_cast<long>(count);
    chunk = std::max<std::size_t>(chunk, 1);
    const int step = static_cast<int>(chunk);
    const int team = ThreadPolicy::ofCallingThread().loopThreads((count + chunk - 1) / chunk);
#pragma omp parallel num_threads(team)
    {
        const MemorySpaceRegion region;
#pragma omp for schedule(dynamic, step)
        for (long i = 0; i < n; ++i) {
            runCaught(errors[i], [&] { body(static_cast<std::size_t>(i)); });
        }
    }
    rethrowFirst(errors);
}

}  // namespace lumo
