// Rotary controls: the printed scale around each knob and selector, and the caps the widgets turn.

#include "Painters.h"

#include <cmath>

namespace velmar::skingen
{
namespace
{
float knobRadius (const KnobControl& k) { return k.diameter * 0.5f; }

/** Knurled grip: short ridges round the rim, drawn as alternating light and dark wedges. */
void knurl (juce::Graphics& g, juce::Point<float> c, float inner, float outer, int count, juce::Colour light, juce::Colour dark)
{
    for (int i = 0; i < count; ++i)
    {
        const auto a0 = 360.0f * (float) i / (float) count;
        const auto a1 = a0 + 360.0f / (float) count * 0.5f;
        juce::Path wedge;
        wedge.startNewSubPath (polar (c, inner, a0));
        wedge.lineTo (polar (c, outer, a0));
        wedge.lineTo (polar (c, outer, a1));
        wedge.lineTo (polar (c, inner, a1));
        wedge.closeSubPath();
        g.setColour ((i % 2) == 0 ? light : dark);
        g.fillPath (wedge);
    }
}

juce::Path disc (juce::Point<float> c, float r)
{
    juce::Path p;
    p.addEllipse (c.x - r, c.y - r, r * 2, r * 2);
    return p;
}

void radialFill (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour centre, juce::Colour edge)
{
    g.setGradientFill (juce::ColourGradient (centre, c.x, c.y, edge, c.x + r, c.y, true));
    g.fillPath (disc (c, r));
}

/** Spun metal: fine concentric rings of slightly varying tone. */
void spunRings (juce::Graphics& g, juce::Point<float> c, float r, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    for (float rr = 1.0f; rr < r; rr += 0.9f)
    {
        const auto tone = random.nextFloat();
        g.setColour ((tone > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f + 0.06f * std::abs (tone - 0.5f)));
        g.drawEllipse (c.x - rr, c.y - rr, rr * 2, rr * 2, 0.7f);
    }
}

void pointerLine (juce::Graphics& g, juce::Point<float> c, float from, float to, float angleDeg, float width, juce::Colour colour)
{
    g.setColour (colour);
    juce::Path line;
    line.startNewSubPath (polar (c, from, angleDeg));
    line.lineTo (polar (c, to, angleDeg));
    g.strokePath (line, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::Rectangle<int> knobBounds (const KnobControl& k)
{
    const auto side = (int) std::ceil (k.diameter) + 4;
    return juce::Rectangle<int> (side, side).withCentre (k.centre.roundToInt());
}

void paintKnobScale (juce::Graphics& g, const SkinStyle& style, const KnobControl& k,
                     const std::function<bool (juce::Rectangle<float>)>& showQuarter)
{
    const auto& p = knobParameter (k.parameterId);
    const auto r = knobRadius (k);
    const auto c = k.centre;
    const bool big = k.diameter > 90.0f;

    // The shadow the knob casts, and a recessed collar it sits in.
    softShadow (g, disc (c.translated (0, 3), r), juce::Colours::black.withAlpha (style.finish == PlateFinish::enamel ? 0.55f : 0.75f),
                (int) (r * 0.35f), { 0, (int) (r * 0.12f) });
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillPath (disc (c, r + 2.5f));

    // Tick marks: one at every printed value, four between them, placed where the pointer stands at
    // that value (the travel is linear in each half, so the spacing follows the range and its skew).
    const auto tickIn = r + 5.0f, tickOut = r + (big ? 15.0f : 12.0f);
    g.setColour (style.ink.withAlpha (0.9f));
    for (size_t i = 0; i < p.marks.size(); ++i)
    {
        const auto a = p.angleForValue (p.marks[i]);
        g.drawLine ({ polar (c, tickIn, a), polar (c, tickOut, a) }, big ? 2.4f : 2.0f);
        if (i + 1 < p.marks.size())
            for (int m = 1; m < 5; ++m)
            {
                const auto v = p.marks[i] + (p.marks[i + 1] - p.marks[i]) * (float) m / 5.0f;
                const auto am = p.angleForValue (v);
                g.setColour (style.inkSoft);
                g.drawLine ({ polar (c, tickIn, am), polar (c, tickIn + (tickOut - tickIn) * 0.55f, am) }, 1.2f);
                g.setColour (style.ink.withAlpha (0.9f));
            }
    }
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, tickIn, tickIn, 0.0f, juce::degreesToRadians (p.minAngleDeg),
                       juce::degreesToRadians (p.maxAngleDeg), true);
    g.setColour (style.inkSoft.withAlpha (0.8f));
    g.strokePath (arc, juce::PathStrokeType (1.0f));

    for (auto& label : knobLabels (style, k))
        if (label.kind != KnobLabel::Kind::quarter || showQuarter (label.area))
            printText (g, style, label.text, label.area, juce::Justification::centredLeft, label.font,
                       label.kind == KnobLabel::Kind::unit ? style.inkSoft : style.ink);
}

std::vector<KnobLabel> knobLabels (const SkinStyle& style, const KnobControl& k)
{
    const auto& p = knobParameter (k.parameterId);
    const auto r = knobRadius (k);
    const auto c = k.centre;
    const bool big = k.diameter > 90.0f;
    const auto tickOut = r + (big ? 15.0f : 12.0f);
    std::vector<KnobLabel> labels;

    // The printed values, centred on their ticks just outside the ring: pushed out by half their extent
    // along the tick's direction so none touches its tick.
    const auto font = style.scaleFont (big ? 18.0f : 16.0f);
    for (size_t i = 0; i < p.marks.size(); ++i)
    {
        const auto v = p.marks[i];
        const auto text = formatMark (p, v);
        const auto a = p.angleForValue (v);
        const auto w = font.getStringWidthFloat (text) + 2.0f;
        const auto h = font.getHeight();
        const auto s = std::sin (juce::degreesToRadians (a)), co = std::cos (juce::degreesToRadians (a));
        const auto reach = tickOut + 4.0f + std::abs (s) * w * 0.5f + std::abs (co) * h * 0.5f;
        const bool essential = i == 0 || i + 1 == p.marks.size() || std::abs (p.angleForValue (v)) < 1.0f;
        labels.push_back ({ text, juce::Rectangle<float> (w, h).withCentre (polar (c, reach, a)), font,
                            essential ? KnobLabel::Kind::mark : KnobLabel::Kind::quarter });
    }

    // Name and unit below the knob, in the gap of the scale.
    const auto nameFont = style.labelFont (big ? 21.0f : 18.0f);
    const auto unitFont = style.scaleFont (big ? 16.0f : 14.0f);
    const auto unit = unitText (p.unit);
    const auto nameWidth = nameFont.getStringWidthFloat (k.label) + 2.0f;
    const auto unitWidth = unitFont.getStringWidthFloat (unit) + 2.0f;
    // Low enough that the scale's end figures beside a small knob clear the capitals of a wide name.
    const auto y = c.y + r + (big ? 40.0f : 39.0f);
    const auto x = c.x - (nameWidth + 5.0f + unitWidth) * 0.5f;
    labels.push_back ({ k.label, { x, y - 11.0f, nameWidth, 22.0f }, nameFont, KnobLabel::Kind::name });
    labels.push_back ({ unit, { x + nameWidth + 5.0f, y - 10.0f, unitWidth, 22.0f }, unitFont, KnobLabel::Kind::unit });
    return labels;
}

void paintKnobCap (juce::Graphics& g, const SkinStyle& style, const KnobControl& k, float pointerAngleDeg)
{
    const auto r = knobRadius (k);
    const auto c = k.centre;
    const auto seed = (juce::uint32) k.key.hashCode();

    // Every shade of the cap is symmetric about its centre: the widget turns the whole picture, and a
    // highlight that turned with the pointer would give the light away.
    if (style.knobLook == KnobLook::bakelite)
    {
        // Aluminium skirt with a black index line, black moulded cap with a white line.
        radialFill (g, c, r, style.knobSkirt, style.knobSkirtLow);
        spunRings (g, c, r * 0.98f, seed);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, (r - 0.5f) * 2, (r - 0.5f) * 2, 1.0f);
        pointerLine (g, c, r * 0.80f, r * 0.97f, pointerAngleDeg, juce::jmax (2.0f, r * 0.07f), juce::Colours::black.withAlpha (0.85f));

        const auto capR = r * 0.74f;
        softShadow (g, disc (c, capR), juce::Colours::black.withAlpha (0.6f), (int) (r * 0.12f) + 2, { 0, 0 });
        radialFill (g, c, capR, style.knobRim, style.knobCapLow);
        knurl (g, c, capR * 0.84f, capR, 40, style.knobRim.brighter (0.15f), style.knobCapLow);
        const auto topR = capR * 0.82f;
        radialFill (g, c, topR, style.knobCap.brighter (0.25f), style.knobCapLow);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.drawEllipse (c.x - topR, c.y - topR, topR * 2, topR * 2, 1.2f);
        pointerLine (g, c, topR * 0.18f, topR * 0.96f, pointerAngleDeg, juce::jmax (2.2f, r * 0.085f), style.knobPointer);
    }
    else
    {
        // Dark collar with a coloured index, spun silver cap with an engraved, filled line and dot.
        radialFill (g, c, r, style.knobSkirt.brighter (0.3f), style.knobSkirtLow);
        knurl (g, c, r * 0.88f, r, 56, style.knobSkirt.brighter (0.45f), style.knobSkirtLow);
        pointerLine (g, c, r * 0.86f, r * 0.99f, pointerAngleDeg, juce::jmax (2.0f, r * 0.07f), style.knobPointer);

        const auto capR = r * 0.80f;
        softShadow (g, disc (c, capR), juce::Colours::black.withAlpha (0.7f), (int) (r * 0.12f) + 2, { 0, 0 });
        g.setColour (style.knobRim);
        g.fillPath (disc (c, capR));
        const auto faceR = capR * 0.90f;
        radialFill (g, c, faceR, style.knobCap, style.knobCapLow);
        spunRings (g, c, faceR, seed);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), c.x, c.y, juce::Colours::white.withAlpha (0.35f),
                                                 c.x + faceR, c.y, true));
        g.drawEllipse (c.x - faceR, c.y - faceR, faceR * 2, faceR * 2, 1.5f);
        pointerLine (g, c, faceR * 0.30f, faceR * 0.92f, pointerAngleDeg, juce::jmax (2.6f, r * 0.09f), juce::Colours::black.withAlpha (0.45f));
        pointerLine (g, c, faceR * 0.30f, faceR * 0.92f, pointerAngleDeg, juce::jmax (1.8f, r * 0.06f), style.knobPointer);
    }
}

