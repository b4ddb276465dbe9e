#pragma once

// One host gesture held open from a press to its release. Gestures never nest (a press whose
// release never came is closed before the next opens) and none outlives its widget, so closing the
// editor mid-press leaves no host touch open.

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace velmar::gui
{
class PressGesture
{
public:
    PressGesture() = default;
    ~PressGesture() { end(); }

    /** Opens a gesture on the parameter, closing any still open. */
    void begin (juce::RangedAudioParameter& parameter)
    {
        end();
        open = &parameter;
        parameter.beginChangeGesture();
    }

    /** Opens a gesture and sends the value the press stands for; `release` sends it again. */
    void press (juce::RangedAudioParameter& parameter, float normalisedValue)
    {
        begin (parameter);
        pressedValue = normalisedValue;
        parameter.setValueNotifyingHost (normalisedValue);
    }

    /** Sends the pressed value once more (the host may have moved it meanwhile) and closes. */
    void release()
    {
        if (open == nullptr)
            return;
        open->setValueNotifyingHost (pressedValue);
        end();
    }

    void end()
    {
        if (auto* parameter = std::exchange (open, nullptr))
            parameter->endChangeGesture();
    }

    bool isOpen() const noexcept { return open != nullptr; }

private:
    juce::RangedAudioParameter* open = nullptr;
    float pressedValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (PressGesture)
};
} // namespace velmar::gui
