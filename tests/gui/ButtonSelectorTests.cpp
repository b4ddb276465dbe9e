// Click areas and model selectors on a real parameter tree: what each click, drag and wheel step
// sends, in which host gestures, and where the selector's pointer is drawn.
#include "gui/widgets/VelmarButton.h"
#include "gui/widgets/VelmarSelector.h"
#include "processor/Velmar212Processor.h"
#include "tests/gui/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace velmar::gui
{
namespace
{
using namespace velmar::widgettest;

// Rows of the editor's selector table that these tests use.
SelectorSpec selectorRow (const juce::String& paramId)
{
    // The position of an angle in each list is the choice it belongs to, so for the filter choice
    // 3 points to -120 and choice 4 to 0. The lists need not be sorted.
    if (paramId == "input-circuit-selector")
        return { paramId, "input-circuit-selector", { -55, 55, 125, -125 } };
    if (paramId == "filter-model")
        return { paramId, "filter-model-selector", { -70, 70, 120, -120, 0 } };
    if (paramId == "compressor-model")
        return { paramId, "compressor-model-selector", { -120, -70, 70, 120, 0 } };
    // Other ids get an empty angle list, with which stepping has nowhere to go and keeps the
    // current choice.
    return { paramId, paramId + "-selector", {} };
}

SkinElement elementAt (juce::Rectangle<int> area, juce::Image image = {})
{
    // The pivot is given as a fraction of the element, so 0.5 in both directions turns the pointer
    // about the centre of the area, wherever the area lies.
    SkinElement e;
    e.x = area.getX();
    e.y = area.getY();
    e.width = area.getWidth();
    e.height = area.getHeight();
    e.pivotX = e.pivotY = 0.5f;
    e.image = std::move (image);
    return e;
}

struct SelectorRig
{
    // The selector is built in the body, after the processor, its tree and the recorder exist, so
    // the recorder is already listening when the selector first touches a parameter.
    explicit SelectorRig (const SelectorSpec& spec)
        : id (spec.paramId.toStdString())
    {
        const auto e = elementAt ({ 100, 100, 40, 40 }, pointerImage (40, 0.0f));
        selector = std::make_unique<VelmarSelector> (state, spec, e);
        selector->setBounds (80, 88, 80, 64); // the element plus half its width and 0.3 of its height each side
    }

    // The tree holds a choice as a float, so it is rounded before being compared as an index.
    int index() { return juce::roundToInt (realOf (state, id.c_str())); }
    void setIndex (int i) { setReal (state, id.c_str(), (float) i); }

    // Both grips lie 20 px from the pivot at (40, 32) and level with it. A vertical drag therefore
    // turns the pointer one way on the right and the other way on the left.
    juce::Point<float> grip (bool left) const { return { left ? 20.0f : 60.0f, 32.0f }; }
    void press (bool left = false) { selector->mouseDown (eventAt (*selector, grip (left))); }
    // The distance is counted from the press point and not from the previous drag event, so
    // successive calls with 120 and 170 move the mouse 50 px between them.
    void dragTo (float dy, bool left = false) { selector->mouseDrag (eventAt (*selector, grip (left).translated (0.0f, dy))); }
    // The release is reported at the right grip, level with the press, even after a drag on the
    // left. The tests read the choice afterwards, so a release that turned the pointer would fail
    // them.
    void release() { selector->mouseUp (eventAt (*selector, grip (false))); }
    void wheel (float dy, float dx = 0.0f) { selector->mouseWheelMove (eventAt (*selector, grip (false)), wheelOf (dy, dx)); }

    std::string id;
    Velmar212Processor processor;
    juce::AudioProcessorValueTreeState& state = processor.getValueTreeState();
    // A test can only ask the recorder about ids listed here, so a test on another parameter has
    // to add its id.
    GestureRecorder gestures { state, { "filter-model", "compressor-model", "input-circuit-selector", "output-termination" } };
    // Declared last so that it is destroyed first, while the tree it was given and the recorder
    // that sees its gestures end are still alive.
    std::unique_ptr<VelmarSelector> selector;
};

//==============================================================================
TEST (SelectorOrder, StepsThroughTheChoicesInTheOrderOfTheirAngles)
{
    const std::vector<float> filter { -70, 70, 120, -120, 0 }; // order 3, 0, 4, 1, 2
    const std::vector<float> circuit { -55, 55, 125, -125 };   // order 3, 0, 1, 2
    const std::vector<float> compressor { -120, -70, 70, 120, 0 };
    std::vector<float> ten { 10, 20, 30, 40, 50, 60, 70, 80, -100, -90 }; // the last two never take part

    struct Case
    {
        const std::vector<float>* angles;
        int current, step;
        bool clamp;
        int expected;
    };
    // Steps move through the sorted angles, not the choice numbers. From filter choice 0 at -70,
    // one step clockwise reaches 0 degrees, which is choice 4. With clamp set, a step past either
    // end stays there instead of going round. The choice 7 that the filter lacks counts as its
    // first position, choice 3, so one step gives 0.
    const Case cases[] = {
        { &filter, 0, 1, false, 4 },
        { &filter, 2, 1, false, 3 },  // past the most clockwise: round to the first
        { &filter, 3, -1, false, 2 }, // and back the other way
        { &filter, 2, 1, true, 2 },
        { &filter, 3, -1, true, 3 },
        { &filter, 7, 1, false, 0 }, // not in the order: counted from its first position
        { &compressor, 3, 1, false, 0 },
        { &circuit, 2, 1, false, 3 },
        { &ten, 7, 1, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VelmarSelector::stepChoice (*c.angles, c.current, c.step, c.clamp), c.expected)
            << "from " << c.current << " by " << c.step;

    // A single choice goes round to itself, and an empty list returns the current choice
    // unchanged, even the 2 that no list backs.
    EXPECT_EQ (VelmarSelector::stepChoice ({ 30.0f }, 0, 1, false), 0);
    EXPECT_EQ (VelmarSelector::stepChoice ({}, 2, -1, false), 2);
}

TEST (SelectorWheel, EachNotchIsOneStepInItsOwnGesture)
{
    struct Case
    {
        const char* id;
        int from;
        float dy;
        int expected;
    };
    // Only the sign of the movement counts: 0.5 and 1.0 both give one step clockwise and -0.2
    // gives one step back. The last two cases start at the most clockwise choice and go round to
    // the most anticlockwise one.
    const Case cases[] = {
        { "filter-model", 0, 1.0f, 4 },  // "Pultey" up to "APY"
        { "filter-model", 0, -0.2f, 3 }, // down to "Nevy"
        { "compressor-model", 3, 0.5f, 0 },
        { "input-circuit-selector", 2, 1.0f, 3 },
    };
    for (const auto& c : cases)
    {
        SelectorRig rig (selectorRow (c.id));
        rig.setIndex (c.from);
        // Forget whatever setting the start choice recorded, so the counts below cover the wheel
        // step alone.
        rig.gestures.clear();
        rig.wheel (c.dy);
        EXPECT_EQ (rig.index(), c.expected) << c.id;
        EXPECT_TRUE (rig.gestures.oneGesture (c.id)) << c.id;
        EXPECT_EQ (rig.gestures.values (c.id), 1) << c.id;
    }
}

TEST (SelectorWheel, EventsWithoutVerticalMovementChangeNothing)
{
    // The rig is left at its starting choice 0 and its recorder is not cleared, so the last check
    // also shows that building the selector sends nothing.
    SelectorRig rig (selectorRow ("filter-model"));
    rig.wheel (0.0f, 1.0f); // horizontal scroll
    rig.wheel (0.0f, 0.0f); // a trackpad's momentum tail
    EXPECT_EQ (rig.index(), 0);
    EXPECT_TRUE (rig.gestures.untouched ("filter-model"));
}

TEST (SelectorDrag, FiftyPixelsGiveOneStepTurningAsIfGrippedWhereItWasPressed)
{
    struct Case
    {
        bool left;
        std::vector<float> drags; // positions relative to the press, one event each
        int expected;             // from "Pultey" (choice 0)
    };
    // A step is taken once the mouse is at least 50 px from the last counting point, which then
    // moves to the mouse. After 120 the point is 120: 160 is only 40 further and does nothing,
    // while 170 is 50 further and steps again, from 4 to 1. Small moves add up, so 25, 50, 75, 100
    // steps at 50 and at 100.
    const Case cases[] = {
        { false, { 49.0f }, 0 },
        { false, { 50.0f }, 4 },         // down on the right turns clockwise
        { false, { -50.0f }, 3 },        // up on the right turns back
        { true, { 50.0f }, 3 },          // down on the left turns anticlockwise
        { true, { -50.0f }, 4 },
        { false, { 120.0f }, 4 },        // one step per event; the next 50 count from here
        { false, { 120.0f, 160.0f }, 4 },
        { false, { 120.0f, 170.0f }, 1 },
        { false, { 25.0f, 50.0f, 75.0f, 100.0f }, 1 },
    };
    for (const auto& c : cases)
    {
        // Each case gets a new rig, so it starts from choice 0 with no counting point left from
        // the case before.
        SelectorRig rig (selectorRow ("filter-model"));
        rig.press (c.left);
        for (auto dy : c.drags)
            rig.dragTo (dy, c.left);
        rig.release();

        EXPECT_EQ (rig.index(), c.expected) << (c.left ? "left " : "right ") << c.drags.back();
        // This holds for the 49 px case too: the press opens the gesture whether or not a step
        // follows.
        EXPECT_TRUE (rig.gestures.oneGesture ("filter-model")); // press to release, however many steps
    }
}

TEST (SelectorDrag, FewerThanFourAnglesStopAtTheEnds)
{
    // Choice 2 at 45 degrees is the most clockwise of the three, so a drag down on the right has
    // nowhere to go. It must not jump round to -45, as a selector with four or more angles would.
    SelectorRig rig ({ "output-termination", "output-termination-selector", { -45, 0, 45 } });
    rig.setIndex (2);
    rig.gestures.clear();
    rig.press();
    rig.dragTo (50.0f);
    rig.release();
    EXPECT_EQ (rig.index(), 2);
    // A step stopped at the end sends no value, yet the press and release still form a complete
    // gesture.
    EXPECT_EQ (rig.gestures.values ("output-termination"), 0);
    EXPECT_TRUE (rig.gestures.oneGesture ("output-termination"));
}

TEST (SelectorGestures, APressWithoutReleaseAndADestroyedSelectorLeaveNothingOpen)
{
    SelectorRig rig (selectorRow ("filter-model"));
    // Hosts expect a begin to be followed by its end before the next begin, so the second press
    // must not open a gesture inside the first.
    rig.press();
    rig.press();
    rig.wheel (1.0f); // while pressed the drag holds the gesture
    EXPECT_FALSE (rig.gestures.everNested());
    EXPECT_EQ (rig.index(), 0);

    rig.dragTo (60.0f);
    // Makes sure a gesture really is open, as otherwise the check after the destruction would
    // prove nothing.
    ASSERT_TRUE (rig.gestures.anyOpen());
    rig.selector.reset(); // the editor closed mid-press
    EXPECT_FALSE (rig.gestures.anyOpen());
    // The 60 px drag had already stepped from 0 to 4, and closing the gesture keeps that value.
    EXPECT_EQ (rig.index(), 4);
}

TEST (SelectorRepaint, AutomationFromAnotherThreadReachesThePointerOnTheNextTick)
{
    SelectorRig rig (selectorRow ("filter-model"));
    auto* parameter = rig.state.getParameter ("filter-model");

    // The host's automation thread: the selector's listener runs here and must touch nothing.
    std::thread automation ([parameter] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (2.0f)); });
    // Joining first means the change and its listener calls are complete before the selector is
    // read here.
    automation.join();
    // currentIndex already gives the new value before any refresh, while the index being shown is
    // checked only after refreshFromParameter, which stands in for the tick.
    EXPECT_EQ (rig.selector->currentIndex(), 2);

    rig.selector->refreshFromParameter();
    EXPECT_EQ (rig.selector->getShownIndex(), 2);

    // Destroying the selector right after such a change leaves nothing behind in the message queue.
    std::thread again ([parameter] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (1.0f)); });
    again.join();
    rig.selector.reset();
    // Runs whatever is still queued, so a call posted for the destroyed selector would run here
    // and fail inside the test.
    drainMessageQueue();
}

