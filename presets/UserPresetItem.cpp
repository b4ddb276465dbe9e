/*
 * Lays out, draws and handles clicks for one row of a popup menu. Painting and mouse handling both
 * derive their rectangles from the same geometry function, using the current bounds and scale, so
 * the drawn cross and its clickable area stay together. A mouse release either hands the file to
 * the delete callback or triggers the menu item.
 */
#include "presets/UserPresetItem.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
// Width is given out in order: padding, tick, cross, then text, so a narrow row loses its text
// first. Clamping keeps each width at zero or more. With bounds starting at 0 and 260 wide, pad
// 10, tick 14 and cross 22, the text spans 24 to 228 and the cross 228 to 250.
UserPresetItemGeometry userPresetItemGeometry (juce::Rectangle<int> bounds, float uiScale)
{
    UserPresetItemGeometry g;
    const int height = juce::jmax (0, bounds.getHeight());
    g.pad = scaledSize (10, uiScale, 1);
    const int innerWidth = juce::jmax (0, bounds.getWidth() - 2 * g.pad);
    g.tickWidth = juce::jmin (innerWidth, scaledSize (14, uiScale, 1));
    const int rest = innerWidth - g.tickWidth;
    const int deleteWidth = juce::jmin (rest, scaledSize (22, uiScale, 1));
    g.deleteArea = { bounds.getX() + g.pad + innerWidth - deleteWidth, bounds.getY(), deleteWidth, height };
    g.textArea = { bounds.getX() + g.pad + g.tickWidth, bounds.getY(), rest - deleteWidth, height };
    return g;
}

// Passing false to the base class stops the menu from triggering the row on a click by itself, so
// mouseUp decides.
UserPresetItem::UserPresetItem (const juce::File& presetFile, const juce::String& presetName, bool isTicked, float scale,
                                DeleteRequest deleteRequest)
    : juce::PopupMenu::CustomComponent (false), onDelete (std::move (deleteRequest)), file (presetFile), name (presetName),
      ticked (isTicked), uiScale (scale)
{
}

void UserPresetItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = scaledSize (260, uiScale, 1);
    idealHeight = scaledSize (24, uiScale, 1);
}

void UserPresetItem::mouseUp (const juce::MouseEvent& e)
{
    const auto geometry = userPresetItemGeometry (getLocalBounds(), uiScale);
    if (geometry.deleteArea.contains (e.getPosition()))
    {
        // The area is passed in screen coordinates. Without a callback the click is still
        // swallowed, so the cross never chooses the row.
        if (onDelete)
            onDelete (file, localAreaToGlobal (geometry.deleteArea));
        return;
    }
    triggerMenuItem();
}

void UserPresetItem::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto geometry = userPresetItemGeometry (bounds, uiScale);
    auto& lf = getLookAndFeel();

    if (isItemHighlighted())
    {
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (bounds);
    }
    const auto textColour = lf.findColour (isItemHighlighted() ? juce::PopupMenu::highlightedTextColourId
                                                               : juce::PopupMenu::textColourId);
    g.setColour (textColour);

    if (ticked)
    {
        // Fixed pixel offsets: the tick keeps its shape at every scale, only its stroke thickens.
        const float x0 = (float) (bounds.getX() + geometry.pad);
        const float cy = (float) (bounds.getY() + juce::jmax (0, bounds.getHeight()) / 2);
        juce::Path tick;
        tick.startNewSubPath (x0 + 2.0f, cy);
        tick.lineTo (x0 + 6.0f, cy + 4.0f);
        tick.lineTo (x0 + 12.0f, cy - 4.0f);
        g.strokePath (tick, juce::PathStrokeType (juce::jmax (1.0f, 1.6f * uiScale)));
    }

    g.setFont (barFont ((float) scaledSize (13, uiScale, 10)));
    g.drawFittedText (name, geometry.textArea, juce::Justification::centredLeft, 1);

    const bool overCross = isMouseOver (true) && geometry.deleteArea.contains (getMouseXYRelative());
    g.setColour (overCross ? barColours::deleteCrossHover : barColours::deleteCross);
    // The inset applies twice, to the box and to the line ends: 3 in a 22 by 24 area leaves a 10
    // by 12 cross.
    const int inset = scaledSize (3, uiScale, 2);
    const auto box = geometry.deleteArea.reduced (inset).toFloat();
    const auto fi = (float) inset;
    const float thickness = juce::jmax (1.0f, 1.4f * uiScale);
    g.drawLine (box.getX() + fi, box.getY() + fi, box.getRight() - fi, box.getBottom() - fi, thickness);
    g.drawLine (box.getRight() - fi, box.getY() + fi, box.getX() + fi, box.getBottom() - fi, thickness);
}
} // namespace velmar::gui
