// Widget building on one fixture skin: which group each element lands in, which LEDs the timer feeds
// and from which taps, the stacking order of what was built, and clicks reaching the parameters.
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmar::gui
{
namespace
{
    using guitest::EditorHarness;
    using guitest::ScopedResources;
    using guitest::SkinFolderBuilder;

    // Writes two skins: "amok" so that the folder qualifies as a skins folder, and "nevy" with the
    // elements the tests look for. The order of the calls is the file order, and the group lists
    // and stacking checks below depend on it, so an element added here has to be added to those
    // lists too.
    void writeFixtureSkin (const juce::File& skins)
    {
        SkinFolderBuilder (skins, "amok").element ("faceplate", 0, 0, 800, 400, juce::Colours::grey).write();
        SkinFolderBuilder (skins, "nevy")
            .element ("faceplate", 0, 0, 800, 400, juce::Colours::darkgrey)
            .element ("input-gain-knob", 100, 150, 40, 40, juce::Colours::yellow)
            .element ("eq-midhigh-gain-knob", 160, 150, 40, 40)
            .element ("eq-mid-gain-knob", 220, 150, 40, 40)
            .element ("bogus-knob", 280, 150, 40, 40)
            .element ("filter-enable-led", 100, 220, 10, 10)
            .element ("output-autogain-led", 115, 220, 10, 10)
            .element ("input-varnex-B-button", 130, 220, 10, 10)
            .element ("input-L-0-led", 145, 220, 10, 10)
            .element ("input-R-0-led", 160, 220, 10, 10)
            .element ("input-clip-led", 175, 220, 10, 10)
            .element ("eq-clip-led", 190, 220, 10, 10)
            .element ("input-L-clip-led", 205, 220, 10, 10)
            .element ("subcomp-3-led-R", 220, 220, 10, 10)
            .element ("compressor-led-L", 235, 220, 10, 10)
            .element ("width-foo-led", 250, 220, 10, 10)
            .element ("width-0-led", 265, 220, 10, 10)
            .element ("output-clip-led", 280, 220, 10, 10)
            .element ("input-vuneedle-meter", 400, 150, 60, 40)
            .element ("output-vuneedle-meter", 470, 150, 60, 40)
            .element ("input-vuneedlecover-visualfix", 400, 150, 60, 40)
            .element ("inputtransformer-c9049-hot-visual", 540, 150, 30, 30)
            .element ("outputtransformer-a2503-cold-visual", 580, 150, 30, 30)
            .element ("filter-model-selector", 620, 150, 40, 40)
            .element ("eq-model-selector", 680, 150, 40, 40)
            .element ("hfsoftclip-model-switch", 600, 300, 20, 20)
            .element ("eq-sharp-button", 560, 300, 20, 20)
            .element ("output-guide-click-area", 650, 300, 40, 20)
            .element ("output-handle-bonus-skin-click-area", 700, 300, 40, 20)
            .element ("decor", 300, 300, 20, 20, juce::Colours::blue)
            .write();
    }

    // Turns a group into its component IDs, which hold the element keys, so a test can compare
    // membership and order in one step and a failure prints the names.
    template <typename Group>
    juce::StringArray idsOf (const Group& group)
    {
        juce::StringArray ids;
        for (int i = 0; i < group.size(); ++i)
            ids.add (group[i]->getComponentID());
        return ids;
    }

    // Bindings are not pointers to components, so the template above could not read them. A plain
    // function is preferred over a template that matches equally well, so the call lands here.
    juce::StringArray idsOf (const std::vector<LedBinding>& bindings)
    {
        juce::StringArray ids;
        for (const auto& b : bindings)
            ids.add (b.led->getComponentID());
        return ids;
    }

    juce::StringArray idsOf (const std::vector<VelmarLED*>& leds)
    {
        juce::StringArray ids;
        for (const auto* led : leds)
            ids.add (led->getComponentID());
        return ids;
    }

    // Throws instead of returning an empty binding, so a missing lamp fails the test with its name
    // in the message. The reference points into the list passed in and lasts no longer than that
    // list.
    const LedBinding& bindingOf (const std::vector<LedBinding>& bindings, const juce::String& id)
    {
        for (const auto& b : bindings)
            if (b.led->getComponentID() == id)
                return b;
        throw std::runtime_error (("no binding " + id).toStdString());
    }

    /** Taps that answer distinct values, so a source shows which one it reads. */
    struct TapValues
    {
        // Right is the louder channel here and left is the louder one on the output. Together they
        // show that a whole-strip lamp weighs both channels instead of reading a fixed one.
        float inputPeak[2] { -30.0f, -1.0f };
        float outputPeak[2] { -2.0f, -40.0f };
        float eqPeak = -7.0f;
        float subCompR = 4.0f, compressorL = 6.0f;
        bool stereo = true;

        // Each function reads this object when it is called, so a test can change a value after
        // the editor is open and see it at the next read. The object has to live as long as the
        // taps are being called.
        void install (MeteringTaps& t)
        {
            // Channel 0 is the left, and other numbers read the right, which keeps the index
            // inside the array.
            t.getInputPeakDb = [this] (int ch) { return inputPeak[ch == 0 ? 0 : 1]; };
            t.getOutputPeakDb = [this] (int ch) { return outputPeak[ch == 0 ? 0 : 1]; };
            t.getEqInputPeakDb = [this] { return eqPeak; };
            t.getSubCompGainReductionR = [this] { return subCompR; };
            t.getCompressorGainReductionL = [this] { return compressorL; };
            t.isStereo = [this] { return stereo; };
        }
    };

    // Members are destroyed in reverse order, so the harness goes before the skin folders it was
    // reading from. SetUp writes the skin after both exist and before a test opens the editor,
    // which is when the widgets are built.
    struct WidgetBuilding : public ::testing::Test
    {
        void SetUp() override { writeFixtureSkin (resources.skins()); }

        ScopedResources resources;
        EditorHarness harness;
    };
} // namespace

// Checks the sorting of elements into groups by their names. A lamp appears in the list of lamps
// and, if the timer feeds it, in a second list that says how.
TEST_F (WidgetBuilding, ElementsLandInTheirGroupsInFileOrder)
{
    auto& editor = harness.open();
    ASSERT_TRUE (editor.getSkin().loaded);

    EXPECT_EQ (idsOf (editor.getKnobs()), juce::StringArray ("input-gain-knob", "eq-midhigh-gain-knob", "eq-mid-gain-knob"));
    // "input-varnex-B-button" is here and also in the buttons below: one element gives a lamp and
    // a click area.
    EXPECT_EQ (idsOf (editor.getLeds()),
               juce::StringArray ({ "filter-enable-led", "output-autogain-led", "input-varnex-B-button", "input-L-0-led",
                                    "input-R-0-led", "input-clip-led", "eq-clip-led", "input-L-clip-led",
                                    "subcomp-3-led-R", "compressor-led-L", "width-foo-led", "width-0-led",
                                    "output-clip-led" }));
    EXPECT_EQ (idsOf (editor.getVuNeedles()), juce::StringArray ("input-vuneedle-meter", "output-vuneedle-meter"));
    EXPECT_EQ (idsOf (editor.getVuCoverLayers()), juce::StringArray ("input-vuneedlecover-visualfix"));
    EXPECT_EQ (idsOf (editor.getTransformerVisuals()),
               juce::StringArray ("inputtransformer-c9049-hot-visual", "outputtransformer-a2503-cold-visual"));
    EXPECT_EQ (idsOf (editor.getSelectors()), juce::StringArray ("filter-model-selector", "eq-model-selector"));
    EXPECT_EQ (idsOf (editor.getButtons()),
               juce::StringArray ({ "input-varnex-B-button", "hfsoftclip-model-switch", "eq-sharp-button",
                                    "output-guide-click-area", "output-handle-bonus-skin-click-area" }));

    EXPECT_EQ (idsOf (editor.getDimmableLeds()), juce::StringArray ("filter-enable-led"));
    // "input-L-clip-led" counts as a level lamp because it belongs to one channel, while the clip
    // lamps without a channel in their name form the next group.
    EXPECT_EQ (idsOf (editor.getLevelLedBindings()), juce::StringArray ("input-L-0-led", "input-R-0-led", "input-L-clip-led"));
    EXPECT_EQ (idsOf (editor.getClipLedBindings()), juce::StringArray ("input-clip-led", "eq-clip-led", "output-clip-led"));
    EXPECT_EQ (idsOf (editor.getGainReductionLedBindings()), juce::StringArray ("subcomp-3-led-R", "compressor-led-L"));
    // "width-foo-led" has no number in the middle and still joins the width lamps.
    EXPECT_EQ (idsOf (editor.getWidthLeds()), juce::StringArray ("width-foo-led", "width-0-led"));

    // The name ends like a knob, but no widget may come of it, in contrast to the three knobs
    // above.
    EXPECT_EQ (harness.child ("bogus-knob"), nullptr);
    EXPECT_EQ (harness.child ("decor"), nullptr) << "a key no rule knows is only painted";
}

TEST_F (WidgetBuilding, LedSourcesReadTheirTapsAndSwitches)
{
    TapValues values;
    // Installed before the editor opens, because the sources are made while the widgets are built.
    values.install (harness.taps);
    auto& editor = harness.open();
    const auto& level = editor.getLevelLedBindings();
    const auto& clip = editor.getClipLedBindings();
    const auto& reduction = editor.getGainReductionLedBindings();

    // The values pass through unchanged, so they can be compared exactly.
    EXPECT_EQ (bindingOf (level, "input-L-0-led").source(), -30.0f);
    EXPECT_EQ (bindingOf (level, "input-R-0-led").source(), -1.0f);

    // The whole-strip clip lamps light for a clip on either channel.
    EXPECT_EQ (bindingOf (clip, "input-clip-led").source(), -1.0f);
    EXPECT_EQ (bindingOf (clip, "output-clip-led").source(), -2.0f);
    // Now the left is the louder, 0.5 against -1, and the same source follows without being
    // rebuilt.
    values.inputPeak[0] = 0.5f;
    EXPECT_EQ (bindingOf (clip, "input-clip-led").source(), 0.5f);

    // The switch is looked up at each read: the tap goes on answering -7, and the source passes it
    // on or replaces it with -120.
    harness.setParameter ("eq-enable", 1.0f);
    EXPECT_EQ (bindingOf (clip, "eq-clip-led").source(), -7.0f);
    harness.setParameter ("eq-enable", 0.0f);
    EXPECT_EQ (bindingOf (clip, "eq-clip-led").source(), -120.0f) << "a section that is off shows no clip";

    harness.setParameter ("subcomp-enable", 1.0f);
    harness.setParameter ("compressor-enable", 1.0f);
    EXPECT_EQ (bindingOf (reduction, "subcomp-3-led-R").source(), 4.0f);
    EXPECT_EQ (bindingOf (reduction, "compressor-led-L").source(), 6.0f);
    harness.setParameter ("compressor-enable", 0.0f);
    EXPECT_EQ (bindingOf (reduction, "compressor-led-L").source(), 0.0f) << "off reads as no reduction";

    // Mono: the right channel reads as silence and as no reduction; the clip lamps watch the left.
    values.stereo = false;
    values.inputPeak[0] = -20.0f;
    EXPECT_EQ (bindingOf (level, "input-R-0-led").source(), -120.0f);
    EXPECT_EQ (bindingOf (reduction, "subcomp-3-led-R").source(), 0.0f);
    EXPECT_EQ (bindingOf (clip, "input-clip-led").source(), -20.0f);
}

// Opens the editor without a single tap installed. The lamps must still be built and bound, with
// an empty source in place of a function.
TEST_F (WidgetBuilding, UnsetTapsLeaveBindingsWithoutSources)
{
    auto& editor = harness.open();
    // Pointers to the lists avoid copying them, so the bindings checked are the ones the timer
    // uses.
    for (const auto* list : { &editor.getLevelLedBindings(), &editor.getClipLedBindings(), &editor.getGainReductionLedBindings() })
        for (const auto& binding : *list)
        {
            EXPECT_NE (binding.led, nullptr);
            EXPECT_FALSE ((bool) binding.source) << binding.led->getComponentID();
        }
    // Calling an empty std::function throws, so this tick would fail the test if a binding were
    // not skipped.
    editor.timerCallback(); // skips every binding without a source
}

TEST_F (WidgetBuilding, TimerSilencesClipLampsAndDimsSwitchesWhileProcessingIsOff)
{
    TapValues values;
    // 0 dB on both input channels and on the EQ, enough to light the clip lamps.
    values.inputPeak[0] = values.inputPeak[1] = 0.0f;
    values.eqPeak = 0.0f;
    values.install (harness.taps);
    bool active = true;
    // Captured by reference, so the switch can be thrown between two ticks while the editor stays
    // open.
    harness.taps.isProcessingActive = [&active] { return active; };
    auto& editor = harness.open();
    harness.setParameter ("eq-enable", 1.0f);
    // The target is what a lamp is heading for, so the checks below need not wait for it to fade
    // there.
    auto led = [&] (const char* id) { return dynamic_cast<VelmarLED*> (harness.child (id)); };

    editor.timerCallback();
    EXPECT_EQ (led ("input-clip-led")->getTarget(), 1.0f);
    EXPECT_EQ (led ("eq-clip-led")->getTarget(), 1.0f);
    EXPECT_FALSE (led ("filter-enable-led")->isDimmed());
    // Remembered instead of spelled out, because the point is that it stays the same when
    // processing stops.
    const float ladder = led ("input-L-0-led")->getTarget();

    active = false;
    editor.timerCallback();
    EXPECT_EQ (led ("input-clip-led")->getTarget(), 0.0f) << "clip lamps read -120 dB while off";
    EXPECT_EQ (led ("eq-clip-led")->getTarget(), 0.0f);
    EXPECT_TRUE (led ("filter-enable-led")->isDimmed());
    EXPECT_FALSE (led ("output-autogain-led")->isDimmed()) << "only the section switches dim";
    EXPECT_EQ (led ("input-L-0-led")->getTarget(), ladder) << "level ladders keep following their taps";

    // Dimming has to be undone by the next tick, so it follows the present state and does not
    // stick.
    active = true;
    editor.timerCallback();
    EXPECT_FALSE (led ("filter-enable-led")->isDimmed());
}

// JUCE draws children in index order, so a higher index lies further in front and also gets the
// mouse first. The checks compare the extremes of two groups: if the lowest of one is above the
// highest of the other, the whole groups are in order.
TEST_F (WidgetBuilding, LaterWidgetsLieAboveEarlierOnesAndThePresetBarAboveAll)
{
    auto& editor = harness.open();
    auto indexOf = [&] (const juce::Component* c) { return editor.getIndexOfChildComponent (c); };

    // The starting values lie outside the possible indices, so the first component met replaces
    // them.
    int highestLamp = -1, lowestClip = 1 << 30;
    for (int i = 0; i < editor.getLeds().size(); ++i)
    {
        const auto* led = editor.getLeds()[i];
        const bool isClip = std::any_of (editor.getClipLedBindings().begin(), editor.getClipLedBindings().end(),
                                         [led] (const LedBinding& b) { return b.led == led; });
        if (isClip)
            lowestClip = std::min (lowestClip, indexOf (led));
        else
            highestLamp = std::max (highestLamp, indexOf (led));
    }
    EXPECT_GT (lowestClip, highestLamp) << "clip lamps lie above the other lamps";

    // Measured against the last needle in the skin, so the cover lies above that one as well as
    // above the needle it belongs to.
    EXPECT_GT (indexOf (harness.child ("input-vuneedlecover-visualfix")), indexOf (harness.child ("output-vuneedle-meter")));

    int highestWidget = -1, lowestButton = 1 << 30;
    for (auto* c : editor.getChildren())
    {
        const bool isButton = dynamic_cast<VelmarButton*> (c) != nullptr;
        // Overlays are left out of the widget range. They lie in front of the click areas by
        // design, and counting them would make the comparison below fail.
        const bool isOverlay = c == editor.getPresetBar() || c == editor.getDimVeil() || c == editor.getGuidePopup()
                               || c == editor.getCornerHandle();
        if (isButton)
            lowestButton = std::min (lowestButton, indexOf (c));
        else if (! isOverlay)
            highestWidget = std::max (highestWidget, indexOf (c));
    }
    EXPECT_GT (lowestButton, highestWidget) << "click areas lie above every widget";
    EXPECT_GT (indexOf (editor.getPresetBar()), highestWidget);
    EXPECT_GT (indexOf (editor.getPresetBar()), lowestButton);
    // The corner handle is the very last child, so it stays within reach even where the preset bar
    // is.
    EXPECT_EQ (indexOf (editor.getCornerHandle()), editor.getNumChildComponents() - 1);
}

TEST_F (WidgetBuilding, WidgetsAreLaidOutOnTheirWidenedRectangles)
{
    // Has to be set before the editor opens, which is when the stored width is turned into a
    // scale: 992 / 800 = 1.24.
    harness.storedWidth = 992; // canvas 800 wide: scale 1.24, no product lands on a half
    auto& editor = harness.open();
    ASSERT_FLOAT_EQ (editor.getScale(), 1.24f);

    struct Case { const char* id; juce::Rectangle<int> expected; };
    // Position and size are scaled and rounded each on its own. The knob's 142 and 56 give 176.08
    // and 69.44, so 176 and 69. Rounding its lower edge instead, 198 * 1.24 = 245.52, would give
    // 246 and a height of 70.
    const Case cases[] = {
        // knob (100, 150, 40, 40) widened by 30 and 8: (70, 142, 100, 56)
        { "input-gain-knob", { 87, 176, 124, 69 } },
        { "filter-enable-led", { 124, 273, 12, 12 } },
        // needle (400, 150, 60, 40) widened by 80: (320, 70, 220, 200)
        { "input-vuneedle-meter", { 397, 87, 273, 248 } },
        { "input-vuneedlecover-visualfix", { 496, 186, 74, 50 } },
        // selector (620, 150, 40, 40) widened by 20 and 12: (600, 138, 80, 64)
        { "filter-model-selector", { 744, 171, 99, 79 } },
        { "eq-sharp-button", { 694, 372, 25, 25 } },
    };
    for (const auto& c : cases)
    {
        // Stops the test on a missing widget, since the next line goes through the pointer.
        ASSERT_NE (harness.child (c.id), nullptr) << c.id;
        EXPECT_EQ (harness.child (c.id)->getBounds(), c.expected) << c.id;
    }
}

// Follows a click the whole way: the front component at that spot is the click area, and pressing
// it changes the processor's parameter.
TEST_F (WidgetBuilding, ClicksReachTheirParameters)
{
    auto& editor = harness.open();
    auto* button = editor.getButtons()[0];
    ASSERT_EQ (button->getComponentID(), "input-varnex-B-button");
    EXPECT_EQ (editor.getComponentAt (button->getBounds().getCentre()), button)
        << "the click area lies above the lamp built from the same element";

    // Starts from a known 0, so the value 1 at the end can only come from the click.
    harness.setParameter ("input-varnex", 0.0f);
    // Press and release are sent to the button directly, at a point inside it, so no window or
    // real mouse is needed.
    button->mouseDown (guitest::mouseAt (*button, { 2.0f, 2.0f }));
    button->mouseUp (guitest::mouseAt (*button, { 2.0f, 2.0f }));
    EXPECT_EQ (harness.processor.getValueTreeState().getRawParameterValue ("input-varnex")->load(), 1.0f);
}
} // namespace velmar::gui
