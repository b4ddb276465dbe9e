// The preset bar as a component: its name text, the pills and their parameters, the timer's polling,
// scaling, empty hooks, and what it looks like.
#include "tests/gui/Snapshots.h"
#include "tests/gui/PresetBarTestSupport.h"

#include "presets/DeleteConfirmPopup.h"
#include "presets/PresetBarLayout.h"
#include "presets/PresetBarStyle.h"
#include "presets/UserPresetItem.h"

namespace velmar::test
{
namespace
{
    // Holds what the tests share: a real processor whose parameters the bar edits, and a fake for
    // the side the bar reaches through hooks. A test sets fields on the fake and reads the result
    // on the bar, so the preset name and the modified flag can be dictated without loading a
    // preset.
    class PresetBarTest : public UserFolderTest
    {
    protected:
        Velmar212Processor processor;
        // Bound to the processor declared just above. Members are initialised in order, so the
        // processor has to stay first.
        juce::AudioProcessorValueTreeState& tree = processor.getValueTreeState();
        FakeProcessorSide side;
    };

    // Image coordinates here are component coordinates, because the snapshots are taken at scale 1
    // from the component's local bounds. JUCE answers transparent black for a point outside the
    // image, so a misplaced probe fails a colour check instead of crashing.
    juce::Colour pixelAt (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }

} // namespace

// One rig serves the four cases, and the fake is changed under it without a timer tick. This
// passes only because the bar asks its hooks for name and flag at the moment of the call.
TEST_F (PresetBarTest, DisplayNameShowsDefaultForNoNameAndMarksAModifiedSound)
{
    BarRig rig (tree, side.hooks());
    struct Case { const char* name; bool modified; const char* shown; };
    const Case cases[] = { { "", false, "Default" }, { "", true, "Default *" }, { "Warm Vintage", false, "Warm Vintage" },
                           { "Warm Vintage", true, "Warm Vintage *" } };
    for (const auto& c : cases)
    {
        side.name = c.name;
        side.modified = c.modified;
        EXPECT_EQ (rig.bar->getDisplayName(), c.shown);
        EXPECT_EQ (rig.bar->getNamePanel().textColour(), c.modified ? gui::barColours::nameTextModified : gui::barColours::nameText);
    }
}

TEST_F (PresetBarTest, EveryActionIsHarmlessWithEmptyHooks)
{
    // A bar shown on its own: no hook is filled, so nothing may be called and nothing may crash.
    BarRig rig (tree, {});
    auto& bar = *rig.bar;
    EXPECT_EQ (bar.getDisplayName(), "Default");

    // Moved off its starting value so that a recall which wrongly touched the parameters would
    // show.
    setValue (tree, "input-gain", 6.0f);
    bar.toggleAssignMode();
    bar.slotClicked (2); // assign with no store hook
    bar.recallFavouriteSlot (2);
    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), 6.0f);

    bar.loadFactoryPresetFromBar (1, "SLL Default"); // built-ins: every parameter back to default but one
    // getDefaultValue is normalised to 0..1 while valueOf answers in the parameter's own units, so
    // the default is converted before the two are compared.
    EXPECT_FLOAT_EQ (valueOf (tree, "input-gain"), tree.getParameter ("input-gain")->convertFrom0to1 (tree.getParameter ("input-gain")->getDefaultValue()));

    bar.handleSavePressed(); // no name: asks for one
    EXPECT_EQ (rig.dialogs->nameQuestions, 1);
    // The save is finished by the answer, not by the press. The file must appear although no hook
    // takes part.
    rig.dialogs->answerName (true, "Alone");
    EXPECT_TRUE (userFile ("Alone").existsAsFile());

    bar.beginInlineRename();
    ASSERT_NE (bar.getRenameEditor(), nullptr);
    EXPECT_EQ (bar.getRenameEditor()->getText(), "Default"); // no name hook at all
    // The false suppresses the editor's change message, so what follows is the effect of the
    // explicit commit alone.
    bar.getRenameEditor()->setText ("Other", false);
    bar.commitInlineRename();
    // With no hook to hold a name, neither the save as "Alone" nor the rename to "Other" can
    // stick.
    EXPECT_EQ (bar.getDisplayName(), "Default");

    // The rig's clock is moved by hand, so the tick sees time pass without the test waiting.
    rig.time->now += 1000.0;
    bar.timerCallback();
    bar.showPresetPopup();
    EXPECT_EQ (rig.dialogs->menusShown, 1);
}

