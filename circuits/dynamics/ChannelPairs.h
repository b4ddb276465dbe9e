#pragma once

// The small filters and noise sources the dynamics stages run on both channels, as two lanes of one
// vector beside their one-channel forms. A pair performs the one-channel form's IEEE operations
// lane by lane, so a model built on pairs gives the scalar result to the bit (tests hold each pair
// against two one-channel instances). What both channels share (a corner, a mix) is held once;
// the running state is a two-element array per quantity, so both lanes load at once.

#include "circuits/core/DspPrimitives.h"
#include "circuits/core/Lanes.h"
#include "circuits/core/NoiseLanes.h"

#include <cstdint>

namespace velmar::circuits
{

// Two clamps in two operations each, for lo <= hi: clampTo's `x > hi ? hi : (x > lo ? x : lo)`
// (NaN gives lo), and the `x < lo ? lo : (x > hi ? hi : x)` of the VCA cell (NaN stays NaN).
inline Lane2 clampOrdered (Lane2 x, double lo, double hi) noexcept
{
    return minOf (Lane2::broadcast (hi), maxOf (x, Lane2::broadcast (lo)));
}
inline Lane2 clampBetween (Lane2 x, double lo, double hi) noexcept
{
    return maxOf (Lane2::broadcast (lo), minOf (Lane2::broadcast (hi), x));
}

// A load from a 16-byte aligned pair, which the arithmetic can take as its operand directly.
inline Lane2 loadAligned (const double* p) noexcept
{
#if VELMAR_LANES_SSE2
    return Lane2 (_mm_load_pd (p));
#else
    return Lane2::load (p);
#endif
}

// A value both lanes use, held in both halves so the sample path loads it as one vector; it reads
// and assigns as a plain double elsewhere.
struct SharedLaneValue
{
    alignas (16) double v[2] = { 0.0, 0.0 };

    SharedLaneValue() noexcept = default;
    SharedLaneValue (double x) noexcept : v { x, x } {}
    SharedLaneValue& operator= (double x) noexcept
    {
        v[0] = v[1] = x;
        return *this;
    }
    operator double() const noexcept { return v[0]; }

    Lane2 lanes() const noexcept { return loadAligned (v); }
};

// The larger lane, as the scalar `left > right ? left : right`.
inline double largerLane (Lane2 x) noexcept
{
    const double l = x.left(), r = x.right();
    return l > r ? l : r;
}

//==============================================================================
// One-pole high pass of a model's sidechain (x minus its low-passed copy).
// Easy to get wrong: the corner is capped at 0.45 of the rate before the coefficient is taken,
// so a high corner at a low rate stays a working filter.
struct SidechainCorner
{
    double sampleRate = 48000.0;
    double cutoff = 120.0;
    SharedLaneValue coefficient = 0.0;

    SidechainCorner() noexcept { update(); }

    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        update();
    }

    void setCutoff (double hz) noexcept
    {
        cutoff = hz;
        update();
    }

private:
    void update() noexcept
    {
        const double f = cutoff < 0.45 * sampleRate ? cutoff : 0.45 * sampleRate;
        coefficient = cornerCoefficient (f, sampleRate);
    }
};

// One channel.
struct SidechainHighPass : SidechainCorner
{
    double state = 0.0;

    void reset() noexcept { state = 0.0; }

    double process (double x) noexcept
    {
        state += (x - state) * coefficient;
        return x - state;
    }
};

// Both channels on one corner.
struct SidechainHighPassPair : SidechainCorner
{
    alignas (16) double state[2] = { 0.0, 0.0 };

    void reset() noexcept { Lane2().store (state); }

    Lane2 process (Lane2 x) noexcept
    {
        Lane2 s = Lane2::load (state);
        s += (x - s) * coefficient.lanes();
        s.store (state);
        return x - s;
    }
};

//==============================================================================
// Direct-form-I states of both channels. The coefficients come either once for both channels (a
// sidechain filter) or per channel (shelves that may differ while unlinked).
struct BiquadPairState
{
    alignas (16) double x1[2] = { 0.0, 0.0 };
    alignas (16) double x2[2] = { 0.0, 0.0 };
    alignas (16) double y1[2] = { 0.0, 0.0 };
    alignas (16) double y2[2] = { 0.0, 0.0 };

    void reset() noexcept { *this = {}; }

    Lane2 process (Lane2 b0, Lane2 b1, Lane2 b2, Lane2 a1, Lane2 a2, Lane2 x) noexcept
    {
        const Lane2 px1 = Lane2::load (x1), px2 = Lane2::load (x2), py1 = Lane2::load (y1), py2 = Lane2::load (y2);
        const Lane2 y = b0 * x + b1 * px1 + b2 * px2 - a1 * py1 - a2 * py2;
        px1.store (x2);
        x.store (x1);
        py1.store (y2);
        y.store (y1);
        return y;
    }

