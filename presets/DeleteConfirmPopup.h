#pragma once

// The small question that appears next to a menu row's delete cross: "Remove this user preset?"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace velmar::gui
{
class DeleteConfirmPopup : public juce::Component
{
public:
    DeleteConfirmPopup (const juce::File& file, float uiScale);

    std::function<void()> onYes, onNo;

    const juce::File& getFile() const noexcept { return file; }
    juce::TextButton& getYesButton() noexcept { return yesButton; }
    juce::TextButton& getNoButton() noexcept { return noButton; }
    const juce::Label& getQuestionLabel() const noexcept { return questionLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void inputAttemptWhenModal() override;

    /** The popup's size at a scale. */
    static juce::Rectangle<int> sizeFor (float uiScale);

    /** Right-aligned under the cross, then kept 4 px inside the display's user area when there is one. */
    static juce::Rectangle<int> placeNextTo (juce::Rectangle<int> crossScreenArea, float uiScale,
                                             std::optional<juce::Rectangle<int>> displayUserArea);

private:
    juce::File file;
    juce::Label questionLabel;
    juce::TextButton yesButton { "Yes" }, noButton { "No" };
};
} // namespace velmar::gui
