#pragma once

// The transformer core's equations as pure functions: drive shaping, the resonance peak design,
// the level and integrator normalisers, the three waveshaping terms and the Jiles-Atherton
// magnetisation step. TransformerCore holds the state and calls these per sample.

#include "circuits/core/Dispatch.h"
#include "circuits/core/DspPrimitives.h"
#include "circuits/core/Lanes.h"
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

// A direct-form-I biquad for two cores at once, the input term added last (the history part
// does not wait on the input).
struct BiquadLanes
{
    Lane2 x1, x2, y1, y2;

    static BiquadLanes load (const BiquadState& l, const BiquadState& r) noexcept
    {
        return { Lane2 (l.x1, r.x1), Lane2 (l.x2, r.x2), Lane2 (l.y1, r.y1), Lane2 (l.y2, r.y2) };
    }

    void store (BiquadState& l, BiquadState& r) const noexcept
    {
        l.x1 = x1.left(); r.x1 = x1.right();
        l.x2 = x2.left(); r.x2 = x2.right();
        l.y1 = y1.left(); r.y1 = y1.right();
        l.y2 = y2.left(); r.y2 = y2.right();
    }

    Lane2 process (Lane2 b0, Lane2 b1, Lane2 b2, Lane2 a1, Lane2 a2, Lane2 x) noexcept
    {
        const Lane2 y = b0 * x + history (b1, b2, a1, a2);
        push (x, y);
        return y;
    }

    // The two parts of process, for a caller that sums the history with more of its own.
    Lane2 history (Lane2 b1, Lane2 b2, Lane2 a1, Lane2 a2) const noexcept { return b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2; }

    void push (Lane2 x, Lane2 y) noexcept
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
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

// The cubic of g that k3 scales. With k3 < 0 the plain cubic 0.85 g + k3 g^3 would fold back past
// g^2 = 0.85 / (3 |k3|); from 0.3 of that point on, the cubic is replaced so that the sum keeps
// rising with half the slope and the join is smooth.
inline double softCubic (double g, double k3) noexcept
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
    return cub;
}

inline double cubicTerm (double g, double k3) noexcept { return k3 * softCubic (g, k3); }

// v plus the even-order term amount x P x K x z^2 (P = 1 + q, K the output factor, L the even
// factor): quadratic in v while |2 D2 v| <= 0.3 (there z = L v, so the term is D2 v^2, two
// products from v), then growing only with |v| (square-root law).
inline double evenOrderTerm (double v, double K, double L, double evenAmount, double P) noexcept
{
    const double D2 = P * K * L * L * evenAmount;
    const double level = std::abs (2.0 * D2 * v);
    if (level > 0.3)
    {
        const double s = (level - 0.3) * 1.4285714285714286;
        const double E = s > 18.0 ? 0.7 : (s < -18.0 ? -0.7 : 0.7 - 1.4 / (fastExp (2.0 * s) + 1.0));
        const double z = L * std::sqrt (std::abs (v) * (0.5 / std::abs (D2)) * (E + 0.3));
        return v + evenAmount * P * K * z * z;
    }
    return v + D2 * (v * v);
}

// The three terms above for two cores at once, lane by lane to the bit; the costly sides run only
// when a lane needs them.
inline Lane2 lowFrequencySaturation (Lane2 v, Lane2 t1, Lane2 span) noexcept
{
    const LaneMask above = v > t1;
    if (! above.any())
        return Lane2();
    Lane2 g = (v - t1) / span;
    const LaneMask knee = g > 0.75;
    if (knee.any())
        g = select (knee, 0.75 + 0.21999999999999997 * lanes::fastTanh ((g - 0.75) * 4.545454545454546), g);
    const Lane2 g2 = g * g;
    return select (above, 0.6666666666666666 * g2 / (1.0 - g2), Lane2());
}

