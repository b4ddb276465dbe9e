#include "gui/widgets/VelmarSelector.h"

namespace velmar::gui
{
VelmarSelector::VelmarSelector (juce::AudioProcessorValueTreeState&, const SelectorSpec&, const SkinElement&) {}
} // namespace velmar::gui
