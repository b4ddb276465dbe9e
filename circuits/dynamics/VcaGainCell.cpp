/*
 * Sets up the gain cell's constants, seeded tolerances and wander for the per-sample code in the
 * header. Loading a type's constants is the first step of both a type change and a seeding, and it
 * wipes earlier tolerances and ageing amounts, so an owner sets the type, then the seed, then the
 * amounts. The one-channel cell and the pair share this core and add their own gain, noise and
 * reset state.
 */
#include "circuits/dynamics/VcaGainCell.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
// One cycle of the control-scale wander in 600 s: 2 pi / 600 rad per second.
constexpr double kWanderRadiansPerSecond = 0.010471975511965978;
constexpr double kPinkMix = 0.3;
}

//==============================================================================
// Constants shared by the one-channel cell and the pair

VcaCellCore::VcaCellCore() noexcept
{
    loadTypeConstants();
    wanderStep = kWanderRadiansPerSecond / sampleRate;
    resyncWander();
}

// Has to follow any change to the constants it reads, because the sample path uses these products.
// For type 1, feedthroughSlope is 0.0001 x (1.5 - 1.0) = 0.00005, so at +15 dB the feedthrough is
// 0.0001 + 0.00005 = 0.00015, which is 0.0001 x feedthroughBoost.
void VcaCellCore::updateDerivedConstants() noexcept
{
    distortionBase = distortionCoefficient * (0.01 + 0.02 * distortionAmount);
    distortionPerDb = 0.0013333333333333333 + 0.0026666666666666666 * distortionAmount;
    secondOrderScale = 0.0001 * secondOrderAmount;
    wanderDepth = 0.015 * wanderAmount;
    inverseZeroCrossingScale = 1.0 / zeroCrossingScale;
    zeroCrossingStep = zeroCrossingAmount * zeroCrossingScale;
    feedthroughBase = 0.0001 * feedthroughUnity;
    feedthroughSlope = 0.0001 * (feedthroughBoost - feedthroughUnity);
    floorNeper = noiseFloorDb * kDbToNeper;
    depthNeper = noiseModulationDepthDb * kDbToNeper;
    floorLevel = fastExp (floorNeper);
    fullModulationDb = noiseFloorDb + noiseModulationDepthDb;
    fullModulationLevel = fastExp (fullModulationDb * kDbToNeper);
}

void VcaCellCore::prepareWander (double rate) noexcept
{
    sampleRate = clampSampleRate (rate);
    wanderStep = kWanderRadiansPerSecond / sampleRate;
    // The phase is kept, so a rate change carries the wander on from where it stood; the step's
    // sine and cosine must be taken again.
    resyncWander();
}

void VcaCellCore::resetWander() noexcept
{
    wanderPhase = 0.0;
    resyncWander();
}

void VcaCellCore::resyncWander() noexcept
{
    wanderSine = std::sin (wanderPhase);
    wanderCosine = std::cos (wanderPhase);
    wanderStepSine = std::sin (wanderStep);
    wanderStepCosine = std::cos (wanderStep);
    // nextWanderSine() counts down before it tests, so 4095 calls rotate from these values and the
    // 4096th comes back here.
    wanderCountdown = kWanderResync;
}

void VcaCellCore::loadTypeConstants() noexcept
{
    sensitivity = 0.0061;
    noiseFloorDb = -98.0;
    noiseModulationDepthDb = 4.0;
    distortionAmount = 0.0;
    secondOrderAmount = 0.0;
    wanderAmount = 0.0;
    zeroCrossingScale = 0.001;

    switch (cellType)
    {
        case 0:
            distortionCoefficient = 0.0025;
            feedthroughUnity = 0.5;
            feedthroughBoost = 1.0;
            zeroCrossingAmount = 0.003;
            break;
        case 1:
            distortionCoefficient = 0.01;
            feedthroughUnity = 1.0;
            feedthroughBoost = 1.5;
            zeroCrossingAmount = 0.024;
            break;
        case 2:
            distortionCoefficient = 0.03;
            feedthroughUnity = 1.5;
            feedthroughBoost = 3.0;
            zeroCrossingAmount = 0.072;
            break;
        default:
            distortionCoefficient = 0.01;
            feedthroughUnity = 1.0;
            feedthroughBoost = 1.5;
            // The step height, 0.006 x 0.004 = 0.000024, equals type 1's 0.001 x 0.024, but it is
            // spread over a six times wider input range.
            zeroCrossingScale = 0.006;
            zeroCrossingAmount = 0.004;
            break;
    }
    updateDerivedConstants();
}

