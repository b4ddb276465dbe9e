#pragma once

#include <algorithm>

namespace velmar
{
/** The crossfade between the processed output and the dry input when "input-enable" (or the
    host's bypass) switches the processor, counted in host samples: a linear fade from the side
    that plays towards dry, the flip of the side at its end, then a linear fade from dry to the new
    side. Switching on holds the dry input first while the restarted chain settles; the owner cuts
    its blocks at the flip, so the hold is counted only in sub-blocks in which the chain runs.
    A change of mind in the middle of a fade reverses it from the mirrored position. */
class OnOffCrossfade
{
public:
    enum class State
    {
        idle,
        towardsDry,
        fromDry // after the flip: the optional dry hold, then the fade to the new side
    };

    /** One sample of the crossfade: the weight of the processed side, and what happened. */
    struct Step
    {
        double wet;
        bool flipped; // this was the last sample of the old side: the owner flips its side now
        bool ended;   // the crossfade is over; later samples are left as they are
    };

    void prepare (int fadeSamples, int holdSamples) noexcept
    {
        fadeLength = std::max (1, fadeSamples);
        holdLength = std::max (1, holdSamples);
        reset();
    }

    void reset() noexcept
    {
        current = State::idle;
        position = 0;
        holdRemaining = 0;
    }

    State state() const noexcept { return current; }
    bool isIdle() const noexcept { return current == State::idle; }

    /** Starts, reverses or keeps the fade for the side the owner wants (`target`) and the side that
        plays now (`on`). */
    void follow (bool target, bool on) noexcept
    {
        if (target != on)
        {
            if (current == State::idle)
            {
                current = State::towardsDry;
                position = 0;
            }
            else if (current == State::fromDry)
            {
                current = State::towardsDry;
                position = fadeLength - position;
            }
        }
        else if (current == State::towardsDry)
        {
            current = State::fromDry;
            position = fadeLength - position;
        }
    }

    /** Samples up to and including the one after which the side flips; 0 when no flip is coming. */
    int samplesToFlip() const noexcept { return current == State::towardsDry ? fadeLength - position : 0; }

    /** The next sample; `on` is the side that plays now (switching on holds the dry input first). */
    Step next (bool on) noexcept
    {
        Step step { 0.0, false, false };
        bool advance = true;
        if (current == State::towardsDry)
            step.wet = 1.0 - (double) position / fadeLength;
        else if (holdRemaining > 0)
        {
            --holdRemaining;
            advance = holdRemaining <= 0;
        }
        else
            step.wet = (double) position / fadeLength;

        if (advance && ++position >= fadeLength)
        {
            position = 0;
            if (current == State::towardsDry)
            {
                current = State::fromDry;
                holdRemaining = on ? 0 : holdLength;
                step.flipped = true;
            }
            else
            {
                current = State::idle;
                step.ended = true;
            }
        }
        return step;
    }

private:
    State current = State::idle;
    int position = 0;
    int fadeLength = 1, holdLength = 1;
    int holdRemaining = 0;
};
} // namespace velmar
