#pragma once

// The knob's smaller state machines: the previous/baseline bookkeeping behind alt-click recall, the
// wheel burst, and the link that moves the other gain knob the opposite way.

#include "processor/EditorHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::gui
{
/** The processor's previous-value hooks with the fallbacks used when a hook is empty. The baseline is
    where the last knob gesture ended; the previous value is the baseline before that gesture. */
class PreviousValueBook
{
public:
    void setHooks (PreviousValueHooks newHooks) { hooks = std::move (newHooks); }

    double previous (const juce::String& id, double fallback) const;
    double baseline (const juce::String& id, double fallback) const;
    void setPrevious (const juce::String& id, double value) const;
    void setBaseline (const juce::String& id, double value) const;

    /** A gesture's first effective change: what was the baseline becomes the previous value. */
    void recordPreviousFromBaseline (const juce::String& id, double fallback) const
    {
        setPrevious (id, baseline (id, fallback));
    }

private:
    PreviousValueHooks hooks;
};

/** Wheel events within 250 ms of each other form one burst; fractional steps carry over inside it. */
class WheelBurst
{
public:
    static constexpr juce::uint32 burstGapMs = 250;

    /** Whole steps of `interval` to move for one event of vertical delta dy at time now (0 when none).
        A new burst starts when the previous event is more than 250 ms old. */
    int feed (juce::uint32 now, double dy, double span, double interval);

    /** True for the first change of a burst, so its previous value is recorded once. */
    bool takeFirstChange() noexcept
    {
        const bool first = ! changed;
        changed = true;
        return first;
    }

    /** The fraction of the span one event of this delta moves. */
    static double stepFraction (double dy) noexcept;

private:
    double accumulator = 0.0;
    juce::uint32 lastTime = 0;
    bool started = false;
    bool changed = false;
};

/** Holds one change gesture on the partner knob's parameter while the link is engaged; the partner
    moves by minus the knob's movement since the link engaged. Ends its gesture on destruction. */
class PartnerLink
{
public:
    PartnerLink (juce::RangedAudioParameter* partner, juce::String partnerId, const PreviousValueBook& book);
    ~PartnerLink() { release(); }

    bool available() const noexcept { return partner != nullptr; }
    bool engaged() const noexcept { return gestureOpen; }

    /** Opens the partner's gesture; with recordPrevious its first actual move records its previous value. */
    void engage (double knobValue, bool recordPrevious);
    /** Moves the partner against the knob's movement since engage (clamped to the partner's range). */
    void follow (double knobValue);
    /** Records where the partner ended (when it moved) and closes its gesture. */
    void release();

private:
    double partnerValue() const;

    juce::RangedAudioParameter* partner;
    juce::String id;
    const PreviousValueBook& book;
    bool gestureOpen = false;
    bool previousPending = false;
    bool moved = false;
    double partnerStartValue = 0.0;
    double knobValueAtPartnerStart = 0.0;
};
} // namespace velmar::gui
