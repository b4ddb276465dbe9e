/*
 * Turns a mouse press into either a parameter change or a call of the stored action. For
 * parameters, `mouseDown` asks `targetValue` for a normalised value and hands it to the press
 * gesture, which `mouseUp` closes. The value is fixed at the press, so the release does not work
 * it out again.
 */
#include "gui/widgets/VelmarButton.h"

namespace velmar::gui
{
VelmarButton::VelmarButton (juce::AudioProcessorValueTreeState& state, const SkinElement& skinElement, int buttonMode,
                            juce::String parameterId, int index)
    : apvts (&state), element (skinElement), mode (buttonMode), paramId (std::move (parameterId)), choiceIndex (index)
{
    setInterceptsMouseClicks (true, false);
}

VelmarButton::VelmarButton (const SkinElement& skinElement, std::function<void()> buttonAction)
    : element (skinElement), action (std::move (buttonAction))
{
    setInterceptsMouseClicks (true, false);
}

VelmarButton::~VelmarButton() = default;

float VelmarButton::targetValue (const juce::RangedAudioParameter& parameter, int buttonMode, int index)
{
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter);

    switch (buttonMode)
    {
        case toggleMode:
            // The halfway test treats the normalised value as on from 0.5 upwards.
            return parameter.getValue() >= 0.5f ? 0.0f : 1.0f;

        case selectMode:
        {
            if (choice == nullptr)
                return -1.0f;
            const int n = choice->choices.size();
            // Choices spread evenly over 0 to 1, so index 2 of 5 gives 2 / 4 = 0.5. A single
            // choice gives 0, which also avoids dividing by zero.
            return n < 2 ? 0.0f : (float) index / (float) (n - 1);
        }

        case cycleMode:
        {
            if (choice == nullptr || choice->choices.size() < 2)
                return -1.0f;
            const int n = choice->choices.size();
            const int current = juce::roundToInt (choice->convertFrom0to1 (parameter.getValue()));
            // The remainder wraps the last choice to the first: with three choices, index 1 gives
            // 2 / 2 = 1 and index 2 gives 0.
            return (float) ((current + 1) % n) / (float) (n - 1);
        }

        default:
            return -1.0f;
    }
}

void VelmarButton::mouseDown (const juce::MouseEvent&)
{
    if (mode == actionMode)
    {
        // The skin switch rebuilds every widget, this one included: run a copy, so the function
        // being executed is not the member destroyed with the button, and touch nothing after it.
        if (action != nullptr)
        {
            const auto run = action;
            run();
        }
        return;
    }

    if (apvts == nullptr || paramId.isEmpty())
        return;

    auto* parameter = apvts->getParameter (paramId);
    if (parameter == nullptr)
        return;

    const float value = targetValue (*parameter, mode, choiceIndex);
    // Returning before `press` means no gesture is opened, and the matching `mouseUp` finds
    // nothing to release.
    if (value < 0.0f)
        return;

    gesture.press (*parameter, value);
}

void VelmarButton::mouseUp (const juce::MouseEvent&)
{
    gesture.release();
}
} // namespace velmar::gui
