// Checks the block road seen from the host: the input guard, block cutting, the oversampling
// switch, the on/off crossfade, latency, meters at rest, mono and stereo, float and double, and
// that the audio thread allocates nothing.
#include "tests/processor/AllocationCounter.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace velmar::test;

namespace
{
// Computes the latency to expect from a separate oversampler. The index is the exponent of the
// factor, so 1 means 2x and 4 means 16x.
int expectedLatency (int engineIndex)
{
    juce::dsp::Oversampling<double> os (2, (size_t) engineIndex,
                                        juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, true);
    // Initialisation must come before the latency query, because the delay that rounds the latency
    // up to whole samples is set up here.
    os.initProcessing (512);
    const int l = (int) std::round (os.getLatencyInSamples());
    // The 16x engine reports one sample more than its oversampler: a rounded 7 would become 8 at
    // index 4 and stay 7 at index 3.
    return l > 0 && engineIndex == 4 ? l + 1 : l;
}

// Looks at channel 0 and compares strictly, so a threshold of 0.0 finds the first sample that is
// not exactly zero. It returns -1 when there is none.
int firstIndexAbove (const juce::AudioBuffer<float>& b, int from, double threshold)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;
    return -1;
}
} // namespace

TEST (BlockRoad, BrokenBlocksComeBackSilentAndLeaveNoTrace)
{
    // Both instances get the same two good blocks, but a also gets a broken one between them. Any
    // state the broken block moved would make the second good block differ.
    ProcessorHarness a, b;
    a.prepare();
    b.prepare();

    auto first = programme (2, 512), second = programme (2, 512);
    auto firstCopy = first, secondCopy = second;

    juce::AudioBuffer<float> broken (2, 512);
    broken.clear();
    broken.setSample (1, 100, 32.5f);
    struct Case { float value; bool silenced; };
    // The limit itself is still accepted: 32 passes and 32.5 does not. NaN needs its own row
    // because it compares false with either limit, so a plain "greater than" test would let it
    // through.
    const Case cases[] = { { 32.5f, true }, { -32.5f, true }, { std::numeric_limits<float>::quiet_NaN(), true },
                           { std::numeric_limits<float>::infinity(), true }, { 32.0f, false }, { -32.0f, false } };

    a.render (first, 512);
    b.render (firstCopy, 512);
    for (const auto& c : cases)
    {
        // A new processor per row keeps one row's block from influencing the next.
        ProcessorHarness h;
        h.prepare();
        // The rest of the block is ordinary programme, so an accepted row has something audible to
        // return and a silenced row shows that the whole block was dropped.
        juce::AudioBuffer<float> block = programme (2, 256, 48000.0, 0.1);
        block.setSample (0, 17, c.value);
        h.render (block, 256);
        EXPECT_EQ (peakOf (block, 0, 256) == 0.0, c.silenced) << c.value;
    }

    a.render (broken, 512);
    EXPECT_EQ (peakOf (broken, 0, 512), 0.0);

    a.render (second, 512);
    b.render (secondCopy, 512);
    EXPECT_EQ (maxAbsDifference (second, secondCopy), 0.0) << "a broken block must not move any state";
}

TEST (BlockRoad, OutputDoesNotDependOnHowTheHostCutsBlocks)
{
    for (int channels : { 1, 2 })
    {
        ProcessorHarness whole (channels), cut (channels);
        whole.prepare();
        cut.prepare();
        auto a = programme (channels, 6000), b = a;
        whole.render (a, 1000);                                        // cut inside into 512 + 488
        // Twelve calls of alternately 512 and 488 samples cover the 6000 samples with the same
        // borders that the other instance makes inside its six blocks of 1000. That is why exact
        // equality can be asked for.
        cut.render (b, [] (int index) { return index % 2 == 0 ? 512 : 488; });
        EXPECT_EQ (maxAbsDifference (a, b), 0.0) << channels << " channels";
    }
}

TEST (BlockRoad, SameSeedRendersIdenticallyAndAnotherSeedDiffers)
{
    // The last argument is the seed. The pair with 42 shows that rendering is repeatable, and 43
    // shows that the seed reaches the sound at all.
    ProcessorHarness a (2, 48000.0, 512, 42), b (2, 48000.0, 512, 42), c (2, 48000.0, 512, 43);
    for (auto* h : { &a, &b, &c })
        h->prepare();
    auto x = programme (2, 4096), y = x, z = x;
    a.render (x, 512);
    b.render (y, 512);
    c.render (z, 512);
    EXPECT_EQ (maxAbsDifference (x, y), 0.0);
    EXPECT_GT (maxAbsDifference (x, z), 0.0);
}

