// VU needle ballistics, sweep and drawn position; transformer glow layers from model and drive.
#include "tests/gui/Snapshots.h"
#include "gui/GuiConfig.h"
#include "gui/widgets/VelmarTransformerVisual.h"
#include "gui/widgets/VelmarVUNeedle.h"
#include "processor/Velmar212Processor.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace velmar::gui
{
namespace
{
    // Divides a needle angle in degrees to give the radians that std::cos and std::sin take.
    constexpr float degreesPerRadian = 57.29577951f;

    // Builds a skin element without loading a skin. The image may stay empty for tests that read
    // only decibels or angles; the drawing test passes one in.
    SkinElement needleElement (const juce::String& key, int width = 40, int height = 100, juce::Image image = {})
    {
        SkinElement element;
        element.name = "nevy-" + key;
        element.key = key;
        element.x = 300;
        element.y = 200;
        element.width = width;
        element.height = height;
        element.image = std::move (image);
        return element;
    }

    // Calls the timer callback directly, so no message loop or real time is needed. With 35
    // percent of the error closed per tick, 120 ticks leave about 0.65^120 of it, far below the
    // tolerances used here.
    void settle (VelmarVUNeedle& needle, int ticks = 120)
    {
        for (int i = 0; i < ticks; ++i)
            needle.timerCallback();
    }

    // A pale needle with a red tip block whose centre is at (20, 5) of the 40 x 100 image.
    juce::Image needleImage()
    {
        // The image starts out cleared, so whatever the two rectangles leave uncovered stays
        // transparent.
        juce::Image image (juce::Image::ARGB, 40, 100, true);
        juce::Graphics g (image);
        // The green of 230 matters: redCentroid accepts only green below 80, so the pale shaft
        // never pulls the centroid away from the tip.
        g.setColour (juce::Colour (230, 230, 220));
        g.fillRect (18, 10, 4, 60);
        g.setColour (juce::Colour (255, 0, 0));
        g.fillRect (15, 0, 10, 10);
        return image;
    }

    // Centroid of the strongly red pixels of a snapshot.
    juce::Point<float> redCentroid (const juce::Image& image)
    {
        double sx = 0, sy = 0, n = 0;
        // The thresholds leave out faint or strongly blended edge pixels, which rotation and
        // scaling produce around the tip.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() < 80)
                {
                    // Half a pixel is added because a pixel's centre lies there: columns 15 to 24
                    // average 19.5, and the block's true centre is 20.
                    sx += x + 0.5;
                    sy += y + 0.5;
                    n += 1;
                }
        // Without a red pixel the result is (-1, -1), outside the image, so a missing tip fails
        // the position check instead of dividing by zero.
        return n > 0 ? juce::Point<float> ((float) (sx / n), (float) (sy / n)) : juce::Point<float> (-1.0f, -1.0f);
    }

    /** A "gui_controls.json" read for the length of a test; the built-in tables come back after it. */
    struct ScopedGuiControls
    {
        // The loaded controls are shared state outside this object, so an instance must be a named
        // local that outlives the needles under test; an unnamed temporary would reset them at
        // once.
        explicit ScopedGuiControls (const juce::String& json)
        {
            const auto file = folder.folder.getChildFile ("gui_controls.json");
            file.replaceWithText (json);
            loadGuiControls (file);
        }
        ~ScopedGuiControls() { resetGuiControls(); }

        // As a member, the folder exists before the constructor body writes into it and is
        // destroyed only after the destructor body has reset the controls.
        test::TempFolder folder;
    };
} // namespace

TEST (VuNeedle, ClosesOnItsSourceByThirtyFivePercentPerTick)
{
    float level = 0.0f;
    VelmarVUNeedle needle (needleElement ("output-vuneedle-meter"), [&level] { return level; }, {});
    EXPECT_FLOAT_EQ (needle.getNeedleDb(), -20.0f) << "rests at the bottom before the first tick";

    // From -20 dB towards 0 dB the error is 20 x 0.65^n after n ticks.
    for (int n = 1; n <= 13; ++n)
    {
        // The source is a constant 0 dB, so one tick gives -13 dB and the second -8.45 dB.
        needle.timerCallback();
        EXPECT_NEAR (needle.getNeedleDb(), -20.0f * std::pow (0.65f, (float) n), 1e-4f) << n << " ticks";
    }
    // A literal checks the end of the series apart from the formula: 20 x 0.65^13 is about 0.074.
    EXPECT_NEAR (needle.getNeedleDb(), -0.074f, 5e-4f);
}

TEST (VuNeedle, SweepsTheMinusTwentyToPlusThreeScaleOverItsAngles)
{
    struct Row
    {
        float sourceDb;
        float expectedDeg; // default sweep 0..135 over the 23 dB from -20 to +3
    };
    // A NaN reading has to end at the bottom of the scale; if it entered the smoothed level, later
    // ticks could not bring it back to a number.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        { 0.0f, 117.391304f }, // 20/23 of the sweep
        { -8.5f, 67.5f },      // half way
        { -20.0f, 0.0f },
        { -60.0f, 0.0f },      // the processor's resting reading
        { 3.0f, 135.0f },
        { 12.0f, 135.0f },
        { nan, 0.0f },
    };
    for (const auto& row : rows)
    {
        // A new needle per row starts from -20 dB, so no row depends on where the one before it
        // ended. Half way is (-8.5 + 20) / 23 = 0.5, giving 67.5 degrees.
        VelmarVUNeedle needle (needleElement ("input-vuneedle-meter"), [&row] { return row.sourceDb; }, {});
        settle (needle);
        EXPECT_NEAR (needle.getAngleDeg(), row.expectedDeg, 1e-3f) << row.sourceDb << " dB";
    }

    VelmarVUNeedle silent (needleElement ("input-vuneedle-meter"), {}, {});
    settle (silent);
    EXPECT_FLOAT_EQ (silent.getNeedleDb(), -20.0f) << "a needle without a source stays down";
}

