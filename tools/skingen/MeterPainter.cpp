// VU meters: the printed face, the needle the widget swings, and the frame with its glass that lies
// over the needle and hides its pivot.

#include "Painters.h"

#include <algorithm>
#include <cmath>

namespace velmar::skingen
{
namespace
{
constexpr float frameSide = 14.0f, frameBottom = 48.0f;

float scaleRadius (const VuMeter& m) { return m.needleLength - 14.0f; }
} // namespace

juce::Rectangle<int> needleBounds (const VuMeter& m)
{
    // The pivot sits at the middle of the picture's lower edge, so its offset from the element's centre
    // is (0, height / 2); "gui_controls.json" carries that offset.
    return { m.window.getX(), m.window.getY(), m.window.getWidth(), m.pivot.y - m.window.getY() };
}

juce::Rectangle<int> coverBounds (const VuMeter& m)
{
    const auto w = m.window.toFloat();
    return juce::Rectangle<float> (w.getX() - frameSide, w.getY() - frameSide, w.getWidth() + 2 * frameSide,
                                   w.getHeight() + frameSide + frameBottom)
        .toNearestInt();
}

void paintVuFace (juce::Graphics& g, const SkinStyle& style, const VuMeter& m)
{
    const auto w = m.window.toFloat();
    const auto pivot = m.pivot.toFloat();
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (m.window);

    g.setGradientFill (juce::ColourGradient (style.vuFace, w.getCentreX(), w.getY(), style.vuFaceLow, w.getCentreX(), w.getBottom(), false));
    g.fillRect (w);
    // Lamps behind the face light it from below.
    g.setGradientFill (juce::ColourGradient (style.vuBacklight.withAlpha (0.45f), pivot.x, w.getBottom(), style.vuBacklight.withAlpha (0.0f),
                                             pivot.x, w.getY() - 20.0f, true));
    g.fillRect (w);

    const auto rs = scaleRadius (m);
    const auto arcFor = [&] (float fromDb, float toDb, float radius, float thickness, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, juce::degreesToRadians (vuAngleForDb (fromDb)),
                           juce::degreesToRadians (vuAngleForDb (toDb)), true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (thickness));
    };
    arcFor (-20.0f, 0.0f, rs, 1.6f, style.vuInk);
    arcFor (0.0f, 3.0f, rs, 1.6f, style.vuRed);
    arcFor (0.0f, 3.0f, rs + 4.0f, 6.0f, style.vuRed);

    // Every whole dB from -10 up, and -20 and -15 below; the figures sit where the needle points.
    const float majors[] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
    for (float db = -20.0f; db <= 3.0f; db += 1.0f)
    {
        if (db < -10.0f && db != -20.0f && db != -15.0f)
            continue;
        const bool major = std::find (std::begin (majors), std::end (majors), db) != std::end (majors);
        const auto a = vuAngleForDb (db);
        g.setColour (db > 0.0f ? style.vuRed : style.vuInk);
        g.drawLine ({ polar (pivot, rs, a), polar (pivot, rs + (major ? 12.0f : 7.0f), a) }, major ? 2.0f : 1.2f);
    }
    // Figures only where they have room: the top of the scale is crowded, its ticks say enough.
    const auto font = style.scaleFont (16.0f).boldened();
    g.setFont (font);
    for (auto db : { -20.0f, -10.0f, -7.0f, -5.0f, -3.0f, 0.0f, 3.0f })
    {
        const auto text = db > 0.0f ? "+" + juce::String ((int) db) : juce::String ((int) db);
        const auto at = polar (pivot, rs + 24.0f, vuAngleForDb (db));
        g.setColour (db > 0.0f ? style.vuRed : style.vuInk);
        g.drawText (text, juce::Rectangle<float> (34.0f, 18.0f).withCentre (at), juce::Justification::centred, false);
    }

    g.setColour (style.vuInk);
    g.setFont (style.titleFont (30.0f));
    g.drawText ("VU", juce::Rectangle<float> (80.0f, 32.0f).withCentre ({ pivot.x, pivot.y - rs * 0.48f }), juce::Justification::centred, false);
    g.setFont (style.scaleFont (12.0f));
    g.setColour (style.vuInk.withAlpha (0.7f));
    g.drawText (m.side.toUpperCase(), juce::Rectangle<float> (120.0f, 16.0f).withCentre ({ pivot.x, pivot.y - rs * 0.48f + 24.0f }),
                juce::Justification::centred, false);
}

