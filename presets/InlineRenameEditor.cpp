/*
 * Builds the rename field ready for typing but does not show, place or focus it; the caller does
 * that and sets its key and focus callbacks.
 */
#include "presets/InlineRenameEditor.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
std::unique_ptr<juce::TextEditor> makeInlineRenameEditor (const juce::String& text, float uiScale)
{
    auto editor = std::make_unique<juce::TextEditor> (juce::String(), juce::juce_wchar (0));
    // Font and text colour are set before setText, because a TextEditor applies them to text
    // inserted afterwards.
    editor->setFont (barFont ((float) scaledSize (15, uiScale, 1)));
    editor->setColour (juce::TextEditor::backgroundColourId, barColours::nameFill);
    editor->setColour (juce::TextEditor::textColourId, barColours::nameText);
    editor->setColour (juce::TextEditor::highlightColourId, barColours::renameHighlight);
    editor->setColour (juce::TextEditor::outlineColourId, barColours::outline);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, barColours::renameFocusedOutline);
    editor->setIndents (6, 3);
    editor->setBorder (juce::BorderSize<int> (0));
    editor->setText (text, false);
    editor->selectAll();
    return editor;
}
} // namespace velmar::gui
