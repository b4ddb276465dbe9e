#pragma once

// The rotary model switch: draws its pointer image at the angle of the current choice and steps the
// choice by dragging (one step per 50 pixels) or by the wheel, in the order of the pointer angles.
// Host automation may change the choice on the audio thread, so the parameter listener only raises
// a flag; the selector's own timer repaints.

#include "gui/GuiConfig.h"
#include "gui/Skin.h"
#include "gui/widgets/PressGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velmar::gui
{
class VelmarSelector : public juce::Component,
                       public juce::AudioProcessorValueTreeState::Listener
{
public:
    VelmarSelector (juce::AudioProcessorValueTreeState& apvts, const SelectorSpec& spec, const SkinElement& element);
    ~VelmarSelector() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Any thread: marks the pointer for a repaint on the next tick; allocates and posts nothing. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The choice index the pointer shows: the parameter's value rounded (halves to even), kept
        inside the angle list; 0 when the parameter is missing or negative. */
    int currentIndex() const;

    /** The index reached by moving `step` positions through the choices in angle order (most
        anticlockwise first); wraps round unless clamped. Choices past the eighth never take part. */
    static int stepChoice (const std::vector<float>& angles, int current, int step, bool clamp);

    /** The message-thread tick: repaints when the choice changed since the last one. */
    void refreshFromParameter();
    /** The choice the last tick found (what the pointer has been repainted for). */
    int getShownIndex() const noexcept { return shownIndex; }

    static constexpr int pixelsPerStep = 50;
    static constexpr int refreshHz = 30;

private:
    struct RefreshTimer : juce::Timer
    {
        explicit RefreshTimer (VelmarSelector& s) : owner (s) {}
        void timerCallback() override { owner.refreshFromParameter(); }
        VelmarSelector& owner;
    };

    juce::AudioParameterChoice* choiceParameter() const;
    void sendIndex (int index);

    juce::AudioProcessorValueTreeState& apvts;
    SelectorSpec spec;
    SkinElement element;
    bool dragging = false;
    bool pressedLeftHalf = false;
    int pressY = 0;
    int startIndex = 0;
    PressGesture gesture;

    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<float>* rawValue = nullptr;
    std::atomic<bool> repaintPending { false };
    int shownIndex = 0;
    RefreshTimer refreshTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarSelector)
};
} // namespace velmar::gui
