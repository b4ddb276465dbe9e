#pragma once

// The text field that opens over the name panel to edit the shown preset name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velmar::gui
{
/** A field in the bar's colours and font at the scale, holding `text` selected whole. */
std::unique_ptr<juce::TextEditor> makeInlineRenameEditor (const juce::String& text, float uiScale);
} // namespace velmar::gui
