#include "circuits/devices/TriodeStage.h"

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
    const double s = fastExp (0.5 * fastLog (sum));
    const double b = p.Kp * (1.0 / p.mu + Vg / s);
    const double softplus = b > 0.0 ? log1pSeries (fastExp (-b)) + b : log1pSeries (fastExp (b));
    const double E1 = Vp / p.Kp * softplus;
    if (! (E1 > 0.0))
        return 0.0;
    return fastExp (p.Ex * fastLog (E1)) / kg1;
}

double loadLine (double V, const TriodeParams& p) noexcept
{
    return V - (p.Bplus - korenPlateCurrent (V, p.Vbias, p) * p.Rp);
}
} // namespace

TriodeParams TriodeParams::forType (int type) noexcept
{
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
    return 2.0 * y * (1.0 + y2 * (1.0 / 3.0 + y2 * (1.0 / 5.0 + y2 * (1.0 / 7.0 + y2 / 9.0))));
}

double korenPlateCurrent (double Vp, double Vg, const TriodeParams& p) noexcept
{
    return plateCurrent (Vp, Vg, p, p.Kg1);
}

void TriodeStage::solveOperatingPoint (const TriodeParams& row, double& VqOut, double& IqOut) noexcept
{
    double lo = 1.0, hi = row.Bplus;
    double g = loadLine (lo, row);
    double V = 0.0;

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
    return (korenPlateCurrent (VqAt, row.Vbias + 0.05, row) - korenPlateCurrent (VqAt, row.Vbias - 0.05, row)) * 10.0;
}

TriodeStage::TriodeStage() noexcept
{
    p = TriodeParams::forType (0);
    solveOperatingPoint (p, Vq, Iq);
    updateRateCoefficients();
    updateNoise();
    clear();
    typeSet = true;
}

void TriodeStage::setType (int newType) noexcept
{
    newType = newType < 0 ? 0 : (newType >= numTypes ? numTypes - 1 : newType);
    if (typeSet && newType == triodeType)
        return;
    triodeType = newType;
    p = TriodeParams::forType (newType);
    solveOperatingPoint (p, Vq, Iq);
    updateNoise();
    typeSet = true;
    clear();
}

void TriodeStage::drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept
{
    drawnSpread = spread;

    const std::uint64_t saltTerm = static_cast<std::uint64_t> (static_cast<std::uint32_t> (salt)) * kSaltMultiplier;
    constexpr std::uint64_t channelTag = 0x3C1A7E5B9D0F2468ULL;
    sharedStream = nonZeroOr (seed ^ saltTerm, 0x5A5A5A5A5A5A5A5AULL);
    channelStream = nonZeroOr (channelStreamSeed (seed, static_cast<std::uint32_t> (salt), static_cast<std::uint32_t> (channel)) ^ channelTag,
                               channelTag);

    const double c = toleranceAmount (spread) * 0.2 * 0.2;

    double uA[5], uB[5];
    drawBipolars (sharedStream, uA, 5);
    drawBipolars (channelStream, uB, 5);
    auto mix = [&] (int k) { return spread * uA[k] + c * uB[k]; };

    const TriodeParams nominal = TriodeParams::forType (triodeType);
    p = nominal;
    p.mu *= 1.0 + 0.1 * mix (0);
    p.Kg1 *= 1.0 + 0.15 * mix (1);
    p.Kp *= 1.0 + 0.08 * mix (2);
    p.Vbias += 100.0 * 0.001 * mix (3);
    p.Ex *= 1.0 + 0.02 * mix (4);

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
    const double inRange = r < 0.97724 ? 0.97724 : (r > 1.02329 ? 1.02329 : r);
    const double excess = r / inRange;
    if (excess > 1e-6 && std::isfinite (excess))
        p.outputNorm *= excess;

    updateNoise();
}

void TriodeStage::prepare (double sampleRate, int) noexcept
{
    fs = clampSampleRate (sampleRate);
    updateRateCoefficients();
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
    gainIn = gain < 0.0 ? 0.0 : (gain > 2.0 ? 2.0 : gain);
}

void TriodeStage::setBiasScale (double scale) noexcept
{
    biasScaleValue = scale < 0.0 ? 0.0 : (scale > 1.0 ? 1.0 : scale);
}

void TriodeStage::setEmission (double emission) noexcept
{
    emissionValue = emission < 0.9 ? 0.9 : (emission > 1.1 ? 1.1 : emission);
    sqrtEmission = std::sqrt (emissionValue);
    noiseAmp = baseNoiseAmp * sqrtEmission;
}

void TriodeStage::updateRateCoefficients() noexcept
{
    pole = std::exp (-125.66370614359172 / fs); // 20 Hz
    qDecay = std::exp (-10.0 / fs);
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

double TriodeStage::processSample (double x) noexcept
{
    q *= qDecay;
    const double Vg = gainIn * p.inputScale * x + p.Vbias + biasScaleValue * 0.1 * p.Vbias - q;
    if (Vg > 0.0)
        q = Vg * qRate + q; // grid current charges the coupling capacitor

    const double Ip = plateCurrent (Vq, Vg, p, p.Kg1 / emissionValue);
    double Vp = p.Bplus - Ip * p.Rp;
    Vp = Vp < 1.0 ? 1.0 : (Vp > p.Bplus ? p.Bplus : Vp);

    const double r = (Vp - Vq) / (p.Rp * p.outputNorm);
    y = pole * y + (r - previousOut);
    previousOut = r;

    return fastTanh (y);
}

} // namespace velmar::circuits
