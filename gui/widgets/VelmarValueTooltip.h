#pragma once

// The floating value read-out of a knob. It lives on the knob's top-level component so it can sit
// outside the knob's bounds, and never takes a click or the keyboard focus.

#include "gui/GuiConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar::gui
{
class VelmarValueTooltip : public juce::Component
{
public:
    VelmarValueTooltip();

    bool hitTest (int, int) override { return false; }
    void paint (juce::Graphics&) override;

    void setContent (const juce::String& newText, const juce::Font& newFont, float newCornerSize);
    const juce::String& getText() const noexcept { return text; }

    /** The read-out of a knob value: frequencies as "999 Hz" or "1.00 kHz", else the value with the
        knob's decimals and suffix. */
    static juce::String formatValue (const KnobSpec& spec, double value);

    /** Where a tooltip of that size goes: centred under the sprite, above it when it would leave the
        limit at the bottom, and shifted sideways into the limit. All in top-level coordinates. */
    static juce::Rectangle<int> place (juce::Rectangle<int> sprite, juce::Rectangle<int> limit,
                                       float width, float height, float scale);

private:
    juce::String text;
    juce::Font font;
    float cornerSize = 4.0f;
};

/** A knob value with fixed decimals (an integer for none); zero never shows a minus sign. */
juce::String formatKnobNumber (double value, int decimals);

/** A bold font of the given height in the interface typeface the preset bar also uses. */
juce::Font knobFont (float height);

/** The width the read-outs reserve at least, so short values do not make them jump in size. */
float minimumReadoutWidth (const juce::Font& font);
} // namespace velmar::gui
