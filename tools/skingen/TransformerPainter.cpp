// Transformer windows: each model drawn as the part it is named after, at three heat levels. The
// widget cross-fades cold into warm as the drive rises to 100 % and warm into hot above that, so each
// picture is complete on its own.

#include "Painters.h"

#include <cmath>

namespace velmar::skingen
{
namespace
{
// The settings of one heat level, passed down to each drawing helper that reacts to heat. The
// amount mixes the metal colours and scales the tint laid over windings and can; the glow colour
// is used for that tint and for the light behind the part.
struct Heat
{
    float amount;        // 0 cold, 0.5 warm, 1 hot
    juce::Colour glow;   // light the windings give off
};

// Any level other than 0 or 1 counts as hot here. The shimmer in paintTransformer tests for
// exactly 2, so another value would get hot colours without it.
Heat heatFor (int level)
{
    switch (level)
    {
        case 0: return { 0.0f, juce::Colour (0xff4a7cff) };
        case 1: return { 0.5f, juce::Colour (0xffff8a1e) };
        default: return { 1.0f, juce::Colour (0xffff3a0a) };
    }
}

// Works in two spans that meet at warm. Cold returns the style's copper unchanged, and warm mixes
// it 60 % towards orange (0.5 * 2 * 0.6). Hot starts from the orange and goes 80 % towards pale
// yellow, so the style's copper no longer counts there. The spans don't join smoothly just above
// 0.5, which matters if amounts other than the three of heatFor are ever used.
juce::Colour copperAt (const SkinStyle& style, const Heat& heat)
{
    // Cold copper is brown; it warms to orange and glows towards yellow-white.
    if (heat.amount <= 0.5f)
        return style.copper.interpolatedWith (juce::Colour (0xffff9a3c), heat.amount * 2.0f * 0.6f);
    return juce::Colour (0xffff9a3c).interpolatedWith (juce::Colour (0xffffe7a0), (heat.amount - 0.5f) * 2.0f * 0.8f);
}

// Steel changes less than copper: 27.5 % towards rust red when warm and 55 % when hot, so the
// style's own steel still shows at every level.
juce::Colour steelAt (const SkinStyle& style, const Heat& heat)
{
    return style.coreSteel.interpolatedWith (juce::Colour (0xff8a3a20), heat.amount * 0.55f);
}

// The flag gives the direction of the sheet lines, which are 3 px apart. The first line sits one
// step in from the edge, and the border is drawn last so that it covers the line ends.
void laminations (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour steel, bool vertical)
{
    g.setGradientFill (juce::ColourGradient (steel.brighter (0.35f), r.getX(), r.getY(), steel.darker (0.5f), r.getRight(), r.getBottom(), false));
    g.fillRect (r);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    if (vertical)
        for (float x = r.getX() + 3.0f; x < r.getRight(); x += 3.0f)
            g.drawVerticalLine ((int) x, r.getY(), r.getBottom());
    else
        for (float y = r.getY() + 3.0f; y < r.getBottom(); y += 3.0f)
            g.drawHorizontalLine ((int) y, r.getX(), r.getRight());
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRect (r, 1.0f);
}

// The flag describes the coil's axis. When true, the shading runs from left to right and the turns
// are horizontal lines; when false, both are swapped. The order matters: turns go over the copper,
// the heat tint over the turns, and the outline over everything.
void winding (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour copper, const Heat& heat, bool vertical)
{
    juce::Path body;
    body.addRoundedRectangle (r, 6.0f);
    // Round bobbin: light across its middle, dark at both edges.
    auto shade = vertical ? juce::ColourGradient (copper.darker (0.6f), r.getX(), r.getCentreY(), copper.darker (0.6f), r.getRight(), r.getCentreY(), false)
                          : juce::ColourGradient (copper.darker (0.6f), r.getCentreX(), r.getY(), copper.darker (0.6f), r.getCentreX(), r.getBottom(), false);
    // The gradient starts and ends in the same dark copper, so this extra stop is what makes the
    // body look round. At 45 % the highlight sits slightly off the middle.
    shade.addColour (0.45, copper.brighter (0.35f));
    g.setGradientFill (shade);
    g.fillPath (body);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    // Turns are 2.5 px apart but drawn on whole pixels, so the gaps alternate between 3 and 2 px:
    // from an edge at 0 the lines fall on 2, 5, 7 and 10. They stop 2 px short of the sides to
    // stay clear of the outline.
    if (vertical)
        for (float y = r.getY() + 2.5f; y < r.getBottom() - 1.0f; y += 2.5f)
            g.drawHorizontalLine ((int) y, r.getX() + 2.0f, r.getRight() - 2.0f);
    else
        for (float x = r.getX() + 2.5f; x < r.getRight() - 1.0f; x += 2.5f)
            g.drawVerticalLine ((int) x, r.getY() + 2.0f, r.getBottom() - 2.0f);
    if (heat.amount > 0.0f)
    {
        // Tints the finished turns with an alpha of 0.125 when warm and 0.25 when hot. Cold skips
        // this step, so the blue glow colour doesn't reach the copper.
        g.setColour (heat.glow.withAlpha (0.25f * heat.amount));
        g.fillPath (body);
    }
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.strokePath (body, juce::PathStrokeType (1.0f));
}

// A slotted head 9 px wide, centred on the point given. Its colours are fixed, so bolts look the
// same at every heat level.
void bolt (juce::Graphics& g, juce::Point<float> c)
{
    g.setColour (juce::Colour (0xffb9bec4));
    g.fillEllipse (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f, 1.0f);
    g.drawLine (c.x - 2.5f, c.y, c.x + 2.5f, c.y, 1.2f);
}

// The shading runs across the width only, with dark edges and the brightest stop at 28 %, so a
// flat rectangle reads as a cylinder lit from the left.
void canBody (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour metal, float corner)
{
    juce::Path can;
    can.addRoundedRectangle (r, corner);
    juce::ColourGradient shade (metal.darker (0.7f), r.getX(), r.getCentreY(), metal.darker (0.8f), r.getRight(), r.getCentreY(), false);
    shade.addColour (0.28, metal.brighter (0.6f));
    shade.addColour (0.42, metal);
    shade.addColour (0.75, metal.darker (0.35f));
    g.setGradientFill (shade);
    g.fillPath (can);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.strokePath (can, juce::PathStrokeType (1.2f));
}

/** The five models: a small E-I core, a toroid, a shielded can, a large double-bobbin E-I and a C-core. */
void drawModel (juce::Graphics& g, const SkinStyle& style, int model, juce::Rectangle<float> area, const Heat& heat)
{
    // Only the centre of the area is used. Part sizes below are fixed in pixels and don't shrink
    // with the window, so a smaller window cuts the part off at the clip set by paintTransformer.
    const auto c = area.getCentre();
    const auto copper = copperAt (style, heat);
    const auto steel = steelAt (style, heat);
    // Any index outside 0 to 3 draws the C-core. The model name in paintTransformer has no such
    // fallback.
    switch (model)
    {
        case 0: // M1166: compact E-I core with one bobbin.
        {
            const auto core = juce::Rectangle<float> (120.0f, 96.0f).withCentre (c);
            laminations (g, core, steel, false);
            // The bobbin is 112 px high on a core of 96, so it stands out 8 px above and below. It
            // must follow the laminations, which would otherwise cover it.
            winding (g, juce::Rectangle<float> (54.0f, 112.0f).withCentre (c), copper, heat, false);
            bolt (g, core.getTopLeft().translated (9, 9));
            bolt (g, core.getTopRight().translated (-9, 9));
            bolt (g, core.getBottomLeft().translated (9, -9));
            bolt (g, core.getBottomRight().translated (-9, -9));
            break;
        }
        case 1: // C9049: toroid wound all round.
        {
            const float ro = 62.0f, ri = 30.0f;
            juce::Path ring;
            ring.addEllipse (c.x - ro, c.y - ro, ro * 2, ro * 2);
            ring.addEllipse (c.x - ri, c.y - ri, ri * 2, ri * 2);
            // Even-odd filling turns the inner circle into a hole. The same path then serves the
            // copper fill, the heat tint and the outline, none of which touch the middle.
            ring.setUsingNonZeroWinding (false);
            g.setGradientFill (juce::ColourGradient (copper.brighter (0.4f), c.x, c.y - ro, copper.darker (0.6f), c.x, c.y + ro, false));
            g.fillPath (ring);
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            for (int i = 0; i < 120; ++i)
            {
                // 120 strokes give one turn every 3 degrees. Each runs from radius 31 to 61, 1 px
                // inside both edges of the ring.
                const auto a = 360.0f * (float) i / 120.0f;
                g.drawLine ({ polar (c, ri + 1.0f, a), polar (c, ro - 1.0f, a) }, 0.8f);
            }
            if (heat.amount > 0.0f)
            {
                g.setColour (heat.glow.withAlpha (0.3f * heat.amount));
                g.fillPath (ring);
            }
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.strokePath (ring, juce::PathStrokeType (1.2f));
            // The centre washer comes after the heat tint and lies inside the hole, so it warms
            // only through the steel colour itself.
            g.setColour (steel.darker (0.2f));
            g.fillEllipse (c.x - 12, c.y - 12, 24, 24);
            bolt (g, c);
            break;
        }
        case 2: // K1166: shielded can with rolled beads and a wrapped label, on a flange.
        {
            const auto flange = juce::Rectangle<float> (150.0f, 14.0f).withCentre (c.translated (0, 60));
            g.setGradientFill (juce::ColourGradient (steel.brighter (0.4f), flange.getX(), flange.getY(), steel.darker (0.6f),
                                                     flange.getX(), flange.getBottom(), false));
            g.fillRoundedRectangle (flange, 4.0f);
            bolt (g, { flange.getX() + 12.0f, flange.getCentreY() });
            bolt (g, { flange.getRight() - 12.0f, flange.getCentreY() });

            const auto metal = style.canMetal.interpolatedWith (steel, 0.3f);
            // withBottom moves the lower edge and keeps the top, so the can ends up 115 px high
            // instead of 116 and overlaps the flange by 2 px. The flange is drawn first, which
            // makes the can stand on it without a gap.
            const auto body = juce::Rectangle<float> (92.0f, 116.0f).withCentre (c.translated (0, -2)).withBottom (flange.getY() + 2.0f);
            canBody (g, body, metal, 12.0f);
            // Each bead is a dark line with a light one 2 px below it, placed 14 % in from the top
            // and from the bottom. On the 115 px body that is about 16 px, well clear of the
            // label.
            for (auto at : { 0.14f, 0.86f })
            {
                const auto y = body.getY() + body.getHeight() * at;
                g.setColour (juce::Colours::black.withAlpha (0.35f));
                g.drawLine (body.getX() + 3.0f, y, body.getRight() - 3.0f, y, 2.0f);
                g.setColour (juce::Colours::white.withAlpha (0.25f));
                g.drawLine (body.getX() + 3.0f, y + 2.0f, body.getRight() - 3.0f, y + 2.0f, 1.0f);
            }
            const auto label = juce::Rectangle<float> (body.getWidth(), 38.0f).withCentre (body.getCentre().translated (0, 2));
            // The paper's brightest stop, at 30 %, nearly matches the can's highlight at 28 %, so
            // the label seems to bend round the can. Both gradient points have y = 0 because the
            // shade changes across the width only.
            juce::ColourGradient paper (juce::Colour (0xff6d5a3c), label.getX(), 0, juce::Colour (0xff4a3c28), label.getRight(), 0, false);
            paper.addColour (0.3, juce::Colour (0xffc9b48a));
            paper.addColour (0.5, juce::Colour (0xffb09a70));
            g.setGradientFill (paper);
            g.fillRect (label);
            g.setColour (juce::Colour (0xff2a2218));
            g.setFont (style.labelFont (12.0f));
            g.drawText ("1 : 2", label.withHeight (label.getHeight() * 0.5f).translated (0, 3), juce::Justification::centred, false);
            g.setFont (style.scaleFont (10.0f));
            g.drawText ("SHIELDED", label.withTrimmedTop (label.getHeight() * 0.5f).translated (0, -1), juce::Justification::centred, false);
            if (heat.amount > 0.0f)
            {
                // Laid on last, so the tint covers beads, label and text as well as the metal.
                g.setColour (heat.glow.withAlpha (0.22f * heat.amount));
                g.fillRoundedRectangle (body, 12.0f);
            }
            break;
        }
        case 3: // L1544: wide E-I core with two bobbins.
        {
            const auto core = juce::Rectangle<float> (176.0f, 100.0f).withCentre (c);
            laminations (g, core, steel, true);
            // Centres at -40 and 40 put the bobbins from -70 to -10 and from 10 to 70, with 20 px
            // between them and 18 px of core outside each.
            winding (g, juce::Rectangle<float> (60.0f, 116.0f).withCentre (c.translated (-40, 0)), copper, heat, false);
            winding (g, juce::Rectangle<float> (60.0f, 116.0f).withCentre (c.translated (40, 0)), copper, heat, false);
            g.setColour (steel.darker (0.5f));
            // The bars are 8 px high, exactly as far as the 116 px bobbins stand out beyond the
            // 100 px core. Drawn after the windings, they cover those ends like clamps.
            g.fillRect (core.getX() - 6, core.getY() - 8, core.getWidth() + 12, 8.0f);
            g.fillRect (core.getX() - 6, core.getBottom(), core.getWidth() + 12, 8.0f);
            bolt (g, { core.getX() + 2, core.getY() - 4 });
            bolt (g, { core.getRight() - 2, core.getY() - 4 });
            bolt (g, { core.getX() + 2, core.getBottom() + 4 });
            bolt (g, { core.getRight() - 2, core.getBottom() + 4 });
            break;
        }
        default: // A2503: C-core with a winding on each leg and a steel strap.
        {
            const auto outer = juce::Rectangle<float> (150.0f, 120.0f).withCentre (c);
            juce::Path core;
            core.addRoundedRectangle (outer, 16.0f);
            // The inner rectangle becomes the core's opening through even-odd filling. It leaves
            // legs 26 px wide, and the windings below are centred 13 px in, on the middle of each
            // leg.
            core.addRoundedRectangle (outer.reduced (26.0f, 24.0f), 6.0f);
            core.setUsingNonZeroWinding (false);
            g.setGradientFill (juce::ColourGradient (steel.brighter (0.3f), outer.getX(), outer.getY(), steel.darker (0.6f), outer.getRight(), outer.getBottom(), false));
            g.fillPath (core);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.strokePath (core, juce::PathStrokeType (1.2f));
            winding (g, juce::Rectangle<float> (44.0f, 88.0f).withCentre ({ outer.getX() + 13.0f, c.y }), copper, heat, false);
            winding (g, juce::Rectangle<float> (44.0f, 88.0f).withCentre ({ outer.getRight() - 13.0f, c.y }), copper, heat, false);
            g.setColour (juce::Colour (0xffa9aeb4).interpolatedWith (steel, 0.4f));
            g.fillRect (c.x - 40.0f, outer.getY() - 4.0f, 80.0f, 8.0f);
            g.fillRect (c.x - 40.0f, outer.getBottom() - 4.0f, 80.0f, 8.0f);
            break;
        }
    }
}
} // namespace

// Paints the fixed surround that doesn't depend on model or heat. The frame lies 7 px outside the
// window's bounds, where paintTransformer doesn't draw, so this has to be painted once beneath its
// pictures.
void paintTransformerWindow (juce::Graphics& g, const SkinStyle& style, const TransformerWindow& window)
{
    const auto r = window.bounds.toFloat();
    juce::Path bezel, hole;
    bezel.addRoundedRectangle (r.expanded (7.0f), 10.0f);
    // The corner radius of 5 matches the clip in paintTransformer. If the two differ, the backing
    // or the frame shows at the corners.
    hole.addRoundedRectangle (r, 5.0f);
    softShadow (g, bezel, juce::Colours::black.withAlpha (0.5f), 8, { 0, 3 });
    g.setGradientFill (juce::ColourGradient (style.meterFrame.brighter (0.3f), r.getX(), r.getY() - 7.0f, style.meterFrameLow,
                                             r.getX(), r.getBottom() + 7.0f, false));
    g.fillPath (bezel);
    g.setColour (style.windowBackLow);
    g.fillPath (hole);
}

// Builds the whole window from back to front: compartment, glow, shadow, part, shimmer, name plate
// and rim shadow. Each step paints over the one before, so the order can't be changed freely.
void paintTransformer (juce::Graphics& g, const SkinStyle& style, const TransformerWindow& window, int model, int heatLevel)
{
    const auto r = window.bounds.toFloat();
    const auto heat = heatFor (heatLevel);
    juce::Path hole;
    hole.addRoundedRectangle (r, 5.0f);
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (hole);

    // The compartment: dark back, lit from above; heat adds its own glow from behind the part.
    g.setGradientFill (juce::ColourGradient (style.windowBack, r.getCentreX(), r.getY(), style.windowBackLow, r.getCentreX(), r.getBottom(), false));
    g.fillRect (r);
    // Kept apart from heat.amount, which is 0 when cold: the cold picture still gets a faint blue
    // light behind the part.
    const auto glowStrength = heatLevel == 0 ? 0.10f : heatLevel == 1 ? 0.38f : 0.70f;
    g.setGradientFill (juce::ColourGradient (heat.glow.withAlpha (glowStrength), r.getCentreX(), r.getCentreY() - 6.0f,
                                             heat.glow.withAlpha (0.0f), r.getCentreX() + r.getWidth() * 0.55f, r.getCentreY(), true));
    g.fillRect (r);

    // Keeps the part clear of the name plate, which starts 30 px above the bottom. Trimming 34 px
    // below and 6 above moves the part's centre up by 14 px.
    const auto partArea = r.withTrimmedBottom (34.0f).withTrimmedTop (6.0f);
    {
        // The part's own shadow on the back wall.
        juce::Image shadowSource (juce::Image::ARGB, window.bounds.getWidth(), window.bounds.getHeight(), true);
        juce::Graphics sg (shadowSource);
        // Shifts the origin so that window coordinates land inside an image whose first pixel is
        // the window's top left corner. The same partArea then serves both calls of drawModel.
        sg.setOrigin (-window.bounds.getPosition());
        drawModel (sg, style, model, partArea, heat);
        juce::Graphics::ScopedSaveState at (g);
        g.setOrigin (window.bounds.getPosition());
        // This draws only the shadow cast by the image's opaque pixels, not the image itself, so
        // the part has to be drawn again below. The saved state undoes the shifted origin before
        // that happens.
        juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 12, { 0, 6 }).drawForImage (g, shadowSource);
    }
    drawModel (g, style, model, partArea, heat);

