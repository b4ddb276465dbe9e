#pragma once

// One VU-meter needle: the skin element's needle image rotated by a smoothed level that the widget
// polls from its source at 30 Hz. The component is the element's rectangle enlarged by 80 canvas
// pixels on every side, so the swinging needle is never cut off.

#include "gui/Skin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmar::gui
{
class VelmarVUNeedle : public juce::Component, private juce::Timer
{
public:
    /** With a skin name the sweep and pivot come from that skin's VU geometry (the input pair for
        keys starting "input-", else the output pair); without one the defaults 0..135 degrees and
        (25, 7) stay. */
    VelmarVUNeedle (const SkinElement& element, std::function<float()> source, const juce::String& skinName);

    void paint (juce::Graphics&) override;

    /** One 30 Hz step: reads the source (limited to -20..+3 dB) and moves 35 % of the way there. */
    void timerCallback() override;

    float getNeedleDb() const noexcept { return needleDb; }
    /** Degrees clockwise from straight up for the present level. */
    float getAngleDeg() const noexcept;
    float getMinAngleDeg() const noexcept { return minAngleDeg; }
    float getMaxAngleDeg() const noexcept { return maxAngleDeg; }
    juce::Point<float> getPivotOffset() const noexcept { return { pivotOffsetX, pivotOffsetY }; }

    /** The transform that draws the needle image into this component. */
    juce::AffineTransform getNeedleTransform() const noexcept;

    static constexpr float bottomDb = -20.0f;
    static constexpr float topDb = 3.0f;
    static constexpr int margin = 80; // canvas pixels around the element

private:
    SkinElement element;
    std::function<float()> source;
    float needleDb = bottomDb;
    float minAngleDeg = 0.0f;
    float maxAngleDeg = 135.0f;
    float pivotOffsetX = 25.0f;
    float pivotOffsetY = 7.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarVUNeedle)
};
} // namespace velmar::gui