// Row 0 checks the starting state without a click. Rows 1 to 3 follow one click each, so the last
// row proves the wrap from index 2 to index 0.
TEST_F (PresetBarTest, TerminationPillStepsThroughItsThreeChoicesAndBackToTheFirst)
{
    BarRig rig (tree, side.hooks());
    auto& pill = rig.bar->getTerminationPill();
    struct Step { int index; const char* text; juce::Colour fill; };
    const Step steps[] = { { 0, "OHM: 600", gui::barColours::accent.withMultipliedAlpha (0.85f) },
                           { 1, "OHM: 150", gui::barColours::linkBlue.withMultipliedAlpha (0.85f) },
                           { 2, "OHM: OPEN", gui::barColours::buttonFill },
                           { 0, "OHM: 600", gui::barColours::accent.withMultipliedAlpha (0.85f) } };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        if (i > 0)
            clickOn (pill);
        const auto& s = steps[i];
        // The parameter and the pill are checked apart: a click has to change the parameter
        // itself, not just the pill's picture of it.
        EXPECT_EQ ((int) valueOf (tree, "output-termination"), s.index) << "step " << i;
        EXPECT_EQ (pill.getCurrentIndex(), s.index);
        EXPECT_EQ (pill.getShownText(), s.text);
        EXPECT_EQ (pill.getLook (false).fill, s.fill);
    }
    // "OPEN" is drawn as an inactive pill.
    clickOn (pill);
    // The loop ended on index 0, so this second click completes 0 to 1 to 2 and lands on "OPEN".
    clickOn (pill);
    EXPECT_EQ (pill.getLook (false).text, gui::barColours::dimText);
    EXPECT_EQ (pill.getLook (false).outline, gui::barColours::outline);
}

TEST_F (PresetBarTest, TerminationPillFollowsAutomationOnTheTimerNotOnTheCallingThread)
{
    BarRig rig (tree, side.hooks());
    auto& pill = rig.bar->getTerminationPill();

    // Changes the parameter from a thread other than the one that owns the bar, as a host may do
    // with automation. Joining before the checks makes the new value settled when it is read.
    std::thread host ([this] { setValue (tree, "output-termination", 2.0f); });
    host.join();
    // Index and text are right before the first poll, so they come from the parameter's present
    // value. Polling matters just for the repaint.
    EXPECT_EQ (pill.getCurrentIndex(), 2);
    EXPECT_EQ (pill.getShownText(), "OHM: OPEN");

    EXPECT_TRUE (pill.pollParameter());  // the first poll after the change repaints
    EXPECT_FALSE (pill.pollParameter()); // and then nothing until the next one
}

// No timer tick is run here. After a parameter change or a click, the text and look must already
// answer for the new value.
TEST_F (PresetBarTest, SwitchPillsFollowTheirParametersAndShowTheirTexts)
{
    BarRig rig (tree, side.hooks());
    auto& bar = *rig.bar;

    setValue (tree, "output-noise-enabled", 1.0f);
    EXPECT_EQ (bar.getNoisePill().getShownText(), "NOISE ON");
    // The switch stands at 1, so one click has to flip it to 0.
    clickOn (bar.getNoisePill());
    EXPECT_FLOAT_EQ (valueOf (tree, "output-noise-enabled"), 0.0f);
    EXPECT_EQ (bar.getNoisePill().getShownText(), "NOISE OFF");
    EXPECT_EQ (bar.getNoisePill().getLook (false).text, gui::barColours::dimText);

    // A link pill keeps its text and shows its state by colour alone.
    auto& link = bar.getLinkPill (3);
    setValue (tree, "compressor-link", 1.0f);
    EXPECT_EQ (link.getShownText(), "COMP");
    EXPECT_EQ (link.getLook (false).outline, gui::barColours::linkBlue);
    clickOn (link);
    EXPECT_FLOAT_EQ (valueOf (tree, "compressor-link"), 0.0f);
    EXPECT_EQ (link.getShownText(), "COMP");
    EXPECT_EQ (link.getLook (false).outline, gui::barColours::outline);

    // Mains has a colour of its own for 50 Hz, so its text stays readable on both.
    setValue (tree, "output-mains-60hz", 0.0f);
    EXPECT_EQ (bar.getMainsPill().getShownText(), "MAINS: 50HZ");
    EXPECT_EQ (bar.getMainsPill().getLook (false).outline, gui::barColours::linkBlue);
    EXPECT_EQ (bar.getMainsPill().getLook (false).text, juce::Colour (0xffffffffu));
    setValue (tree, "output-mains-60hz", 1.0f);
    EXPECT_EQ (bar.getMainsPill().getShownText(), "MAINS: 60HZ");
    EXPECT_EQ (bar.getMainsPill().getLook (false).text, juce::Colour (0xff000000u)); // dark text on the light accent
}

