/*
 * Shows a question with two buttons and passes the answer to callbacks; it deletes nothing itself
 * and only carries the file for its owner. The static helpers give the owner a size and a position
 * before the popup is shown, and the layout then follows whatever bounds it receives. Refusing by
 * button and clicking elsewhere while the popup is modal both end in the same callback.
 */
#include "presets/DeleteConfirmPopup.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
DeleteConfirmPopup::DeleteConfirmPopup (const juce::File& fileToDelete, float uiScale) : file (fileToDelete)
{
    questionLabel.setText ("Remove this user preset?", juce::dontSendNotification);
    questionLabel.setJustificationType (juce::Justification::centredLeft);
    questionLabel.setColour (juce::Label::textColourId, barColours::popupText);
    questionLabel.setFont (barFont ((float) scaledSize (15, uiScale, 1)));
    questionLabel.setInterceptsMouseClicks (false, false);

    styleBarTextButton (yesButton);
    styleBarTextButton (noButton);
    // The callback is looked up at the moment of the click, so the owner can assign it after
    // construction; an empty one is skipped.
    yesButton.onClick = [this] { if (onYes) onYes(); };
    noButton.onClick = [this] { if (onNo) onNo(); };

    addAndMakeVisible (questionLabel);
    addAndMakeVisible (yesButton);
    addAndMakeVisible (noButton);
}

void DeleteConfirmPopup::paint (juce::Graphics& g)
{
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    // The maximum stops a zero-sized popup from giving a negative size.
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0));
    g.setColour (barColours::popupFill);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (barColours::popupOutline);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
}

void DeleteConfirmPopup::resized()
{
    const auto b = getLocalBounds();
    // Margins are 8 pixels above and below and 10 on either side. A popup of 240 by 76 leaves 220
    // by 60: "Yes" starts at x 170, "No" at 104, both at y 40, and the question gets the 32 pixels
    // above them.
    const int innerHeight = juce::jmax (0, b.getHeight() - 16);
    const int innerWidth = juce::jmax (0, b.getWidth() - 20);
    const int buttonHeight = juce::jmin (innerHeight, 28);
    const int buttonTop = b.getY() + 8 + innerHeight - buttonHeight;

    const int yesWidth = juce::jmin (innerWidth, 60);
    yesButton.setBounds (b.getX() + 10 + innerWidth - yesWidth, buttonTop, yesWidth, buttonHeight);

    // "No" sits 6 px left of "Yes", or as close as the room allows.
    const int leftSpace = (innerWidth - yesWidth) - juce::jmin (innerWidth - yesWidth, 6);
    const int noWidth = juce::jmin (leftSpace, 60);
    noButton.setBounds (b.getX() + 10 + leftSpace - noWidth, buttonTop, noWidth, buttonHeight);

    questionLabel.setBounds (b.getX() + 10, b.getY() + 8, innerWidth, innerHeight - buttonHeight);
}

// JUCE calls this when the user tries to reach something behind the modal popup; that counts as a
// refusal, so no file is lost by a stray click.
void DeleteConfirmPopup::inputAttemptWhenModal()
{
    if (onNo)
        onNo();
}

juce::Rectangle<int> DeleteConfirmPopup::sizeFor (float uiScale)
{
    return { scaledSize (240, uiScale, 200), scaledSize (76, uiScale, 60) };
}

juce::Rectangle<int> DeleteConfirmPopup::placeNextTo (juce::Rectangle<int> cross, float uiScale,
                                                      std::optional<juce::Rectangle<int>> userArea)
{
    const auto size = sizeFor (uiScale);
    const int w = size.getWidth(), h = size.getHeight();
    // Lines up the right edges, so the popup extends to the left of the cross.
    int x = cross.getRight() - w;
    int y = cross.getBottom() + 4;
    if (userArea)
    {
        const auto& u = *userArea;
        // The near edge is tested first and wins if the area is too small for both. In an area
        // from 0 to 1920, a popup 240 wide starts between 4 and 1676.
        x = x < u.getX() + 4 ? u.getX() + 4 : juce::jmin (x, u.getRight() - w - 4);
        y = y < u.getY() + 4 ? u.getY() + 4 : juce::jmin (y, u.getBottom() - h - 4);
    }
    return { x, y, w, h };
}
} // namespace velmar::gui
