#pragma once

// Two channels that run the same equations with different state, as the two lanes of one SSE2
// vector (the baseline of every x86-64 machine; elsewhere a plain pair of doubles). Every operation
// is the IEEE operation the scalar code performs, lane by lane, so a stage written on lanes gives
// the scalar stage's result to the bit; the lane versions of the fast maths below keep that
// promise too (tests hold them against the scalar ones).
//
// Easy to get wrong: a branch of the scalar code becomes a select between both sides, so both
// sides are computed for both lanes; a side that can fault (a division by zero, a log of a
// negative) must be made harmless for the lanes that will not take it, and anything the scalar code
// leaves to the library (its rare edge cases) goes lane by lane through the scalar function.

#include "circuits/core/FastMath.h"
#include "circuits/core/Maths.h"
#include "circuits/core/Noise.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #include <emmintrin.h>
    #define VELMAR_LANES_SSE2 1
#else
    #define VELMAR_LANES_SSE2 0
#endif

namespace velmar::circuits
{

// A per-lane condition: all bits set where true.
struct LaneMask
{
#if VELMAR_LANES_SSE2
    __m128d bits;
#else
    bool left, right;
#endif

    bool any() const noexcept;
    bool all() const noexcept;
    bool lane (int i) const noexcept; // 0 left, 1 right
    static LaneMask of (bool left, bool right) noexcept;
};

struct Lane2
{
#if VELMAR_LANES_SSE2
    __m128d v;

    Lane2() noexcept : v (_mm_setzero_pd()) {}
    explicit Lane2 (__m128d x) noexcept : v (x) {}
    Lane2 (double left, double right) noexcept : v (_mm_set_pd (right, left)) {}
    static Lane2 broadcast (double x) noexcept { return Lane2 (_mm_set1_pd (x)); }
    static Lane2 load (const double* p) noexcept { return Lane2 (_mm_loadu_pd (p)); }
    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }

    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
#else
    double l = 0.0, r = 0.0;

    Lane2() noexcept = default;
    Lane2 (double left, double right) noexcept : l (left), r (right) {}
    static Lane2 broadcast (double x) noexcept { return { x, x }; }
    static Lane2 load (const double* p) noexcept { return { p[0], p[1] }; }
    void store (double* p) const noexcept { p[0] = l; p[1] = r; }

    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
#endif

    double lane (int i) const noexcept { return i == 0 ? left() : right(); }
};

#if VELMAR_LANES_SSE2

inline bool LaneMask::any() const noexcept { return _mm_movemask_pd (bits) != 0; }
inline bool LaneMask::all() const noexcept { return _mm_movemask_pd (bits) == 3; }
inline bool LaneMask::lane (int i) const noexcept { return ((_mm_movemask_pd (bits) >> (i != 0 ? 1 : 0)) & 1) != 0; }
inline LaneMask LaneMask::of (bool left, bool right) noexcept
{
    return { _mm_castsi128_pd (_mm_set_epi64x (right ? -1 : 0, left ? -1 : 0)) };
}

inline Lane2 operator+ (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_add_pd (a.v, b.v)); }
inline Lane2 operator- (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_sub_pd (a.v, b.v)); }
inline Lane2 operator* (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_mul_pd (a.v, b.v)); }
inline Lane2 operator/ (Lane2 a, Lane2 b) noexcept { return Lane2 (_mm_div_pd (a.v, b.v)); }
// Negation flips the sign bit, as unary minus does (it is not 0 - x, which differs at 0).
inline Lane2 operator- (Lane2 a) noexcept { return Lane2 (_mm_xor_pd (a.v, _mm_set1_pd (-0.0))); }

