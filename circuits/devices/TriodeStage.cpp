/*
 * Turns an input sample into grid volts, plate current, plate voltage and finally a coupled,
 * tanh-limited output, for one channel or for two channels in lanes. Settings work is kept apart
 * from sample work: a parameter row is loaded or drawn, the operating point is solved from it, and
 * only then are the noise level and plate constants derived, because both read the solved voltage.
 * Between samples, state lives in the grid charge q and the high-pass pair y and previousOut. The
 * scalar and lane paths repeat the same arithmetic, so a change to one belongs in the other.
 */
#include "circuits/devices/TriodeStage.h"
#include "circuits/core/Dispatch.h"

#include "circuits/core/DspPrimitives.h"
#include "circuits/devices/TransistorStage.h" // toleranceAmount

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kFourKT375 = 2.0709735000000002e-20; // 4 k T at 375 K

// Koren's equation with an explicit Kg1 (the stage divides it by the emission per sample).
double plateCurrent (double Vp, double Vg, const TriodeParams& p, double kg1) noexcept
{
    const double sum = p.Kvb + Vp * Vp;
    if (! (sum > 0.0))
        return 0.0; // Kvb > 0 keeps this out of reach; it only spares a division by zero
    // The root is built from fastExp and fastLog exactly as in updatePlateConstants(), so the
    // operating-point solver and the sample loop see the same tube.
    const double s = fastExp (0.5 * fastLog (sum));
    const double b = p.Kp * (1.0 / p.mu + Vg / s);
    // ln(1 + e^b) is rewritten as b + ln(1 + e^-b) for positive b, so the exponential cannot
    // overflow. With the default row at Vg = 0, b = 320 / 35 = 9.14 and the result is about 9.143.
    const double softplus = b > 0.0 ? log1pSeries (fastExp (-b)) + b : log1pSeries (fastExp (b));
    const double E1 = Vp / p.Kp * softplus;
    if (! (E1 > 0.0))
        return 0.0;
    return fastExp (p.Ex * fastLog (E1)) / kg1;
}

// Residual of the load line: negative while the tube voltage is below what the supply leaves after
// the resistor drop, zero at the operating point. At V = Bplus it equals Ip * Rp, so it cannot be
// negative there.
double loadLine (double V, const TriodeParams& p) noexcept
{
    return V - (p.Bplus - korenPlateCurrent (V, p.Vbias, p) * p.Rp);
}

// log1pSeries on two lanes: both forms computed, each lane's own kept.
Lane2 log1pSeriesPair (Lane2 x) noexcept
{
    // Uses ln(1 + x) = 2 atanh(x / (x + 2)). At x = 0.5, y is 0.2 and the first dropped term, 2
    // y^11 / 11, is about 4e-9. Threshold and coefficients must equal those of log1pSeries, or the
    // lanes drift from the scalar path.
    const Lane2 y = x / (x + 2.0);
    const Lane2 y2 = y * y;
    const Lane2 series = 2.0 * y * (1.0 + y2 * (1.0 / 3.0 + y2 * (1.0 / 5.0 + y2 * (1.0 / 7.0 + y2 * (1.0 / 9.0)))));
    const LaneMask wide = abs (x) >= 0.5;
    if (! wide.any())
        return series;
    // A lane that keeps the series still passes through fastLog, so it is fed 1.0 instead of its
    // own value.
    return select (wide, lanes::fastLog (select (wide, 1.0 + x, Lane2::broadcast (1.0))), series);
}
} // namespace

TriodeParams TriodeParams::forType (int type) noexcept
{
    // The row is filled by position, so its order is tied to the field order of TriodeParams.
    // Types below 1 get the member defaults.
    if (type >= 1)
        return { 70.0, 1.4, 1060.0, 600.0, 300.0, 250.0, 100000.0, -1.5, 1.5, 0.005 };
    return {};
}

