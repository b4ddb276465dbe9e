#pragma once

#include "circuits/core/Dispatch.h"
#include "circuits/core/Lanes.h"
#include "circuits/magnetics/Langevin.h"

#include <cstdint>

namespace velmar::circuits
{

// The Jiles-Atherton constants of one inductor core type.
struct InductorCoreParams
{
    double inductance = 0.01;   // L, henries
    double saturation = 1.0;    // Ms
    double shape = 0.9;         // a
    double coupling = 0.001;    // alpha
    double pinning = 0.08;      // k
    double reversibility = 0.22; // c
    double inputDivisor = 0.2;  // drive sample to field H

    // Types 0..2 have their own cores; any other type takes the generic one.
    static InductorCoreParams forType (int type, double inductance) noexcept;
};

// The magnetic core of one equaliser inductor for one channel: one Jiles-Atherton step per sample
// on the band's drive, reported as the nominal inductance scaled by the incremental slope dM/dH
// relative to the initial susceptibility. Easy to get wrong: the ratio is exactly 1 at rest
// (slope = c Ms / 3a), and it is the slope, not the magnetisation, that moves the inductance.
class InductorCore
{
public:
    InductorCore() noexcept;

    // Loads the type's constants with the given inductance (at least 1e-9 H) and clears M and H.
    void setType (int type, double inductance) noexcept;

    // The step does not depend on the rate; it is kept for the owner's bookkeeping.
    void prepare (double sampleRate) noexcept;

    void clear() noexcept;

    // One step on drive u; returns the effective inductance in henries (0.05..5 x nominal).
    double processSample (double drive) noexcept;

    // processSample for two cores at once, left and right as the lanes of `drive`: the same
    // results and the same state left in each core, to the bit. Any two cores pair (the constants
    // are taken per lane); the state stays in the cores, so copies and readers see it as ever.
    static Lane2 processPair (InductorCore& left, InductorCore& right, Lane2 drive) noexcept;

    int type() const noexcept { return coreType; }
    const InductorCoreParams& params() const noexcept { return parameters; }
    double nominalInductance() const noexcept { return nominal; }
    double sampleRate() const noexcept { return rate; }
    double magnetisation() const noexcept { return m; }
    double lastSlope() const noexcept { return dMdH; }
    double initialSusceptibility() const noexcept { return chi0; }

private:
    friend class InductorCorePair;

    std::int32_t coreType = 0;
    InductorCoreParams parameters;
    double nominal = 0.01;
    double rate = 48000.0;
    double m = 0.0;          // magnetisation M
    double hPrevious = 0.0;  // field H of the previous step
    double dMdH = 0.0;       // incremental slope of the last step
    double chi0 = 1.0;       // c Ms / 3a, the slope at rest
    bool holding = false;    // the last step had no field change: a repeat gives heldResult again
    double heldResult = 0.01;

    // Reciprocals and products of the constants, for the per-sample step (set with the type).
    double inverseDivisor = 5.0;      // 1 / max(inputDivisor, 1e-6)
    double inverseShape = 1.0 / 0.9;  // 1 / a
    double reversibleGain = 0.0;      // c Ms / a
    double inverseChi0 = 1.0;         // 1 / chi0
};

// Two cores as the two lanes of one vector, their constants and state held as lanes: each step
// gives both cores' processSample results to the bit without gathering every constant and state
// word from two places and scattering them back.
class InductorCorePair
{
public:
    // Both cores' constants and state, as they stand.
    static InductorCorePair of (const InductorCore& left, const InductorCore& right) noexcept;
    // Hands the state back to the cores.
    void storeTo (InductorCore& left, InductorCore& right) const noexcept;

    // The cores' processSample on the lanes of `drive`.
    Lane2 process (Lane2 drive) noexcept;
    // Both cores' clear().
    void clear() noexcept;

    Lane2 magnetisation() const noexcept { return m; }
    Lane2 lastSlope() const noexcept { return dMdH; }

private:
    // Constants.
    Lane2 inverseDivisor, inverseShape, coupling, saturation, pinning, irreversibleShare, reversibleGain, inductance,
          inverseChi0;
    // State.
    Lane2 m, hPrevious, dMdH, heldResult;
    LaneMask holding = LaneMask::of (false, false);
    // The last steps' exponent integers, guesses for the next (they change no result).
    Lane2 guessDouble, guessSingle;
};

namespace inductorDetail
{
// std::clamp as libstdc++ spells it, min (max (v, lo), hi), lane by lane: a NaN stays NaN and a
// zero keeps its sign, as in the scalar step.
VELMAR_KERNEL_INLINE Lane2 clampLikeStd (Lane2 v, Lane2 lo, Lane2 hi) noexcept
{
    return minOf (hi, maxOf (lo, v));
}
} // namespace inductorDetail

// processSample on both lanes, operation for operation. Its branches become selects; the held
// shortcut is taken when both lanes hold, and a lane that holds while the other moves keeps its
// state untouched, as the scalar early return does. Run four times a sample by each equaliser, so
// compiled into its loop.
VELMAR_KERNEL_INLINE Lane2 InductorCorePair::process (Lane2 drive) noexcept
{
    using inductorDetail::clampLikeStd;
    const Lane2 h = drive * inverseDivisor;
    const LaneMask held = (h == hPrevious) && holding;
    if (held.all())
        return heldResult;

    const Lane2 he = coupling * m + h;
    const Lane2 y = he * inverseShape;
    const auto d = langevinDifference (y, saturation, m, guessDouble, guessSingle);

    const Lane2 dH = h - hPrevious;
    const Lane2 delta = select (h >= hPrevious, 1.0, -1.0);
    Lane2 den = delta * pinning * d.Q - coupling * d.X;
    const Lane2 floor = 1e-6 * d.Q;
    const LaneMask tiny = abs (den) <= floor;
    if (tiny.any())
        den = select (tiny, select (den < 0.0, -floor, floor), den);

    const Lane2 irreversible = keepWhere (dH * d.X > 0.0, d.X / den);
    const Lane2 slope = irreversibleShare * irreversible + d.slope * reversibleGain;

    const Lane2 dM = clampLikeStd (dH * slope, Lane2::broadcast (-0.5), Lane2::broadcast (0.5));
    const Lane2 mNext = clampLikeStd (m + dM, -saturation, saturation);
    const LaneMask still = dH == Lane2();
    const Lane2 result = inductance * clampLikeStd (slope * inverseChi0, Lane2::broadcast (0.05), Lane2::broadcast (5.0));

    if (! held.any())
    {
        dMdH = slope;
        m = mNext;
        holding = still;
        hPrevious = h;
        heldResult = result;
        return result;
    }

    // One lane holds: only the other core moves.
    const Lane2 previousResult = heldResult;
    dMdH = select (held, dMdH, slope);
    m = select (held, m, mNext);
    holding = (held && holding) || (! held && still);
    hPrevious = select (held, hPrevious, h);
    heldResult = select (held, heldResult, result);
    return select (held, previousResult, result);
}

} // namespace velmar::circuits
