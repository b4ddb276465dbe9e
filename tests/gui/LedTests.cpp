// LEDs: what lights each kind, how the lamp fades towards it, dimming, clicks as host gestures, and
// parameter changes arriving from a thread other than the message thread.
#include "tests/gui/Snapshots.h"
#include "gui/widgets/VelmarLED.h"
#include "processor/Velmar212Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velmar::gui
{
namespace
{
    // The radial gradient is opaque and the ellipse is inset by one pixel, so the centre has alpha
    // 255 while the corners stay transparent. The paint test reads exactly those two places: pixel
    // (12, 12) for brightness and pixel (0, 0) for stray painting.
    juce::Image lampImage (int size = 24)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const auto bounds = image.getBounds().toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (255, 214, 120), bounds.getCentre(),
                                                 juce::Colour (200, 60, 10), { 0.0f, 0.0f }, true));
        g.fillEllipse (bounds.reduced (1.0f));
        return image;
    }

    // The key is the part that matters to a level ladder lamp, which takes its threshold from it.
    // The image may stay empty for tests that look only at target and brightness; the paint test
    // passes a real one.
    SkinElement ledElement (const juce::String& key, juce::Image image = {})
    {
        SkinElement element;
        element.name = "nevy-" + key;
        element.key = key;
        element.width = 24;
        element.height = 24;
        element.image = std::move (image);
        return element;
    }

    // Meter lamps get no parameter id, because their reading comes in through setLevel. stepIndex
    // matters to the gain-reduction ladder and ladderIndex to the width ladder; other kinds leave
    // them at 0. Smoothing is slow unless asked otherwise, so tests that need a settled lamp must
    // tick many times.
    LedConfig meterConfig (LedKind kind, int stepIndex = 0, int ladderIndex = 0, bool fast = false)
    {
        LedConfig config;
        config.kind = kind;
        config.stepIndex = stepIndex;
        config.ladderIndex = ladderIndex;
        config.fastSmoothing = fast;
        return config;
    }

    // Fast smoothing is fixed here, which is why the parameter tests expect a brightness of 0.55
    // after one tick in either direction. Clicks are off by default, so a test that sends gestures
    // has to ask for them.
    LedConfig parameterConfig (LedKind kind, const juce::String& paramId, int choiceIndex = 0, bool invert = false,
                               bool clickable = false)
    {
        LedConfig config;
        config.kind = kind;
        config.paramId = paramId;
        config.choiceIndex = choiceIndex;
        config.invert = invert;
        config.fastSmoothing = true;
        config.clickable = clickable;
        return config;
    }

    // Calls the timer callback directly, so the tests need neither a running timer nor a message
    // loop, and each call is exactly one smoothing step. That makes brightness after n ticks a
    // fixed number rather than a matter of timing.
    void tick (VelmarLED& led, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            led.timerCallback();
    }

    // Builds a single, undragged left click with the component as both event target and
    // originator. Press position and current position are the same, and so are the two times.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position,
                 now, 1, false };
    }

    // The handlers are called directly, bypassing JUCE's hit testing. A lamp built without clicks
    // therefore still receives both calls and must ignore them itself, which the last two rows of
    // the click test rely on.
    void click (VelmarLED& led)
    {
        const auto event = mouseAt (led, { 5.0f, 5.0f });
        led.mouseDown (event);
        led.mouseUp (event);
    }

    /** Every gesture edge and value the host would see from one parameter, in order. */
    struct HostRecorder : juce::AudioProcessorParameter::Listener
    {
        explicit HostRecorder (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
        ~HostRecorder() override { param.removeListener (this); }

        void parameterValueChanged (int, float value) override
        {
            // The value is the normalised 0..1 one, not the real one, written with three decimals
            // so whole event lists can be compared as strings. Index 1 of input-varnex, for
            // example, appears as "value 0.500".
            events.push_back ("value " + juce::String (value, 3).toStdString());
        }
        void parameterGestureChanged (int, bool starting) override
        {
            events.push_back (starting ? "begin" : "end");
            // depth is the number of gestures open now and must return to 0; deepest keeps the
            // highest count seen, so a nested gesture still shows up after it has closed. Clearing
            // events resets neither.
            depth += starting ? 1 : -1;
            deepest = std::max (deepest, depth);
        }

        juce::AudioProcessorParameter& param;
        std::vector<std::string> events;
        int depth = 0;
        int deepest = 0;
    };

    class LedTest : public ::testing::Test
    {
    protected:
        // The pointer is dereferenced unchecked, so the id must exist in the processor's tree. The
        // test for an absent parameter avoids this helper and gives the id only to the LED.
        juce::RangedAudioParameter& param (const char* id) { return *apvts.getParameter (id); }
        // Takes a value in the parameter's own units, such as a choice index, and converts it to
        // 0..1 before notifying. It opens no gesture, so a recorder would see only a value event
        // from it.
        void setReal (const char* id, float value)
        {
            auto& p = param (id);
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }
        float real (const char* id) { return apvts.getRawParameterValue (id)->load(); }

        // Must stay declared before apvts: members are initialised in declaration order, and the
        // reference is obtained from the processor.
        Velmar212Processor processor;
        juce::AudioProcessorValueTreeState& apvts = processor.getValueTreeState();
    };
} // namespace

