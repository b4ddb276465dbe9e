#include "presets/PresetBar.h"

namespace velmar::gui
{
PresetBar::PresetBar (juce::AudioProcessorValueTreeState&, PresetBarHooks) {}
void PresetBar::setUiScale (float) {}
} // namespace velmar::gui
