/*
 * Formats a knob value as text, finds a spot for it near the knob and paints it in a rounded box.
 * The static helpers hold no state, so a caller can format, measure and place before handing text,
 * font and corner size to the component. Setting the content repaints but does not resize, so the
 * bounds have to be set separately.
 */
#include "gui/widgets/VelmarValueTooltip.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
juce::String formatKnobNumber (double value, int decimals)
{
    auto text = decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    // The sign is judged on the rounded text, not on the value: -0.04 with one decimal loses its
    // minus, while -0.1 keeps it.
    if (text.startsWithChar ('-') && ! text.containsAnyOf ("123456789"))
        text = text.substring (1); // "-0.0 dB" for a value a hair below zero
    return text;
}

VelmarValueTooltip::VelmarValueTooltip()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void VelmarValueTooltip::setContent (const juce::String& newText, const juce::Font& newFont, float newCornerSize)
{
    text = newText;
    font = newFont;
    cornerSize = newCornerSize;
    repaint();
}

void VelmarValueTooltip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (250, 247, 240).withAlpha (0.96f));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    // The final false turns off ellipses, so a text too wide for the box gets no dots.
    g.drawText (text, bounds, juce::Justification::centred, false);
}

juce::String VelmarValueTooltip::formatValue (const KnobSpec& spec, double value)
{
    const auto v = (float) value;
    // 440 reads "440 Hz" and 12500 reads "12.50 kHz"; the knob's own decimals and suffix play no
    // part here.
    if (spec.isFrequency)
        return v >= 1000.0f ? formatKnobNumber (v * 0.001f, 2) + " kHz" : juce::String (juce::roundToInt (v)) + " Hz";
    // Nothing is put between number and suffix, so a space has to be part of the suffix itself.
    return formatKnobNumber (v, spec.decimals) + spec.suffix;
}

juce::Rectangle<int> VelmarValueTooltip::place (juce::Rectangle<int> sprite, juce::Rectangle<int> limit,
                                                float width, float height, float scale)
{
    const int w = juce::roundToInt (width);
    const int h = juce::roundToInt (height);
    // The gap shrinks with the scale but stops at 3 pixels: a scale of 0.25 would give 2.
    const int gap = juce::roundToInt (juce::jmax (8.0f * scale, 3.0f));

    int x = sprite.getX() + sprite.getWidth() / 2 - juce::roundToInt (width * 0.5f);
    int y = sprite.getBottom() + gap;

    // With the sprite's bottom at 380, a gap of 8 and a height of 24, the tooltip would end at
    // 412; a limit ending at 400 sends it above.
    if (y + h > limit.getBottom())
        y = sprite.getY() - h - gap;

    if (x < limit.getX())
        x = limit.getX();
    else
        x = juce::jmin (x, juce::jmax (limit.getX(), limit.getRight() - w));

    return { x, y, w, h };
}

//==============================================================================
juce::Font knobFont (float height)
{
    return juce::Font (chooseUiTypeface(), height, juce::Font::bold);
}

float minimumReadoutWidth (const juce::Font& font)
{
    return font.getStringWidthFloat ("-18.0 dB");
}
} // namespace velmar::gui
