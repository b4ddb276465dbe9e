// Checks the allocation guard itself: it sees every way the audio thread could reach the heap (the
// C functions the framework's buffers use as well as operator new), and only on its own thread.
#include "tests/processor/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using velmar::test::AllocationCounter;

namespace
{
// Results go through a volatile pointer so that the compiler cannot drop an allocation it can see
// is freed again.
void* volatile sink = nullptr;

struct alignas (64) Aligned
{
    double values[8];
};
} // namespace

TEST (AllocationCounter, SeesTheCFunctionsTheFrameworksBuffersAndOperatorNew)
{
    if (! AllocationCounter::seesAllocations())
        GTEST_SKIP() << "this runtime gives the counter no view of the allocator";

    struct Case
    {
        const char* what;
        std::function<void()> allocate;
    };
    const Case cases[] = {
        { "malloc", [] { sink = std::malloc (64); std::free (sink); } },
        { "calloc", [] { sink = std::calloc (8, 8); std::free (sink); } },
        { "realloc", [] { sink = std::realloc (nullptr, 64); std::free (sink); } },
        { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); std::free (sink); } },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) sink = p; std::free (p); } },
        { "operator new", [] { auto p = std::make_unique<double> (1.0); sink = p.get(); } },
        { "operator new[]", [] { auto p = std::make_unique<double[]> (16); sink = p.get(); } },
        { "aligned operator new", [] { auto p = std::make_unique<Aligned>(); sink = p.get(); } },
        { "std::vector growth", [] { std::vector<float> v; v.push_back (1.0f); sink = v.data(); } },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> b (256); sink = b.get(); } },
        { "juce::HeapBlock::realloc", [] { juce::HeapBlock<float> b; b.realloc (512); sink = b.get(); } },
        { "juce::AudioBuffer::setSize", [] { juce::AudioBuffer<float> b; b.setSize (2, 1024); sink = b.getWritePointer (0); } },
    };

    for (const auto& c : cases)
    {
        AllocationCounter counter;
        c.allocate();
        const long seen = counter.allocations();
        EXPECT_GE (seen, 1) << c.what;
    }

    AllocationCounter quiet;
    float stack[64] {};
    sink = stack;
    EXPECT_EQ (quiet.allocations(), 0) << "no allocation, nothing counted";
}

TEST (AllocationCounter, CountsOnlyTheThreadThatArmedIt)
{
    if (! AllocationCounter::seesAllocations())
        GTEST_SKIP() << "this runtime gives the counter no view of the allocator";

    AllocationCounter counter;
    std::thread other ([] { for (int i = 0; i < 10; ++i) { sink = std::malloc (32); std::free (sink); } });
    other.join();
    const long afterOtherThread = counter.allocations();
    sink = std::malloc (32);
    std::free (sink);
    const long afterOwnAllocation = counter.allocations();

    // Starting a thread allocates on this thread too (its control block): only the difference counts.
    EXPECT_EQ (afterOwnAllocation - afterOtherThread, 1);
    EXPECT_LT (afterOtherThread, 10) << "the other thread's allocations are not ours";
}
