#pragma once

#include "circuits/core/Maths.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
/** The output envelope of a load, counted in host samples: a raised-cosine fade-out from the gain
    reached, a muted wait while loads still write (bounded), the re-render the owner runs at the
    start of a sub-block, a muted settling for the part of the re-render length that runs live,
    then a linear fade-in. The owner does the work (reset, re-apply, re-render); this class keeps
    the phases, the countdowns and the gain, and tells the owner where to cut its blocks.
    Easy to get wrong: a request taken while a pre-roll settles is already muted, so it skips the
    fade-out and waits at once; until its re-render, the road still counts as settling. */
class LoadTransition
{
public:
    enum class Phase
    {
        idle,
        fadingOut,
        waitingForLoads, // muted; the re-render is due once loads are done or the wait is over
        settling,        // muted after the re-render
        fadingIn
    };

    struct Lengths
    {
        int fadeOut, loadWait, parameterFadeIn, reinitFadeIn;
    };

    void prepare (const Lengths& samples) noexcept
    {
        lengths = { std::max (1, samples.fadeOut), std::max (1, samples.loadWait),
                    std::max (1, samples.parameterFadeIn), std::max (1, samples.reinitFadeIn) };
        current = Phase::idle;
        requestedWhileSettling = false;
        fadeOutRemaining = fadeOutTotal = 0;
        fadeOutStartGain = outputGain = 1.0;
        fadeInLength = lengths.parameterFadeIn;
        fadeInPosition = 0;
        loadWaitRemaining = 0;
        settleRemaining = 0;
        switchPointRemaining = -1;
        hostBlockLength = preRolledThisBlock = 0;
    }

    Phase phase() const noexcept { return current; }

    /** The re-render is still due (fading out or waiting). */
    bool isPending() const noexcept { return current == Phase::fadingOut || current == Phase::waitingForLoads; }

    /** The output is held muted by a re-render's settling (also while a request taken during it waits). */
    bool preRollSettles() const noexcept
    {
        return current == Phase::settling || (current == Phase::waitingForLoads && requestedWhileSettling);
    }

    /** The gain envelope runs (anything but idle). */
    bool isActive() const noexcept { return current != Phase::idle; }

    double gain() const noexcept { return outputGain; }
    int fadeInSamples() const noexcept { return fadeInLength; }

    /** A re-initialisation fades in over the long length, any other request over the short one. */
    void chooseFadeIn (bool reinitialise) noexcept
    {
        fadeInLength = reinitialise ? lengths.reinitFadeIn : lengths.parameterFadeIn;
    }

    /** Starts a transition (only while none is pending). */
    void begin() noexcept
    {
        if (preRollSettles())
        {
            fadeOutRemaining = 0; // already muted
            requestedWhileSettling = true;
            current = Phase::waitingForLoads;
        }
        else
        {
            fadeOutStartGain = isActive() ? outputGain : 1.0;
            fadeOutRemaining = fadeOutTotal = lengths.fadeOut;
            current = Phase::fadingOut;
        }
        loadWaitRemaining = lengths.loadWait;
        fadeInPosition = 0;
    }

    /** The re-render may run at the start of the next sub-block. */
    bool reRenderDue (bool loadsStillWriting) const noexcept
    {
        return current == Phase::waitingForLoads && ! (loadsStillWriting && loadWaitRemaining > 0);
    }

    /** The owner takes the due re-render: the fade-in follows unless a settling restarts. */
    void reRenderTaken() noexcept
    {
        current = requestedWhileSettling ? Phase::settling : Phase::fadingIn;
        requestedWhileSettling = false;
    }

    /** After the re-render: stays muted for `samples` more, with an optional switch point (-1: none). */
    void startSettling (int samples, int switchPoint) noexcept
    {
        current = Phase::settling;
        settleRemaining = samples;
        switchPointRemaining = switchPoint;
    }

    bool settleOver() const noexcept { return settleRemaining <= 0; }

    /** True once when the live samples reach the switch point. */
    bool passSwitchPoint (int n) noexcept
    {
        if (switchPointRemaining <= 0)
            return false;
        switchPointRemaining -= n;
        if (switchPointRemaining > 0)
            return false;
        switchPointRemaining = -1;
        return true;
    }

    /** Counts settled samples; true when the settling is over. */
    bool countSettle (int n) noexcept
    {
        settleRemaining -= n;
        return settleRemaining <= 0;
    }

    /** The settling is over: the fade-in runs next. */
    void settled() noexcept
    {
        if (current == Phase::settling)
            current = Phase::fadingIn;
        settleRemaining = 0;
        switchPointRemaining = -1;
    }

    void countLoadWait (int n) noexcept { loadWaitRemaining -= n; }

    /** The longest sub-block that starting at this point may run before the next event. */
    int limitSubBlock (int length) const noexcept
    {
        if (fadeOutRemaining > 0)
            length = std::min (length, fadeOutRemaining);
        if (current == Phase::settling)
        {
            if (switchPointRemaining > 0)
                length = std::min (length, switchPointRemaining);
            length = std::min (length, settleRemaining);
        }
        return length;
    }

    // One host block never re-renders more than its own length.
    void beginHostBlock (int samples) noexcept
    {
        hostBlockLength = samples;
        preRolledThisBlock = 0;
    }

    /** How many of `wanted` re-rendered samples this host block still allows; counts them. */
    int takeFromHistory (int wanted) noexcept
    {
        const int n = std::max (0, std::min (wanted, hostBlockLength - preRolledThisBlock));
        preRolledThisBlock += n;
        return n;
    }

    /** The gain of the next sample, advancing the envelope; false once the fade-in has ended (the
        rest of the sub-block is left as it is). */
    bool nextGain (double& g) noexcept
    {
        if (fadeOutRemaining > 0)
        {
            g = fadeOutStartGain * 0.5 * (1.0 - std::cos (circuits::kPi * fadeOutRemaining / fadeOutTotal));
            if (--fadeOutRemaining == 0)
                current = Phase::waitingForLoads;
        }
        else if (current == Phase::waitingForLoads || current == Phase::settling)
            g = 0.0;
        else if (fadeInPosition >= fadeInLength)
        {
            finishFadeIn();
            return false;
        }
        else
        {
            g = (double) ((float) fadeInPosition / (float) fadeInLength);
            ++fadeInPosition;
        }
        outputGain = g;
        return true;
    }

    /** After a sub-block: a fade-in that ended on its last sample ends the transition. */
    void endOfSubBlock() noexcept
    {
        if (current == Phase::fadingIn && fadeInPosition >= fadeInLength)
            finishFadeIn();
    }

private:
    void finishFadeIn() noexcept
    {
        current = Phase::idle;
        outputGain = 1.0;
    }

    Lengths lengths { 1, 1, 1, 1 };
    Phase current = Phase::idle;
    bool requestedWhileSettling = false;
    int fadeOutRemaining = 0, fadeOutTotal = 0;
    double fadeOutStartGain = 1.0, outputGain = 1.0;
    int fadeInLength = 1, fadeInPosition = 0;
    int loadWaitRemaining = 0;
    int settleRemaining = 0, switchPointRemaining = -1;
    int hostBlockLength = 0, preRolledThisBlock = 0;
};
} // namespace velmar
