#pragma once

// Placeholder until the button lands: the contract the editor builds against.

#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velmar::gui
{
class VelmarButton : public juce::Component
{
public:
    /** Modes: 0 toggles a bool parameter, 1 selects a choice index, 2 steps a choice parameter. */
    VelmarButton (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element, int mode,
                  juce::String parameterId, int choiceIndex);
    /** Mode 3: runs an action. */
    VelmarButton (const SkinElement& element, std::function<void()> action);
};
} // namespace velmar::gui
