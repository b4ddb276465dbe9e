#pragma once

// The noise sources of two channels as lanes: Gaussian deviates drawn two streams at a time (the
// integer draws and their rejections per stream, the logarithm, division and root as lanes), and
// two pink filters run side by side. Each gives what the one-channel GaussianNoise and
// PinkNoiseFilter give, value for value, so a stage may switch between them freely.

#include "circuits/core/Dispatch.h"
#include "circuits/core/Lanes.h"
#include "circuits/core/Noise.h"

#include <cstdint>

namespace velmar::circuits::lanes
{
// polarScale of two radii at once.
inline Lane2 polarScale (Lane2 radius) noexcept
{
    const Lane2 r = radius * (1.0 / 1125899906842624.0); // 2^-50
    return sqrt (-2.0 * fastLog (r) / r) * 1.72063788530119e-8;
}

// The next value of each of two GaussianNoise sources. Sources out of step (one holding a spare,
// the other not) are drawn one by one.
inline Lane2 gaussianPair (GaussianNoise& a, GaussianNoise& b) noexcept
{
    if (a.hasSpare != b.hasSpare)
    {
        const double left = a.next();
        return Lane2 (left, b.next());
    }
    if (a.hasSpare)
    {
        a.hasSpare = b.hasSpare = false;
        return Lane2 (a.spare, b.spare);
    }

    const auto pa = nextPolarPoint (a.state);
    const auto pb = nextPolarPoint (b.state);
    const Lane2 m = polarScale (Lane2 (pa.radius, pb.radius));
    const Lane2 spare = Lane2 (pa.u, pb.u) * m;
    a.spare = spare.left();
    b.spare = spare.right();
    a.hasSpare = b.hasSpare = true;
    return Lane2 (pa.v, pb.v) * m;
}

// The first `draws` accepted points of a stream, with the state left just after the last one used:
// nextPolarPoint without a branch on the rejections (every candidate is written, and a rejected
// one is overwritten by the next), for batches where a rejection is too rare to predict.
inline void acceptedPolarDraws (std::uint64_t& state, int draws, double* u, double* v, double* radius) noexcept
{
    constexpr std::int64_t half = std::int64_t { 1 } << 25;
    constexpr std::int64_t radiusLimit = (std::int64_t { 1 } << 50) - 1;
    std::uint64_t st = state;
    for (int accepted = 0; accepted < draws;)
    {
        const std::uint64_t z = splitMix64Next (st);
        const std::int64_t iu = static_cast<std::int64_t> ((z >> 12) & 0x3FFFFFFULL) - half;
        const std::int64_t iv = static_cast<std::int64_t> (z >> 38) - half;
        const std::int64_t s = iu * iu + iv * iv;
        u[accepted] = static_cast<double> (iu);
        v[accepted] = static_cast<double> (iv);
        radius[accepted] = static_cast<double> (s);
        accepted += (s != 0) & (s <= radiusLimit);
    }
    state = st;
}

// `count` values of each of two GaussianNoise sources, what `count` calls of each one's next()
// give, with state and spare left as those calls leave them.
VELMAR_KERNEL_INLINE void gaussianPairs (GaussianNoise& a, GaussianNoise& b, Lane2* out, int count) noexcept
{
    if (a.hasSpare != b.hasSpare)
    {
        for (int i = 0; i < count; ++i)
            out[i] = gaussianPair (a, b);
        return;
    }
    int i = 0;
    if (count > 0 && a.hasSpare)
    {
        out[i++] = Lane2 (a.spare, b.spare);
        a.hasSpare = b.hasSpare = false;
    }
    constexpr int kDraws = 32;
    while (i < count)
    {
        const int needed = (count - i + 1) / 2;
        const int draws = needed < kDraws ? needed : kDraws;
        double ua[kDraws], va[kDraws], ra[kDraws], ub[kDraws], vb[kDraws], rb[kDraws];
        acceptedPolarDraws (a.state, draws, ua, va, ra);
        acceptedPolarDraws (b.state, draws, ub, vb, rb);
        for (int d = 0; d < draws; ++d)
        {
            const Lane2 m = polarScale (Lane2 (ra[d], rb[d]));
            out[i++] = Lane2 (va[d], vb[d]) * m;
            const Lane2 spare = Lane2 (ua[d], ub[d]) * m;
            if (i < count)
                out[i++] = spare;
            else
            {
                a.spare = spare.left();
                b.spare = spare.right();
                a.hasSpare = b.hasSpare = true;
            }
        }
    }
}

// Two PinkNoiseFilter objects as lanes: loaded once, run per sample, stored back.
struct PinkPair : PinkFilterTaps<Lane2>
{
    Lane2 amount = Lane2::broadcast (1.0);

    PinkPair() noexcept = default;

    PinkPair (const PinkNoiseFilter& l, const PinkNoiseFilter& r) noexcept
        : PinkFilterTaps<Lane2> { { l.b0, r.b0 }, { l.b1, r.b1 }, { l.b2, r.b2 }, { l.b3, r.b3 },
                                  { l.b4, r.b4 }, { l.b5, r.b5 }, { l.b6, r.b6 } },
          amount (l.amount, r.amount)
    {
    }

    void storeTo (PinkNoiseFilter& l, PinkNoiseFilter& r) const noexcept
    {
        const Lane2* const from[] = { &b0, &b1, &b2, &b3, &b4, &b5, &b6 };
        double* const left[] = { &l.b0, &l.b1, &l.b2, &l.b3, &l.b4, &l.b5, &l.b6 };
        double* const right[] = { &r.b0, &r.b1, &r.b2, &r.b3, &r.b4, &r.b5, &r.b6 };
        for (int i = 0; i < 7; ++i)
        {
            *left[i] = from[i]->left();
            *right[i] = from[i]->right();
        }
    }

    // PinkNoiseFilter::process, lane by lane.
    Lane2 process (Lane2 white) noexcept
    {
        const Lane2 pink = pinkPart (white);
        return (1.0 - amount) * white + amount * pink;
    }
};
} // namespace velmar::circuits::lanes
