/*
 * Compresses a stereo sample pair in place and reports the gain reduction in dB, through two
 * models that share one control path: band-filtered and rectified signal, level in dB, soft-knee
 * gain, release shaper, one-pole smoothing, then gain, a mild bend and optional noise.
 * CompressorModel1 measures its input alone, while CompressorModel3 drives a detector cell with
 * its input plus its own previous output. The constructors prepare at 48 kHz, so the models can
 * run at once. A later prepare keeps the running state but rewrites the gain computer and the
 * sidechain corners, so those settings must be pushed after it. Seeds fix the component tolerances
 * and the noise streams.
 */
#include "circuits/CompressorModelNevyManey.h"

#include <initializer_list>

namespace velmar::circuits
{

namespace
{
// The product wraps modulo 2^64, so a given salt yields the same value everywhere. Distinct
// multipliers keep the streams of one model apart, which needs a non-zero salt: with 0 every
// product is 0.
inline std::uint64_t saltProduct (std::uint32_t salt, std::uint64_t multiplier) noexcept
{
    return static_cast<std::uint64_t> (salt) * multiplier;
}

// A model noise seed: mix((seed XOR salt x multiplier) + gamma), the XOR replaced by the model's
// fallback when it is 0, and a result of 0 replaced by the Gaussian default.
inline std::uint64_t noiseSeed (std::uint64_t seed, std::uint32_t salt, std::uint64_t multiplier, std::uint64_t fallback) noexcept
{
    // The XOR is 0 exactly when the seed equals the salt product; the fallback then stands in for
    // it.
    const std::uint64_t z = nonZeroOr (seed ^ saltProduct (salt, multiplier), fallback);
    return nonZeroOr (splitMix64Mix (z + kSplitMixGamma), GaussianNoise::kDefaultState);
}
} // namespace

//==============================================================================
// Nevy

CompressorModel1::CompressorModel1() noexcept
{
    prepare (48000.0);
}

// Must follow every change of attack or sample rate, because the coefficient is derived from both.
// An attack of 1 ms smooths over 0.3 ms; from 5 ms upwards the 1.5 ms cap holds, so 10 ms gives
// 1.5 ms and not 3 ms.
void CompressorModel1::updateGainSmoothing() noexcept
{
    gainSmoothing = timeConstantCoefficient (clampTo (0.3 * attack, 0.1, 1.5), sampleRate);
}

void CompressorModel1::prepare (double rate) noexcept
{
    const double previousRate = sampleRate;
    sampleRate = clampSampleRate (rate);

    for (auto* f : { &sidechainLeft, &sidechainRight })
    {
        f->prepare (sampleRate);
        f->setCutoff (120.0);
    }
    for (auto* d : { &detectorLeft, &detectorRight })
    {
        d->prepare (sampleRate);
        // The RMS window is read back from the detector and passed in again, so preparing leaves
        // it as it was.
        d->configure (2.0, 200.0, d->getRmsWindow(), false);
    }
    gainComputer.set (-6.0, 3.0, true, 8.0);
    updateGainSmoothing();

    // Only the first call, made by the constructor, resets. Later calls leave the envelopes and
    // the reduction running, so a rate change does not restart the compressor from silence.
    if (! prepared)
    {
        reset();
        prepared = true;
    }
    else if (sampleRate != previousRate)
    {
        // An ongoing release keeps its elapsed time in seconds.
        const double ratio = sampleRate / previousRate;
        sharedRelease.rescale (ratio);
        releaseLeft.rescale (ratio);
        releaseRight.rescale (ratio);
    }
}

void CompressorModel1::reset() noexcept
{
    sidechainLeft.reset();
    sidechainRight.reset();
    detectorLeft.reset();
    detectorRight.reset();
    overallReduction = 0.0;
    sharedRelease.reset();
}

void CompressorModel1::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    // A spread of 0 gives exactly 1.0 here and 0.0 for the asymmetry, which is the nominal device.
    saturationTolerance = 1.0 + toleranceDraw ((seed ^ saltProduct (salt, 0x9e3779b9ULL)) + kSplitMixGamma) * 0.1 * spread;
    saturationAsymmetry = toleranceDraw ((seed ^ saltProduct (salt, 0xa37c43d9f1cb852dULL)) + kSplitMixGamma) * 0.02 * spread;
    noiseLeft.reseed (noiseSeed (seed, salt, 0xc1b14e2d9a4b7e15ULL, 0x4e76794c4e6f4c70ULL));
    noiseRight.reseed (noiseSeed (seed, salt, 0xc2d9f1ac836e4fb3ULL, 0x4e76794e6f526873ULL));
    for (auto* p : { &pinkLeft, &pinkRight })
    {
        // Clearing the pink filters along with the reseeded generators makes the same seed and
        // salt give the same noise again.
        p->reset();
        p->setAmount (0.6);
    }
}

