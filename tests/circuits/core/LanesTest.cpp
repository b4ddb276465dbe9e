// Checks that the two-lane operations and fast maths give the scalar results to the bit, lane by lane.
#include "tests/circuits/LaneCheck.h"
#include "circuits/core/Lanes.h"
#include "circuits/core/NoiseLanes.h"
#include "circuits/core/Random.h"
#include "circuits/magnetics/Langevin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace velmar::circuits;
using velmar::test::bitsOf;

namespace
{
// Random values over many magnitudes and both signs, plus the edges the scalar code treats apart.
std::vector<double> probeValues()
{
    std::vector<double> v { 0.0, -0.0, 1.0, -1.0, 0.05, -0.05, 18.0, -18.0, 18.0000001, 699.9, 700.0, -700.0,
                            -700.1, 1e-310, -1e-310, 2.2250738585072014e-308, 1.4142135623730951,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300 };
    std::uint64_t state = 0x1a2b3c4dULL;
    for (int i = 0; i < 4000; ++i)
    {
        const double mantissa = nextBipolar (state);
        const double exponent = std::floor (nextUniform (state) * 24.0) - 12.0;
        v.push_back (mantissa * std::pow (4.0, exponent));
    }
    return v;
}

template <typename Scalar, typename Vector>
void expectLaneByLane (const char* name, Scalar scalar, Vector vector)
{
    const auto values = probeValues();
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
    {
        const double a = values[i], b = values[values.size() - 1 - i];
        const Lane2 out = vector (Lane2 (a, b));
        const double sa = scalar (a), sb = scalar (b);
        // NaN results must be NaN in both; everything else the same bits.
        if (std::isnan (sa))
            EXPECT_TRUE (std::isnan (out.left())) << name << " of " << a;
        else
            EXPECT_EQ (bitsOf (out.left()), bitsOf (sa)) << name << " of " << a;
        if (std::isnan (sb))
            EXPECT_TRUE (std::isnan (out.right())) << name << " of " << b;
        else
            EXPECT_EQ (bitsOf (out.right()), bitsOf (sb)) << name << " of " << b;
    }
}
} // namespace

TEST (Lanes, FastMathMatchesTheScalarFunctionsToTheBit)
{
    expectLaneByLane ("fastExp", [] (double x) { return fastExp (x); }, [] (Lane2 x) { return lanes::fastExp (x); });
    expectLaneByLane ("fastTanh", [] (double x) { return fastTanh (x); }, [] (Lane2 x) { return lanes::fastTanh (x); });
    expectLaneByLane ("fastLog", [] (double x) { return fastLog (x); }, [] (Lane2 x) { return lanes::fastLog (x); });
    expectLaneByLane ("fastExpPair+", [] (double x) { return fastExpPair (x).positive; },
                      [] (Lane2 x) { Lane2 p, n; lanes::fastExpPair (x, p, n); return p; });
    expectLaneByLane ("fastExpPair-", [] (double x) { return fastExpPair (x).negative; },
                      [] (Lane2 x) { Lane2 p, n; lanes::fastExpPair (x, p, n); return n; });
    // Series, closed form and saturated sides, with lanes on either side of the 0.05 and 18 edges.
    // The exponent guesses start at zero, wrong for most values, so the guessed paths' fallbacks run too.
    const auto difference = [] (Lane2 y) {
        Lane2 guessDouble, guessSingle;
        return langevinDifference (y, Lane2::broadcast (1.07), Lane2::broadcast (0.3), guessDouble, guessSingle);
    };
    expectLaneByLane ("langevinDifference X", [] (double y) { return langevinDifference (y, 1.07, 0.3).X; },
                      [&] (Lane2 y) { return difference (y).X; });
    expectLaneByLane ("langevinDifference Q", [] (double y) { return langevinDifference (y, 1.07, 0.3).Q; },
                      [&] (Lane2 y) { return difference (y).Q; });
    expectLaneByLane ("langevinDifference slope", [] (double y) { return langevinDifference (y, 1.07, 0.3).slope; },
                      [&] (Lane2 y) { return difference (y).slope; });
}

