// Keys, round section switches, lamps and the clipper's two-position switch.

#include "Painters.h"

namespace velmar::skingen
{
namespace
{
// The switch has no default, so a compiler with switch warnings on can point out a LampKind that
// was added without a case. Keys and section switches don't come through here; they read
// style.keyLamp and style.enableLamp directly.
LampColours lampColours (const SkinStyle& style, LampKind kind)
{
    switch (kind)
    {
        case LampKind::clip: return style.clipLamp;
        case LampKind::levelLow: return style.meterLow;
        case LampKind::levelMid: return style.meterMid;
        case LampKind::levelHigh: return style.meterHigh;
        case LampKind::reduction: return style.reductionLamp;
        case LampKind::phase: return style.phaseLamp;
    }
    // Reached when kind matches no case above. The lamp then takes the low meter colours, so the
    // function returns a value on every path.
    return style.meterLow;
}

/** A halo that fades to nothing at the rectangle's edge, so a lamp's picture blends into the plate. */
void halo (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float strength)
{
    const auto c = area.getCentre();
    // The radius is half the longer side, and the ellipse below is a circle of that same size, so
    // no hard rim shows where the fill stops. An area of 40 by 20 gives a radius of 20, which
    // reaches 10 px past the top and bottom; a caller that must confine the glow sets a clip
    // first, as paintKey does for the face. Both gradient ends share one hue and differ only in
    // alpha.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (strength), c.x, c.y, colour.withAlpha (0.0f),
                                             c.x + juce::jmax (area.getWidth(), area.getHeight()) * 0.5f, c.y, true));
    g.fillEllipse (area.expanded (area.getWidth() * 0.1f, area.getHeight() * 0.1f)
                       .withSizeKeepingCentre (juce::jmax (area.getWidth(), area.getHeight()), juce::jmax (area.getWidth(), area.getHeight())));
}
} // namespace

// Draws one of two pictures of the key. The unlit one is complete; the lit one holds the cap and
// what lies on it but no shadow or bezel, so it needs the unlit picture beneath it to look whole.
void paintKey (juce::Graphics& g, const SkinStyle& style, const KeyControl& key, bool lit)
{
    const auto r = key.bounds.toFloat();
    // The cap is inset 3 px and the bezel 0.5 px, which leaves a 2.5 px rim of bezel round the
    // cap. A key of 60 by 30 has a face of 54 by 24.
    const auto face = r.reduced (3.0f);
    juce::Path bezel, cap;
    bezel.addRoundedRectangle (r.reduced (0.5f), 6.0f);
    cap.addRoundedRectangle (face, 4.0f);

    // Shadow and bezel reach outside the cap. Painting them in the lit picture as well would
    // darken the surroundings twice when one picture lies over the other.
    if (! lit)
    {
        softShadow (g, bezel, juce::Colours::black.withAlpha (0.45f), 5, { 0, 2 });
        g.setColour (style.keyBezel);
        g.fillPath (bezel);
    }

    const auto top = lit ? style.keyLitFace.brighter (0.25f) : style.keyFace;
    const auto bottom = lit ? style.keyLitFace.darker (0.15f) : style.keyFaceLow;
    g.setGradientFill (juce::ColourGradient (top, face.getX(), face.getY(), bottom, face.getX(), face.getBottom(), false));
    g.fillPath (cap);
    if (lit)
    {
        // Light from behind the face: brightest in the middle, as a lamp behind translucent plastic.
        juce::Graphics::ScopedSaveState save (g);
        // On a wide key the halo circle is taller than the face, so it is clipped to the cap. The
        // saved state ends with this block, which leaves the edge lines, strip and label
        // unclipped.
        g.reduceClipRegion (cap);
        halo (g, face, style.keyLamp.glow, 0.45f);
    }
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.35f : 0.22f));
    g.drawLine (face.getX() + 4, face.getY() + 1.0f, face.getRight() - 4, face.getY() + 1.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.strokePath (cap, juce::PathStrokeType (1.0f));

    auto textArea = face;
    if (key.role != KeyRole::plain)
    {
        // A lamp strip along the top of the face shows the state.
        const auto strip = face.withTrimmedTop (5.0f).withHeight (4.0f).reduced (face.getWidth() * 0.22f, 0.0f);
        // Taking 22 % off each side leaves a strip 56 % as wide as the face, about 30 px on a face
        // of 54. Plain keys skip this block and show their state through face and text colours
        // alone.
        g.setColour (lit ? style.keyLamp.on : style.lampOff);
        g.fillRoundedRectangle (strip, 2.0f);
        if (lit)
        {
            // The cap's clip is gone by now, so this glow may spread beyond the face. It is drawn
            // before the label, which therefore stays on top of it.
            halo (g, strip.expanded (8.0f, 6.0f), style.keyLamp.glow, 0.6f);
            g.setColour (juce::Colours::white.withAlpha (0.7f));
            g.fillRoundedRectangle (strip.reduced (strip.getWidth() * 0.2f, 1.2f), 1.0f);
        }
        // Trimming 8 px from the top moves the centred label down by 4 px, away from the strip.
        textArea = face.withTrimmedTop (8.0f);
    }
    // Text takes two thirds of the height left to it, up to 18 px. A 24 px face with a strip
    // leaves 16 px and gives a font of about 10.6.
    const auto font = style.labelFont (juce::jmin (18.0f, textArea.getHeight() * 0.66f));
    g.setFont (font);
    g.setColour (lit ? style.keyLitText : style.keyText);
    g.drawText (key.label, textArea, juce::Justification::centred, false);
}