TEST_F (PresetBarTest, TimerShowsTheProcessorsModifiedFlagWithinOneTick)
{
    // These hooks come from the real processor instead of the fake, so the flag travels the same
    // path as in the editor.
    auto hooks = processor.makeEditorHooks().presetBar;
    BarRig rig (tree, hooks);
    processor.setPresetModified (true);
    // Checked before the first tick: the text is already right, and the ticks below have to leave
    // it so.
    EXPECT_EQ (rig.bar->getDisplayName(), "Default *");
    rig.bar->timerCallback();
    processor.setPresetModified (false);
    rig.bar->timerCallback();
    EXPECT_EQ (rig.bar->getDisplayName(), "Default");
}

TEST_F (PresetBarTest, ScaleIsClampedAndTinyChangesAreIgnored)
{
    BarRig rig (tree, side.hooks());
    auto& bar = *rig.bar;
    bar.setBounds (0, 0, 1300, 34);
    const auto nameAtOne = bar.getNamePanel().getBounds();

    // A step of 0.004 is too small to count, so both the stored scale and the layout must stay
    // exactly as they were.
    bar.setUiScale (1.004f);
    EXPECT_FLOAT_EQ (bar.getUiScale(), 1.0f);
    EXPECT_EQ (bar.getNamePanel().getBounds(), nameAtOne);

    // Out-of-range requests are pulled to the nearest limit, not refused: 0.5 becomes 0.6, and 3.0
    // becomes 2.4.
    bar.setUiScale (0.5f);
    EXPECT_FLOAT_EQ (bar.getUiScale(), 0.6f);
    bar.setUiScale (3.0f);
    EXPECT_FLOAT_EQ (bar.getUiScale(), 2.4f);
    // The bounds have not changed since the scale was 1, so this width can match only if the scale
    // change lays the bar out again.
    EXPECT_EQ (bar.getNamePanel().getWidth(), gui::layOutPresetBar (bar.getLocalBounds(), 2.4f).name.getWidth());
}

TEST_F (PresetBarTest, RendersAtTwoScalesWithEachPillInItsColour)
{
    // The checks read a few pixels of known fills.
    side.name = "Warm Vintage";
    side.modified = true;
    // Fills the second favourite slot, so the picture holds a named slot beside empty ones.
    side.slots[1] = { true, "Bass", tree.copyState() };

    struct Scale { float scale; int width, height; };
    for (const auto& s : { Scale { 1.0f, 1300, 34 }, Scale { 2.0f, 2500, 68 } })
    {
        BarRig rig (tree, side.hooks());
        auto& bar = *rig.bar;
        bar.setUiScale (s.scale);
        bar.setBounds (0, 0, s.width, s.height);
        const auto layout = gui::layOutPresetBar (bar.getLocalBounds(), s.scale);

        // The parameter tree outlives the rig of each round. The first round leaves the pill at 2,
        // so the second has to set it back.
        setValue (tree, "output-termination", 0.0f);
        // Lets the bar pick up the parameter change before the picture is taken.
        bar.timerCallback();
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        // One decimal keeps the two names apart: "presetbar-scale-1.0" and "presetbar-scale-2.0".
        guitest::saveSnapshotIfAsked (image, "presetbar-scale-" + juce::String (s.scale, 1));

        // Left of the name text the panel shows its plain body colour.
        EXPECT_EQ (pixelAt (image, { layout.name.getX() + 4, layout.name.getCentreY() }), gui::barColours::nameFill);
        // The termination pill's body at 600 is the warm accent.
        const auto warm = pixelAt (image, { layout.termination.getX() + 6, layout.termination.getCentreY() });
        // The fill is the accent at 0.85 alpha, blended with what lies behind it, so the check
        // asks for a clear lead of red over blue instead of an exact colour.
        EXPECT_GT (warm.getRed(), warm.getBlue() + 60);

        setValue (tree, "output-termination", 1.0f);
        bar.timerCallback();
        const auto blueImage = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        const auto blue = pixelAt (blueImage, { layout.termination.getX() + 6, layout.termination.getCentreY() });
        EXPECT_GT (blue.getBlue(), blue.getRed() + 60);

        setValue (tree, "output-termination", 2.0f);
        bar.timerCallback();
        const auto openImage = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        // The open state is filled with the plain button colour, without the reduced alpha of the
        // other two, so it can be compared exactly.
        EXPECT_EQ (pixelAt (openImage, { layout.termination.getX() + 6, layout.termination.getCentreY() }), gui::barColours::buttonFill);
    }
}