double log1pSeries (double x) noexcept
{
    if (std::abs (x) >= 0.5)
        return fastLog (1.0 + x);
    const double y = x / (x + 2.0);
    const double y2 = y * y;
    return 2.0 * y * (1.0 + y2 * (1.0 / 3.0 + y2 * (1.0 / 5.0 + y2 * (1.0 / 7.0 + y2 * (1.0 / 9.0)))));
}

double korenPlateCurrent (double Vp, double Vg, const TriodeParams& p) noexcept
{
    return plateCurrent (Vp, Vg, p, p.Kg1);
}

// Bisects the residual between 1 V and the supply. A 249 V bracket halved 25 times is about 7
// microvolts wide, so the width test normally ends the loop long before 80 rounds.
void TriodeStage::solveOperatingPoint (const TriodeParams& row, double& VqOut, double& IqOut) noexcept
{
    double lo = 1.0, hi = row.Bplus;
    double g = loadLine (lo, row);
    double V = 0.0;

    // Only a strictly equal sign takes the fallback. A cut-off tube has a residual of exactly 0 at
    // Bplus, so it goes through the bisection, which then climbs to the supply voltage.
    if (loadLine (hi, row) * g > 0.0)
        V = row.Bplus * 0.5; // no crossing on the load line
    else
    {
        bool found = false;
        for (int i = 0; i < 80; ++i)
        {
            const double mid = (lo + hi) * 0.5;
            const double m = loadLine (mid, row);
            if (std::abs (m) < 1e-6 || hi - lo < 1e-5)
            {
                V = mid;
                found = true;
                break;
            }
            if (m * g < 0.0)
                hi = mid;
            else
            {
                lo = mid;
                // g has to stay the residual at lo, since the sign test above decides which half
                // holds the crossing by comparing with it.
                g = m;
            }
        }
        if (! found)
            V = (lo + hi) * 0.5;
    }

    VqOut = V;
    IqOut = korenPlateCurrent (V, row.Vbias, row);
}

double TriodeStage::transconductance (const TriodeParams& row, double VqAt) noexcept
{
    // The two bias points lie 0.1 V apart, hence the factor 10 to get amperes per volt.
    return (korenPlateCurrent (VqAt, row.Vbias + 0.05, row) - korenPlateCurrent (VqAt, row.Vbias - 0.05, row)) * 10.0;
}

TriodeStage::TriodeStage() noexcept
{
    p = TriodeParams::forType (0);
    solveOperatingPoint (p, Vq, Iq);
    updateRateCoefficients();
    updateNoise();
    updatePlateConstants();
    clear();
    // Marks the row as loaded, so a following setType (0) returns early.
    typeSet = true;
}

void TriodeStage::setType (int newType) noexcept
{
    newType = newType < 0 ? 0 : (newType >= numTypes ? numTypes - 1 : newType);
    // Selecting the current type again keeps drawn tolerances, grid charge and filter state; only
    // a real change reloads the row and clears the state.
    if (typeSet && newType == triodeType)
        return;
    triodeType = newType;
    p = TriodeParams::forType (newType);
    solveOperatingPoint (p, Vq, Iq);
    updateNoise();
    updatePlateConstants();
    typeSet = true;
    clear();
}

