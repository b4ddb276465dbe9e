// The whole processor at its default settings: stereo, 48 kHz, 512-sample blocks, per oversampling factor.
#include "processor/Velmar212Processor.h"

#include "StageBench.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void fillProgramme (juce::AudioBuffer<float>& buffer, int64_t& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
    {
        const auto t = (double) phase / sampleRate;
        const auto x = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3300.0 * t));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 0.9f * x);
    }
}

void wholeProcessor (benchmark::State& state)
{
    velmar::Velmar212Processor processor;
    auto* oversampling = processor.getValueTreeState().getParameter ("output-oversampling");
    oversampling->setValueNotifyingHost (oversampling->convertTo0to1 ((float) state.range (0)));

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // One second of programme, played in a loop; copying a block in costs next to nothing.
    juce::AudioBuffer<float> programme (2, (int) sampleRate);
    int64_t phase = 0;
    fillProgramme (programme, phase);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > programme.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, programme, ch, position, blockSize);
        position += blockSize;
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    velmar::bench::reportRealTime (state, blockSize, sampleRate);
    state.SetLabel (juce::String (1 << (state.range (0) + 1)).toStdString() + "x; audio_s_per_s is the real-time factor");
}
} // namespace

BENCHMARK (wholeProcessor)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->UseRealTime();
