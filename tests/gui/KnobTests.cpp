// The knob on a real parameter tree: its drawn angle, dragging, the wheel, typed entry, alt-click
// recall and the value read-out, each change seen as the host's gestures.
#include "gui/widgets/VelmarKnob.h"
#include "processor/Velmar212Processor.h"
#include "tests/gui/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmar::gui
{
namespace
{
using namespace velmar::widgettest;

// Rows of the editor's knob table that these tests use.
KnobSpec knobRow (const juce::String& id)
{
    // image is the angle at which the pointer is drawn in the picture, and min and max are the
    // angles at the ends of the travel, all in degrees with 0 pointing straight up. suffix,
    // decimals and frequency decide how the read-out writes the value.
    struct Row
    {
        const char* id;
        float image, min, max;
        const char* suffix;
        int decimals;
        bool frequency;
    };
    static const Row rows[] = {
        { "input-gain", 0, -130, 130, " dB", 1, false },
        { "output-gain", 0, -130, 130, " dB", 1, false },
        { "inputtransformer-drive", -135, -135, 135, " %", 0, false },
        { "filter-highcut", 135, -155, 135, "", 2, true },
        { "subcomp-attack", 0, -160, 140, " ms", 0, false },
        { "compressor-ratio", 0, -150, 150, ":1", 1, false },
        { "eq-hi-freq", 0, -160, 140, "", 0, true },
        { "eq-low-freq", 0, -160, 140, "", 0, true },
    };
    for (const auto& r : rows)
        if (id == r.id)
            return { r.id, r.id, r.image, r.min, r.max, r.suffix, r.decimals, r.frequency };
    // Ids outside the table get a plain symmetrical sweep. KnobMissingParameter depends on this to
    // build a knob whose parameter does not exist.
    return { id, id, 0, -150, 150, "", 1, false };
}

/** A knob in a window, on a fresh processor's parameters, with its clock and hooks in the test's hands. */
struct KnobRig
{
    // The area is the sprite's place in the 800 x 400 window; the knob component is made larger
    // than that below. The id is kept as a bare pointer, so it has to be a literal or something
    // else that outlives the rig.
    explicit KnobRig (const char* parameterId, juce::Rectangle<int> area = { 100, 100, 60, 60 })
        : id (parameterId)
    {
        window.setBounds (0, 0, 800, 400);
        SkinElement e;
        e.name = juce::String ("amok-") + id + "-knob";
        e.key = juce::String (id) + "-knob";
        e.x = area.getX();
        e.y = area.getY();
        e.width = area.getWidth();
        e.height = area.getHeight();
        e.pivotX = e.pivotY = 0.5f;
        const auto spec = knobRow (id);
        // The pointer is drawn at the angle the spec states, so an image turned by (value angle -
        // image angle) shows the value's true angle. RenderedPointerSitsAtTheAngleOfTheValue
        // measures exactly that.
        e.image = pointerImage (juce::jmax (8, area.getWidth()), spec.imageAngleDeg);

        knob = std::make_unique<VelmarKnob> (state, spec, e);
        auto h = hooks.make();
        knob->setPreviousValueHooks (h.getPreviousValue, h.setPreviousValue, h.getBaselineValue, h.setBaselineValue);
        // The lambdas read the rig's fields at each call, so a test moves time or starts a load by
        // assigning to them. They capture this, so the rig must stay where it was constructed.
        knob->setClock ({ [this] { return clockMs; }, [this] { return suppressed; } });
        // Leaves 30 pixels at the sides and 8 above and below the sprite. The default area gives a
        // 120 x 76 component at (70, 92) with the sprite at (30, 8) inside it, the numbers
        // OnlyTheSpriteTakesClicks works with.
        knob->setBounds (e.x - 30, e.y - 8, e.width + 60, e.height + 16);
        window.addAndMakeVisible (*knob);
    }

    // In the knob's own coordinates, which is what eventAt is given together with the knob.
    juce::Point<float> centre() const { return knob->getSpriteBounds().getCentre(); }

    void press (Press p = {}) { knob->mouseDown (eventAt (*knob, centre(), p)); }
    // dy is the distance from the sprite's centre, where press puts the pointer, and not from the
    // last drag event: dragBy (-50) followed by dragBy (-100) is a drag of 100 pixels in total.
    // Negative is upward.
    void dragBy (float dy, Press p = {}) { knob->mouseDrag (eventAt (*knob, centre().translated (0.0f, dy), p)); }
    void release (float dy = 0.0f, Press p = {}) { knob->mouseUp (eventAt (*knob, centre().translated (0.0f, dy), p)); }
    // Takes upward pixels as positive and flips the sign for the events. The release uses the same
    // position as the drag, so it adds no movement of its own.
    void dragUp (float pixels, Press p = {})
    {
        press (p);
        dragBy (-pixels, p);
        release (-pixels, p);
    }
    void wheel (float dy, juce::ModifierKeys mods = {}) { knob->mouseWheelMove (eventAt (*knob, centre(), { mods, 0 }), wheelOf (dy)); }
    void altClick() { knob->mouseDown (eventAt (*knob, centre(), { withAlt(), 1 })); knob->mouseUp (eventAt (*knob, centre(), { withAlt(), 1 })); }

    /** The framework's order for a double-click on the sprite; leaves the field open. */
    juce::TextEditor* doubleClick()
    {
        // The first click opens and closes a drag. The second press opens another one before
        // mouseDoubleClick arrives, so opening the field has to end that drag, and the last
        // release must then do no harm.
        press();
        release();
        press ({ juce::ModifierKeys::leftButtonModifier, 2 });
        knob->mouseDoubleClick (eventAt (*knob, centre(), { juce::ModifierKeys::leftButtonModifier, 2 }));
        release();
        return knob->getValueEditor();
    }

    float value() { return realOf (state, id); }

    const char* id;
    void set (float v) { setReal (state, id, v); }

    // Members are destroyed in reverse order, so the knob goes first, while the window it sits in,
    // the clock fields, the hooks and the parameter tree still exist. Keep the processor first and
    // the knob last.
    Velmar212Processor processor;
    juce::AudioProcessorValueTreeState& state = processor.getValueTreeState();
    RecordingHooks hooks { state };
    // The tests ask about gestures of parameters in this list; a test that checks another one
    // should add its id here.
    GestureRecorder gestures { state, { "input-gain", "output-gain", "inputtransformer-drive", "subcomp-attack",
                                        "compressor-ratio", "eq-hi-freq" } };
    // Stands still until a test adds to it, so whether two wheel events belong to one burst does
    // not depend on how fast the test runs.
    juce::uint32 clockMs = 100000;
    bool suppressed = false;
    juce::Component window;
    std::unique_ptr<VelmarKnob> knob;
};

// Sends one key press per character straight to the field, so its input filter takes part and no
// keyboard focus is needed.
void type (juce::TextEditor& editor, const juce::String& keys)
{
    for (auto c : keys)
        editor.keyPressed (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

void pressKey (juce::TextEditor& editor, int keyCode)
{
    editor.keyPressed (juce::KeyPress (keyCode));
    drainMessageQueue(); // the field reports Return and Escape on a posted message
}

//==============================================================================
TEST (KnobDrawing, AngleFollowsTheParameterWithTheMiddleStraightUp)
{
    struct Case
    {
        const char* id;
        std::optional<float> value; // none: the parameter's default
        float rotation;             // degrees the image turns from its own pointer
    };
    // Rotation is the value's angle minus the angle the image is drawn at. The drive at 110 of 200
    // is at 0.55 of its travel: -135 + 0.55 x 270 = 13.5, and 13.5 - (-135) = 148.5. For the high
    // cut, one straight line from -155 to 135 would put the middle at -10; the expected angle is
    // 0, so the image drawn at 135 turns by -135.
    const Case cases[] = {
        { "inputtransformer-drive", std::nullopt, 148.5f }, // 110 %: 13.5 degrees, image drawn at -135
        { "compressor-ratio", std::nullopt, 14.32f },       // skewed: 4 sits at 0.5477 of the travel
        { "eq-hi-freq", std::nullopt, -137.14f },
        { "input-gain", -12.0f, -130.0f },
        { "input-gain", 0.0f, 0.0f },
        { "input-gain", 12.0f, 130.0f },
        { "filter-highcut", 19000.0f, -135.0f }, // its middle points up although the limits are -155 and 135
    };
    for (const auto& c : cases)
    {
        KnobRig rig (c.id);
        if (c.value)
            rig.set (*c.value);
        EXPECT_NEAR (rig.knob->getImageRotationDegrees(), c.rotation, 0.01f) << c.id;
    }
}

TEST (KnobDrawing, RenderedPointerSitsAtTheAngleOfTheValue)
{
    struct Case
    {
        const char* id;
        float value, pointerDeg;
    };
    // These are angles on screen, not rotations: the drive at 110 % points to 13.5 here, while the
    // same value turns its image by 148.5 in the test above.
    const Case cases[] = {
        { "input-gain", -12.0f, -130.0f },
        { "input-gain", 6.0f, 65.0f },
        { "inputtransformer-drive", 110.0f, 13.5f },
        { "eq-hi-freq", 5000.0f, -137.14f },
    };
    for (const auto& c : cases)
    {
        KnobRig rig (c.id, { 100, 100, 80, 80 });
        rig.set (c.value);
        // At scale 1 the snapshot's pixels coincide with the knob's coordinates, so the dot can be
        // measured directly against rig.centre().
        const auto snapshot = rig.knob->createComponentSnapshot (rig.knob->getLocalBounds(), true, 1.0f);
        saveSnapshotIfAsked (snapshot, juce::String ("knob-") + c.id + "-" + juce::String (c.value));

        const auto dot = redCentroid (snapshot);
        ASSERT_TRUE (dot.has_value()) << c.id;
        // Two degrees of tolerance, because the dot's position is averaged from whole pixels.
        EXPECT_NEAR (angleFrom (rig.centre(), *dot), c.pointerDeg, 2.0f) << c.id << " at " << c.value;
    }
}

TEST (KnobDrawing, OnlyTheSpriteTakesClicks)
{
    KnobRig rig ("input-gain"); // sprite at (30, 8), 60 x 60 inside a 120 x 76 component
    auto& k = *rig.knob;
    EXPECT_TRUE (k.hitTest (30, 8));  // left and top edges belong to it
    EXPECT_FALSE (k.hitTest (90, 40)); // the right edge does not
    EXPECT_FALSE (k.hitTest (60, 68)); // nor the bottom one
    EXPECT_FALSE (k.hitTest (10, 40)); // side margin
    EXPECT_FALSE (k.hitTest (60, 3));  // top margin

    // Half of 120 x 76. The sprite now starts at (15, 4), so x = 16 falls inside it and x = 14 in
    // the margin.
    k.setBounds (0, 0, 60, 38); // the window at half size scales the sprite with it
    EXPECT_TRUE (k.hitTest (16, 5));
    EXPECT_FALSE (k.hitTest (14, 5));
}

//==============================================================================
TEST (KnobDrag, UpwardDragMovesByTheSpanInOneGesture)
{
    struct Case
    {
        const char* id;
        float start, pixels;
        bool shift;
        float expected;
    };
    // The movement is 0.004 of the parameter's span per pixel. In the last case 100 - 0.004 x 200
    // x 400 would be -220, which has to stop at 0.
    const Case cases[] = {
        { "input-gain", 0.0f, 100.0f, false, 9.6f },            // 0.004 x 24 dB x 100
        { "inputtransformer-drive", 100.0f, 100.0f, false, 180.0f }, // 0.004 x 200 x 100 = 80
        { "inputtransformer-drive", 100.0f, 100.0f, true, 108.0f },  // shift is ten times finer
        { "inputtransformer-drive", 100.0f, -400.0f, false, 0.0f },  // clamped at the start
    };
    for (const auto& c : cases)
    {
        KnobRig rig (c.id);
        rig.set (c.start);
        // Forgets whatever setting the start value recorded, so that oneGesture judges the drag
        // alone.
        rig.gestures.clear();
        rig.dragUp (c.pixels, { c.shift ? withShift() : juce::ModifierKeys::leftButtonModifier, 1 });
        EXPECT_NEAR (rig.value(), c.expected, 1e-4f) << c.id;
        EXPECT_TRUE (rig.gestures.oneGesture (c.id)) << c.id;
    }
}

TEST (KnobDrag, ShiftOnAGainMovesTheOtherGainTheOtherWayInItsOwnGesture)
{
    KnobRig rig ("input-gain");
    setReal (rig.state, "output-gain", 2.0f);
    rig.gestures.clear();

    // On the two gains shift links the partner and does not slow the drag: 100 pixels still give
    // 9.6 dB, where the transformer drive would move by a tenth. The partner goes from 2.0 to 2.0
    // - 9.6 = -7.6.
    rig.dragUp (100.0f, { withShift(), 1 });

    EXPECT_NEAR (rig.value(), 9.6f, 1e-4f);
    EXPECT_NEAR (realOf (rig.state, "output-gain"), -7.6f, 1e-4f);
    EXPECT_TRUE (rig.gestures.oneGesture ("input-gain"));
    EXPECT_TRUE (rig.gestures.oneGesture ("output-gain"));
    EXPECT_FALSE (rig.gestures.anyOpen());
    // The partner's move is recorded for its own recall.
    EXPECT_EQ (rig.hooks.previousOf ("output-gain"), 2.0f);
    EXPECT_NEAR (rig.hooks.baseline["output-gain"], -7.6f, 1e-4f);

    KnobRig clamped ("input-gain");
    setReal (clamped.state, "output-gain", -5.0f);
    // -5 - 9.6 would be -14.6, so the partner stops at its lower limit of -12.
    clamped.dragUp (100.0f, { withShift(), 1 });
    EXPECT_FLOAT_EQ (realOf (clamped.state, "output-gain"), -12.0f);
}

TEST (KnobDrag, LettingGoOfShiftEndsThePartnerGestureButNotTheDrag)
{
    KnobRig rig ("input-gain");
    rig.press ({ withShift(), 1 });
    rig.dragBy (-50.0f, { withShift(), 1 });
    EXPECT_NEAR (realOf (rig.state, "output-gain"), -4.8f, 1e-4f);

    // The knob keeps counting from where the press began, so 100 pixels give it 9.6 dB in all,
    // while the partner keeps the -4.8 it had after 50 pixels.
    rig.dragBy (-100.0f); // shift let go: the partner stays where it was
    // The partner's gesture must already be over at this drag event, before the button is
    // released, while the knob's own is still open.
    EXPECT_EQ (rig.gestures.ends ("output-gain"), 1);
    EXPECT_EQ (rig.gestures.ends ("input-gain"), 0);
    EXPECT_NEAR (realOf (rig.state, "output-gain"), -4.8f, 1e-4f);
    EXPECT_NEAR (rig.value(), 9.6f, 1e-4f);

    rig.release (-100.0f);
    EXPECT_TRUE (rig.gestures.oneGesture ("input-gain"));
    EXPECT_TRUE (rig.gestures.oneGesture ("output-gain"));
}

TEST (KnobDrag, PreviousValueIsRecordedAtTheFirstMovementOnly)
{
    KnobRig rig ("inputtransformer-drive"); // 110 %
    // A press and release without movement leaves no trace in either log, so a plain click cannot
    // overwrite the value that alt-click recalls.
    rig.press();
    rig.release();
    EXPECT_TRUE (rig.hooks.previousLog.empty());
    EXPECT_TRUE (rig.hooks.baselineLog.empty());

    // Fine steps of 0.08 % round back to 110 until the tenth pixel.
    const Press fine { withShift(), 1 };
    rig.press (fine);
    rig.dragBy (-1.0f, fine);
    rig.dragBy (-3.0f, fine);
    EXPECT_TRUE (rig.hooks.previousLog.empty());
    // Ten fine pixels are 0.8 %, and 110.8 rounds to 111, the first real change. At twenty pixels
    // 111.6 rounds to 112, which is the value the baseline ends up with.
    rig.dragBy (-10.0f, fine);
    rig.dragBy (-20.0f, fine);
    rig.release (-20.0f, fine);

    // One entry despite two drag events that changed the value: the previous value is the one from
    // before the drag, not from before the latest step.
    ASSERT_EQ (rig.hooks.previousLog.size(), 1u);
    EXPECT_FLOAT_EQ (rig.hooks.previousLog[0].second, 110.0f);
    ASSERT_EQ (rig.hooks.baselineLog.size(), 1u);
    EXPECT_FLOAT_EQ (rig.hooks.baselineLog[0].second, 112.0f);
}

TEST (KnobDrag, APressWhileADragIsOpenClosesItFirst)
{
    KnobRig rig ("input-gain");
    rig.press();
    rig.dragBy (-10.0f);
    // The knob has to end the open gesture before it begins the next, or the host would see two
    // nested on one parameter. A press opens a gesture even when no movement follows, hence two
    // begins and two ends.
    rig.press(); // the release of the first press never came
    rig.release();
    EXPECT_FALSE (rig.gestures.everNested());
    EXPECT_EQ (rig.gestures.begins ("input-gain"), 2);
    EXPECT_EQ (rig.gestures.ends ("input-gain"), 2);
}

TEST (KnobDrag, DestroyingTheKnobMidDragLeavesNoGestureOpen)
{
    KnobRig rig ("input-gain");
    rig.press ({ withShift(), 1 });
    rig.dragBy (-30.0f, { withShift(), 1 });
    ASSERT_TRUE (rig.gestures.anyOpen());
    // Shift has opened the partner's gesture as well, so the destructor has two to end. A gesture
    // left open would have the host treat the control as still held.
    rig.knob.reset();
    EXPECT_FALSE (rig.gestures.anyOpen());
    EXPECT_EQ (rig.gestures.ends ("input-gain"), 1);
    EXPECT_EQ (rig.gestures.ends ("output-gain"), 1);
}

//==============================================================================
TEST (KnobRecall, AltClickSwapsBetweenTheValueBeforeAndAfterTheLastGesture)
{
    KnobRig rig ("input-gain");
    rig.dragUp (50.0f); // 0 -> 4.8
    rig.gestures.clear();

    // The drag recorded 0 as the previous value, and recall writes it back inside a gesture of its
    // own so that the host can record the change.
    rig.altClick();
    EXPECT_NEAR (rig.value(), 0.0f, 1e-4f);
    EXPECT_TRUE (rig.gestures.oneGesture ("input-gain"));

    rig.gestures.clear();
    rig.altClick(); // the previous value is still 0: nothing to do
    EXPECT_NEAR (rig.value(), 0.0f, 1e-4f);
    EXPECT_TRUE (rig.gestures.untouched ("input-gain"));
}

TEST (KnobRecall, AfterAutomationAltClickReturnsToWhereTheKnobLastStood)
{
    KnobRig rig ("input-gain");
    rig.dragUp (50.0f); // 0 -> 4.8
    // Changes the parameter without the knob, leaving the value recorded for the drag's end at
    // 4.8.
    rig.set (-6.0f);    // automation or a preset
    // Recall is expected to go to 4.8, where the drag left the knob, and not to the 0 from before
    // the drag. The previous value then becomes 4.8 too.
    rig.altClick();
    EXPECT_NEAR (rig.value(), 4.8f, 1e-4f);
    EXPECT_NEAR (*rig.hooks.previousOf ("input-gain"), 4.8f, 1e-4f);
}

//==============================================================================
TEST (KnobWheel, ABurstCarriesItsFractionalStepsAndRecordsThePreviousValueOnce)
{
    struct Case
    {
        juce::uint32 startMs, gapMs;
        float afterSecond;
        size_t previousRecords;
    };
    // 499 ms of span: a delta of 1 moves 28.94 steps (78 ms, 0.94 carried); a delta of 2 moves the
    // capped 49.9 steps, so the carry decides between 128 and 127.
    const Case cases[] = {
        { 100000, 200, 128.0f, 1 },
        { 100000, 300, 127.0f, 2 },
        { 0xffffff00u, 200, 128.0f, 1 }, // the counter wraps round inside the burst
    };
    for (const auto& c : cases)
    {
        KnobRig rig ("subcomp-attack");
        rig.clockMs = c.startMs;
        rig.wheel (1.0f);
        EXPECT_FLOAT_EQ (rig.value(), 78.0f);
        rig.clockMs += c.gapMs;
        rig.wheel (2.0f);
        EXPECT_FLOAT_EQ (rig.value(), c.afterSecond) << c.gapMs;

        // Each wheel event is a complete gesture, even inside a burst; what a burst shares is the
        // carried fraction and the single previous-value record.
        EXPECT_EQ (rig.gestures.begins ("subcomp-attack"), 2);
        EXPECT_EQ (rig.gestures.ends ("subcomp-attack"), 2);
        EXPECT_FALSE (rig.gestures.everNested());
        EXPECT_EQ (rig.hooks.previousLog.size(), c.previousRecords);
        // The first record holds the default of 50, the value from before the whole burst.
        EXPECT_FLOAT_EQ (rig.hooks.previousLog.front().second, 50.0f);
    }
}

TEST (KnobWheel, DownwardNotchesLowerAndShiftMovesThePartnerInTheSameEvent)
{
    KnobRig rig ("input-gain");
    // 13.92 steps are cut to 13 whole ones towards zero, so a downward notch gives -1.3 and not
    // -1.4.
    rig.wheel (-1.0f); // 0.058 x 24 dB = 1.392: 13 steps of 0.1
    EXPECT_NEAR (rig.value(), -1.3f, 1e-4f);

    rig.gestures.clear();
    // A pause this long starts a new burst, as the 300 ms case above shows.
    rig.clockMs += 1000;
    rig.wheel (1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (rig.value(), 0.0f, 1e-4f);
    // The knob rises by 13 steps of 0.1, and the partner falls by the same amount from its 0 dB.
    EXPECT_NEAR (realOf (rig.state, "output-gain"), -1.3f, 1e-4f);
    EXPECT_TRUE (rig.gestures.oneGesture ("input-gain"));
    EXPECT_TRUE (rig.gestures.oneGesture ("output-gain"));
}

TEST (KnobWheel, EventsThatCannotMoveTheValueChangeAndRecordNothing)
{
    KnobRig rig ("input-gain");
    rig.wheel (0.0f); // horizontal scroll or momentum tail
    EXPECT_FLOAT_EQ (rig.value(), 0.0f);

    rig.set (12.0f);
    rig.gestures.clear();
    // The value cannot rise further, so there must be no empty gesture for the host and no
    // previous-value record, which would replace the one alt-click needs.
    rig.wheel (1.0f); // already at the top
    EXPECT_FLOAT_EQ (rig.value(), 12.0f);
    EXPECT_TRUE (rig.gestures.untouched ("input-gain"));
    EXPECT_TRUE (rig.hooks.previousLog.empty());
}

TEST (KnobWheel, IgnoredWhileDraggingAndWhileTheValueFieldIsOpen)
{
    KnobRig rig ("input-gain");
    rig.press();
    // Arrives between press and release: it must neither move the value nor open a second gesture
    // inside the drag's.
    rig.wheel (1.0f);
    EXPECT_FLOAT_EQ (rig.value(), 0.0f);
    EXPECT_EQ (rig.gestures.begins ("input-gain"), 1); // only the drag's own
    rig.release();

    ASSERT_NE (rig.doubleClick(), nullptr);
    rig.gestures.clear();
    // With the field open the knob also listens to the whole window, so the framework hands it each
    // notch twice: once as the knob's own event and once as the window's.
    rig.wheel (1.0f);
    // Both copies have to be ignored; checking just one event would miss a knob that blocks its
    // own and still acts on the window's.
    rig.wheel (1.0f);
    EXPECT_FLOAT_EQ (rig.value(), 0.0f);
    EXPECT_TRUE (rig.gestures.untouched ("input-gain"));
}

//==============================================================================
TEST (KnobTyping, TypedTextSetsTheValueInOneGestureOrChangesNothing)
{
    struct Case
    {
        const char* keys;
        int finalKey;
        float expected;
        bool changes;
    };
    // The ratio starts at its default of 4. Typing replaces the "4.0" the field opens with, so
    // "15" is read as 15 and then limited to 12. Text that holds no number leaves the parameter
    // alone instead of setting it to 0.
    const Case cases[] = {
        { "15", juce::KeyPress::returnKey, 12.0f, true }, // above the top: the top
        { "2.54", juce::KeyPress::returnKey, 2.5f, true }, // snapped to 0.1
        { "-", juce::KeyPress::returnKey, 4.0f, false },
        { ".", juce::KeyPress::returnKey, 4.0f, false },
        { "7", juce::KeyPress::escapeKey, 4.0f, false },
        { "4", juce::KeyPress::returnKey, 4.0f, false }, // the same value is no change
    };
    for (const auto& c : cases)
    {
        KnobRig rig ("compressor-ratio");
        auto* field = rig.doubleClick();
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "4.0");
        // Opening the field by double-click has already produced drag gestures, which must not be
        // counted as the typed change.
        rig.gestures.clear();

        type (*field, c.keys);
        pressKey (*field, c.finalKey);

        // The field closes in each case, including when the text cannot be used.
        EXPECT_FALSE (rig.knob->isValueEditorOpen()) << c.keys;
        EXPECT_NEAR (rig.value(), c.expected, 1e-4f) << c.keys;
        if (c.changes)
        {
            EXPECT_TRUE (rig.gestures.oneGesture ("compressor-ratio")) << c.keys;
            EXPECT_EQ (rig.hooks.previousOf ("compressor-ratio"), 4.0f);
        }
        else
        {
            EXPECT_TRUE (rig.gestures.untouched ("compressor-ratio")) << c.keys;
            EXPECT_TRUE (rig.hooks.previousLog.empty()) << c.keys;
        }
    }
}

TEST (KnobTyping, OnlyDigitsSignAndPointCanBeTyped)
{
    KnobRig rig ("eq-hi-freq");
    auto* field = rig.doubleClick();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "5000"); // frequencies open as whole hertz
    type (*field, "1e3");
    // The letter is dropped and the two digits replace the "5000" that was shown.
    EXPECT_EQ (field->getText(), "13");
    type (*field, "x 9999999999999999");
    // The letter and the space are dropped. "13" is still there, so 14 of the nines fit before the
    // limit of 16 characters is reached.
    EXPECT_EQ (field->getText().length(), 16);

    // Spaces around the number are allowed when parsing. The strings below, with no digit in them,
    // give no value at all, which the commit can tell apart from a typed 0.
    EXPECT_EQ (KnobValueEditor::parse ("  -2.5 "), -2.5);
    for (const auto* dropped : { "", "-", ".", "-.", "--" })
        EXPECT_FALSE (KnobValueEditor::parse (dropped).has_value()) << dropped;
}

TEST (KnobTyping, TheFieldOutlivesTheCallbackThatClosesIt)
{
    using Close = std::function<void (juce::TextEditor&)>;
    const std::pair<const char*, Close> closers[] = {
        { "return", [] (juce::TextEditor& f) { f.onReturnKey(); } },
        { "escape", [] (juce::TextEditor& f) { f.onEscapeKey(); } },
        { "focus lost", [] (juce::TextEditor& f) { f.onFocusLost(); } },
    };
    for (const auto& [name, close] : closers)
    {
        KnobRig rig ("compressor-ratio");
        auto* field = rig.doubleClick();
        ASSERT_NE (field, nullptr);
        // Turns null when the field is deleted, so the test can ask whether it is still alive
        // without touching freed memory.
        juce::Component::SafePointer<juce::TextEditor> alive (field);

        close (*field); // runs inside the field's own std::function, as the framework calls it

        // Closing takes two steps: the field leaves its parent at once, so the knob counts as
        // closed, but it is deleted from a posted message. Deleting it straight away would destroy
        // the std::function that is still running.
        EXPECT_FALSE (rig.knob->isValueEditorOpen()) << name;
        EXPECT_NE (alive.getComponent(), nullptr) << name;
        EXPECT_EQ (field->getParentComponent(), nullptr) << name;
        drainMessageQueue();
        EXPECT_EQ (alive.getComponent(), nullptr) << name;
    }
}

TEST (KnobTyping, APressOutsideTheFieldCommitsIt)
{
    KnobRig rig ("compressor-ratio");
    auto* field = rig.doubleClick();
    ASSERT_NE (field, nullptr);
    type (*field, "6");

    // The knob hears the window's presses while the field is open; one inside the field is its own.
    rig.knob->mouseDown (eventAt (*field, { 3.0f, 3.0f }));
    EXPECT_TRUE (rig.knob->isValueEditorOpen());

    // Well away from the knob, which covers x from 70 to 190 and y from 92 to 168 in the window.
    rig.knob->mouseDown (eventAt (rig.window, { 500.0f, 300.0f }));
    EXPECT_FALSE (rig.knob->isValueEditorOpen());
    EXPECT_FLOAT_EQ (rig.value(), 6.0f);
    // Lets the posted deletion of the closed field run before the rig is taken down.
    drainMessageQueue();
}

TEST (KnobTyping, DoubleClickOpensTheFieldOnlyOutsideALoad)
{
    KnobRig rig ("input-gain");
    // Stands for a load in progress: the double-click must open no field, and its clicks must
    // still end the drags they began.
    rig.suppressed = true;
    EXPECT_EQ (rig.doubleClick(), nullptr);
    EXPECT_FALSE (rig.gestures.anyOpen());

    rig.suppressed = false;
    ASSERT_NE (rig.doubleClick(), nullptr);
    // The double-click's second press opened a drag; opening the field closed it.
    EXPECT_FALSE (rig.gestures.anyOpen());
    EXPECT_EQ (rig.gestures.begins ("input-gain"), rig.gestures.ends ("input-gain"));
}

//==============================================================================
TEST (KnobTooltip, ReadOutTexts)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    // A frequency below 1000 is shown in whole hertz and 5000 in kilohertz with two decimals,
    // although both rows ask for 0 decimals. The tiny negative gain must come out as "0.0 dB"
    // without a minus sign.
    const Case cases[] = {
        { "eq-hi-freq", 5000.0, "5.00 kHz" },
        { "eq-low-freq", 999.6, "1000 Hz" }, // rounded, but under the kilohertz threshold
        { "eq-low-freq", 120.0, "120 Hz" },
        { "compressor-ratio", 4.0, "4.0:1" },
        { "input-gain", -3.0, "-3.0 dB" },
        { "input-gain", -0.00001, "0.0 dB" },
        { "inputtransformer-drive", 110.0, "110 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VelmarValueTooltip::formatValue (knobRow (c.id), c.value), c.text) << c.id;

    KnobRig rig ("input-gain");
    rig.set (-3.0f);
    rig.knob->mouseEnter (eventAt (*rig.knob, rig.centre()));
    ASSERT_NE (rig.knob->getTooltip(), nullptr);
    EXPECT_EQ (rig.knob->getTooltip()->getText(), "-3.0 dB");
    // The read-out belongs to the window and not to the knob, so it can be placed outside the
    // knob's own bounds.
    EXPECT_EQ (rig.knob->getTooltip()->getParentComponent(), &rig.window);
}

TEST (KnobTooltip, SitsUnderTheKnobOrAboveItAndStaysInsideTheWindow)
{
    // Returns rectangles by value, because the rig and its read-out are gone when the lambda ends.
    // The area is in window coordinates, like the read-out's bounds, so the two can be compared
    // directly.
    auto shownFor = [] (juce::Rectangle<int> area)
    {
        KnobRig rig ("input-gain", area);
        rig.knob->mouseEnter (eventAt (*rig.knob, rig.centre()));
        return std::make_pair (rig.knob->getTooltip()->getBounds(), area);
    };

    const auto [middle, middleSprite] = shownFor ({ 300, 100, 60, 60 });
    // The sprite ends at y = 160, so the read-out starts at 168.
    EXPECT_EQ (middle.getY(), middleSprite.getBottom() + 8);
    EXPECT_NEAR (middle.getCentreX(), middleSprite.getCentreX(), 1);

    // This sprite ends at 390, and 8 pixels further down just 2 remain before the window's edge.
    // The read-out therefore goes above, ending at 330 - 8 = 322.
    const auto [low, lowSprite] = shownFor ({ 300, 330, 60, 60 }); // the window ends at 400
    EXPECT_EQ (low.getBottom(), lowSprite.getY() - 8);

    // The sprite's centre is 10 pixels from the edge, so a centred read-out would start left of
    // the window; it is pushed in to 0. The last case mirrors this at the right edge.
    const auto [left, leftSprite] = shownFor ({ 0, 100, 20, 20 });
    EXPECT_EQ (left.getX(), 0);

    const auto [right, rightSprite] = shownFor ({ 780, 100, 20, 20 });
    EXPECT_EQ (right.getRight(), 800);
}

TEST (KnobTooltip, StaysInsideThePluginEditorRatherThanTheHostWindow)
{
    // A bare editor is enough, since the test needs just its type and bounds between the knob and
    // the window.
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };

    KnobRig rig ("input-gain", { 100, 140, 40, 40 });
    Editor editor (rig.processor);
    editor.setBounds (50, 20, 300, 200); // the host's window (800 x 400) goes on below it
    rig.window.addAndMakeVisible (editor);
    // Moves the knob from the window into the editor while keeping its local bounds. The sprite's
    // top is now at 20 + 140 = 160 in the window and its bottom at 200.
    editor.addAndMakeVisible (*rig.knob);

    rig.knob->mouseEnter (eventAt (*rig.knob, rig.centre()));
    const auto tip = rig.knob->getTooltip()->getBounds();
    const auto sprite = rig.window.getLocalArea (rig.knob.get(), rig.knob->getSpriteBounds().toNearestInt());
    // Below the sprite the read-out would start at 208 and have 12 pixels before the editor ends,
    // so it goes above and ends at 152. Measured against the window alone there would have been
    // room underneath.
    EXPECT_EQ (tip.getBottom(), sprite.getY() - 8); // under it would pass the editor's bottom at 220
    EXPECT_EQ (rig.knob->getTooltip()->getParentComponent(), &rig.window);
    // The editor is a local declared after the rig and is destroyed before it, so the knob has to
    // go first or it would outlive its parent.
    rig.knob.reset();
}

TEST (KnobTooltip, ReadOutAndValueFieldAreDrawnOnPaper)
{
    KnobRig rig ("eq-hi-freq");
    rig.knob->mouseEnter (eventAt (*rig.knob, rig.centre()));
    const auto tipArea = rig.knob->getTooltip()->getBounds();
    // Takes the whole window, because the read-out is a child of the window and would not appear
    // in a snapshot of the knob.
    auto shot = rig.window.createComponentSnapshot (rig.window.getLocalBounds());
    saveSnapshotIfAsked (shot, "knob-tooltip");

    const juce::Colour paper (250, 247, 240);
    // Counts pixels dark enough to be lettering. Asking for more than 20 shows that text was drawn
    // without tying the test to a font's exact shapes.
    auto darkPixels = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
        return n;
    };
    // Six pixels in from the left edge at mid height, a spot expected to be bare paper.
    EXPECT_LT (std::abs (shot.getPixelAt (tipArea.getX() + 6, tipArea.getCentreY()).getBrightness() - paper.getBrightness()), 0.05f);
    EXPECT_GT (darkPixels (shot, tipArea), 20); // the text

    auto* field = rig.doubleClick();
    ASSERT_NE (field, nullptr);
    shot = rig.window.createComponentSnapshot (rig.window.getLocalBounds());
    saveSnapshotIfAsked (shot, "knob-value-field");
    // The field's bounds are relative to the knob and have to be converted before they can be used
    // on the window's snapshot.
    const auto fieldArea = rig.window.getLocalArea (rig.knob.get(), field->getBounds());
    EXPECT_TRUE (rig.knob->getBounds().contains (fieldArea.getCentre()));
    EXPECT_GT (darkPixels (shot, fieldArea), 20);
    EXPECT_FALSE (rig.knob->getTooltip()->isVisible()); // the field replaces the read-out
}

TEST (KnobTooltip, AutomationBringsItBackExceptWhileALoadLands)
{
    KnobRig rig ("input-gain");
    rig.knob->mouseEnter (eventAt (*rig.knob, rig.centre()));
    // Leaving hides the read-out but keeps the object, so the pointer taken next stays usable for
    // the rest of the test.
    rig.knob->mouseExit (eventAt (*rig.knob, rig.centre()));
    auto* tip = rig.knob->getTooltip();
    ASSERT_NE (tip, nullptr);
    EXPECT_FALSE (tip->isVisible());

    rig.suppressed = true;
    // A value that arrives during a load must not make the read-out appear, or loading a preset
    // would show one at each knob it changes.
    rig.set (3.0f);
    EXPECT_FALSE (tip->isVisible());

    rig.suppressed = false;
    // The same kind of change outside a load brings the read-out back with the new value, even
    // though the pointer has left the knob.
    rig.set (-4.5f);
    EXPECT_TRUE (tip->isVisible());
    EXPECT_EQ (tip->getText(), "-4.5 dB");
}

TEST (KnobMissingParameter, StillDrawsAndTakesClicks)
{
    KnobRig rig ("no-such-parameter");
    // With no parameter to change, the drag and the wheel simply have to get through without
    // failing; there is no value to check.
    rig.dragUp (40.0f);
    rig.wheel (1.0f);
    // The point lies inside the sprite, which covers (30, 8) to (90, 68), so the knob still claims
    // its clicks and draws its pointer.
    EXPECT_TRUE (rig.knob->hitTest (40, 20));
    const auto snapshot = rig.knob->createComponentSnapshot (rig.knob->getLocalBounds());
    EXPECT_TRUE (redCentroid (snapshot).has_value());
}
} // namespace
} // namespace velmar::gui
