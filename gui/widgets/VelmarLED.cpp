#include "gui/widgets/VelmarLED.h"

namespace velmar::gui
{
VelmarLED::VelmarLED (juce::AudioProcessorValueTreeState&, const SkinElement&, LedConfig) {}
void VelmarLED::setLevel (float) {}
void VelmarLED::setDimmed (bool) {}
} // namespace velmar::gui
