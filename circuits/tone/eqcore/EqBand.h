#pragma once

#include "circuits/core/Lanes.h"

#include <cstdint>
#include <limits>

namespace velmar::circuits::eqcore
{

// One band of one channel: Andrew Simper's trapezoidal state-variable filter with his shelf and
// bell mixes, y = m0 x + m1 band + m2 low. Easy to get wrong: the shelves pre-scale the warped
// frequency by the fourth root of the gain (g / r low, g r high), so that the gain at the corner
// is half the shelf's gain in dB; the bell reaches its full gain A at the centre.
struct EqBand
{
    enum Type : std::int32_t { lowShelf = 0, bell = 1, highShelf = 2 };

    double sampleRate = 48000.0;
    std::int32_t type = bell;
    double frequency = 1000.0; // Hz
    double gainDb = 0.0;
    double q = 0.707;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    // The states of processEqBand; the topologies run their bands as EqBandLanes, which hold the
    // states there, and use the record for the design.
    double ic1eq = 0.0, ic2eq = 0.0;

    // The gain's A = 10^(gain / 20), sqrt A and its fourth root, kept for the gain they were taken
    // at: a retune moves only the frequency, so it needs no new powers.
    double gainOfRoots = std::numeric_limits<double>::quiet_NaN(); // none taken yet
    double gainA = 1.0, gainSqrt = 1.0, gainFourthRoot = 1.0;

    void clearState() noexcept { ic1eq = ic2eq = 0.0; }
};

// Computes a1..a3 and m0..m2 from the record's rate, type, frequency, gain and Q.
void designEqBand (EqBand& band) noexcept;

// Frequency limited to 10 Hz..0.45 x the record's rate, then designed.
void setEqBandFrequency (EqBand& band, double hz) noexcept;

inline double processEqBand (EqBand& b, double x) noexcept
{
    const double e = x - b.ic2eq;
    const double bandOut = b.a1 * b.ic1eq + b.a2 * e;
    const double lowOut = b.ic2eq + b.a2 * b.ic1eq + b.a3 * e;
    b.ic1eq = 2.0 * bandOut - b.ic1eq;
    b.ic2eq = 2.0 * lowOut - b.ic2eq;
    return b.m0 * x + b.m1 * bandOut + b.m2 * lowOut;
}

// Both channels of one band as the two lanes of one vector: each channel's record gives its lane's
// coefficients (the channels' designs part once the inductors retune them apart), and the band's
// states live here. Each lane performs processEqBand's operations in its order, so it gives the
// scalar band's result to the bit.
struct EqBandLanes
{
    // Lane 0 the left channel, lane 1 the right.
    alignas (16) double a1[2] { 1.0, 1.0 };
    alignas (16) double a2[2] {};
    alignas (16) double a3[2] {};
    alignas (16) double m0[2] { 1.0, 1.0 };
    alignas (16) double m1[2] {};
    alignas (16) double m2[2] {};
    alignas (16) double ic1eq[2] {};
    alignas (16) double ic2eq[2] {};

    // Takes the coefficients of a channel's record (its states stay here).
    void take (int channel, const EqBand& design) noexcept
    {
        a1[channel] = design.a1;
        a2[channel] = design.a2;
        a3[channel] = design.a3;
        m0[channel] = design.m0;
        m1[channel] = design.m1;
        m2[channel] = design.m2;
    }

    void clearState() noexcept { ic1eq[0] = ic1eq[1] = ic2eq[0] = ic2eq[1] = 0.0; }

    velmar::circuits::Lane2 process (velmar::circuits::Lane2 x) noexcept
    {
        using velmar::circuits::Lane2;
        const Lane2 ic1 = Lane2::load (ic1eq), ic2 = Lane2::load (ic2eq);
        const Lane2 c2 = Lane2::load (a2);
        const Lane2 e = x - ic2;
        const Lane2 bandOut = Lane2::load (a1) * ic1 + c2 * e;
        const Lane2 lowOut = ic2 + c2 * ic1 + Lane2::load (a3) * e;
        (2.0 * bandOut - ic1).store (ic1eq);
        (2.0 * lowOut - ic2).store (ic2eq);
        return Lane2::load (m0) * x + Lane2::load (m1) * bandOut + Lane2::load (m2) * lowOut;
    }
};

} // namespace velmar::circuits::eqcore