TEST (VuNeedle, TakesItsSweepAndPivotFromTheSkinsGeometry)
{
    // One entry covers both meters: the angles are common to them, while the pivot keys are
    // separate for input and output. The output Y offset is left out on purpose so that its
    // default of 7 shows through.
    const ScopedGuiControls controls (R"({ "vu_per_skin": { "amok": { "minAngleDeg": -45, "maxAngleDeg": 45,
        "inputPivotOffsetX": 10, "inputPivotOffsetY": 3, "outputPivotOffsetX": 30 } } })");

    struct Row
    {
        const char* key;
        const char* skin;
        float minDeg, maxDeg, pivotX, pivotY;
    };
    const Row rows[] = {
        { "input-vuneedle-meter", "amok", -45.0f, 45.0f, 10.0f, 3.0f },
        { "output-vuneedle-meter", "amok", -45.0f, 45.0f, 30.0f, 7.0f }, // unlisted numbers keep their defaults
        { "input-vuneedle-meter", "nevy", 0.0f, 135.0f, 25.0f, 7.0f },   // a skin with no entry
        { "output-vuneedle-meter", "", 0.0f, 135.0f, 25.0f, 7.0f },      // no skin name: the defaults
    };
    for (const auto& row : rows)
    {
        VelmarVUNeedle needle (needleElement (row.key), [] { return 0.0f; }, row.skin);
        EXPECT_FLOAT_EQ (needle.getMinAngleDeg(), row.minDeg) << row.key << " in " << row.skin;
        EXPECT_FLOAT_EQ (needle.getMaxAngleDeg(), row.maxDeg) << row.key << " in " << row.skin;
        EXPECT_EQ (needle.getPivotOffset(), juce::Point<float> (row.pivotX, row.pivotY)) << row.key << " in " << row.skin;
        settle (needle);
        // At 0 dB the needle stands 20/23 of the way through whichever sweep applies; for -45 to
        // 45 degrees that is about 33.26.
        EXPECT_NEAR (needle.getAngleDeg(), row.minDeg + (row.maxDeg - row.minDeg) * 20.0f / 23.0f, 1e-3f);
    }
}

