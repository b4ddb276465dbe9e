// The editor's first picture, before its meter timer has ever ticked: the lamps show the readings
// the processor has now, both when the editor opens and when a skin switch builds them afresh.
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace velmar::gui
{
namespace
{
    using guitest::EditorHarness;
    using guitest::ScopedResources;
    using guitest::SkinFolderBuilder;

    const auto plateColour = juce::Colour (60, 60, 60);
    const auto lampColour = juce::Colour (250, 40, 40);

    // Lamps away from the preset bar, at canvas positions that halve into whole window pixels.
    struct Lamp
    {
        const char* key;
        juce::Rectangle<int> canvas;
    };
    const Lamp lamps[] = {
        { "input-L-3-led", { 100, 200, 20, 20 } },  // level ladder, lit from -3 dBFS
        { "input-clip-led", { 140, 200, 20, 20 } }, // clip lamp, lit from -3 dBFS
        { "width-90-led", { 180, 200, 20, 20 } },   // correlation 0 lights it
        { "filter-enable-led", { 220, 200, 20, 20 } },
    };

    void writeSkin (const juce::File& skins, const juce::String& name)
    {
        SkinFolderBuilder skin (skins, name);
        skin.element ("faceplate", 0, 0, 800, 400, plateColour);
        for (const auto& lamp : lamps)
            skin.element (lamp.key, lamp.canvas.getX(), lamp.canvas.getY(), lamp.canvas.getWidth(),
                          lamp.canvas.getHeight(), lampColour);
        skin.write();
    }

    struct Readings
    {
        const char* name;
        float peakDb, correlation;
        bool active;
        float level, clip, width, enable; // expected brightness of each lamp, in the order above
    };

    juce::Colour shownAt (VelmarEditor& editor, const Lamp& lamp)
    {
        const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds());
        const auto centre = (lamp.canvas.getCentre().toFloat() * editor.getScale()).toInt();
        return snapshot.getPixelAt (centre.x, centre.y).withAlpha ((juce::uint8) 255);
    }
} // namespace

TEST (EditorFirstPaint, LampsShowTheCurrentReadingsBeforeTheFirstTick)
{
    // An unprepared processor reads silence, no correlation and inactive processing; the LEDs start
    // at level 0, which would light the level, clip and width lamps.
    const Readings cases[] = {
        { "silence, processing off", -120.0f, -2.0f, false, 0.0f, 0.0f, 0.0f, 0.2f },
        { "full level, processing on", 0.0f, 0.0f, true, 1.0f, 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedResources resources;
        writeSkin (resources.skins(), "nevy");
        writeSkin (resources.skins(), "amok");

        EditorHarness harness;
        harness.taps.getInputPeakDb = [&] (int) { return c.peakDb; };
        harness.taps.getOutputCorrelation = [&] { return c.correlation; };
        harness.taps.isProcessingActive = [&] { return c.active; };
        auto& editor = harness.open(); // its timer is stopped: nothing but construction has run

        for (const bool afterSwitch : { false, true })
        {
            SCOPED_TRACE (afterSwitch ? "after a skin switch" : "on opening");
            if (afterSwitch)
                editor.toggleSkin();
            ASSERT_EQ (editor.getLeds().size(), 4);

            const float expected[] = { c.level, c.clip, c.width, c.enable };
            for (int i = 0; i < 4; ++i)
            {
                SCOPED_TRACE (lamps[i].key);
                const auto* led = editor.getLeds()[i];
                ASSERT_EQ (led->getComponentID(), lamps[i].key);
                EXPECT_FLOAT_EQ (led->getBrightness(), expected[i]);
                const auto shown = shownAt (editor, lamps[i]);
                const auto wanted = plateColour.interpolatedWith (lampColour, expected[i]);
                EXPECT_NEAR (shown.getRed(), wanted.getRed(), 3) << shown.toDisplayString (false);
                EXPECT_NEAR (shown.getGreen(), wanted.getGreen(), 3) << shown.toDisplayString (false);
            }
        }
    }
}
} // namespace velmar::gui
