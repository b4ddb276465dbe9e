// Checks the load transition seen at the output: fade-out, muted wait, re-render, linear fade-in,
// and the shortcuts for loads that changed nothing.
#include "tests/processor/AllocationCounter.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace velmar::test;

namespace
{
constexpr int block = 512;
constexpr int fadeOut = 72;  // 1.5 ms at 48 kHz
constexpr int fadeIn = 1920; // 40 ms

struct Envelope
{
    int lastBeforeMute = -1, firstAfterMute = -1;
};

// The stretch of exact zeros that follows the fade-out.
Envelope muteOf (const juce::AudioBuffer<float>& out)
{
    Envelope e;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (out.getSample (0, i) == 0.0f && out.getSample (1, i) == 0.0f)
        {
            if (e.lastBeforeMute < 0)
                e.lastBeforeMute = i - 1;
        }
        else if (e.lastBeforeMute >= 0)
        {
            e.firstAfterMute = i;
            break;
        }
    return e;
}

ProcessorHarness& warmedUp (ProcessorHarness& h)
{
    h.prepare();
    auto warm = programme (2, 4 * block);
    h.render (warm, block);
    return h;
}
} // namespace

TEST (LoadTransition, AChangedLoadFadesOutMutesWhileReRenderingAndFadesInLinearly)
{
    struct Case { int oversamplingChoice; int mutedUntil; };
    // At 2x the re-render wants 960 samples but only one host block (512) comes from history; the
    // other 448 run live and muted. At 16x it wants 240, all from history, so no live muting.
    const Case cases[] = { { 0, fadeOut + 448 }, { 3, fadeOut } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.oversamplingChoice);
        ProcessorHarness h;
        h.set ("output-oversampling", (float) c.oversamplingChoice);
        warmedUp (h);

        h.processor.markParametersChanging();
        h.set ("output-gain", 3.0f);
        auto out = programme (2, 8 * block);
        h.render (out, block);

        EXPECT_GT (std::abs (out.getSample (0, 0)), 0.0f) << "the fade-out starts at the start gain";
        const auto e = muteOf (out);
        EXPECT_EQ (e.lastBeforeMute, fadeOut - 1);
        // The fade-in's first sample has gain 0, so the first audible sample is one later.
        EXPECT_EQ (e.firstAfterMute, c.mutedUntil + 1);
        EXPECT_LT (peakOf (out, c.mutedUntil + 1, c.mutedUntil + 20), 0.02);
        EXPECT_GT (peakOf (out, c.mutedUntil + fadeIn, 8 * block), 0.3);
    }
}

TEST (LoadTransition, MarkParametersChangingAloneStillDipsAndRecovers)
{
    ProcessorHarness h;
    warmedUp (h);
    h.processor.markParametersChanging();
    auto out = programme (2, 6 * block);
    h.render (out, block);
    const auto e = muteOf (out);
    EXPECT_EQ (e.lastBeforeMute, fadeOut - 1);
    EXPECT_EQ (e.firstAfterMute, fadeOut + 1) << "nothing changed: the fade-in starts at once";
}

TEST (LoadTransition, AFinishedLoadThatChangedNothingRunsNoTransition)
{
    ProcessorHarness loaded, untouched;
    warmedUp (loaded);
    warmedUp (untouched);

    loaded.processor.markProgramChanged();
    loaded.set ("output-gain", 0.0f); // the same value again
    loaded.processor.endProgramLoad();

    auto a = programme (2, 4 * block), b = a;
    loaded.render (a, block);
    untouched.render (b, block);
    EXPECT_EQ (maxAbsDifference (a, b), 0.0);
}

TEST (LoadTransition, ALoadStillWritingKeepsTheOutputMutedUpToTheWaitLimit)
{
    ProcessorHarness h;
    warmedUp (h);
    h.processor.markProgramChanged(); // never ended: the wait gives up after 0.1 s
    h.set ("output-gain", -3.0f);
    auto out = programme (2, 24 * block);
    h.render (out, block);
    const auto e = muteOf (out);
    EXPECT_EQ (e.lastBeforeMute, fadeOut - 1);
    EXPECT_GE (e.firstAfterMute, fadeOut + 4800);
    EXPECT_LT (e.firstAfterMute, fadeOut + 4800 + 2 * block);
}

TEST (LoadTransition, NothingIsAllocatedAcrossALoad)
{
    ProcessorHarness h;
    warmedUp (h);
    h.processor.markParametersChanging();
    h.set ("output-gain", 2.0f);
    auto audio = programme (2, 8 * block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, b * block, block);
        AllocationCounter counter;
        h.processor.processBlock (view, midi);
        ASSERT_EQ (counter.allocations(), 0);
    }
}

TEST (LoadTransition, ALoadBegunDuringATransitionLeavesNoMarkThatSkipsALaterFade)
{
    ProcessorHarness h;
    warmedUp (h);
    h.processor.markProgramChanged(); // a load that is still writing
    auto first = programme (2, 2 * block);
    h.render (first, block);
    h.processor.markProgramChanged(); // a second load while the first transition is pending
    h.processor.endProgramLoad();
    h.processor.endProgramLoad();
    auto settle = programme (2, 20 * block);
    h.render (settle, block);

    h.processor.markParametersChanging();
    auto out = programme (2, 6 * block);
    h.render (out, block);
    EXPECT_EQ (muteOf (out).lastBeforeMute, fadeOut - 1) << "the later request still fades";
}
