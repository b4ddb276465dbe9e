#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace velmar
{
/** The 85 host parameters in host order; the order is also that of the state tree's PARAM children. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The same parameters on their own, for readers of their ranges outside a processor. */
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();

/** Skew that puts the geometric mean of a range's ends at mid travel (used by the ratio controls). */
float geometricMidSkew (float start, float end);
} // namespace velmar
