#pragma once

// The transformer core's equations as pure functions: drive shaping, the resonance peak design,
// the level and integrator normalisers, the three waveshaping terms and the Jiles-Atherton
// magnetisation step. TransformerCore holds the state and calls these per sample.

#include "circuits/core/DspPrimitives.h"
#include "circuits/magnetics/Langevin.h"

#include <cmath>

namespace velmar::circuits
{

//==============================================================================
// Settings-rate maths

// The drive curve: linear to 1, then d + 1.5 (d - 1)^2 bent down by a parabolic knee from 2.629
// and capped at 4. The knee's parabola would turn down again past its vertex (and go negative
// towards d = 4), so the curve holds the vertex there: it rises monotonically and stays at 4.
inline double shapeTransformerDrive (double d) noexcept
{
    d = d > 4.0 ? 4.0 : (d > 0.0 ? d : 0.0);
    if (d <= 1.0)
        return d;

    constexpr double kneeStart = 2.629;
    constexpr double kneeCurve = 0.1659;
    constexpr double kneeVertex = kneeStart + 0.5 / kneeCurve;

    double c = d + 1.5 * (d - 1.0) * (d - 1.0);
    if (c > kneeStart)
    {
        if (c > kneeVertex)
            c = kneeVertex;
        c = c - kneeCurve * (c - kneeStart) * (c - kneeStart);
    }
    return c < 4.0 ? c : 4.0;
}

// Normalised direct-form-I coefficients (run with BiquadState).
struct TransformerPeakCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The cookbook peaking filter with its centre gain given linearly: A = sqrt(gain), so the gain at
// hz is `gain` itself. H(s) = (s^2 + s (A / Q) w0 + w0^2) / (s^2 + s / (A Q) w0 + w0^2).
inline TransformerPeakCoefficients designTransformerPeak (double hz, double q, double gain, double rate) noexcept
{
    const double w = 6.283185307179586 * hz / rate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double A = std::sqrt (gain > 1e-6 ? gain : 1e-6);
    const double n = 1.0 / (1.0 + alpha / A);

    TransformerPeakCoefficients c;
    c.b0 = (1.0 + alpha * A) * n;
    c.b1 = -2.0 * std::cos (w) * n;
    c.b2 = (1.0 - alpha * A) * n;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / A) * n;
    return c;
}

// The high corner and the high resonance stay below 0.49 fs, and otherwise at 5 kHz or above.
constexpr double limitTransformerHighFrequency (double hz, double rate) noexcept
{
    return hz > 0.49 * rate ? 0.49 * rate : (hz < 5000.0 ? 5000.0 : hz);
}

// Undoes the gain change that the reversibility weight w makes to the small-signal slope
// 0.85 Ms c / (3 a) + 0.15; 1 when the weighted slope is (near) 0.
inline double transformerLevelNormaliser (double Ms, double a, double c, double w) noexcept
{
    const double numerator = 0.85 * Ms * c / (3.0 * a) + 0.15;
    const double denominator = 0.85 * Ms * c * w / (3.0 * a) + 0.15;
    return denominator > 1e-9 ? numerator / denominator : 1.0;
}

// Gain that turns the integrated field back to the input's level near 20 Hz.
inline double transformerIntegratorNormaliser (double lowCornerHz) noexcept
{
    const double ratio = 20.0 / (lowCornerHz > 0.5 ? lowCornerHz : 0.5);
    return std::sqrt (ratio * ratio + 1.0);
}

//==============================================================================
// Per-sample waveshaping terms

// The low-frequency saturation factor (2/3) g^2 / (1 - g^2) for a level v over the onset t1, with
// g = (v - t1) / span. A tanh knee from 0.75 keeps g below 0.97, so 1 - g^2 never reaches 0.
inline double lowFrequencySaturation (double v, double t1, double span) noexcept
{
    if (! (v > t1))
        return 0.0;
    double g = (v - t1) / span;
    if (g > 0.75)
        g = 0.75 + 0.21999999999999997 * fastTanh ((g - 0.75) * 4.545454545454546);
    const double g2 = g * g;
    return 0.6666666666666666 * g2 / (1.0 - g2);
}

// k3 x the cubic of g. With k3 < 0 the plain cubic 0.85 g + k3 g^3 would fold back past
// g^2 = 0.85 / (3 |k3|); from 0.3 of that point on, the cubic is replaced so that the sum keeps
// rising with half the slope and the join is smooth.
inline double cubicTerm (double g, double k3) noexcept
{
    const double g3 = g * g * g;
    double cub = g3;
    if (k3 < 0.0)
    {
        // What depends on k3 alone is taken beside the chain from g: the divisions become products.
        const double m2 = -0.2833333333333333 / k3;
        const double inverseM2 = k3 * -3.5294117647058822; // 1 / m2
        const double inverseK3 = 1.0 / k3;
        const double r = g * g * inverseM2;
        if (r > 0.3)
        {
            const double s = std::sqrt (r);
            const double t = s - 0.5477225575051661;
            const double e = fastExp (-5.4772255750516585 * t);
            const double val = ((1.0 - e) * 0.0365148371670111 + 0.5 * t + 0.4929503017546495 - (s - r * s / 3.0))
                               * std::sqrt (m2);
            cub = g3 + (g >= 0.0 ? 0.85 * val : -0.85 * val) * inverseK3;
        }
    }
    return k3 * cub;
}

