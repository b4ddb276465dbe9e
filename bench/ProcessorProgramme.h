#pragma once

// What the whole-processor benchmarks share, in process and hosted: one second of programme
// (110 Hz and 3.3 kHz, the right channel lower) played in a loop through an audio processor.

#include "StageBench.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace velmar::bench
{
constexpr double processorRate = 48000.0;
constexpr int processorBlock = 512;

inline juce::AudioBuffer<float> processorProgramme()
{
    juce::AudioBuffer<float> buffer (2, (int) processorRate);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double) i / processorRate;
        const auto x = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3300.0 * t));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 0.9f * x);
    }
    return buffer;
}

// Each iteration copies the next block of the programme in, runs beforeBlock (index) and hands
// the block to the prepared processor; state.range (0) is the oversampling factor's index.
template <typename BeforeBlock>
void playProgramme (benchmark::State& state, juce::AudioProcessor& processor, int blockLength, BeforeBlock&& beforeBlock)
{
    const auto programme = processorProgramme();
    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;
    int position = 0;
    std::int64_t index = 0;
    for (auto _ : state)
    {
        if (position + blockLength > programme.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, programme, ch, position, blockLength);
        position += blockLength;
        beforeBlock (index++);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportRealTime (state, blockLength, processorRate);
    state.SetLabel (std::to_string (2 << state.range (0)) + "x; audio_s_per_s is the real-time factor");
}
} // namespace velmar::bench