inline Lane2 softCubic (Lane2 g, Lane2 k3) noexcept
{
    const Lane2 g3 = g * g * g;
    Lane2 cub = g3;
    const LaneMask negative = k3 < 0.0;
    if (negative.any())
    {
        const Lane2 m2 = -0.2833333333333333 / k3;
        const Lane2 inverseM2 = k3 * -3.5294117647058822;
        const Lane2 inverseK3 = 1.0 / k3;
        const Lane2 r = g * g * inverseM2;
        const LaneMask folded = negative && r > 0.3;
        if (folded.any())
        {
            const Lane2 s = sqrt (r);
            const Lane2 t = s - 0.5477225575051661;
            const Lane2 e = lanes::fastExp (-5.4772255750516585 * t);
            const Lane2 val = ((1.0 - e) * 0.0365148371670111 + 0.5 * t + 0.4929503017546495 - (s - r * s / 3.0)) * sqrt (m2);
            cub = select (folded, g3 + select (g >= 0.0, 0.85 * val, -0.85 * val) * inverseK3, cub);
        }
    }
    return cub;
}

inline Lane2 evenOrderTerm (Lane2 v, Lane2 K, Lane2 L, Lane2 evenAmount, Lane2 P) noexcept
{
    const Lane2 D2 = P * K * L * L * evenAmount;
    const Lane2 level = abs (2.0 * D2 * v);
    const LaneMask root = level > 0.3;
    const Lane2 quadratic = v + D2 * (v * v);
    if (! root.any())
        return quadratic;
    const Lane2 s = (level - 0.3) * 1.4285714285714286;
    const Lane2 tanhPart = 0.7 - 1.4 / (lanes::fastExp (2.0 * s) + 1.0);
    const Lane2 E = select (s > 18.0, Lane2::broadcast (0.7), select (s < -18.0, Lane2::broadcast (-0.7), tanhPart));
    const Lane2 z = L * sqrt (abs (v) * (0.5 / abs (D2)) * (E + 0.3));
    return select (root, v + evenAmount * P * K * z * z, quadratic);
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
    double excessField = 0.0;          // excess sqrt|previousRate| sign(previousRate) / a, for the next step
                                       // (under the constants of the step that left it)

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
    double excessRootGain = 0.0;     // excess loss / a x sqrt(1 / dt): turns sqrt|dM| into the excess field
    double excessAtClamp = 0.0;      // the excess field at the rate's clamp, 1e6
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
        excessRootGain = excessOverA * std::sqrt (inverseDt);
        excessAtClamp = excessOverA * 1000.0;
    }
};

