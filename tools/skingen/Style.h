#pragma once

// The look of one skin as data: palette, materials and type. Both skins share every painter and the
// layout; they differ only by the record each painter is handed.

#include <juce_graphics/juce_graphics.h>

namespace velmar::skingen
{
enum class PlateFinish
{
    enamel,  // stippled paint over steel
    brushed, // anodised aluminium with a horizontal grain
};

enum class KnobLook
{
    bakelite, // dark moulded cap with a printed line, metal skirt
    machined, // bright spun aluminium cap with a coloured line
};

struct LampColours
{
    juce::Colour on;   // the lit lens or segment
    juce::Colour glow; // the halo around it
};

struct SkinStyle
{
    juce::String name;

    // Faceplate.
    PlateFinish finish = PlateFinish::enamel;
    juce::Colour plate, plateLow;         // material, top and bottom of the canvas
    juce::Colour strip;                   // the top strip under the preset bar
    juce::Colour panel, panelLow;         // section panels
    juce::Colour panelEdgeLight, panelEdgeDark;
    juce::Colour headerBand;              // band behind a section title
    juce::Colour ink, inkSoft, accent;    // printing: labels, scales, titles
    juce::Colour headerInk;
    float grain = 0.05f;                  // strength of the material's texture

    // Type.
    juce::String typeface { "DejaVu Sans" };
    juce::String titleStyle { "Bold" }, labelStyle { "Bold" }, scaleStyle { "Condensed" };

    // Knobs and selectors.
    KnobLook knobLook = KnobLook::bakelite;
    juce::Colour knobCap, knobCapLow, knobRim, knobPointer, knobSkirt, knobSkirtLow;
    juce::Colour selectorCap, selectorPointer;

    // Keys (push buttons with a lamp behind the face).
    juce::Colour keyFace, keyFaceLow, keyText, keyBezel;
    juce::Colour keyLitFace, keyLitText;
    juce::Colour switchCap, switchCapLow; // round illuminated section switches

    // Lamps.
    LampColours enableLamp, clipLamp, meterLow, meterMid, meterHigh, reductionLamp, phaseLamp, keyLamp;
    juce::Colour lampOff, lampBezel;

    // VU meters.
    juce::Colour vuFace, vuFaceLow, vuInk, vuRed, vuBacklight, needle, meterFrame, meterFrameLow;

    // Transformer windows.
    juce::Colour windowBack, windowBackLow, coreSteel, copper, canMetal;

    juce::Font font (const juce::String& style, float height) const;
    juce::Font titleFont (float height) const { return font (titleStyle, height); }
    juce::Font labelFont (float height) const { return font (labelStyle, height); }
    juce::Font scaleFont (float height) const { return font (scaleStyle, height); }
};

/** "amok": light grey enamel, black bakelite knobs, red and green lamps, cream meter faces. */
SkinStyle makeAmokStyle();

/** "nevy": dark blue-grey anodised aluminium, spun silver knobs, amber lamps, backlit black meters. */
SkinStyle makeNevyStyle();
} // namespace velmar::skingen