void TriodeStage::drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept
{
    drawnSpread = spread;

    const std::uint64_t saltTerm = static_cast<std::uint64_t> (static_cast<std::uint32_t> (salt)) * kSaltMultiplier;
    constexpr std::uint64_t channelTag = 0x3C1A7E5B9D0F2468ULL;
    // The channel number enters only the second stream. Stages with equal seed and salt therefore
    // share the uA draws and differ through uB alone.
    sharedStream = nonZeroOr (seed ^ saltTerm, 0x5A5A5A5A5A5A5A5AULL);
    channelStream = nonZeroOr (channelStreamSeed (seed, static_cast<std::uint32_t> (salt), static_cast<std::uint32_t> (channel)) ^ channelTag,
                               channelTag);

    const double c = toleranceAmount (spread) * 0.2 * 0.2;

    double uA[5], uB[5];
    // Each index is tied to one parameter below. Inserting or reordering draws would change the
    // tube that an existing seed gives.
    drawBipolars (sharedStream, uA, 5);
    drawBipolars (channelStream, uB, 5);
    auto mix = [&] (int k) { return spread * uA[k] + c * uB[k]; };

    const TriodeParams nominal = TriodeParams::forType (triodeType);
    // Starting from the nominal row keeps repeated draws from compounding, outputNorm included.
    p = nominal;
    // With a mix of 0.5 on the default row, mu goes from 35 to 36.75 and Kg1 from 780 to 838.5.
    // The bias moves by addition instead, from -2 to -1.95 V.
    p.mu *= 1.0 + 0.1 * mix (0);
    p.Kg1 *= 1.0 + 0.15 * mix (1);
    p.Kp *= 1.0 + 0.08 * mix (2);
    p.Vbias += 100.0 * 0.001 * mix (3);
    p.Ex *= 1.0 + 0.02 * mix (4);

    // These floors keep the later divisions by mu, Kg1 and Kp finite.
    p.mu = p.mu > 1.0 ? p.mu : 1.0;
    p.Kg1 = p.Kg1 > 1.0 ? p.Kg1 : 1.0;
    p.Kp = p.Kp > 1.0 ? p.Kp : 1.0;
    p.Ex = p.Ex < 0.5 ? 0.5 : (p.Ex > 3.0 ? 3.0 : p.Ex);

    solveOperatingPoint (p, Vq, Iq);
    const double gmDrawn = transconductance (p, Vq);
    double VqNominal = 0.0, IqNominal = 0.0;
    solveOperatingPoint (nominal, VqNominal, IqNominal);
    const double gmNominal = transconductance (nominal, VqNominal);

    // Only the part of the gain ratio beyond +-0.2 dB is normalised away.
    const double r = (gmDrawn > 1e-12 ? gmDrawn : 1e-12) / (gmNominal > 1e-12 ? gmNominal : 1e-12);
    // For r = 1.10, inRange is 1.02329 and excess 1.075, so an outputNorm of 0.08 becomes 0.086.
    // The output is divided by it, which leaves the tube 0.2 dB hotter than nominal.
    const double inRange = r < 0.97724 ? 0.97724 : (r > 1.02329 ? 1.02329 : r);
    const double excess = r / inRange;
    if (excess > 1e-6 && std::isfinite (excess))
        p.outputNorm *= excess;

    // Both updates come after the outputNorm correction because each divides by it; the second
    // also rebuilds extraBias from the drawn Vbias.
    updateNoise();
    updatePlateConstants();
}

void TriodeStage::prepare (double sampleRate, int) noexcept
{
    fs = clampSampleRate (sampleRate);
    updateRateCoefficients();
    // The noise amplitude grows with the root of fs, so doubling the rate raises it by 1.41. It
    // has to follow the new fs.
    updateNoise();
}

void TriodeStage::clear() noexcept
{
    previousOut = 0.0;
    y = 0.0;
    q = 0.0;
}

void TriodeStage::setInputGain (double gain) noexcept
{
    gainIn = clampGain (gain);
}

void TriodeStage::setBiasScale (double scale) noexcept
{
    biasScaleValue = scale < 0.0 ? 0.0 : (scale > 1.0 ? 1.0 : scale);
    // Shares the sign of Vbias, so full scale takes -2 V to -2.2 V. Vq is not solved again; the
    // resulting plate offset is a constant that the coupling high-pass removes.
    extraBias = biasScaleValue * 0.1 * p.Vbias;
}

void TriodeStage::setEmission (double emission) noexcept
{
    const double clamped = emission < 0.9 ? 0.9 : (emission > 1.1 ? 1.1 : emission);
    if (clamped == emissionValue)
        return;
    emissionValue = clamped;
    // Current scales with emission, and so does gm, which is why the noise takes its square root.
    // Vq and Iq stay those of emission 1.
    sqrtEmission = std::sqrt (emissionValue);
    noiseAmp = baseNoiseAmp * sqrtEmission;
    inverseKg1 = 1.0 / (p.Kg1 / emissionValue);
}

