// The counting allocator behind AllocationCounter. In a plain build the test binary defines the C
// allocation functions itself and forwards them to glibc's own entry points; operator new (in the
// standard library) allocates through them, so it is counted too. A sanitizer's runtime owns
// malloc, so there the runtime's allocation hook counts instead.
#include "tests/processor/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VELMAR_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define VELMAR_SANITIZER_ALLOCATOR 1
 #endif
#endif

namespace
{
// Per thread, so that allocations of other threads never reach the count; plain values, so that
// reading them allocates nothing.
thread_local bool armed = false;
thread_local long count = 0;

inline void noteAllocation() noexcept
{
    if (armed)
        ++count;
}
} // namespace

namespace velmar::test
{
AllocationCounter::AllocationCounter() noexcept
{
    count = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter() { armed = false; }

long AllocationCounter::allocations() const noexcept { return count; }
} // namespace velmar::test

#if VELMAR_SANITIZER_ALLOCATOR

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void onRelease (const volatile void*) {}

// Installed before main, on the main thread, as the runtime asks.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease) != 0;
} // namespace

bool velmar::test::AllocationCounter::seesAllocations() noexcept { return hooksInstalled; }

#else

// glibc's own allocator entry points: the definitions below interpose the public names for the
// whole process and hand every call on. Memory from them is glibc's, so glibc's free releases it.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* old, std::size_t size) noexcept
{
    if (size > 0) // realloc (p, 0) only releases
        noteAllocation();
    return __libc_realloc (old, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

bool velmar::test::AllocationCounter::seesAllocations() noexcept { return true; }

#endif