// v plus the even-order term amount x P x K x z^2 (P = 1 + q, K the output factor, L the even
// factor): quadratic in v while |2 D2 v| <= 0.3, then growing only with |v| (square-root law).
inline double evenOrderTerm (double v, double K, double L, double evenAmount, double P) noexcept
{
    const double D2 = P * K * L * L * evenAmount;
    double z = L * v;
    const double level = std::abs (2.0 * D2 * v);
    if (level > 0.3)
    {
        const double s = (level - 0.3) * 1.4285714285714286;
        const double E = s > 18.0 ? 0.7 : (s < -18.0 ? -0.7 : 0.7 - 1.4 / (fastExp (2.0 * s) + 1.0));
        z = L * std::sqrt (std::abs (v) * (0.5 / std::abs (D2)) * (E + 0.3));
    }
    return v + evenAmount * P * K * z * z;
}

//==============================================================================
// Jiles-Atherton magnetisation

// What one magnetisation step carries from the last.
struct JilesAthertonState
{
    double M = 0.0;                    // magnetisation
    double lastField = 0.0;            // H of the last step
    double direction = 1.0;            // delta: +1 while H rises, -1 while it falls
    double previousRate = 0.0;         // dM/dt of the last step, clamped
    double relaxationWeight = 0.0;     // ramps to 1 over about a second of quiet
    double relaxationCorrection = 0.0; // what relaxation moved M by, for the output to absorb

    void reset() noexcept { *this = JilesAthertonState {}; }
};

// The effective constants of one sample (age and heating scales and the reversibility weight
// folded in), with the divisions the step would repeat taken out once.
struct JilesAthertonConstants
{
    double Ms = 1.0;            // saturation x saturation scale
    double a = 1.0;             // shape x shape scale
    double alpha = 0.0;         // coupling
    double pinning = 0.1;       // k / w x coercivity scale
    double reversibility = 0.5; // c x w x reversibility scale
    double eddyLoss = 0.0;
    double excessLoss = 0.0;
    double remanence = 0.0;     // |M| a quiet core relaxes to: remanence x Ms
    double extraField = 0.0;    // added to H: 4 x the slow input plus the bias field
    bool quiet = false;         // the input envelope is below the relaxation threshold
    double dt = 1.0 / 192000.0; // one sub-step, seconds

    double inverseA = 1.0;           // 1 / a
    double alphaOverA = 0.0;         // alpha / a
    double excessOverA = 0.0;        // excess loss / a
    double reversibleGain = 0.5;     // Ms / a x c
    double irreversibleGain = 0.5;   // 1 - c
    double inverseDt = 192000.0;

    // Fills the derived members from the ones above.
    void derive() noexcept
    {
        inverseA = 1.0 / a;
        alphaOverA = alpha * inverseA;
        excessOverA = excessLoss * inverseA;
        reversibleGain = Ms / a * reversibility;
        irreversibleGain = 1.0 - reversibility;
        inverseDt = 1.0 / dt;
    }
};

// One step of dM = ((1 - c) dMirr/dH + c dMan/dH) dH, with the effective field
// He = H + alpha M + extra - (excess sqrt|dM/dt| sign + eddy dM/dt) and dMirr/dH =
// (Man - M) / (delta k - alpha (Man - M)) only while the field moves M towards Man.
// Easy to get wrong: the loss terms use the previous step's rate, and the irreversible slope is 0
// (not negative) when H moves M away from the anhysteretic curve.
inline double jilesAthertonStep (JilesAthertonState& s, const JilesAthertonConstants& k, double H) noexcept
{
    const double dH = H - s.lastField;
    if (std::abs (dH) > 1e-20)
        s.direction = dH > 0.0 ? 1.0 : -1.0;

    // The step waits on the last one through M and through the square root of its rate, the longer
    // of the two: He / a is formed so that after the root come only one product and two sums (the
    // sign is copied, the division by a is taken into the constants), and M comes in last.
    const double previous = s.previousRate;
    const double excess = previous != 0.0 ? std::copysign (k.excessOverA * std::sqrt (std::abs (previous)), previous) : 0.0;
    const double field = ((k.extraField + H) - k.eddyLoss * previous) * k.inverseA;
    const auto anhysteretic = langevinWithSlope (s.M * k.alphaOverA + (field - excess)); // L(He / a)
    const double Man = k.Ms * anhysteretic.L;

    // dM = ((1 - c) dMirr/dH + c dMan/dH) dH with dH taken into both gains, so the division is the
    // last step but one on the way to dM.
    const double diff = Man - s.M;
    double den = k.pinning * s.direction - diff * k.alpha;
    if (std::abs (den) <= 1e-6)
        den = den < 0.0 ? -1e-6 : 1e-6;
    const double irreversible = diff * dH > 0.0 ? diff * (k.irreversibleGain * dH) / den : 0.0;

    // M1 = M + rate dt; while the rate is within its clamp that is M + dM itself, which spares the
    // chain from M to M1 two multiplications that only undo each other.
    const double dM = irreversible + anhysteretic.slope * (k.reversibleGain * dH);
    double rate = dM * k.inverseDt;
    double M1 = s.M + dM;
    if (! (std::abs (rate) <= 1e6))
    {
        rate = rate > 1e6 ? 1e6 : (rate < -1e6 ? -1e6 : rate);
        M1 = s.M + rate * k.dt;
    }

    double M = M1;
    if (k.quiet)
    {
        if (std::abs (M1) > 1e-12)
        {
            s.relaxationWeight += (1.0 - s.relaxationWeight) * k.dt;
            const double target = M1 > 0.0 ? k.remanence : -k.remanence;
            const double f = 1.0 - 4.0 * k.dt * s.relaxationWeight;
            M = target + (f > 0.0 ? f : 0.0) * (M1 - target);
            s.relaxationCorrection += M - M1;
        }
    }
    else
    {
        s.relaxationWeight = 0.0;
    }

    s.M = M > k.Ms ? k.Ms : (M < -k.Ms ? -k.Ms : M);
    s.lastField = H;
    s.previousRate = rate;
    return s.M;
}

} // namespace velmar::circuits
