#pragma once

// Placeholder until the LED lands: the contract the editor builds against.

#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::gui
{
enum LedKind : int
{
    parameterToggle = 0,
    choiceIndicator = 1,
    levelLadder = 2,
    gainReductionLadder = 3,
    widthLadder = 4,
    clipIndicator = 5
};

struct LedConfig
{
    LedKind kind = parameterToggle;
    juce::String paramId;
    int choiceIndex = 0;
    int stepIndex = 0;
    int ladderIndex = 0;
    bool invert = false;
    bool fastSmoothing = false;
    bool clickable = false;
};

class VelmarLED : public juce::Component
{
public:
    VelmarLED (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element, LedConfig config);

    void setLevel (float value);
    void setDimmed (bool shouldBeDimmed);
};
} // namespace velmar::gui
