/*
 * Fades one picture towards an opacity worked out from a model and a drive parameter. A change
 * reaches the screen in three steps: the listener marks it, a timer tick recomputes the target and
 * eases the brightness towards it, and painting uses that brightness alone. The values handed to
 * the listener are ignored, since the tick reads both parameters afresh.
 */
#include "gui/widgets/VelmarTransformerVisual.h"

#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::gui
{
namespace
{
    float clamp01 (float x) noexcept { return (float) circuits::clampTo (x, 0.0, 1.0); }
} // namespace

float transformerLayerTarget (float modelValue, float drivePercent, int modelIndex, int heat) noexcept
{
    // Finiteness is tested before the cast, because turning NaN or infinity into an int is
    // undefined. The cast truncates, so 1.9 still counts as model 1.
    if (! std::isfinite (modelValue) || (int) modelValue != modelIndex)
        return 0.0f;

    // At 40 % drive the layers 0, 1 and 2 aim at 1, 0.4 and 0; at 150 % they aim at 0, 1 and 0.5.
    switch (heat)
    {
        case 0: return drivePercent <= 100.0f ? 1.0f : 0.0f;
        case 1: return drivePercent > 100.0f ? 1.0f : clamp01 (drivePercent * 0.01f);
        case 2: return clamp01 ((drivePercent - 100.0f) * 0.01f);
        default: return 0.0f;
    }
}

VelmarTransformerVisual::VelmarTransformerVisual (juce::AudioProcessorValueTreeState& state, const SkinElement& skinElement,
                                                  juce::String modelParameterId, juce::String driveParameterId,
                                                  int model, int heatLevel)
    : apvts (state),
      element (skinElement),
      modelParamId (std::move (modelParameterId)),
      driveParamId (std::move (driveParameterId)),
      modelIndex (model),
      heat (heatLevel),
      modelValue (apvts.getRawParameterValue (modelParamId)),
      driveValue (apvts.getRawParameterValue (driveParamId))
{
    // Listening starts before the first read, so a change in between leaves the flag set for the
    // first tick.
    apvts.addParameterListener (modelParamId, this);
    apvts.addParameterListener (driveParamId, this);
    updateTarget();
    // Starting on the target avoids a fade when the widget first appears.
    brightness = target;
    startTimerHz (60);
    setInterceptsMouseClicks (false, false);
}

VelmarTransformerVisual::~VelmarTransformerVisual()
{
    apvts.removeParameterListener (modelParamId, this);
    apvts.removeParameterListener (driveParamId, this);
}

void VelmarTransformerVisual::updateTarget()
{
    const auto model = modelValue != nullptr ? modelValue->load() : 0.0f;
    const auto drive = driveValue != nullptr ? driveValue->load() : 0.0f;
    target = clamp01 (transformerLayerTarget (model, drive, modelIndex, heat));
}

void VelmarTransformerVisual::parameterChanged (const juce::String&, float)
{
    parameterPending.store (true, std::memory_order_release);
}

void VelmarTransformerVisual::timerCallback()
{
    // The flag is cleared before the values are read: a change that lands during the update raises
    // it again and is taken one tick later.
    if (parameterPending.exchange (false, std::memory_order_acq_rel))
        updateTarget();

    const auto diff = target - brightness;
    if (std::abs (diff) >= 0.0001f)
    {
        brightness += diff * 0.22f;
        repaint();
    }
    else if (diff != 0.0f)
    {
        // Lands exactly on the target, so later ticks find a difference of zero and stop
        // repainting.
        brightness = target;
        repaint();
    }
}

void VelmarTransformerVisual::paint (juce::Graphics& g)
{
    if (! element.image.isValid() || brightness <= 0.001f)
        return;
    g.setOpacity (juce::jmin (brightness, 1.0f));
    g.drawImage (element.image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace velmar::gui
