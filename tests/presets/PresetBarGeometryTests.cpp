// The preset bar's sizes as pure functions: the row layout over widths and scales, the scale rule, the
// menu row and confirmation geometry, the typeface choice and the pill text colour.
#include "presets/DeleteConfirmPopup.h"
#include "presets/PresetBarLayout.h"
#include "presets/PresetBarPills.h"
#include "presets/PresetBarStyle.h"
#include "presets/UserPresetItem.h"

#include <gtest/gtest.h>

namespace velmar::test
{
namespace
{
    using R = juce::Rectangle<int>;

    // One worked row: the bar's size and scale, then the expected sums and rectangles from left to
    // right. The gaps differ by group. At scale 1 there are 6 px after the name (59 + 160 + 6 =
    // 225), 2 px between save, save as and load, and 8 px before the heart.
    struct LayoutCase
    {
        // The height counts as well as the scale: the pills take it less the padding above and
        // below, so 34 at scale 1 gives 34 - 2 * 4 = 26. At 0.6 the padding stays at 4, and the
        // name is 120 wide, six times its 20 px height and more than 160 * 0.6 = 96.
        int width, height;
        float scale;
        // Measured from the name's left edge to termination's right edge, not across the bar. It
        // decides where the row starts: (1300 - 1182) / 2 = 59 when it fits, while at 400 px the
        // row starts at 4 and runs past the bar's end. Half pixels round down, so (900 - 769) / 2
        // gives 65.
        int rowWidth, captionFont;
        R name, save, saveAs, load, heart, slot5, caption, compLink, noise, mains, termination;
    };

    // Worked by hand from the sizing rules: pad, gaps and widths at each scale, the row centred when
    // it fits and starting at the left padding when it does not.
    const LayoutCase layoutCases[] = {
        { 1300, 34, 1.0f, 1182, 14, { 59, 4, 160, 26 }, { 225, 4, 52, 26 }, { 279, 4, 60, 26 }, { 341, 4, 52, 26 },
          { 401, 4, 26, 26 }, { 541, 4, 26, 26 }, { 575, 4, 64, 26 }, { 883, 4, 72, 26 }, { 969, 4, 80, 26 },
          { 1063, 4, 92, 26 }, { 1157, 4, 84, 26 } },
        { 400, 34, 1.0f, 1182, 14, { 4, 4, 160, 26 }, { 170, 4, 52, 26 }, { 224, 4, 60, 26 }, { 286, 4, 52, 26 },
          { 346, 4, 26, 26 }, { 486, 4, 26, 26 }, { 520, 4, 64, 26 }, { 828, 4, 72, 26 }, { 914, 4, 80, 26 },
          { 1008, 4, 92, 26 }, { 1102, 4, 84, 26 } },
        { 2500, 68, 2.0f, 2364, 29, { 68, 8, 320, 52 }, { 400, 8, 104, 52 }, { 508, 8, 120, 52 }, { 632, 8, 104, 52 },
          { 752, 8, 52, 52 }, { 1032, 8, 52, 52 }, { 1100, 8, 128, 52 }, { 1716, 8, 144, 52 }, { 1888, 8, 160, 52 },
          { 2076, 8, 184, 52 }, { 2264, 8, 168, 52 } },
        { 900, 28, 0.6f, 769, 11, { 65, 4, 120, 20 }, { 189, 4, 31, 20 }, { 222, 4, 36, 20 }, { 260, 4, 31, 20 },
          { 296, 4, 20, 20 }, { 406, 4, 20, 20 }, { 431, 4, 40, 20 }, { 620, 4, 43, 20 }, { 671, 4, 48, 20 },
          { 727, 4, 55, 20 }, { 784, 4, 50, 20 } },
        { 1700, 45, 1.3f, 1552, 19, { 74, 5, 210, 35 }, { 292, 5, 68, 35 }, { 363, 5, 78, 35 }, { 444, 5, 68, 35 },
          { 522, 5, 35, 35 }, { 712, 5, 35, 35 }, { 757, 5, 83, 35 }, { 1160, 5, 94, 35 }, { 1272, 5, 104, 35 },
          { 1394, 5, 120, 35 }, { 1517, 5, 109, 35 } },
        { 3000, 80, 2.4f, 2827, 33, { 86, 10, 384, 60 }, { 484, 10, 125, 60 }, { 614, 10, 144, 60 }, { 763, 10, 125, 60 },
          { 907, 10, 60, 60 }, { 1232, 10, 60, 60 }, { 1311, 10, 154, 60 }, { 2052, 10, 173, 60 }, { 2259, 10, 192, 60 },
          { 2485, 10, 221, 60 }, { 2711, 10, 202, 60 } },
    };
} // namespace

TEST (PresetBarLayout, RowOverWidthsAndScales)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " + juce::String (c.scale));
        const auto l = gui::layOutPresetBar ({ 0, 0, c.width, c.height }, c.scale);
        EXPECT_EQ (l.rowWidth, c.rowWidth);
        EXPECT_EQ (l.captionFontHeight, c.captionFont);
        EXPECT_EQ (l.name, c.name);
        EXPECT_EQ (l.save, c.save);
        EXPECT_EQ (l.saveAs, c.saveAs);
        EXPECT_EQ (l.load, c.load);
        EXPECT_EQ (l.heart, c.heart);
        EXPECT_EQ (l.slots[4], c.slot5);
        EXPECT_EQ (l.caption, c.caption);
        EXPECT_EQ (l.compLink, c.compLink);
        EXPECT_EQ (l.noise, c.noise);
        EXPECT_EQ (l.mains, c.mains);
        EXPECT_EQ (l.termination, c.termination);
        // Ties the reported width to what was really placed, 1241 - 59 = 1182 in the first case,
        // so the sum used for centring cannot drift from the positions.
        EXPECT_EQ (l.termination.getRight() - l.name.getX(), c.rowWidth);
    }
}