TEST (BlockRoad, ReportsTheOversamplerLatencyPerFactor)
{
    for (int choice = 0; choice < 4; ++choice)
    {
        ProcessorHarness h;
        // Set before the preparation, so that the latency can be read straight afterwards without
        // rendering a block.
        h.set ("output-oversampling", (float) choice);
        h.prepare();
        // The parameter counts from 0 and the engine index from 1: choice 0 is 2x and choice 3 is
        // 16x.
        EXPECT_EQ (h.processor.getLatencySamples(), expectedLatency (choice + 1)) << "choice " << choice;
    }
}

TEST (BlockRoad, LatencyIsZeroWhileSwitchedOffAndFollowsAFactorChange)
{
    ProcessorHarness h;
    h.prepare();
    ASSERT_EQ (h.processor.getLatencySamples(), expectedLatency (1));

    auto audio = programme (2, 2048);
    h.set ("input-enable", 0.0f);
    h.render (audio, 512);
    // The latency is polled for instead of read once, since the new value may arrive some time
    // after the blocks have been rendered.
    EXPECT_TRUE (ProcessorHarness::pumpUntil ([&] { return h.processor.getLatencySamples() == 0; }));

    h.set ("input-enable", 1.0f);
    // Switching on and changing the factor come together, so the latency must end at the value for
    // 16x and not at the one for the old factor.
    h.set ("output-oversampling", 3.0f);
    auto more = programme (2, 8192);
    h.render (more, 512);
    EXPECT_TRUE (ProcessorHarness::pumpUntil ([&] { return h.processor.getLatencySamples() == expectedLatency (4); }));
}

TEST (BlockRoad, OversamplingSwitchFadesOutHoldsSilenceAndFadesIn)
{
    ProcessorHarness h;
    h.prepare();
    auto warm = programme (2, 4800);
    h.render (warm, 480);

    const int fade = (int) std::lround (0.0025 * 48000.0); // 120 samples
    // The change falls between two blocks, so sample 0 of the next buffer is the start of the
    // fade-out.
    h.set ("output-oversampling", 1.0f);                   // 2x -> 4x
    auto audio = programme (2, 4800);
    h.render (audio, 480);

    // Fade-out over the first 120 samples, 120 samples of exact silence, then the fade-in.
    EXPECT_GT (peakOf (audio, 0, 10), 0.05);
    // The last five samples of the fade, 115 to 119, must already be nearly silent.
    EXPECT_LT (peakOf (audio, fade - 5, fade), 0.01);
    EXPECT_EQ (peakOf (audio, fade, 2 * fade), 0.0);
    // The first sample that is not exactly zero marks the start of the fade-in, which must lie
    // between 240 and 242. The lower bound also catches the -1 of a signal that never returns.
    const int back = firstIndexAbove (audio, 2 * fade, 0.0);
    EXPECT_GE (back, 2 * fade);
    EXPECT_LE (back, 2 * fade + 2);
    // From sample 360 the fade-in of 120 samples is over, so the full level must be back.
    EXPECT_GT (peakOf (audio, 3 * fade, 4800), 0.2);
}

TEST (BlockRoad, SwitchingOffFadesToTheDryInputAndSwitchingOnHoldsItFirst)
{
    ProcessorHarness h;
    h.prepare();
    auto warm = programme (2, 4800);
    h.render (warm, 480);

    // 576 and 960 samples.
    const int fade = (int) std::lround (0.012 * 48000.0), hold = (int) std::lround (0.02 * 48000.0);

    h.set ("input-enable", 0.0f);
    auto off = programme (2, 9600);
    const auto dryOff = off;
    h.render (off, 480);
    EXPECT_GT (maxAbsDifference (off, dryOff, 0, 64), 0.0) << "still wet at the start of the fade";
    // Both buffers are compared at the same index, so the dry input is not delayed here, unlike
    // under the host's bypass. Exact equality also means that no rest of the wet signal remains.
    EXPECT_EQ (maxAbsDifference (off, dryOff, fade, 9600), 0.0) << "dry after 12 ms";

    h.set ("input-enable", 1.0f);
    auto on = programme (2, 9600);
    const auto dryOn = on;
    h.render (on, 480);
    // 576 + 960 = 1536 samples must equal the input to the bit.
    EXPECT_EQ (maxAbsDifference (on, dryOn, 0, fade + hold), 0.0) << "dry while the chain restarts";
    // Eight samples of slack, because the first steps of a fade can be too small to show.
    EXPECT_GT (maxAbsDifference (on, dryOn, fade + hold + 8, 9600), 0.0) << "wet again after the fade-in";
}

