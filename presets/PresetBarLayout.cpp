/*
 * Turns the bar's bounds and scale into one rectangle per child and keeps no state between calls.
 * Sizes come first; then one description of the row runs twice, once to measure it and once to
 * place it from a centred start. Two small helpers inset the rename field and filter scale
 * requests.
 */
#include "presets/PresetBarLayout.h"

#include "presets/PresetBarStyle.h"

#include <cmath>

namespace velmar::gui
{
PresetBarLayout layOutPresetBar (juce::Rectangle<int> bounds, float uiScale)
{
    const double s = uiScale;
    const int pad = scaledSize (4, s, 4);
    const int h = juce::jmax (0, bounds.getHeight() - 2 * pad);
    const int rowWidthAvailable = juce::jmax (0, bounds.getWidth() - 2 * pad);
    const int top = bounds.getY() + pad;

    const int gap = scaledSize (2, s, 2);
    const int sep = scaledSize (6, s, 4);
    const int groupGap = scaledSize (8, s, 4);
    const int bigGap = scaledSize (14, s, 8);

    // Each width is the larger of a scaled size and a multiple of the row height, so it follows
    // whichever asks for more. At scale 1 the name gets max(144, 160) = 160 for h = 24, but 240
    // for h = 40.
    const int nameWidth = juce::jmax (6 * h, juce::roundToInt (160 * s));
    const int saveWidth = juce::jmax (h, juce::roundToInt (52 * s));
    const int saveAsWidth = juce::jmax (h, juce::roundToInt (60 * s));
    const int captionWidth = juce::jmax (2 * h, juce::roundToInt (64 * s));
    const int linkWidth = juce::jmax (h, juce::roundToInt (72 * s));
    const int wideWidth = juce::jmax (h, juce::roundToInt (92 * s));
    const int noiseWidth = juce::jmax (h, juce::roundToInt (80 * s));
    const int terminationWidth = juce::jmax (h, juce::roundToInt (84 * s));

    PresetBarLayout layout;

    // Two passes over one description of the row: the first only adds up, the second places.
    int x = 0;
    bool placing = false;
    auto put = [&] (juce::Rectangle<int>& target, int width, int spacingAfter)
    {
        if (placing)
            target = { x, top, width, h };
        x += width + spacingAfter;
    };
    auto row = [&]
    {
        put (layout.name, nameWidth, sep);
        put (layout.save, saveWidth, gap);
        put (layout.saveAs, saveAsWidth, gap);
        put (layout.load, saveWidth, groupGap);
        put (layout.heart, h, gap);
        for (size_t i = 0; i < layout.slots.size(); ++i)
            put (layout.slots[i], h, i + 1 < layout.slots.size() ? gap : groupGap);
        put (layout.caption, captionWidth, gap);
        put (layout.subLink, linkWidth, gap);
        put (layout.hfLink, linkWidth, gap);
        put (layout.hfSoftClipLink, wideWidth, gap);
        put (layout.compLink, linkWidth, bigGap);
        put (layout.noise, noiseWidth, bigGap);
        put (layout.mains, wideWidth, gap);
        put (layout.termination, terminationWidth, 0);
    };

    row();
    layout.rowWidth = x;

    // The measured width must be known before x is reset. At scale 1, bounds 1200 wide and 32 high
    // starting at 0 give a row of 1170 in 1192 available, so placing starts at 0 + 4 + 11 = 15.
    x = bounds.getX() + pad + juce::jmax (0, (rowWidthAvailable - layout.rowWidth) / 2);
    placing = true;
    row();

    layout.captionFontHeight = juce::jmax (11, juce::roundToInt (0.55 * h));
    return layout;
}

juce::Rectangle<int> renameEditorBounds (juce::Rectangle<int> namePanel)
{
    return { namePanel.getX() + 4, namePanel.getY() + 3, juce::jmax (0, namePanel.getWidth() - 8),
             juce::jmax (0, namePanel.getHeight() - 6) };
}

float nextUiScale (float current, float requested, bool& changed) noexcept
{
    // NaN falls back to the current scale, so it counts as no change. From 1.0, a request of 3.0
    // gives 2.4, while 1.003 returns 1.0 with changed false.
    const float clamped = std::isnan (requested) ? current : juce::jlimit (0.6f, 2.4f, requested);
    changed = std::abs (clamped - current) >= 0.005f;
    return changed ? clamped : current;
}
} // namespace velmar::gui
