/*
 * Runs one text field at a time through its whole life: built, filled and focused by `open`,
 * reported through `onCommit` or `onCancel`, and taken off by `close`. Neither callback closes the
 * field here; the owner does that after reading `getText` and passing it to `parse`. A closed
 * field moves from `editor` to `retired`, and the async update empties that list.
 */
#include "gui/widgets/KnobValueEditor.h"

#include <cmath>

namespace velmar::gui
{
KnobValueEditor::~KnobValueEditor()
{
    // The pending update goes first, because an AsyncUpdater must not be destroyed with one
    // outstanding; the fields it would have freed are released directly below.
    cancelPendingUpdate();
    editor.reset();
    retired.clear();
}

void KnobValueEditor::open (juce::Component& host, const juce::String& initialText, const juce::Font& font,
                            float minimumTextWidth)
{
    // Opening over an open field retires the old one, so at most one field reports.
    close();

    editor = std::make_unique<juce::TextEditor>();
    auto& ed = *editor;
    ed.setInputRestrictions (maximumLength, allowedCharacters);
    ed.setMultiLine (false);
    ed.setJustification (juce::Justification::centred);
    ed.setBorder (juce::BorderSize<int>());
    ed.setIndents (4, 2);

    const juce::Colour paper (250, 247, 240);
    ed.setColour (juce::TextEditor::backgroundColourId, paper);
    ed.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    ed.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    ed.setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
    ed.setColour (juce::TextEditor::highlightColourId, juce::Colours::black.withAlpha (0.2f));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::black.withAlpha (0.3f));
    ed.setFont (font);

    const int height = juce::roundToInt (font.getHeight() + 8.0f);
    // The wider of text and minimum counts, plus 16 pixels: a 30 pixel text with a minimum of 40
    // gives a 56 pixel field.
    const int width = juce::roundToInt (juce::jmax (font.getStringWidthFloat (initialText), minimumTextWidth) + 16.0f);
    ed.setBounds (juce::roundToInt ((float) (host.getWidth() - width) * 0.5f),
                  juce::roundToInt ((float) (host.getHeight() - height) * 0.5f), width, height);

    ed.setText (initialText, false);
    ed.selectAll();
    ed.setWantsKeyboardFocus (true);

    // A callback may arrive for a field that was already closed (a focus loss posted while it was
    // being taken off); only the open field reports.
    auto* raw = editor.get();
    ed.onReturnKey = [this, raw] { if (editor.get() == raw && onCommit != nullptr) onCommit(); };
    ed.onEscapeKey = [this, raw] { if (editor.get() == raw && onCancel != nullptr) onCancel(); };
    ed.onFocusLost = [this, raw] { if (editor.get() == raw && onCancel != nullptr) onCancel(); };

    host.addAndMakeVisible (ed);
    ed.grabKeyboardFocus();
}

void KnobValueEditor::close()
{
    if (editor == nullptr)
        return;

    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());
    editor->setVisible (false);

    // The move leaves `editor` null, so the `raw` comparisons in the callbacks fail from here on
    // and `isOpen` is false before the object is gone.
    retired.push_back (std::move (editor));
    triggerAsyncUpdate();
}

bool KnobValueEditor::holds (const juce::Component* c) const noexcept
{
    return editor != nullptr && c != nullptr && (c == editor.get() || editor->isParentOf (c));
}

std::optional<double> KnobValueEditor::parse (const juce::String& typed)
{
    const auto text = typed.trim();
    // The digit test also stops texts such as "--", which would otherwise read as zero and count
    // as a typed value.
    if (text.isEmpty() || text == "-" || text == "." || text == "-." || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const double value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace velmar::gui