inline LaneMask operator< (Lane2 a, Lane2 b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
inline LaneMask operator<= (Lane2 a, Lane2 b) noexcept { return { _mm_cmple_pd (a.v, b.v) }; }
inline LaneMask operator> (Lane2 a, Lane2 b) noexcept { return { _mm_cmpgt_pd (a.v, b.v) }; }
inline LaneMask operator>= (Lane2 a, Lane2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
inline LaneMask operator== (Lane2 a, Lane2 b) noexcept { return { _mm_cmpeq_pd (a.v, b.v) }; }
inline LaneMask operator!= (Lane2 a, Lane2 b) noexcept { return { _mm_cmpneq_pd (a.v, b.v) }; }
inline LaneMask operator&& (LaneMask a, LaneMask b) noexcept { return { _mm_and_pd (a.bits, b.bits) }; }
inline LaneMask operator|| (LaneMask a, LaneMask b) noexcept { return { _mm_or_pd (a.bits, b.bits) }; }
inline LaneMask operator! (LaneMask a) noexcept { return { _mm_xor_pd (a.bits, _mm_castsi128_pd (_mm_set1_epi32 (-1))) }; }

// where ? a : b, lane by lane.
inline Lane2 select (LaneMask where, Lane2 a, Lane2 b) noexcept
{
    return Lane2 (_mm_or_pd (_mm_and_pd (where.bits, a.v), _mm_andnot_pd (where.bits, b.v)));
}

inline Lane2 sqrt (Lane2 a) noexcept { return Lane2 (_mm_sqrt_pd (a.v)); }
inline Lane2 abs (Lane2 a) noexcept { return Lane2 (_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)); }
// The magnitude of a with the sign of b, as std::copysign.
inline Lane2 copysign (Lane2 a, Lane2 b) noexcept
{
    const __m128d sign = _mm_set1_pd (-0.0);
    return Lane2 (_mm_or_pd (_mm_andnot_pd (sign, a.v), _mm_and_pd (sign, b.v)));
}

#else

inline bool LaneMask::any() const noexcept { return left || right; }
inline bool LaneMask::all() const noexcept { return left && right; }
inline bool LaneMask::lane (int i) const noexcept { return i != 0 ? right : left; }
inline LaneMask LaneMask::of (bool l, bool r) noexcept { return { l, r }; }

inline Lane2 operator+ (Lane2 a, Lane2 b) noexcept { return { a.l + b.l, a.r + b.r }; }
inline Lane2 operator- (Lane2 a, Lane2 b) noexcept { return { a.l - b.l, a.r - b.r }; }
inline Lane2 operator* (Lane2 a, Lane2 b) noexcept { return { a.l * b.l, a.r * b.r }; }
inline Lane2 operator/ (Lane2 a, Lane2 b) noexcept { return { a.l / b.l, a.r / b.r }; }
inline Lane2 operator- (Lane2 a) noexcept { return { -a.l, -a.r }; }

inline LaneMask operator< (Lane2 a, Lane2 b) noexcept { return { a.l < b.l, a.r < b.r }; }
inline LaneMask operator<= (Lane2 a, Lane2 b) noexcept { return { a.l <= b.l, a.r <= b.r }; }
inline LaneMask operator> (Lane2 a, Lane2 b) noexcept { return { a.l > b.l, a.r > b.r }; }
inline LaneMask operator>= (Lane2 a, Lane2 b) noexcept { return { a.l >= b.l, a.r >= b.r }; }
inline LaneMask operator== (Lane2 a, Lane2 b) noexcept { return { a.l == b.l, a.r == b.r }; }
inline LaneMask operator!= (Lane2 a, Lane2 b) noexcept { return { a.l != b.l, a.r != b.r }; }
inline LaneMask operator&& (LaneMask a, LaneMask b) noexcept { return { a.left && b.left, a.right && b.right }; }
inline LaneMask operator|| (LaneMask a, LaneMask b) noexcept { return { a.left || b.left, a.right || b.right }; }
inline LaneMask operator! (LaneMask a) noexcept { return { ! a.left, ! a.right }; }

inline Lane2 select (LaneMask where, Lane2 a, Lane2 b) noexcept
{
    return { where.left ? a.l : b.l, where.right ? a.r : b.r };
}

inline Lane2 sqrt (Lane2 a) noexcept { return { std::sqrt (a.l), std::sqrt (a.r) }; }
inline Lane2 abs (Lane2 a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
inline Lane2 copysign (Lane2 a, Lane2 b) noexcept { return { std::copysign (a.l, b.l), std::copysign (a.r, b.r) }; }

#endif

inline Lane2 operator+ (Lane2 a, double b) noexcept { return a + Lane2::broadcast (b); }
inline Lane2 operator+ (double a, Lane2 b) noexcept { return Lane2::broadcast (a) + b; }
inline Lane2 operator- (Lane2 a, double b) noexcept { return a - Lane2::broadcast (b); }
inline Lane2 operator- (double a, Lane2 b) noexcept { return Lane2::broadcast (a) - b; }
inline Lane2 operator* (Lane2 a, double b) noexcept { return a * Lane2::broadcast (b); }
inline Lane2 operator* (double a, Lane2 b) noexcept { return Lane2::broadcast (a) * b; }
inline Lane2 operator/ (Lane2 a, double b) noexcept { return a / Lane2::broadcast (b); }
inline Lane2 operator/ (double a, Lane2 b) noexcept { return Lane2::broadcast (a) / b; }
inline Lane2& operator+= (Lane2& a, Lane2 b) noexcept { return a = a + b; }
inline Lane2& operator-= (Lane2& a, Lane2 b) noexcept { return a = a - b; }
inline Lane2& operator*= (Lane2& a, Lane2 b) noexcept { return a = a * b; }

// Comparisons with a constant, and a select between two constants.
inline LaneMask operator< (Lane2 a, double b) noexcept { return a < Lane2::broadcast (b); }
inline LaneMask operator<= (Lane2 a, double b) noexcept { return a <= Lane2::broadcast (b); }
inline LaneMask operator> (Lane2 a, double b) noexcept { return a > Lane2::broadcast (b); }
inline LaneMask operator>= (Lane2 a, double b) noexcept { return a >= Lane2::broadcast (b); }
inline Lane2 select (LaneMask where, double a, double b) noexcept
{
    return select (where, Lane2::broadcast (a), Lane2::broadcast (b));
}

// where ? a : 0.0 (positive zero), in one operation.
inline Lane2 keepWhere (LaneMask where, Lane2 a) noexcept
{
#if VELMAR_LANES_SSE2
    return Lane2 (_mm_and_pd (where.bits, a.v));
#else
    return { where.left ? a.l : 0.0, where.right ? a.r : 0.0 };
#endif
}

// The scalar code's `a > b ? a : b` and `a < b ? a : b` in one operation each (where a lane
// compares false, NaN included, it takes b, as the ternary does).
inline Lane2 maxOf (Lane2 a, Lane2 b) noexcept
{
#if VELMAR_LANES_SSE2
    return Lane2 (_mm_max_pd (a.v, b.v));
#else
    return { a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r };
#endif
}
inline Lane2 minOf (Lane2 a, Lane2 b) noexcept
{
#if VELMAR_LANES_SSE2
    return Lane2 (_mm_min_pd (a.v, b.v));
#else
    return { a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r };
#endif
}

// The scalar code's `x > hi ? hi : (x > lo ? x : lo)` (NaN gives lo), lane by lane.
inline Lane2 clampTo (Lane2 x, Lane2 lo, Lane2 hi) noexcept { return select (x > hi, hi, select (x > lo, x, lo)); }
inline Lane2 clampTo (Lane2 x, double lo, double hi) noexcept
{
    return clampTo (x, Lane2::broadcast (lo), Lane2::broadcast (hi));
}

// Applies a scalar function to each lane: for the rare edge cases the scalar code hands to the library.
template <typename Fn>
inline Lane2 perLane (Lane2 x, Fn&& fn) noexcept
{
    return { fn (x.left()), fn (x.right()) };
}

namespace lanes
{
    // fastExp, lane by lane to the bit: the same reduction (the shifter's integer is read straight
    // from the shifted sum's low bits, as the scalar code's k), the same polynomial, the same
    // exponent insertion. Lanes outside (-700, 700), or NaN, take the scalar path.
    inline Lane2 fastExp (Lane2 x) noexcept
    {
        const LaneMask inside = (x > Lane2::broadcast (-700.0)) && (x < Lane2::broadcast (700.0));
        if (! inside.all())
            return perLane (x, [] (double v) { return velmar::circuits::fastExp (v); });

        const Lane2 shifter = Lane2::broadcast (6755399441055744.0);
        const Lane2 shifted = x * 1.4426950408889634 + shifter;
        const Lane2 k = shifted - shifter;
        const Lane2 r = x - k * 0.6931471805599453;
        const Lane2 r2 = r * r;
        const Lane2 p = ((1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0))) + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));
#if VELMAR_LANES_SSE2
        // shifted = 1.5 x 2^52 + k exactly, so its bits minus the shifter's bits are k as a 64-bit integer.
        const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted.v), _mm_castpd_si128 (shifter.v));
        return Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), _mm_slli_epi64 (kBits, 52))));
