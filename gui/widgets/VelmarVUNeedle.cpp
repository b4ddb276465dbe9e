#include "gui/widgets/VelmarVUNeedle.h"

namespace velmar::gui
{
VelmarVUNeedle::VelmarVUNeedle (const SkinElement&, std::function<float()>, const juce::String&) {}
} // namespace velmar::gui
