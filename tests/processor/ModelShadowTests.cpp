// Checks model switches while audio runs: the old model is heard alone for the hold, then blends
// into the new one without a click; nothing is allocated on the way.
#include "tests/processor/AllocationCounter.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace velmar::test;

namespace
{
double largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    double step = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            step = std::max (step, (double) std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return step;
}

} // namespace

TEST (ModelShadows, AModelSwitchBlendsWithoutAClick)
{
    struct Case { const char* id; float from, to; };
    const Case cases[] = { { "compressor-model", 1, 2 }, { "eq-model", 0, 3 }, { "filter-model", 0, 4 },
                           { "outputtransformer-model", 3, 0 }, { "input-circuit-selector", 0, 2 },
                           { "inputtransformer-model", 2, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ProcessorHarness h;
        h.set (c.id, c.from);
        h.prepare();
        auto before = tone (9600);
        h.render (before, 480);
        const double stepBefore = largestStep (before, 4800, 9600);

        h.set (c.id, c.to);
        auto after = tone (9600);
        h.render (after, 480);
        EXPECT_LT (largestStep (after, 0, 9600), 2.0 * stepBefore + 1.0e-3);
    }
}

TEST (ModelShadows, TheOldModelIsHeardAloneForTheHold)
{
    // The filter adds no rail current, so during the hold the output is exactly that of an
    // instance that never switched; the blend starts 20 ms (960 host samples) after the switch.
    ProcessorHarness switched, unchanged;
    for (auto* h : { &switched, &unchanged })
    {
        h->set ("filter-highcut", 16000.0f);
        h->prepare();
        auto warm = tone (4800, 7000.0);
        h->render (warm, 480);
    }
    switched.set ("filter-model", 3.0f);
    auto a = tone (4800, 7000.0), b = tone (4800, 7000.0);
    switched.render (a, 480);
    unchanged.render (b, 480);
    const int first = firstDifference (a, b);
    EXPECT_GE (first, 960);
    EXPECT_LE (first, 970);
}

TEST (ModelShadows, ASecondChangeDuringTheCrossfadeLandsAfterIt)
{
    ProcessorHarness h;
    h.prepare();
    auto warm = tone (4800);
    h.render (warm, 480);
    h.set ("compressor-model", 2.0f); // "Nevy"
    auto first = tone (480);
    h.render (first, 480);
    h.set ("compressor-model", 3.0f); // "Amok", while the first crossfade runs
    auto during = tone (480);
    h.render (during, 480);
    EXPECT_EQ (h.processor.getActiveModels().compressor, 1) << "still the first switch's model";
    auto rest = tone (9600);
    h.render (rest, 480);
    EXPECT_EQ (h.processor.getActiveModels().compressor, 2);
}

TEST (ModelShadows, NothingIsAllocatedAcrossModelSwitchesAndLoads)
{
    ProcessorHarness h;
    h.prepare();
    juce::MidiBuffer midi;
    auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            auto audio = tone (512);
            AllocationCounter counter;
            h.processor.processBlock (audio, midi);
            ASSERT_EQ (counter.allocations(), 0);
        }
    };
    play (4);
    for (const char* id : { "compressor-model", "eq-model", "filter-model", "input-circuit-selector",
                            "outputtransformer-model", "filter-pretx", "subcomp-model", "hfsoftclip-model" })
    {
        SCOPED_TRACE (id);
        h.set (id, 1.0f);
        play (6);
    }
    h.processor.markParametersChanging();
    h.set ("input-circuit-selector", 3.0f);
    play (12);
}
