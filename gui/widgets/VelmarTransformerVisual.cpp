#include "gui/widgets/VelmarTransformerVisual.h"

namespace velmar::gui
{
VelmarTransformerVisual::VelmarTransformerVisual (juce::AudioProcessorValueTreeState&, const SkinElement&, juce::String,
                                                  juce::String, int, int)
{
}
} // namespace velmar::gui
