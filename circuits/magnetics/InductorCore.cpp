/*
 * Steps an inductor's magnetic core one drive sample at a time and turns the slope of its
 * magnetisation curve into an effective inductance. Setting the type derives the reciprocals and
 * the resting slope that the step relies on, then clears the state. Two cores can run as lanes:
 * their constants and state are gathered into a pair, stepped together, and the state is written
 * back.
 */
#include "circuits/magnetics/InductorCore.h"
#include "circuits/core/Dispatch.h"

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
// The Langevin function has slope 1/3 at zero, hence the 3. Type 0 gives 0.22 x 1.0 / 2.7, about
// 0.0815. The lower bound keeps its reciprocal finite.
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
    // A NaN fails this comparison and also becomes 1e-9.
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
    // Without this, a first drive of zero would match hPrevious and return the heldResult of the
    // earlier run. dMdH is not cleared, so lastSlope() keeps its value until the next step.
    holding = false;
}

double InductorCore::processSample (double drive) noexcept
{
    const auto& p = parameters;
    const double h = drive * inverseDivisor;

    // A field that stays put leaves M, and so the whole step, as it was (a band at 0 dB).
    if (h == hPrevious && holding)
        return heldResult;

    // Man - M for Man = Ms L(He / a) as the fraction X / Q (Q > 0), and the slope of L, from one set
    // of exponentials: the irreversible slope (Man - M) / (delta k - alpha (Man - M)) is then
    // X / (delta k Q - alpha X), one division after the exponentials where L would take two.
    const double he = p.coupling * m + h;
    const double y = he * inverseShape;
    const auto d = langevinDifference (y, p.saturation, m);

    const double dH = h - hPrevious;
    const double delta = h >= hPrevious ? 1.0 : -1.0;
    double den = delta * p.pinning * d.Q - p.coupling * d.X;
    // Scaled by Q because den is: the test amounts to |delta k - alpha (Man - M)| <= 1e-6. The
    // sign of den is kept, and an exact zero takes the positive bound.
    const double floor = 1e-6 * d.Q;
    if (std::abs (den) <= floor)
        den = den < 0.0 ? -floor : floor;

    // The irreversible part counts only while the field moves M towards the anhysteretic value.
    // Just after a reversal the product is negative, and the term would push M against the field;
    // with no field change it is zero as well.
    const double irreversible = dH * d.X > 0.0 ? d.X / den : 0.0;
    const double slope = (1.0 - p.reversibility) * irreversible + d.slope * reversibleGain;
    dMdH = slope;

    // Limits the change of M to 0.5 per step and then M itself to the saturation; the reported
    // slope is not limited by either.
    const double dM = std::clamp (dH * slope, -0.5, 0.5);
    m = std::clamp (m + dM, -p.saturation, p.saturation);
    // The first repeat of a field still has to be computed, because its irreversible part drops to
    // zero. For fields 1, 2, 2, 2 the third step computes with dH = 0 and sets holding, and the
    // fourth returns heldResult.
    holding = dH == 0.0;
    hPrevious = h;

    // With type 0 a slope of 0.5 is about 6.1 times the resting slope, so the result stops at 5 x
    // nominal.
    heldResult = p.inductance * std::clamp (slope * inverseChi0, 0.05, 5.0);
    return heldResult;
}

InductorCorePair InductorCorePair::of (const InductorCore& l, const InductorCore& r) noexcept
{
    const auto both = [&l, &r] (double InductorCore::*field) { return Lane2 (l.*field, r.*field); };
    const auto constant = [&l, &r] (double InductorCoreParams::*field) {
        return Lane2 (l.parameters.*field, r.parameters.*field);
    };
    // A snapshot: a core changed after this does not affect the pair, and storeTo() overwrites the
    // core's state.
    InductorCorePair pair;
    pair.inverseDivisor = both (&InductorCore::inverseDivisor);
    pair.inverseShape = both (&InductorCore::inverseShape);
    pair.coupling = constant (&InductorCoreParams::coupling);
    pair.saturation = constant (&InductorCoreParams::saturation);
    pair.pinning = constant (&InductorCoreParams::pinning);
    pair.irreversibleShare = 1.0 - constant (&InductorCoreParams::reversibility);
    pair.reversibleGain = both (&InductorCore::reversibleGain);
    pair.inductance = constant (&InductorCoreParams::inductance);
    pair.inverseChi0 = both (&InductorCore::inverseChi0);
    pair.m = both (&InductorCore::m);
    pair.hPrevious = both (&InductorCore::hPrevious);
    pair.dMdH = both (&InductorCore::dMdH);
    pair.heldResult = both (&InductorCore::heldResult);
    pair.holding = LaneMask::of (l.holding, r.holding);
    return pair;
}

void InductorCorePair::storeTo (InductorCore& l, InductorCore& r) const noexcept
{
    // Only state goes back, as process() never changes the constants.
    const auto put = [&] (InductorCore& core, int lane) {
        core.m = m.lane (lane);
        core.hPrevious = hPrevious.lane (lane);
        core.dMdH = dMdH.lane (lane);
        core.heldResult = heldResult.lane (lane);
        core.holding = holding.lane (lane);
    };
    put (l, 0);
    put (r, 1);
}

void InductorCorePair::clear() noexcept
{
    m = hPrevious = Lane2();
    holding = LaneMask::of (false, false);
}

Lane2 InductorCore::processPair (InductorCore& l, InductorCore& r, Lane2 drive) noexcept
{
    // Gathers and scatters on each call; a caller that steps many samples can hold one pair and
    // store it at the end.
    auto pair = InductorCorePair::of (l, r);
    const Lane2 result = pair.process (drive);
    pair.storeTo (l, r);
    return result;
}

} // namespace velmar::circuits
