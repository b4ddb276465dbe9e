#pragma once

// Placeholder until the preset bar lands: the contract the editor builds against.

#include "processor/EditorHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::gui
{
class PresetBar : public juce::Component
{
public:
    PresetBar (juce::AudioProcessorValueTreeState& apvts, PresetBarHooks hooks);

    /** Clamped to 0.6..2.4; the editor calls it on every layout. */
    void setUiScale (float scale);
};
} // namespace velmar::gui
