// Inline rename of the shown preset name and deletion of user presets from the menu's delete cross.
#include "tests/gui/PresetBarTestSupport.h"

#include "presets/DeleteConfirmPopup.h"
#include "presets/UserPresetItem.h"

namespace velmar::test
{
namespace
{
    // Drives the bar against a real processor with unwrapped hooks, since these tests look at
    // names, marks and files and not at load frames.
    class PresetBarRenameDelete : public UserFolderTest
    {
    protected:
        Velmar212Processor processor;
        juce::AudioProcessorValueTreeState& tree = processor.getValueTreeState();

        std::unique_ptr<BarRig> makeRig() { return std::make_unique<BarRig> (tree, processor.makeEditorHooks().presetBar); }

        // Runs a whole rename as the user would: double click, type, Return. It returns nothing
        // because ASSERT_NE can be used in void functions alone.
        void rename (gui::PresetBar& bar, const juce::String& typed)
        {
            bar.getNamePanel().mouseDoubleClick (mouseEventOn (bar.getNamePanel(), {}, 2));
            ASSERT_NE (bar.getRenameEditor(), nullptr);
            // Sent without a change notification; the rename takes its text when Return arrives.
            bar.getRenameEditor()->setText (typed, false);
            bar.getRenameEditor()->onReturnKey();
        }

        // Searches from two levels above the user folder, so a file that was moved or written
        // outside it shows up too.
        juce::StringArray filesOnDisk() const
        {
            juce::StringArray names;
            for (const auto& f : userFolder().getParentDirectory().getParentDirectory().findChildFiles (juce::File::findFiles, true))
                names.add (f.getFullPathName());
            // Directory order is not guaranteed, and two listings are compared as a whole.
            names.sort (false);
            return names;
        }

