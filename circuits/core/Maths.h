#pragma once

// The small constants and conversions every layer uses: one home, so no file keeps its own copy.

#include <cmath>

namespace velmar::circuits
{

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// NaN comes back as the low end, so a bad value never travels on into a stage's state.
constexpr double clampTo (double x, double low, double high) noexcept
{
    return x > high ? high : (x > low ? x : low);
}

// 10^(dB / 20) by the library (settings paths; per-sample code uses fastDbToGain).
inline double dbToGain (double dB) noexcept { return std::pow (10.0, dB * 0.05); }

// 20 log10(gain); a gain of 0 gives -inf, which callers floor to their own silence value.
inline double gainToDb (double gain) noexcept { return 20.0 * std::log10 (gain); }

} // namespace velmar::circuits
