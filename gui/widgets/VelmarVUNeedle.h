#pragma once

// Placeholder until the VU needle lands: the contract the editor builds against.

#include "gui/Skin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmar::gui
{
class VelmarVUNeedle : public juce::Component
{
public:
    VelmarVUNeedle (const SkinElement& element, std::function<float()> source, const juce::String& skinName);
};
} // namespace velmar::gui