        /** The menu's row for a user file, sized as the menu would show it. */
        gui::UserPresetItem* userRowFor (DialogLog& dialogs, const juce::File& file)
        {
            // The row belongs to the menu kept in the log, so the pointer is good until the next
            // menu replaces that one.
            for (juce::PopupMenu::MenuItemIterator it (dialogs.lastMenu); it.next();)
                if (auto* row = dynamic_cast<gui::UserPresetItem*> (it.getItem().customComponent.get()))
                    if (row->getFile() == file)
                    {
                        // No menu window lays the row out in a test, and without a size its cross
                        // and text areas would be empty.
                        row->setSize (260, 24);
                        return row;
                    }
            return nullptr;
        }
    };
} // namespace

TEST_F (PresetBarRenameDelete, ReturnTakesTheTrimmedNameMarksItModifiedAndMovesNoFile)
{
    const auto bass = writePreset (tree, userFile ("Bass"), "Bass");
    auto rig = makeRig();
    auto& bar = *rig->bar;
    bar.loadUserPresetFile (bass);
    // Taken after the load and before the rename, so any difference later is the rename's doing.
    const auto before = filesOnDisk();

    bar.getNamePanel().mouseDoubleClick (mouseEventOn (bar.getNamePanel(), {}, 2));
    ASSERT_TRUE (bar.isRenaming());
    auto* field = bar.getRenameEditor();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Bass");
    EXPECT_EQ (field->getHighlightedText(), "Bass"); // selected whole, ready to be typed over
    EXPECT_EQ (field->getBounds(), bar.getNamePanel().getBounds().reduced (4, 3));

    // The mouse-up of the double click opens no menu.
    bar.getNamePanel().mouseUp (mouseEventOn (bar.getNamePanel(), {}, 2));
    EXPECT_EQ (rig->dialogs->menusShown, 0);

    field->setText ("  Deep Bass  ", false);
    field->onReturnKey();
    EXPECT_FALSE (bar.isRenaming());
    EXPECT_EQ (bar.getRenameEditor(), nullptr);
    // The new name is not on disk yet, which is what the star tells the user.
    EXPECT_EQ (bar.getDisplayName(), "Deep Bass *");
    EXPECT_EQ (processor.getLastPresetSource(), "user");
    EXPECT_EQ (filesOnDisk(), before);

    // The next Save writes the new name; the file it came from stays as it was.
    const auto bassText = bass.loadFileAsString();
    // The renamed preset no longer aims at Bass, so this save creates a second file and clears the
    // star.
    bar.handleSavePressed();
    EXPECT_TRUE (userFile ("Deep Bass").existsAsFile());
    EXPECT_EQ (bass.loadFileAsString(), bassText);
    EXPECT_EQ (bar.getDisplayName(), "Deep Bass");
}

TEST_F (PresetBarRenameDelete, BlankOrUnchangedNamesAndEscapeOrFocusLossChangeNothing)
{
    auto rig = makeRig();
    auto& bar = *rig->bar;
    processor.setLastPresetName ("Bass");
    processor.setPresetModified (false);

    // The last entry trims to the current name, so the comparison has to come after the trimming,
    // or a stray space would mark the preset as modified.
    for (const char* typed : { "", "   ", "Bass", " Bass " })
    {
        rename (bar, typed);
        EXPECT_EQ (processor.getLastPresetName(), "Bass") << "typed '" << typed << "'";
        EXPECT_FALSE (processor.isPresetModified()) << "typed '" << typed << "'";
    }

    // Pointers to the two callback members let one body check both ways of leaving the field.
    for (auto endOf : { &juce::TextEditor::onEscapeKey, &juce::TextEditor::onFocusLost })
    {
        bar.beginInlineRename();
        // A valid and different name is in the field, so it would be taken if either ending
        // counted as a commit.
        bar.getRenameEditor()->setText ("Other", false);
        (bar.getRenameEditor()->*endOf)();
        EXPECT_FALSE (bar.isRenaming());
        EXPECT_EQ (processor.getLastPresetName(), "Bass");
        EXPECT_FALSE (processor.isPresetModified());
    }
}

TEST_F (PresetBarRenameDelete, ARenamedPresetIsOnlyEverSavedInsideTheUserFolder)
{
    auto rig = makeRig();
    auto& bar = *rig->bar;
    processor.setLastPresetName ("Start");
    const auto home = userFolder().getParentDirectory().getParentDirectory().getParentDirectory();

    for (const char* typed : { "../../Escaped", "sub/dir\\name", "~/Home" })
    {
        // Emptied each round so that the single file found below is the one this name produced.
        userFolder().deleteRecursively();
        rename (bar, typed);
        bar.handleSavePressed();
        const auto written = presets::listUserPresetFiles();
        // Guards the index below, which needs a file to be there.
        ASSERT_EQ (written.size(), 1) << typed;
        // The parent must be the user folder itself, so a slash in a name may not create a
        // subfolder either.
        EXPECT_EQ (written[0].getParentDirectory(), userFolder()) << typed;
        // The characters that cannot go into the file name are still kept in the stored name, so
        // the user sees what was typed.
        EXPECT_EQ (presets::readPresetInfo (written[0]).name, typed);
    }
    EXPECT_FALSE (home.getChildFile ("Escaped.vlm212preset").exists());
    EXPECT_FALSE (home.getChildFile ("Home.vlm212preset").exists());
}

TEST_F (PresetBarRenameDelete, ARenameRightAfterALoadKeepsItsMark)
{
    auto rig = makeRig();
    auto& bar = *rig->bar;
    bar.loadFactoryPresetFromBar (0, "Init");
    // Falls inside the 300 ms after a load at whose end the bar clears the modified mark.
    rename (bar, "My Init");
    // 400 ms is past that limit, so a clear still pending from the load would run in the next
    // timer call and wipe the rename's star.
    rig->time->now += 400.0;
    bar.timerCallback();
    EXPECT_EQ (bar.getDisplayName(), "My Init *");
}

TEST_F (PresetBarRenameDelete, TheCrossAsksAndYesDeletesRefreshesAndReopensTheMenu)
{
    const auto bass = writePreset (tree, userFile ("Bass"), "Bass");
    const auto lead = writePreset (tree, userFile ("Lead"), "Lead");
    auto rig = makeRig();
    auto& bar = *rig->bar;
    // Makes Bass the current preset, so its row is ticked and the harder case, deleting what is
    // loaded, is covered.
    bar.loadUserPresetFile (bass);
    bar.showPresetPopup();

    auto* row = userRowFor (*rig->dialogs, bass);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->isTicked());
    // Computed from the same bounds and scale as the row's own layout, so the click lands on the
    // cross without fixed pixel positions.
    const auto cross = gui::userPresetItemGeometry (row->getLocalBounds(), 1.0f).deleteArea;
    row->mouseUp (mouseEventOn (*row, cross.getCentre().toFloat()));
    ASSERT_EQ (rig->dialogs->deleteQuestions, 1);
    EXPECT_EQ (rig->dialogs->deleteFile, bass);
    EXPECT_EQ (rig->dialogs->deleteArea.getWidth(), cross.getWidth());
    EXPECT_TRUE (rig->dialogs->menuDone != nullptr); // the menu stays open while it asks

