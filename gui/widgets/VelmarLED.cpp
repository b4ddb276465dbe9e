/*
 * Computes a target brightness from a parameter or a meter level and lets a 60 Hz timer move the
 * drawn brightness towards it. setLevel() and setDimmed() recompute the target directly, while
 * parameterChanged() only raises a flag that the next timer step takes. Clicks change the
 * parameter and never the brightness, so the lamp follows what the parameter really holds.
 */
#include "gui/widgets/VelmarLED.h"

#include "circuits/core/Maths.h"

#include <cmath>
#include <utility>

namespace velmar::gui
{
namespace
{
    float clamp01 (float x) noexcept { return (float) circuits::clampTo (x, 0.0, 1.0); }

    bool isAllDigits (const juce::String& token)
    {
        return token.isNotEmpty() && token.containsOnly ("0123456789");
    }
} // namespace

float ledThresholdFromKey (const juce::String& key)
{
    // The first all-digit token wins and later ones are ignored.
    for (const auto& token : juce::StringArray::fromTokens (key, "-", ""))
        if (isAllDigits (token))
            return -(float) token.getIntValue();
    return std::numeric_limits<float>::quiet_NaN();
}

VelmarLED::VelmarLED (juce::AudioProcessorValueTreeState& state, const SkinElement& skinElement, LedConfig ledConfig)
    : apvts (state), element (skinElement), config (std::move (ledConfig)), thresholdDb (ledThresholdFromKey (element.key))
{
    if (config.paramId.isNotEmpty())
    {
        rawValue = apvts.getRawParameterValue (config.paramId);
        apvts.addParameterListener (config.paramId, this);
    }

    // Needs rawValue, so it comes after the lookup above and before brightness copies the target.
    updateTarget();
    brightness = target; // no fade-in when the panel opens
    startTimerHz (60);
    setInterceptsMouseClicks (config.clickable, false);
}

VelmarLED::~VelmarLED()
{
    // The tree calls its listeners under its own lock, so once removed no call can still be running.
    if (config.paramId.isNotEmpty())
        apvts.removeParameterListener (config.paramId, this);
}

void VelmarLED::setLevel (float value)
{
    level = value;
    updateTarget();
}

void VelmarLED::setDimmed (bool shouldBeDimmed)
{
    if (shouldBeDimmed == dimmed)
        return;
    dimmed = shouldBeDimmed;
    updateTarget();
}

void VelmarLED::settle()
{
    if (brightness == target)
        return;
    brightness = target;
    repaint();
}

void VelmarLED::updateTarget()
{
    switch (config.kind)
    {
        case parameterToggle:
            // Dimming comes before the parameter and affects only this kind.
            if (dimmed)
                target = 0.2f;
            else if (rawValue != nullptr)
                target = ((rawValue->load() >= 0.5f) != config.invert) ? 1.0f : 0.0f;
            break;

        case choiceIndicator:
            if (rawValue != nullptr)
            {
                const auto value = rawValue->load();
                // The finite test must come first, because converting NaN or infinity to int is
                // undefined.
                target = std::isfinite (value) && (int) value == config.choiceIndex ? 1.0f : 0.0f;
            }
            break;

        // With a threshold of -12, a level of -13.5 gives 0.5. A key without a threshold keeps the
        // lamp dark.
        case levelLadder:
            // Dark 3 dB below the threshold, fully lit at it.
            target = std::isfinite (thresholdDb) ? clamp01 ((level - thresholdDb) * 0.33333334f + 1.0f) : 0.0f;
            break;

        case gainReductionLadder:
        {
            const auto n = (float) config.stepIndex;
            // Each step fades in over the 1 dB below its own number: step 3 is dark at 2, at 0.4
            // for 2.4 and full from 3.
            target = level <= n - 1.0f ? 0.0f : (level >= n ? 1.0f : clamp01 (level - (n - 1.0f)));
            break;
        }

        case widthLadder:
            if (level >= -1.0f) // -2 stands for no reading
            {
                // Maps -1..1 to positions 0..8 and lights the nearest lamps. A level of 0.1 is
                // position 4.4: lamp 4 is full, lamp 5 at 0.9, lamp 3 at 0.1 and lamp 6 dark.
                const auto d = std::abs ((level + 1.0f) * 4.0f - (float) config.ladderIndex);
                target = d >= 1.5f ? 0.0f : clamp01 (1.5f - d);
            }
            else
            {
                target = 0.0f;
            }
            break;

        case clipIndicator:
            // Fades in between -5 and -3, so -4 gives 0.5.
            target = level >= -3.0f ? 1.0f : (level >= -5.0f ? clamp01 ((level + 5.0f) * 0.5f) : 0.0f);
            break;
    }
}

void VelmarLED::parameterChanged (const juce::String&, float)
{
    parameterPending.store (true, std::memory_order_release);
}

void VelmarLED::timerCallback()
{
    // The flag is cleared before the value is read, so a change arriving during the update raises
    // it again for the next step.
    if (parameterPending.exchange (false, std::memory_order_acq_rel))
        updateTarget();

    const auto diff = target - brightness;
    if (std::abs (diff) >= 0.0001f)
    {
        // Each step covers a fraction of the remaining distance: a slow rise from 0 to 1 goes
        // 0.22, then about 0.39. Falling is slower than rising. Below 0.0001 the brightness jumps
        // to the target and repainting stops.
        const auto rate = config.fastSmoothing ? (diff > 0.0f ? 0.55f : 0.45f) : (diff > 0.0f ? 0.22f : 0.08f);
        brightness += diff * rate;
        repaint();
    }
    else if (diff != 0.0f)
    {
        brightness = target;
        repaint();
    }
}

void VelmarLED::paint (juce::Graphics& g)
{
    if (! element.image.isValid() || brightness <= 0.001f)
        return;
    g.setOpacity (juce::jmin (brightness, 1.0f));
    g.drawImage (element.image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void VelmarLED::mouseDown (const juce::MouseEvent&)
{
    if (! config.clickable || config.paramId.isEmpty())
        return;
    auto* param = apvts.getParameter (config.paramId);
    if (param == nullptr)
        return;

    float newValue = 0.0f;
    if (config.kind == parameterToggle)
    {
        // Flips the parameter itself, so an inverted lamp goes dark when its parameter turns on.
        newValue = param->getValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else if (config.kind == choiceIndicator)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
        if (choice == nullptr || choice->choices.size() < 2)
            return;
        // The host takes a normalised value: index 1 of three choices is 0.5. Fewer than two
        // choices were turned away above, which keeps the divisor above zero.
        newValue = clamp01 ((float) config.choiceIndex / (float) (choice->choices.size() - 1));
    }
    else
    {
        return;
    }

    // The press stays open until mouseUp() releases it.
    gesture.press (*param, newValue);
}

void VelmarLED::mouseUp (const juce::MouseEvent&)
{
    gesture.release();
}
} // namespace velmar::gui
