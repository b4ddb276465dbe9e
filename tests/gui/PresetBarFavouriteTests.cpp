// Favourite slots through the preset bar: what assigning stores, what recalling installs and how it
// is framed, what the name panel shows afterwards, and how assign mode starts and ends.
#include "tests/gui/PresetBarTestSupport.h"


namespace velmar::test
{
namespace
{
    class PresetBarFavourites : public UserFolderTest
    {
    protected:
        Velmar212Processor processor;
        juce::AudioProcessorValueTreeState& tree = processor.getValueTreeState();
        std::vector<juce::String> frameLog;

        std::unique_ptr<BarRig> makeRig()
        {
            return std::make_unique<BarRig> (tree, loggedLoadFrame (processor.makeEditorHooks().presetBar, frameLog));
        }
    };

    bool holdsParam (const juce::ValueTree& tree, const juce::String& id)
    {
        for (const auto& child : tree)
            if ((child.hasType ("PARAM") && child.getProperty ("id").toString() == id) || holdsParam (child, id))
                return true;
        return false;
    }

    int countTyped (const juce::XmlElement& e, const juce::String& tag)
    {
        int n = e.hasTagName (tag) ? 1 : 0;
        for (auto* child : e.getChildIterator())
            n += countTyped (*child, tag);
        return n;
    }

    /** An editor window stand-in: the bar and a knob side by side. */
    struct EditorWindow
    {
        explicit EditorWindow (gui::PresetBar& bar)
        {
            window.setBounds (0, 0, 1400, 400);
            window.addAndMakeVisible (bar);
            window.addAndMakeVisible (knob);
            knob.setBounds (100, 200, 60, 60);
        }
        ~EditorWindow() { window.removeAllChildren(); }

