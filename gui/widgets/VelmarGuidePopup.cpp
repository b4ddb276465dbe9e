/*
 * Loads the guide text, splits it into display text and section offsets, and keeps the view and
 * the section bar in step. The constructor prepares the text, but the text view receives it at the
 * first `toggleVisible`, whose `resized` call then measures it. Section offsets count characters
 * of the displayed text, so `textPositionOf` can turn them into pixel positions. A bar click
 * scrolls to such a position, while scrolling looks up the section from the same positions.
 */
#include "gui/widgets/VelmarGuidePopup.h"

#include "presets/ConfigsFolder.h"

namespace velmar::gui
{
namespace
{
    constexpr int rowHeight = 26;
    constexpr int buttonHeight = 22;
    constexpr int buttonPadding = 24; // button width beyond its title
    constexpr int buttonAdvance = 28; // button width plus the gap to the next
    constexpr int emptyBarHeight = 34;

    juce::Font sectionButtonFont() { return juce::Font (13.0f); }

    int titleWidth (const juce::Font& font, const juce::String& title)
    {
        return juce::roundToInt (font.getStringWidthFloat (title));
    }

    // Lines end at CR, LF or CR LF; a text ending in a break has a last, empty line.
    juce::StringArray splitLines (const juce::String& text)
    {
        juce::StringArray lines;
        auto start = text.getCharPointer();
        for (auto p = start;;)
        {
            // The terminating zero is handled like a line break, so the last line is added before
            // the loop ends. It also makes the look-ahead for LF after a CR valid at the end of
            // the text.
            const auto c = *p;
            if (c == 0 || c == '\r' || c == '\n')
            {
                lines.add (juce::String (start, p));
                if (c == 0)
                    break;
                ++p;
                if (c == '\r' && *p == '\n')
                    ++p;
                start = p;
            }
            else
            {
                ++p;
            }
        }
        return lines;
    }

    juce::String sectionTitleOf (const juce::String& headingLine)
    {
        auto title = headingLine.substring (3);
        // Each stop character cuts what the previous one left, so the title ends at whichever
        // comes first in the line. "## Filter (low pass)" becomes "Filter" once the space is
        // trimmed.
        for (const juce::juce_wchar stop : { (juce::juce_wchar) '(', (juce::juce_wchar) 0x2014, (juce::juce_wchar) '\n' })
        {
            const auto at = title.indexOfChar (stop);
            if (at >= 0)
                title = title.substring (0, at);
        }
        return title.trim();
    }

    bool isRuleLine (const juce::String& trimmed)
    {
        return trimmed == "---" || trimmed == juce::String::repeatedString ("_", 24);
    }
} // namespace

//==============================================================================
VelmarGuidePopup::ContentPanel::ContentPanel()
{
    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setCaretVisible (false);
    editor.setScrollbarsShown (false);
    editor.setPopupMenuEnabled (false);
    // Mouse events pass through the text view to the panel behind it, so the wheel scrolls the
    // viewport and not the editor.
    editor.setInterceptsMouseClicks (false, false);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (22, 22, 28));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (220, 220, 220));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setFont (juce::Font (15.0f));
    addAndMakeVisible (editor);
}

void VelmarGuidePopup::ContentPanel::resized()
{
    editor.setBounds (20, 20, juce::jmax (getWidth() - 40, 0), juce::jmax (getHeight() - 40, 0));
}

//==============================================================================
void VelmarGuidePopup::NavBar::setSections (const std::vector<Section>& newSections)
{
    buttons.clear();
    for (size_t i = 0; i < newSections.size(); ++i)
    {
        auto* button = buttons.add (new juce::TextButton (newSections[i].title));
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (35, 35, 42));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (95, 70, 50));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (200, 200, 210));
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        // A click must not flip the button itself; its lit state comes from `showCurrentOnButtons`
        // alone.
        button->setClickingTogglesState (false);
        // The index is captured by value, as the loop variable is gone by the time a click
        // arrives.
        button->onClick = [this, index = (int) i] {
            if (onSectionClicked)
                onSectionClicked (index);
        };
        addAndMakeVisible (button);
    }
    // The current section is shown from the start, not only after the first change of it.
    showCurrentOnButtons();
    // New buttons have no bounds yet, and the bar's own size may not change afterwards to trigger
    // a layout.
    resized();
    repaint();
}

