/*
 * Prepares, clears and seeds two compressors that shape their release from a held peak, and
 * derives the coefficients their inline sample paths read. Both constructors prepare at 48 kHz,
 * and only that first preparation clears the state; a later one at another rate rescales the
 * release counters instead. Each seeded quantity comes from the same seed and salt through its own
 * multiplier or offset, so a given pair repeats the same tolerances and noise.
 */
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
    // Reseeding leaves the noise position at the end of its block, so resetPink has no remaining
    // entries to filter again and the next sample draws a fresh block with the pink filters at
    // rest.
    noise.reseed (noiseSeed (seed, salt, leftMultiplier, leftFallback), noiseSeed (seed, salt, rightMultiplier, rightFallback));
    noise.resetPink();
    noise.setAmount (pinkMix);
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
    // Read before prepareCore replaces the rate: finishPreparation needs the old one for its
    // ratio. Going from 48 to 96 kHz doubles a running release counter, which keeps its elapsed
    // time in seconds.
    const double previousRate = sampleRate;
    prepareCore (rate, true);
    detectors.prepare (sampleRate);
    // The detector and the gain computer return to these fixed values at every preparation, so
    // settings made through the setters last only if they are applied again afterwards.
    detectors.configure (2.0, 200.0, detectors.getRmsWindow(), false);
    mainComputer.set (-6.0, 3.0, true, 8.0);
    gainSmoothing = timeConstantCoefficient (clampTo (0.3 * attack, 0.1, 1.5), sampleRate);
    if (finishPreparation (previousRate))
        reset();
}

void CompressorModel1::reset() noexcept
{
    sidechain.reset();
    detectors.reset();
    overallReduction = 0.0;
    sharedRelease.reset();
}

void CompressorModel1::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    saturationTolerance = drawTolerance (seed, salt, 0x9e3779b9ULL, 0.1, spread);
    saturationAsymmetry = toleranceDraw ((seed ^ saltProduct (salt, 0xa37c43d9f1cb852dULL)) + kSplitMixGamma) * 0.02 * spread;
    // The saturation divides tanh(k z) by k = 1 + a or 1 - a, which keeps its slope at zero equal
    // on both half-waves; the reciprocals are taken here to spare a division per sample.
    inversePositiveBend = 1.0 / (1.0 + saturationAsymmetry);
    inverseNegativeBend = 1.0 / (1.0 - saturationAsymmetry);
    seedNoise (seed, salt, 0xc1b14e2d9a4b7e15ULL, 0x4e76794c4e6f4c70ULL, 0xc2d9f1ac836e4fb3ULL, 0x4e76794e6f526873ULL, 0.6);
}

void CompressorModel1::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 1.0, 30.0);
    detectors.setAttack (0.633 * attack);
    // An attack of 2 ms smooths over 0.6 ms, and from 5 ms up the result stays at 1.5 ms. The
    // clamp above keeps the attack at 1 ms or more, so the 0.1 ms floor is not reached here.
    gainSmoothing = timeConstantCoefficient (clampTo (0.3 * attack, 0.1, 1.5), sampleRate);
}

void CompressorModel1::setRelease (double ms) noexcept
{
    storeRelease (ms, 50.0, 2000.0);
    // The detector gets only part of the release, 80 ms for a setting of 200 ms, while the release
    // shaper runs on the full time.
    detectors.setRelease (0.4 * release);
}

//==============================================================================
// Maney detector cell

ManeyDetectorCell::Tolerances ManeyDetectorCell::drawTolerances (std::uint64_t seed, std::uint32_t salt, int channel, double spread) noexcept
{
    constexpr double responsivityTolerance = 0.08;
    constexpr double loadTolerance = 0.02;
    const std::uint64_t z = nonZeroOr (channelStreamSeed (seed, salt, static_cast<std::uint32_t> (channel)), 0x6f6f6f6f6f6f6f6fULL);
    // Responsivity takes the first step of the sequence and load the second; swapping them would
    // change the tolerances a seed gives.
    const std::uint64_t s1 = z + kSplitMixGamma;
    const std::uint64_t s2 = s1 + kSplitMixGamma;

    Tolerances t {};
    t.load = 100000.0 * (1.0 + toleranceDraw (s2) * spread * loadTolerance);
    // Written as a negated comparison so that a NaN also ends at the floor.
    if (! (t.load >= 1000.0))
        t.load = 1000.0;
    t.responsivity = 0.00177 * (1.0 + toleranceDraw (s1) * spread * responsivityTolerance);
    if (! (t.responsivity >= 1e-5))
        t.responsivity = 1e-5;
    return t;
}

void ManeyDetectorCell::setSeed (std::uint64_t seed, std::uint32_t salt, int channel, double newSpread) noexcept
{
    spread = newSpread;
    inputLimit = 50.0;
    const Tolerances t = drawTolerances (seed, salt, channel, spread);
    responsivity = t.responsivity;
    load = t.load;
}

void ManeyDetectorCellPair::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
    {
        // The lane number serves as the channel, so each lane draws the same tolerances as a
        // single cell seeded for that channel.
        const auto t = ManeyDetectorCell::drawTolerances (seed, salt, lane, spread);
        responsivity[lane] = t.responsivity;
        load[lane] = t.load;
    }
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
    feedback.prepare (sampleRate);
    feedback.setCutoff (120.0);
    detectorCells.prepare (sampleRate);
    mainComputer.set (-6.0, 3.0, true, 8.0);
    // Fixed, unlike the other model's: the attack setting acts through the detector cells and
    // leaves this smoothing alone.
    gainSmoothing = onePoleCoefficient (200.0, sampleRate); // 5 ms
    if (finishPreparation (previousRate))
        reset();
}

void CompressorModel3::reset() noexcept
{
    sidechain.reset();
    feedback.reset();
    detectorCells.reset();
    overallReduction = smoothedLeft = smoothedRight = 0.0;
    sharedRelease.reset();
    releaseLeft.reset();
    releaseRight.reset();
    // Clears the output the feedback high pass hears, so the first drive after a reset comes from
    // the input alone.
    Lane2().store (previous);
}

void CompressorModel3::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    // The offset gives the cells a salt of their own, apart from the one used for saturation and
    // noise; the sum wraps at 32 bits.
    detectorCells.setSeed (seed, salt + 49322u, spread);
    saturationTolerance = drawTolerance (seed, salt, 0xd2b74e4b1a6dULL, 0.1, spread);
    seedNoise (seed, salt, 0xd7b14c3e9b5c7e25ULL, 0x4d616e65794c7831ULL, 0xd8e2f4bd846e5fc3ULL, 0x4d616e657952683cULL, 0.9);
}

void CompressorModel3::setSidechainHighPass (double hz) noexcept
{
    CompressorModelCore::setSidechainHighPass (hz);
    // Both high passes feed one summed drive, so the feedback corner moves with the input corner;
    // 5 Hz becomes 10 Hz here.
    feedback.setCutoff (clampTo (hz, 10.0, 1000.0));
}

} // namespace velmar::circuits
