#pragma once

// Placeholder until the guide lands: the contract the editor builds against.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar::gui
{
class VelmarGuidePopup : public juce::Component
{
public:
    VelmarGuidePopup();

    /** Shows the popup when hidden (true), hides it when shown (false). */
    bool toggleVisible();
};
} // namespace velmar::gui