TEST (SelectorPainting, PointerDrawnAtTheAngleOfEachChoice)
{
    SelectorRig rig (selectorRow ("filter-model"));
    const auto angles = selectorRow ("filter-model").angles;
    // The element's centre is at (120, 120) in its parent and the component starts at (80, 88),
    // which leaves (40, 32).
    const juce::Point<float> pivot { 40.0f, 32.0f }; // the element's centre in the component

    for (int choice = 0; choice < (int) angles.size(); ++choice)
    {
        // No refresh follows, so the snapshot itself has to show the choice just set.
        rig.setIndex (choice);
        const auto snapshot = rig.selector->createComponentSnapshot (rig.selector->getLocalBounds(), true, 1.0f);
        saveSnapshotIfAsked (snapshot, "selector-filter-model-" + juce::String (choice));
        const auto dot = redCentroid (snapshot);
        ASSERT_TRUE (dot.has_value());
        EXPECT_NEAR (angleFrom (pivot, *dot), angles[(size_t) choice], 2.0f) << "choice " << choice;
    }
}

TEST (SelectorMissingParameter, ShowsTheFirstChoiceAndIgnoresInput)
{
    // The rig's index() is not used here because there is no parameter to read; currentIndex has
    // to answer 0 by itself.
    SelectorRig rig ({ "no-such-parameter", "x-selector", { -70, 70 } });
    EXPECT_EQ (rig.selector->currentIndex(), 0);
    rig.press();
    rig.dragTo (80.0f);
    rig.release();
    rig.wheel (1.0f);
    const auto snapshot = rig.selector->createComponentSnapshot (rig.selector->getLocalBounds());
    EXPECT_TRUE (redCentroid (snapshot).has_value());
}