TEST (Lanes, ArithmeticSelectAndClampFollowTheScalarRules)
{
    const Lane2 a (3.0, -2.0), b (0.5, 4.0);
    EXPECT_EQ ((a + b).left(), 3.5);
    EXPECT_EQ ((a - b).right(), -6.0);
    EXPECT_EQ ((a * b).left(), 1.5);
    EXPECT_EQ ((a / b).right(), -0.5);
    EXPECT_EQ (sqrt (Lane2 (9.0, 16.0)).right(), 4.0);
    EXPECT_EQ (abs (a).right(), 2.0);
    EXPECT_EQ (bitsOf ((-Lane2 (0.0, 1.0)).left()), bitsOf (-0.0));
    EXPECT_EQ (copysign (Lane2 (2.0, 2.0), Lane2 (-1.0, 1.0)).left(), -2.0);

    const auto m = a > b;
    EXPECT_TRUE (m.any());
    EXPECT_FALSE (m.all());
    const Lane2 s = select (m, Lane2::broadcast (1.0), Lane2::broadcast (0.0));
    EXPECT_EQ (s.left(), 1.0);
    EXPECT_EQ (s.right(), 0.0);

    // NaN clamps to the low end, as the scalar clampTo does.
    const Lane2 c = clampTo (Lane2 (std::numeric_limits<double>::quiet_NaN(), 7.0), -1.0, 5.0);
    EXPECT_EQ (c.left(), clampTo (std::numeric_limits<double>::quiet_NaN(), -1.0, 5.0));
    EXPECT_EQ (c.right(), 5.0);
}

TEST (Lanes, ComparisonsWithAConstantAndConstantSelectsActLaneByLane)
{
    const Lane2 x (0.05, -0.05);
    EXPECT_TRUE ((x < 0.05).any() && ! (x < 0.05).all()); // only the right lane is below
    EXPECT_TRUE ((x <= 0.05).all());
    EXPECT_FALSE ((x > 0.05).any());
    EXPECT_TRUE ((x >= -0.05).all());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE ((Lane2 (nan, nan) >= 0.0).any()); // NaN compares false, as in the scalar code

    const Lane2 s = select (x > 0.0, 1.0, -1.0);
    EXPECT_EQ (s.left(), 1.0);
    EXPECT_EQ (s.right(), -1.0);

    // keepWhere is select (where, a, 0.0) with a positive zero, also for a negative a.
    const Lane2 kept = keepWhere (x > 0.0, Lane2 (-3.0, -3.0));
    EXPECT_EQ (kept.left(), -3.0);
    EXPECT_EQ (bitsOf (kept.right()), bitsOf (0.0));
}

TEST (Lanes, MaskLanesAndMasksFromFlags)
{
    for (const bool l : { false, true })
        for (const bool r : { false, true })
        {
            const LaneMask m = LaneMask::of (l, r);
            EXPECT_EQ (m.lane (0), l);
            EXPECT_EQ (m.lane (1), r);
            EXPECT_EQ (m.all(), l && r);
            EXPECT_EQ (m.any(), l || r);
            const Lane2 s = select (m, Lane2 (1.0, 2.0), Lane2 (3.0, 4.0));
            EXPECT_EQ (s.left(), l ? 1.0 : 3.0);
            EXPECT_EQ (s.right(), r ? 2.0 : 4.0);
        }
}

TEST (Lanes, NoisePairsDrawWhatEachSourceDrawsAlone)
{
    // Two sources in step, then forced out of step (one drawn alone once), must still give each
    // source's own sequence to the bit; the pink pair must follow each filter, states included.
    GaussianNoise pairA, pairB, soloA, soloB;
    pairA.reseed (0x1111ULL);
    soloA.reseed (0x1111ULL);
    pairB.reseed (0x2222ULL);
    soloB.reseed (0x2222ULL);
    PinkNoiseFilter pinkA, pinkB, soloPinkA, soloPinkB;
    pinkA.setAmount (0.6);
    soloPinkA.setAmount (0.6);
    pinkB.setAmount (0.9);
    soloPinkB.setAmount (0.9);
    lanes::PinkPair pinks (pinkA, pinkB);

    for (int i = 0; i < 20001; ++i)
    {
        if (i == 7001)
        {
            ASSERT_EQ (bitsOf (pairA.next()), bitsOf (soloA.next())); // A now one draw ahead of B
        }
        if (i == 14001)
        {
            ASSERT_EQ (bitsOf (pairB.next()), bitsOf (soloB.next())); // back in step
        }
        const Lane2 g = lanes::gaussianPair (pairA, pairB);
        const double a = soloA.next(), b = soloB.next();
        ASSERT_EQ (bitsOf (g.left()), bitsOf (a)) << i;
        ASSERT_EQ (bitsOf (g.right()), bitsOf (b)) << i;

        const Lane2 p = pinks.process (g);
        ASSERT_EQ (bitsOf (p.left()), bitsOf (soloPinkA.process (a))) << i;
        ASSERT_EQ (bitsOf (p.right()), bitsOf (soloPinkB.process (b))) << i;
    }
    pinks.storeTo (pinkA, pinkB);
    EXPECT_EQ (bitsOf (pinkA.process (0.25)), bitsOf (soloPinkA.process (0.25)));
    EXPECT_EQ (bitsOf (pinkB.process (-0.5)), bitsOf (soloPinkB.process (-0.5)));
}