#else
        const auto insert = [] (double pv, double kv) {
            std::uint64_t bits;
            std::memcpy (&bits, &pv, sizeof bits);
            bits += static_cast<std::uint64_t> (static_cast<std::int64_t> (kv)) << 52;
            double out;
            std::memcpy (&out, &bits, sizeof out);
            return out;
        };
        return { insert (p.l, k.l), insert (p.r, k.r) };
#endif
    }

    // fastExpPair, lane by lane: e^x and e^-x from one reduction.
    inline void fastExpPair (Lane2 x, Lane2& positive, Lane2& negative) noexcept
    {
        const LaneMask inside = (x > Lane2::broadcast (-700.0)) && (x < Lane2::broadcast (700.0));
        if (! inside.all())
        {
            const auto l = velmar::circuits::fastExpPair (x.left());
            const auto r = velmar::circuits::fastExpPair (x.right());
            positive = Lane2 (l.positive, r.positive);
            negative = Lane2 (l.negative, r.negative);
            return;
        }

        const Lane2 shifter = Lane2::broadcast (6755399441055744.0);
        const Lane2 shifted = x * 1.4426950408889634 + shifter;
        const Lane2 k = shifted - shifter;
        const Lane2 r = x - k * 0.6931471805599453;
        const Lane2 r2 = r * r;
        const Lane2 r4 = r2 * r2;
        const Lane2 r6 = r * (1.0 / 6.0);
        const Lane2 r120 = r * (1.0 / 120.0);
        const Lane2 p = ((1.0 + r) + r2 * (0.5 + r6)) + r4 * (1.0 / 24.0 + r120);
        const Lane2 q = ((1.0 - r) + r2 * (0.5 - r6)) + r4 * (1.0 / 24.0 - r120);
#if VELMAR_LANES_SSE2
        const __m128i shift = _mm_slli_epi64 (_mm_sub_epi64 (_mm_castpd_si128 (shifted.v), _mm_castpd_si128 (shifter.v)), 52);
        positive = Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), shift)));
        negative = Lane2 (_mm_castsi128_pd (_mm_sub_epi64 (_mm_castpd_si128 (q.v), shift)));
