/*
 * Turns wheel movement into whole knob steps, moves a partner parameter opposite to its knob, and
 * passes previous and baseline values through optional hooks. A partner move runs engage, then
 * follow for each knob value, then release; follow does nothing outside an open gesture. The first
 * real move can record the partner's previous value, and release stores its new baseline.
 */
#include "gui/widgets/KnobGestures.h"

#include <cmath>

namespace velmar::gui
{
double PreviousValueBook::previous (const juce::String& id, double fallback) const
{
    return hooks.getPreviousValue != nullptr ? (double) hooks.getPreviousValue (id) : fallback;
}

double PreviousValueBook::baseline (const juce::String& id, double fallback) const
{
    return hooks.getBaselineValue != nullptr ? (double) hooks.getBaselineValue (id) : fallback;
}

void PreviousValueBook::setPrevious (const juce::String& id, double value) const
{
    if (hooks.setPreviousValue != nullptr)
        hooks.setPreviousValue (id, (float) value);
}

void PreviousValueBook::setBaseline (const juce::String& id, double value) const
{
    if (hooks.setBaselineValue != nullptr)
        hooks.setBaselineValue (id, (float) value);
}

//==============================================================================
double WheelBurst::stepFraction (double dy) noexcept
{
    const double magnitude = std::abs (dy);
    // Grows faster than the movement: 0.5 gives 0.0195 and 1 gives 0.058, while 2 would give 0.192
    // and is held at 0.1.
    return std::min ((0.038 * magnitude + 0.02) * magnitude, 0.1);
}

int WheelBurst::feed (juce::uint32 now, double dy, double span, double interval)
{
    // Unsigned difference, so the counter's wrap-around does not end a burst early.
    if (! started || now - lastTime > burstGapMs)
    {
        accumulator = 0.0;
        changed = false;
        started = true;
    }
    lastTime = now;

    if (! (interval > 0.0 && span > 0.0))
        return 0;

    // The remainder carries over within a burst: with a span of 100 intervals, a dy of 1 adds 5.8,
    // returns 5 and keeps 0.8, so the next one returns 6.
    accumulator += (dy > 0.0 ? 1.0 : -1.0) * stepFraction (dy) * span / interval;
    const int steps = (int) accumulator; // toward zero
    accumulator -= steps;
    return steps;
}

//==============================================================================
PartnerLink::PartnerLink (juce::RangedAudioParameter* partnerParameter, juce::String partnerId, const PreviousValueBook& b)
    : partner (partnerParameter), id (std::move (partnerId)), book (b)
{
}

double PartnerLink::partnerValue() const
{
    return (double) partner->convertFrom0to1 (partner->getValue());
}

void PartnerLink::engage (double knobValue, bool recordPrevious)
{
    if (partner == nullptr || gestureOpen)
        return;

    partner->beginChangeGesture();
    gestureOpen = true;
    previousPending = recordPrevious;
    moved = false;
    knobValueAtPartnerStart = knobValue;
    partnerStartValue = partnerValue();
}

void PartnerLink::follow (double knobValue)
{
    if (! gestureOpen)
        return;

    const auto& range = partner->getNormalisableRange();
    // Measured from the start values, not the last step, so a partner stopped at its limit comes
    // back in line when the knob returns. Knob 2 to 5 moves a partner from 4 to 1.
    const double target = juce::jlimit ((double) range.start, (double) range.end,
                                        partnerStartValue - (knobValue - knobValueAtPartnerStart));
    const float normalised = partner->convertTo0to1 ((float) target);

    if (normalised == partner->getValue())
        return;

    // Must run before the new value is set, and only once per gesture.
    if (previousPending)
    {
        book.recordPreviousFromBaseline (id, partnerValue());
        previousPending = false;
    }

    partner->setValueNotifyingHost (normalised);
    moved = true;
}

void PartnerLink::release()
{
    if (! gestureOpen)
        return;

    if (moved)
        book.setBaseline (id, partnerValue());

    partner->endChangeGesture();
    gestureOpen = false;
    previousPending = false;
    moved = false;
}
} // namespace velmar::gui