void paintVuNeedle (juce::Graphics& g, const SkinStyle& style, const VuMeter& m)
{
    // Straight up from the pivot; the widget turns it about the pivot by the shown level's angle.
    const auto pivot = m.pivot.toFloat();
    const auto tip = pivot.translated (0.0f, -m.needleLength);
    juce::Path needle;
    needle.startNewSubPath (pivot.x - 1.6f, pivot.y);
    needle.lineTo (tip.x - 0.5f, tip.y);
    needle.lineTo (tip.x + 0.5f, tip.y);
    needle.lineTo (pivot.x + 1.6f, pivot.y);
    needle.closeSubPath();

    juce::DropShadow (juce::Colours::black.withAlpha (style.finish == PlateFinish::enamel ? 0.35f : 0.7f), 4, { 3, 2 }).drawForPath (g, needle);
    g.setColour (style.needle);
    g.fillPath (needle);
    // A red tip on the light face, a warm one on the dark.
    juce::Path tipPath;
    tipPath.startNewSubPath (tip.x - 0.9f, tip.y + 34.0f);
    tipPath.lineTo (tip.x - 0.5f, tip.y);
    tipPath.lineTo (tip.x + 0.5f, tip.y);
    tipPath.lineTo (tip.x + 0.9f, tip.y + 34.0f);
    tipPath.closeSubPath();
    g.setColour (style.vuRed);
    g.fillPath (tipPath);
}

void paintVuCover (juce::Graphics& g, const SkinStyle& style, const VuMeter& m)
{
    const auto outer = coverBounds (m).toFloat();
    const auto window = m.window.toFloat();
    juce::Path frame, hole;
    frame.addRoundedRectangle (outer.reduced (0.5f), 10.0f);
    hole.addRoundedRectangle (window, 5.0f);
    juce::Path ring (frame);
    ring.setUsingNonZeroWinding (false);
    ring.addPath (hole);

    g.setGradientFill (juce::ColourGradient (style.meterFrame.brighter (0.35f), outer.getX(), outer.getY(), style.meterFrameLow,
                                             outer.getX(), outer.getBottom(), false));
    g.fillPath (ring);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.strokePath (frame, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (hole, juce::PathStrokeType (2.0f));

    // The shadow the frame throws on the face, and a glass reflection across its upper left.
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (hole);
        innerShadow (g, hole, juce::Colours::black.withAlpha (0.55f), 10.0f);
        juce::Path glare;
        glare.startNewSubPath (window.getX(), window.getY());
        glare.lineTo (window.getX() + window.getWidth() * 0.62f, window.getY());
        glare.lineTo (window.getX() + window.getWidth() * 0.18f, window.getBottom());
        glare.lineTo (window.getX(), window.getBottom());
        glare.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), window.getX(), window.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), window.getX() + window.getWidth() * 0.4f,
                                                 window.getY() + window.getHeight() * 0.6f, false));
        g.fillPath (glare);
    }

    // The cap over the pivot, and two screws holding the frame.
    const auto band = juce::Rectangle<float> (outer.getX(), window.getBottom(), outer.getWidth(), outer.getBottom() - window.getBottom());
    juce::Path cap;
    cap.addCentredArc (m.pivot.x, (float) m.pivot.y, 38.0f, 30.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                       juce::MathConstants<float>::halfPi, true);
    cap.closeSubPath();
    softShadow (g, cap, juce::Colours::black.withAlpha (0.6f), 5, { 0, -1 });
    g.setGradientFill (juce::ColourGradient (style.meterFrame.brighter (0.6f), (float) m.pivot.x, (float) m.pivot.y - 30.0f,
                                             style.meterFrameLow, (float) m.pivot.x, (float) m.pivot.y, false));
    g.fillPath (cap);
    drawScrew (g, style, { band.getX() + 20.0f, band.getCentreY() + 4.0f }, 6.0f, 30.0f);
    drawScrew (g, style, { band.getRight() - 20.0f, band.getCentreY() + 4.0f }, 6.0f, -20.0f);
}
} // namespace velmar::skingen
