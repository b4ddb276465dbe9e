#include "circuits/dynamics/CompressorModelNevyManey.h"

#include <initializer_list>

namespace velmar::circuits
{

namespace
{
inline std::uint64_t saltProduct (std::uint32_t salt, std::uint64_t multiplier) noexcept
{
    return static_cast<std::uint64_t> (salt) * multiplier;
}

// A model noise seed: mix((seed XOR salt x multiplier) + gamma), the XOR replaced by the model's
// fallback when it is 0, and a result of 0 replaced by the Gaussian default.
inline std::uint64_t noiseSeed (std::uint64_t seed, std::uint32_t salt, std::uint64_t multiplier, std::uint64_t fallback) noexcept
{
    const std::uint64_t z = nonZeroOr (seed ^ saltProduct (salt, multiplier), fallback);
    return nonZeroOr (splitMix64Mix (z + kSplitMixGamma), GaussianNoise::kDefaultState);
}

// 1 + u(...) x width x spread: a saturation tolerance drawn from one salt multiplier.
inline double drawTolerance (std::uint64_t seed, std::uint32_t salt, std::uint64_t multiplier, double width, double spread) noexcept
{
    return 1.0 + toleranceDraw ((seed ^ saltProduct (salt, multiplier)) + kSplitMixGamma) * width * spread;
}
} // namespace

void ShapedReleaseCore::seedNoise (std::uint64_t seed, std::uint32_t salt, std::uint64_t leftMultiplier, std::uint64_t leftFallback,
                                   std::uint64_t rightMultiplier, std::uint64_t rightFallback, double pinkMix) noexcept
{
    noiseLeft.reseed (noiseSeed (seed, salt, leftMultiplier, leftFallback));
    noiseRight.reseed (noiseSeed (seed, salt, rightMultiplier, rightFallback));
    for (auto* p : { &pinkLeft, &pinkRight })
    {
        p->reset();
        p->setAmount (pinkMix);
    }
}

//==============================================================================
// Nevy

CompressorModel1::CompressorModel1() noexcept
    : ShapedReleaseCore (2.0, 200.0, 1.5, ReleaseShaper::Curve::nevy)
{
    prepare (48000.0);
}

void CompressorModel1::prepare (double rate) noexcept
{
    const double previousRate = sampleRate;
    prepareCore (rate, true);
    for (auto* d : { &detectorLeft, &detectorRight })
    {
        d->prepare (sampleRate);
        d->configure (2.0, 200.0, d->getRmsWindow(), false);
    }
    mainComputer.set (-6.0, 3.0, true, 8.0);
    gainSmoothing = timeConstantCoefficient (clampTo (0.3 * attack, 0.1, 1.5), sampleRate);
    if (finishPreparation (previousRate))
        reset();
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
    saturationTolerance = drawTolerance (seed, salt, 0x9e3779b9ULL, 0.1, spread);
    saturationAsymmetry = toleranceDraw ((seed ^ saltProduct (salt, 0xa37c43d9f1cb852dULL)) + kSplitMixGamma) * 0.02 * spread;
    inversePositiveBend = 1.0 / (1.0 + saturationAsymmetry);
    inverseNegativeBend = 1.0 / (1.0 - saturationAsymmetry);
    seedNoise (seed, salt, 0xc1b14e2d9a4b7e15ULL, 0x4e76794c4e6f4c70ULL, 0xc2d9f1ac836e4fb3ULL, 0x4e76794e6f526873ULL, 0.6);
}

void CompressorModel1::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 1.0, 30.0);
    detectorLeft.setAttack (0.633 * attack);
    detectorRight.setAttack (0.633 * attack);
    gainSmoothing = timeConstantCoefficient (clampTo (0.3 * attack, 0.1, 1.5), sampleRate);
}

void CompressorModel1::setRelease (double ms) noexcept
{
    storeRelease (ms, 50.0, 2000.0);
    detectorLeft.setRelease (0.4 * release);
    detectorRight.setRelease (0.4 * release);
}

double CompressorModel1::saturate (double z, double r) const noexcept
{
    if (! (r >= 0.05))
        return z;
    const double c = clampTo (0.1 * r, 0.0, 1.5) * sagFactor * 0.2 * saturationTolerance;
    if (! (c >= 1e-7))
        return z;
    const bool positive = z >= 0.0;
    const double k = positive ? 1.0 + saturationAsymmetry : 1.0 - saturationAsymmetry;
    return z - c * (z - fastTanh (k * z) * (positive ? inversePositiveBend : inverseNegativeBend));
}

void CompressorModel1::detect (double left, double right) noexcept
{
    const double envLeft = detectorLeft.process (std::fabs (sidechainLeft.process (left)));
    const double envRight = detectorRight.process (std::fabs (sidechainRight.process (right)));
    if (link)
        followShapedLinked (nevyReductionCeiling (reductionAtLevel (mainComputer, envLeft > envRight ? envLeft : envRight)));
    else
        followShapedUnlinked (nevyReductionCeiling (reductionAtLevel (mainComputer, envLeft)),
                              nevyReductionCeiling (reductionAtLevel (mainComputer, envRight)));
}