TEST (VuNeedle, DrawsTheNeedleTurnedClockwiseAboutItsPivot)
{
    struct Row
    {
        float sourceDb;
        float windowScale;
    };
    // These levels settle at 0, about 117.4, 67.5 and 135 degrees, so both ends of the sweep and
    // two angles between are drawn, two of them in a scaled window.
    const Row rows[] = { { -20.0f, 1.0f }, { 0.0f, 1.0f }, { -8.5f, 0.5f }, { 3.0f, 0.75f } };

    juce::Image sheet (juce::Image::ARGB, 4 * 200, 260, true);
    for (int column = 0; column < 4; ++column)
    {
        const auto& row = rows[column];
        VelmarVUNeedle needle (needleElement ("output-vuneedle-meter", 40, 100, needleImage()),
                               [&row] { return row.sourceDb; }, {});
        const auto c = row.windowScale;
        // The 40 x 100 element with its margins makes 200 x 260; at scale 0.5 the component is 100
        // x 130.
        needle.setBounds (0, 0, juce::roundToInt (200 * c), juce::roundToInt (260 * c)); // element plus 80 all round
        settle (needle);

        // The tip's centre (20, 5) of the image turned about the pivot: the element's centre (20, 50)
        // moved by (25, 7), all offset by the 80-pixel margin and scaled by the window scale.
        const auto angle = needle.getAngleDeg() / degreesPerRadian;
        const juce::Point<float> pivot (45.0f + 80.0f, 57.0f + 80.0f), tip (20.0f + 80.0f, 5.0f + 80.0f);
        const auto d = tip - pivot;
        // With y pointing down, this form of the rotation turns clockwise on screen. At -8.5 dB
        // the tip lies (-25, -52) from the pivot, turns by 67.5 degrees to about (163.5, 94.0),
        // and is halved to (81.7, 47.0).
        const juce::Point<float> expected ((pivot.x + d.x * std::cos (angle) - d.y * std::sin (angle)) * c,
                                           (pivot.y + d.x * std::sin (angle) + d.y * std::cos (angle)) * c);

        const auto shot = needle.createComponentSnapshot (needle.getLocalBounds(), true, 1.0f);
        const auto found = redCentroid (shot);
        // One pixel of slack allows for resampling and edge blending in the turned tip.
        EXPECT_NEAR (found.x, expected.x, 1.0f) << row.sourceDb << " dB at scale " << c;
        EXPECT_NEAR (found.y, expected.y, 1.0f) << row.sourceDb << " dB at scale " << c;

        juce::Graphics g (sheet);
        g.setColour (juce::Colour (40, 40, 48));
        g.fillRect (column * 200, 0, 200, 260);
        // The yellow dot marks the expected pivot. It is painted before the snapshot, so the
        // needle is drawn over it.
        g.setColour (juce::Colours::yellow);
        g.fillEllipse (column * 200 + pivot.x * c - 2.0f, pivot.y * c - 2.0f, 4.0f, 4.0f);
        g.drawImageAt (shot, column * 200, 0);
    }
    guitest::saveSnapshotIfAsked (sheet, "vu-needle-levels");
}

