#pragma once

// One painter per element kind. Every painter draws in canvas coordinates, so the faceplate and an
// element's own image come from the same call: the element's image is painted with its origin moved to
// the element's corner. Faceplate painters draw the resting (unlit, unpressed) state; element painters
// draw what the widget shows on top of it.

#include "Controls.h"
#include "Style.h"

#include <functional>
#include <vector>

namespace velmar::skingen
{
// Shared drawing helpers.
void addGrain (juce::Image& image, const juce::Rectangle<int>& area, float amount, bool brushed, juce::uint32 seed);
void softShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius, juce::Point<int> offset);
void innerShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float depth);
void printText (juce::Graphics& g, const SkinStyle& style, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, const juce::Font& font, juce::Colour ink);
void drawScrew (juce::Graphics& g, const SkinStyle& style, juce::Point<float> centre, float radius, float slotAngle);
juce::Point<float> polar (juce::Point<float> centre, float radius, float angleDeg);

// Knobs: the scale and name on the faceplate, the cap as the rotating image.
struct KnobLabel
{
    enum class Kind
    {
        mark,    // the ends and the middle of the scale: always printed
        quarter, // printed where it collides with nothing else
        name,
        unit,
    };
    juce::String text;
    juce::Rectangle<float> area;
    juce::Font font;
    Kind kind;
};
std::vector<KnobLabel> knobLabels (const SkinStyle& style, const KnobControl& knob);
void paintKnobScale (juce::Graphics& g, const SkinStyle& style, const KnobControl& knob,
                     const std::function<bool (juce::Rectangle<float>)>& showQuarter);
void paintKnobCap (juce::Graphics& g, const SkinStyle& style, const KnobControl& knob, float pointerAngleDeg);
juce::Rectangle<int> knobBounds (const KnobControl& knob);

// Selectors: the choice names at their angles on the faceplate, the pointer cap as the image.
void paintSelectorScale (juce::Graphics& g, const SkinStyle& style, const SelectorControl& selector);
void paintSelectorCap (juce::Graphics& g, const SkinStyle& style, const SelectorControl& selector);
juce::Rectangle<int> selectorBounds (const SelectorControl& selector);
std::vector<juce::Rectangle<int>> selectorChoiceAreas (const SelectorControl& selector);

// Keys, section switches, lamps and the clipper model switch.
void paintKey (juce::Graphics& g, const SkinStyle& style, const KeyControl& key, bool lit);
void paintSectionSwitch (juce::Graphics& g, const SkinStyle& style, const SectionSwitch& sw, bool lit);
juce::Rectangle<int> switchBounds (const SectionSwitch& sw);
void paintLamp (juce::Graphics& g, const SkinStyle& style, const LampControl& lamp, bool lit);
void paintModelSwitch (juce::Graphics& g, const SkinStyle& style, const ModelSwitch& sw, bool second);

// VU meters: the printed face on the faceplate, the needle at rest straight up, the frame and glass.
void paintVuFace (juce::Graphics& g, const SkinStyle& style, const VuMeter& meter);
void paintVuNeedle (juce::Graphics& g, const SkinStyle& style, const VuMeter& meter);
void paintVuCover (juce::Graphics& g, const SkinStyle& style, const VuMeter& meter);
juce::Rectangle<int> needleBounds (const VuMeter& meter);
juce::Rectangle<int> coverBounds (const VuMeter& meter);

// Transformer windows: the empty window on the faceplate, one picture per model and heat level.
void paintTransformerWindow (juce::Graphics& g, const SkinStyle& style, const TransformerWindow& window);
void paintTransformer (juce::Graphics& g, const SkinStyle& style, const TransformerWindow& window, int model, int heat);

// The whole faceplate: material, sections, printing and the resting state of every control.
juce::Image paintFaceplate (const SkinStyle& style, const Layout& layout);
} // namespace velmar::skingen
