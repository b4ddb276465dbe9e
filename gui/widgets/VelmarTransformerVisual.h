#pragma once

// Placeholder until the transformer visual lands: the contract the editor builds against.

#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::gui
{
class VelmarTransformerVisual : public juce::Component
{
public:
    VelmarTransformerVisual (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element,
                             juce::String modelParameterId, juce::String driveParameterId, int modelIndex, int heat);
};
} // namespace velmar::gui