#else
        const auto insert = [] (double pv, double kv, bool add) {
            std::uint64_t bits;
            std::memcpy (&bits, &pv, sizeof bits);
            const auto s = static_cast<std::uint64_t> (static_cast<std::int64_t> (kv)) << 52;
            bits = add ? bits + s : bits - s;
            double out;
            std::memcpy (&out, &bits, sizeof out);
            return out;
        };
        positive = Lane2 (insert (p.l, k.l, true), insert (p.r, k.r, true));
        negative = Lane2 (insert (q.l, k.l, false), insert (q.r, k.r, false));
#endif
    }

    // fastExp and fastExpPair to the bit, with the reduction started from `guess`, a guess of its
    // integer k = round (x / ln 2): the polynomial then does not wait for k, which is checked
    // beside it (a lane guessed wrong, or outside the fast range, sends both to the plain path).
    // The guess becomes this call's k, so a chain of exponentials of slowly moving arguments
    // guesses right almost always.
    inline Lane2 fastExpGuessed (Lane2 x, Lane2& guess) noexcept
    {
#if VELMAR_LANES_SSE2
        const Lane2 shifter = Lane2::broadcast (6755399441055744.0);
        const Lane2 k = (x * 1.4426950408889634 + shifter) - shifter;
        const LaneMask guessed = (x > Lane2::broadcast (-700.0)) && (x < Lane2::broadcast (700.0)) && (k == guess);
        const Lane2 g = guess;
        guess = k;
        if (! guessed.all())
            return fastExp (x);

        const Lane2 r = x - g * 0.6931471805599453;
        const Lane2 r2 = r * r;
        const Lane2 p = ((1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0))) + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));
        const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 ((g + shifter).v), _mm_castpd_si128 (shifter.v));
        return Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), _mm_slli_epi64 (kBits, 52))));