// The square is worked out in whole pixels, so an odd diameter can't be centred exactly: 41 at x =
// 100 runs from 80 to 121. The painter takes its centre from this rectangle, not from sw.centre,
// which keeps all the rings concentric.
juce::Rectangle<int> switchBounds (const SectionSwitch& sw)
{
    return juce::Rectangle<int> (sw.diameter, sw.diameter).withCentre (sw.centre);
}

void paintSectionSwitch (juce::Graphics& g, const SkinStyle& style, const SectionSwitch& sw, bool lit)
{
    const auto area = switchBounds (sw).toFloat();
    const auto c = area.getCentre();
    // Every other size follows from this radius, which stops 1 px short of the bounds. A diameter
    // of 42 gives r = 20, a ring 40 px wide, a cap of 32 and a lens of 18.
    const auto r = area.getWidth() * 0.5f - 1.0f;
    juce::Path ring, cap, lens;
    ring.addEllipse (area.reduced (1.0f));
    cap.addEllipse (juce::Rectangle<float> (r * 1.6f, r * 1.6f).withCentre (c));
    lens.addEllipse (juce::Rectangle<float> (r * 0.9f, r * 0.9f).withCentre (c));

    // Ring and shadow belong to the unlit picture only. The lit one starts at the cap and counts
    // on the ring being there already.
    if (! lit)
    {
        softShadow (g, ring, juce::Colours::black.withAlpha (0.55f), 6, { 0, 3 });
        g.setGradientFill (juce::ColourGradient (style.lampBezel.brighter (0.5f), c.x, c.y - r, style.lampBezel.darker (0.7f), c.x, c.y + r, false));
        g.fillPath (ring);
        g.setGradientFill (juce::ColourGradient (style.switchCap.brighter (0.3f), c.x, c.y - r, style.switchCapLow, c.x, c.y + r, false));
        g.fillPath (cap);
        g.setColour (style.lampOff);
        g.fillPath (lens);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillEllipse (juce::Rectangle<float> (r * 0.45f, r * 0.25f).withCentre (c.translated (-r * 0.12f, -r * 0.22f)));
        return;
    }

    // Lit: the lens glows and lights the cap around it.
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (cap);
        // The cap is repainted with the same gradient as in the unlit picture, so the glow falls
        // on a fresh surface and the dark lens is covered. The halo's radius equals the cap's, 0.8
        // r, so it fades out just at the cap's edge.
        g.setGradientFill (juce::ColourGradient (style.switchCap.brighter (0.3f), c.x, c.y - r, style.switchCapLow, c.x, c.y + r, false));
        g.fillPath (cap);
        halo (g, juce::Rectangle<float> (r * 1.6f, r * 1.6f).withCentre (c), style.enableLamp.glow, 0.65f);
    }
    g.setGradientFill (juce::ColourGradient (style.enableLamp.on.brighter (0.8f), c.x, c.y, style.enableLamp.on, c.x + r * 0.45f, c.y, true));
    g.fillPath (lens);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.fillEllipse (juce::Rectangle<float> (r * 0.4f, r * 0.22f).withCentre (c.translated (-r * 0.1f, -r * 0.2f)));
}

