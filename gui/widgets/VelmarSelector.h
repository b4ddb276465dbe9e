#pragma once

// Placeholder until the selector lands: the contract the editor builds against.

#include "gui/GuiConfig.h"
#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::gui
{
class VelmarSelector : public juce::Component
{
public:
    VelmarSelector (juce::AudioProcessorValueTreeState& apvts, const SelectorSpec& spec, const SkinElement& element);
};
} // namespace velmar::gui