TEST (PresetBarLayout, FollowsTheBoundsOriginAndNeverGoesNegative)
{
    // The first table case shifted by (100, 50): 59 + 100 = 159 and 4 + 50 = 54, with the size
    // unchanged.
    const auto moved = gui::layOutPresetBar ({ 100, 50, 1300, 34 }, 1.0f);
    EXPECT_EQ (moved.name, R (159, 54, 160, 26));

    // Taking the padding off a height of 0 would give -8, which is held at 0. The row cannot fit a
    // width of 0 either, so it starts at the padding, and the caption font stops at 11.
    const auto flat = gui::layOutPresetBar ({ 0, 0, 0, 0 }, 1.0f);
    EXPECT_EQ (flat.name.getHeight(), 0);
    EXPECT_EQ (flat.name.getX(), 4);
    EXPECT_EQ (flat.name.getWidth(), 160); // the scale's own minimum, with no height to go by
    EXPECT_EQ (flat.captionFontHeight, 11);

    // The editor is inset by 4 px at the sides and 3 px above and below: 160 - 8 = 152 and 26 - 6
    // = 20. A pill too small for that gives a size of 0, though the origin still moves in.
    EXPECT_EQ (gui::renameEditorBounds ({ 59, 4, 160, 26 }), R (63, 7, 152, 20));
    EXPECT_EQ (gui::renameEditorBounds ({ 0, 0, 6, 4 }), R (4, 3, 0, 0));
}

TEST (PresetBarLayout, ScaleIsClampedAndSmallStepsAreIgnored)
{
    // Requests are held to 0.6 to 2.4 before they are compared with the current scale, so 9.0 at
    // 2.4 reports no change. A step of 0.004 either way keeps the current value, and so does NaN.
    struct Case { float current, requested, result; bool changed; };
    const Case cases[] = { { 1.0f, 0.5f, 0.6f, true }, { 1.0f, 3.0f, 2.4f, true }, { 1.0f, 1.004f, 1.0f, false },
                           { 1.0f, 0.996f, 1.0f, false }, { 1.0f, 1.5f, 1.5f, true }, { 2.4f, 9.0f, 2.4f, false },
                           { 1.0f, std::nanf (""), 1.0f, false } };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected flag, so nextUiScale has to write it in both
        // outcomes to pass.
        bool changed = ! c.changed;
        EXPECT_FLOAT_EQ (gui::nextUiScale (c.current, c.requested, changed), c.result) << c.requested;
        EXPECT_EQ (changed, c.changed) << c.requested;
    }
}