void TriodeStage::updatePlateConstants() noexcept
{
    const double sum = p.Kvb + Vq * Vq;
    plateLive = sum > 0.0;
    inversePlateRoot = plateLive ? 1.0 / fastExp (0.5 * fastLog (sum)) : 1.0;
    inverseMu = 1.0 / p.mu;
    plateOverKp = Vq / p.Kp;
    inverseKg1 = 1.0 / (p.Kg1 / emissionValue);
    extraBias = biasScaleValue * 0.1 * p.Vbias;
    // Rp * outputNorm is the plate swing that gives 1 before the tanh: 27000 * 0.08 = 2160 V for
    // the default row.
    inversePlateNorm = 1.0 / (p.Rp * p.outputNorm);
}

void TriodeStage::updateRateCoefficients() noexcept
{
    pole = std::exp (-125.66370614359172 / fs); // 20 Hz
    qDecay = std::exp (-10.0 / fs);
    // Charging has a 1 ms time constant against 100 ms for the decay. At 48 kHz about 2.1 % of a
    // positive grid voltage is added per sample.
    qRate = 1.0 - std::exp (-1000.0 / fs);
}

void TriodeStage::updateNoise() noexcept
{
    baseNoiseAmp = 0.0;
    if (Iq > 0.0 && std::isfinite (Iq))
    {
        const double gm = transconductance (p, Vq);
        if (gm > 0.0 && std::isfinite (gm))
        {
            const double amplitude = std::sqrt (gm * fs * kFourKT375) * (kSqrt3 / p.outputNorm);
            baseNoiseAmp = std::isfinite (amplitude) ? amplitude : 0.0;
        }
    }
    noiseAmp = baseNoiseAmp * sqrtEmission;
}

// Koren's current at the quiescent plate voltage, korenPlateCurrent (Vq, Vg) with Kg1 / emission,
// with the terms of the settings taken once and its divisions by them as products with reciprocals.
double TriodeStage::processSample (double x) noexcept
{
    q *= qDecay;
    const double Vg = gainIn * p.inputScale * x + p.Vbias + extraBias - q;
    // Vg itself is not corrected, so the added charge lowers the grid from the next sample on.
    if (Vg > 0.0)
        q = Vg * qRate + q; // grid current charges the coupling capacitor

    double Ip = 0.0;
    if (plateLive)
    {
        const double b = p.Kp * (inverseMu + Vg * inversePlateRoot);
        const double softplus = b > 0.0 ? log1pSeries (fastExp (-b)) + b : log1pSeries (fastExp (b));
        const double E1 = plateOverKp * softplus;
        if (E1 > 0.0)
            Ip = fastExp (p.Ex * fastLog (E1)) * inverseKg1;
    }
    double Vp = p.Bplus - Ip * p.Rp;
    // Ip is taken at the fixed Vq and can exceed what the supply allows, so the clamp supplies the
    // clipping: 1 V at full conduction, Bplus at cut-off.
    Vp = Vp < 1.0 ? 1.0 : (Vp > p.Bplus ? p.Bplus : Vp);

    const double r = (Vp - Vq) * inversePlateNorm;
    // One-pole high-pass: a constant r adds nothing, and y then shrinks by pole each sample.
    y = pole * y + (r - previousOut);
    previousOut = r;

    return fastTanh (y);
}

Lane2 TriodeStage::processPair (TriodeStage& left, TriodeStage& right, Lane2 x) noexcept
{
    Pair pair (left, right);
    const Lane2 y = pair.process (x);
    pair.store();
    return y;
}

