#pragma once

// The noise sources of the stages: Gaussian deviates and the pink filter they feed.

#include "circuits/core/FastMath.h"
#include "circuits/core/Random.h"
#include <cmath>
#include <cstdint>

namespace velmar::circuits
{

// One accepted point of Marsaglia's polar method from a stream: two signed 26-bit integers of one
// SplitMix64 output inside the radius 2^25, as doubles, with their squared radius. Every Gaussian
// source of the stages draws through this one loop, batched or not, so all give the same values.
struct PolarPoint
{
    double u, v, radius;
};

inline PolarPoint nextPolarPoint (std::uint64_t& state) noexcept
{
    constexpr std::int64_t half = std::int64_t { 1 } << 25;
    constexpr std::int64_t radiusLimit = (std::int64_t { 1 } << 50) - 1;
    std::int64_t u, v, s;
    do
    {
        const std::uint64_t z = splitMix64Next (state);
        u = static_cast<std::int64_t> ((z >> 12) & 0x3FFFFFFULL) - half;
        v = static_cast<std::int64_t> (z >> 38) - half;
        s = u * u + v * v;
    } while (s == 0 || s > radiusLimit);
    return { static_cast<double> (u), static_cast<double> (v), static_cast<double> (s) };
}

// The factor that turns a point into two deviates: sqrt(-2 ln r / r) on the radius scaled to 1.
inline double polarScale (double radius) noexcept
{
    const double r = radius * (1.0 / 1125899906842624.0); // 2^-50
    return std::sqrt (-2.0 * fastLog (r) / r) * 1.72063788530119e-8;
}

// Gaussian deviates by Marsaglia's polar method on two 26-bit integers of one SplitMix64 output.
// Easy to get wrong: the deviates have standard deviation 1/sqrt(3) (the RMS of a uniform value in
// [-1, 1)), not 1, and the pair's second value is kept as the spare for the next call.
struct GaussianNoise
{
    static constexpr std::uint64_t kDefaultState = 0x476175734E6F6973ULL;

    std::uint64_t state = kDefaultState;
    double spare = 0.0;
    bool hasSpare = false;

    void reseed (std::uint64_t newState) noexcept
    {
        state = newState;
        spare = 0.0;
        hasSpare = false;
    }

    double next() noexcept
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        const auto point = nextPolarPoint (state);
        const double m = polarScale (point.radius);
        spare = point.u * m;
        hasSpare = true;
        return point.v * m;
    }
};

// The taps of Paul Kellet's refined pink filter (scaled by 0.11), for one channel (double) or for
// two as lanes. Easy to get wrong: b6 enters the sum with the value it had before this sample's update.
template <typename Value>
struct PinkFilterTaps
{
    Value b0 {}, b1 {}, b2 {}, b3 {}, b4 {}, b5 {}, b6 {};

    // The filter's pink part, before the blend with its white input.
    Value pinkPart (Value white) noexcept
    {
        const Value previousB6 = b6;
        b5 = -0.7616 * b5 - 0.016898 * white;
        b6 = 0.115926 * white;
        b4 = 0.55 * b4 + 0.5329522 * white;
        b0 = 0.99886 * b0 + 0.0555179 * white;
        b1 = 0.99332 * b1 + 0.0750759 * white;
        b2 = 0.969 * b2 + 0.153852 * white;
        b3 = 0.8665 * b3 + 0.3104856 * white;
        return (b0 + b1 + b2 + b3 + b4 + b5 + previousB6) * 0.11 + 0.058982 * white;
    }
};

// The pink filter blended with its white input by `amount`.
struct PinkNoiseFilter : PinkFilterTaps<double>
{
    double amount = 1.0;

    void reset() noexcept { b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0; }

    void setAmount (double h) noexcept { amount = h < 0.0 ? 0.0 : (h > 1.0 ? 1.0 : h); }

    double process (double white) noexcept
    {
        const double pink = pinkPart (white);
        return (1.0 - amount) * white + amount * pink;
    }
};

} // namespace velmar::circuits
