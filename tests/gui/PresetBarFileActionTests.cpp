// The preset bar's loads and saves against a real processor: how loads are framed, which file Save and
// Save As write, when they ask before replacing a preset, the Load chooser and the menu's choice.
#include "tests/gui/PresetBarTestSupport.h"

namespace velmar::test
{
namespace
{
    // Each test gets its own processor. Every bar built by makeRig talks to it through the same
    // frameLog, so entries pile up over the bars of one test until the test clears them.
    class PresetBarFiles : public UserFolderTest
    {
    protected:
        // Must stay declared before tree, whose initialiser calls into it.
        Velmar212Processor processor;
        juce::AudioProcessorValueTreeState& tree = processor.getValueTreeState();

        // The bar keeps a pointer to the registry, so a registry built inside a test must be
        // declared before the rig and outlive it.
        std::unique_ptr<BarRig> makeRig (const presets::FactoryPresetRegistry* registry = &builtInRegistry())
        {
            return std::make_unique<BarRig> (tree, loggedLoadFrame (processor.makeEditorHooks().presetBar, frameLog), registry);
        }

        /** A user preset whose stored sound has this input gain. */
        juce::File presetWithGain (const juce::String& relativePath, const juce::String& storedName, float gainDb)
        {
            // The file is written from the live tree, so the gain is set just for the write and
            // then put back. With a live 0 dB and gainDb 3, the file holds 3 and the tree reads 0
            // again, which lets a later load prove that it changed something.
            const float before = valueOf (tree, "input-gain");
            setValue (tree, "input-gain", gainDb);
            auto file = writePreset (tree, userFile (relativePath), storedName);
            setValue (tree, "input-gain", before);
            return file;
        }

        // Counts the ticks a user would see if the menu opened now. The list is rebuilt first so
        // that files written since the last rebuild take part, and the tick follows from the name
        // and source held by the processor.
        int tickedRows (BarRig& rig)
        {
            rig.bar->rebuildPresetList();
            const auto rows = gui::buildPresetMenuRows (rig.bar->getPresetList(), processor.getLastPresetName(), processor.getLastPresetSource());
            return (int) std::count_if (rows.begin(), rows.end(), [] (const gui::PresetMenuRow& r) { return r.ticked; });
        }

