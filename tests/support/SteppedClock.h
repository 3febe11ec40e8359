// A clock for the reload guards that a test steps by hand, so tests of the
// same-second rule neither sleep nor depend on the moment they run. Header
// only: it needs the core module, which not every test binary links.
#pragma once

#include <atomic>
#include <ctime>

#include "core/JsonFile.h"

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
    std::time_t get() const { return now(); }

private:
    static std::atomic<std::time_t>& now()
    {
        static std::atomic<std::time_t> value{0};
        return value;
    }
    static std::time_t read() { return now(); }

    GuardClock previous_ = nullptr;
};

}  // namespace lumo::test