TEST (PresetBarLayout, UserRowKeepsTickTextAndCrossApart)
{
    // The 260 px row adds up as 24 before the text, 204 of text, 22 for the cross and 10 left free
    // at the right. At scale 2 each part doubles.
    struct Case { R bounds; float scale; R text, cross; };
    const Case cases[] = {
        { { 0, 0, 260, 24 }, 1.0f, { 24, 0, 204, 24 }, { 228, 0, 22, 24 } },
        { { 0, 0, 520, 48 }, 2.0f, { 48, 0, 408, 48 }, { 456, 0, 44, 48 } },
        { { 0, 0, 10, 24 }, 1.0f, { 10, 0, 0, 24 }, { 10, 0, 0, 24 } }, // no room: both collapse, nothing negative
    };
    for (const auto& c : cases)
    {
        const auto g = gui::userPresetItemGeometry (c.bounds, c.scale);
        EXPECT_EQ (g.textArea, c.text);
        EXPECT_EQ (g.deleteArea, c.cross);
    }
}

TEST (PresetBarLayout, DeleteConfirmationSitsUnderTheCrossInsideTheScreen)
{
    const R screen (0, 0, 1920, 1080);
    // The right edges line up, 600 + 22 - 240 = 382, and the top is 100 + 24 + 4 = 128. With a
    // user area the popup then keeps 4 px from its edges, as in 1920 - 240 - 4 = 1676. The gap
    // below the cross does not scale: at 2.0 the top is 100 + 48 + 4 = 152.
    struct Case { R cross; float scale; std::optional<R> userArea; R placed; };
    const Case cases[] = {
        { { 600, 100, 22, 24 }, 1.0f, screen, { 382, 128, 240, 76 } },     // right-aligned with the cross, 4 px below
        { { 1890, 1050, 22, 24 }, 1.0f, screen, { 1672, 1000, 240, 76 } }, // lifted above the bottom margin
        { { 1900, 500, 22, 24 }, 1.0f, screen, { 1676, 528, 240, 76 } },   // kept off the right edge
        { { 0, -30, 22, 24 }, 1.0f, screen, { 4, 4, 240, 76 } },           // kept off the top-left corner
        { { 0, -30, 22, 24 }, 1.0f, std::nullopt, { -218, -2, 240, 76 } }, // no display found: placed as asked
        { { 600, 100, 44, 48 }, 2.0f, screen, { 164, 152, 480, 152 } },
        { { 600, 100, 22, 24 }, 0.6f, screen, { 422, 128, 200, 60 } },     // never smaller than 200 by 60
    };
    for (const auto& c : cases)
        EXPECT_EQ (gui::DeleteConfirmPopup::placeNextTo (c.cross, c.scale, c.userArea), c.placed) << c.cross.toString();
}

TEST (PresetBarStyle, TypefaceIsTheFirstPreferredOneInstalled)
{
    const auto fallback = juce::Font::getDefaultSansSerifFontName();
    // The order of preference decides, not the order of the installed list: "Inter" stands first
    // in two lists and still loses to the other name.
    struct Case { juce::StringArray installed; juce::String chosen; };
    const Case cases[] = {
        { {}, fallback },
        { { "DejaVu Sans", "Liberation Sans" }, fallback },
        { { "Inter", "Helvetica Neue" }, "Helvetica Neue" },
        { { "Inter", "SF Pro Display" }, "SF Pro Display" },
        { { "inter", "helvetica neue" }, fallback }, // names match exactly
        { { "Inter" }, "Inter" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gui::chooseUiTypefaceFrom (c.installed), c.chosen);
    // This form takes no list, so its answer may differ between machines; the test asks only that
    // two calls agree.
    EXPECT_EQ (gui::chooseUiTypeface(), gui::chooseUiTypeface());
}

TEST (PresetBarStyle, PillTextIsBlackOnLightFillsAndWhiteOnDarkOnes)
{
    const juce::Colour black (0xff000000u), white (0xffffffffu);
    struct Case { juce::Colour fill, text; };
    // The two greys bracket the switch: 0x80 is 128 / 255, about 0.50, and still takes white,
    // while 0xa0, about 0.63, takes black.
    const Case cases[] = { { gui::barColours::accent, black }, { gui::barColours::linkBlue, white },
                           { gui::barColours::buttonFill, white }, { juce::Colour (0xffa0a0a0u), black },
                           { juce::Colour (0xff808080u), white } };
    for (const auto& c : cases)
        EXPECT_EQ (gui::pillTextColourOn (c.fill), c.text) << c.fill.toString();
}
} // namespace velmar::test
