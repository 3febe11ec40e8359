// How many threads each parallel step of a load gets, decided in this one
// place: the persistor's loader threads, the threads of the window files, the
// step and repeat's helpers, and the teams of the loops that compute (the
// conversion, the labelling).
// Every OpenMP loop of the library takes its team from here (num_threads), and
// nothing else asks OpenMP what the host wants.
#pragma once

#include <cstddef>

namespace lumo {

class ThreadPolicy {
public:
    // The persistor reads the four parts of the reference data (windows, panel
    // information, classified drills, hierarchy) on a thread each.
    // The panel part's thread reads the step file on one more thread of its
    // own, beside the panel file: the two are independent until the step and
    // repeat, and on a small folder that thread is the load's longest path.
    static constexpr int kLoaderThreads = 4;

    // The threads of the step and repeat of steps that expand to bytes: one
    // per 2 MiB of the expansion, at most four and never more than the steps.
    // A step of a hundred contours over 25 instances takes a tenth of a
    // millisecond, nearly all of it the heap's and the copies', so a small
    // step file expands on the calling thread alone. Plain threads, as the
    // window files' are.
    static std::size_t expansionThreads(std::size_t steps, std::size_t bytes) noexcept;

    // What the host asked OpenMP for on the calling thread (omp_get_max_threads:
    // OMP_NUM_THREADS, or omp_set_num_threads on that thread) and the cores
    // OpenMP may use (omp_get_num_procs). Taken on the host's thread: a setting
    // made there is not seen by threads the library starts later, which start
    // from the process's defaults.
    static ThreadPolicy ofCallingThread();

    // A policy for the given request and core count, each taken as at least one.
    ThreadPolicy(int requested, int cores) noexcept;

    // The threads that read the window files: one per file, even beyond the
    // cores, since each mostly waits on its file's decoder thread and files
    // queued behind each other only lengthen the load. A host that asked for
    // fewer threads than there are cores gets at most that many. Plain threads,
    // not an OpenMP team: a team's threads spin on after the loop, while the
    // other files are still decoding and while the conversion starts.
    int fileThreads(int files) const noexcept;

    // The team of a loop of count computing iterations: what the host asked
    // for, as OpenMP's default team is, but never more threads than iterations
    // (those would only wait at the closing barrier) and at least one.
    int loopThreads(std::size_t count) const noexcept;

    int requested() const noexcept { return requested_; }
    int cores() const noexcept { return cores_; }

private:
    int requested_;
    int cores_;
};

}  // namespace lumo
