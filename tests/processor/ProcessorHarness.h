// A small host for processor tests: layout, rate, seed, preparation, parameter changes and rendering.
#pragma once

#include "processor/Velmar212Processor.h"

#include <cmath>
#include <functional>

namespace velmar::test
{
class ProcessorHarness
{
public:
    explicit ProcessorHarness (int channels = 2, double rate = 48000.0, int blockSize = 512,
                               std::uint64_t seed = 0x5eed5eed5eedULL)
        : sampleRate (rate), maxBlock (blockSize)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setInstanceSeed (seed);
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    // Sets a parameter in its own units (a choice by index, a switch by 0/1), as a host would.
    void set (const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }

    // Processes `audio` in place in host blocks of the given size (or a size per block).
    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& audio, const std::function<int (int)>& blockSizeAt, bool bypassed = false)
    {
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < audio.getNumSamples(); ++index)
        {
            const int n = juce::jmin (blockSizeAt (index), audio.getNumSamples() - start);
            juce::AudioBuffer<Sample> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            if (bypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
            start += n;
        }
    }

    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& audio, int blockSize, bool bypassed = false)
    {
        render (audio, [blockSize] (int) { return blockSize; }, bypassed);
    }

    // Runs the message loop until `done` holds or a second has passed (for the latency timer).
    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 100 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    }

    double sampleRate;
    int maxBlock;
    Velmar212Processor processor;
};

// One sine at 48 kHz, the right channel 0.9 of the left.
inline juce::AudioBuffer<float> tone (int length, double hz = 180.0, double level = 0.4)
{
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto x = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        b.setSample (0, i, x);
        b.setSample (1, i, 0.9f * x);
    }
    return b;
}

// The first sample index at which two buffers differ in any channel; -1 when none does.
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return -1;
}

// A stereo programme: two sines and a little noise, different per channel.
template <typename Sample = float>
juce::AudioBuffer<Sample> programme (int channels, int length, double rate = 48000.0, double level = 0.3)
{
    juce::AudioBuffer<Sample> b (channels, length);
    juce::Random random (1234);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double x = level * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                  + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
        b.setSample (0, i, (Sample) (x + 0.01 * (random.nextDouble() - 0.5)));
        if (channels > 1)
            b.setSample (1, i, (Sample) (0.8 * x + 0.01 * (random.nextDouble() - 0.5)));
    }
    return b;
}

template <typename Sample>
double maxAbsDifference (const juce::AudioBuffer<Sample>& a, const juce::AudioBuffer<Sample>& b, int from = 0, int to = -1)
{
    double d = 0.0;
    const int end = to < 0 ? a.getNumSamples() : to;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < end; ++i)
            d = std::max (d, std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i)));
    return d;
}

template <typename Sample>
double peakOf (const juce::AudioBuffer<Sample>& a, int from, int to)
{
    double p = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs ((double) a.getSample (ch, i)));
    return p;
}
} // namespace velmar::test
