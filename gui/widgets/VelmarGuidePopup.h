#pragma once

// The built-in guide: a dark rounded panel with a close button, a bar of section buttons and a
// read-only text view, filled from "guide_text.txt" in the configs folder. The text is written in a
// light Markdown-like form: "## " lines open the sections of the bar, heading marks and "**" are
// removed for display, and rule lines become a drawn line of box characters.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmar::gui
{
class VelmarGuidePopup : public juce::Component
{
public:
    struct Section
    {
        juce::String title;
        int lineIndex = 0;  // line of the guide text
        int charOffset = 0; // first character of the heading in the displayed text
    };

    /** The guide text as displayed, and the sections its "## " headings open. */
    struct PreparedText
    {
        juce::String displayText;
        std::vector<Section> sections;
    };

    /** The scrolled content: the read-only text view, 20 pixels in from every side. */
    class ContentPanel : public juce::Component
    {
    public:
        ContentPanel();
        void resized() override;

        juce::TextEditor editor;
        int cachedHeight = 0; // 0: the text must be measured again
        int cachedWidth = 0;
    };

    /** One button per section, wrapped onto rows; the current section's button is shown on. */
    class NavBar : public juce::Component
    {
    public:
        void setSections (const std::vector<Section>& sections);
        void setCurrentSection (int index);
        int getCurrentSection() const noexcept { return currentSection; }

        void paint (juce::Graphics&) override;
        void resized() override;

        std::function<void (int)> onSectionClicked;
        juce::OwnedArray<juce::TextButton> buttons;

    private:
        void showCurrentOnButtons();
        int currentSection = 0;
    };

    class TrackingViewport : public juce::Viewport
    {
    public:
        TrackingViewport();
        void visibleAreaChanged (const juce::Rectangle<int>&) override;

        std::function<void()> onVisibleAreaChanged;
    };

    VelmarGuidePopup();
    ~VelmarGuidePopup() override;

    /** Shows the popup when hidden (true), hides it when shown (false). The text reaches the text
        view at the first showing and stays there. */
    bool toggleVisible();

    /** The whole guide file, or the not-found message when the configs folder or the file is missing. */
    static juce::String loadGuideText();
    /** One line as displayed: one heading mark and every "**" removed, rule lines drawn as a line. */
    static juce::String cleanGuideLine (const juce::String& line);
    static PreparedText prepareGuideText (const juce::String& text);

    void scrollToSection (int index);
    /** Makes the section whose heading is at the top of the view current. */
    void updateCurrentSection();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The centred panel: half the width and four fifths of the height; presses outside it close. */
    juce::Rectangle<int> getPanelBounds() const noexcept;

    const std::vector<Section>& getSections() const noexcept { return sections; }
    int getCurrentSection() const noexcept { return currentSection; }
    bool isTextLoaded() const noexcept { return textLoaded; }
    /** The displayed text, whether or not it has reached the text view yet. */
    juce::String getDisplayedText() const;

    TrackingViewport& getViewport() noexcept { return *viewport; }
    ContentPanel& getContentPanel() noexcept { return *contentPanel; }
    NavBar& getNavBar() noexcept { return *navBar; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    static constexpr const char* notFoundText =
        "Velmar 212 guide text file not found.\nExpected location: configs/guide_text.txt";

private:
    int textPositionOf (int charIndex);
    int sectionBarHeight (int availableWidth) const;

    std::unique_ptr<TrackingViewport> viewport;
    std::unique_ptr<ContentPanel> contentPanel;
    std::unique_ptr<NavBar> navBar;
    juce::TextButton closeButton { "X" };
    std::vector<Section> sections;
    int currentSection = 0;
    juce::String displayText; // held until the first showing
    bool textLoaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarGuidePopup)
};
} // namespace velmar::gui
