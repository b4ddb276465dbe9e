#include "circuits/devices/TransistorStage.h"

#include "circuits/core/DspPrimitives.h"

#include <cmath>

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
    warmStart = false;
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
    warmStart = false;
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
    warmStart = false;
}

void TransistorStage::setInputGain (double gain) noexcept
{
    gainIn = clampTo (gain, 0.0, 2.0);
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
    const double e = fastExp (z < 40.0 ? z : 40.0);
    const double J = (e - 1.0) * IsEffective;
    const double x = logMilliamps (J);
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

// The sample's solve in three phases, so that processPair can interleave two channels' Newton
// steps, each a chain of dependent divisions.
inline void TransistorStage::beginSolve (double x, Solve& s) const noexcept
{
    s.u = gainIn * p.inputScale * x;
    s.target = biasVoltage + s.u;
    s.v = s.u * startScale + p.Vbe;
    if (warmStart)
    {
        const double change = s.target - previousTarget;
        s.v = previousV + change * (previousInverseSlope + 0.5 * previousCurvature * change);
    }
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

inline double TransistorStage::finishSolve (Solve& s) noexcept
{
    double v = s.v;
    double inverseSlope = s.inverseSlope;
    const double target = s.target;

    double L = 0.0;
    if (s.settled && std::abs (v - (s.u * startScale + p.Vbe)) <= 0.5 * p.Vt)
        L = v > 0.0 ? (target - v) * invRe : 0.0;
    else
        L = solveFromDesignStart (s.u, target, v, inverseSlope);

    // The curvature estimate is a difference quotient of the last two slopes; off the sample's
    // critical path, and it only moves the start.
    const double targetChange = target - previousTarget;
    previousCurvature = warmStart && std::abs (targetChange) > 1e-12
                            ? (inverseSlope - previousInverseSlope) / targetChange
                            : 0.0;
    warmStart = true;
    previousV = v;
    previousTarget = target;
    previousInverseSlope = inverseSlope;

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
// Consecutive samples lie close together, so Newton starts from the last root carried along the
// change of the target to second order; that usually lands within 1e-8 V, and one evaluation
// then takes the step to the root. A step below 1e-8 V leaves an error of about 20 step^2 (the
// curvature of the junction over its slope is about 1 / (2 Vt)), far below what the output can
// show, so the root is the design solve's to rounding. At the root L = (target - v) / Re, which
// saves the last evaluation. Only when the root lies far from the design start (very large
// inputs, where that solve may stop short of the root after its 8 steps) or the warm solve does
// not settle does the design solve run instead, so no output depends on where the solve started.
double TransistorStage::processSample (double x) noexcept
{
    Solve solve;
    beginSolve (x, solve);
    for (int i = 0; i < 8 && ! solve.settled; ++i)
        newtonStep (solve);
    return finishSolve (solve);
}

void TransistorStage::processPair (TransistorStage& left, TransistorStage& right, double& xLeft, double& xRight) noexcept
{
    Solve a, b;
    left.beginSolve (xLeft, a);
    right.beginSolve (xRight, b);
    for (int i = 0; i < 8 && ! (a.settled && b.settled); ++i)
    {
        if (! a.settled)
            left.newtonStep (a);
        if (! b.settled)
            right.newtonStep (b);
    }
    xLeft = left.finishSolve (a);
    xRight = right.finishSolve (b);
}

} // namespace velmar::circuits