// Switching "input-enable" on holds the dry input for 20 ms while the restarted chain runs, then
// fades in. With long host blocks the hold must still be counted in sub-blocks in which the chain
// has run, or the fade-in meets a cold chain and the output jumps. The output gain makes the wet
// signal four times the dry one, so a jump between the two stands out against either's own steps.
TEST (BlockRoad, SwitchingTheInputOnAndOffIsSmoothAtEveryHostBlockSize)
{
    // Finds the largest jump between neighbouring samples. The comparison reaches back to the
    // sample before the range, so a click exactly on a border between two stretches is counted;
    // only index 0 has no predecessor and is left out.
    const auto largestStep = [] (const juce::AudioBuffer<float>& b, int from, int to) {
        double step = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = juce::jmax (1, from); i < to; ++i)
                step = std::max (step, std::abs ((double) b.getSample (ch, i) - b.getSample (ch, i - 1)));
        return step;
    };
    const int fade = (int) std::lround (0.012 * 48000.0), hold = (int) std::lround (0.02 * 48000.0);

    for (int block : { 512, 2048, 4096 })
    {
        SCOPED_TRACE (block);
        ProcessorHarness h (2, 48000.0, block);
        h.set ("output-gain", 12.0f);
        h.prepare();

        // One continuous programme in three stretches of whole host blocks: on, off, on again.
        const int stretch = 4 * block + 9600 - (9600 % block);
        // With blocks of 512 a stretch is 2048 + 9216 = 11264 samples, or 22 blocks; with 4096 it
        // is 16384 + 8192 = 24576, or 6 blocks.
        auto audio = programme (2, 3 * stretch, 48000.0, 0.1);
        const auto dry = audio;
        // The views refer to the memory of the whole buffer and own nothing. Rendering a view
        // therefore writes its result in place, and the checks below can look across the borders.
        juce::AudioBuffer<float> views[3];
        for (int i = 0; i < 3; ++i)
            views[i] = juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), 2, i * stretch, stretch);

        h.render (views[0], block);
        h.set ("input-enable", 0.0f);
        h.render (views[1], block);
        h.set ("input-enable", 1.0f);
        h.render (views[2], block);

        // The yardstick is taken from the second half of the first stretch and the last quarter of
        // the third, where the wet signal has settled and no fade runs.
        const double wetStep = std::max (largestStep (audio, stretch / 2, stretch),
                                         largestStep (audio, 3 * stretch - stretch / 4, 3 * stretch));
        // If wet and dry had steps of similar size, a jump between them could hide below the limit
        // and the smoothness checks would prove nothing.
        ASSERT_GT (wetStep, 2.0 * largestStep (dry, 0, 3 * stretch)) << "the wet signal must stand out";

        const int off = stretch, on = 2 * stretch;
        EXPECT_LT (largestStep (audio, off, on), 1.25 * wetStep) << "switching off";
        EXPECT_EQ (maxAbsDifference (audio, dry, off + fade, on), 0.0) << "dry 12 ms after switching off";

        EXPECT_LT (largestStep (audio, on, 3 * stretch), 1.25 * wetStep) << "switching on";
        EXPECT_EQ (maxAbsDifference (audio, dry, on, on + fade + hold), 0.0) << "dry until the hold is over";
        // With the check above, this pins the start of the fade-in to the eight samples after the
        // hold.
        EXPECT_GT (maxAbsDifference (audio, dry, on + fade + hold, on + fade + hold + 8), 0.0)
            << "the fade-in starts right after the 20 ms hold";
    }
}

TEST (BlockRoad, FirstBlockAfterPreparationWithTheInputOffIsDryAtOnce)
{
    ProcessorHarness h;
    // Set before the preparation, so there is no earlier wet signal to fade from and the
    // comparison can start at sample 0.
    h.set ("input-enable", 0.0f);
    h.prepare();
    auto audio = programme (2, 2048);
    const auto dry = audio;
    h.render (audio, 512);
    EXPECT_EQ (maxAbsDifference (audio, dry), 0.0);
}

TEST (BlockRoad, HostBypassPlaysTheInputDelayedByTheReportedLatency)
{
    ProcessorHarness h;
    h.prepare();
    const int latency = h.processor.getLatencySamples();
    // With a latency of zero the delayed and the undelayed input would be the same, and the test
    // could not tell them apart.
    ASSERT_GT (latency, 0);

    auto audio = programme (2, 9600);
    const auto dry = audio;
    h.render (audio, 480, true);
    // Skips the 576 samples of the crossfade. It also keeps i - latency from going below zero as
    // long as the latency is at most 576.
    const int settled = (int) std::lround (0.012 * 48000.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = settled; i < 9600; ++i)
            ASSERT_EQ (audio.getSample (ch, i), dry.getSample (ch, i - latency)) << "sample " << i;
}