    // One design for both channels.
    template <typename Coefficients>
    Lane2 process (const Coefficients& c, Lane2 x) noexcept
    {
        return process (Lane2::broadcast (c.b0), Lane2::broadcast (c.b1), Lane2::broadcast (c.b2),
                        Lane2::broadcast (c.a1), Lane2::broadcast (c.a2), x);
    }
};

// Five coefficients of a left and a right design, laid out per coefficient for the lanes.
struct BiquadPairCoefficients
{
    alignas (16) double b0[2] = { 1.0, 1.0 };
    alignas (16) double b1[2] = { 0.0, 0.0 };
    alignas (16) double b2[2] = { 0.0, 0.0 };
    alignas (16) double a1[2] = { 0.0, 0.0 };
    alignas (16) double a2[2] = { 0.0, 0.0 };

    template <typename Coefficients>
    void set (int lane, const Coefficients& c) noexcept
    {
        const auto i = static_cast<std::size_t> (lane);
        b0[i] = c.b0;
        b1[i] = c.b1;
        b2[i] = c.b2;
        a1[i] = c.a1;
        a2[i] = c.a2;
    }

    // One design for both lanes.
    template <typename Coefficients>
    void setBoth (const Coefficients& c) noexcept
    {
        set (0, c);
        set (1, c);
    }

    Lane2 run (BiquadPairState& state, Lane2 x) const noexcept
    {
        return state.process (loadAligned (b0), loadAligned (b1), loadAligned (b2), loadAligned (a1), loadAligned (a2), x);
    }
};

//==============================================================================
// What a `GaussianNoise` feeding a `PinkNoiseFilter` gives, for both channels, sample for sample:
// the deviates and their pink parts are worked out a block ahead in one loop, away from the sample
// path; the blend with white follows the mix of the moment.
// Easy to get wrong: a reseed or a pink reset takes effect at the sample about to be handed out,
// so the block ahead is redone from there (the pink state is replayed to that sample first).
class PinkNoiseStreamPair
{
public:
    static constexpr int kBlock = 32; // even: whole draws of the polar method

    // The Gaussian streams restart from these states at the next sample; the pink filters go on.
    void reseed (std::uint64_t left, std::uint64_t right) noexcept
    {
        pinkAtStart = pinkAtEnd = pinkAt (position);
        blockStart = position = kBlock;
        gaussianLeft.reseed (left);
        gaussianRight.reseed (right);
    }

    // The pink filters restart from rest at the next sample; the deviates go on.
    void resetPink() noexcept
    {
        blockStart = position;
        pinkAtStart = lanes::PinkPair {};
        pinkAtEnd = lanes::PinkPair {};
        for (int i = position; i < kBlock; ++i)
            pinkAtEnd.pinkPart (white[i]).store (pink[i]);
    }

    void setAmount (double h) noexcept { amount = h < 0.0 ? 0.0 : (h > 1.0 ? 1.0 : h); }
    double getAmount() const noexcept { return amount; }

    // PinkNoiseFilter::process (GaussianNoise::next()), lane by lane.
    Lane2 next() noexcept
    {
        if (position == kBlock)
            refill();
        const Lane2 w = white[position];
        const Lane2 p = Lane2::load (pink[position]);
        ++position;
        return (1.0 - amount) * w + amount * p;
    }

private:
    void refill() noexcept
    {
        lanes::gaussianPairs (gaussianLeft, gaussianRight, white, kBlock);
        pinkAtStart = pinkAtEnd;
        lanes::PinkPair filter = pinkAtEnd;
        for (int i = 0; i < kBlock; ++i)
            filter.pinkPart (white[i]).store (pink[i]);
        pinkAtEnd = filter;
        blockStart = 0;
        position = 0;
    }

    // The filters' state before the block's entry `index`.
    lanes::PinkPair pinkAt (int index) const noexcept
    {
        lanes::PinkPair filter = pinkAtStart;
        for (int i = blockStart; i < index; ++i)
            filter.pinkPart (white[i]);
        return filter;
    }

    GaussianNoise gaussianLeft, gaussianRight;
    lanes::PinkPair pinkAtStart, pinkAtEnd; // the filters before entry blockStart and after the block
    Lane2 white[kBlock] {};
    alignas (16) double pink[kBlock][2] = {};
    int blockStart = 0;
    int position = kBlock; // the next entry to hand out; kBlock: none worked out yet
    double amount = 1.0;
};

} // namespace velmar::circuits