// One step of dM = ((1 - c) dMirr/dH + c dMan/dH) dH, with the effective field
// He = H + alpha M + extra - (excess sqrt|dM/dt| sign + eddy dM/dt) and dMirr/dH =
// (Man - M) / (delta k - alpha (Man - M)) only while the field moves M towards Man.
// Easy to get wrong: the loss terms use the previous step's rate, and the irreversible slope is 0
// (not negative) when H moves M away from the anhysteretic curve.
//
// Each step waits on the last through M and through the square root of its rate, the longer way.
// Both are taken from the pinning term before its division ends: with irr the irreversible part
// times den, dM = irr / den + rev, so sqrt|dM| = sqrt|P| / |den| with P = irr den + rev den^2,
// which starts as soon as den is known (den^2 beside irr den). The guards are rare branches, off
// the chain.
inline double jilesAthertonStep (JilesAthertonState& s, const JilesAthertonConstants& k, double H) noexcept
{
    const double dH = H - s.lastField;
    if (std::abs (dH) > 1e-20)
        s.direction = dH > 0.0 ? 1.0 : -1.0;

    // y = He / a, the excess field (the last to arrive) subtracted last.
    const double field = ((k.extraField + H) - k.eddyLoss * s.previousRate) * k.inverseA;
    const double y = (s.M * k.alphaOverA + field) - s.excessField;
    const auto d = langevinDifference (y, k.Ms, s.M);

    // The pinning term times Q, its floor likewise.
    double den = k.pinning * s.direction * d.Q - k.alpha * d.X;
    const double floor = 1e-6 * d.Q;
    if (std::abs (den) <= floor)
        den = den < 0.0 ? -floor : floor;

    const double irreversible = d.X * dH > 0.0 ? d.X * (k.irreversibleGain * dH) : 0.0; // times den
    const double reversible = d.slope * (k.reversibleGain * dH);
    const double inverseDen = 1.0 / den; // one division serves dM and the excess field
    const double dM = irreversible * inverseDen + reversible;
    const double P = irreversible * den + reversible * (den * den); // of the sign of dM, |P| = |dM| den^2
    double excess = std::copysign (std::sqrt (std::abs (P)) * (k.excessRootGain * std::abs (inverseDen)), P);

    // M1 = M + rate dt; while the rate is within its clamp that is M + dM itself.
    double rate = dM * k.inverseDt;
    double M1 = s.M + dM;
    if (! (std::abs (rate) <= 1e6))
    {
        rate = rate > 1e6 ? 1e6 : (rate < -1e6 ? -1e6 : rate);
        M1 = s.M + rate * k.dt;
        excess = std::copysign (k.excessAtClamp, rate);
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

    if (std::abs (M) > k.Ms)
        M = M > k.Ms ? k.Ms : -k.Ms;
    s.M = M;
    s.lastField = H;
    s.previousRate = rate;
    s.excessField = excess;
    return s.M;
}

//==============================================================================
// The same step for two cores at once, left and right as the two lanes: operation for operation
// the scalar step above, so each lane gives its result to the bit. Its branches become selects
// (both sides computed), except the rare guards and the closed form of L, which run only when a
// lane needs them.

struct JilesAthertonLanes
{
    Lane2 M, lastField, direction, previousRate, relaxationWeight, relaxationCorrection, excessField;
    // The last steps' exponent integers of e^2y and e^y: guesses for the next step's (a wrong
    // guess costs time, never a different result).
    Lane2 guessDouble, guessSingle;

    static JilesAthertonLanes load (const JilesAthertonState& l, const JilesAthertonState& r) noexcept
    {
        return { Lane2 (l.M, r.M), Lane2 (l.lastField, r.lastField), Lane2 (l.direction, r.direction),
                 Lane2 (l.previousRate, r.previousRate), Lane2 (l.relaxationWeight, r.relaxationWeight),
                 Lane2 (l.relaxationCorrection, r.relaxationCorrection), Lane2 (l.excessField, r.excessField),
                 Lane2(), Lane2() };
    }

    void store (JilesAthertonState& l, JilesAthertonState& r) const noexcept
    {
        const auto put = [&l, &r] (Lane2 v, double JilesAthertonState::*field) {
            l.*field = v.left();
            r.*field = v.right();
        };
        put (M, &JilesAthertonState::M);
        put (lastField, &JilesAthertonState::lastField);
        put (direction, &JilesAthertonState::direction);
        put (previousRate, &JilesAthertonState::previousRate);
        put (relaxationWeight, &JilesAthertonState::relaxationWeight);
        put (relaxationCorrection, &JilesAthertonState::relaxationCorrection);
        put (excessField, &JilesAthertonState::excessField);
    }
};

struct JilesAthertonLaneConstants
{
    Lane2 Ms, alpha, pinning, eddyLoss, remanence, dt, inverseA, alphaOverA, excessRootGain, excessAtClamp,
          reversibleGain, irreversibleGain, inverseDt;
    Lane2 extraField; // per sample
    LaneMask quiet;   // per sample

    static JilesAthertonLaneConstants of (const JilesAthertonConstants& l, const JilesAthertonConstants& r) noexcept
    {
        JilesAthertonLaneConstants k;
        k.Ms = Lane2 (l.Ms, r.Ms);
        k.alpha = Lane2 (l.alpha, r.alpha);
        k.pinning = Lane2 (l.pinning, r.pinning);
        k.eddyLoss = Lane2 (l.eddyLoss, r.eddyLoss);
        k.remanence = Lane2 (l.remanence, r.remanence);
        k.dt = Lane2 (l.dt, r.dt);
        k.inverseA = Lane2 (l.inverseA, r.inverseA);
        k.alphaOverA = Lane2 (l.alphaOverA, r.alphaOverA);
        k.excessRootGain = Lane2 (l.excessRootGain, r.excessRootGain);
        k.excessAtClamp = Lane2 (l.excessAtClamp, r.excessAtClamp);
        k.reversibleGain = Lane2 (l.reversibleGain, r.reversibleGain);
        k.irreversibleGain = Lane2 (l.irreversibleGain, r.irreversibleGain);
        k.inverseDt = Lane2 (l.inverseDt, r.inverseDt);
        k.extraField = Lane2 (l.extraField, r.extraField);
        k.quiet = Lane2 (l.quiet ? 1.0 : 0.0, r.quiet ? 1.0 : 0.0) > 0.5;
        return k;
    }
};

VELMAR_KERNEL_INLINE Lane2 jilesAthertonStep (JilesAthertonLanes& s, const JilesAthertonLaneConstants& k, Lane2 H) noexcept
{
    const Lane2 dH = H - s.lastField;
    // +-1 by the sign of dH (copysign gives the scalar code's select there); a field that stands
    // still keeps the last direction.
    const LaneMask moving = abs (dH) > 1e-20;
    const Lane2 sign = copysign (Lane2::broadcast (1.0), dH);
    s.direction = moving.all() ? sign : select (moving, sign, s.direction);

    const Lane2 field = ((k.extraField + H) - k.eddyLoss * s.previousRate) * k.inverseA;
    const Lane2 y = (s.M * k.alphaOverA + field) - s.excessField;
    const auto d = langevinDifference (y, k.Ms, s.M, s.guessDouble, s.guessSingle);

    Lane2 den = k.pinning * s.direction * d.Q - k.alpha * d.X;
    const Lane2 floor = 1e-6 * d.Q;
    const LaneMask tiny = abs (den) <= floor;
    if (tiny.any())
        den = select (tiny, select (den < 0.0, -floor, floor), den);

    const Lane2 irreversible = keepWhere (d.X * dH > 0.0, d.X * (k.irreversibleGain * dH));
    const Lane2 reversible = d.slope * (k.reversibleGain * dH);
    const Lane2 inverseDen = 1.0 / den;
    const Lane2 dM = irreversible * inverseDen + reversible;
    const Lane2 P = irreversible * den + reversible * (den * den);
    // The sign goes on the factor beside the square root, not on the product after it (the same
    // value to the bit): the square root is the last of the chain into the next step.
    Lane2 excess = sqrt (abs (P)) * copysign (k.excessRootGain * abs (inverseDen), P);

    Lane2 rate = dM * k.inverseDt;
    Lane2 M1 = s.M + dM;
    const LaneMask clamped = ! (abs (rate) <= 1e6);
    if (clamped.any())
    {
        rate = select (clamped, select (rate > 1e6, Lane2::broadcast (1e6), select (rate < -1e6, Lane2::broadcast (-1e6), rate)), rate);
        M1 = select (clamped, s.M + rate * k.dt, M1);
        excess = select (clamped, copysign (k.excessAtClamp, rate), excess);
    }

    Lane2 M = M1;
    if (k.quiet.any())
    {
        const LaneMask relaxing = k.quiet && abs (M1) > 1e-12;
        const Lane2 weight = s.relaxationWeight + (1.0 - s.relaxationWeight) * k.dt;
        const Lane2 target = select (M1 > 0.0, k.remanence, -k.remanence);
        const Lane2 f = 1.0 - 4.0 * k.dt * weight;
        const Lane2 relaxed = target + keepWhere (f > 0.0, f) * (M1 - target);
        M = select (relaxing, relaxed, M1);
        s.relaxationCorrection = select (relaxing, s.relaxationCorrection + (relaxed - M1), s.relaxationCorrection);
        s.relaxationWeight = keepWhere (k.quiet, select (relaxing, weight, s.relaxationWeight));
    }
    else
    {
        s.relaxationWeight = Lane2();
    }

    const LaneMask outside = abs (M) > k.Ms;
    if (outside.any())
        M = select (outside, select (M > k.Ms, k.Ms, -k.Ms), M);
    s.M = M;
    s.lastField = H;
    s.previousRate = rate;
    s.excessField = excess;
    return M;
}

} // namespace velmar::circuits
