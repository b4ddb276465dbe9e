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

#include "circuits/core/Dispatch.h"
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
    // Both lanes out to two doubles: the stages' in-place stereo calls wrap their by-value ones so.
    void split (double& leftOut, double& rightOut) const noexcept
    {
        leftOut = left();
        rightOut = right();
    }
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
    // The shared reduction x = k ln2 + r lane by lane; `shifted` is 1.5 x 2^52 + k exactly, so its
    // bits minus the shifter's bits are k as a 64-bit integer, ready for the exponent field.
    struct ExpReduction
    {
        Lane2 shifted, k, r;
    };

    inline ExpReduction reduceForExp (Lane2 x) noexcept
    {
        const Lane2 shifted = x * expParts::log2e + expParts::shifter;
        const Lane2 k = shifted - expParts::shifter;
        return { shifted, k, x - k * expParts::ln2 };
    }

#if VELMAR_LANES_SSE2
    // k from its shifted sum (see ExpReduction), moved to where it adds to a double's exponent.
    inline __m128i exponentShift (Lane2 shifted) noexcept
    {
        return _mm_slli_epi64 (_mm_sub_epi64 (_mm_castpd_si128 (shifted.v), _mm_castpd_si128 (_mm_set1_pd (expParts::shifter))), 52);
    }
#endif

    // p x 2^k and q x 2^-k, with k read from its shifted sum.
    inline void scaleByExponent (Lane2 shifted, Lane2 p, Lane2 q, Lane2& pScaled, Lane2& qScaled) noexcept
    {
#if VELMAR_LANES_SSE2
        const __m128i shift = exponentShift (shifted);
        pScaled = Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), shift)));
        qScaled = Lane2 (_mm_castsi128_pd (_mm_sub_epi64 (_mm_castpd_si128 (q.v), shift)));
#else
        const Lane2 k = shifted - expParts::shifter;
        pScaled = { expParts::timesTwoToThe (p.l, k.l), expParts::timesTwoToThe (p.r, k.r) };
        qScaled = { expParts::timesTwoToThe (q.l, -k.l), expParts::timesTwoToThe (q.r, -k.r) };
#endif
    }

    inline Lane2 timesTwoToThe (Lane2 shifted, Lane2 p) noexcept
    {
#if VELMAR_LANES_SSE2
        return Lane2 (_mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p.v), exponentShift (shifted))));
#else
        const Lane2 k = shifted - expParts::shifter;
        return { expParts::timesTwoToThe (p.l, k.l), expParts::timesTwoToThe (p.r, k.r) };
#endif
    }

    inline LaneMask insideFastRange (Lane2 x) noexcept
    {
        return (x > Lane2::broadcast (-700.0)) && (x < Lane2::broadcast (700.0));
    }

    // fastExp, lane by lane to the bit: the same reduction, series and exponent insertion. Lanes
    // outside (-700, 700), or NaN, take the scalar path.
    VELMAR_KERNEL_INLINE Lane2 fastExp (Lane2 x) noexcept
    {
        if (! insideFastRange (x).all())
            return perLane (x, [] (double v) { return velmar::circuits::fastExp (v); });
        const auto e = reduceForExp (x);
        return timesTwoToThe (e.shifted, expParts::series (e.r));
    }

    // fastExpPair, lane by lane: e^x and e^-x from one reduction.
    VELMAR_KERNEL_INLINE void fastExpPair (Lane2 x, Lane2& positive, Lane2& negative) noexcept
    {
        if (! insideFastRange (x).all())
        {
            const auto l = velmar::circuits::fastExpPair (x.left());
            const auto r = velmar::circuits::fastExpPair (x.right());
            positive = Lane2 (l.positive, r.positive);
            negative = Lane2 (l.negative, r.negative);
            return;
        }
        const auto e = reduceForExp (x);
        Lane2 p, q;
        expParts::seriesPair (e.r, p, q);
        scaleByExponent (e.shifted, p, q, positive, negative);
    }

    // fastExp and fastExpPair to the bit, with the reduction started from `guess`, a guess of its
    // integer k = round (x / ln 2): the series then does not wait for k, which is checked beside
    // it (a lane guessed wrong, or outside the fast range, sends both to the plain path). The
    // guess becomes this call's k, so a chain of exponentials of slowly moving arguments guesses
    // right almost always.
    VELMAR_KERNEL_INLINE Lane2 fastExpGuessed (Lane2 x, Lane2& guess) noexcept
    {
        const Lane2 k = reduceForExp (x).k;
        const LaneMask guessed = insideFastRange (x) && (k == guess);
        const Lane2 g = guess;
        guess = k;
        if (! guessed.all())
            return fastExp (x);
        return timesTwoToThe (g + expParts::shifter, expParts::series (x - g * expParts::ln2));
    }

    VELMAR_KERNEL_INLINE void fastExpPairGuessed (Lane2 x, Lane2& guess, Lane2& positive, Lane2& negative) noexcept
    {
        const Lane2 k = reduceForExp (x).k;
        const LaneMask guessed = insideFastRange (x) && (k == guess);
        const Lane2 g = guess;
        guess = k;
        if (! guessed.all())
        {
            fastExpPair (x, positive, negative);
            return;
        }
        Lane2 p, q;
        expParts::seriesPair (x - g * expParts::ln2, p, q);
        scaleByExponent (g + expParts::shifter, p, q, positive, negative);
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