void VcaCellCore::setWanderAmount (double w) noexcept
{
    wanderAmount = clampUnit (w);
    wanderDepth = 0.015 * wanderAmount;
}

std::uint64_t VcaCellCore::seedConstants (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double newSpread, int channel) noexcept
{
    spread = newSpread;

    const std::uint64_t z = nonZeroOr (seed ^ (static_cast<std::uint64_t> (salt1) * 0xd1b54a32d192ed03ULL)
                                            ^ (static_cast<std::uint64_t> (salt2) * 0xc4ceb9fe1a85ec53ULL),
                                       0x7171717171717171ULL);

    randomState = z + kSplitMixGamma;
    std::uint64_t n = splitMix64Mix (randomState);

    // The right cell's noise differs from the left's; its tolerances (drawn below) do not.
    if (channel != 0)
    {
        const auto c = static_cast<std::uint64_t> (static_cast<std::int64_t> (channel));
        n = nonZeroOr (splitMix64Mix ((n ^ (c * kSplitMixGamma)) + kSplitMixGamma), 0x6e6f697365636831ULL);
    }

    // Starting from the nominal values keeps tolerances from compounding: the pair seeds twice in
    // a row, and each call must end with the same constants.
    loadTypeConstants();

    const double r1 = nextBipolar (randomState);
    const double r2 = nextBipolar (randomState);
    const double r3 = nextBipolar (randomState);
    sensitivity *= 1.0 + r1 * spread * sensitivityTolerance;
    feedthroughUnity *= 1.0 + r2 * spread * feedthroughTolerance;
    feedthroughBoost *= 1.0 + r3 * spread * feedthroughTolerance;
    // Written as a negated test so that a NaN is replaced too; the one-channel cell divides by
    // this value.
    if (! (sensitivity >= 1e-6))
        sensitivity = 1e-6;
    updateDerivedConstants();

    return nonZeroOr (n, GaussianNoise::kDefaultState);
}

//==============================================================================
// One channel

VcaGainCell::VcaGainCell() noexcept
{
    noiseLevelDb = noiseFloorDb;
    pink.setAmount (kPinkMix);
}

void VcaGainCell::setType (int type) noexcept
{
    cellType = type;
    loadTypeConstants();
    requestedDb = (controlVoltage - controlOffset) / sensitivity;
    reset();
}

void VcaGainCell::prepare (double rate) noexcept
{
    prepareWander (rate);
    pink.setAmount (kPinkMix);
}

void VcaGainCell::reset() noexcept
{
    // gain and gainDb have to be reset together: processSample() recomputes the gain only when the
    // dB differs from gainDb, so a mismatch would leave a stale gain in use. The requested dB and
    // the Gaussian stream are left as they were.
    gain = 1.0;
    gainDb = 0.0;
    noiseLevelDb = noiseFloorDb;
    resetWander();
    pink.reset();
}

void VcaGainCell::setSeed (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double newSpread, int channel) noexcept
{
    gaussian.reseed (seedConstants (seed, salt1, salt2, newSpread, channel));
    // The control voltage is what persists, so the request is read back through the new
    // sensitivity. A request of -10 dB at 0.0061 V/dB holds -0.061 V; if seeding gives 0.0061305,
    // the cell now plays about -9.95 dB.
    requestedDb = (controlVoltage - controlOffset) / sensitivity;
}

//==============================================================================
// Both channels

VcaGainCellPair::VcaGainCellPair() noexcept
{
    Lane2::broadcast (noiseFloorDb).store (noiseLevelDb);
    noise.setAmount (kPinkMix);
}

void VcaGainCellPair::setType (int type) noexcept
{
    cellType = type;
    loadTypeConstants();
    // Unlike the one-channel cell, no control voltage is kept to convert, so requestedDb stays
    // until the next setGainDb().
    reset();
}

void VcaGainCellPair::prepare (double rate) noexcept
{
    prepareWander (rate);
    noise.setAmount (kPinkMix);
}

void VcaGainCellPair::reset() noexcept
{
    Lane2::broadcast (1.0).store (gain);
    Lane2::broadcast (noiseFloorDb).store (noiseLevelDb);
    resetWander();
    noise.resetPink();
}

void VcaGainCellPair::setSeed (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double newSpread) noexcept
{
    const std::uint64_t left = seedConstants (seed, salt1, salt2, newSpread, 0);
    // Redraws the tolerances of the call above, so only the returned noise seed differs.
    const std::uint64_t right = seedConstants (seed, salt1, salt2, newSpread, 1);
    noise.reseed (left, right);
}

} // namespace velmar::circuits