void CompressorModel1::setThreshold (double dB) noexcept { gainComputer.setThreshold (clampTo (dB, -60.0, 12.0)); }

// Written so that NaN also ends up as 1, the ratio that compresses nothing.
void CompressorModel1::setRatio (double r) noexcept { gainComputer.setRatio (r > 1.0 ? r : 1.0); }

// Attack acts in two places, the detectors and the gain smoothing, so both are updated together. A
// request of 10 ms gives the detectors 6.33 ms; one of 0.1 ms is first raised to 1 ms.
void CompressorModel1::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 1.0, 30.0);
    detectorLeft.setAttack (0.633 * attack);
    detectorRight.setAttack (0.633 * attack);
    updateGainSmoothing();
}

// The detectors get a shortened release while processSample hands the full one to the release
// shaper. For 300 ms the detectors use 120 ms, so the shaper governs the slower part of the
// recovery.
void CompressorModel1::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    detectorLeft.setRelease (0.4 * release);
    detectorRight.setRelease (0.4 * release);
}

void CompressorModel1::setSidechainHighPass (double hz) noexcept
{
    const double f = clampTo (hz, 10.0, 1000.0);
    sidechainLeft.setCutoff (f);
    sidechainRight.setCutoff (f);
}

void CompressorModel1::setSoft (bool soft) noexcept
{
    gainComputer.setSoft (soft);
    if (soft)
        gainComputer.setKneeWidth (8.0);
}

// Bends the sample more the deeper the reduction r (dB) is. Dividing the tanh by k keeps the slope
// near zero at 1, so quiet samples pass almost unchanged. With r = 5 and nominal sag and
// tolerance, c is 0.5 * 0.2 = 0.1, and z = 1 comes out at about 0.976. The growth stops at 15 dB.
double CompressorModel1::saturate (double z, double r) const noexcept
{
    // The negated comparison also sends a NaN reduction down the unbent path.
    if (! (r >= 0.05))
        return z;
    const double c = clampTo (0.1 * r, 0.0, 1.5) * sagFactor * 0.2 * saturationTolerance;
    if (! (c >= 1e-7))
        return z;
    // Different k for the two half-waves makes the curve asymmetric; swapping the sign keeps their
    // mean at 1.
    const double k = z >= 0.0 ? 1.0 + saturationAsymmetry : 1.0 - saturationAsymmetry;
    return z - c * (z - fastTanh (k * z) / k);
}