TEST_F (PresetBarTest, AssignModeFillsTheHeartAndTheRenameFieldCoversTheName)
{
    side.name = "Warm Vintage";
    BarRig rig (tree, side.hooks());
    auto& bar = *rig.bar;
    const auto layout = gui::layOutPresetBar (bar.getLocalBounds(), 1.0f);

    bar.toggleAssignMode();
    for (int tick = 0; tick < 10; ++tick)
        bar.timerCallback(); // the pulse near its brightest
    bar.beginInlineRename();
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    guitest::saveSnapshotIfAsked (image, "presetbar-assign-rename");

    // The same point is read again after assign mode ends, so the two colours differ by the mode
    // alone.
    const auto heartCentre = layout.heart.getCentre().translated (0, 2);
    EXPECT_EQ (pixelAt (image, heartCentre), gui::barColours::accent);
    // The slot outline glows warm instead of its plain grey.
    const auto outlinePixel = layout.slots[0].getTopLeft().translated (2, 12);
    // The pulse changes the brightness from tick to tick, so a bound is used: above 180 while
    // glowing, below 100 once the mode is left.
    EXPECT_GT (pixelAt (image, outlinePixel).getRed(), 180);

    // Both modes are ended before the second picture, since either would leave its mark on the
    // bar.
    bar.cancelInlineRename();
    bar.exitAssignMode();
    const auto plain = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (pixelAt (plain, heartCentre), gui::barColours::buttonFill);
    EXPECT_LT (pixelAt (plain, outlinePixel).getRed(), 100);
}

TEST_F (PresetBarTest, MenuRowAndDeleteQuestionDrawTheirParts)
{
    gui::UserPresetItem row (juce::File ("/tmp/a.vlm212preset"), "Deep Bass", true, 1.0f, {});
    row.setSize (260, 24);
    // Drawn over the menu's own background, as the menu window would.
    juce::Image rowImage (juce::Image::ARGB, 260, 24, true);
    {
        // The graphics context ends with this block, so the drawing is complete before pixels are
        // read below.
        juce::Graphics g (rowImage);
        g.fillAll (row.getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId));
        row.paintEntireComponent (g, true);
    }
    guitest::saveSnapshotIfAsked (rowImage, "presetbar-menu-row");
    // The position comes from the row's own geometry function, so the probe follows the cross if
    // the layout changes.
    const auto cross = gui::userPresetItemGeometry (row.getLocalBounds(), 1.0f).deleteArea;
    const auto crossPixel = pixelAt (rowImage, cross.getCentre());
    // A tolerance of 8 leaves room for the blending of the cross's edges with the background.
    EXPECT_NEAR (crossPixel.getRed(), gui::barColours::deleteCross.getRed(), 8);
    EXPECT_NEAR (crossPixel.getBlue(), gui::barColours::deleteCross.getBlue(), 8);

    gui::DeleteConfirmPopup popup (juce::File ("/tmp/a.vlm212preset"), 1.0f);
    popup.setBounds (gui::DeleteConfirmPopup::placeNextTo (cross, 1.0f, std::nullopt));
    const auto popupImage = popup.createComponentSnapshot (popup.getLocalBounds(), true, 1.0f);
    guitest::saveSnapshotIfAsked (popupImage, "presetbar-delete-question");
    EXPECT_EQ (pixelAt (popupImage, { 5, popup.getHeight() - 5 }), gui::barColours::popupFill);
}
} // namespace velmar::test