        std::vector<juce::String> frameLog;
    };
} // namespace

TEST_F (PresetBarFiles, SaveAsksForANameUnlessTheShownNameIsARealOne)
{
    struct Case { const char* shown; bool asks; };
    // The last case differs from the second in its capital letter alone: "init" counts as a real
    // name and is saved straight away, while "Init" asks.
    for (const auto& c : { Case { "", true }, Case { "Init", true }, Case { "Default", true }, Case { "init", false } })
    {
        // The file counts below are absolute, so whatever an earlier round saved has to go first.
        userFolder().deleteRecursively();
        auto rig = makeRig();
        processor.setLastPresetName (c.shown);
        // Raised by hand so that the cleared flag checked below can be credited to the save.
        processor.setPresetModified (true);
        rig->bar->handleSavePressed();

        // When the bar asks, the question is left open here, and no file may exist before it is
        // answered.
        EXPECT_EQ (rig->dialogs->nameQuestions, c.asks ? 1 : 0) << c.shown;
        EXPECT_EQ (presets::listUserPresetFiles().size(), c.asks ? 0 : 1) << c.shown;
        if (! c.asks)
        {
            EXPECT_TRUE (userFile ("init").existsAsFile());
            EXPECT_EQ (presets::readPresetInfo (userFile ("init")).name, "init");
            EXPECT_EQ (processor.getLastPresetSource(), "user");
            EXPECT_FALSE (processor.isPresetModified());
        }
    }
}

TEST_F (PresetBarFiles, SaveAsTrimsTheTypedNameAndIgnoresBlankNamesAndCancel)
{
    auto rig = makeRig();
    processor.setLastPresetName ("Warm Vintage");
    processor.setLastPresetSource ("factory");
    processor.setPresetModified (true);

    rig->bar->handleSaveAsPressed();
    // The question opens with the shown name already filled in, even though that name belongs to a
    // factory preset.
    EXPECT_EQ (rig->dialogs->nameInitial, "Warm Vintage");
    // An accepted name of three spaces trims to nothing and is dropped. Answering also closes the
    // question, without which the next Save As would find it still open.
    rig->dialogs->answerName (true, "   ");
    rig->bar->handleSaveAsPressed();
    // A usable name is passed along with the cancel, so it is the cancel that must win, not the
    // text.
    rig->dialogs->answerName (false, "Bass");
    // Neither attempt may leave a trace: no file, and the name, source and modified mark still as
    // they were set at the top.
    EXPECT_TRUE (presets::listUserPresetFiles().isEmpty());
    EXPECT_EQ (processor.getLastPresetName(), "Warm Vintage");
    EXPECT_EQ (processor.getLastPresetSource(), "factory");
    EXPECT_TRUE (processor.isPresetModified());

    rig->bar->handleSaveAsPressed();
    // The trimmed form is used for both the file name and the name stored inside it.
    rig->dialogs->answerName (true, "  Bass  ");
    EXPECT_TRUE (userFile ("Bass").existsAsFile());
    EXPECT_EQ (presets::readPresetInfo (userFile ("Bass")).name, "Bass");
    // The shown name would end in " *" if the save had left the modified mark standing.
    EXPECT_EQ (rig->bar->getDisplayName(), "Bass");
    EXPECT_EQ (processor.getLastPresetSource(), "user");
}

TEST_F (PresetBarFiles, SaveOverwritesTheFileThePresetWasLoadedFrom)
{
    // Files whose path does not follow from their stored name: before, Save wrote a second file beside them.
    struct Case { const char* path; const char* storedName; };
    // A path derived from the stored name would miss both files: "Deep" would land beside the
    // Basses folder instead of in it, and "Deep Bass" would become a new file next to Bass.
    for (const auto& c : { Case { "Basses/Deep", "Deep" }, Case { "Bass", "Deep Bass" } })
    {
        userFolder().deleteRecursively();
        const auto file = presetWithGain (c.path, c.storedName, 3.0f);
        auto rig = makeRig();
        rig->bar->loadUserPresetFile (file);
        EXPECT_EQ (rig->bar->getDisplayName(), c.storedName);

        // Moves the live gain away from the 3 dB in the file, so an overwritten file can be told
        // from an untouched one.
        setValue (tree, "input-gain", -5.0f);
        rig->bar->handleSavePressed();

        EXPECT_EQ (rig->dialogs->replaceQuestions, 0) << c.path;
        EXPECT_NEAR (storedValue (file, "input-gain"), -5.0, 1e-6) << c.path;
        // A single file proves that the save went to the loaded path and not also to one made from
        // the name.
        EXPECT_EQ (presets::listUserPresetFiles().size(), 1) << c.path;
        // After the save the bar must still match its shown name and source to exactly one row of
        // the menu.
        EXPECT_EQ (tickedRows (*rig), 1) << c.path;
        EXPECT_EQ (presets::readPresetInfo (file).name, c.storedName);
    }
}

TEST_F (PresetBarFiles, SaveOfAFileFromOutsideTheUserFolderWritesAUserPreset)
{
    TempFolder elsewhere;
    const auto outside = writePreset (tree, elsewhere.folder.getChildFile ("Found.vlm212preset"), "Found");
    // Kept as text so that any rewrite of the file shows up, not just a changed gain.
    const auto original = outside.loadFileAsString();

    auto rig = makeRig();
    rig->bar->handleLoadPressed();
    EXPECT_EQ (rig->dialogs->chooserFolder, userFolder());
    // A file picked from elsewhere gets the source "user" as well, so the source alone cannot tell
    // Save whether it may write back to the loaded path.
    rig->dialogs->fileDone (outside);
    EXPECT_EQ (processor.getLastPresetName(), "Found");
    EXPECT_EQ (processor.getLastPresetSource(), "user");

    setValue (tree, "input-gain", 4.0f);
    rig->bar->handleSavePressed();
    // Save leaves the picked file alone and creates Found in the user folder, holding the edited 4
    // dB.
    EXPECT_EQ (outside.loadFileAsString(), original);
    EXPECT_NEAR (storedValue (userFile ("Found"), "input-gain"), 4.0, 1e-6);
}

TEST_F (PresetBarFiles, LoadChooserCancelledChangesNothing)
{
    auto rig = makeRig();
    processor.setLastPresetName ("Keep");
    rig->bar->handleLoadPressed();
    // An empty File is how the chooser reports a cancel.
    rig->dialogs->fileDone (juce::File());
    EXPECT_EQ (processor.getLastPresetName(), "Keep");
    // The cancel is caught before the load starts, so not even a begin and end pair is logged.
    EXPECT_TRUE (frameLog.empty());
}

TEST_F (PresetBarFiles, SavingOverAnotherPresetAsksFirstAndCancelLeavesEverythingAsItWas)
{
    const auto other = presetWithGain ("Bass", "Bass", 2.0f);
    const auto otherText = other.loadFileAsString();

    // Each start function must end with the replace question for "Bass" open; the loop then
    // cancels it and compares.
    struct Case { const char* label; std::function<void (BarRig&)> start; };
    const Case cases[] = {
        { "Save As", [] (BarRig& rig) { rig.bar->handleSaveAsPressed(); rig.dialogs->answerName (true, "Bass"); } },
        { "Save of a factory name", [this] (BarRig& rig)
          {
              // Loading first gives the bar a true factory source. The name is then changed
              // underneath it, so the save aims at a user file that the bar never loaded.
              rig.bar->loadFactoryPresetFromBar (6, "Warm Vintage");
              processor.setLastPresetName ("Bass"); // a factory preset of the same name as the user's
              rig.bar->handleSavePressed();
          } },
        { "Save after a rename", [this] (BarRig& rig)
          {
              // Lead has its own file, but after the rename the save aims at Bass. Having loaded
              // some user file is therefore no licence to replace a different one.
              rig.bar->loadUserPresetFile (presetWithGain ("Lead", "Lead", 1.0f));
              rig.bar->beginInlineRename();
              rig.bar->getRenameEditor()->setText ("Bass", false);
              rig.bar->commitInlineRename();
              rig.bar->handleSavePressed();
          } },
    };
    for (const auto& c : cases)
    {
        auto rig = makeRig();
        // The processor is shared by the rounds although the rig is new, so the name and source
        // left by the previous case are reset.
        processor.setLastPresetName ("Unsaved");
        processor.setLastPresetSource ({});
        c.start (*rig);
        // Set after the question opened and before the state is noted, so the comparison below
        // sees just what the cancel does. The last round leaves the tree at -7 dB, which the
        // confirmed save after the loop relies on.
        setValue (tree, "input-gain", -7.0f);
        const auto name = processor.getLastPresetName();
        const auto source = processor.getLastPresetSource();
        const bool modified = processor.isPresetModified();

        // Stops the test here if no question is open, since the answer below needs its callback.
        ASSERT_EQ (rig->dialogs->replaceQuestions, 1) << c.label;
        EXPECT_EQ (rig->dialogs->replaceName, "Bass");
        rig->dialogs->answerReplace (false);
        EXPECT_EQ (other.loadFileAsString(), otherText) << c.label;
        EXPECT_EQ (processor.getLastPresetName(), name);
        EXPECT_EQ (processor.getLastPresetSource(), source);
        EXPECT_EQ (processor.isPresetModified(), modified);
    }

    // Confirmed, the other preset takes the live sound.
    auto rig = makeRig();
    rig->bar->handleSaveAsPressed();
    rig->dialogs->answerName (true, "Bass");
    rig->dialogs->answerReplace (true);
    // The file held 2 dB until now; -7 is the live gain carried over from the loop.
    EXPECT_NEAR (storedValue (other, "input-gain"), -7.0, 1e-6);
    EXPECT_EQ (processor.getLastPresetName(), "Bass");
}

TEST_F (PresetBarFiles, SaveAsUnderTheLoadedPresetsOwnNameDoesNotAsk)
{
    const auto file = presetWithGain ("Bass", "Bass", 2.0f);
    auto rig = makeRig();
    // Loading ties the bar to this file, so typing the same name again updates the bar's own
    // preset and replaces nobody else's.
    rig->bar->loadUserPresetFile (file);
    setValue (tree, "input-gain", 6.0f);
    rig->bar->handleSaveAsPressed();
    rig->dialogs->answerName (true, "Bass");
    EXPECT_EQ (rig->dialogs->replaceQuestions, 0);
    EXPECT_NEAR (storedValue (file, "input-gain"), 6.0, 1e-6);
}

TEST_F (PresetBarFiles, LoadsAreFramedOnceInsideTheSuppressionWindowEvenWhenTheyFail)
{
    const auto good = presetWithGain ("Good", "Good", 5.0f);
    const auto bad = userFile ("Bad");
    // Well-formed XML with the wrong root, so the file can be read but is refused as a preset.
    bad.replaceWithText ("<NotAPreset/>");

    auto rig = makeRig();
    processor.setLastPresetName ("Before");
    processor.setPresetModified (true);

    rig->bar->loadUserPresetFile (bad);
    // A failed load still closes its frame, as a begin without an end would leave the processor
    // waiting for a load to finish. The missing "resetPrevious" shows that this step belongs to
    // loads that applied something.
    EXPECT_EQ (frameLog, (std::vector<juce::String> { "begin", "end" }));
    // The window is opened twice for each load, whether or not it succeeds.
    EXPECT_EQ (*rig->suppressLog, (std::vector<juce::String> { "suppress", "suppress" }));
    EXPECT_EQ (processor.getLastPresetName(), "Before");
    EXPECT_TRUE (processor.isPresetModified());

    // Both loads write to the same frameLog, so the failed one is cleared away before the good one
    // is checked.
    frameLog.clear();
    rig->suppressLog->clear();
    // The frame must surround the change: the audio thread re-renders from the values set inside it.
    float gainAtBegin = 0.0f, gainAtEnd = 0.0f;
    auto hooks = loggedLoadFrame (processor.makeEditorHooks().presetBar, frameLog);
    // Copied out before the hooks are replaced; a lambda that called hooks.beginPresetLoad by
    // reference would end up calling itself.
    auto begin = hooks.beginPresetLoad, end = hooks.endPresetLoad;
    hooks.beginPresetLoad = [&] { gainAtBegin = valueOf (tree, "input-gain"); begin(); };
    // The gain is read before the real end runs, so it shows what is in place while the frame is
    // still open.
    hooks.endPresetLoad = [&] { gainAtEnd = valueOf (tree, "input-gain"); end(); };
    BarRig framed (tree, hooks);
    framed.bar->loadUserPresetFile (good);

    EXPECT_EQ (frameLog, (std::vector<juce::String> { "begin", "resetPrevious", "end" }));
    EXPECT_EQ (*framed.suppressLog, (std::vector<juce::String> { "suppress", "suppress" }));
    // At begin the gain is still the old 0 dB and at end it is already the stored 5, so the whole
    // change falls inside the frame.
    EXPECT_FLOAT_EQ (gainAtBegin, 0.0f);
    EXPECT_FLOAT_EQ (gainAtEnd, 5.0f);
    // Back at zero after one failed and one good load, so each begin has met its end.
    EXPECT_EQ (processor.getPendingPresetLoads(), 0);
    EXPECT_EQ (framed.bar->getDisplayName(), "Good");
    EXPECT_EQ (processor.getLastPresetSource(), "user");
}

TEST_F (PresetBarFiles, WithoutTheLoadPairALoadOnlyMarksTheParametersChanging)
{
    FakeProcessorSide side;
    auto hooks = side.hooks();
    // The end hook is left in place on purpose: the bar has to treat the two as a pair and skip
    // the end by itself.
    hooks.beginPresetLoad = nullptr;
    BarRig rig (tree, hooks);
    rig.bar->loadFactoryPresetFromBar (2, "Nevy Default");
    EXPECT_EQ (side.count ("mark"), 1);
    EXPECT_EQ (side.count ("end"), 0); // an end without a begin would unbalance the processor's count
    // The fallback changes how the load is announced, not whether the sound is applied.
    EXPECT_FLOAT_EQ (valueOf (tree, "input-circuit-selector"), 1.0f);
}

TEST_F (PresetBarFiles, AFactoryLoadThatAppliesNothingIsNotReportedAsLoaded)
{
    // Nine factory files; the ninth has vanished and no built-in preset stands at its position.
    TempFolder factory;
    juce::Array<juce::File> files;
    // Positions run from 0 to 8, while the eight built-in presets cover 0 to 7, so position 8 has
    // nothing to fall back on.
    for (int i = 0; i < 9; ++i)
        files.add (writePreset (tree, factory.folder.getChildFile ("F" + juce::String (i) + ".vlm212preset"), "F" + juce::String (i)));
    const auto registry = presets::makeFactoryPresetRegistry (files);
    // Deleted after the registry was built, so it still lists both entries and the loss comes to
    // light when they are loaded.
    files[8].deleteFile();
    files[2].deleteFile();

    auto rig = makeRig (&registry);
    processor.setLastPresetName ("Mine");
    processor.setLastPresetSource ("user");
    processor.setPresetModified (true);
    setValue (tree, "input-gain", 3.0f);

    // The name, source, mark and gain set above must all survive, and the frame still closes.
    rig->bar->loadFactoryPresetFromBar (8, "F8");
    EXPECT_EQ (processor.getLastPresetName(), "Mine");
    EXPECT_EQ (processor.getLastPresetSource(), "user");
    EXPECT_TRUE (processor.isPresetModified());
    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 3.0f);
    EXPECT_EQ (frameLog, (std::vector<juce::String> { "begin", "end" }));