void CompressorModel1::processSample (double& left, double& right, double& reduction) noexcept
{
    // Both detectors run before the link choice, so each channel's envelope stays current in
    // either mode.
    const double envLeft = detectorLeft.process (std::fabs (sidechainLeft.process (left)));
    const double envRight = detectorRight.process (std::fabs (sidechainRight.process (right)));

    if (link)
    {
        // The louder envelope sets one reduction for both channels, which keeps the stereo image
        // from shifting.
        const double g = nevyReductionCeiling (gainComputer.softKneeGain (compressorLevelDb (envLeft > envRight ? envLeft : envRight)));
        const double s = sharedRelease.process (g, kHoldWindow, ReleaseShaper::Curve::nevy, sampleRate, release);
        overallReduction += (s - overallReduction) * gainSmoothing;
        smoothedLeft = smoothedRight = overallReduction;
        // Keeps the per-channel shapers in step, so that switching the link off continues from the
        // present release.
        releaseLeft = releaseRight = sharedRelease;
    }
    else
    {
        const double gLeft = nevyReductionCeiling (gainComputer.softKneeGain (compressorLevelDb (envLeft)));
        const double gRight = nevyReductionCeiling (gainComputer.softKneeGain (compressorLevelDb (envRight)));
        const double sLeft = releaseLeft.process (gLeft, kHoldWindow, ReleaseShaper::Curve::nevy, sampleRate, release);
        const double sRight = releaseRight.process (gRight, kHoldWindow, ReleaseShaper::Curve::nevy, sampleRate, release);
        smoothedLeft += (sLeft - smoothedLeft) * gainSmoothing;
        smoothedRight += (sRight - smoothedRight) * gainSmoothing;
        overallReduction = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
        // The shared shaper follows the channel with the deeper reduction, left on a tie, matching
        // overallReduction. Switching the link on then resumes from that state.
        sharedRelease = smoothedLeft >= smoothedRight ? releaseLeft : releaseRight;
    }

    double zLeft = saturate (left * reductionToGain (smoothedLeft), smoothedLeft);
    double zRight = saturate (right * reductionToGain (smoothedRight), smoothedRight);

    // Both streams run every sample so the noise switch never shifts a later sequence.
    const double qLeft = pinkLeft.process (noiseLeft.next());
    const double qRight = pinkRight.process (noiseRight.next());
    if (noiseEnabled)
    {
        // The noise rises with the compressed level and is half as strong again from |z| = 0.5
        // upwards. At |z| = 0.125, m is 0.25 and its root 0.5, so the factor is 5.58345e-8.
        const double mLeft = 2.0 * std::fabs (zLeft);
        const double mRight = 2.0 * std::fabs (zRight);
        zLeft += qLeft * (4.4668e-8 + 2.2334e-8 * std::sqrt (mLeft < 1.0 ? mLeft : 1.0)) * noiseGain;
        zRight += qRight * (4.4668e-8 + 2.2334e-8 * std::sqrt (mRight < 1.0 ? mRight : 1.0)) * noiseGain;
    }

    left = zLeft;
    right = zRight;
    reportedLeft = smoothedLeft;
    reportedRight = smoothedRight;
    reduction = overallReduction;
}

//==============================================================================
// Maney detector cell

void ManeyDetectorCell::setSeed (std::uint64_t seed, std::uint32_t salt, int channel, double newSpread) noexcept
{
    spread = newSpread;
    inputLimit = 50.0;
    // The channel number enters the seed, so left and right cells get their own tolerances from
    // one device seed.
    const std::uint64_t z = nonZeroOr (channelStreamSeed (seed, salt, static_cast<std::uint32_t> (channel)), 0x6f6f6f6f6f6f6f6fULL);
    const std::uint64_t s1 = z + kSplitMixGamma;
    const std::uint64_t s2 = s1 + kSplitMixGamma;
    // Stores the last state used, so later draws continue the sequence after the two taken here.
    randomState = s2;

    load = 100000.0 * (1.0 + toleranceDraw (s2) * spread * loadTolerance);
    // Keeps an extreme tolerance, or NaN, from producing a vanishing or negative load.
    if (! (load >= 1000.0))
        load = 1000.0;
    responsivity = 0.00177 * (1.0 + toleranceDraw (s1) * spread * responsivityTolerance);
    if (! (responsivity >= 1e-5))
        responsivity = 1e-5;
}

