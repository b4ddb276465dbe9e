#pragma once

// Placeholder until the knob lands: the contract the editor builds against.

#include "gui/GuiConfig.h"
#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velmar::gui
{
class VelmarKnob : public juce::Component
{
public:
    VelmarKnob (juce::AudioProcessorValueTreeState& apvts, const KnobSpec& spec, const SkinElement& element);

    void setPreviousValueHooks (std::function<float (const juce::String&)> getPrevious,
                                std::function<void (const juce::String&, float)> setPrevious,
                                std::function<float (const juce::String&)> getBaseline,
                                std::function<void (const juce::String&, float)> setBaseline);
};
} // namespace velmar::gui
