// Checks that the two-lane operations and fast maths give the scalar results to the bit, lane by lane.
#include "circuits/core/Lanes.h"
#include "circuits/core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace velmar::circuits;

namespace
{
std::uint64_t bitsOf (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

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