//==============================================================================
// Maney

CompressorModel3::CompressorModel3() noexcept
{
    prepare (48000.0);
}

void CompressorModel3::prepare (double rate) noexcept
{
    const double previousRate = sampleRate;
    sampleRate = clampSampleRate (rate);

    for (auto* f : { &inputLeft, &inputRight, &feedbackLeft, &feedbackRight })
    {
        f->prepare (sampleRate);
        f->setCutoff (120.0);
    }
    cellLeft.prepare (sampleRate);
    cellRight.prepare (sampleRate);
    gainComputer.set (-6.0, 3.0, true, 8.0);
    // Fixed, unlike in CompressorModel1: here the attack setting acts inside the detector cell
    // instead.
    gainSmoothing = onePoleCoefficient (200.0, sampleRate); // 5 ms

    if (! prepared)
    {
        reset();
        prepared = true;
    }
    else if (sampleRate != previousRate)
    {
        // Going from 44.1 to 88.2 kHz gives a ratio of 2, since the same elapsed time spans twice
        // as many samples.
        const double ratio = sampleRate / previousRate;
        sharedRelease.rescale (ratio);
        releaseLeft.rescale (ratio);
        releaseRight.rescale (ratio);
    }
}

void CompressorModel3::reset() noexcept
{
    for (auto* f : { &inputLeft, &inputRight, &feedbackLeft, &feedbackRight })
        f->reset();
    cellLeft.reset();
    cellRight.reset();
    overallReduction = smoothedLeft = smoothedRight = 0.0;
    sharedRelease.reset();
    releaseLeft.reset();
    releaseRight.reset();
    // Silences the feedback path, so the first sample after a reset is measured from the input
    // alone.
    previousLeft = previousRight = 0.0;
}

void CompressorModel3::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    // The salt offset separates the cells' draws from the saturation and noise streams, which use
    // the plain salt.
    cellLeft.setSeed (seed, salt + 49322u, 0, spread);
    cellRight.setSeed (seed, salt + 49322u, 1, spread);
    saturationTolerance = 1.0 + toleranceDraw ((seed ^ saltProduct (salt, 0xd2b74e4b1a6dULL)) + kSplitMixGamma) * 0.1 * spread;
    noiseLeft.reseed (noiseSeed (seed, salt, 0xd7b14c3e9b5c7e25ULL, 0x4d616e65794c7831ULL));
    noiseRight.reseed (noiseSeed (seed, salt, 0xd8e2f4bd846e5fc3ULL, 0x4d616e657952683cULL));
    for (auto* p : { &pinkLeft, &pinkRight })
    {
        p->reset();
        p->setAmount (0.9);
    }
}

void CompressorModel3::setThreshold (double dB) noexcept { gainComputer.setThreshold (clampTo (dB, -60.0, 12.0)); }

void CompressorModel3::setRatio (double r) noexcept { gainComputer.setRatio (r > 1.0 ? r : 1.0); }

// Only stored; processSample passes it to the cell with each sample. Requests below 6 ms, such as
// a 1 ms fast attack, run at 6 ms.
void CompressorModel3::setAttack (double ms) noexcept { attack = clampTo (ms, 6.0, 200.0); }

void CompressorModel3::setRelease (double ms) noexcept { release = clampTo (ms, 200.0, 8000.0); }

void CompressorModel3::setSidechainHighPass (double hz) noexcept
{
    const double f = clampTo (hz, 10.0, 1000.0);
    // Input and feedback filters share one corner so that both parts of the drive weigh the same
    // band.
    for (auto* filter : { &inputLeft, &inputRight, &feedbackLeft, &feedbackRight })
        filter->setCutoff (f);
}

void CompressorModel3::setSoft (bool soft) noexcept
{
    // The knee stays on in the hard setting too, merely narrowed from 7 to 2 dB.
    gainComputer.setSoft (true);
    gainComputer.setKneeWidth (soft ? 7.0 : 2.0);
}