juce::Rectangle<int> selectorBounds (const SelectorControl& s)
{
    const auto side = (int) std::ceil (s.diameter) + 4;
    return juce::Rectangle<int> (side, side).withCentre (s.centre.roundToInt());
}

namespace
{
struct ChoiceLabel
{
    juce::Rectangle<float> area;
    juce::Point<float> tickOuter;
};

ChoiceLabel choiceLabel (const SelectorControl& s, const juce::Font& font, int index)
{
    const auto a = s.angles[(size_t) index];
    const auto r = s.diameter * 0.5f;
    const auto w = font.getStringWidthFloat (s.choices[index]) + 4.0f;
    const auto h = font.getHeight();
    const auto sn = std::sin (juce::degreesToRadians (a)), cs = std::cos (juce::degreesToRadians (a));
    const auto tickOuter = r + 14.0f;
    const auto reach = tickOuter + 5.0f + std::abs (sn) * w * 0.5f + std::abs (cs) * h * 0.5f;
    return { juce::Rectangle<float> (w, h).withCentre (polar (s.centre, reach, a)), polar (s.centre, tickOuter, a) };
}

juce::Font choiceFont (const SkinStyle& style) { return style.labelFont (17.0f); }
} // namespace

std::vector<juce::Rectangle<int>> selectorChoiceAreas (const SelectorControl& s)
{
    // The click area of each choice covers its printed name; both skins print the names in the same
    // face and size, so one set of rectangles serves both.
    static const auto reference = makeAmokStyle();
    std::vector<juce::Rectangle<int>> areas;
    for (int i = 0; i < s.choices.size(); ++i)
        areas.push_back (choiceLabel (s, choiceFont (reference), i).area.expanded (6.0f, 5.0f).getSmallestIntegerContainer());
    return areas;
}

