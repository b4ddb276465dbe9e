/*
 * Supplies the two looks the painters draw with, and turns a style's typeface settings into fonts.
 * Each make function fills a SkinStyle with constants and returns it by value, so a caller may
 * adjust its copy without touching the other skin. The style names set there reach font() through
 * titleFont, labelFont and scaleFont, and that is where a missing family is handled.
 */
#include "Style.h"

namespace velmar::skingen
{
namespace
{
// Takes alpha, red, green and blue from the highest byte down. The leading ff matters: 0xd9d5cc
// without it would be fully transparent.
juce::Colour rgb (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace

juce::Font SkinStyle::font (const juce::String& style, float height) const
{
    // The generator runs at build time on the build machine; a missing family falls back to the
    // framework's sans-serif so the skins still come out, only in another face.
    static const auto installed = juce::Font::findAllTypefaceNames();
    // The list of families is read once, on the first call, and kept for the whole run. The
    // fallback keeps only the weight: "Condensed Bold" becomes bold and "Condensed" becomes plain,
    // so text can come out wider than the layout allows for.
    if (! installed.contains (typeface))
        return juce::Font (height, style.containsIgnoreCase ("bold") ? juce::Font::bold : juce::Font::plain);
    return juce::Font (typeface, style, height);
}

// Sets all fields of the record. A new colour field needs a value in both make functions, since a
// default juce::Colour is transparent and the compiler reports nothing.
SkinStyle makeAmokStyle()
{
    SkinStyle s;
    s.name = "amok";
    s.finish = PlateFinish::enamel;
    // A colour and its Low twin form a pair with the Low one darker, here and in the other
    // palette; meterLow is a lamp and not such a twin.
    s.plate = rgb (0xffd9d5cc);
    s.plateLow = rgb (0xffc9c4b9);
    s.strip = rgb (0xff57534c);
    s.panel = rgb (0xffe4e0d7);
    s.panelLow = rgb (0xffd8d3c8);
    s.panelEdgeLight = rgb (0xfff6f3ec);
    s.panelEdgeDark = rgb (0xff9d978b);
    s.headerBand = rgb (0xff2b2926);
    s.ink = rgb (0xff1f1d1a);
    s.inkSoft = rgb (0xff5b564e);
    s.accent = rgb (0xffb3261e);
    s.headerInk = rgb (0xfff1ede4);
    s.grain = 0.045f;
    s.typeface = "DejaVu Sans";
    s.titleStyle = "Bold";
    s.labelStyle = "Condensed Bold";
    s.scaleStyle = "Condensed";

    s.knobLook = KnobLook::bakelite;
    s.knobCap = rgb (0xff2a2826);
    s.knobCapLow = rgb (0xff0e0d0c);
    s.knobRim = rgb (0xff4a4743);
    s.knobPointer = rgb (0xfff4f0e6);
    s.knobSkirt = rgb (0xffd7d9dc);
    s.knobSkirtLow = rgb (0xff8d9096);
    s.selectorCap = rgb (0xff24221f);
    s.selectorPointer = rgb (0xfff4f0e6);

    s.keyFace = rgb (0xfff0ebdf);
    s.keyFaceLow = rgb (0xffcfc8b8);
    s.keyText = rgb (0xff2c2a26);
    s.keyBezel = rgb (0xff3a3733);
    // Face and text change together when lit. Here both states put dark text on a light face; in
    // "nevy" both put light text on a dark one.
    s.keyLitFace = rgb (0xfffff3c4);
    s.keyLitText = rgb (0xff8a2a00);
    s.switchCap = rgb (0xff3b3835);
    s.switchCapLow = rgb (0xff151413);

    // The order in the braces is lens, then halo; swapping them would still compile.
    s.enableLamp = { rgb (0xffff3b2a), rgb (0xffff2a10) };
    s.clipLamp = { rgb (0xffff2a1a), rgb (0xffff1a00) };
    s.meterLow = { rgb (0xff49e05a), rgb (0xff20d040) };
    s.meterMid = { rgb (0xffffc22e), rgb (0xffffa000) };
    s.meterHigh = { rgb (0xffff3a24), rgb (0xffff1a00) };
    s.reductionLamp = { rgb (0xffffb02a), rgb (0xffff8c00) };
    s.phaseLamp = { rgb (0xff49e05a), rgb (0xff20d040) };
    s.keyLamp = { rgb (0xffffd25a), rgb (0xffffb400) };
    s.lampOff = rgb (0xff3b2422);
    s.lampBezel = rgb (0xffa7a9ad);

    s.vuFace = rgb (0xfff6e9c4);
    s.vuFaceLow = rgb (0xffe2cf9c);
    s.vuInk = rgb (0xff1d1b18);
    s.vuRed = rgb (0xffc4261d);
    s.vuBacklight = rgb (0xffffe6a8);
    s.needle = rgb (0xff161412);
    s.meterFrame = rgb (0xff34312d);
    s.meterFrameLow = rgb (0xff141312);

    s.windowBack = rgb (0xff2a2724);
    s.windowBackLow = rgb (0xff121110);
    s.coreSteel = rgb (0xff6f7378);
    s.copper = rgb (0xffb86b2c);
    s.canMetal = rgb (0xff9aa0a6);
    return s;
}

// Fills the same fields as makeAmokStyle, so the two can be compared line by line.
SkinStyle makeNevyStyle()
{
    SkinStyle s;
    s.name = "nevy";
    s.finish = PlateFinish::brushed;
    s.plate = rgb (0xff27303d);
    s.plateLow = rgb (0xff1a212b);
    s.strip = rgb (0xff0d1117);
    s.panel = rgb (0xff1d242e);
    s.panelLow = rgb (0xff161c24);
    s.panelEdgeLight = rgb (0xff4a5666);
    s.panelEdgeDark = rgb (0xff080b0f);
    s.headerBand = rgb (0xff10151b);
    s.ink = rgb (0xffdde3ea);
    s.inkSoft = rgb (0xff8e9aa9);
    s.accent = rgb (0xffff8f2e);
    s.headerInk = rgb (0xffff9d45);
    s.grain = 0.07f;
    s.typeface = "DejaVu Sans";
    s.titleStyle = "Condensed Bold";
    s.labelStyle = "Condensed Bold";
    s.scaleStyle = "Condensed";

    s.knobLook = KnobLook::machined;
    s.knobCap = rgb (0xffe3e6ea);
    s.knobCapLow = rgb (0xff8c939c);
    s.knobRim = rgb (0xff5e656e);
    s.knobPointer = rgb (0xffff7a1a);
    s.knobSkirt = rgb (0xff2c333c);
    s.knobSkirtLow = rgb (0xff0c0f13);
    s.selectorCap = rgb (0xffc9ced4);
    s.selectorPointer = rgb (0xffff7a1a);

    s.keyFace = rgb (0xff39424e);
    s.keyFaceLow = rgb (0xff222931);
    s.keyText = rgb (0xffaeb8c4);
    s.keyBezel = rgb (0xff07090c);
    s.keyLitFace = rgb (0xff6b4a2a);
    s.keyLitText = rgb (0xffffd8a8);
    s.switchCap = rgb (0xff3a424d);
    s.switchCapLow = rgb (0xff14181d);

    s.enableLamp = { rgb (0xffffa23a), rgb (0xffff8000) };
    s.clipLamp = { rgb (0xffff3b2a), rgb (0xffff1800) };
    s.meterLow = { rgb (0xff5fd4ff), rgb (0xff1fa8ff) };
    s.meterMid = { rgb (0xfff2f6ff), rgb (0xffb8d8ff) };
    s.meterHigh = { rgb (0xffff4a2e), rgb (0xffff2000) };
    s.reductionLamp = { rgb (0xffffa23a), rgb (0xffff8000) };
    // The same pair as meterLow, as in "amok", but stored separately, so changing one leaves the
    // other as it was.
    s.phaseLamp = { rgb (0xff5fd4ff), rgb (0xff1fa8ff) };
    s.keyLamp = { rgb (0xffffb35a), rgb (0xffff8a00) };
    s.lampOff = rgb (0xff161b22);
    s.lampBezel = rgb (0xff4b5562);

    // The face is nearly black here, so the ink and the needle have to be light, the reverse of
    // "amok".
    s.vuFace = rgb (0xff15120d);
    s.vuFaceLow = rgb (0xff0a0806);
    s.vuInk = rgb (0xffffb454);
    s.vuRed = rgb (0xffff4a30);
    s.vuBacklight = rgb (0xffff9a2a);
    s.needle = rgb (0xfffff1dc);
    s.meterFrame = rgb (0xff3c4652);
    s.meterFrameLow = rgb (0xff12161b);

    s.windowBack = rgb (0xff0c1016);
    s.windowBackLow = rgb (0xff040507);
    s.coreSteel = rgb (0xff59606a);
    s.copper = rgb (0xffc27a3a);
    s.canMetal = rgb (0xff7d8691);
    return s;
}
} // namespace velmar::skingen
