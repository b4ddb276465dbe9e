#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmar::tools
{
/** The built-in programme the offline host renders when no input file is given: a bass line, a
    mid-range chord, hi-hat-like noise bursts and a kick-like thump, so that every stage has work. */
juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int channels);
} // namespace velmar::tools