TEST (BlockRoad, MetersRestAfterPreparation)
{
    ProcessorHarness h;
    h.prepare();
    const auto& m = h.processor.getMeterValues();
    EXPECT_FLOAT_EQ (m.inputVuLevel.load(), -60.0f);
    EXPECT_FLOAT_EQ (m.outputVuLevel.load(), -60.0f);
    for (auto& p : m.inputPeakDb) EXPECT_FLOAT_EQ (p.load(), -120.0f);
    for (auto& p : m.outputPeakDb) EXPECT_FLOAT_EQ (p.load(), -120.0f);
    for (auto& p : m.stageInputPeakDb) EXPECT_FLOAT_EQ (p.load(), -120.0f);
    // A correlation lies between -1 and 1, so -2 cannot be mistaken for a measured one.
    EXPECT_FLOAT_EQ (m.outputCorrelation.load(), -2.0f);
    EXPECT_TRUE (m.processingActive.load());
}

TEST (BlockRoad, MonoRunsAsLeftEqualsRightWithEqualPeaks)
{
    ProcessorHarness h (1);
    h.prepare();
    auto audio = programme (1, 4800);
    h.render (audio, 480);
    const auto& m = h.processor.getMeterValues();
    // Shows that the meter has moved from its rest at -120; otherwise two resting meters would
    // pass the equality check.
    EXPECT_GT (m.outputPeakDb[0].load(), -20.0f);
    EXPECT_FLOAT_EQ (m.outputPeakDb[0].load(), m.outputPeakDb[1].load());
    // Mono leaves the correlation at its rest value instead of reporting 1 for two equal sides.
    EXPECT_FLOAT_EQ (m.outputCorrelation.load(), -2.0f);
}

TEST (BlockRoad, FloatAndDoubleRoadsAgree)
{
    ProcessorHarness f, d;
    f.prepare();
    d.prepare();
    auto a = programme<float> (2, 4800);
    auto b = programme<double> (2, 4800);
    f.render (a, 480);
    d.render (b, 480);
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            worst = std::max (worst, std::abs ((double) a.getSample (ch, i) - b.getSample (ch, i)));
    // The two roads round differently, so a small error is allowed: 1.0e-4 is 80 dB below full
    // scale.
    EXPECT_LT (worst, 1.0e-4);
    // Guards against two silent outputs that agree.
    EXPECT_GT (peakOf (b, 0, 4800), 0.1);
}

TEST (BlockRoad, AudioThreadAllocatesNothingAcrossSwitches)
{
    // Host blocks up to, below and above the prepared size (cut into sub-blocks), through factor
    // changes, the on/off crossfade, the host's bypass and a restore that re-seeds and re-renders.
    juce::MemoryBlock restoredChunk;
    {
        // This processor lives just long enough to write the chunk. Its seed, model and factor are
        // set apart so that restoring it later makes the playing processor change.
        ProcessorHarness other (2, 48000.0, 512, 0x77);
        other.set ("compressor-model", 2.0f);
        other.set ("output-oversampling", 2.0f);
        other.processor.getStateInformation (restoredChunk);
    }

    // The value of the first argument is not used; its type selects float or double blocks.
    const auto check = [&restoredChunk] (auto zero, int channels) {
        using Sample = decltype (zero);
        SCOPED_TRACE (std::string (sizeof (Sample) == 4 ? "float, " : "double, ") + std::to_string (channels) + " channels");
        ProcessorHarness h (channels, 48000.0, 512);
        h.prepare();
        auto audio = programme<Sample> (channels, 48000);
        juce::MidiBuffer midi;
        const int sizes[] = { 512, 100, 1000, 1 };
        // Both counters live outside the lambda, so the pattern of sizes and the position in the
        // audio run on from one call of play to the next.
        int start = 0, index = 0;
        auto play = [&] (int blocks, bool bypassed) {
            for (int b = 0; b < blocks; ++b)
            {
                const int n = sizes[index++ % 4];
                start = start + n > 48000 ? 0 : start;
                juce::AudioBuffer<Sample> block (audio.getArrayOfWritePointers(), channels, start, n);
                start += n;
                // Counting starts after the block view has been built and ends with the iteration,
                // so the process call is what gets measured. Parameter changes and the restore
                // happen outside it and may allocate.
                AllocationCounter counter;
                if (bypassed)
                    h.processor.processBlockBypassed (block, midi);
                else
                    h.processor.processBlock (block, midi);
                // A failed assertion leaves this lambda alone; the later phases still run.
                ASSERT_EQ (counter.allocations(), 0);
            }
        };

        play (8, false);
        h.set ("output-oversampling", 3.0f);
        play (8, false);
        h.set ("input-enable", 0.0f);
        play (8, false);
        h.set ("input-enable", 1.0f);
        play (8, false);
        play (8, true);
        play (8, false);
        h.processor.setStateInformation (restoredChunk.getData(), (int) restoredChunk.getSize());
        // Ten rounds of the four sizes make 16130 samples, about 336 ms, which is longer than the
        // 300 ms fade-in after a restore.
        play (40, false);
    };

    check (0.0f, 2);
    check (0.0, 2);
    check (0.0f, 1);
}