        juce::Component window, knob;
    };
} // namespace

TEST_F (PresetBarFavourites, AssignStoresTheSoundUnderTheShownNameOrTheSlotNumber)
{
    struct Case { const char* shown; const char* stored; };
    for (const auto& c : { Case { "", "Favourite 2" }, Case { "Warm Vintage", "Warm Vintage" } })
    {
        auto rig = makeRig();
        processor.setLastPresetName (c.shown);
        processor.setLastPresetSource ("factory");
        processor.setPresetModified (true);
        setValue (tree, "input-gain", 4.0f);
        rig->bar->assignFavouriteSlot (2);

        const auto view = processor.getFavouriteSlot (2);
        EXPECT_TRUE (view.occupied);
        EXPECT_EQ (view.name, c.stored);
        EXPECT_TRUE (holdsParam (view.state, "input-gain"));
        EXPECT_FALSE (holdsParam (view.state, "output-oversampling"));
        // Assigning names nothing and loads nothing.
        EXPECT_EQ (processor.getLastPresetName(), c.shown);
        EXPECT_EQ (processor.getLastPresetSource(), "factory");
        EXPECT_TRUE (processor.isPresetModified());
        EXPECT_TRUE (frameLog.empty());
        EXPECT_EQ (rig->bar->getSlotButton (2).numberColour(), gui::barColours::buttonText);
        EXPECT_EQ (rig->bar->getSlotButton (3).numberColour(), gui::barColours::dimText);
    }
}

TEST_F (PresetBarFavourites, AssigningAfterARestoreNeverNestsTheChunksOwnSlots)
{
    // A chunk with occupied slots leaves its "Favourites" child in the live tree after the restore.
    {
        Velmar212Processor source;
        source.storeFavouriteSlot (1, "One", source.getValueTreeState().copyState());
        source.storeFavouriteSlot (4, "Four", source.getValueTreeState().copyState());
        restore (processor, chunkOf (source));
    }
    FakeProcessorSide side;
    BarRig fake (tree, side.hooks());
    fake.bar->assignFavouriteSlot (3);
    ASSERT_TRUE (side.slots[2].occupied);
    EXPECT_FALSE (side.slots[2].state.getChildWithName ("Favourites").isValid());
    EXPECT_FALSE (side.slots[2].state.getChildWithName ("VelmarPreviousValues").isValid());

    auto rig = makeRig();
    for (int round = 0; round < 2; ++round)
    {
        rig->bar->assignFavouriteSlot (3);
        restore (processor, chunkOf (processor));
    }
    const auto xml = xmlOf (chunkOf (processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (countTyped (*xml, "Favourites"), 1);
    EXPECT_EQ (countTyped (*xml, "VelmarPreviousValues"), 1);
    EXPECT_TRUE (processor.getFavouriteSlot (1).occupied);
    EXPECT_TRUE (processor.getFavouriteSlot (3).occupied);
}

TEST_F (PresetBarFavourites, RecallInstallsTheSlotKeepsOversamplingAndIsFramedOnce)
{
    auto rig = makeRig();
    setValue (tree, "output-oversampling", 0.0f);
    setValue (tree, "input-gain", 4.0f);
    rig->bar->assignFavouriteSlot (1);

    setValue (tree, "output-oversampling", 3.0f);
    setValue (tree, "input-gain", -6.0f);
    frameLog.clear();
    rig->suppressLog->clear();
    rig->bar->slotClicked (1);

    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (tree, "output-oversampling"), 3.0f);
    EXPECT_EQ (frameLog, (std::vector<juce::String> { "begin", "resetPrevious", "end" }));
    EXPECT_EQ (*rig->suppressLog, (std::vector<juce::String> { "suppress", "suppress" }));
    EXPECT_EQ (processor.getPendingPresetLoads(), 0);
}

TEST_F (PresetBarFavourites, EmptyOrUnusableSlotsCallNoHookAndChangeNothing)
{
    FakeProcessorSide side;
    side.name = "Shown";
    juce::ValueTree foreign ("SomethingElse");
    foreign.appendChild (juce::ValueTree ("PARAM"), nullptr);
    side.slots[0] = {};                                 // empty
    side.slots[1] = { true, "No tree", {} };            // occupied, but nothing stored
    side.slots[2] = { true, "Foreign", foreign };       // not a parameter tree
    side.slots[3] = { false, "Stale", tree.copyState() }; // a tree, but not occupied
    BarRig rig (tree, side.hooks());
    setValue (tree, "input-gain", 2.0f);

    for (int slot = 1; slot <= 4; ++slot)
        rig.bar->slotClicked (slot);
    rig.bar->slotClicked (6);

    EXPECT_TRUE (side.calls.empty());
    EXPECT_TRUE (rig.suppressLog->empty());
    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 2.0f);
    EXPECT_EQ (rig.bar->getDisplayName(), "Shown");
    EXPECT_EQ (rig.bar->getSlotButton (2).numberColour(), gui::barColours::buttonText); // occupied, drawn so
}

TEST_F (PresetBarFavourites, AfterARecallTheNameIsTheSlotsAndMarkedSoSaveCannotSilentlyOverwrite)
{
    auto rig = makeRig();
    auto& bar = *rig->bar;

    setValue (tree, "input-gain", 1.0f);
    const auto lead = writePreset (tree, userFile ("Lead"), "Lead");
    setValue (tree, "input-gain", 2.0f);
    const auto bass = writePreset (tree, userFile ("Bass"), "Bass");
    const auto bassText = bass.loadFileAsString();

    bar.loadUserPresetFile (lead);
    bar.assignFavouriteSlot (1);
    bar.loadUserPresetFile (bass);
    bar.recallFavouriteSlot (1); // within 300 ms of the Bass load

    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 1.0f);
    EXPECT_EQ (bar.getDisplayName(), "Lead *");
    rig->time->now += 1000.0; // the earlier load's delayed clear must not remove the mark
    bar.timerCallback();
    EXPECT_EQ (bar.getDisplayName(), "Lead *");