void VelmarGuidePopup::NavBar::setCurrentSection (int index)
{
    if (index == currentSection)
        return;
    currentSection = index;
    showCurrentOnButtons();
}

void VelmarGuidePopup::NavBar::showCurrentOnButtons()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == currentSection, juce::dontSendNotification);
}

void VelmarGuidePopup::NavBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (16, 16, 20));
    g.setColour (juce::Colour (60, 60, 75));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void VelmarGuidePopup::NavBar::resized()
{
    const auto font = sectionButtonFont();
    int x = 0, y = 6;
    for (auto* button : buttons)
    {
        const auto tw = titleWidth (font, button->getButtonText());
        // A button wraps when it would pass the right edge, except at the start of a row, where a
        // title wider than the bar would otherwise wrap for ever downwards. With a width of 200
        // and titles of 60, buttons start at 0 and 88; the third would need 176 + 84 = 260 and
        // goes to the next row. `sectionBarHeight` repeats this rule, so change both together.
        if (x > 0 && getWidth() < x + tw + buttonPadding)
        {
            x = 0;
            y += rowHeight;
        }
        button->setBounds (x, y, tw + buttonPadding, buttonHeight);
        x += tw + buttonAdvance;
    }
}

//==============================================================================
VelmarGuidePopup::TrackingViewport::TrackingViewport()
{
    // Only the vertical bar can appear, and the last two arguments turn off wheel scrolling
    // without a visible bar.
    setScrollBarsShown (true, false, false, false);
}

void VelmarGuidePopup::TrackingViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

//==============================================================================
VelmarGuidePopup::VelmarGuidePopup()
    : viewport (std::make_unique<TrackingViewport>()),
      contentPanel (std::make_unique<ContentPanel>()),
      navBar (std::make_unique<NavBar>())
{
    auto prepared = prepareGuideText (loadGuideText());
    displayText = std::move (prepared.displayText);
    sections = std::move (prepared.sections);

    // Passing false leaves ownership with `contentPanel`; the viewport must not delete it as well.
    viewport->setViewedComponent (contentPanel.get(), false);
    addAndMakeVisible (*viewport);
    addAndMakeVisible (*navBar);
    addAndMakeVisible (closeButton);

    navBar->setSections (sections);
    navBar->onSectionClicked = [this] (int index) { scrollToSection (index); };
    viewport->onVisibleAreaChanged = [this] { updateCurrentSection(); };

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (70, 70, 80));
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    closeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    closeButton.onClick = [this] { setVisible (false); };

    setVisible (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
}

VelmarGuidePopup::~VelmarGuidePopup()
{
    // Members are destroyed in reverse order, so the bar and the content go before the viewport.
    // The callback uses both, so it is dropped first, and the content is then detached while it
    // still exists.
    viewport->onVisibleAreaChanged = nullptr;
    viewport->setViewedComponent (nullptr, false);
}

juce::String VelmarGuidePopup::loadGuideText()
{
    const auto folder = findConfigsFolder();
    if (folder != juce::File())
    {
        const auto file = folder.getChildFile ("guide_text.txt");
        if (file.existsAsFile())
            return file.loadFileAsString();
    }
    return notFoundText;
}

juce::String VelmarGuidePopup::cleanGuideLine (const juce::String& line)
{
    auto cleaned = line;
    // At most one mark is removed. The space is part of each test, so "#### Note" matches none of
    // them and is shown unchanged.
    if (cleaned.startsWith ("### "))
        cleaned = cleaned.substring (4);
    else if (cleaned.startsWith ("## "))
        cleaned = cleaned.substring (3);
    else if (cleaned.startsWith ("# "))
        cleaned = cleaned.substring (2);

    cleaned = cleaned.replace ("**", "");

    // The rule test follows the removals, so "**---**" is drawn as a line too.
    if (isRuleLine (cleaned.trim()))
        return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x2500), 40);
    return cleaned;
}

