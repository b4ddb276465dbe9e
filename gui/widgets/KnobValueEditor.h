#pragma once

// The small text field a knob opens for typing a value. Its Return, Escape and focus-lost callbacks
// run inside the text editor's own std::function members, so the field is never deleted there:
// closing takes it off the knob at once and deletes it on a later message.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmar::gui
{
class KnobValueEditor : private juce::AsyncUpdater
{
public:
    ~KnobValueEditor() override;

    /** Called from the field's Return key, and from its Escape key or focus loss. */
    std::function<void()> onCommit, onCancel;

    /** Adds a new field to the host, centred, with the text selected. */
    void open (juce::Component& host, const juce::String& initialText, const juce::Font& font, float minimumTextWidth);
    /** Takes the field off its host now; the object itself goes on the next message. */
    void close();

    bool isOpen() const noexcept { return editor != nullptr; }
    juce::TextEditor* get() const noexcept { return editor.get(); }
    bool holds (const juce::Component* c) const noexcept;
    juce::String getText() const { return editor != nullptr ? editor->getText() : juce::String(); }

    /** Characters the field accepts, and how many. */
    static constexpr const char* allowedCharacters = "0123456789.-";
    static constexpr int maximumLength = 16;

    /** The number a typed text stands for; nothing for an empty text, a lone sign or point, a text
        without digits, or a value that is not finite. */
    static std::optional<double> parse (const juce::String& typed);

private:
    void handleAsyncUpdate() override { retired.clear(); }

    std::unique_ptr<juce::TextEditor> editor;
    std::vector<std::unique_ptr<juce::TextEditor>> retired;
};
} // namespace velmar::gui
