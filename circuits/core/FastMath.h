#pragma once

// Stand-ins for the library's exp, log, pow and tanh in per-sample code: no library call on
// the common path, errors far below what the models can hear.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmar::circuits
{

// The parts every fast exponential shares, one channel or two lanes: the reduction x = k ln2 + r
// with k = round (x / ln2), the series of e^r and the scaling by 2^k.
namespace expParts
{
    // Adding 1.5 x 2^52 rounds to an integer (to nearest, even): no library call in per-sample code.
    constexpr double shifter = 6755399441055744.0;
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2 = 0.6931471805599453;

    // Taylor series of e^r to r^5, taken in two halves at once (Estrin's scheme) and its last
    // coefficient as a product, not a division by 120: the per-sample chains that wait on an
    // exponential wait about half as long. Relative error below 3e-6 on the reduced range.
    template <typename Value>
    inline Value series (Value r) noexcept
    {
        const Value r2 = r * r;
        return ((1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0))) + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));
    }

    // The series of e^r and of e^-r from one r: the odd terms change sign.
    template <typename Value>
    inline void seriesPair (Value r, Value& positive, Value& negative) noexcept
    {
        const Value r2 = r * r;
        const Value r4 = r2 * r2;
        const Value r6 = r * (1.0 / 6.0);
        const Value r120 = r * (1.0 / 120.0);
        positive = ((1.0 + r) + r2 * (0.5 + r6)) + r4 * (1.0 / 24.0 + r120);
        negative = ((1.0 - r) + r2 * (0.5 - r6)) + r4 * (1.0 / 24.0 - r120);
    }

    // p x 2^k as the product with the power of two, which is exact: the same bits as k added to
    // p's exponent field, for |k| <= 1010 and p near 1 (all within normal numbers). The power is
    // built from k beside the chain, so a single product follows the series, where moving p
    // through the integer registers and back would put two transfers on it.
    inline double timesTwoToThe (double p, double k) noexcept
    {
        const auto bits = static_cast<std::uint64_t> (static_cast<std::int64_t> (k) + 1023) << 52;
        double power;
        std::memcpy (&power, &bits, sizeof power);
        return p * power;
    }
} // namespace expParts

// e^x through the shared reduction and series; relative error below 3e-6.
inline double fastExp (double x) noexcept
{
    if (! (x > -700.0)) // also NaN
        return 0.0;
    if (x >= 700.0)
        return std::exp (x);

    using namespace expParts;
    const double k = (x * log2e + shifter) - shifter;
    const double r = x - k * ln2;
    return timesTwoToThe (series (r), k);
}

// fastExp to the bit, with the reduction started from `guess`, a guess of its integer k = round
// (x / ln 2) such as the last call's: the series and the scaling then do not wait for k, which is
// checked beside them. A wrong guess costs time, never a different result; the guess follows k.
inline double fastExpGuessed (double x, double& guess) noexcept
{
    using namespace expParts;
    const double k = (x * log2e + shifter) - shifter;
    const double g = guess;
    guess = k;
    const bool guessed = k == g && x > -700.0 && x < 700.0;
#if defined(__GNUC__) || defined(__clang__)
    if (__builtin_expect (! guessed, 0))
#else
    if (! guessed)
#endif
        return fastExp (x);
    return timesTwoToThe (series (x - g * ln2), g);
}

// e^x and e^-x together, each the value fastExp gives to the bit: the reduction of -x is exactly
// the negated reduction of x (the shifter rounds symmetrically), so the two share it and differ
// only in the signs of the odd terms.
struct ExpPair
{
    double positive; // e^x
    double negative; // e^-x
};

inline ExpPair fastExpPair (double x) noexcept
{
    if (! (x > -700.0) || ! (x < 700.0)) // the edges (and NaN) as fastExp has them
        return { fastExp (x), fastExp (-x) };

    using namespace expParts;
    const double k = (x * log2e + shifter) - shifter;
    const double r = x - k * ln2;
    double p, q;
    seriesPair (r, p, q);
    return { timesTwoToThe (p, k), timesTwoToThe (q, -k) };
}

// atanh series on the mantissa folded into [sqrt(1/2), sqrt(2)); absolute error below 1e-10.
inline double fastLog (double x) noexcept
{
    if (! (x > 0.0) || ! std::isfinite (x))
        return std::log (x);

    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    auto exponentField = static_cast<int> ((bits >> 52) & 0x7FF);
    double m;
    int e;

    if (exponentField == 0) // subnormal: let the library split it
    {
        int fe = 0;
        m = std::frexp (x, &fe) * 2.0;
        e = fe - 1;
    }
    else
    {
        bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
        std::memcpy (&m, &bits, sizeof m);
        e = exponentField - 1023;
    }

    // Folded without a branch: for noise the mantissa is random and a branch would often miss.
    const bool upper = m >= 1.4142135623730951;
    m = upper ? m * 0.5 : m;
    e += upper ? 1 : 0;

    // The series 1 + s^2/3 + s^4/5 + ... + s^10/11 in pairs (Estrin's scheme), its coefficients as
    // products: the same sum to rounding, without the second division and at half the latency.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double series = (1.0 + s2 * (1.0 / 3.0))
                        + s4 * ((1.0 / 5.0 + s2 * (1.0 / 7.0)) + s4 * (1.0 / 9.0 + s2 * (1.0 / 11.0)));
    return 2.0 * s * series + static_cast<double> (e) * 0.6931471805599453;
}

// Non-positive, infinite or NaN operands go to the library so its special cases hold.
inline double fastPow (double base, double exponent) noexcept
{
    if (! (base > 0.0) || ! std::isfinite (base) || ! std::isfinite (exponent))
        return std::pow (base, exponent);
    return fastExp (exponent * fastLog (base));
}

// fastPow with fastExpGuessed for its exponential (see there), to the bit.
inline double fastPowGuessed (double base, double exponent, double& guess) noexcept
{
    if (! (base > 0.0) || ! std::isfinite (base) || ! std::isfinite (exponent))
        return std::pow (base, exponent);
    return fastExpGuessed (exponent * fastLog (base), guess);
}

// tanh through fastExp, saturated beyond |x| > 18 (where the exponential would only add rounding).
inline double fastTanh (double x) noexcept
{
    if (x > 18.0)
        return 1.0;
    if (x < -18.0)
        return -1.0;
    return 1.0 - 2.0 / (fastExp (2.0 * x) + 1.0);
}

// 10^(dB / 20) through fastExp.
inline double fastDbToGain (double dB) noexcept { return fastExp (dB * 0.11512925464970229); }

} // namespace velmar::circuits
