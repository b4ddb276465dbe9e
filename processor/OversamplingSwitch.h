#pragma once

#include "circuits/core/Maths.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
/** The fade around a change of the whole-chain oversampling factor, counted in host samples: a
    raised-cosine fade-out, the switch itself at the next sub-block start (the owner re-prepares the
    stages there), a silent hold while the re-prepared chain settles, and a raised-cosine fade-in.
    Easy to get wrong: the switch happens between sub-blocks, never inside one, so the owner cuts
    its blocks at the end of the fade-out and asks `takeDueTarget` at the start of the next. */
class OversamplingSwitch
{
public:
    enum class State
    {
        idle,
        fadingOut,
        switchDue, // silent; the owner switches at the next sub-block start
        silentHold,
        fadingIn
    };

    void prepare (int fadeOutSamples, int holdSamples, int fadeInSamples) noexcept
    {
        fadeOutLength = std::max (1, fadeOutSamples);
        holdLength = std::max (1, holdSamples);
        fadeInLength = std::max (1, fadeInSamples);
        drop();
    }

    /** Back to idle without finishing: no target, no hold. */
    void drop() noexcept
    {
        current = State::idle;
        position = 0;
        holdRemaining = 0;
        targetIndex = -1;
    }

    State state() const noexcept { return current; }
    bool isIdle() const noexcept { return current == State::idle; }
    bool isFadingOut() const noexcept { return current == State::fadingOut; }

    /** The engine index the running switch goes to (1..4), or -1 when none is pending. */
    int target() const noexcept { return targetIndex; }

    int fadeOutSamples() const noexcept { return fadeOutLength; }

    /** Host samples until the fade-out ends (at least 1), for cutting blocks there. */
    int samplesToFadeOutEnd() const noexcept { return std::max (1, fadeOutLength - position); }

    void begin (int engineIndex) noexcept
    {
        targetIndex = engineIndex;
        current = State::fadingOut;
        position = 0;
    }

    /** At the silent point: hands over the target to switch to and starts the silent hold. */
    int takeDueTarget() noexcept
    {
        const int index = targetIndex;
        if (index >= 1 && index <= 4)
            holdRemaining = holdLength;
        targetIndex = -1;
        current = State::silentHold;
        position = 0;
        return index;
    }

    /** The gain of the next host sample; advances the fade by one sample. */
    double nextGain() noexcept
    {
        switch (current)
        {
            case State::fadingOut:
            {
                const double g = 0.5 * (1.0 + std::cos (circuits::kPi * std::min (1.0, (double) position / fadeOutLength)));
                if (++position >= fadeOutLength)
                {
                    current = State::switchDue;
                    position = 0;
                }
                return g;
            }
            case State::switchDue:
                return 0.0;
            case State::silentHold:
                if (holdRemaining > 0)
                    --holdRemaining;
                if (holdRemaining == 0)
                {
                    current = State::fadingIn;
                    position = 0;
                }
                return 0.0;
            case State::fadingIn:
            {
                const double g = 0.5 * (1.0 - std::cos (circuits::kPi * std::min (1.0, (double) position / fadeInLength)));
                if (++position >= fadeInLength)
                {
                    current = State::idle;
                    position = 0;
                }
                return g;
            }
            case State::idle:
                break;
        }
        return 1.0;
    }

    /** Multiplies one or two channels (right may be null) by the next n gains. */
    template <typename Sample>
    void applyGain (Sample* left, Sample* right, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const auto g = (Sample) nextGain();
            left[j] *= g;
            if (right != nullptr)
                right[j] *= g;
        }
    }

private:
    State current = State::idle;
    int position = 0;
    int fadeOutLength = 1, holdLength = 1, fadeInLength = 1;
    int holdRemaining = 0;
    int targetIndex = -1;
};
} // namespace velmar