#else
        guess = x;
        return fastExp (x);
#endif
    }

    inline void fastExpPairGuessed (Lane2 x, Lane2& guess, Lane2& positive, Lane2& negative) noexcept
    {
#if VELMAR_LANES_SSE2
        const Lane2 shifter = Lane2::broadcast (6755399441055744.0);
        const Lane2 k = (x * 1.4426950408889634 + shifter) - shifter;
        const LaneMask guessed = (x > Lane2::broadcast (-700.0)) && (x < Lane2::broadcast (700.0)) && (k == guess);
        const Lane2 g = guess;
        guess = k;
        if (! guessed.all())
        {
            fastExpPair (x, positive, negative);
            return;
        }

        const Lane2 r = x - g * 0.6931471805599453;
        const Lane2 r2 = r * r;
        const Lane2 r4 = r2 * r2;
        const Lane2 r6 = r * (1.0 / 6.0);
        const Lane2 r120 = r * (1.0 / 120.0);
        const Lane2 p = ((1.0 + r) + r2 * (0.5 + r6)) + r4 * (1.0 / 24.0 + r120);
        const Lane2 q = ((1.0 - r) + r2 * (0.5 - r6)) + r4 * (1.0 / 24.0 - r120);
        const __m128i shift = _mm_slli_epi64 (_mm_sub_epi64 (_mm_castpd_si128 ((g + shifter).v), _mm_castpd_si128 (shifter.v)), 52);
        positive = Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), shift)));
        negative = Lane2 (_mm_castsi128_pd (_mm_sub_epi64 (_mm_castpd_si128 (q.v), shift)));
#else
        guess = x;
        fastExpPair (x, positive, negative);
#endif
    }

    // fastTanh, lane by lane: saturated beyond |x| > 18.
    inline Lane2 fastTanh (Lane2 x) noexcept
    {
        const Lane2 t = 1.0 - 2.0 / (fastExp (2.0 * x) + 1.0);
        return select (x > Lane2::broadcast (18.0), Lane2::broadcast (1.0),
                       select (x < Lane2::broadcast (-18.0), Lane2::broadcast (-1.0), t));
    }

    // fastLog for positive, finite, normal lanes; anything else takes the scalar path.
    inline Lane2 fastLog (Lane2 x) noexcept
    {
        const LaneMask normal = (x >= Lane2::broadcast (2.2250738585072014e-308))
                                && (x <= Lane2::broadcast (1.7976931348623157e308));
        if (! normal.all())
            return perLane (x, [] (double v) { return velmar::circuits::fastLog (v); });

#if VELMAR_LANES_SSE2
        // The split in the vector registers: the mantissa by masking in the exponent of 1, the
        // exponent field (the sign is clear) placed in the low bits of 2^52, which is exact.
        const __m128i bits = _mm_castpd_si128 (x.v);
        const __m128i mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFLL)),
                                               _mm_set1_epi64x (0x3FF0000000000000LL));
        const __m128d field = _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52),
                                                              _mm_castpd_si128 (_mm_set1_pd (4503599627370496.0))));
        Lane2 m (_mm_castsi128_pd (mantissa));
        Lane2 e (_mm_sub_pd (field, _mm_set1_pd (4503599627370496.0 + 1023.0)));
#else
        double xs[2], ms[2], es[2];
        x.store (xs);
        for (int i = 0; i < 2; ++i)
        {
            std::uint64_t bits;
            std::memcpy (&bits, &xs[i], sizeof bits);
            es[i] = static_cast<double> (static_cast<int> ((bits >> 52) & 0x7FF) - 1023);
            bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
            std::memcpy (&ms[i], &bits, sizeof bits);
        }
        Lane2 m = Lane2::load (ms), e = Lane2::load (es);