    // A vanished file with a built-in preset at its position still loads that one.
    rig->bar->loadFactoryPresetFromBar (2, "F2");
    // The bar shows the name it was asked to load, although the sound comes from the built-in
    // preset at that position.
    EXPECT_EQ (processor.getLastPresetName(), "F2");
    EXPECT_EQ (processor.getLastPresetSource(), "factory");
    EXPECT_FLOAT_EQ (valueOf (tree, "input-circuit-selector"), 1.0f); // "Nevy Default"
}

TEST_F (PresetBarFiles, ModifiedFlagIsClearedAgain300MillisecondsAfterALoad)
{
    auto rig = makeRig();
    auto& bar = *rig->bar;
    // The checks are offsets from this moment, because the bar takes the load time from the same
    // test clock.
    const double start = rig->time->now;
    bar.loadFactoryPresetFromBar (4, "Gentle Glue");
    EXPECT_EQ (bar.getDisplayName(), "Gentle Glue");

    // A mark raised after the suppression window by values the framework copies late.
    rig->time->now = start + 260.0;
    processor.setPresetModified (true);
    bar.timerCallback();
    EXPECT_EQ (bar.getDisplayName(), "Gentle Glue *");
    // The limit is inclusive: at 299 ms the mark still stands and at 300 ms it is cleared. The
    // timer callback is called by hand, so no real time passes.
    rig->time->now = start + 299.0;
    bar.timerCallback();
    EXPECT_TRUE (processor.isPresetModified());
    rig->time->now = start + 300.0;
    bar.timerCallback();
    EXPECT_FALSE (processor.isPresetModified());
    EXPECT_EQ (bar.getDisplayName(), "Gentle Glue");

    // It clears once: a real edit afterwards stays marked.
    rig->time->now = start + 2000.0;
    processor.setPresetModified (true);
    bar.timerCallback();
    EXPECT_EQ (bar.getDisplayName(), "Gentle Glue *");
}

