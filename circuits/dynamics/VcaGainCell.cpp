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

VcaGainCell::VcaGainCell() noexcept
{
    loadTypeConstants();
    wanderStep = kWanderRadiansPerSecond / sampleRate;
    resyncWander();
    noiseLevelDb = noiseFloorDb;
    pink.setAmount (kPinkMix);
}

void VcaGainCell::updateDerivedConstants() noexcept
{
    requestedDb = (controlVoltage - controlOffset) / sensitivity;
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

void VcaGainCell::resyncWander() noexcept
{
    wanderSine = std::sin (wanderPhase);
    wanderCosine = std::cos (wanderPhase);
    wanderStepSine = std::sin (wanderStep);
    wanderStepCosine = std::cos (wanderStep);
    wanderCountdown = kWanderResync;
}

void VcaGainCell::loadTypeConstants() noexcept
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
            zeroCrossingScale = 0.006;
            zeroCrossingAmount = 0.004;
            break;
    }
    updateDerivedConstants();
}

void VcaGainCell::setType (int type) noexcept
{
    cellType = type;
    loadTypeConstants();
    reset();
}

void VcaGainCell::setWanderAmount (double w) noexcept
{
    wanderAmount = clampUnit (w);
    wanderDepth = 0.015 * wanderAmount;
}

void VcaGainCell::prepare (double rate) noexcept
{
    sampleRate = clampSampleRate (rate);
    wanderStep = kWanderRadiansPerSecond / sampleRate;
    resyncWander();
    pink.setAmount (kPinkMix);
}

void VcaGainCell::reset() noexcept
{
    gain = 1.0;
    gainDb = 0.0;
    noiseLevelDb = noiseFloorDb;
    wanderPhase = 0.0;
    resyncWander();
    pink.reset();
}

void VcaGainCell::setSeed (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double newSpread, int channel) noexcept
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

    gaussian.reseed (nonZeroOr (n, GaussianNoise::kDefaultState));

    loadTypeConstants();

    const double r1 = nextBipolar (randomState);
    const double r2 = nextBipolar (randomState);
    const double r3 = nextBipolar (randomState);
    sensitivity *= 1.0 + r1 * spread * sensitivityTolerance;
    feedthroughUnity *= 1.0 + r2 * spread * feedthroughTolerance;
    feedthroughBoost *= 1.0 + r3 * spread * feedthroughTolerance;
    if (! (sensitivity >= 1e-6))
        sensitivity = 1e-6;
    updateDerivedConstants();
}

} // namespace velmar::circuits
