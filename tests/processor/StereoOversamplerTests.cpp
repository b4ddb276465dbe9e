// The chain's oversampler against the framework's two-channel polyphase IIR oversampler it stands
// in for: the same latency and, block after block, the same samples to the bit, up and down, at
// every factor, in both precisions, for stereo and one-channel blocks, across resets.
#include "processor/StereoOversampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
template <typename Sample>
struct Pair
{
    explicit Pair (int order, size_t maxBlock)
        : ours (order), framework (2, (size_t) order, juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR, true, true)
    {
        ours.initProcessing (maxBlock);
        framework.initProcessing (maxBlock);
    }

    velmar::StereoOversampler<Sample> ours;
    juce::dsp::Oversampling<Sample> framework;
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Runs `blocks` through both, with a nonlinearity between up and down so the down filters see
// content of their own; counts the samples that differ in any bit.
template <typename Sample>
int differingSamples (Pair<Sample>& p, const std::vector<int>& blockSizes, int channels, std::mt19937& random)
{
    std::uniform_real_distribution<double> level (-1.0, 1.0);
    int differing = 0;
    for (int n : blockSizes)
    {
        juce::AudioBuffer<Sample> a (channels, n), b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Now and then a run of tiny values, so the states' snap to zero is exercised.
                const double v = (i / 7) % 5 == 0 ? 1e-9 * level (random) : level (random);
                a.setSample (c, i, (Sample) v);
                b.setSample (c, i, (Sample) v);
            }
        juce::dsp::AudioBlock<Sample> blockA (a), blockB (b);

        auto upA = p.ours.processSamplesUp (blockA);
        auto upB = p.framework.processSamplesUp (blockB);
        EXPECT_EQ (upA.getNumSamples(), upB.getNumSamples());
        for (size_t c = 0; c < (size_t) channels; ++c)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
            {
                differing += sameBits (upA.getSample ((int) c, (int) i), upB.getSample ((int) c, (int) i)) ? 0 : 1;
                const Sample y = std::tanh ((Sample) 3 * upA.getSample ((int) c, (int) i));
                upA.setSample ((int) c, (int) i, y);
                upB.setSample ((int) c, (int) i, y);
            }

        p.ours.processSamplesDown (blockA);
        p.framework.processSamplesDown (blockB);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                differing += sameBits (a.getSample (c, i), b.getSample (c, i)) ? 0 : 1;
    }
    return differing;
}

template <typename Sample>
void checkAllFactors()
{
    const std::vector<int> sizes { 512, 1, 37, 256, 3, 512, 100 };
    for (int order = 1; order <= 4; ++order)
    {
        SCOPED_TRACE (order);
        Pair<Sample> p (order, 512);
        EXPECT_EQ (p.ours.getOversamplingFactor(), p.framework.getOversamplingFactor());
        EXPECT_TRUE (sameBits (p.ours.getLatencyInSamples(), p.framework.getLatencyInSamples()));

        std::mt19937 random ((unsigned) order);
        EXPECT_EQ (differingSamples (p, sizes, 2, random), 0);

        // One-channel blocks run the left channel's states alone, as the framework does.
        EXPECT_EQ (differingSamples (p, { 64, 5 }, 1, random), 0);
        EXPECT_EQ (differingSamples (p, { 128 }, 2, random), 0);

        p.ours.reset();
        p.framework.reset();
        EXPECT_EQ (differingSamples (p, sizes, 2, random), 0);
    }
}
} // namespace

TEST (StereoOversampler, GivesTheFrameworksSamplesAndLatencyInSinglePrecision)
{
    checkAllFactors<float>();
}

TEST (StereoOversampler, GivesTheFrameworksSamplesAndLatencyInDoublePrecision)
{
    checkAllFactors<double>();
}

TEST (StereoOversampler, LatencyIsAWholeNumberOfHostSamples)
{
    for (int order = 1; order <= 4; ++order)
    {
        velmar::StereoOversampler<double> os (order);
        os.initProcessing (64);
        const double latency = os.getLatencyInSamples();
        EXPECT_GT (latency, 0.0);
        EXPECT_NEAR (latency, std::round (latency), 1e-6) << order;
    }
}
