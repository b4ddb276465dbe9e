/*
 * Draws the preset name on a rounded panel and passes clicks on. Name, scale, modified and
 * renaming status are asked for through the Source callbacks while painting, so they must all be
 * set, and the owner has to repaint the panel when an answer changes.
 */
#include "presets/PresetNamePanel.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
PresetNamePanel::PresetNamePanel (Source s) : source (std::move (s))
{
    setRepaintsOnMouseActivity (true);
}

juce::Colour PresetNamePanel::textColour() const
{
    return source.isModified() ? barColours::nameTextModified : barColours::nameText;
}

// A double click delivers mouse-ups too, so this callback also runs for its clicks.
void PresetNamePanel::mouseUp (const juce::MouseEvent& e)
{
    source.onMouseUp (e);
}

void PresetNamePanel::mouseDoubleClick (const juce::MouseEvent&)
{
    source.onDoubleClick();
}

void PresetNamePanel::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the 1-pixel outline fills whole edge pixels: width 100 spans 0.5 to
    // 99.5.
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0));
    g.setColour (isMouseOver() ? barColours::nameFillHover : barColours::nameFill);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (barColours::outline);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    if (source.isRenaming())
        return; // the rename field covers the text

    g.setColour (textColour());
    g.setFont (barFont ((float) scaledSize (15, source.uiScale(), 1)));
    g.drawFittedText (source.displayName(), { 8, 0, juce::jmax (0, getWidth() - 16), juce::jmax (0, getHeight()) },
                      juce::Justification::centredLeft, 1);
}
} // namespace velmar::gui
