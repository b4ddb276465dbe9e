#pragma once

#include "circuits/core/NoiseLanes.h"
#include "circuits/core/Noise.h"

#include <cstdint>

namespace velmar::circuits
{

// Pink tube noise drawn ahead in blocks: the values of GaussianNoise::next through
// PinkNoiseFilter::process, one after another, exactly as one draw per sample would give them. A
// block takes the integer draws (their rejections without a branch) first and then the logarithms, divisions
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
    // Not dispatched: for the AVX-512 version GCC's vectorizer fuses the pink filter's products and
    // sums into one FMA despite -ffp-contract=off, which would move the noise by an ulp.
    void refill() noexcept
    {
        // A block is whole pairs of deviates and the stream starts without a spare, so no spare is
        // ever left over at a refill: the block is made of fresh pairs only.
        constexpr int pairs = blockSize / 2;
        alignas (16) double u[pairs], v[pairs], s[pairs];
        lanes::acceptedPolarDraws (gaussian.state, pairs, u, v, s);

        double white[blockSize];
        for (int k = 0; k < pairs; k += 2)
        {
            const Lane2 m = lanes::polarScale (Lane2::load (s + k));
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
