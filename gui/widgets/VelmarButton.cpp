#include "gui/widgets/VelmarButton.h"

namespace velmar::gui
{
VelmarButton::VelmarButton (juce::AudioProcessorValueTreeState&, const SkinElement&, int, juce::String, int) {}
VelmarButton::VelmarButton (const SkinElement&, std::function<void()>) {}
} // namespace velmar::gui
