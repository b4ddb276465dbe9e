#include "gui/widgets/VelmarKnob.h"

namespace velmar::gui
{
VelmarKnob::VelmarKnob (juce::AudioProcessorValueTreeState&, const KnobSpec&, const SkinElement&) {}

void VelmarKnob::setPreviousValueHooks (std::function<float (const juce::String&)>,
                                        std::function<void (const juce::String&, float)>,
                                        std::function<float (const juce::String&)>,
                                        std::function<void (const juce::String&, float)>)
{
}
} // namespace velmar::gui
