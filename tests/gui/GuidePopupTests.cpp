// The guide: parsing the guide text (headings, sections, rules, bold), the missing-file message, the
// section bar and scrolling, and closing by a press outside the panel.
#include "tests/gui/Snapshots.h"
#include "gui/widgets/VelmarGuidePopup.h"
#include "presets/ConfigsFolder.h"
#include "presets/PresetFolders.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmar::gui
{
namespace
{
    // The line shown in place of a rule: 40 box-drawing characters. The length matters to the
    // offset checks below, where a rule and its line break take 41 characters.
    const juce::String boxRule = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2500), 40);

    /** The configs folder the guide reads, for the length of a test: the installed resources are set
        aside, and the user's application-data "configs" holds exactly the given guide text (or does not
        exist). A configs folder another test left behind is put back afterwards. */
    class ScopedConfigs
    {
    public:
        // A null pointer means that no "configs" folder exists at all, which is a different case
        // from a folder without the guide text in it.
        explicit ScopedConfigs (const juce::String* guideText)
        {
            // The override points at an empty folder, so the installed guide cannot be found and
            // the text under test is the one that gets loaded.
            presets::setBundleResourcesFolderOverride (emptyResources.folder);
            // The whole folder is moved, not just the guide text, so nothing from an earlier test
            // can mix with the files written here.
            if (configs.exists())
                configs.moveFileTo (setAside.folder.getChildFile ("configs"));
            if (guideText != nullptr)
            {
                configs.createDirectory();
                configs.getChildFile ("guide_text.txt").replaceWithText (*guideText);
            }
        }

        ~ScopedConfigs()
        {
            // The test's own folder has to go first, because the kept one is moved back to the
            // same path.
            configs.deleteRecursively();
            const auto kept = setAside.folder.getChildFile ("configs");
            if (kept.exists())
                kept.moveFileTo (configs);
            // An empty file ends the override, so tests that run later find the resources in the
            // usual way again.
            presets::setBundleResourcesFolderOverride ({});
        }

        juce::File guideFile() const { return configs.getChildFile ("guide_text.txt"); }

    private:
        // Members are destroyed after the destructor's body has run, so the folder set aside still
        // exists while its content is moved back.
        test::TempFolder emptyResources, setAside;
        juce::File configs = presets::getApplicationDataFolder().getChildFile ("configs");
    };

    juce::String fixtureGuide()
    {
        // These lines stand before the first section heading, so the top of the text belongs to no
        // section and the tests can check which one is current there.
        juce::StringArray lines { "# Velmar 212", "A channel strip in one window. **Read this first.**", "", "---" };
        // The last part is short, so its heading lies on the last page of the text.
        const std::pair<const char*, int> parts[] = { { "Input (gain, circuit)", 14 }, { "Transformers", 14 },
                                                      { "Compressor \xe2\x80\x94 main", 14 }, { "EQ", 14 }, { "Output", 2 } };
        for (const auto& [section, length] : parts)
        {
            // The heading goes through fromUTF8 because one of them contains a long dash, written
            // as its three UTF-8 bytes.
            lines.add (juce::String ("## ") + juce::String::fromUTF8 (section));
            for (int i = 0; i < length; ++i)
                lines.add ("Line " + juce::String (i + 1) + " of this part, long enough that a narrower panel has to wrap it "
                           "onto a second row of text.");
            lines.add ("### Details");
            lines.add ("**Tip:** the panel scrolls.");
            lines.add ("________________________");
        }
        lines.add ("The end.");
        return lines.joinIntoString ("\n");
    }

    // The bounds are set first so the guide is laid out at its real size when it opens. The toggle
    // runs only while it is hidden, since toggling a visible guide would close it.
    void showAt (VelmarGuidePopup& popup, int width = 1388, int height = 686)
    {
        popup.setBounds (0, 0, width, height);
        if (! popup.isVisible())
            popup.toggleVisible();
    }

    // Builds a single left press without a drag, positioned in the component's own coordinates.
    // Tests hand it straight to mouseDown, so no real window or mouse is needed.
    juce::MouseEvent pressAt (juce::Component& component, int x, int y)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> position ((float) x, (float) y);
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position,
                 now, 1, false };
    }

    // Where a character's line starts in the content panel, seen from outside the popup.
    int lineTopInPanel (VelmarGuidePopup& popup, int charIndex)
    {
        // The caret rectangle is relative to the text editor, so the editor's own offset in the
        // panel is added. The result can be compared with the viewport's position.
        auto& editor = popup.getContentPanel().editor;
        return editor.getCaretRectangleForCharIndex (charIndex).getY() + editor.getY();
    }

    // Reads the current section from the bar's buttons and not from the popup's own record, so
    // tests can check that the two agree. It returns -1 when no button is on and -2 when several
    // are.
    int shownSection (VelmarGuidePopup& popup)
    {
        int on = -1;
        auto& buttons = popup.getNavBar().buttons;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->getToggleState())
            {
                if (on >= 0)
                    return -2; // more than one shown as current
                on = i;
            }
        return on;
    }

} // namespace

