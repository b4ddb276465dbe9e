// Checks the stage chain's order and its gains as heard from outside: each stage meters its input
// where the placement switches put it, a chain that carries a model crossfade plays the same
// samples during the hold as one that does not, and the output gain glides before it holds.
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmar::test;

namespace
{
// Stage input meters, in chain order of the table of meter values.
enum StageMeter
{
    inputTransformerIn, filterIn, subCompIn, hfCompIn, softClipIn, compressorIn, eqIn, widthIn, outputTransformerIn
};

struct Placement
{
    bool filterPreTx, eqPreComp, subPost, hfPost, clipPost;
};

// All 32 placements of the movable stages.
std::vector<Placement> everyPlacement()
{
    std::vector<Placement> all;
    for (int p = 0; p < 32; ++p)
        all.push_back ({ (p & 1) != 0, (p & 2) != 0, (p & 4) != 0, (p & 8) != 0, (p & 16) != 0 });
    return all;
}

void place (ProcessorHarness& h, const Placement& p)
{
    h.set ("filter-pretx", p.filterPreTx ? 1.0f : 0.0f);
    h.set ("eq-precomp", p.eqPreComp ? 1.0f : 0.0f);
    h.set ("subcomp-postcomp", p.subPost ? 1.0f : 0.0f);
    h.set ("hfcomp-postcomp", p.hfPost ? 1.0f : 0.0f);
    h.set ("hfsoftclip-postcomp", p.clipPost ? 1.0f : 0.0f);
}

std::string describe (const Placement& p)
{
    return std::string ("filter ") + (p.filterPreTx ? "pre-tx" : "post-tx") + ", eq " + (p.eqPreComp ? "pre" : "post")
           + "-comp, post: " + (p.subPost ? "sub " : "") + (p.hfPost ? "hf " : "") + (p.clipPost ? "clip" : "");
}

// Mean magnitude over [from, from + length) of both channels.
double meanMagnitude (const juce::AudioBuffer<float>& b, int from, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < from + length; ++i)
            sum += std::abs ((double) b.getSample (ch, i));
    return sum;
}
} // namespace

TEST (StageChain, EachStageMetersItsInputWhereItIsPlaced)
{
    // Every section that can pass the audio untouched is off, so the only level change after the
    // input circuit is the equaliser's +12 dB at the tone: a stage placed after the equaliser
    // meters the boost, one before it does not. The filter before the transformer meters the
    // transformer's own input.
    for (const bool filterPreTx : { false, true })
    {
        ProcessorHarness h;
        for (const char* id : { "inputtransformer-enable", "filter-enable", "subcomp-enable", "hfcomp-enable",
                                "hfsoftclip-enable", "compressor-enable", "width-enable", "outputtransformer-enable" })
            h.set (id, 0.0f);
        for (const char* id : { "eq-hi-gain", "eq-midlow-gain", "eq-low-gain" })
            h.set (id, 0.0f);
        h.set ("eq-mid-freq", 1000.0f);
        h.set ("eq-mid-gain", 12.0f);
        h.set ("filter-pretx", filterPreTx ? 1.0f : 0.0f);
        h.prepare();

        for (auto p : everyPlacement())
        {
            if (p.filterPreTx != filterPreTx)
                continue;
            SCOPED_TRACE (describe (p));
            place (h, p);
            auto audio = tone (2048, 1000.0, 0.2);
            h.render (audio, 512);

            float peak[9];
            for (int k = 0; k < 9; ++k)
                peak[k] = h.processor.getMeterValues().stageInputPeakDb[(size_t) k].load();

            const float plain = peak[eqIn], boosted = peak[widthIn];
            EXPECT_GT (boosted - plain, 9.0f);
            EXPECT_NEAR (peak[outputTransformerIn], boosted, 0.01f);
            const auto expectAfterEq = [&] (int k, bool after) {
                EXPECT_NEAR (peak[k], after ? boosted : plain, 0.01f) << "stage meter " << k;
            };
            expectAfterEq (compressorIn, p.eqPreComp);
            expectAfterEq (subCompIn, p.subPost);
            expectAfterEq (hfCompIn, p.hfPost);
            expectAfterEq (softClipIn, p.clipPost);

            if (p.filterPreTx)
                EXPECT_FLOAT_EQ (peak[filterIn], peak[inputTransformerIn]);
            else
            {
                EXPECT_NEAR (peak[filterIn], plain, 0.01f); // the input circuit's output
                EXPECT_NE (peak[filterIn], peak[inputTransformerIn]);
            }
        }
    }
}

TEST (StageChain, DuringAModelSwitchHoldTheChainPlaysWhatItWouldWithoutTheSwitch)
{
    // The filter adds no rail current, so while its old model is heard alone the output equals,
    // to the bit, that of an instance that never switched; this holds in every placement, where
    // the chain carrying the crossfade and the one without it are different code.
    const Placement placements[] = { { false, false, false, false, false }, { true, true, true, true, true },
                                     { true, false, true, false, true }, { false, true, false, true, false },
                                     { false, false, true, true, false } };
    for (const auto& p : placements)
    {
        SCOPED_TRACE (describe (p));
        ProcessorHarness switched, unchanged;
        for (auto* h : { &switched, &unchanged })
        {
            h->set ("filter-highcut", 16000.0f);
            place (*h, p);
            h->prepare();
            auto warm = tone (4800, 7000.0, 0.4);
            h->render (warm, 480);
        }
        switched.set ("filter-model", 3.0f);
        auto a = tone (4800, 7000.0, 0.4), b = tone (4800, 7000.0, 0.4);
        switched.render (a, 480);
        unchanged.render (b, 480);
        const int first = firstDifference (a, b);
        EXPECT_GE (first, 960) << "the hold is 20 ms";
        EXPECT_LE (first, 970) << "the switch took place";
    }
}

TEST (StageChain, OutputGainGlidesOverTwentyMillisecondsThenHolds)
{
    // The output gain is the chain's last factor before the rail's sag, which it does not move:
    // the ratio of the outputs of two instances, one of them turned down by 12 dB, is the gain's
    // own multiplicative ramp: -3 dB a quarter of the way, -6 dB halfway, then -12 dB held.
    for (const int factor : { 0, 3 })
    {
        SCOPED_TRACE (2 << factor);
        ProcessorHarness turned, reference;
        for (auto* h : { &turned, &reference })
        {
            h->set ("output-oversampling", (float) factor);
            h->prepare();
            auto warm = tone (4800, 1000.0, 0.2);
            h->render (warm, 480);
        }
        turned.set ("output-gain", -12.0f);
        auto a = tone (4800, 1000.0, 0.2), b = tone (4800, 1000.0, 0.2);
        turned.render (a, 480);
        reference.render (b, 480);

        // One 1 kHz cycle (48 samples) centred on each moment.
        const auto ratioDbAt = [&] (int sample) {
            return 20.0 * std::log10 (meanMagnitude (a, sample - 24, 48) / meanMagnitude (b, sample - 24, 48));
        };
        EXPECT_NEAR (ratioDbAt (240), -3.0, 0.3);
        EXPECT_NEAR (ratioDbAt (480), -6.0, 0.3);
        EXPECT_NEAR (ratioDbAt (720), -9.0, 0.3);
        for (const int later : { 1200, 2400, 4700 })
            EXPECT_NEAR (ratioDbAt (later), -12.0, 0.001);
    }
}
