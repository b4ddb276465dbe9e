#pragma once

#include <cstdint>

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
    double ic1eq = 0.0, ic2eq = 0.0;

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

} // namespace velmar::circuits::eqcore