void paintSelectorScale (juce::Graphics& g, const SkinStyle& style, const SelectorControl& s)
{
    const auto r = s.diameter * 0.5f;
    softShadow (g, disc (s.centre.translated (0, 3), r * 0.92f), juce::Colours::black.withAlpha (0.6f), (int) (r * 0.4f), { 0, 4 });

    const auto font = choiceFont (style);
    for (int i = 0; i < s.choices.size(); ++i)
    {
        const auto label = choiceLabel (s, font, i);
        const auto a = s.angles[(size_t) i];
        g.setColour (style.ink);
        g.fillPath (disc (polar (s.centre, r + 9.0f, a), 2.6f));
        g.drawLine ({ polar (s.centre, r + 4.0f, a), label.tickOuter }, 1.2f);
        printText (g, style, s.choices[i], label.area, juce::Justification::centred, font, style.ink);
    }

    // The caption sits below, where no choice is.
    const auto captionFont = style.labelFont (15.0f);
    printText (g, style, s.label, { s.centre.x - 70.0f, s.centre.y + r + 20.0f, 140.0f, 18.0f }, juce::Justification::centred,
               captionFont, style.inkSoft);
}

void paintSelectorCap (juce::Graphics& g, const SkinStyle& style, const SelectorControl& s)
{
    // A bar knob: round body, a raised bar across it, the pointer end marked. Drawn pointing straight
    // up; the selector turns it to each choice's angle.
    const auto c = s.centre;
    const auto r = s.diameter * 0.5f;
    const bool dark = style.knobLook == KnobLook::bakelite;
    const auto body = dark ? style.selectorCap : style.knobSkirt.brighter (0.25f);
    radialFill (g, c, r * 0.86f, body.brighter (0.25f), body.darker (0.6f));
    knurl (g, c, r * 0.74f, r * 0.86f, 36, body.brighter (0.3f), body.darker (0.7f));

    juce::Path bar;
    bar.addRoundedRectangle (c.x - r * 0.24f, c.y - r * 0.98f, r * 0.48f, r * 1.96f, r * 0.2f);
    softShadow (g, bar, juce::Colours::black.withAlpha (0.75f), 5, { 0, 0 });
    const auto barColour = dark ? style.selectorCap.brighter (0.35f) : style.selectorCap;
    g.setGradientFill (juce::ColourGradient (barColour.brighter (0.3f), c.x - r * 0.24f, c.y, barColour.darker (0.5f),
                                             c.x + r * 0.24f, c.y, false));
    g.fillPath (bar);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (bar, juce::PathStrokeType (1.0f));

    pointerLine (g, c, r * 0.25f, r * 0.90f, 0.0f, juce::jmax (2.5f, r * 0.1f), style.selectorPointer);
}
} // namespace velmar::skingen
