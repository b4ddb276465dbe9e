#pragma once

// The preset bar's name display: the shown preset name, in a warmer colour with " *" once the sound
// has changed. A click opens the preset menu, a double click edits the name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmar::gui
{
class PresetNamePanel : public juce::Component
{
public:
    struct Source
    {
        std::function<juce::String()> displayName;
        std::function<bool()> isModified;
        std::function<bool()> isRenaming;
        std::function<float()> uiScale;
        std::function<void (const juce::MouseEvent&)> onMouseUp;
        std::function<void()> onDoubleClick;
    };

    explicit PresetNamePanel (Source source);

    juce::Colour textColour() const;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Source source;
};
} // namespace velmar::gui