//==============================================================================
struct ButtonRig
{
    Velmar212Processor processor;
    juce::AudioProcessorValueTreeState& state = processor.getValueTreeState();
    GestureRecorder gestures { state, { "filter-sharp", "subcomp-soft", "input-varnex", "hfsoftclip-model", "eq-model" } };

    // The caller owns the button, which works on this rig's tree and so must be destroyed before
    // the rig. The index is the choice a select button sends.
    std::unique_ptr<VelmarButton> make (int mode, const char* id, int index = 0)
    {
        auto b = std::make_unique<VelmarButton> (state, elementAt ({ 10, 10, 30, 20 }), mode, id, index);
        b->setBounds (10, 10, 30, 20);
        return b;
    }

    static void click (VelmarButton& b)
    {
        b.mouseDown (eventAt (b, { 5.0f, 5.0f }));
        b.mouseUp (eventAt (b, { 5.0f, 5.0f }));
    }
};

TEST (ButtonModes, EachClickSendsItsValueTwiceInsideOneGesture)
{
    struct Case
    {
        int mode;
        const char* id;
        int choice;
        float before, after;
    };
    // Toggle flips between 0 and 1, select sends its own choice even when it is already set, and
    // cycle adds one and returns to 0 after the last choice, as eq-model does from 4. The release
    // must repeat the value of the press: working it out again would turn a toggle from 0 to 1 and
    // back to 0.
    const Case cases[] = {
        { VelmarButton::toggleMode, "filter-sharp", 0, 0.0f, 1.0f },
        { VelmarButton::toggleMode, "subcomp-soft", 0, 1.0f, 0.0f },
        { VelmarButton::selectMode, "input-varnex", 1, 2.0f, 1.0f },
        { VelmarButton::selectMode, "input-varnex", 2, 2.0f, 2.0f },
        { VelmarButton::cycleMode, "hfsoftclip-model", 0, 1.0f, 0.0f }, // two choices: back to the first
        { VelmarButton::cycleMode, "hfsoftclip-model", 0, 0.0f, 1.0f },
        { VelmarButton::cycleMode, "eq-model", 0, 4.0f, 0.0f },
        { VelmarButton::cycleMode, "eq-model", 0, 1.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        ButtonRig rig;
        setReal (rig.state, c.id, c.before);
        rig.gestures.clear();
        auto button = rig.make (c.mode, c.id, c.choice);
        ButtonRig::click (*button);

        EXPECT_FLOAT_EQ (realOf (rig.state, c.id), c.after) << c.id << " mode " << c.mode;
        EXPECT_TRUE (rig.gestures.oneGesture (c.id)) << c.id;
        EXPECT_EQ (rig.gestures.values (c.id), 2) << c.id; // on the press and again on the release
    }
}

TEST (ButtonModes, ParametersOfTheWrongKindAreLeftAlone)
{
    ButtonRig rig;
    // Select and cycle need a parameter with choices, and these two are on/off switches. The third
    // id does not exist, so that click only has to pass without harm.
    for (const auto& [mode, id] : { std::pair { VelmarButton::selectMode, "filter-sharp" },
                                    std::pair { VelmarButton::cycleMode, "subcomp-soft" },
                                    std::pair { VelmarButton::toggleMode, "no-such-parameter" } })
    {
        auto button = rig.make (mode, id, 1);
        ButtonRig::click (*button);
    }
    EXPECT_TRUE (rig.gestures.untouched ("filter-sharp"));
    EXPECT_TRUE (rig.gestures.untouched ("subcomp-soft"));
}

TEST (ButtonModes, ActionRunsOnThePressWithoutAGestureEvenWhenItRemovesTheButton)
{
    int runs = 0;
    // An action button gets no parameter tree, and its action belongs to the press alone, so the
    // release must not run it again.
    VelmarButton button (elementAt ({ 0, 0, 10, 10 }), [&runs] { ++runs; });
    button.mouseDown (eventAt (button, { 2.0f, 2.0f }));
    EXPECT_EQ (runs, 1);
    button.mouseUp (eventAt (button, { 2.0f, 2.0f }));
    EXPECT_EQ (runs, 1);

    // The skin switch rebuilds every widget from inside the press.
    std::unique_ptr<VelmarButton> owned;
    bool ran = false;
    owned = std::make_unique<VelmarButton> (elementAt ({ 0, 0, 10, 10 }), [&owned, &ran]
    {
        // This destroys the button while its mouseDown is still running. The next line uses a
        // capture after that, so the button has to keep the action alive outside itself during the
        // call and touch none of its own members afterwards.
        owned.reset();
        ran = true;
    });
    owned->mouseDown (eventAt (*owned, { 2.0f, 2.0f }));
    EXPECT_TRUE (ran);
    EXPECT_EQ (owned, nullptr);
}

TEST (ButtonGestures, APressWithoutReleaseAndADestroyedButtonLeaveNothingOpen)
{
    ButtonRig rig;
    auto button = rig.make (VelmarButton::toggleMode, "filter-sharp");
    button->mouseDown (eventAt (*button, { 5.0f, 5.0f }));
    button->mouseDown (eventAt (*button, { 5.0f, 5.0f }));
    EXPECT_FALSE (rig.gestures.everNested());
    ASSERT_TRUE (rig.gestures.anyOpen());

    button.reset(); // the editor closed mid-press
    EXPECT_FALSE (rig.gestures.anyOpen());
    // The second press ended the first gesture and began its own, which makes two begins without
    // nesting.
    EXPECT_EQ (rig.gestures.begins ("filter-sharp"), 2);
}
} // namespace
} // namespace velmar::gui
