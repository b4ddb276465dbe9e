#include "circuits/devices/TransistorStage.h"
#include "circuits/core/Dispatch.h"

#include "circuits/core/DspPrimitives.h"

#include <cmath>
#include <algorithm>

namespace velmar::circuits
{

namespace
{
constexpr double kLog10e = 0.4342944819032518;
constexpr double kElementaryCharge = 1.602176634e-19;
constexpr double kSqrt3 = 1.7320508075688772;

// log10 of the current in mA, floored at 1e-6 mA.
inline double logMilliamps (double amps) noexcept
{
    const double ma = 1000.0 * amps;
    return fastLog (ma > 1e-6 ? ma : 1e-6) * kLog10e;
}

// ln (fastExp (z) - 1) from z's reduction k, r (see below), for one channel or two lanes.
template <typename Value>
inline Value logOfExponentialMinusOne (Value k, Value r) noexcept
{
    const Value r2 = r * r;
    const Value r4 = r2 * r2;
    const Value series = (1.0 / 720.0 - r * (1.0 / 840.0)) + r2 * (1.0 / 1920.0 - r * (1.0 / 6480.0))
                       + r4 * ((1.0 / 28800.0 - r * (1.0 / 158400.0)) + r2 * (1.0 / 1036800.0));
    const Value delta = (r2 * r4) * series;
    return k * expParts::ln2 + (r - delta * (1.0 + 0.5 * delta));
}

// fastExp (z), and with it ln (fastExp (z) - 1) from the same reduction z = k ln2 + r, so that the
// junction current's logarithm needs no logarithm of its own: fastExp (z) = p(r) 2^k with p the
// fifth-order Taylor polynomial, ln p(r) = r + ln (1 - delta), where delta = 1 - e^-r p(r) is the
// series r^6/720 - r^7/840 + r^8/1920 - ... (its terms are (-1)^j C(j-1, 5) r^j / j!), and
// ln (e - 1) = ln e - 1/e - ..., whose 1/e is below 1e-10 for z >= 23 and left out. So for z >= 23
// the result is within 1e-10 of the exact logarithm (fastLog's own error is about 1e-11). The lane
// version performs the same operations lane by lane.
inline double exponentialAndLog (double z, double& logOfEMinusOne) noexcept
{
    using namespace expParts;
    const double k = (z * log2e + shifter) - shifter;
    const double r = z - k * ln2;
    logOfEMinusOne = logOfExponentialMinusOne (k, r);
    return timesTwoToThe (series (r), k);
}

inline Lane2 exponentialAndLog (Lane2 z, Lane2& logOfEMinusOne) noexcept
{
    const auto e = lanes::reduceForExp (z);
    logOfEMinusOne = logOfExponentialMinusOne (e.k, e.r);
    return lanes::timesTwoToThe (e.shifted, expParts::series (e.r));
}

} // namespace

TransistorParams TransistorParams::forType (int) noexcept
{
    return {}; // the one type the program uses
}

TransistorStage::TransistorStage() noexcept
{
    p = TransistorParams::forType (0);
    updateBetaCurve();
    updateQuiescent();
    updatePole();
    updateNoise();
    typeSet = true;
}

void TransistorStage::setType (int newType) noexcept
{
    newType = newType < 0 ? 0 : (newType >= numTypes ? numTypes - 1 : newType);
    if (typeSet && newType == transistorType)
        return;

    transistorType = newType;
    p = TransistorParams::forType (newType);
    coupling = 1.0;
    updatePole();
    updateBetaCurve();
    updateQuiescent();
    updateNoise();
    previousOut = 0.0;
    y = 0.0;
    for (auto& w : warmStarts)
        w = WarmStart {};
    phase = 0;
    typeSet = true;
}

void TransistorStage::drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept
{
    drawnSpread = spread;

    const std::uint64_t saltTerm = static_cast<std::uint64_t> (static_cast<std::uint32_t> (salt)) * kSaltMultiplier;
    const std::uint64_t channelSeed = nonZeroOr (
        channelStreamSeed (seed, static_cast<std::uint32_t> (salt), static_cast<std::uint32_t> (channel)),
        0x8C8C8C8C8C8C8C8CULL);
    constexpr std::uint64_t sharedTag = 0x7E57AB1EC0FFEE01ULL;
    constexpr std::uint64_t channelTag = 0x0C4A11E1C4A11E1CULL;
    const std::uint64_t shared = nonZeroOr ((seed ^ saltTerm) ^ sharedTag, sharedTag);
    const std::uint64_t own = nonZeroOr (channelSeed ^ channelTag, channelTag);

    const TransistorParams nominal = TransistorParams::forType (transistorType);
    p = nominal;
    const double a = toleranceAmount (spread);

    double uS[6], uC[6];
    for (int k = 1; k <= 6; ++k)
    {
        uS[k - 1] = bipolarDrawAt (shared, static_cast<std::uint64_t> (k));
        uC[k - 1] = bipolarDrawAt (own, static_cast<std::uint64_t> (k));
    }

    p.beta *= 1.0 + (uS[0] * 0.15 + uC[0] * 0.075) * a * betaDrawFactor;
    p.Is *= fastExp (-0.001 * a * (uS[1] * 10.0 + uC[1] * 3.0) / p.Vt); // up to 13 mV of junction shift
    p.Ic *= 1.0 + a * (uS[2] * 0.05 + uC[2] * 0.025);
    p.Re *= 1.0 + a * (uS[3] * 0.05 + uC[3] * 0.025);
    coupling = 1.0 + a * (uS[4] * 0.3 + uC[4] * 0.15);
    const double gainErrorDb = a * (uS[5] * 0.2 + uC[5] * 0.04);

    p.Is = p.Is > 1e-20 ? p.Is : 1e-20;
    p.beta = clampTo (p.beta, 330.0, 700.0);
    // The design Vbe moves with the drawn junction so that the bias still sets the drawn Ic.
    p.Vbe = fastLog (p.Ic / ((nominal.Ic / nominal.Is) * p.Is)) * p.Vt + nominal.Vbe;

    p.outputNorm = nominal.outputNorm * (smallSignalGain (p) / smallSignalGain (nominal))
                   * fastExp (-0.11512925464970229 * gainErrorDb);

    updateBetaCurve();
    updateQuiescent();
    updatePole();
    updateNoise();
    for (auto& w : warmStarts)
        w = WarmStart {};
    phase = 0;
}

void TransistorStage::prepare (double sampleRate) noexcept
{
    fs = clampSampleRate (sampleRate);
    updatePole();
    updateNoise();
}

void TransistorStage::clear() noexcept
{
    previousOut = 0.0;
    y = 0.0;
    for (auto& w : warmStarts)
        w = WarmStart {};
    phase = 0;
}

void TransistorStage::setInputGain (double gain) noexcept
{
    gainIn = clampGain (gain);
}

void TransistorStage::setBiasOffset (double volts) noexcept
{
    const double clamped = clampTo (volts, -0.04, 0.04);
    if (clamped == bias)
        return;
    bias = clamped;
    IsFactor = fastExp (-bias / p.Vt);
    updateBetaCurve();
}

void TransistorStage::setGainScale (double scale) noexcept
{
    const double clamped = clampTo (scale, 0.5, 2.0);
    if (clamped == h)
        return;
    h = clamped;
    updateBetaCurve();
}

void TransistorStage::setCouplingScale (double scale) noexcept
{
    const double clamped = clampTo (scale, 0.5, 2.0);
    if (clamped == couplingScaleValue)
        return;
    couplingScaleValue = clamped;
    updatePole();
}

double TransistorStage::solveJunction (const TransistorParams& row, double f) noexcept
{
    const double Vb = row.Ic * 0.001 * row.Re + row.Vbe;
    const double k = f * row.Is * row.Re;
    double v = row.Vbe;
    for (int i = 0; i < 40; ++i)
    {
        const double z = v / row.Vt;
        const double e = fastExp (z < 40.0 ? z : 40.0);
        const double step = ((e - 1.0) * k + v - Vb) / (k * e / row.Vt + 1.0);
        v -= step;
        if (std::abs (step) < 1e-14)
            break;
    }
    const double z = v / row.Vt;
    return (fastExp (z < 40.0 ? z : 40.0) - 1.0) * f * row.Is;
}

double TransistorStage::smallSignalGain (const TransistorParams& row) noexcept
{
    const double I = solveJunction (row, 1.0);
    const double b = clampTo (logMilliamps (I), -1.99, 1.99);
    const double beta0 = row.beta;
    // The beta curve's slope at the operating point raises the effective transconductance.
    const double k = ((300.0 - beta0) / (2.0 - b) + (beta0 - 200.0) / (2.0 + b)) * 0.2171472409516259 / beta0 + 1.0;
    const double g = k * (I + row.Is) / row.Vt;
    return g / (g * row.Re + 1.0);
}

void TransistorStage::updateBetaCurve() noexcept
{
    lo = -2.0;
    hi = 2.0;
    const double I = solveJunction (p, IsFactor);
    const double d = clampTo (logMilliamps (I), -1.99, 1.99);
    const double beta0 = p.beta;
    const double sL = (beta0 - 200.0) / (d - lo);
    const double sH = (300.0 - beta0) / (hi - d);
    A = (sL + sH) * 0.5;
    B = (sL - sH) * 0.5;
    o = 2.5e-4 * B;
    eps = 6.25e-8;
    const double tl = lo - d;
    const double th = hi - d;
    betaLo = (A * tl - std::sqrt (tl * tl + eps) * B + o) * h + beta0;
    betaHi = (A * th - std::sqrt (th * th + eps) * B + o) * h + beta0;
    centre = d;

    invVt = 1.0 / p.Vt;
    invBeta0 = 1.0 / p.beta;
    IsEffective = p.Is * IsFactor;
    // Far enough up the junction that the current is well above the 1e-6 mA floor and 1/e is tiny.
    logIs1000 = std::log (1000.0 * IsEffective);
    const double aboveFloor = std::log (1e-9 / IsEffective) + 1.0;
    zFast = aboveFloor > 23.0 ? aboveFloor : 23.0;
    biasVoltage = p.Ic * 0.001 * p.Re + p.Vbe;
    startScale = 1.0 / (p.Ic * 0.001 / p.Vt * p.Re + 1.0);
    invRe = 1.0 / p.Re;
    outputScale = 1.0 / (p.Rc * p.outputNorm);
}

void TransistorStage::updateQuiescent() noexcept
{
    Vq = clampTo (p.Vcc - solveJunction (p, 1.0) * p.Rc, p.VcMin, p.Vcc);
}

void TransistorStage::updatePole() noexcept
{
    pole = std::exp (-125.66370614359172 * coupling * couplingScaleValue / fs); // 20 Hz at 1 x 1
}

void TransistorStage::updateNoise() noexcept
{
    const double I = p.Ic * 0.001;
    const double amplitude = std::sqrt (I * fs * kElementaryCharge) * (1.0 / (I / p.Vt * p.Re + 1.0)) / p.outputNorm * kSqrt3;
    noiseAmp = std::isfinite (amplitude) ? amplitude : 0.0;
}

// Collector current at junction voltage v, with its slope dL/dv. The Newton loop is a chain of
// dependent steps, so the divisions by settings are taken as precomputed reciprocals.
inline double TransistorStage::collectorCurrent (double v, double* slope) const noexcept
{
    if (! (v > 0.0))
    {
        if (slope != nullptr)
            *slope = 0.0;
        return 0.0;
    }
    const double z = v * invVt;
    double e, J, x;
    if (z >= zFast && z < 40.0)
    {
        double logOfEMinusOne;
        e = exponentialAndLog (z, logOfEMinusOne);
        J = (e - 1.0) * IsEffective;
        x = (logIs1000 + logOfEMinusOne) * kLog10e;
    }
    else
    {
        e = fastExp (z < 40.0 ? z : 40.0);
        J = (e - 1.0) * IsEffective;
        x = logMilliamps (J);
    }
    double dbeta = 0.0;
    const double beta = betaAt (x, slope != nullptr ? &dbeta : nullptr);
    if (slope != nullptr)
    {
        const double dJ = z >= 40.0 ? 0.0 : IsEffective * e * invVt;
        *slope = (dbeta * kLog10e + beta) * dJ * invBeta0;
    }
    return beta * invBeta0 * J;
}

// The design-point solve: Newton from the small-signal estimate of the junction voltage, at most
// 8 steps of at most 4 Vt, until a step is below 1e-10 V. Returns the collector current at the
// final v; inverseSlope receives 1 / (M Re + 1) of the last step.
double TransistorStage::solveFromDesignStart (double u, double target, double& v, double& inverseSlope) const noexcept
{
    const double stepLimit = 4.0 * p.Vt;
    v = u * startScale + p.Vbe;
    for (int i = 0; i < 8; ++i)
    {
        double M = 0.0;
        const double L = collectorCurrent (v, &M);
        inverseSlope = 1.0 / (M * p.Re + 1.0);
        double step = (L * p.Re + v - target) * inverseSlope;
        step = clampTo (step, -stepLimit, stepLimit);
        v -= step;
        if (std::abs (step) < 1e-10)
            break;
    }
    return collectorCurrent (v, nullptr);
}

// The sample's solve in three phases, so that the two-lane kernel can follow it step by step.
inline void TransistorStage::beginSolve (double x, const WarmStart& w, Solve& s) const noexcept
{
    s.u = gainIn * p.inputScale * x;
    s.target = biasVoltage + s.u;
    s.v = s.u * startScale + p.Vbe;
    // What depends only on the input is taken here, off the chain from one root to the next start:
    // the change of the target and its reciprocal, with which the root's curvature is found.
    s.change = s.target - w.target;
    s.inverseChange = w.valid && std::abs (s.change) > 1e-12 ? 1.0 / s.change : 0.0;
    if (w.valid)
        s.v = (w.v + s.change * w.inverseSlope) + (0.5 * s.change * s.change) * w.curvature;
    s.inverseSlope = 1.0;
    s.settled = false;
}

inline void TransistorStage::newtonStep (Solve& s) const noexcept
{
    const double stepLimit = 4.0 * p.Vt;
    double M = 0.0;
    const double L = collectorCurrent (s.v, &M);
    s.inverseSlope = 1.0 / (M * p.Re + 1.0);
    double step = (L * p.Re + s.v - s.target) * s.inverseSlope;
    step = clampTo (step, -stepLimit, stepLimit);
    s.v -= step;
    s.settled = std::abs (step) < 1e-8;
}

// Returns the collector current and leaves the root as the warm start of the next solve of its phase.
inline double TransistorStage::finishSolve (Solve& s, WarmStart& w) const noexcept
{
    double v = s.v;
    double inverseSlope = s.inverseSlope;
    const double target = s.target;

    double L = 0.0;
    if (s.settled && std::abs (v - (s.u * startScale + p.Vbe)) <= 0.5 * p.Vt)
        L = v > 0.0 ? (target - v) * invRe : 0.0;
    else
        L = solveFromDesignStart (s.u, target, v, inverseSlope);

    // The curvature estimate is a difference quotient of the last two slopes; it only moves the start.
    w.curvature = (inverseSlope - w.inverseSlope) * s.inverseChange;
    w.valid = true;
    w.v = v;
    w.target = target;
    w.inverseSlope = inverseSlope;
    return L;
}

// Collector voltage, output current, coupling high-pass and soft limit.
inline double TransistorStage::collectorOutput (double L) noexcept
{
    const double Vc = clampTo (p.Vcc - L * p.Rc, p.VcMin, p.Vcc);
    const double out = (Vq - Vc) * outputScale;

    y = pole * y + (out - previousOut);
    previousOut = out;

    const double magnitude = std::abs (y);
    if (magnitude <= 1.5)
        return y;
    const double limited = 2.0 - 1.0 / (fastExp (4.0 * (magnitude - 1.5)) + 1.0); // 1.5 + 0.5 tanh(2 (|y| - 1.5))
    return y < 0.0 ? -limited : limited;
}

// The junction equation L(v) Re + v = Vb + u has one root (its left side rises strictly with v).
// Samples lie close together, so Newton starts from an earlier root carried along the change of
// the target to second order. The samples take turns over kPhases warm starts, each starting
// from the root kPhases samples back: consecutive solves then depend on each other only through
// the input, so the two-lane kernel runs kPhases samples' Newton chains at once. The start usually
// lands within 1e-8 V, and one evaluation then takes the step to the root: a step s leaves an
// error below K s^2, K = max |f''| / (2 min f'), about 20 / V on the junction's exponential and at
// most about 7000 / V in the smoothed corner of the beta curve (which sits at the operating point,
// where quiet signals are), so a step below 1e-8 V leaves under 1e-12 V, far below what the output
// can show. At the root L = (target - v) / Re, which saves the last evaluation. Only when the root
// lies far from the design start (very large inputs, where that solve may stop short of the root
// after its 8 steps) or the warm solve does not settle does the design solve run instead, so no
// output depends on where the solve started.
double TransistorStage::processSample (double x) noexcept
{
    WarmStart& w = warmStarts[phase];
    phase = (phase + 1) % kPhases;
    Solve solve;
    beginSolve (x, w, solve);
    for (int i = 0; i < 8 && ! solve.settled; ++i)
        newtonStep (solve);
    return collectorOutput (finishSolve (solve, w));
}

Lane2 TransistorStage::processPair (TransistorStage& left, TransistorStage& right, Lane2 x) noexcept
{
    Pair pair (left, right);
    const Lane2 y = pair.process (x);
    pair.store();
    return y;
}

TransistorStage::Pair::Constants::Constants (const TransistorStage& l, const TransistorStage& r) noexcept
    : invVt (l.invVt, r.invVt), IsEffective (l.IsEffective, r.IsEffective), logIs1000 (l.logIs1000, r.logIs1000),
      zFast (l.zFast, r.zFast), centre (l.centre, r.centre), A (l.A, r.A),
      B (l.B, r.B), eps (l.eps, r.eps), o (l.o, r.o), h (l.h, r.h), betaLo (l.betaLo, r.betaLo), betaHi (l.betaHi, r.betaHi),
      beta0 (l.p.beta, r.p.beta), invBeta0 (l.invBeta0, r.invBeta0), Re (l.p.Re, r.p.Re), invRe (l.invRe, r.invRe),
      stepLimit (4.0 * l.p.Vt, 4.0 * r.p.Vt), halfVt (0.5 * l.p.Vt, 0.5 * r.p.Vt), Vbe (l.p.Vbe, r.p.Vbe),
      startScale (l.startScale, r.startScale), biasVoltage (l.biasVoltage, r.biasVoltage),
      inputScale (l.p.inputScale, r.p.inputScale), Vcc (l.p.Vcc, r.p.Vcc), Rc (l.p.Rc, r.p.Rc), VcMin (l.p.VcMin, r.p.VcMin),
      Vq (l.Vq, r.Vq), outputScale (l.outputScale, r.outputScale), pole (l.pole, r.pole)
{
}

TransistorStage::Pair::Pair (TransistorStage& l, TransistorStage& r) noexcept
    : left (l), right (r), c (l, r), gainIn (l.gainIn, r.gainIn), y (l.y, r.y), previousOut (l.previousOut, r.previousOut)
{
    for (int slot = 0; slot < kPhases; ++slot)
    {
        const WarmStart& a = l.warmStarts[(l.phase + slot) % kPhases];
        const WarmStart& b = r.warmStarts[(r.phase + slot) % kPhases];
        slots[slot] = { Lane2 (a.v, b.v), Lane2 (a.target, b.target), Lane2 (a.inverseSlope, b.inverseSlope),
                        Lane2 (a.curvature, b.curvature), LaneMask::of (a.valid, b.valid) };
    }
}

void TransistorStage::Pair::store() noexcept
{
    TransistorStage* const stages[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        TransistorStage& s = *stages[ch];
        s.gainIn = gainIn.lane (ch);
        s.phase = (s.phase + processed) % kPhases;
        for (int slot = 0; slot < kPhases; ++slot)
        {
            WarmStart& w = s.warmStarts[(s.phase + slot) % kPhases];
            w = { slots[slot].valid.lane (ch), slots[slot].v.lane (ch), slots[slot].target.lane (ch),
                  slots[slot].inverseSlope.lane (ch), slots[slot].curvature.lane (ch) };
        }
        s.y = y.lane (ch);
        s.previousOut = previousOut.lane (ch);
    }
    processed = 0;
}

// collectorCurrent on two lanes. Where both lanes sit on the conducting junction inside the beta
// curve's bounds (all but overload), every branch of the scalar code goes the same way and the
// chain runs without selects; otherwise both sides of each branch are computed and the lane's own kept.
inline Lane2 TransistorStage::Pair::collectorCurrent (const Constants& c, Lane2 v, Lane2* slope) noexcept
{
    const Lane2 z = v * c.invVt;
    if (((z >= c.zFast) && (z < 40.0)).all())
    {
        Lane2 logOfEMinusOne;
        const Lane2 e = exponentialAndLog (z, logOfEMinusOne);
        const Lane2 J = (e - 1.0) * c.IsEffective;
        const Lane2 x = (c.logIs1000 + logOfEMinusOne) * kLog10e;
        if (((x > -2.0) && (x < 2.0)).all())
        {
            const Lane2 t = x - c.centre;
            const Lane2 r = sqrt (t * t + c.eps);
            const Lane2 beta = (c.A * t - r * c.B + c.o) * c.h + c.beta0;
            if (slope != nullptr)
            {
                const Lane2 dbeta = (c.A - c.B * t / r) * c.h;
                *slope = (dbeta * kLog10e + beta) * (c.IsEffective * e * c.invVt) * c.invBeta0;
            }
            return beta * c.invBeta0 * J;
        }
    }
    return collectorCurrentAnywhere (c, v, slope);
}

Lane2 TransistorStage::Pair::collectorCurrentAnywhere (const Constants& c, Lane2 v, Lane2* slope) noexcept
{
    const LaneMask conducting = v > 0.0;
    const Lane2 z = v * c.invVt;
    const Lane2 e = lanes::fastExp (select (z < 40.0, z, Lane2::broadcast (40.0)));
    const Lane2 J = (e - 1.0) * c.IsEffective;
    const Lane2 ma = 1000.0 * J;
    Lane2 x = lanes::fastLog (select (ma > 1e-6, ma, Lane2::broadcast (1e-6))) * kLog10e;
    const LaneMask fast = (z >= c.zFast) && (z < 40.0);
    if (fast.any())
    {
        Lane2 logOfEMinusOne;
        (void) exponentialAndLog (select (fast, z, Lane2::broadcast (30.0)), logOfEMinusOne);
        x = select (fast, (c.logIs1000 + logOfEMinusOne) * kLog10e, x);
    }

    const LaneMask below = x <= -2.0;
    const LaneMask outside = below || (x >= 2.0);
    const Lane2 t = x - c.centre;
    const Lane2 r = sqrt (t * t + c.eps);
    const Lane2 beta = select (outside, select (below, c.betaLo, c.betaHi), (c.A * t - r * c.B + c.o) * c.h + c.beta0);
    if (slope != nullptr)
    {
        const Lane2 dbeta = select (outside, Lane2(), (c.A - c.B * t / r) * c.h);
        const Lane2 dJ = select (z >= 40.0, Lane2(), c.IsEffective * e * c.invVt);
        *slope = select (conducting, (dbeta * kLog10e + beta) * dJ * c.invBeta0, Lane2());
    }
    return select (conducting, beta * c.invBeta0 * J, Lane2());
}

// beginSolve, newtonStep and finishSolve on two lanes: a lane that has settled keeps its root
// while the other one finishes, and a lane whose root is not proven takes the design solve on its
// own, as the scalar code does.
inline TransistorStage::Pair::Solve TransistorStage::Pair::begin (Lane2 x, const Warm& w) const noexcept
{
    Solve s;
    s.u = gainIn * c.inputScale * x;
    s.target = c.biasVoltage + s.u;
    s.designStart = s.u * c.startScale + c.Vbe;
    s.change = s.target - w.target;
    const LaneMask curved = w.valid && (abs (s.change) > 1e-12);
    s.inverseChange = select (curved, 1.0 / select (curved, s.change, Lane2::broadcast (1.0)), Lane2());
    const Lane2 predicted = (w.v + s.change * w.inverseSlope) + (0.5 * s.change * s.change) * w.curvature;
    s.v = w.valid.all() ? predicted : select (w.valid, predicted, s.designStart);
    s.inverseSlope = Lane2::broadcast (1.0);
    s.settled = LaneMask::of (false, false);
    return s;
}

inline void TransistorStage::Pair::step (Solve& s) const noexcept
{
    Lane2 M;
    const Lane2 L = collectorCurrent (c, s.v, &M);
    const Lane2 slopeInverse = 1.0 / (M * c.Re + 1.0);
    Lane2 delta = (L * c.Re + s.v - s.target) * slopeInverse;
    if (! (abs (delta) <= c.stepLimit).all())
        delta = clampTo (delta, -c.stepLimit, c.stepLimit);
    if (s.settled.any())
    {
        s.v = select (s.settled, s.v, s.v - delta);
        s.inverseSlope = select (s.settled, s.inverseSlope, slopeInverse);
    }
    else
    {
        s.v = s.v - delta;
        s.inverseSlope = slopeInverse;
    }
    s.settled = s.settled || (abs (delta) < 1e-8);
}

inline Lane2 TransistorStage::Pair::finish (Solve& s, Warm& w) noexcept
{
    Lane2 L = select (s.v > 0.0, (s.target - s.v) * c.invRe, Lane2());
    const LaneMask proven = s.settled && (abs (s.v - s.designStart) <= c.halfVt);
    if (! proven.all())
    {
        TransistorStage* const stages[2] = { &left, &right };
        double vs[2], slopes[2], currents[2];
        s.v.store (vs);
        s.inverseSlope.store (slopes);
        L.store (currents);
        for (int ch = 0; ch < 2; ++ch)
            if (! proven.lane (ch))
                currents[ch] = stages[ch]->solveFromDesignStart (s.u.lane (ch), s.target.lane (ch), vs[ch], slopes[ch]);
        s.v = Lane2::load (vs);
        s.inverseSlope = Lane2::load (slopes);
        L = Lane2::load (currents);
    }

    w.curvature = (s.inverseSlope - w.inverseSlope) * s.inverseChange;
    w.valid = LaneMask::of (true, true);
    w.v = s.v;
    w.target = s.target;
    w.inverseSlope = s.inverseSlope;
    return L;
}

VELMAR_DISPATCH
Lane2 TransistorStage::Pair::solve (Lane2 x) noexcept
{
    Solve s = begin (x, slots[0]);
    for (int i = 0; i < 8 && ! s.settled.all(); ++i)
        step (s);
    const Lane2 L = finish (s, slots[0]);
    std::rotate (slots, slots + 1, slots + kPhases);
    processed = (processed + 1) % kPhases;
    return L;
}

// kPhases consecutive samples, each from its own warm start: independent Newton chains, run interleaved.
VELMAR_DISPATCH
void TransistorStage::Pair::solveGroup (Lane2* x, const double* gains) noexcept
{
    Solve s[kPhases];
    for (int j = 0; j < kPhases; ++j)
    {
        setInputGain (gains[j]);
        s[j] = begin (x[j], slots[j]);
    }
    for (int i = 0; i < 8; ++i)
    {
        bool done[kPhases];
        bool allDone = true;
        for (int j = 0; j < kPhases; ++j)
        {
            done[j] = s[j].settled.all();
            allDone = allDone && done[j];
        }
        if (allDone)
            break;
        for (int j = 0; j < kPhases; ++j)
            if (! done[j])
                step (s[j]);
    }
    for (int j = 0; j < kPhases; ++j)
        x[j] = finish (s[j], slots[j]);
}

Lane2 TransistorStage::Pair::process (Lane2 x) noexcept
{
    return output (solve (x));
}

VELMAR_DISPATCH
void TransistorStage::Pair::processBlock (Lane2* x, const double* gains, int n) noexcept
{
    int k = 0;
    for (; k + kPhases <= n; k += kPhases)
        solveGroup (x + k, gains + k);
    for (; k < n; ++k)
    {
        setInputGain (gains[k]);
        x[k] = solve (x[k]);
    }
    for (k = 0; k < n; ++k)
        x[k] = output (x[k]);
}

inline Lane2 TransistorStage::Pair::output (Lane2 L) noexcept
{
    const Lane2 Vc = clampTo (c.Vcc - L * c.Rc, c.VcMin, c.Vcc);
    const Lane2 out = (c.Vq - Vc) * c.outputScale;
    y = c.pole * y + (out - previousOut);
    previousOut = out;

    const Lane2 magnitude = abs (y);
    const LaneMask linear = magnitude <= 1.5;
    if (linear.all())
        return y;
    const Lane2 limited = 2.0 - 1.0 / (lanes::fastExp (4.0 * (magnitude - 1.5)) + 1.0);
    return select (linear, y, select (y < 0.0, -limited, limited));
}

} // namespace velmar::circuits