TEST (Lanes, MaxOfAndMinOfAreTheScalarTernariesToTheBit)
{
    // Signed zeros and NaN on either side are where max/min instructions and ternaries may part.
    const auto values = probeValues();
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
    {
        const double a = values[i], b = values[values.size() - 1 - i], c = values[i + 1];
        const Lane2 x (a, c), y (b, a);
        const Lane2 hi = maxOf (x, y), lo = minOf (x, y);
        EXPECT_EQ (bitsOf (hi.left()), bitsOf (a > b ? a : b)) << a << " " << b;
        EXPECT_EQ (bitsOf (hi.right()), bitsOf (c > a ? c : a)) << c << " " << a;
        EXPECT_EQ (bitsOf (lo.left()), bitsOf (a < b ? a : b)) << a << " " << b;
        EXPECT_EQ (bitsOf (lo.right()), bitsOf (c < a ? c : a)) << c << " " << a;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (bitsOf (maxOf (Lane2 (0.0, -0.0), Lane2 (-0.0, 0.0)).left()), bitsOf (-0.0));
    EXPECT_EQ (bitsOf (minOf (Lane2 (0.0, -0.0), Lane2 (-0.0, 0.0)).right()), bitsOf (0.0));
    EXPECT_EQ (maxOf (Lane2 (nan, 1.0), Lane2 (2.0, nan)).left(), 2.0);
    EXPECT_TRUE (std::isnan (minOf (Lane2 (nan, 1.0), Lane2 (2.0, nan)).right()));
}

TEST (Lanes, GuessedExponentialsMatchTheScalarOnesWhateverTheGuess)
{
    // The guess only decides how fast the result comes: right, wrong, stale or NaN, each lane must
    // be fastExp's (and fastExpPair's) to the bit, and the guess must become the reduction's k.
    const auto values = probeValues();
    Lane2 guess, pairGuess;
    std::uint64_t random = 0x51ed;
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
    {
        const double a = values[i], b = values[i + 1];
        if (i % 7 == 3) // now and then a wrong or useless guess
            guess = pairGuess = Lane2 (std::floor (nextBipolar (random) * 40.0), std::numeric_limits<double>::quiet_NaN());
        const Lane2 e = lanes::fastExpGuessed (Lane2 (a, b), guess);
        Lane2 p, n;
        lanes::fastExpPairGuessed (Lane2 (a, b), pairGuess, p, n);
        for (int lane = 0; lane < 2; ++lane)
        {
            const double x = lane == 0 ? a : b;
            const auto pair = fastExpPair (x);
            if (std::isnan (fastExp (x)))
                continue;
            EXPECT_EQ (bitsOf (e.lane (lane)), bitsOf (fastExp (x))) << x;
            EXPECT_EQ (bitsOf (p.lane (lane)), bitsOf (pair.positive)) << x;
            EXPECT_EQ (bitsOf (n.lane (lane)), bitsOf (pair.negative)) << x;
        }
        // A slowly moving argument keeps its guess: the next call's k is this one's.
        const Lane2 again = lanes::fastExpGuessed (Lane2 (a, b) + 1e-9, guess);
        if (std::abs (a) < 600.0 && std::abs (b) < 600.0)
        {
            EXPECT_EQ (bitsOf (again.left()), bitsOf (fastExp (a + 1e-9))) << a;
        }
    }
}

TEST (Lanes, GaussianBlocksDrawWhatEachSourceDrawsAlone)
{
    // Blocks of every length around the internal batch of 32 draws, starting with and without a
    // spare and with the two sources out of step: values, states and spares as sequential calls.
    GaussianNoise pairA, pairB, soloA, soloB;
    pairA.reseed (0x3333ULL);
    soloA.reseed (0x3333ULL);
    pairB.reseed (0x4444ULL);
    soloB.reseed (0x4444ULL);
    std::vector<Lane2> block (200);
    int call = 0;
    for (const int count : { 0, 1, 2, 3, 5, 31, 32, 33, 63, 64, 65, 1, 130, 2, 7 })
    {
        if (++call == 9)
        {
            ASSERT_EQ (bitsOf (pairA.next()), bitsOf (soloA.next())); // out of step for the next block
        }
        if (call == 11)
        {
            ASSERT_EQ (bitsOf (pairB.next()), bitsOf (soloB.next())); // and back
        }
        lanes::gaussianPairs (pairA, pairB, block.data(), count);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ (bitsOf (block[(std::size_t) i].left()), bitsOf (soloA.next())) << "block of " << count << ", value " << i;
            ASSERT_EQ (bitsOf (block[(std::size_t) i].right()), bitsOf (soloB.next())) << "block of " << count << ", value " << i;
        }
        ASSERT_EQ (pairA.state, soloA.state);
        ASSERT_EQ (pairB.state, soloB.state);
        ASSERT_EQ (pairA.hasSpare, soloA.hasSpare);
        ASSERT_EQ (pairB.hasSpare, soloB.hasSpare);
    }
}