void CompressorModel1::processSample (double& left, double& right, double& reduction) noexcept
{
    detect (left, right);
    double zLeft = saturate (left * reductionToGain (smoothedLeft), smoothedLeft);
    double zRight = saturate (right * reductionToGain (smoothedRight), smoothedRight);
    addNoise (zLeft, zRight, 4.4668e-8, 2.2334e-8); // about -147 dB
    left = zLeft;
    right = zRight;
    report (reduction);
}

//==============================================================================
// Maney detector cell

void ManeyDetectorCell::setSeed (std::uint64_t seed, std::uint32_t salt, int channel, double newSpread) noexcept
{
    spread = newSpread;
    inputLimit = 50.0;
    const std::uint64_t z = nonZeroOr (channelStreamSeed (seed, salt, static_cast<std::uint32_t> (channel)), 0x6f6f6f6f6f6f6f6fULL);
    const std::uint64_t s1 = z + kSplitMixGamma;
    const std::uint64_t s2 = s1 + kSplitMixGamma;
    randomState = s2;

    load = 100000.0 * (1.0 + toleranceDraw (s2) * spread * loadTolerance);
    if (! (load >= 1000.0))
        load = 1000.0;
    responsivity = 0.00177 * (1.0 + toleranceDraw (s1) * spread * responsivityTolerance);
    if (! (responsivity >= 1e-5))
        responsivity = 1e-5;
}

//==============================================================================
// Maney

CompressorModel3::CompressorModel3() noexcept
    : ShapedReleaseCore (25.0, 400.0, 0.3, ReleaseShaper::Curve::maney)
{
    prepare (48000.0);
}

void CompressorModel3::prepare (double rate) noexcept
{
    const double previousRate = sampleRate;
    prepareCore (rate, true);
    for (auto* f : { &feedbackLeft, &feedbackRight })
    {
        f->prepare (sampleRate);
        f->setCutoff (120.0);
    }
    cellLeft.prepare (sampleRate);
    cellRight.prepare (sampleRate);
    mainComputer.set (-6.0, 3.0, true, 8.0);
    gainSmoothing = onePoleCoefficient (200.0, sampleRate); // 5 ms
    if (finishPreparation (previousRate))
        reset();
}

void CompressorModel3::reset() noexcept
{
    for (auto* f : { &sidechainLeft, &sidechainRight, &feedbackLeft, &feedbackRight })
        f->reset();
    cellLeft.reset();
    cellRight.reset();
    overallReduction = smoothedLeft = smoothedRight = 0.0;
    sharedRelease.reset();
    releaseLeft.reset();
    releaseRight.reset();
    previousLeft = previousRight = 0.0;
}

void CompressorModel3::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    cellLeft.setSeed (seed, salt + 49322u, 0, spread);
    cellRight.setSeed (seed, salt + 49322u, 1, spread);
    saturationTolerance = drawTolerance (seed, salt, 0xd2b74e4b1a6dULL, 0.1, spread);
    seedNoise (seed, salt, 0xd7b14c3e9b5c7e25ULL, 0x4d616e65794c7831ULL, 0xd8e2f4bd846e5fc3ULL, 0x4d616e657952683cULL, 0.9);
}

void CompressorModel3::setSidechainHighPass (double hz) noexcept
{
    CompressorModelCore::setSidechainHighPass (hz);
    const double f = clampTo (hz, 10.0, 1000.0);
    feedbackLeft.setCutoff (f);
    feedbackRight.setCutoff (f);
}

double CompressorModel3::channelTarget (double cellOutput) const noexcept
{
    return reductionAtLevel (mainComputer, kCellSensitivity * std::fabs (cellOutput));
}

double CompressorModel3::applyGain (double x, double r) const noexcept
{
    // x|x| - x^2 is 0 for positive samples: only negative half-waves are bent.
    const double k = saturationTolerance * sagFactor * (clampTo (0.1 * r, 0.0, 1.5) * 0.017 + 0.005);
    const double bent = x + (x * std::fabs (x) - x * x) * k;
    return bent * reductionToGain (r);
}

void CompressorModel3::processSample (double& left, double& right, double& reduction) noexcept
{
    // The core's sidechain pair hears the inputs, the feedback pair the previous outputs.
    const double a = std::fabs (sidechainLeft.process (left));
    const double b = std::fabs (sidechainRight.process (right));
    const double c = std::fabs (feedbackLeft.process (previousLeft));
    const double d = std::fabs (feedbackRight.process (previousRight));

    if (link)
        followShapedLinked (channelTarget (cellLeft.process (2.1 * (a > b ? a : b) + 2.9 * (c > d ? c : d), attack, release)));
    else
        followShapedUnlinked (channelTarget (cellLeft.process (2.1 * a + 2.9 * c, attack, release)),
                              channelTarget (cellRight.process (2.1 * b + 2.9 * d, attack, release)));

    double zLeft = applyGain (left, smoothedLeft);
    double zRight = applyGain (right, smoothedRight);
    addNoise (zLeft, zRight, 1.2589e-6, 6.2945e-7); // about -118 dB
    left = previousLeft = zLeft;
    right = previousRight = zRight;
    report (reduction);
}

} // namespace velmar::circuits