#endif
        const LaneMask upper = m >= Lane2::broadcast (1.4142135623730951);
        m = select (upper, m * 0.5, m);
        e = select (upper, e + 1.0, e);

        const Lane2 s = (m - 1.0) / (m + 1.0);
        const Lane2 s2 = s * s;
        const Lane2 s4 = s2 * s2;
        const Lane2 series = (1.0 + s2 * (1.0 / 3.0)) + s4 * ((1.0 / 5.0 + s2 * (1.0 / 7.0)) + s4 * (1.0 / 9.0 + s2 * (1.0 / 11.0)));
        return 2.0 * s * series + e * 0.6931471805599453;
    }

    // Two GaussianNoise sources drawn at once, each giving what its own next() gives: the integer
    // draws and rejections stay per source, the logarithm, division and square root run as lanes.
    // Sources out of step (one holding a spare, the other not) are drawn one by one.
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

        // GaussianNoise::next's polar draw on the integers.
        const auto draw = [] (std::uint64_t& state, double& u, double& v) noexcept {
            constexpr std::int64_t half = std::int64_t { 1 } << 25;
            constexpr std::int64_t radiusLimit = (std::int64_t { 1 } << 50) - 1;
            std::int64_t iu, iv, radius;
            do
            {
                const std::uint64_t z = splitMix64Next (state);
                iu = static_cast<std::int64_t> ((z >> 12) & 0x3FFFFFFULL) - half;
                iv = static_cast<std::int64_t> (z >> 38) - half;
                radius = iu * iu + iv * iv;
            } while (radius == 0 || radius > radiusLimit);
            u = static_cast<double> (iu);
            v = static_cast<double> (iv);
            return static_cast<double> (radius) * (1.0 / 1125899906842624.0); // 2^-50
        };
        double ua, va, ub, vb;
        const double ra = draw (a.state, ua, va);
        const double rb = draw (b.state, ub, vb);
        const Lane2 r (ra, rb);
        const Lane2 m = sqrt (-2.0 * fastLog (r) / r) * 1.72063788530119e-8;
        const Lane2 spare = Lane2 (ua, ub) * m;
        a.spare = spare.left();
        b.spare = spare.right();
        a.hasSpare = b.hasSpare = true;
        return Lane2 (va, vb) * m;
    }

    // The first `draws` accepted candidates of GaussianNoise::next's polar draw from a stream, as
    // doubles, with the state left just after the last one used. Without a branch on the
    // rejections: every candidate is written, and a rejected one is overwritten by the next.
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

    // count values of each of two GaussianNoise sources, what count calls of each one's next()
    // give, state and spare left as those calls leave them: the integer draws first, then the
    // logarithms, divisions and square roots of the two sources as lanes.
    inline void gaussianPairs (GaussianNoise& a, GaussianNoise& b, Lane2* out, int count) noexcept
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
                const Lane2 r = Lane2 (ra[d], rb[d]) * (1.0 / 1125899906842624.0); // 2^-50
                const Lane2 m = sqrt (-2.0 * fastLog (r) / r) * 1.72063788530119e-8;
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
    struct PinkPair
    {
        Lane2 b0, b1, b2, b3, b4, b5, b6, amount;

        PinkPair (const PinkNoiseFilter& l, const PinkNoiseFilter& r) noexcept
            : b0 (l.b0, r.b0), b1 (l.b1, r.b1), b2 (l.b2, r.b2), b3 (l.b3, r.b3), b4 (l.b4, r.b4), b5 (l.b5, r.b5),
              b6 (l.b6, r.b6), amount (l.amount, r.amount)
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
            const Lane2 previousB6 = b6;
            b5 = -0.7616 * b5 - 0.016898 * white;
            b6 = 0.115926 * white;
            b4 = 0.55 * b4 + 0.5329522 * white;
            b0 = 0.99886 * b0 + 0.0555179 * white;
            b1 = 0.99332 * b1 + 0.0750759 * white;
            b2 = 0.969 * b2 + 0.153852 * white;
            b3 = 0.8665 * b3 + 0.3104856 * white;
            const Lane2 pink = (b0 + b1 + b2 + b3 + b4 + b5 + previousB6) * 0.11 + 0.058982 * white;
            return (1.0 - amount) * white + amount * pink;
        }
    };
} // namespace lanes

} // namespace velmar::circuits
