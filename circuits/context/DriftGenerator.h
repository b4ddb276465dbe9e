#pragma once

#include "circuits/core/DspPrimitives.h"

#include <cstdint>

namespace velmar::circuits
{

// Slow thermal drift of a warm unit: one new pink-noise target per channel every 5 s (a shared
// part plus a part of each channel), interpolated linearly between targets, plus a thermal load
// that follows the programme power (18 s) and a warm-up envelope (50 ms).
// Easy to get wrong: the position is counted in samples, so prepare() rescales it to the new rate
// and a reseed in mid-run redraws every step up to the present, keeping the curve in time.
class DriftGenerator
{
public:
    static constexpr std::uint64_t kSharedTag = 0x5348415245440000ULL; // "SHARED\0\0"
    static constexpr std::uint64_t kLeftTag = 0x4C4C4C4C4C4C4C4CULL;   // "LLLLLLLL"
    static constexpr std::uint64_t kRightTag = 0x5252525252525252ULL;  // "RRRRRRRR"

    DriftGenerator() noexcept;

    void setSeed (std::uint64_t newSeed) noexcept;
    void prepare (double sampleRate) noexcept;

    // Once per block with the block's engine-rate sample count.
    void advance (int numSamples) noexcept;

    // Once per block with the block's mean input power; the load follows it, held to 0..4.
    void advanceThermalLoad (double meanPower, int numSamples) noexcept;

    // -1..1 for channel 0 (left) or 1 (right), offset samples ahead of the current position.
    double driftValue (int channel, int offset) const noexcept;

    double warmUpEnvelope() const noexcept { return warmUp; }
    double thermalLoad() const noexcept { return thermal; }

    // warm-up envelope x thermal load x the age row's heat sensitivity.
    double heat (double heatSensitivity) const noexcept { return warmUp * thermal * heatSensitivity; }

    double sampleRate() const noexcept { return rate; }
    double samplesAdvanced() const noexcept { return total; }
    std::int64_t stepCount() const noexcept { return steps; }

private:
    void reseed() noexcept;
    void drawStep() noexcept;
    void catchUp() noexcept;
    std::int64_t dueSteps() const noexcept;

    bool enabled = true;
    std::uint64_t seed = 0;
    double rate = 48000.0;
    double total = 0.0;
    std::uint64_t sharedState = 0, leftState = 0, rightState = 0;
    PinkNoiseFilter sharedPink, leftPink, rightPink;
    std::int64_t steps = -1;
    double previousLeft = 0.0, nextLeft = 0.0, previousRight = 0.0, nextRight = 0.0;
    double thermal = 0.0;
    double thermalCoefficient = 0.0;
    double warmUp = 0.0;
    double warmUpCoefficient = 0.0;
};

} // namespace velmar::circuits
