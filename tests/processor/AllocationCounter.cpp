// The counting allocator behind AllocationCounter: every operator new of the test binary passes here.
#include "tests/processor/AllocationCounter.h"

#include <cstdlib>
#include <new>

std::atomic<bool> velmar::test::AllocationCounter::armed { false };
std::atomic<long> velmar::test::AllocationCounter::count { 0 };

namespace
{
void* countedAllocation (std::size_t size)
{
    if (velmar::test::AllocationCounter::armed.load (std::memory_order_relaxed))
        velmar::test::AllocationCounter::count.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocation (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocation (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
