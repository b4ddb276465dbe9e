/*
 * Sets up and controls a feedback compressor whose inline sample path reads the coefficients,
 * limiter settings and tolerances worked out here. The setters for attack and release clamp and
 * store their value, then derive from it at the current rate, so prepare takes the new rate first
 * and replays the stored corner, attack and release afterwards. reset clears the running state and
 * leaves settings and tolerances alone.
 */
#include "circuits/dynamics/CompressorModelApy.h"

namespace velmar::circuits
{

CompressorModel4::CompressorModel4() noexcept
    : CompressorModelCore (1.0, 200.0, GainComputer { -6.0, 4.0, true, 6.0 })
{
    // Valid at 48 kHz before the stage prepares it; the detectors keep their own defaults until then.
    updateCoefficients();
    gainSmoothing = timeConstantCoefficient (attack / 4.0 > 0.05 ? attack / 4.0 : 0.05, sampleRate);
}

void CompressorModel4::updateCoefficients() noexcept
{
    detectors.prepare (sampleRate);
    tilt90Coefficient = cornerCoefficient (90.0, sampleRate);
    tilt360Coefficient = cornerCoefficient (360.0, sampleRate);
}

void CompressorModel4::prepare (double rate) noexcept
{
    // The corners stay where the stage put them (clamped again); only the coefficients move.
    prepareCore (rate, false);
    sidechain.setCutoff (clampTo (sidechain.cutoff, 10.0, 1000.0));
    updateCoefficients();
    setAttack (attack);
    setRelease (release);
}

void CompressorModel4::reset() noexcept
{
    sidechain.reset();
    detectors.reset();
    Lane2().store (tiltLow90);
    Lane2().store (tiltLow360);
    // The detector listens to this stored output, so a leftover sample would feed the first
    // envelope after a reset.
    Lane2().store (previous);
    overallReduction = smoothedLeft = smoothedRight = 0.0;
    reportedLeft = reportedRight = 0.0;
}

void CompressorModel4::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    const std::uint64_t z = seed ^ (static_cast<std::uint64_t> (static_cast<std::uint32_t> (salt + 1u)) * kSplitMixGamma);
    tolerance[0] = 1.0 + toleranceDraw (z + kSplitMixGamma) * 0.08 * spread;
    tolerance[1] = 1.0 + toleranceDraw (z + 2u * kSplitMixGamma) * 0.08 * spread;
}

void CompressorModel4::setThreshold (double dB) noexcept
{
    CompressorModelCore::setThreshold (dB);
    // A threshold of -20 dB puts the limiter at -14 dB; above 6 dB the cap holds it at 12 dB.
    peakComputer.setThreshold (clampTo (dB + 6.0, -60.0, 12.0));
}

void CompressorModel4::setRatio (double r) noexcept
{
    ratio = r > 1.0 ? r : 1.0;
    mainComputer.setRatio (ratio);
    limiterActive = ratio >= 10.0;
}

void CompressorModel4::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.05, 500.0);
    detectors.setAttack (attack);
    // A quarter of the attack, at least 0.05 ms: 10 ms gives 2.5 ms, 0.1 ms gives 0.05 ms.
    gainSmoothing = timeConstantCoefficient (attack / 4.0 > 0.05 ? attack / 4.0 : 0.05, sampleRate);
}

void CompressorModel4::setRelease (double ms) noexcept
{
    release = clampTo (ms, 5.0, 5000.0);
    detectors.setRelease (release);
}

} // namespace velmar::circuits
