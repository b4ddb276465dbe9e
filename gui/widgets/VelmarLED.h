#pragma once

// One lamp of the front panel: its skin element's image drawn with a smoothed brightness. The kind
// decides what lights it (a parameter, a choice, or a meter reading the editor feeds in).

#include "gui/Skin.h"
#include "gui/widgets/PressGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>

namespace velmar::gui
{
enum LedKind : int
{
    parameterToggle = 0,
    choiceIndicator = 1,
    levelLadder = 2,
    gainReductionLadder = 3,
    widthLadder = 4,
    clipIndicator = 5
};

struct LedConfig
{
    LedKind kind = parameterToggle;
    juce::String paramId;    // toggles and choice indicators; empty for meter LEDs
    int choiceIndex = 0;     // the choice a choice indicator stands for
    int stepIndex = 0;       // gain-reduction step in dB
    int ladderIndex = 0;     // width ladder position 0..8
    bool invert = false;     // a toggle lit while its parameter is off
    bool fastSmoothing = false;
    bool clickable = false;
};

/** The threshold a level-ladder key carries: minus its first all-digit "-" token (input-L-3-led
    gives -3), or NaN when it has none. */
float ledThresholdFromKey (const juce::String& key);

/** Parameter changes may arrive on the audio thread: the listener only raises an atomic flag, and the
    60 Hz timer recomputes the target from the tree's raw value, so nothing is posted or allocated on
    the calling thread. */
class VelmarLED : public juce::Component,
                  private juce::Timer,
                  private juce::AudioProcessorValueTreeState::Listener
{
public:
    VelmarLED (juce::AudioProcessorValueTreeState& apvts, const SkinElement& element, LedConfig config);
    ~VelmarLED() override;

    /** The meter reading of a ladder or clip LED (dBFS, dB of reduction or correlation by kind). */
    void setLevel (float value);
    /** A dimmed switch LED glows at 0.2 whatever its switch says. */
    void setDimmed (bool shouldBeDimmed);
    void updateTarget();
    /** Takes the target at once, without animating towards it: a panel just built shows its first
        readings as they are. */
    void settle();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** One 60 Hz animation step: takes a pending parameter change, then moves towards the target. */
    void timerCallback() override;

    float getBrightness() const noexcept { return brightness; }
    float getTarget() const noexcept { return target; }
    float getThresholdDb() const noexcept { return thresholdDb; }
    bool isDimmed() const noexcept { return dimmed; }
    const LedConfig& getConfig() const noexcept { return config; }

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    juce::AudioProcessorValueTreeState& apvts;
    SkinElement element;
    LedConfig config;
    std::atomic<float>* rawValue = nullptr; // the tree's value of paramId, null when it has none
    float brightness = 0.0f;
    float target = 0.0f;
    float level = 0.0f;
    bool dimmed = false;
    float thresholdDb = std::numeric_limits<float>::quiet_NaN();
    PressGesture gesture;
    std::atomic<bool> parameterPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarLED)
};
} // namespace velmar::gui