// Call it once per sample for a given shaper, since the shaper carries the hold and release state
// forward.
double CompressorModel3::channelReduction (ReleaseShaper& shaper, double cellOutput) noexcept
{
    const double g = gainComputer.softKneeGain (compressorLevelDb (kCellSensitivity * std::fabs (cellOutput)));
    return shaper.process (g, kHoldWindow, ReleaseShaper::Curve::maney, sampleRate, release);
}

// The bend comes before the gain, so it depends on the input level. At r = 10 with nominal
// tolerance and sag, k is 0.022: x = -0.5 becomes -0.511, and +0.5 stays. Even without reduction k
// keeps its 0.005 floor.
double CompressorModel3::applyGain (double x, double r) const noexcept
{
    // x|x| - x^2 is 0 for positive samples: only negative half-waves are bent.
    const double k = saturationTolerance * sagFactor * (clampTo (0.1 * r, 0.0, 1.5) * 0.017 + 0.005);
    const double bent = x + (x * std::fabs (x) - x * x) * k;
    return bent * reductionToGain (r);
}

void CompressorModel3::processSample (double& left, double& right, double& reduction) noexcept
{
    const double a = std::fabs (inputLeft.process (left));
    const double b = std::fabs (inputRight.process (right));
    // The output depends on the reduction being computed, so the feedback has to use the previous
    // sample's output.
    const double c = std::fabs (feedbackLeft.process (previousLeft));
    const double d = std::fabs (feedbackRight.process (previousRight));

    if (link)
    {
        // The two maxima are taken separately and may come from different channels. With a = 0.2,
        // b = 0.1, c = 0.1 and d = 0.05 the drive is 0.42 + 0.29 = 0.71.
        const double drive = 2.1 * (a > b ? a : b) + 2.9 * (c > d ? c : d);
        const double s = channelReduction (sharedRelease, cellLeft.process (drive, attack, release));
        overallReduction += (s - overallReduction) * gainSmoothing;
        smoothedLeft = smoothedRight = overallReduction;
        releaseLeft = releaseRight = sharedRelease;
    }
    else
    {
        const double sLeft = channelReduction (releaseLeft, cellLeft.process (2.1 * a + 2.9 * c, attack, release));
        const double sRight = channelReduction (releaseRight, cellRight.process (2.1 * b + 2.9 * d, attack, release));
        smoothedLeft += (sLeft - smoothedLeft) * gainSmoothing;
        smoothedRight += (sRight - smoothedRight) * gainSmoothing;
        overallReduction = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
        // Mirrors the hand-over in the linked branch, so the link can change in either direction
        // without restarting the release.
        sharedRelease = smoothedLeft >= smoothedRight ? releaseLeft : releaseRight;
    }

    double zLeft = applyGain (left, smoothedLeft);
    double zRight = applyGain (right, smoothedRight);

    const double qLeft = pinkLeft.process (noiseLeft.next());
    const double qRight = pinkRight.process (noiseRight.next());
    if (noiseEnabled)
    {
        const double mLeft = 2.0 * std::fabs (zLeft);
        const double mRight = 2.0 * std::fabs (zRight);
        zLeft += qLeft * (1.2589e-6 + 6.2945e-7 * std::sqrt (mLeft < 1.0 ? mLeft : 1.0)) * noiseGain;
        zRight += qRight * (1.2589e-6 + 6.2945e-7 * std::sqrt (mRight < 1.0 ? mRight : 1.0)) * noiseGain;
    }

    // Stored after gain, bend and noise, so the next sample's feedback hears the finished output
    // whatever the caller does with it.
    left = previousLeft = zLeft;
    right = previousRight = zRight;
    reportedLeft = smoothedLeft;
    reportedRight = smoothedRight;
    reduction = overallReduction;
}

} // namespace velmar::circuits