    // The shown preset was not loaded from a file: Save asks before touching the file of that name,
    // and never writes the slot's sound into Bass.
    bar.handleSavePressed();
    EXPECT_EQ (rig->dialogs->replaceQuestions, 1);
    rig->dialogs->answerReplace (false);
    EXPECT_EQ (bass.loadFileAsString(), bassText);
    EXPECT_NEAR (storedValue (lead, "input-gain"), 1.0, 1e-6);
}

TEST_F (PresetBarFavourites, AssignModeStartsAtTheHeartAndEndsAtTheNextClickAnywhere)
{
    FakeProcessorSide side;
    BarRig rig (tree, side.hooks());
    auto& bar = *rig.bar;
    EditorWindow editor (bar);

    // Heart, then a slot: the slot is stored and assign mode ends.
    clickOn (bar.getHeartButton());
    ASSERT_TRUE (bar.isAssignMode());
    EXPECT_TRUE (bar.getAssignMode().isListeningTo (&editor.window));
    EXPECT_DOUBLE_EQ (bar.getAssignMode().getPulsePhase(), 0.0);
    bar.mouseDown (mouseEventOn (bar.getSlotButton (4), {}, 1, &bar.getSlotButton (4))); // the slot's own press
    EXPECT_TRUE (bar.isAssignMode());
    clickOn (bar.getSlotButton (4));
    EXPECT_FALSE (bar.isAssignMode());
    EXPECT_FALSE (bar.getAssignMode().isListeningTo (&editor.window));
    EXPECT_EQ (side.count ("store 4"), 1);

    // Heart twice: nothing stored.
    clickOn (bar.getHeartButton());
    bar.mouseDown (mouseEventOn (bar.getHeartButton(), {}, 1, &bar.getHeartButton()));
    EXPECT_TRUE (bar.isAssignMode());
    clickOn (bar.getHeartButton());
    EXPECT_FALSE (bar.isAssignMode());

    // A press anywhere else in the window ends it before that component handles its click.
    clickOn (bar.getHeartButton());
    bar.mouseDown (mouseEventOn (editor.knob, {}, 1, &editor.knob));
    EXPECT_FALSE (bar.isAssignMode());

    // The name panel ends it too, and opens no menu for that click.
    clickOn (bar.getHeartButton());
    bar.getNamePanel().mouseUp (mouseEventOn (bar.getNamePanel(), {}));
    EXPECT_FALSE (bar.isAssignMode());
    EXPECT_EQ (rig.dialogs->menusShown, 0);

    // Outside assign mode a slot click recalls; the stored slot 4 loads.
    clickOn (bar.getSlotButton (4));
    EXPECT_EQ (side.count ("store 4"), 1);
    EXPECT_EQ (side.count ("begin"), 1);
}

TEST_F (PresetBarFavourites, SlotsPulseOnTheTimerOnlyInAssignMode)
{
    FakeProcessorSide side;
    BarRig rig (tree, side.hooks());
    auto& bar = *rig.bar;
    bar.timerCallback();
    EXPECT_DOUBLE_EQ (bar.getAssignMode().getPulsePhase(), 0.0);

    bar.toggleAssignMode();
    for (int tick = 0; tick < 21; ++tick)
        bar.timerCallback();
    EXPECT_NEAR (bar.getAssignMode().getPulsePhase(), 0.5, 1e-9);
    EXPECT_NEAR (gui::FavouriteAssignMode::pulseAlpha (0.25), 0.9, 1e-6);
    EXPECT_NEAR (gui::FavouriteAssignMode::pulseAlpha (0.75), 0.35, 1e-6);
    for (int tick = 0; tick < 21; ++tick)
        bar.timerCallback();
    // 42 ticks make one pulse and the phase wraps back to the start.
    const double phase = bar.getAssignMode().getPulsePhase();
    EXPECT_LT (phase, 1.0);
    EXPECT_NEAR (juce::jmin (phase, 1.0 - phase), 0.0, 1e-9);
}
} // namespace velmar::test
