#include "circuits/magnetics/InductorCore.h"

#include "circuits/magnetics/Langevin.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits
{

InductorCoreParams InductorCoreParams::forType (int type, double inductance) noexcept
{
    InductorCoreParams p;
    p.inductance = inductance;
    switch (type)
    {
        case 0: p.saturation = 1.0; p.shape = 0.9;  p.coupling = 0.001;  p.pinning = 0.08; p.reversibility = 0.22; p.inputDivisor = 0.2;  break;
        case 1: p.saturation = 1.0; p.shape = 0.7;  p.coupling = 0.0015; p.pinning = 0.14; p.reversibility = 0.18; p.inputDivisor = 0.08; break;
        case 2: p.saturation = 1.4; p.shape = 0.75; p.coupling = 0.0012; p.pinning = 0.1;  p.reversibility = 0.25; p.inputDivisor = 0.3;  break;
        default: p.saturation = 1.0; p.shape = 0.8; p.coupling = 0.0015; p.pinning = 0.12; p.reversibility = 0.2;  p.inputDivisor = 0.1;  break;
    }
    return p;
}

namespace
{
double restingSlope (const InductorCoreParams& p) noexcept
{
    return std::max (p.reversibility * p.saturation / (3.0 * p.shape), 1e-9);
}
} // namespace

InductorCore::InductorCore() noexcept
{
    setType (0, 0.01);
}

void InductorCore::setType (int type, double inductance) noexcept
{
    coreType = static_cast<std::int32_t> (type);
    nominal = inductance >= 1e-9 ? inductance : 1e-9;
    parameters = InductorCoreParams::forType (type, nominal);
    chi0 = restingSlope (parameters);
    inverseDivisor = 1.0 / std::max (parameters.inputDivisor, 1e-6);
    inverseShape = 1.0 / parameters.shape;
    reversibleGain = parameters.reversibility * parameters.saturation * inverseShape;
    inverseChi0 = 1.0 / chi0;
    clear();
}

void InductorCore::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 1000.0 ? sampleRate : 1000.0;
}

void InductorCore::clear() noexcept
{
    m = 0.0;
    hPrevious = 0.0;
    holding = false;
}

double InductorCore::processSample (double drive) noexcept
{
    const auto& p = parameters;
    const double h = drive * inverseDivisor;

    // A field that stays put leaves M, and so the whole step, as it was (a band at 0 dB).
    if (h == hPrevious && holding)
        return heldResult;

    // Ms L(He / a) and the slope of L from one set of exponentials.
    const double he = p.coupling * m + h;
    const double y = he * inverseShape;
    const auto anhysteretic = langevinWithSlope (y);
    const double mAn = p.saturation * anhysteretic.L;

    const double dH = h - hPrevious;
    const double delta = h >= hPrevious ? 1.0 : -1.0;
    double den = delta * p.pinning - p.coupling * (mAn - m);
    if (std::abs (den) <= 1e-6)
        den = den < 0.0 ? -1e-6 : 1e-6;

    const double irreversible = dH * (mAn - m) > 0.0 ? (mAn - m) / den : 0.0;
    const double slope = (1.0 - p.reversibility) * irreversible + anhysteretic.slope * reversibleGain;
    dMdH = slope;

    const double dM = std::clamp (dH * slope, -0.5, 0.5);
    m = std::clamp (m + dM, -p.saturation, p.saturation);
    holding = dH == 0.0;
    hPrevious = h;

    heldResult = p.inductance * std::clamp (slope * inverseChi0, 0.05, 5.0);
    return heldResult;
}

namespace
{
// std::clamp as libstdc++ spells it, min (max (v, lo), hi), lane by lane: a NaN stays NaN and a
// zero keeps its sign, as in the scalar step.
Lane2 clampLikeStd (Lane2 v, Lane2 lo, Lane2 hi) noexcept
{
    return minOf (hi, maxOf (lo, v));
}
} // namespace

// processSample on both lanes, operation for operation. Its branches become selects; the held
// shortcut is taken when both lanes hold, and a lane that holds while the other moves keeps its
// core untouched, as the scalar early return does.
Lane2 InductorCore::processPair (InductorCore& l, InductorCore& r, Lane2 drive) noexcept
{
    const auto both = [&l, &r] (double InductorCore::*field) { return Lane2 (l.*field, r.*field); };
    const auto constant = [&l, &r] (double InductorCoreParams::*field) {
        return Lane2 (l.parameters.*field, r.parameters.*field);
    };

    const Lane2 h = drive * both (&InductorCore::inverseDivisor);
    const Lane2 hPrevious = both (&InductorCore::hPrevious);
    const Lane2 heldResult = both (&InductorCore::heldResult);
    const LaneMask held = (h == hPrevious) && LaneMask::of (l.holding, r.holding);
    if (held.all())
        return heldResult;

    const Lane2 m = both (&InductorCore::m);
    const Lane2 coupling = constant (&InductorCoreParams::coupling);
    const Lane2 saturation = constant (&InductorCoreParams::saturation);
    const Lane2 he = coupling * m + h;
    const Lane2 y = he * both (&InductorCore::inverseShape);
    const auto anhysteretic = langevinWithSlope (y);
    const Lane2 mAn = saturation * anhysteretic.L;

    const Lane2 dH = h - hPrevious;
    const Lane2 delta = select (h >= hPrevious, 1.0, -1.0);
    Lane2 den = delta * constant (&InductorCoreParams::pinning) - coupling * (mAn - m);
    const LaneMask tiny = abs (den) <= 1e-6;
    if (tiny.any())
        den = select (tiny, select (den < 0.0, -1e-6, 1e-6), den);

    const Lane2 irreversible = keepWhere (dH * (mAn - m) > 0.0, (mAn - m) / den);
    const Lane2 slope = (1.0 - constant (&InductorCoreParams::reversibility)) * irreversible
                        + anhysteretic.slope * both (&InductorCore::reversibleGain);

    const Lane2 dM = clampLikeStd (dH * slope, Lane2::broadcast (-0.5), Lane2::broadcast (0.5));
    const Lane2 mNext = clampLikeStd (m + dM, -saturation, saturation);
    const LaneMask still = dH == Lane2();
    const Lane2 result = constant (&InductorCoreParams::inductance)
                         * clampLikeStd (slope * both (&InductorCore::inverseChi0), Lane2::broadcast (0.05), Lane2::broadcast (5.0));

    const auto keep = [&] (InductorCore& core, int lane) {
        core.dMdH = slope.lane (lane);
        core.m = mNext.lane (lane);
        core.holding = still.lane (lane);
        core.hPrevious = h.lane (lane);
        core.heldResult = result.lane (lane);
    };
    if (! held.any())
    {
        keep (l, 0);
        keep (r, 1);
        return result;
    }

    // One lane holds: only the other core moves.
    if (! held.lane (0))
        keep (l, 0);
    if (! held.lane (1))
        keep (r, 1);
    return select (held, heldResult, result);
}

} // namespace velmar::circuits