//==============================================================================
class TransformerVisualTest : public ::testing::Test
{
protected:
    // Takes a value in the parameter's own units and converts it to the 0 to 1 range that
    // setValueNotifyingHost expects. The id must exist, as the pointer is used directly.
    void setReal (const char* id, float value)
    {
        auto* p = apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Model and heat choose which layer this is; the live parameters decide how bright it is. Set
    // them before calling when the test needs a layer that starts at its target.
    std::unique_ptr<VelmarTransformerVisual> layer (int model, int heat, juce::Image image = {})
    {
        SkinElement element;
        element.key = "inputtransformer-layer-visual";
        element.width = 60;
        element.height = 40;
        element.image = std::move (image);
        return std::make_unique<VelmarTransformerVisual> (apvts, element, "inputtransformer-model",
                                                          "inputtransformer-drive", model, heat);
    }

    // Must stay declared before apvts, which is initialised from it.
    Velmar212Processor processor;
    juce::AudioProcessorValueTreeState& apvts = processor.getValueTreeState();
};

TEST_F (TransformerVisualTest, HeatLayersCrossFadeWithDriveForTheChosenModelOnly)
{
    struct Row
    {
        float drive;
        float cold, warm, hot;
    };
    // Up to 100 the cold layer is full and warm is drive / 100. Above 100 cold is off, warm is
    // full and hot is (drive - 100) / 100, so 101 tests the switch just past the boundary.
    const Row rows[] = {
        { 0.0f, 1.0f, 0.0f, 0.0f },  { 50.0f, 1.0f, 0.5f, 0.0f },  { 100.0f, 1.0f, 1.0f, 0.0f },
        { 101.0f, 0.0f, 1.0f, 0.01f }, { 150.0f, 0.0f, 1.0f, 0.5f }, { 200.0f, 0.0f, 1.0f, 1.0f },
    };
    setReal ("inputtransformer-model", 2.0f);
    for (const auto& row : rows)
    {
        setReal ("inputtransformer-drive", row.drive);
        const float expected[] = { row.cold, row.warm, row.hot };
        for (int heat = 0; heat < 3; ++heat)
        {
            // The layer is rebuilt after the drive change, so its brightness is read without a
            // fade in between.
            const auto shown = layer (2, heat);
            EXPECT_NEAR (shown->getBrightness(), expected[heat], 1e-5f) << "drive " << row.drive << ", heat " << heat
                                                                        << ": starts at its target";
            EXPECT_FLOAT_EQ (layer (1, heat)->getBrightness(), 0.0f) << "another model's layer stays dark";
        }
        EXPECT_FLOAT_EQ (layer (2, 3)->getBrightness(), 0.0f) << "no fourth heat";
    }
}

TEST_F (TransformerVisualTest, MissingParametersReadAsModelZeroAtNoDrive)
{
    SkinElement element;
    for (const auto& [heat, expected] : { std::pair { 0, 1.0f }, { 1, 0.0f }, { 2, 0.0f } })
    {
        // Neither id exists in the tree. Model zero with no drive lights the cold layer alone,
        // which is why only heat 0 expects 1.
        VelmarTransformerVisual visual (apvts, element, "no-such-model", "no-such-drive", 0, heat);
        EXPECT_FLOAT_EQ (visual.getBrightness(), expected) << "heat " << heat;
    }
}

TEST_F (TransformerVisualTest, ModelSwitchFromAnotherThreadFadesTheLayersAtTheNextTicks)
{
    setReal ("inputtransformer-model", 2.0f);
    setReal ("inputtransformer-drive", 50.0f);
    // Built before the switch, these start at 1, 0.5, 0 and 0, the values the fades below set out
    // from.
    auto oldCold = layer (2, 0), oldWarm = layer (2, 1), newCold = layer (3, 0), newWarm = layer (3, 1);
    ASSERT_FLOAT_EQ (oldWarm->getBrightness(), 0.5f);

    // Host automation on the audio thread; nothing is dispatched on the message thread here.
    std::thread audio ([this] { setReal ("inputtransformer-model", 3.0f); });
    // Joining first ensures the parameter change is complete before a tick reads it.
    audio.join();

    for (auto* visual : { oldCold.get(), oldWarm.get(), newCold.get(), newWarm.get() })
        visual->timerCallback();
    // A tick covers 22 percent of the remaining distance: 1 falls to 0.78 and 0.5 to 0.39, while
    // the new layers rise from 0 to 0.22 and 0.11.
    EXPECT_NEAR (oldCold->getBrightness(), 0.78f, 1e-5f);
    EXPECT_NEAR (oldWarm->getBrightness(), 0.39f, 1e-5f);
    EXPECT_NEAR (newCold->getBrightness(), 0.22f, 1e-5f);
    EXPECT_NEAR (newWarm->getBrightness(), 0.11f, 1e-5f);

    for (auto* visual : { oldCold.get(), oldWarm.get(), newCold.get(), newWarm.get() })
        visual->timerCallback();
    // The second step works on what is left: 0.78 x 0.78 = 0.6084, and 0.22 + 0.22 x 0.78 =
    // 0.3916.
    EXPECT_NEAR (oldCold->getBrightness(), 0.6084f, 1e-5f);
    EXPECT_NEAR (newCold->getBrightness(), 0.3916f, 1e-5f);

    for (int i = 0; i < 200; ++i)
        newWarm->timerCallback();
    // Compared without a tolerance, so a fade that stops just short of its target fails.
    EXPECT_EQ (newWarm->getBrightness(), 0.5f) << "settles exactly";
}

TEST_F (TransformerVisualTest, PaintsItsGlowAtItsBrightnessAndTakesNoClicks)
{
    juce::Image glow (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (glow);
        g.setGradientFill (juce::ColourGradient (juce::Colour (255, 150, 40), 30.0f, 20.0f,
                                                 juce::Colour (255, 60, 0).withAlpha (0.0f), 0.0f, 0.0f, true));
        g.fillAll();
        g.setColour (juce::Colour (255, 170, 60));
        // The core is centred on (30, 20), which stretching to 120 x 80 moves to (60, 40), the
        // pixel sampled below. Being opaque, its alpha there shows the layer's brightness
        // directly.
        g.fillEllipse (22.0f, 12.0f, 16.0f, 16.0f); // an opaque core
    }

    setReal ("inputtransformer-model", 2.0f);
    juce::Image sheet (juce::Image::ARGB, 3 * 120, 80, true);
    // Warm at drive 50 has brightness 0.5, so alpha is about 128; at 100 it is 255. Cold at 150 is
    // off and must paint nothing.
    const std::pair<float, int> rows[] = { { 50.0f, 128 }, { 100.0f, 255 }, { 150.0f, 0 } }; // the warm layer, then cold at 150
    for (int i = 0; i < 3; ++i)
    {
        setReal ("inputtransformer-drive", rows[i].first);
        auto visual = layer (2, i < 2 ? 1 : 0, glow);
        visual->setBounds (0, 0, 120, 80); // stretched to its bounds
        // Both flags start true, so the checks pass only if the call really writes false.
        bool self = true, children = true;
        visual->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);

        const auto shot = visual->createComponentSnapshot (visual->getLocalBounds(), true, 1.0f);
        EXPECT_NEAR ((int) shot.getPixelAt (60, 40).getAlpha(), rows[i].second, 3) << "drive " << rows[i].first;
        juce::Graphics g (sheet);
        g.drawImageAt (shot, i * 120, 0);
    }
    guitest::saveSnapshotIfAsked (sheet, "transformer-glow");
}
} // namespace velmar::gui
