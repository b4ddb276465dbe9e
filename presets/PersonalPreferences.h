#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace velmar::presets
{
/** "output-oversampling" is a personal preference: presets never store it, loads keep it, and
    changing it never marks a preset modified. Only compares text, so any thread may ask. */
bool isPersonalPreference (const juce::String& parameterId) noexcept;

/** Removes every personal-preference "PARAM" reachable through nodes that are not "PARAM". */
void stripPersonalPreferences (juce::ValueTree& state);

/** Gives a state about to be installed the current value of every personal preference, overwriting a
    stored value or appending a "PARAM" when the state has none. Only the current state's direct
    "PARAM" children are looked at. */
void patchPersonalPreferences (juce::ValueTree& newState, const juce::ValueTree& currentState);
} // namespace velmar::presets
