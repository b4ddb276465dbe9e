#pragma once

#include <juce_core/juce_core.h>

namespace velmar::presets
{
/** "output-oversampling" is a personal preference: presets never store it, loads keep it, and
    changing it never marks a preset modified. Only compares text, so any thread may ask. */
bool isPersonalPreference (const juce::String& parameterId) noexcept;
} // namespace velmar::presets
