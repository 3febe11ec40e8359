// What the reload guards ask of the system, replaced by a test for as long as
// one of these objects lives: a clock stepped by hand, so tests of the
// same-second rule neither sleep nor depend on the moment they run, and a
// write-time query that fails after the status query succeeded, as for a file
// renamed away in between. Header only: it needs the core module, which not
// every test binary links.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "core/ReloadGuard.h"
#include "core/TimeText.h"

namespace lumo::test {

class SteppedClock {
public:
    explicit SteppedClock(std::time_t start)
    {
        now() = start;
        previous_ = replaceGuardClock(&read);
    }
    ~SteppedClock() { replaceGuardClock(previous_); }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void set(std::time_t t) { now() = t; }

private:
    static std::atomic<std::time_t>& now()
    {
        static std::atomic<std::time_t> value{0};
        return value;
    }
    static std::time_t read() { return now(); }

    GuardClock previous_ = nullptr;
};

// The write time of every path that ends in suffix cannot be read; other
// paths are queried as usual. Counts the queries of every path.
class FailingWriteTimeQuery {
public:
    explicit FailingWriteTimeQuery(const std::string& suffix)
    {
        state().suffix = suffix;
        state().queries = 0;
        previous_ = replaceWriteTimeQuery(&query);
    }
    ~FailingWriteTimeQuery() { replaceWriteTimeQuery(previous_); }
    FailingWriteTimeQuery(const FailingWriteTimeQuery&) = delete;
    FailingWriteTimeQuery& operator=(const FailingWriteTimeQuery&) = delete;

    int queries() const { return state().queries; }

private:
    struct State {
        std::string suffix;
        std::atomic<int> queries{0};
    };
    static State& state()
    {
        static State value;
        return value;
    }
    static bool query(const char* path, std::time_t& time)
    {
        ++state().queries;
        const std::string text = path;
        const std::string& suffix = state().suffix;
        if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return false;
        }
        return queryLastWriteTime(path, time);
    }

    WriteTimeQuery previous_ = nullptr;
};

}  // namespace lumo::test