TEST (LedThreshold, ComesFromTheFirstAllDigitTokenOfTheKey)
{
    struct Row
    {
        const char* key;
        float expected; // NaN: no threshold
    };
    const auto none = std::numeric_limits<float>::quiet_NaN();
    // The number is negated to give dB, so "3" means -3. The double dash in "input-L--06-led"
    // leaves an empty token that must not count as a number, and the leading zero is harmless. In
    // "output-L-3a-9-led" the token "3a" is passed over because of its letter, and 9 is used.
    const Row rows[] = {
        { "input-L-3-led", -3.0f },     { "output-R-12-led", -12.0f }, { "input-L--06-led", -6.0f },
        { "output-L-3a-9-led", -9.0f }, { "input-L-led", none },      { "input-R-x-led", none },
    };
    for (const auto& row : rows)
    {
        const auto threshold = ledThresholdFromKey (row.key);
        // NaN compares unequal to everything, itself included, so the rows without a threshold
        // need their own check.
        if (std::isnan (row.expected))
            EXPECT_TRUE (std::isnan (threshold)) << row.key;
        else
            EXPECT_FLOAT_EQ (threshold, row.expected) << row.key;
    }
}

TEST_F (LedTest, MeterKindsLightFromTheirReading)
{
    struct Row
    {
        const char* what;
        const char* key;
        LedConfig config;
        float level;
        float expected;
    };
    // Each ramp is linear and clamped to 0..1. Ladder -3 at -4.5 dB: (-4.5 + 6) / 3 = 0.5. Step 6
    // at 5.25 dB: 5.25 - 5 = 0.25. Clip at -4.5 dB: (-4.5 + 5) / 2 = 0.25. For width, position =
    // (correlation + 1) x 4, and the rows fit 1.5 minus the distance to the lamp: correlation
    // 0.125 gives position 4.5, so lamp 5 is full and lamp 6, at distance 1.5, is dark. A ladder
    // lamp with no number in its key stays dark even at 0 dB.
    const Row rows[] = {
        // Level ladder: dark 3 dB below the threshold the key gives, fully lit at it.
        { "ladder -3 at -6", "input-L-3-led", meterConfig (levelLadder), -6.0f, 0.0f },
        { "ladder -3 at -4.5", "input-L-3-led", meterConfig (levelLadder), -4.5f, 0.5f },
        { "ladder -3 at -3", "input-L-3-led", meterConfig (levelLadder), -3.0f, 1.0f },
        { "ladder -3 at +2", "input-L-3-led", meterConfig (levelLadder), 2.0f, 1.0f },
        { "ladder -3 at silence", "input-L-3-led", meterConfig (levelLadder), -120.0f, 0.0f },
        { "ladder -12 at -13.5", "output-R-12-led", meterConfig (levelLadder), -13.5f, 0.5f },
        { "ladder without number", "input-L-led", meterConfig (levelLadder), 0.0f, 0.0f },
        // Gain reduction: step n lights over the dB from n - 1 to n.
        { "step 2 at 1 dB", "compressor-2-led-L", meterConfig (gainReductionLadder, 2), 1.0f, 0.0f },
        { "step 2 at 1.5 dB", "compressor-2-led-L", meterConfig (gainReductionLadder, 2), 1.5f, 0.5f },
        { "step 2 at 2 dB", "compressor-2-led-L", meterConfig (gainReductionLadder, 2), 2.0f, 1.0f },
        { "step 2 at 9 dB", "compressor-2-led-L", meterConfig (gainReductionLadder, 2), 9.0f, 1.0f },
        { "step 6 at 5.25 dB", "compressor-6-led-L", meterConfig (gainReductionLadder, 6), 5.25f, 0.25f },
        { "step 6 at none", "compressor-6-led-L", meterConfig (gainReductionLadder, 6), 0.0f, 0.0f },
        // Width ladder: correlation -1..1 spread over positions 0..8.
        { "position 4 at 0", "width-90-led", meterConfig (widthLadder, 0, 4), 0.0f, 1.0f },
        { "position 3 at 0", "width-112half-led", meterConfig (widthLadder, 0, 3), 0.0f, 0.5f },
        { "position 5 at 0", "width-67half-led", meterConfig (widthLadder, 0, 5), 0.0f, 0.5f },
        { "position 6 at 0", "width-45-led", meterConfig (widthLadder, 0, 6), 0.0f, 0.0f },
        { "position 0 at 0", "width-180-led", meterConfig (widthLadder, 0, 0), 0.0f, 0.0f },
        { "position 8 at +1", "width-0-led", meterConfig (widthLadder, 0, 8), 1.0f, 1.0f },
        { "position 0 at -1", "width-180-led", meterConfig (widthLadder, 0, 0), -1.0f, 1.0f },
        { "position 5 at 0.125", "width-67half-led", meterConfig (widthLadder, 0, 5), 0.125f, 1.0f },
        { "position 6 at 0.125", "width-45-led", meterConfig (widthLadder, 0, 6), 0.125f, 0.0f },
        { "position 4 at no reading", "width-90-led", meterConfig (widthLadder, 0, 4), -2.0f, 0.0f },
        // Clip: full from -3 dBFS, fading out over the 2 dB below.
        { "clip at -4", "eq-clip-led", meterConfig (clipIndicator), -4.0f, 0.5f },
        { "clip at -4.5", "eq-clip-led", meterConfig (clipIndicator), -4.5f, 0.25f },
        { "clip at -3", "eq-clip-led", meterConfig (clipIndicator), -3.0f, 1.0f },
        { "clip at +1", "eq-clip-led", meterConfig (clipIndicator), 1.0f, 1.0f },
        { "clip at -5", "eq-clip-led", meterConfig (clipIndicator), -5.0f, 0.0f },
        { "clip at silence", "eq-clip-led", meterConfig (clipIndicator), -120.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        VelmarLED led (apvts, ledElement (row.key), row.config);
        led.setLevel (row.level);
        // Read before any tick: setLevel updates the target at once, and only the brightness waits
        // for the timer.
        EXPECT_NEAR (led.getTarget(), row.expected, 1e-5f) << row.what;
        tick (led, 200);
        // Exact equality is deliberate. Each tick covers a fraction of the remaining distance,
        // which alone could stop a hair short of the target; the lamp has to land on it.
        EXPECT_EQ (led.getBrightness(), led.getTarget()) << row.what << ": the lamp settles exactly on its target";
    }
}

TEST_F (LedTest, ParameterKindsLightFromTheTreeAndStartWithoutFadeIn)
{
    struct Row
    {
        const char* what;
        const char* paramId;
        LedConfig config;
        float realValue;
        float expected;
    };
    // Real values of choice parameters are zero-based indices, so "age 4" is index 3 and
    // "oversampling 2x" is index 0. Inversion swaps the lamp's two states without touching the
    // parameter.
    const Row rows[] = {
        { "switch on", "filter-enable", parameterConfig (parameterToggle, "filter-enable"), 1.0f, 1.0f },
        { "switch off", "filter-enable", parameterConfig (parameterToggle, "filter-enable"), 0.0f, 0.0f },
        { "inverted switch on", "filter-enable", parameterConfig (parameterToggle, "filter-enable", 0, true), 1.0f, 0.0f },
        { "inverted switch off", "filter-enable", parameterConfig (parameterToggle, "filter-enable", 0, true), 0.0f, 1.0f },
        { "model 2 shown by its LED", "inputtransformer-model", parameterConfig (choiceIndicator, "inputtransformer-model", 2), 2.0f, 1.0f },
        { "model 3 not shown by LED 2", "inputtransformer-model", parameterConfig (choiceIndicator, "inputtransformer-model", 2), 3.0f, 0.0f },
        { "age 4 by the last LED", "output-age", parameterConfig (choiceIndicator, "output-age", 3), 3.0f, 1.0f },
        { "oversampling 2x", "output-oversampling", parameterConfig (choiceIndicator, "output-oversampling", 0), 0.0f, 1.0f },
    };
    for (const auto& row : rows)
    {
        // The value has to be in place before the lamp is built, since the point is that the
        // constructor reads it and starts both target and brightness there. No tick follows.
        setReal (row.paramId, row.realValue);
        VelmarLED led (apvts, ledElement ("some-led"), row.config);
        EXPECT_FLOAT_EQ (led.getTarget(), row.expected) << row.what;
        EXPECT_FLOAT_EQ (led.getBrightness(), row.expected) << row.what << ": no fade-in when the panel opens";
    }
}

TEST_F (LedTest, FollowsItsParameterWithinOneTick)
{
    setReal ("output-autogain", 0.0f);
    VelmarLED led (apvts, ledElement ("output-autogain-led"), parameterConfig (parameterToggle, "output-autogain"));
    ASSERT_FLOAT_EQ (led.getBrightness(), 0.0f);

    setReal ("output-autogain", 1.0f);
    // One tick does both jobs: it picks up the new parameter value as the target and then takes
    // the first smoothing step towards it, from 0 to 0.55.
    tick (led);
    EXPECT_FLOAT_EQ (led.getTarget(), 1.0f);
    EXPECT_NEAR (led.getBrightness(), 0.55f, 1e-6f);
}

TEST_F (LedTest, ChangeFromAnotherThreadPostsNothingAndLandsAtTheNextTick)
{
    // Host automation arrives on the audio thread. No message is dispatched in this test: an LED that
    // relied on a posted call would never see the change.
    setReal ("inputtransformer-model", 2.0f);
    VelmarLED shown (apvts, ledElement ("inputtransformer-k1166-button"),
                     parameterConfig (choiceIndicator, "inputtransformer-model", 2));
    // Two lamps watch the same parameter from either side of the change: index 2 is selected at
    // first and index 4 afterwards, so one run shows both a fall and a rise.
    VelmarLED next (apvts, ledElement ("inputtransformer-a2503-button"),
                    parameterConfig (choiceIndicator, "inputtransformer-model", 4));

    std::thread audio ([this] { setReal ("inputtransformer-model", 4.0f); });
    // Joining before the ticks makes the result deterministic: the parameter already holds 4 when
    // the lamps next look at it.
    audio.join();

    tick (shown);
    tick (next);
    EXPECT_FLOAT_EQ (shown.getTarget(), 0.0f);
    EXPECT_NEAR (shown.getBrightness(), 0.55f, 1e-6f); // fast fall: 1 - 0.45
    EXPECT_FLOAT_EQ (next.getTarget(), 1.0f);
    EXPECT_NEAR (next.getBrightness(), 0.55f, 1e-6f); // fast rise
}

TEST_F (LedTest, FadesAtTheRatesOfItsSmoothing)
{
    struct Row
    {
        bool fast;
        bool rising;
        float afterOne, afterTwo;
    };
    // A tick moves the lamp by a fixed share of what remains: slow 0.22 up and 0.08 down, fast
    // 0.55 up and 0.45 down. Fast rise: 0.55 + 0.45 x 0.55 = 0.7975. Fast fall: 1 - 0.45 = 0.55,
    // then 0.55 x 0.55 = 0.3025. The second tick tells this apart from a constant step per tick.
    const Row rows[] = {
        { false, true, 0.22f, 0.3916f },  // 0.22 + 0.78 x 0.22
        { false, false, 0.92f, 0.8464f }, // 1 - 0.08, then 0.92 x 0.92
        { true, true, 0.55f, 0.7975f },
        { true, false, 0.55f, 0.3025f },
    };
    for (const auto& row : rows)
    {
        // A step-2 gain-reduction lamp is dark at 0 dB of reduction and full at 2 dB.
        VelmarLED led (apvts, ledElement ("compressor-2-led-L"), meterConfig (gainReductionLadder, 2, 0, row.fast));
        // A new meter lamp starts dark, so a fall needs it brought to full first. The assertion
        // stops the test if it did not get there, as the figures below assume a start at exactly
        // 1.
        if (! row.rising)
        {
            led.setLevel (2.0f);
            tick (led, 300);
            ASSERT_FLOAT_EQ (led.getBrightness(), 1.0f);
        }
        led.setLevel (row.rising ? 2.0f : 0.0f);
        tick (led);
        EXPECT_NEAR (led.getBrightness(), row.afterOne, 1e-5f) << (row.fast ? "fast" : "slow") << (row.rising ? " rise" : " fall");
        tick (led);
        EXPECT_NEAR (led.getBrightness(), row.afterTwo, 1e-5f) << (row.fast ? "fast" : "slow") << (row.rising ? " rise" : " fall");
    }
}

TEST_F (LedTest, DimmedSwitchGlowsFaintlyWhateverItsStateAndOtherKindsIgnoreDimming)
{
    for (const bool on : { true, false })
    {
        setReal ("eq-enable", on ? 1.0f : 0.0f);
        VelmarLED led (apvts, ledElement ("eq-enable-led"), parameterConfig (parameterToggle, "eq-enable"));
        led.setDimmed (true);
        EXPECT_FLOAT_EQ (led.getTarget(), 0.2f) << "on = " << on;

        // The following tick reads the parameter again, and that must not replace the dimmed
        // target with the switch's state.
        setReal ("eq-enable", on ? 0.0f : 1.0f); // the switch moves while processing is off
        tick (led);
        EXPECT_FLOAT_EQ (led.getTarget(), 0.2f) << "on = " << on;

        led.setDimmed (false);
        // The expectation is the opposite of on because the switch was flipped while dimmed.
        // Undimming has to yield the present value, without a further tick, rather than the one
        // from before dimming.
        EXPECT_FLOAT_EQ (led.getTarget(), on ? 0.0f : 1.0f) << "back to the switch's present state";
    }

    // Both lamps keep the target they would have undimmed: the choice lamp shows its selected
    // index at 1, and the clip lamp at -4 dB stays at 0.5 instead of dropping to 0.2.
    setReal ("output-age", 1.0f);
    VelmarLED choice (apvts, ledElement ("output-age-2-led"), parameterConfig (choiceIndicator, "output-age", 1));
    choice.setDimmed (true);
    EXPECT_FLOAT_EQ (choice.getTarget(), 1.0f);

    VelmarLED clip (apvts, ledElement ("eq-clip-led"), meterConfig (clipIndicator));
    clip.setLevel (-4.0f);
    clip.setDimmed (true);
    EXPECT_FLOAT_EQ (clip.getTarget(), 0.5f);
}

TEST_F (LedTest, MissingParameterLeavesTheLampAsItWasAndIgnoresClicks)
{
    // The lamp is made clickable on purpose, so that the click gets past that setting and meets
    // the absent parameter.
    VelmarLED led (apvts, ledElement ("ghost-enable-led"), parameterConfig (parameterToggle, "no-such-parameter", 0, false, true));
    EXPECT_FLOAT_EQ (led.getTarget(), 0.0f);
    click (led);
    tick (led);
    EXPECT_FLOAT_EQ (led.getTarget(), 0.0f);
}

TEST_F (LedTest, ClickSendsItsValueInOneGesture)
{
    struct Row
    {
        const char* what;
        const char* paramId;
        LedConfig config;
        float initialReal;
        std::vector<std::string> expectedEvents;
        float finalReal;
    };
    // The value appears twice because the press sends "begin" and the value, and the release sends
    // the same value again and then "end". A toggle's new value is thus settled at the press;
    // working it out again on release would flip the switch back. In the inverted row the
    // parameter is 1 and the lamp dark, yet the click sends 0, the opposite of the parameter.
    const Row rows[] = {
        { "section switch that is on", "filter-enable", parameterConfig (parameterToggle, "filter-enable", 0, false, true),
          1.0f, { "begin", "value 0.000", "value 0.000", "end" }, 0.0f },
        { "auto-gain switch that is off", "output-autogain", parameterConfig (parameterToggle, "output-autogain", 0, false, true),
          0.0f, { "begin", "value 1.000", "value 1.000", "end" }, 1.0f },
        { "inverted switch follows the parameter, not the lamp", "output-autogain",
          parameterConfig (parameterToggle, "output-autogain", 0, true, true), 1.0f,
          { "begin", "value 0.000", "value 0.000", "end" }, 0.0f },
        { "clickable choice LED selects its index", "input-varnex", parameterConfig (choiceIndicator, "input-varnex", 1, false, true),
          2.0f, { "begin", "value 0.500", "value 0.500", "end" }, 1.0f },
        { "choice LED built without clicks", "input-varnex", parameterConfig (choiceIndicator, "input-varnex", 1, false, false),
          2.0f, {}, 2.0f },
        { "switch LED built without clicks", "output-autogain", parameterConfig (parameterToggle, "output-autogain"),
          0.0f, {}, 0.0f },
    };
    for (const auto& row : rows)
    {
        setReal (row.paramId, row.initialReal);
        VelmarLED led (apvts, ledElement ("some-led"), row.config);
        bool takesClicks = false, childrenTakeClicks = false;
        // JUCE returns both flags through reference arguments. A lamp without clicks must not
        // intercept them, so that they can reach whatever lies behind it.
        led.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
        EXPECT_EQ (takesClicks, row.config.clickable) << row.what;
        EXPECT_FALSE (childrenTakeClicks) << row.what;

        HostRecorder host (param (row.paramId));
        click (led);
        EXPECT_EQ (host.events, row.expectedEvents) << row.what;
        EXPECT_FLOAT_EQ (real (row.paramId), row.finalReal) << row.what;
    }
}

TEST_F (LedTest, GesturesNeverNestAndNoneIsLeftOpen)
{
    setReal ("output-autogain", 0.0f);
    // Declared outside the block so that it outlives the lamp and can record what the lamp's
    // destructor sends.
    HostRecorder host (param ("output-autogain"));
    {
        auto led = std::make_unique<VelmarLED> (apvts, ledElement ("output-autogain-led"),
                                                parameterConfig (parameterToggle, "output-autogain", 0, false, true));
        const auto event = mouseAt (*led, { 3.0f, 3.0f });

        // A press whose release was lost, then a full click: two gestures one after the other.
        led->mouseDown (event);
        // The second press must first close the gesture still open, then start its own. The first
        // press already turned the parameter on, so this one sends 0, and the release repeats that
        // 0.
        led->mouseDown (event);
        led->mouseUp (event);
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 1.000", "end", "begin", "value 0.000",
                                                            "value 0.000", "end" }));
        EXPECT_EQ (host.deepest, 1);

        // The editor closes while the mouse is still down.
        host.events.clear();
        // The parameter is back at 0 after the click above, so this press sends 1. No release
        // follows; destroying the lamp has to send the missing "end", or the host would be left
        // with an open gesture.
        led->mouseDown (event);
        led.reset();
    }
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 1.000", "end" }));
    EXPECT_EQ (host.depth, 0);
    EXPECT_EQ (host.deepest, 1);
}