TEST_F (PresetBarFiles, MenuChoiceUsesTheListAsItWasWhenTheMenuOpened)
{
    const auto bass = presetWithGain ("Bass", "Bass", 2.0f);
    auto rig = makeRig();
    rig->bar->showPresetPopup();
    // Empty name and source are enough here, as they affect the ticks and the test needs the item
    // id alone.
    const auto rows = gui::buildPresetMenuRows (rig->bar->getPresetList(), {}, {});
    const auto bassRow = std::find_if (rows.begin(), rows.end(), [] (const gui::PresetMenuRow& r) { return r.text == "Bass"; });
    ASSERT_NE (bassRow, rows.end());
    EXPECT_TRUE (rig->bar->isMenuOpen());

    // A file that sorts first appears while the menu is open: the ids must still mean what they showed.
    presetWithGain ("Aaa", "Aaa", 9.0f);
    // Puts Aaa ahead of Bass in the bar's current list. Resolving the old id against this new list
    // could load the wrong row, with a gain of 9 instead of 2.
    rig->bar->rebuildPresetList();
    rig->dialogs->answerMenu (bassRow->itemId);
    EXPECT_FALSE (rig->bar->isMenuOpen());
    EXPECT_EQ (processor.getLastPresetName(), "Bass");
    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 2.0f);

    // A factory row loads its registry entry.
    rig->bar->showPresetPopup();
    // Factory ids are the registry index plus one, which keeps 0 free to mean a dismissed menu.
    rig->dialogs->answerMenu (7); // registry index 6
    EXPECT_EQ (processor.getLastPresetName(), "Warm Vintage");
    EXPECT_EQ (processor.getLastPresetSource(), "factory");

    // Dismissed: nothing loads.
    rig->bar->showPresetPopup();
    // Cleared after the menu opens, so any entry found below must come from the dismissal.
    frameLog.clear();
    rig->dialogs->answerMenu (0);
    EXPECT_TRUE (frameLog.empty());
    EXPECT_FALSE (rig->bar->isMenuOpen());
    EXPECT_TRUE (bass.existsAsFile());
}
} // namespace velmar::test