    if (heatLevel == 2)
    {
        // Shimmer rising off the hot part.
        g.setColour (juce::Colour (0xffffd08a).withAlpha (0.22f));
        // Five strokes, 30 px apart from -60 to 60 about the centre, start 30 px below the top of
        // the part's area and end 2 px above it.
        for (int i = 0; i < 5; ++i)
        {
            juce::Path wave;
            const auto x0 = r.getCentreX() - 60.0f + (float) i * 30.0f;
            wave.startNewSubPath (x0, partArea.getY() + 30.0f);
            wave.cubicTo (x0 - 8, partArea.getY() + 18, x0 + 8, partArea.getY() + 10, x0, partArea.getY() - 2);
            g.strokePath (wave, juce::PathStrokeType (1.6f));
        }
    }

    // Model plate along the bottom.
    const auto plate = juce::Rectangle<float> (r.getX() + 40.0f, r.getBottom() - 30.0f, r.getWidth() - 80.0f, 22.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (plate, 4.0f);
    // Cold text uses the soft ink, lightened by 40 %, instead of the blue glow. Warm and hot text
    // take the glow colour, with more white when hot so that it stays readable.
    g.setColour (heatLevel == 0 ? style.inkSoft.interpolatedWith (juce::Colours::white, 0.4f)
                                : heat.glow.interpolatedWith (juce::Colours::white, heatLevel == 2 ? 0.5f : 0.25f));
    g.setFont (style.labelFont (15.0f));
    // The model is used directly as an index here, so the caller must pass one that exists in
    // transformerModels().
    g.drawText (transformerModels()[model], plate,
                juce::Justification::centred, false);
    // Comes last so that the rim's shadow falls on the part, shimmer and plate alike and they all
    // appear to lie behind the frame.
    innerShadow (g, hole, juce::Colours::black.withAlpha (0.8f), 10.0f);
}
} // namespace velmar::skingen