VelmarGuidePopup::PreparedText VelmarGuidePopup::prepareGuideText (const juce::String& text)
{
    PreparedText prepared;
    const auto lines = splitLines (text);
    juce::String display;
    int n = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.startsWith ("## ") && ! line.startsWith ("### "))
            prepared.sections.push_back ({ sectionTitleOf (line), i, n });

        const auto cleaned = cleanGuideLine (line);
        display << cleaned;
        n += cleaned.length();
        // Every source break becomes a single "\n" counted as one character, whatever form it had
        // in the file. None follows the last line, so the display gains no extra empty line.
        if (i < lines.size() - 1)
        {
            display << "\n";
            ++n;
        }
    }
    prepared.displayText = display;
    return prepared;
}

juce::String VelmarGuidePopup::getDisplayedText() const
{
    // `displayText` is emptied once the text view holds the text, so the flag decides which of the
    // two is current.
    return textLoaded ? contentPanel->editor.getText() : displayText;
}

bool VelmarGuidePopup::toggleVisible()
{
    if (isVisible())
    {
        setVisible (false);
        return false;
    }

    if (! textLoaded && contentPanel != nullptr)
    {
        contentPanel->editor.setText (displayText, false);
        // Zero forces `resized` to measure the text just set, even if the width is the same as
        // before.
        contentPanel->cachedHeight = 0;
        displayText.clear();
        textLoaded = true;
    }

    setVisible (true);
    toFront (true);
    // Showing a component does not lay it out, so this call is what measures the new text and
    // gives the content its height.
    resized();
    return true;
}

void VelmarGuidePopup::mouseDown (const juce::MouseEvent& e)
{
    if (! getPanelBounds().contains (e.getPosition()))
        setVisible (false);
}

juce::Rectangle<int> VelmarGuidePopup::getPanelBounds() const noexcept
{
    const auto w = getWidth(), h = getHeight();
    // A 1000 by 700 popup gives a 500 by 560 panel at (250, 70).
    const auto pw = juce::roundToInt (0.5 * w), ph = juce::roundToInt (0.8 * h);
    return { (w - pw) / 2, (h - ph) / 2, pw, ph };
}

