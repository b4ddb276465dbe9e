// Counts heap allocations made while a scope is armed (the test binary replaces operator new).
#pragma once

#include <atomic>

namespace velmar::test
{
struct AllocationCounter
{
    static std::atomic<bool> armed;
    static std::atomic<long> count;

    AllocationCounter() { count = 0; armed = true; }
    ~AllocationCounter() { armed = false; }
    long allocations() const { return count.load(); }
};
} // namespace velmar::test
