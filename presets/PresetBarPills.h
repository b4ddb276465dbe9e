#pragma once

// The pill switches of the preset bar: on/off pills bound to switch parameters, and a pill that
// steps a choice parameter through its labels.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace velmar::gui
{
/** How one pill is drawn in its current state. */
struct PillLook
{
    juce::Colour fill, outline, text;
};

/** The text colour that reads on a fill: black above a luma of 0.55, else white. */
juce::Colour pillTextColourOn (juce::Colour fill) noexcept;

/** Paints a pill body, outline and text into the bounds (shared by both pill kinds). */
void paintPill (juce::Graphics& g, juce::Rectangle<int> bounds, const PillLook& look, const juce::String& text);

class PillToggle : public juce::Button
{
public:
    /** One text for both states; off is drawn dim. */
    PillToggle (const juce::String& label, juce::Colour active);
    /** A text per state; off is drawn dim. */
    PillToggle (const juce::String& onText, const juce::String& offText, juce::Colour active);
    /** A text and a colour per state. */
    PillToggle (const juce::String& onText, const juce::String& offText, juce::Colour active, juce::Colour inactive);

    juce::String getShownText() const;
    PillLook getLook (bool highlighted) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String onText, offText;
    juce::Colour activeColour, inactiveColour;
    bool hasOffText = false, hasInactiveColour = false;
};

/** Steps a choice parameter to its next label on every click. The parameter listener may run on the
    audio thread (host automation), so it only stores the index; `pollParameter`, called from the
    bar's timer, repaints when the index moved. */
class ChoicePill : public juce::Button, private juce::AudioProcessorValueTreeState::Listener
{
public:
    ChoicePill (juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterId, const juce::StringArray& labels,
                const juce::String& prefix, std::vector<juce::Colour> colours);
    ~ChoicePill() override;

    int getCurrentIndex() const noexcept { return currentIndex.load(); }
    juce::String getShownText() const;
    PillLook getLook (bool highlighted) const;

    /** Message thread: repaints when the parameter moved since the last poll; true when it did. */
    bool pollParameter();

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // Any thread: one atomic store, no allocation, nothing posted.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::String parameterId;
    juce::StringArray labels;
    juce::String prefix;
    std::vector<juce::Colour> colours;
    std::atomic<int> currentIndex { 0 };
    int paintedIndex = 0;
};
} // namespace velmar::gui
