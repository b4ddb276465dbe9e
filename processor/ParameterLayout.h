#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar
{
/** The 85 host parameters in host order; the order is also that of the state tree's PARAM children. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Skew that puts the geometric mean of a range's ends at mid travel (used by the ratio controls). */
float geometricMidSkew (float start, float end);
} // namespace velmar