// Handles round lamps and ladder segments. In both shapes the unlit branch paints the dark
// surround and returns, while the lit branch paints only halo, lens and highlight.
void paintLamp (juce::Graphics& g, const SkinStyle& style, const LampControl& lamp, bool lit)
{
    const auto area = lamp.bounds.toFloat();
    const auto colours = lampColours (style, lamp.kind);
    if (lamp.round)
    {
        const auto c = area.getCentre();
        // The lens takes half of the shorter side and leaves the rest of the bounds to the halo.
        // Bounds of 40 by 40 give a lens 20 px wide, a bezel of 26 and a halo of 40.
        const auto lensR = juce::jmin (area.getWidth(), area.getHeight()) * 0.25f;
        const auto lens = juce::Rectangle<float> (lensR * 2, lensR * 2).withCentre (c);
        if (! lit)
        {
            juce::Path bezel;
            bezel.addEllipse (lens.expanded (3.0f));
            softShadow (g, bezel, juce::Colours::black.withAlpha (0.5f), 4, { 0, 2 });
            g.setGradientFill (juce::ColourGradient (style.lampBezel.brighter (0.6f), c.x, c.y - lensR, style.lampBezel.darker (0.6f), c.x, c.y + lensR, false));
            g.fillPath (bezel);
            // An unlit lens keeps a dim trace of its own hue in the middle, so lamps of different
            // kinds can be told apart while off.
            g.setGradientFill (juce::ColourGradient (colours.on.withMultipliedBrightness (0.28f), c.x, c.y, style.lampOff, c.x + lensR, c.y, true));
            g.fillEllipse (lens);
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.fillEllipse (juce::Rectangle<float> (lensR * 0.7f, lensR * 0.45f).withCentre (c.translated (-lensR * 0.2f, -lensR * 0.35f)));
            return;
        }
        halo (g, area, colours.glow, 0.75f);
        g.setGradientFill (juce::ColourGradient (colours.on.brighter (0.9f), c.x, c.y, colours.on, c.x + lensR, c.y, true));
        g.fillEllipse (lens);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.fillEllipse (juce::Rectangle<float> (lensR * 0.7f, lensR * 0.45f).withCentre (c.translated (-lensR * 0.2f, -lensR * 0.35f)));
        return;
    }

    // A ladder segment: the element keeps four pixels round the segment for the halo.
    const auto segment = area.reduced (4.0f);
    if (! lit)
    {
        // Bounds of 20 by 12 leave a segment of 12 by 4 in a dark surround of 15 by 7. Bounds of 8
        // px or less in either direction leave the segment empty.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (segment.expanded (1.5f), 2.5f);
        g.setGradientFill (juce::ColourGradient (colours.on.withMultipliedBrightness (0.22f).interpolatedWith (style.lampOff, 0.5f),
                                                 segment.getX(), segment.getY(), style.lampOff, segment.getX(), segment.getBottom(), false));
        g.fillRoundedRectangle (segment, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.drawLine (segment.getX() + 2, segment.getY() + 1, segment.getRight() - 2, segment.getY() + 1, 1.0f);
        return;
    }
    // The halo goes down first so that the segment's solid fill covers its strongest part.
    halo (g, area, colours.glow, 0.55f);
    g.setGradientFill (juce::ColourGradient (colours.on.brighter (0.7f), segment.getCentreX(), segment.getCentreY(), colours.on,
                                             segment.getRight(), segment.getCentreY(), true));
    g.fillRoundedRectangle (segment, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawLine (segment.getX() + 2, segment.getY() + 1.5f, segment.getRight() - 2, segment.getY() + 1.5f, 1.0f);
}

void paintModelSwitch (juce::Graphics& g, const SkinStyle& style, const ModelSwitch& sw, bool second)
{
    // A slide switch in a recessed slot; the picture of the second position covers the whole slot.
    const auto slot = sw.slot.toFloat();
    juce::Path slotPath;
    slotPath.addRoundedRectangle (slot, slot.getHeight() * 0.5f);
    // This light edge lies below the slot, outside the area that the second picture covers. It is
    // drawn for the first position alone, so overlaying the second doesn't brighten it twice.
    if (! second)
        softShadow (g, slotPath, juce::Colours::white.withAlpha (style.finish == PlateFinish::enamel ? 0.6f : 0.12f), 2, { 0, 1 });
    g.setGradientFill (juce::ColourGradient (style.keyBezel.darker (0.4f), slot.getX(), slot.getY(), style.keyBezel.brighter (0.1f),
                                             slot.getX(), slot.getBottom(), false));
    g.fillPath (slotPath);
    innerShadow (g, slotPath, juce::Colours::black.withAlpha (0.8f), 6.0f);

    // The thumb is half the slot wide and keeps 3 px from the edges. In a slot of 80 by 30 it runs
    // from 3 to 43 in the first position and from 37 to 77 in the second. The new thumb doesn't
    // cover the old one, which is why both pictures repaint the slot.
    const auto thumbW = slot.getWidth() * 0.5f;
    const auto thumb = juce::Rectangle<float> (thumbW, slot.getHeight() - 6.0f)
                           .withPosition (second ? slot.getRight() - thumbW - 3.0f : slot.getX() + 3.0f, slot.getY() + 3.0f);
    juce::Path thumbPath;
    thumbPath.addRoundedRectangle (thumb, thumb.getHeight() * 0.5f);
    softShadow (g, thumbPath, juce::Colours::black.withAlpha (0.7f), 4, { 0, 2 });
    g.setGradientFill (juce::ColourGradient (style.keyFace.brighter (0.3f), thumb.getX(), thumb.getY(), style.keyFaceLow.darker (0.2f),
                                             thumb.getX(), thumb.getBottom(), false));
    g.fillPath (thumbPath);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.strokePath (thumbPath, juce::PathStrokeType (1.0f));
    // Three grip lines, 5 px apart about the thumb's centre, stop 6 px short of its top and
    // bottom.
    for (int i = -1; i <= 1; ++i)
    {
        const auto x = thumb.getCentreX() + (float) i * 5.0f;
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawLine (x, thumb.getY() + 6.0f, x, thumb.getBottom() - 6.0f, 1.2f);
    }
}
} // namespace velmar::skingen
