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
    detectorLeft.prepare (sampleRate);
    detectorRight.prepare (sampleRate);
    tilt90Coefficient = cornerCoefficient (90.0, sampleRate);
    tilt360Coefficient = cornerCoefficient (360.0, sampleRate);
}

void CompressorModel4::prepare (double rate) noexcept
{
    // The corners stay where the stage put them (clamped again); only the coefficients move.
    prepareCore (rate, false);
    sidechainLeft.setCutoff (clampTo (sidechainLeft.cutoff, 10.0, 1000.0));
    sidechainRight.setCutoff (clampTo (sidechainRight.cutoff, 10.0, 1000.0));
    updateCoefficients();
    setAttack (attack);
    setRelease (release);
}

void CompressorModel4::reset() noexcept
{
    sidechainLeft.reset();
    sidechainRight.reset();
    detectorLeft.reset();
    detectorRight.reset();
    tiltLow90Left.reset();
    tiltLow90Right.reset();
    tiltLow360Left.reset();
    tiltLow360Right.reset();
    previousLeft = previousRight = 0.0;
    overallReduction = smoothedLeft = smoothedRight = 0.0;
    reportedLeft = reportedRight = 0.0;
}

void CompressorModel4::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    const std::uint64_t z = seed ^ (static_cast<std::uint64_t> (static_cast<std::uint32_t> (salt + 1u)) * kSplitMixGamma);
    toleranceLeft = 1.0 + toleranceDraw (z + kSplitMixGamma) * 0.08 * spread;
    toleranceRight = 1.0 + toleranceDraw (z + 2u * kSplitMixGamma) * 0.08 * spread;
}

void CompressorModel4::setThreshold (double dB) noexcept
{
    CompressorModelCore::setThreshold (dB);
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
    detectorLeft.setAttack (attack);
    detectorRight.setAttack (attack);
    gainSmoothing = timeConstantCoefficient (attack / 4.0 > 0.05 ? attack / 4.0 : 0.05, sampleRate);
}

void CompressorModel4::setRelease (double ms) noexcept
{
    release = clampTo (ms, 5.0, 5000.0);
    detectorLeft.setRelease (release);
    detectorRight.setRelease (release);
}

double CompressorModel4::targetFor (double level) const noexcept
{
    // Below both knees there is nothing to take the logarithm for.
    const bool limiting = limiterActive && level > peakComputer.kneeStartLevel();
    if (! limiting && ! (level > mainComputer.kneeStartLevel()))
        return 0.0;
    const double dB = kNeperToDb * fastLog (level > 1e-9 ? level : 1e-9); // no -80 dB floor here
    const double g = mainComputer.softKneeGain (dB);
    if (! limiting)
        return g;
    const double limited = peakComputer.softKneeGain (dB);
    return limited > g ? limited : g;
}

double CompressorModel4::saturate (double x, double r, double tolerance) const noexcept
{
    const double g = reductionToGain (r);
    const double z = g * x;
    return z + tolerance * sagFactor * 0.02 * (1.0 - g) * z * z * z / (z * z + 1.0);
}

void CompressorModel4::processSample (double& left, double& right, double& reduction) noexcept
{
    // The detector listens to what the model put out one sample before, through the tilt.
    const double qLeft = previousLeft - kTiltDepth * tiltLow90Left.lowPass (previousLeft, tilt90Coefficient)
                                      - kTiltDepth * tiltLow360Left.lowPass (previousLeft, tilt360Coefficient);
    const double qRight = previousRight - kTiltDepth * tiltLow90Right.lowPass (previousRight, tilt90Coefficient)
                                        - kTiltDepth * tiltLow360Right.lowPass (previousRight, tilt360Coefficient);
    const double envLeft = detectorLeft.process (std::fabs (sidechainLeft.process (qLeft)));
    const double envRight = detectorRight.process (std::fabs (sidechainRight.process (qRight)));

    // Linked, both channels follow the louder envelope; each channel is smoothed on its own.
    if (link)
    {
        const double target = targetFor (envLeft > envRight ? envLeft : envRight);
        followUnlinked (target, target);
    }
    else
        followUnlinked (targetFor (envLeft), targetFor (envRight));

    left = previousLeft = saturate (left, smoothedLeft, toleranceLeft);
    right = previousRight = saturate (right, smoothedRight, toleranceRight);
    report (reduction);
}

} // namespace velmar::circuits