TEST_F (LedTest, PaintsItsImageAtTheSmoothedBrightness)
{
    const auto image = lampImage();
    const auto centre = image.getPixelAt (12, 12);
    // The alphas expected below are brightness x 255, which holds only if the image itself is
    // opaque at this pixel.
    ASSERT_EQ (centre.getAlpha(), 255);

    juce::Image strip (juce::Image::ARGB, 24 * 4, 24, true);
    struct Shot
    {
        float reductionDb; // a step-2 lamp: 1.25 dB shows it at a quarter
        int centreAlpha;
    };
    // Step 2 lights from 1 to 2 dB, so 1.25 dB gives 0.25 x 255 = 63.75, about 64, and 1.5 dB
    // gives 127.5, about 128. The tolerance of 2 below leaves room for rounding while blending.
    const Shot shots[] = { { 0.0f, 0 }, { 1.25f, 64 }, { 1.5f, 128 }, { 2.0f, 255 } };
    for (int column = 0; column < 4; ++column)
    {
        const auto& row = shots[column];
        VelmarLED led (apvts, ledElement ("compressor-2-led-L", image), meterConfig (gainReductionLadder, 2));
        led.setBounds (0, 0, 24, 24);
        led.setLevel (row.reductionDb);
        // These lamps use slow smoothing, so many ticks are needed before the picture shows the
        // settled brightness and not a stage of the fade.
        tick (led, 300);

        // At scale 1 one snapshot pixel is one component unit, so (12, 12) here is the same spot
        // that was checked in the source image.
        const auto shot = led.createComponentSnapshot (led.getLocalBounds(), true, 1.0f);
        EXPECT_NEAR ((int) shot.getPixelAt (12, 12).getAlpha(), row.centreAlpha, 2) << row.reductionDb << " dB";
        EXPECT_EQ (shot.getPixelAt (0, 0).getAlpha(), 0) << "outside the lamp's own image";

        juce::Graphics g (strip);
        g.drawImageAt (shot, column * 24, 0);
    }

    // The strip shows the four brightness steps side by side, enlarged four times for viewing. No
    // assertion reads it.
    guitest::saveSnapshotIfAsked (strip.rescaled (strip.getWidth() * 4, strip.getHeight() * 4), "led-brightness");
}
} // namespace velmar::gui
