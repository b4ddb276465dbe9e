#pragma once

#include "circuits/core/Lanes.h"
#include "circuits/core/Noise.h"

#include <cstdint>

namespace velmar::circuits
{

// Pink tube noise drawn ahead in blocks: the values of GaussianNoise::next through
// PinkNoiseFilter::process, one after another, exactly as one draw per sample would give them. A
// block takes the integer draws (with their rejections) first and then the logarithms, divisions
// and square roots of two pairs at a time as two lanes, so they overlap instead of waiting on each
// other. Easy to get wrong: the streams run ahead of what was used, so reseeding must drop the rest
// of the block.
class NoiseAhead
{
public:
    static constexpr int blockSize = 32;

    double next() noexcept
    {
        if (position == blockSize)
            refill();
        return values[position++];
    }

    void reseed (std::uint64_t state, double pinkAmount) noexcept
    {
        gaussian.reseed (state);
        pink.setAmount (pinkAmount);
        pink.reset();
        position = blockSize;
    }

private:
    void refill() noexcept
    {
        // A block is whole pairs of deviates and the stream starts without a spare, so no spare is
        // ever left over at a refill: the block is made of fresh pairs only.
        constexpr int pairs = blockSize / 2;
        constexpr std::int64_t half = std::int64_t { 1 } << 25;
        constexpr std::int64_t radiusLimit = (std::int64_t { 1 } << 50) - 1;
        alignas (16) double u[pairs], v[pairs], s[pairs];
        for (int k = 0; k < pairs; ++k)
        {
            std::int64_t uk, vk, sk;
            do
            {
                const std::uint64_t z = splitMix64Next (gaussian.state);
                uk = static_cast<std::int64_t> ((z >> 12) & 0x3FFFFFFULL) - half;
                vk = static_cast<std::int64_t> (z >> 38) - half;
                sk = uk * uk + vk * vk;
            } while (sk == 0 || sk > radiusLimit);
            u[k] = static_cast<double> (uk);
            v[k] = static_cast<double> (vk);
            s[k] = static_cast<double> (sk);
        }

        double white[blockSize];
        for (int k = 0; k < pairs; k += 2)
        {
            const Lane2 r = Lane2::load (s + k) * (1.0 / 1125899906842624.0); // 2^-50
            const Lane2 m = sqrt (-2.0 * lanes::fastLog (r) / r) * 1.72063788530119e-8;
            const Lane2 first = Lane2::load (v + k) * m, second = Lane2::load (u + k) * m;
            white[2 * k] = first.left();
            white[2 * k + 1] = second.left();
            white[2 * k + 2] = first.right();
            white[2 * k + 3] = second.right();
        }

        // On a local copy, so the filter's states stay in registers across the block.
        PinkNoiseFilter filter = pink;
        for (int i = 0; i < blockSize; ++i)
            values[i] = filter.process (white[i]);
        pink = filter;
        position = 0;
    }

    GaussianNoise gaussian;
    PinkNoiseFilter pink;
    double values[blockSize] {};
    int position = blockSize;
};

} // namespace velmar::circuits
