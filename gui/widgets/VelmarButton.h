#pragma once

// An invisible click area over a skin element. It toggles a bool parameter, selects one choice,
// steps a choice parameter round, or runs an editor action; the panel's lit sprites show the state.
// A click is one host gesture from press to release.

#include "gui/Skin.h"
#include "gui/widgets/PressGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velmar::gui
{
class VelmarButton : public juce::Component
{
public:
    enum Mode
    {
        toggleMode = 0,
        selectMode = 1,
        cycleMode = 2,
        actionMode = 3
    };

    /** Modes: 0 toggles a bool parameter, 1 selects a choice index, 2 steps a choice parameter. */
    VelmarButton (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element, int mode,
                  juce::String parameterId, int choiceIndex);
    /** Mode 3: runs an action. */
    VelmarButton (const SkinElement& element, std::function<void()> action);
    ~VelmarButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    int getMode() const noexcept { return mode; }

    /** The normalised value a press sends from the parameter's present state; negative when the
        press does nothing (wrong parameter kind, too few choices). */
    static float targetValue (const juce::RangedAudioParameter& parameter, int mode, int choiceIndex);

private:
    juce::AudioProcessorValueTreeState* apvts = nullptr;
    SkinElement element;
    int mode = actionMode;
    juce::String paramId;
    int choiceIndex = 0;
    std::function<void()> action;
    PressGesture gesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarButton)
};
} // namespace velmar::gui
