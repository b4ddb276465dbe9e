#pragma once

// Where each child of the preset bar goes, as a pure function of the bar's bounds and scale.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace velmar::gui
{
struct PresetBarLayout
{
    juce::Rectangle<int> name, save, saveAs, load, heart;
    std::array<juce::Rectangle<int>, 5> slots;
    juce::Rectangle<int> caption, subLink, hfLink, hfSoftClipLink, compLink, noise, mains, termination;
    int captionFontHeight = 11;
    int rowWidth = 0; // every width and spacing of the row added up
};

/** One row, padded inside the bounds, centred when it fits and otherwise starting at the left padding
    and running past the right edge: nothing ever shrinks below its own minimum. */
PresetBarLayout layOutPresetBar (juce::Rectangle<int> bounds, float uiScale);

/** The inline rename field, inset over the name panel. */
juce::Rectangle<int> renameEditorBounds (juce::Rectangle<int> namePanel);

/** The bar's scale after a request: clamped to 0.6..2.4; changes under 0.005 are not worth a layout. */
float nextUiScale (float current, float requested, bool& changed) noexcept;
} // namespace velmar::gui
