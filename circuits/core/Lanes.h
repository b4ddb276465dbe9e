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

} // namespace lanes

} // namespace velmar::circuits