TriodeStage::Pair::Pair (TriodeStage& l, TriodeStage& r) noexcept
    : left (l), right (r), gainIn (l.gainIn, r.gainIn), q (l.q, r.q), y (l.y, r.y), previousOut (l.previousOut, r.previousOut),
      inputScale (l.p.inputScale, r.p.inputScale), Vbias (l.p.Vbias, r.p.Vbias), extraBias (l.extraBias, r.extraBias),
      qDecay (l.qDecay, r.qDecay), qRate (l.qRate, r.qRate), Kp (l.p.Kp, r.p.Kp), inverseMu (l.inverseMu, r.inverseMu),
      inversePlateRoot (l.inversePlateRoot, r.inversePlateRoot), plateOverKp (l.plateOverKp, r.plateOverKp),
      Ex (l.p.Ex, r.p.Ex), inverseKg1 (l.inverseKg1, r.inverseKg1), Bplus (l.p.Bplus, r.p.Bplus), Rp (l.p.Rp, r.p.Rp),
      Vq (l.Vq, r.Vq), inversePlateNorm (l.inversePlateNorm, r.inversePlateNorm), pole (l.pole, r.pole),
      live (LaneMask::of (l.plateLive, r.plateLive))
{
}

// processSample on two lanes, in three parts: both sides of each branch are computed and the
// lane's own kept.
inline Lane2 TriodeStage::Pair::gridVoltage (Lane2 x) noexcept
{
    q = q * qDecay;
    const Lane2 Vg = gainIn * inputScale * x + Vbias + extraBias - q;
    const LaneMask gridCurrent = Vg > 0.0;
    // The test only saves work; the select alone would leave q unchanged in lanes without grid
    // current.
    if (gridCurrent.any())
        q = select (gridCurrent, Vg * qRate + q, q);
    return Vg;
}

inline Lane2 TriodeStage::Pair::plateSignal (Lane2 Vg) const noexcept
{
    const Lane2 b = Kp * (inverseMu + Vg * inversePlateRoot);
    const LaneMask rising = b > 0.0;
    // The exponent is -|b| in both lanes, so it cannot overflow whichever side a lane needs.
    const Lane2 series = log1pSeriesPair (lanes::fastExp (select (rising, -b, b)));
    const Lane2 E1 = plateOverKp * select (rising, series + b, series);
    const LaneMask conducting = (E1 > 0.0) && live;
    const Lane2 current = lanes::fastExp (Ex * lanes::fastLog (select (conducting, E1, Lane2::broadcast (1.0)))) * inverseKg1;
    const Lane2 Ip = select (conducting, current, Lane2());

    Lane2 Vp = Bplus - Ip * Rp;
    Vp = select (Vp < 1.0, Lane2::broadcast (1.0), select (Vp > Bplus, Bplus, Vp));
    return (Vp - Vq) * inversePlateNorm;
}

inline Lane2 TriodeStage::Pair::couple (Lane2 r) noexcept
{
    y = pole * y + (r - previousOut);
    previousOut = r;
    return y;
}

Lane2 TriodeStage::Pair::process (Lane2 x) noexcept
{
    return lanes::fastTanh (couple (plateSignal (gridVoltage (x))));
}

VELMAR_DISPATCH
void TriodeStage::Pair::processBlock (Lane2* x, const double* gains, int n) noexcept
{
    // This pass must run in sample order because each q feeds the next sample. Afterwards gainIn
    // holds the last clamped gain, which store() writes back.
    for (int k = 0; k < n; ++k)
    {
        setInputGain (gains[k]);
        x[k] = gridVoltage (x[k]);
    }
    // x now holds grid volts. plateSignal() changes no state, so running it as a separate pass
    // gives the same values as process() sample by sample.
    for (int k = 0; k < n; ++k)
        x[k] = plateSignal (x[k]);
    for (int k = 0; k < n; ++k)
        x[k] = lanes::fastTanh (couple (x[k]));
}

// Only what processing can change is written back; the other lanes are copies of settings. Without
// this call the stages keep their old charge and filter state.
void TriodeStage::Pair::store() noexcept
{
    TriodeStage* const stages[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        stages[ch]->gainIn = gainIn.lane (ch);
        stages[ch]->q = q.lane (ch);
        stages[ch]->y = y.lane (ch);
        stages[ch]->previousOut = previousOut.lane (ch);
    }
}

} // namespace velmar::circuits
