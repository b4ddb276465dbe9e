#pragma once

// One glow layer of a transformer picture. Each transformer model has a cold, a warm and a hot layer
// that cross-fade as the drive rises past 100 %; layers of the other models stay dark.

#include "gui/Skin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velmar::gui
{
/** The opacity a layer aims at for a model value and a drive in percent. */
float transformerLayerTarget (float modelValue, float drivePercent, int modelIndex, int heat) noexcept;

/** Host automation may change the model or drive on the audio thread: the listener only raises an
    atomic flag and the 60 Hz timer recomputes the target from the tree, so nothing is posted there. */
class VelmarTransformerVisual : public juce::Component,
                                private juce::Timer,
                                private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** heat: 0 cold, 1 warm, 2 hot. */
    VelmarTransformerVisual (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element,
                             juce::String modelParameterId, juce::String driveParameterId, int modelIndex, int heat);
    ~VelmarTransformerVisual() override;

    void updateTarget();
    void paint (juce::Graphics&) override;

    /** One 60 Hz step: takes a pending parameter change, then moves 22 % of the way to the target. */
    void timerCallback() override;

    float getBrightness() const noexcept { return brightness; }
    float getTarget() const noexcept { return target; }

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    juce::AudioProcessorValueTreeState& apvts;
    SkinElement element;
    juce::String modelParamId;
    juce::String driveParamId;
    int modelIndex = 0;
    int heat = 0;
    std::atomic<float>* modelValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    float target = 0.0f;
    float brightness = 0.0f;
    std::atomic<bool> parameterPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarTransformerVisual)
};
} // namespace velmar::gui
