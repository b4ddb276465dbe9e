#pragma once

// Turns the layout and a style into a skin: the element list with one picture per drawn element, the
// layout file, and a preview that composes them the way the editor does.

#include "Controls.h"
#include "Style.h"

#include <vector>

namespace velmar::skingen
{
/** How the editor shows an element; the preview follows the same rules. */
enum class Shown
{
    faceplate,   // the panel itself
    sprite,      // a static or lit sprite of the editor's own paint
    knob,        // turned by the knob widget
    lamp,        // drawn by an LED widget at its brightness
    needle,      // turned by a VU needle about its pivot
    cover,       // the layer over the needles
    visual,      // a transformer layer at its opacity
    selector,    // turned by a selector
    clickArea,   // a button: nothing drawn
};

struct Element
{
    juce::String key;
    juce::String type;      // informative only: the editor goes by the key
    juce::String parameter; // informative only
    juce::Rectangle<int> bounds;
    float pivotX = 0.0f, pivotY = 0.0f;
    juce::Image image;      // null for click areas
    juce::String imageSuffix;
    Shown shown = Shown::sprite;

    // What the preview shows: opacity, and the turn of a rotating picture about its pivot.
    float previewOpacity = 1.0f;
    float previewTurnDeg = 0.0f;
    juce::Point<float> previewPivot;
};

struct Skin
{
    juce::String name;
    int canvasWidth = 0, canvasHeight = 0;
    std::vector<Element> elements; // file order: the faceplate first
};

Skin buildSkin (const SkinStyle& style, const Layout& layout);

/** Writes "gui_layout.json" and every element's PNG into `folder`, replacing an earlier generation. */
bool writeSkin (const Skin& skin, const juce::File& folder, juce::String& error);

/** The panel as the editor shows it at scale 1 with the preview values of each element. */
juce::Image renderPreview (const Skin& skin);
} // namespace velmar::skingen