void VelmarGuidePopup::paint (juce::Graphics& g)
{
    const auto panel = getPanelBounds();
    g.setColour (juce::Colour (22, 22, 28));
    g.fillRoundedRectangle (panel.toFloat(), 10.0f);
    g.setColour (juce::Colour (80, 80, 95));
    g.drawRoundedRectangle (panel.toFloat(), 10.0f, 1.5f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText ("Velmar 212 Guide", panel.withHeight (juce::jmin (panel.getHeight(), 40)), juce::Justification::centred, true);
}

int VelmarGuidePopup::sectionBarHeight (int availableWidth) const
{
    // The empty height equals that of one row, 26 + 8.
    if (sections.empty())
        return emptyBarHeight;

    const auto font = sectionButtonFont();
    int rows = 1, x = 0;
    for (const auto& section : sections)
    {
        const auto tw = titleWidth (font, section.title);
        // Counts rows with the same wrap test as `NavBar::resized`, because the height is needed
        // before the bar has its bounds.
        if (x > 0 && availableWidth < x + tw + buttonPadding)
        {
            ++rows;
            x = 0;
        }
        x += tw + buttonAdvance;
    }
    // Two rows give 60 pixels: the buttons start at 6 and end at 54, which leaves the same 6 below
    // them.
    return rows * rowHeight + 8;
}

void VelmarGuidePopup::resized()
{
    const auto panel = getPanelBounds();
    const auto px = panel.getX(), py = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();

    // The corner square is 44 pixels unless the panel is smaller. The button sits 8 pixels inside
    // it on each side, so it is normally 28 by 28, and the clamps keep its size from going
    // negative.
    const auto t = juce::jmin (ph, 44), s = juce::jmin (pw, 44);
    closeButton.setBounds (px + pw - s + 8, py + 8, juce::jmax (s - 16, 0), juce::jmax (t - 16, 0));

    juce::Rectangle<int> content (px + 16, py + t + 16, pw <= 32 ? 0 : pw - 32, juce::jmax (ph - t - 32, 0));

    const auto sb = viewport->getScrollBarThickness();
    // This width must match `barWidth` below, or the row count would not fit the bar. With a
    // content width of 468 and a scroll bar of 8, both come to 416; the separate clamps matter
    // only for very narrow panels.
    const auto barHeight = sectionBarHeight (juce::jmax (content.getWidth() - sb - 44, 1));
    const auto inset = juce::jmin (content.getWidth(), 20);
    const auto barWidth = (content.getWidth() - inset) - juce::jmin (content.getWidth() - inset, sb + 24);
    const auto barUsed = juce::jmin (content.getHeight(), barHeight);
    navBar->setBounds (content.getX() + inset, content.getY(), barWidth, barUsed);
    // The gap shrinks to whatever height is left, so the removal below never asks for more than
    // the content has.
    const auto gap = juce::jmin (content.getHeight() - barUsed, 4);
    content.removeFromTop (barUsed + gap);

    viewport->setBounds (content);

    auto& panelView = *contentPanel;
    // The scroll bar's width is set aside whether or not it is showing, so its appearance does not
    // rewrap the text.
    const auto vw = viewport->getWidth() - sb;
    // `cachedWidth` holds `vw - 4`, so the second test is true when the width has changed since
    // the last measurement. Otherwise the height is reused, as a change of height alone does not
    // alter the wrapping.
    if (panelView.cachedHeight <= 0 || vw != panelView.cachedWidth + 4)
    {
        // The text is measured at `vw - 44`, the width `ContentPanel::resized` later gives it (the
        // panel's `vw - 4` less 40), so the line breaks stay the same. The great height lets the
        // text lie unscrolled, and the 40 added below covers the margins above and under it.
        panelView.editor.setBounds (20, 20, juce::jmax (vw - 44, 1), 10000);
        panelView.editor.setCaretPosition (0);
        panelView.cachedHeight = panelView.editor.getTextHeight() + 40;
        panelView.cachedWidth = vw - 4;
    }

    const auto panelWidth = juce::jmax (vw - 4, 0);
    if (panelView.getWidth() == panelWidth && panelView.getHeight() == panelView.cachedHeight)
        panelView.resized(); // same size: the text view still needs its measuring bounds taken back
    else
        panelView.setSize (panelWidth, panelView.cachedHeight);
}

int VelmarGuidePopup::textPositionOf (int charIndex)
{
    auto& editor = contentPanel->editor;
    // The caret serves as the measuring tool, so each call moves it; it is hidden, so nothing
    // shows. Its rectangle is relative to the editor, and adding the editor's own top gives a
    // position in the content panel.
    editor.setCaretPosition (juce::jmax (charIndex, 0));
    return editor.getCaretRectangle().getY() + editor.getY();
}

void VelmarGuidePopup::scrollToSection (int index)
{
    if (index < 0 || index >= (int) sections.size() || contentPanel == nullptr)
        return;

    const auto y = textPositionOf (sections[(size_t) index].charOffset);
    const auto wanted = y < 9 ? 0 : y - 8; // the heading 8 pixels below the top of the view
    // The last full view ends at the bottom of the content: 1000 pixels of content in a 400 pixel
    // view stop at 600, so a heading near the end may stay lower than 8 pixels from the top.
    const auto limit = juce::jmax (contentPanel->getHeight() - viewport->getViewHeight(), 0);
    viewport->setViewPosition (0, juce::jmin (wanted, limit));
    // Moving the view runs `updateCurrentSection` through the viewport callback, and near the end
    // of the text that may pick an earlier section. Setting the index afterwards makes the clicked
    // section the current one.
    currentSection = index;
    navBar->setCurrentSection (index);
}

void VelmarGuidePopup::updateCurrentSection()
{
    if (sections.empty() || contentPanel == nullptr)
        return;

    const auto v = viewport->getViewPositionY();
    int current = 0;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // Sections are in text order, so the first heading too far down ends the search. The 12
        // pixel allowance exceeds the 8 pixels left by `scrollToSection`: a heading at 300 puts
        // the view at 292, and 300 is within 304, so it counts as reached. Above the first
        // heading, section 0 stays current.
        if (textPositionOf (sections[i].charOffset) > v + 12)
            break;
        current = (int) i;
    }

    if (current != currentSection)
    {
        currentSection = current;
        navBar->setCurrentSection (current);
    }
}
} // namespace velmar::gui
