// Counts the heap allocations the arming thread makes while a counter is alive: operator new in all
// its forms and the C allocation functions (the framework's buffers allocate with malloc directly).
// Other threads (the framework's timer thread, say) never disturb the count.
#pragma once

namespace velmar::test
{
struct AllocationCounter
{
    AllocationCounter() noexcept;
    ~AllocationCounter();
    long allocations() const noexcept;

    /** False where the counter cannot see the C allocation functions (then it sees nothing). */
    static bool seesAllocations() noexcept;
};
} // namespace velmar::test
