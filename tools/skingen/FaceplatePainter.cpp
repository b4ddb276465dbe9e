// The faceplate: material, the top strip under the preset bar, section panels with their titles, the
// brand plate and the resting state of every control. Widgets and lit sprites are drawn over it.

#include "Painters.h"

namespace velmar::skingen
{
namespace
{
// Fills the whole canvas with a vertical gradient and then grains it. Since it paints edge to
// edge, it has to run before anything else is drawn on the plate.
void paintMaterial (juce::Image& image, const SkinStyle& style, const Layout& layout)
{
    {
        // The inner block ends this context before addGrain takes the image itself, so the two
        // never work on the same pixels at once.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (style.plate, 0.0f, 0.0f, style.plateLow, 0.0f, (float) layout.canvasHeight, false));
        g.fillAll();
    }
    // The grain's last argument is the same constant for every skin; only the strength and the
    // brushed flag come from the style.
    addGrain (image, image.getBounds(), style.grain, style.finish == PlateFinish::brushed, 0x5eed0001u);
}

void paintTopStrip (juce::Graphics& g, const SkinStyle& style, const Layout& layout)
{
    const auto w = (float) layout.canvasWidth;
    const auto h = (float) layout.reservedTop - 6.0f;
    g.setGradientFill (juce::ColourGradient (style.strip.brighter (0.15f), 0.0f, 0.0f, style.strip.darker (0.3f), 0.0f, h, false));
    g.fillRect (0.0f, 0.0f, w, h);
    g.setColour (style.accent);
    g.fillRect (0.0f, h, w, 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0.0f, h + 3.0f, w, 2.0f);
    drawScrew (g, style, { 40.0f, h - 26.0f }, 9.0f, 35.0f);
    drawScrew (g, style, { w - 40.0f, h - 26.0f }, 9.0f, -25.0f);
}

// Paints one section from the bottom layer up: shadow, panel, edges, divider, then the title band
// with its texts. The shadow must come first, because the panel's fill hides the part of it that
// falls inside.
void paintSection (juce::Graphics& g, const SkinStyle& style, const Section& s)
{
    const auto r = s.bounds.toFloat();
    juce::Path panel;
    panel.addRoundedRectangle (r, 12.0f);
    softShadow (g, panel, juce::Colours::black.withAlpha (style.finish == PlateFinish::enamel ? 0.35f : 0.6f), 10, { 0, 4 });

    g.setGradientFill (juce::ColourGradient (style.panel, r.getX(), r.getY(), style.panelLow, r.getX(), r.getBottom(), false));
    g.fillPath (panel);
    g.setColour (style.panelEdgeLight);
    // The light edge is shifted down by one pixel and stroked before the dark one. It shows just
    // inside the top edge and just outside the bottom edge, which makes the panel look raised; in
    // the other order it would cover part of the dark outline.
    g.strokePath (panel, juce::PathStrokeType (1.5f), juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (style.panelEdgeDark);
    g.strokePath (panel, juce::PathStrokeType (1.0f));

    if (s.dividerY > 0)
    {
        // A dark line with a light one directly below it reads as a groove cut into the panel.
        const auto y = (float) s.dividerY;
        g.setColour (style.panelEdgeDark.withAlpha (0.8f));
        g.drawLine (r.getX() + 24.0f, y, r.getRight() - 24.0f, y, 1.0f);
        g.setColour (style.panelEdgeLight.withAlpha (0.7f));
        g.drawLine (r.getX() + 24.0f, y + 1.0f, r.getRight() - 24.0f, y + 1.0f, 1.0f);
    }

    // Title band.
    const auto band = r.withHeight (58.0f).reduced (6.0f, 6.0f);
    // The band is 46 high: 58 less 6 at the top and bottom. Its centre is therefore 29 below the
    // section's top, the height paintSignalFlow uses for its chevrons, so the two must change
    // together.
    juce::Path bandPath;
    bandPath.addRoundedRectangle (band, 7.0f);
    g.setGradientFill (juce::ColourGradient (style.headerBand.brighter (0.12f), band.getX(), band.getY(), style.headerBand.darker (0.25f),
                                             band.getX(), band.getBottom(), false));
    g.fillPath (bandPath);
    innerShadow (g, bandPath, juce::Colours::black.withAlpha (0.6f), 6.0f);
    g.setColour (style.accent);
    g.fillRoundedRectangle (band.getX() + 10.0f, band.getCentreY() - 11.0f, 4.0f, 22.0f, 2.0f);

    // The title keeps clear of the band's lamps and switches: narrow sections get a smaller size.
    auto titleFont = style.titleFont (30.0f);
    // The room runs from the title's start, 22 inside the band, to 8 before the controls. With the
    // band at 106 and controls at 300 it is 300 - 128 - 8 = 164, so a title 200 wide at size 30 is
    // set at 24.6. A section must place headerControlsLeft beyond the title's start, since the
    // default of 0 gives negative room.
    const auto titleRoom = (float) s.headerControlsLeft - (band.getX() + 22.0f) - 8.0f;
    if (titleFont.getStringWidthFloat (s.title) > titleRoom)
        titleFont = style.titleFont (30.0f * titleRoom / titleFont.getStringWidthFloat (s.title));
    g.setFont (titleFont);
    g.setColour (style.headerInk);
    // Measured again because the font may just have shrunk, and the subtitle is placed from this
    // width.
    const auto titleWidth = titleFont.getStringWidthFloat (s.title);
    g.drawText (s.title, band.withTrimmedLeft (22.0f), juce::Justification::centredLeft, false);
    // The subtitle only where it fits before the lamps and switches of the band.
    const auto subtitleFont = style.scaleFont (17.0f);
    // A title that had to shrink already ends about 8 before the controls. The further gap of 10
    // puts the subtitle's start past them, so such a section shows no subtitle.
    const auto subtitleX = band.getX() + 22.0f + titleWidth + 10.0f;
    if (subtitleX + subtitleFont.getStringWidthFloat (s.subtitle) + 8.0f < (float) s.headerControlsLeft)
    {
        g.setFont (subtitleFont);
        g.setColour (style.headerInk.withAlpha (0.55f));
        // The box is 400 wide whatever the text measures; the test above is what keeps the
        // subtitle off the controls.
        g.drawText (s.subtitle, juce::Rectangle<float> (subtitleX, band.getY() + 2.0f, 400.0f, band.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

/** Chevrons in the gaps between sections show the way the signal runs. */
void paintSignalFlow (juce::Graphics& g, const SkinStyle& style, const Layout& layout)
{
    // Comparing i + 1 with the size keeps an empty list out of the loop; size() - 1 would wrap
    // round to a huge unsigned value. Neighbours are taken in list order, so sections must be
    // listed in the order the signal passes them.
    for (size_t i = 0; i + 1 < layout.sections.size(); ++i)
    {
        const auto& a = layout.sections[i].bounds;
        const auto& b = layout.sections[i + 1].bounds;
        // The last section of one row and the first of the next have no gap between them to mark.
        if (a.getY() != b.getY())
            continue;
        const auto x = (float) (a.getRight() + b.getX()) * 0.5f;
        const auto y = (float) a.getY() + 29.0f;
        juce::Path chevron;
        chevron.addTriangle (x - 3.5f, y - 7.0f, x + 4.0f, y, x - 3.5f, y + 7.0f);
        g.setColour (style.accent.withAlpha (0.9f));
        g.fillPath (chevron);
    }
}

// The texts sit at fixed distances below the plate's top, the lowest being the chain at 168 to
// 186, so the plate must be taller than that. Only the chain's type size responds to the plate's
// width.
void paintBrand (juce::Graphics& g, const SkinStyle& style, const Layout& layout)
{
    const auto r = layout.brandPlate.toFloat();
    juce::Path plate;
    plate.addRoundedRectangle (r, 8.0f);
    g.setGradientFill (juce::ColourGradient (style.headerBand.brighter (0.15f), r.getX(), r.getY(), style.headerBand.darker (0.3f),
                                             r.getX(), r.getBottom(), false));
    g.fillPath (plate);
    innerShadow (g, plate, juce::Colours::black.withAlpha (0.6f), 8.0f);
    g.setColour (style.accent.withAlpha (0.8f));
    g.strokePath (plate, juce::PathStrokeType (1.0f));
    for (auto corner : { r.getTopLeft().translated (14, 14), r.getTopRight().translated (-14, 14),
                         r.getBottomLeft().translated (14, -14), r.getBottomRight().translated (-14, -14) })
        drawScrew (g, style, corner, 6.0f, 45.0f);

    g.setColour (style.headerInk);
    g.setFont (style.titleFont (64.0f));
    g.drawText ("VELMAR", r.withTrimmedTop (26.0f).withHeight (70.0f).withTrimmedLeft (34.0f), juce::Justification::centredLeft, false);
    // Measured in the same font as the name, so the number follows it at a gap of 14 even if a
    // skin's title face is wider or narrower.
    const auto velmarWidth = style.titleFont (64.0f).getStringWidthFloat ("VELMAR");
    g.setColour (style.accent);
    g.drawText ("212", r.withTrimmedTop (26.0f).withHeight (70.0f).withTrimmedLeft (34.0f + velmarWidth + 14.0f),
                juce::Justification::centredLeft, false);

    // Letterspaces a word by putting a space after each character and trimming the last one, so
    // "AB" becomes "A B".
    auto spaced = [] (const juce::String& t)
    {
        juce::String out;
        for (auto ch : t)
            out << juce::String::charToString (ch) << " ";
        return out.trimEnd();
    };
    g.setColour (style.headerInk.withAlpha (0.85f));
    g.setFont (style.labelFont (22.0f));
    g.drawText (spaced ("ORVANE"), r.withTrimmedTop (100.0f).withHeight (28.0f).withTrimmedLeft (36.0f), juce::Justification::centredLeft, false);
    g.setColour (style.headerInk.withAlpha (0.5f));
    g.setFont (style.scaleFont (15.0f));
    g.drawText ("COMPONENT-LEVEL STEREO CHANNEL STRIP", r.withTrimmedTop (132.0f).withHeight (20.0f).withTrimmedLeft (36.0f),
                juce::Justification::centredLeft, false);

    // The chain in brief, as the sections follow each other on the panel.
    const juce::StringArray chain { "IN", "TX", "FILTER", "SUB", "HF", "CLIP", "COMP", "EQ", "WIDTH", "TX", "OUT" };
    auto chainFont = style.labelFont (13.0f);
    {
        // Each gap counts 17: the 6 added after a word and the 11 added after its chevron in the
        // loop below. Eleven words have ten gaps, 170 in all. Change these numbers together, or
        // the measured total no longer matches what is drawn.
        auto total = (float) (chain.size() - 1) * 17.0f;
        for (auto& word : chain)
            total += chainFont.getStringWidthFloat (word);
        // Leaves 36 free on each side, matching the x at which the first word starts.
        const auto room = r.getWidth() - 72.0f;
        if (total > room)
            chainFont = chainFont.withHeight (13.0f * room / total);
    }
    auto x = r.getX() + 36.0f;
    const auto y = r.getY() + 168.0f;
    g.setColour (style.headerInk.withAlpha (0.12f));
    g.drawHorizontalLine ((int) y - 8, r.getX() + 30.0f, r.getRight() - 30.0f);
    g.setFont (chainFont);
    for (int i = 0; i < chain.size(); ++i)
    {
        const auto w = chainFont.getStringWidthFloat (chain[i]);
        g.setColour (style.headerInk.withAlpha (0.7f));
        g.drawText (chain[i], juce::Rectangle<float> (x, y, w + 2.0f, 18.0f), juce::Justification::centredLeft, false);
        // The chevron is 5 wide, so stepping 6 before it and 11 from its left edge leaves 6 clear
        // on both sides.
        x += w + 6.0f;
        if (i + 1 < chain.size())
        {
            juce::Path chevron;
            chevron.addTriangle (x, y + 5.0f, x + 5.0f, y + 9.0f, x, y + 13.0f);
            g.setColour (style.accent);
            g.fillPath (chevron);
            x += 11.0f;
        }
    }
}

void paintSkinToggle (juce::Graphics& g, const SkinStyle& style, const Layout& layout)
{
    // A two-field badge; the skin on show is the lit field. Clicking it changes skin.
    const auto r = layout.skinToggle.bounds.toFloat();
    g.setColour (style.headerInk.withAlpha (0.5f));
    g.setFont (style.scaleFont (13.0f));
    // The caption's box ends 8 left of the badge, and right alignment holds the word against that
    // end.
    g.drawText ("SKIN", r.withX (r.getX() - 258.0f).withWidth (250.0f), juce::Justification::centredRight, false);

    juce::Path badge;
    badge.addRoundedRectangle (r, r.getHeight() * 0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillPath (badge);
    // Any style name other than this one lights the right field.
    const bool leftOn = style.name == "nevy";
    // The fields share what is left inside a margin of 3. A badge 126 wide has 120 inside, so the
    // fields are 60 each, starting at 3 and 63.
    const auto half = r.reduced (3.0f).withWidth ((r.getWidth() - 6.0f) * 0.5f);
    const auto lit = leftOn ? half : half.withX (half.getRight());
    g.setColour (style.accent);
    g.fillRoundedRectangle (lit, lit.getHeight() * 0.5f);
    g.setFont (style.labelFont (15.0f));
    g.setColour (leftOn ? juce::Colours::black : style.headerInk.withAlpha (0.6f));
    g.drawText ("NEVY", half, juce::Justification::centred, false);
    g.setColour (leftOn ? style.headerInk.withAlpha (0.6f) : juce::Colours::white);
    g.drawText ("AMOK", half.withX (half.getRight()), juce::Justification::centred, false);
}

// Draws the upper half circle from -1 at the left through 0 at the top to +1 at the right, so
// correlation maps linearly to 90 degrees per unit. A needle meant to agree with this scale must
// use the same mapping.
void paintPhaseScale (juce::Graphics& g, const SkinStyle& style, const Layout& layout)
{
    const auto& m = layout.phaseMeter;
    juce::Path arc;
    arc.addCentredArc (m.centre.x, m.centre.y, m.radius + 16.0f, m.radius + 16.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                       juce::MathConstants<float>::halfPi, true);
    g.setColour (style.inkSoft);
    g.strokePath (arc, juce::PathStrokeType (1.0f));
    const auto font = style.scaleFont (14.0f);
    const std::pair<float, const char*> marks[] = { { -90.0f, "-1" }, { 0.0f, "0" }, { 90.0f, "+1" } };
    for (auto& [a, t] : marks)
    {
        g.setColour (style.ink);
        // The ticks run from 12 to 20 outside the radius, centred on the arc at 16.
        g.drawLine ({ polar (m.centre, m.radius + 12.0f, a), polar (m.centre, m.radius + 20.0f, a) }, 1.6f);
        const auto at = polar (m.centre, m.radius + 32.0f, a);
        printText (g, style, t, juce::Rectangle<float> (30.0f, 16.0f).withCentre (at), juce::Justification::centred, font, style.ink);
    }
    printText (g, style, "CORRELATION", { m.centre.x - 80.0f, m.centre.y - 40.0f, 160.0f, 18.0f }, juce::Justification::centred,
               style.labelFont (14.0f), style.inkSoft);
    // The phase angle stands under each end of the scale: a correlation of -1 means opposite
    // polarity, 180 degrees, and +1 means in phase. The degree sign is written as UTF-8 bytes, so
    // it needs fromUTF8; the plain string constructor expects ASCII.
    printText (g, style, juce::String::fromUTF8 ("180\xc2\xb0"), { m.centre.x - m.radius - 28.0f, m.centre.y + 14.0f, 56.0f, 16.0f }, juce::Justification::centred,
               style.scaleFont (12.0f), style.inkSoft);
    printText (g, style, juce::String::fromUTF8 ("0\xc2\xb0"), { m.centre.x + m.radius - 28.0f, m.centre.y + 14.0f, 56.0f, 16.0f }, juce::Justification::centred,
               style.scaleFont (12.0f), style.inkSoft);
}
} // namespace

// Builds the picture in painter's order, each step covering what lies under it: material, strip
// and panels first, then printing, then controls.
juce::Image paintFaceplate (const SkinStyle& style, const Layout& layout)
{
    juce::Image image (juce::Image::RGB, layout.canvasWidth, layout.canvasHeight, true);
    paintMaterial (image, style, layout);

    // Created only after paintMaterial has returned, as that function opens its own context on
    // this image.
    juce::Graphics g (image);
    paintTopStrip (g, style, layout);
    for (auto& s : layout.sections)
        paintSection (g, style, s);
    paintSignalFlow (g, style, layout);
    paintBrand (g, style, layout);

    for (auto& t : layout.texts)
    {
        const auto font = t.bold ? style.labelFont (t.height) : style.scaleFont (t.height);
        if (t.onBand)
        {
            // Texts on a band use the header ink, because the plate's inks are meant for the
            // panel; the soft flag has no effect on them.
            g.setFont (font);
            g.setColour (style.headerInk.withAlpha (0.6f));
            g.drawText (t.text, t.area, t.justification, false);
        }
        else
            printText (g, style, t.text, t.area, t.justification, font, t.soft ? style.inkSoft : style.ink);
    }
    // Quarter marks of the scales give way wherever they would touch another knob's printing.
    std::vector<juce::Rectangle<float>> printed;
    // This pass gathers the names, units and essential marks of all knobs before any scale is
    // painted. Gathered while painting, they would let an early knob's quarter mark land on the
    // printing of a later one.
    for (auto& k : layout.knobs)
        for (auto& label : knobLabels (style, k))
            if (label.kind != KnobLabel::Kind::quarter)
                printed.push_back (label.area);
    // Decides whether a quarter mark may be printed and, if so, records it, so later marks also
    // avoid it and earlier knobs in the list win. Call it just once per label: a second call would
    // find the label's own area and refuse it.
    const auto showQuarter = [&printed] (juce::Rectangle<float> area)
    {
        const auto padded = area.expanded (3.0f, 1.0f);
        for (auto& other : printed)
            if (other.intersects (padded))
                return false;
        // The area is stored without padding, so the margin counts once. Beside printing that
        // starts at 102, a mark ending at 100 is padded to 103 and dropped, while one ending at 98
        // reaches 101 and stays.
        printed.push_back (area);
        return true;
    };
    // paintKnobScale asks showQuarter about quarter marks alone; the other labels are printed
    // regardless, as they are in the list already.
    for (auto& k : layout.knobs)
        paintKnobScale (g, style, k, showQuarter);
    // Selector names and captions are not in the printed list, so quarter marks do not give way to
    // them; the layout has to keep them apart.
    for (auto& s : layout.selectors)
        paintSelectorScale (g, style, s);
    // The false here, and for the keys, lamps and model switch below, is passed whatever a
    // control's defaultOn says, so the plate does not depend on the default settings.
    for (auto& s : layout.switches)
        paintSectionSwitch (g, style, s, false);
    for (auto& k : layout.keys)
        paintKey (g, style, k, false);
    for (auto& l : layout.lamps)
        paintLamp (g, style, l, false);
    paintPhaseScale (g, style, layout);
    paintModelSwitch (g, style, layout.modelSwitch, false);
    for (auto& m : layout.meters)
    {
        paintVuFace (g, style, m);
        paintVuCover (g, style, m); // the widget draws it again over the needle; this keeps the plate whole
    }
    for (auto& t : layout.transformers)
        paintTransformerWindow (g, style, t);
    paintSkinToggle (g, style, layout);
    return image;
}
} // namespace velmar::skingen