TEST (GuideText, LinesAreCleanedForDisplay)
{
    struct Row
    {
        juce::String line, shown;
    };
    const auto underscores = [] (int n) { return juce::String::repeatedString ("_", n); };
    // Rules are recognised after bold marks and outer white space are removed, but the count must
    // be exact: three hyphens or 24 underscores become the rule, while four hyphens or 23 and 25
    // underscores stay as text. Lines that are not rules keep their white space.
    const Row rows[] = {
        { "## Compressor (main)", "Compressor (main)" },
        { "### Details", "Details" },
        { "# Title", "Title" },
        { "#### Four", "#### Four" },        // no heading mark of this length
        { "##No space", "##No space" },
        { "# ## Once", "## Once" },          // only one mark comes off
        { "**Bold** text", "Bold text" },
        { "---", boxRule },
        { "  ---  ", boxRule },
        { "**---**", boxRule },
        { "----", "----" },
        { underscores (24), boxRule },
        { " " + underscores (24) + "\t", boxRule },
        { underscores (23), underscores (23) },
        { underscores (25), underscores (25) },
        { "  indented  ", "  indented  " }, // white space is kept
        { "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (VelmarGuidePopup::cleanGuideLine (row.line), row.shown) << row.line;
}

TEST (GuideText, SecondLevelHeadingsOpenSectionsAtTheirDisplayedPosition)
{
    {
        const auto prepared = VelmarGuidePopup::prepareGuideText ("a\n## B\nc");
        EXPECT_EQ (prepared.displayText, "a\nB\nc");
        ASSERT_EQ (prepared.sections.size(), 1u);
        EXPECT_EQ (prepared.sections[0].title, "B");
        EXPECT_EQ (prepared.sections[0].lineIndex, 1);
        // Offsets count characters of the displayed text: "a" and its line break take two, so "B"
        // starts at 2. Line numbers start from 0.
        EXPECT_EQ (prepared.sections[0].charOffset, 2);
    }
    {
        // Every kind of line break counts once; the rule line is 40 characters wide on display.
        const auto prepared = VelmarGuidePopup::prepareGuideText (juce::String::fromUTF8 (
            "---\r\n## Compressor (main)\r### Details\n## EQ \xe2\x80\x94 bands\n\n## **Loud** part\n"));
        // The input uses all three kinds of line break, and the displayed text has a single
        // newline for each, so a \r\n pair must not add an empty line.
        EXPECT_EQ (prepared.displayText,
                   boxRule + juce::String::fromUTF8 ("\nCompressor (main)\nDetails\nEQ \xe2\x80\x94 bands\n\nLoud part\n"));
        ASSERT_EQ (prepared.sections.size(), 3u);
        // The title is shortened at the bracket, and at the dash for "EQ" below, while the
        // displayed heading keeps its full text.
        EXPECT_EQ (prepared.sections[0].title, "Compressor");
        EXPECT_EQ (prepared.sections[0].charOffset, 41);
        EXPECT_EQ (prepared.sections[1].title, "EQ");
        EXPECT_EQ (prepared.sections[1].lineIndex, 3);
        // The 41 characters of the rule line come first, then "Compressor (main)" with its break
        // makes 18 and "Details" with its break 8, so "EQ" starts at 67.
        EXPECT_EQ (prepared.sections[1].charOffset, 41 + 18 + 8);
        EXPECT_EQ (prepared.sections[2].title, "**Loud** part") << "titles come from the raw line";
        EXPECT_EQ (prepared.sections[2].lineIndex, 5);
        // The title keeps its bold marks but the displayed line has none. Reading the text at the
        // offset proves that it was counted after the marks were removed.
        EXPECT_EQ (prepared.displayText.substring (prepared.sections[2].charOffset).upToFirstOccurrenceOf ("\n", false, false),
                   "Loud part");
    }
    // Headings of the first and third level are cleaned for display but do not open a section, so
    // this text has no entries for the bar.
    EXPECT_TRUE (VelmarGuidePopup::prepareGuideText ("# One\n### Two\nthree").sections.empty());
}

TEST (GuidePopup, WithoutAGuideFileShowsWhereItShouldBe)
{
    for (const bool folderExists : { false, true })
    {
        const juce::String* noText = nullptr;
        ScopedConfigs configs (noText);
        // The empty folder is created after ScopedConfigs has cleared the place, and that object's
        // destructor deletes it again.
        if (folderExists)
            presets::getApplicationDataFolder().getChildFile ("configs").createDirectory();

        // A missing folder and a missing file give the same message, which names the place where
        // the text is expected.
        EXPECT_EQ (VelmarGuidePopup::loadGuideText(), "Velmar 212 guide text file not found.\nExpected location: configs/guide_text.txt");

        VelmarGuidePopup popup;
        EXPECT_FALSE (popup.isVisible()) << "created hidden";
        EXPECT_TRUE (popup.getSections().empty());
        showAt (popup);
        EXPECT_EQ (popup.getDisplayedText(), "Velmar 212 guide text file not found.\nExpected location: configs/guide_text.txt");
        EXPECT_EQ (popup.getNavBar().buttons.size(), 0);
        EXPECT_EQ (popup.getNavBar().getHeight(), 34) << "an empty bar keeps its height";
    }
}

class GuidePopupTest : public ::testing::Test
{
protected:
    // This member must stay above configs, whose initialiser takes its address. Members are
    // initialised in the order of their declaration.
    juce::String text = fixtureGuide();
    ScopedConfigs configs { &text };
};

TEST_F (GuidePopupTest, BarListsTheSectionsWithTheFirstShownCurrentAtOpening)
{
    VelmarGuidePopup popup;
    // These are the fixture's headings cut for the bar: "Input (gain, circuit)" becomes "Input",
    // and the compressor heading loses its dash and what follows.
    const juce::StringArray expected { "Input", "Transformers", "Compressor", "EQ", "Output" };
    ASSERT_EQ (popup.getNavBar().buttons.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (popup.getNavBar().buttons[i]->getButtonText(), expected[i]);

    // The first button is already on before the guide has been shown, so the bar does not depend
    // on a scroll event to mark a section.
    EXPECT_EQ (shownSection (popup), 0) << "before the first showing";
    showAt (popup);
    EXPECT_EQ (popup.getCurrentSection(), 0);
    EXPECT_EQ (shownSection (popup), 0) << "at opening";

    const auto displayed = popup.getDisplayedText();
    // The displayed heading stays complete although its button says just "Input", and the
    // fixture's "---" line has become the box rule.
    EXPECT_TRUE (displayed.startsWith ("Velmar 212\nA channel strip in one window. Read this first.\n\n" + boxRule + "\nInput (gain, circuit)\n"));
    EXPECT_FALSE (displayed.contains ("**"));
    EXPECT_FALSE (displayed.contains ("##"));
}

TEST_F (GuidePopupTest, SectionButtonScrollsItsHeadingJustBelowTheTopOfTheView)
{
    VelmarGuidePopup popup;
    showAt (popup);
    auto& viewport = popup.getViewport();
    // The furthest the view can scroll: the height of the content less the height of the visible
    // part. If it were 0, none of the buttons could move the text.
    const auto maxScroll = popup.getContentPanel().getHeight() - viewport.getViewHeight();
    ASSERT_GT (maxScroll, 0) << "the fixture must be longer than one page";

    // The order makes the view scroll forwards, then back, then forwards again, so the result must
    // not depend on where it was before.
    for (int i : { 2, 1, 3 })
    {
        popup.getNavBar().buttons[i]->onClick();
        const auto heading = lineTopInPanel (popup, popup.getSections()[(size_t) i].charOffset);
        EXPECT_EQ (heading - viewport.getViewPositionY(), 8) << "section " << i;
        EXPECT_EQ (popup.getCurrentSection(), i);
        EXPECT_EQ (shownSection (popup), i);
    }

    // The last heading lies on the last page: the view scrolls no further than the end of the text.
    popup.getNavBar().buttons[4]->onClick();
    EXPECT_EQ (viewport.getViewPositionY(), maxScroll);
    // Scrolling stops at the end of the text, so this heading cannot rise to the usual 8 pixels
    // and stays lower in the view.
    EXPECT_GT (lineTopInPanel (popup, popup.getSections()[4].charOffset) - viewport.getViewPositionY(), 8);
    // A heading more than 12 pixels below the top would not count as current by scroll position,
    // so the section that was clicked has to take precedence here.
    EXPECT_EQ (shownSection (popup), 4);

    popup.getNavBar().buttons[0]->onClick();
    EXPECT_EQ (shownSection (popup), 0);
}

TEST_F (GuidePopupTest, ScrollingMakesTheSectionInViewCurrent)
{
    VelmarGuidePopup popup;
    showAt (popup);
    auto& viewport = popup.getViewport();
    const auto headingOf = [&popup] (int i) { return lineTopInPanel (popup, popup.getSections()[(size_t) i].charOffset); };

    struct Row
    {
        int section;
        // A negative offset puts the top of the view above the heading. With -12 the heading is 12
        // pixels down and still counts; with -13 the section before it is current.
        int viewOffset; // view top relative to the heading's line
        int expected;
    };
    const Row rows[] = {
        { 2, 0, 2 },
        { 2, -12, 2 },  // the heading within 12 pixels below the top counts as in view
        { 2, -13, 1 },
        { 3, 40, 3 },
        { 1, -60, 0 },
    };
    for (const auto& row : rows)
    {
        // The position is set on the viewport directly, not through a button, so the current
        // section has to come from the scroll position alone.
        viewport.setViewPosition (0, headingOf (row.section) + row.viewOffset);
        EXPECT_EQ (popup.getCurrentSection(), row.expected) << "section " << row.section << ", offset " << row.viewOffset;
        EXPECT_EQ (shownSection (popup), row.expected) << "section " << row.section << ", offset " << row.viewOffset;
    }

    viewport.setViewPosition (0, 0);
    EXPECT_EQ (popup.getCurrentSection(), 0) << "above the first heading the first section is current";
}

TEST_F (GuidePopupTest, PressOutsideTheCentredPanelCloses)
{
    // At 1388 x 686 the panel is 694 x 549 (round(548.8)) at (347, 68).
    struct Row
    {
        int x, y;
        bool closes;
    };
    // The rows test both sides of each edge. The left and top pixels belong to the panel, while
    // 347 + 694 = 1041 and 68 + 549 = 617 are the first coordinates outside it.
    const Row rows[] = {
        { 346, 300, true }, { 347, 300, false }, { 1040, 300, false }, { 1041, 300, true },
        { 700, 67, true },  { 700, 68, false },  { 700, 616, false },  { 700, 617, true },
        { 5, 5, true },
    };
    for (const auto& row : rows)
    {
        // Each row gets a new popup, because a press that closes the guide would leave it hidden
        // for the next row.
        VelmarGuidePopup popup;
        showAt (popup);
        // The panel takes half the width and 80 % of the height, centred: (1388 - 694) / 2 = 347,
        // and (686 - 549) / 2 = 68.5 is cut to 68.
        EXPECT_EQ (popup.getPanelBounds(), juce::Rectangle<int> (347, 68, 694, 549));
        popup.mouseDown (pressAt (popup, row.x, row.y));
        EXPECT_EQ (popup.isVisible(), ! row.closes) << row.x << ", " << row.y;
    }

    VelmarGuidePopup popup;
    showAt (popup);
    popup.getCloseButton().onClick();
    EXPECT_FALSE (popup.isVisible()) << "the close button hides it too";
}

TEST_F (GuidePopupTest, TextIsLoadedOnceAndMeasuredAgainWhenTheWidthChanges)
{
    VelmarGuidePopup popup;
    // toggleVisible returns the new visibility. The guide is opened and closed here before it has
    // any size, so the later setBounds must lay the text out again.
    EXPECT_TRUE (popup.toggleVisible());
    EXPECT_FALSE (popup.toggleVisible());

    popup.setBounds (0, 0, 1388, 686);
    EXPECT_TRUE (popup.toggleVisible());
    const auto firstText = popup.getDisplayedText();
    const auto wideHeight = popup.getContentPanel().getHeight();
    const auto wideWidth = popup.getContentPanel().getWidth();

    // The file changes while the guide is open. Reopening must still show the first text, which
    // proves that showing it does not read from disk again.
    configs.guideFile().replaceWithText ("## Replaced\nnothing else");
    EXPECT_FALSE (popup.toggleVisible());
    EXPECT_TRUE (popup.toggleVisible());
    EXPECT_EQ (popup.getDisplayedText(), firstText) << "a second showing does not read the file again";

    // The width changes while the guide is visible, so the text has to wrap and be measured again
    // without a new showing. A content height left from the wider layout would cut off the end.
    popup.setBounds (0, 0, 600, 686);
    EXPECT_LT (popup.getContentPanel().getWidth(), wideWidth);
    EXPECT_GT (popup.getContentPanel().getHeight(), wideHeight) << "the narrower view wraps the long lines";
    auto& editor = popup.getContentPanel().editor;
    // The text view is 40 pixels shorter than its panel, and it must grow together with the panel
    // when the text wraps onto more lines.
    EXPECT_EQ (editor.getHeight(), popup.getContentPanel().getHeight() - 40) << "the text view fills its panel";
}

TEST_F (GuidePopupTest, RendersThePanel)
{
    VelmarGuidePopup popup;
    showAt (popup);
    popup.getNavBar().buttons[1]->onClick();
    // The snapshot is taken at scale 1, so popup coordinates can be used directly as pixel
    // positions.
    const auto shot = popup.createComponentSnapshot (popup.getLocalBounds(), true, 1.0f);

    const auto panel = popup.getPanelBounds();
    // The point lies 4 pixels above the panel's bottom edge, where the plain fill is expected and
    // no text or button.
    EXPECT_EQ (shot.getPixelAt (panel.getCentreX(), panel.getBottom() - 4), juce::Colour (22, 22, 28)) << "panel fill";
    EXPECT_EQ (shot.getPixelAt (10, 10).getAlpha(), 0) << "outside the panel the editor's veil shows through";
    guitest::saveSnapshotIfAsked (shot, "guide-fixture");
}

TEST (GuidePopup, InstalledGuideParsesIntoTitledSections)
{
    // The source path may be relative to the build folder the tests run in.
    const auto sourceRoot = juce::File::getCurrentWorkingDirectory().getChildFile (__FILE__).getParentDirectory()
                                .getParentDirectory().getParentDirectory();
    // The root is three steps up from this source file: first its folder "gui", then "tests", then
    // the folder that holds both "tests" and "resources".
    const auto installed = sourceRoot.getChildFile ("resources").getChildFile ("configs").getChildFile ("guide_text.txt");
    // The installed text may be absent beside the sources, so the test is then skipped rather than
    // failed.
    if (! installed.existsAsFile())
        GTEST_SKIP() << "no installed guide text beside the sources";

    const auto text = installed.loadFileAsString();
    // The installed text is copied into the scoped folder, so it is read by the same path as the
    // fixture while the source file stays untouched.
    ScopedConfigs configs (&text);
    VelmarGuidePopup popup;
    ASSERT_FALSE (popup.getSections().empty());
    for (const auto& section : popup.getSections())
    {
        EXPECT_TRUE (section.title.isNotEmpty()) << "line " << section.lineIndex;
        // Titles come from the raw heading line, so bold marks in a real heading would appear on
        // its button. This check keeps them out of the installed guide's section headings.
        EXPECT_FALSE (section.title.contains ("**")) << section.title;
    }
    showAt (popup);
    EXPECT_FALSE (popup.getDisplayedText().contains ("**"));
    EXPECT_EQ (shownSection (popup), 0);

    guitest::saveSnapshotIfAsked (popup.createComponentSnapshot (popup.getLocalBounds(), true, 1.0f), "guide-installed");
    // The index is valid because the text was asserted to have sections. Clicking the last button
    // moves the view towards the end of the text for the second picture.
    popup.getNavBar().buttons[popup.getNavBar().buttons.size() - 1]->onClick();
    guitest::saveSnapshotIfAsked (popup.createComponentSnapshot (popup.getLocalBounds(), true, 1.0f), "guide-installed-last");
}
} // namespace velmar::gui
