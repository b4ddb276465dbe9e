#pragma once

// SplitMix64 streams and the seed derivations every stage's random draws start from.

#include <cstdint>

namespace velmar::circuits
{

constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSaltMultiplier = 0xD1B54A32D192ED03ULL;
constexpr std::uint64_t kChannelMultiplier = 0xC4CEB9FE1A85EC53ULL;

// The SplitMix64 finaliser, applied to a copy of the state after the gamma step.
constexpr std::uint64_t splitMix64Mix (std::uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

// One step of a stream: the state advances by the gamma and the mixed copy is the output.
inline std::uint64_t splitMix64Next (std::uint64_t& state) noexcept
{
    state += kSplitMixGamma;
    return splitMix64Mix (state);
}

// Top 53 bits of a mixed value as a double in [0, 1).
constexpr double uniformFromBits (std::uint64_t z) noexcept
{
    return static_cast<double> (z >> 11) * (1.0 / 9007199254740992.0);
}

// The tolerance draw: [-1, 1).
constexpr double bipolarFromBits (std::uint64_t z) noexcept { return uniformFromBits (z) * 2.0 - 1.0; }

inline double nextUniform (std::uint64_t& state) noexcept { return uniformFromBits (splitMix64Next (state)); }
inline double nextBipolar (std::uint64_t& state) noexcept { return bipolarFromBits (splitMix64Next (state)); }

// The k-th of several draws taken at once from one state (k = 1, 2, ...), without moving the state.
constexpr double bipolarDrawAt (std::uint64_t state, std::uint64_t k) noexcept
{
    return bipolarFromBits (splitMix64Mix (state + k * kSplitMixGamma));
}

// n draws at once: out[k - 1] uses state + k x gamma; the state is left at state + n x gamma.
inline void drawBipolars (std::uint64_t& state, double* out, int n) noexcept
{
    for (int k = 1; k <= n; ++k)
        out[k - 1] = bipolarDrawAt (state, static_cast<std::uint64_t> (k));
    if (n > 0)
        state += static_cast<std::uint64_t> (n) * kSplitMixGamma;
}

// A derived seed of 0 would make a stream that differs from no other: each stage names its fallback.
constexpr std::uint64_t nonZeroOr (std::uint64_t value, std::uint64_t fallback) noexcept
{
    return value != 0 ? value : fallback;
}

// Instance seed XOR a stage salt, with the stage's fallback for 0.
constexpr std::uint64_t saltedSeed (std::uint64_t seed, std::uint64_t salt, std::uint64_t fallback) noexcept
{
    return nonZeroOr (seed ^ salt, fallback);
}

// Per-channel component streams: seed XOR (salt x 0xD1B54A32D192ED03) XOR (channel x 0xC4CEB9FE1A85EC53),
// salt and channel as unsigned 32-bit values, products wrapping mod 2^64. The caller applies its own
// fallback for 0 (nonZeroOr), since the stages use different ones.
constexpr std::uint64_t channelStreamSeed (std::uint64_t seed, std::uint32_t salt, std::uint32_t channel) noexcept
{
    return seed ^ (static_cast<std::uint64_t> (salt) * kSaltMultiplier)
                ^ (static_cast<std::uint64_t> (channel) * kChannelMultiplier);
}

// A stream as a value, for code that prefers methods to free functions.
struct SplitMix64
{
    std::uint64_t state = 0;

    std::uint64_t next() noexcept { return splitMix64Next (state); }
    double uniform() noexcept { return nextUniform (state); }
    double bipolar() noexcept { return nextBipolar (state); }
};

} // namespace velmar::circuits