    // Confirming deletes the file and dismisses the menu. The dismissal answers the menu with 0,
    // which is how the bar learns that it is closed.
    rig->dialogs->deleteYes();
    EXPECT_FALSE (bass.exists());
    EXPECT_TRUE (lead.existsAsFile());
    EXPECT_EQ (rig->dialogs->menusDismissed, 1);
    EXPECT_FALSE (bar.isMenuOpen());
    EXPECT_EQ (bar.getDisplayName(), "Bass"); // the shown name stays, even for the deleted current preset

    // The menu comes back through the message queue, not inside the answer, so it stays closed
    // until the queue runs. The old row must not be used from here on.
    rig->time->runPosted();
    // The first opening plus the reopening.
    EXPECT_EQ (rig->dialogs->menusShown, 2);
    EXPECT_TRUE (bar.isMenuOpen());
    EXPECT_EQ (userRowFor (*rig->dialogs, bass), nullptr);
    EXPECT_NE (userRowFor (*rig->dialogs, lead), nullptr);
}

TEST_F (PresetBarRenameDelete, DeletionTouchesOnlyFilesOfTheUserListing)
{
    TempFolder elsewhere;
    const auto outside = writePreset (tree, elsewhere.folder.getChildFile ("Outside.vlm212preset"), "Outside");
    const auto notAPreset = userFolder().getChildFile ("notes.txt");
    userFolder().createDirectory();
    notAPreset.replaceWithText ("keep");
    const auto listed = writePreset (tree, userFile ("Listed"), "Listed");

    auto rig = makeRig();
    auto& bar = *rig->bar;
    bar.rebuildPresetList();
    // Three refusals for different reasons: a real preset outside the folder, a file inside it
    // that is no preset, and the folder itself.
    for (const auto& file : std::vector<juce::File> { outside, notAPreset, userFolder() })
    {
        bar.deleteUserPresetFile (file);
        EXPECT_TRUE (file.exists()) << file.getFullPathName();
    }
    // A listed preset does go, so the refusals above are not just a delete that never works.
    bar.deleteUserPresetFile (listed);
    EXPECT_FALSE (listed.exists());
}

TEST_F (PresetBarRenameDelete, ARowClickOutsideTheCrossChoosesTheRowInstead)
{
    const auto bass = writePreset (tree, userFile ("Bass"), "Bass");
    auto rig = makeRig();
    rig->bar->showPresetPopup();
    auto* row = userRowFor (*rig->dialogs, bass);
    ASSERT_NE (row, nullptr);
    // The same row and mouse event as for the cross, with just the position moved to the text, so
    // the position alone decides.
    const auto text = gui::userPresetItemGeometry (row->getLocalBounds(), 1.0f).textArea;
    row->mouseUp (mouseEventOn (*row, text.getCentre().toFloat()));
    EXPECT_EQ (rig->dialogs->deleteQuestions, 0);
}

TEST_F (PresetBarRenameDelete, ConfirmationPopupAnswersNoToAClickOutsideIt)
{
    gui::DeleteConfirmPopup popup (juce::File ("/tmp/x.vlm212preset"), 1.0f);
    int yes = 0, no = 0;
    popup.onYes = [&] { ++yes; };
    popup.onNo = [&] { ++no; };
    // The buttons are laid out from the popup's size, so it needs bounds before their positions
    // can be checked.
    popup.setBounds (gui::DeleteConfirmPopup::placeNextTo ({ 500, 100, 22, 24 }, 1.0f, std::nullopt));

    EXPECT_EQ (popup.getQuestionLabel().getText(), "Remove this user preset?");
    // Yes ends 10 pixels before the right edge, and No ends 6 pixels before Yes begins.
    EXPECT_EQ (popup.getYesButton().getRight(), popup.getWidth() - 10);
    EXPECT_EQ (popup.getNoButton().getRight(), popup.getYesButton().getX() - 6);

    // JUCE calls this on a modal component when a click lands outside it; calling it directly
    // needs no modal state.
    popup.inputAttemptWhenModal();
    clickOn (popup.getNoButton());
    // One from the click outside and one from the button, as both count as a no.
    EXPECT_EQ (no, 2);
    clickOn (popup.getYesButton());
    EXPECT_EQ (yes, 1);
}
} // namespace velmar::test
