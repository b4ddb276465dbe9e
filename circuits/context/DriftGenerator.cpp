/*
 * Builds a slowly wandering value per channel from seeded random steps on a time axis counted in
 * samples. advance moves the position and draws the targets that have fallen due; driftValue only
 * interpolates between the last two, so reading it changes no state. Warm-up and thermal load are
 * separate one-pole followers that a reseed leaves alone.
 */
#include "circuits/context/DriftGenerator.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kStepsPerSecond = 0.2; // one target every 5 s
}

DriftGenerator::DriftGenerator() noexcept
{
    prepare (rate);
    reseed();
}

void DriftGenerator::setSeed (std::uint64_t newSeed) noexcept
{
    seed = newSeed;
    reseed();
}

void DriftGenerator::prepare (double sampleRate) noexcept
{
    const double newRate = clampSampleRate (sampleRate);
    // Needs the old rate, so it comes before the assignment. From 48000 to 96000 total doubles,
    // and the number of due steps stays the same.
    if (total > 0.0 && rate > 0.0)
        total = newRate / rate * total;
    rate = newRate;
    thermalCoefficient = 1.0 - std::exp (-(1.0 / 18.0) / rate);
    warmUpCoefficient = 1.0 - std::exp (-20.0 / rate);
}

void DriftGenerator::advance (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    total += numSamples;
    // Closed form of numSamples one-pole steps: the gap to 1 shrinks by the same factor per
    // sample, so the block size does not alter the curve.
    warmUp = 1.0 - std::pow (1.0 - warmUpCoefficient, numSamples) * (1.0 - warmUp);
    catchUp();
}

void DriftGenerator::advanceThermalLoad (double meanPower, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const double target = meanPower > 4.0 ? 4.0 : (meanPower > 0.0 ? meanPower : 0.0);
    thermal = target - std::pow (1.0 - thermalCoefficient, numSamples) * (target - thermal);
}

double DriftGenerator::driftValue (int channel, int offset) const noexcept
{
    if (! enabled)
        return 0.0;
    // At 48000 Hz and total 360000 the product is 1.5 and steps is 1, so p is 0.5. An offset
    // reaching past the segment holds its target, as p stops at 1.
    double p = kStepsPerSecond / rate * (total + offset) - static_cast<double> (steps);
    p = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
    return channel == 0 ? previousLeft + p * (nextLeft - previousLeft)
                        : previousRight + p * (nextRight - previousRight);
}

void DriftGenerator::reseed() noexcept
{
    std::uint64_t s = seed ^ kSharedTag;
    sharedState = splitMix64Next (s);
    s = seed ^ kLeftTag;
    leftState = splitMix64Next (s);
    s = seed ^ kRightTag;
    rightState = splitMix64Next (s);

    sharedPink.reset();
    leftPink.reset();
    rightPink.reset();
    sharedPink.amount = leftPink.amount = rightPink.amount = 1.0;

    // From -1, catchUp draws step 0 even at position 0, so the first segment already has a target
    // to ramp to.
    steps = -1;
    previousLeft = nextLeft = previousRight = nextRight = 0.0;
    catchUp();
}

std::int64_t DriftGenerator::dueSteps() const noexcept
{
    return static_cast<std::int64_t> (std::trunc (kStepsPerSecond / rate * total));
}

void DriftGenerator::catchUp() noexcept
{
    const std::int64_t due = dueSteps();
    while (steps < due)
        drawStep();
}

void DriftGenerator::drawStep() noexcept
{
    previousLeft = nextLeft;
    previousRight = nextRight;

    const double sharedDraw = nextBipolar (sharedState);
    const double leftDraw = nextBipolar (leftState);
    const double rightDraw = nextBipolar (rightState);

    const double s = sharedPink.process (sharedDraw) * 1.89;
    const double l = leftPink.process (leftDraw) * 0.81 + s;
    const double r = rightPink.process (rightDraw) * 0.81 + s;

    nextLeft = fastTanh (l);
    nextRight = fastTanh (r);
    ++steps;
}

} // namespace velmar::circuits
