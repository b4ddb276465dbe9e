// Checks the equaliser inductor core: exact nominal inductance at rest, saturation to the floor, hysteresis and bounds,
// and that a pair stepped as two lanes (gathered from the cores each step, or held as lanes) gives each core's
// scalar step to the bit.

#include "circuits/magnetics/InductorCore.h"
#include "tests/circuits/LaneCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace velmar::circuits;
using velmar::test::bitsOf;

namespace
{
// Drive values along a triangle 0 -> peak -> -peak -> 0, `steps` samples per quarter.
std::vector<double> triangle (double peak, int steps)
{
    std::vector<double> u;
    for (int i = 0; i < steps; ++i) u.push_back (peak * i / steps);
    for (int i = 0; i < 2 * steps; ++i) u.push_back (peak - 2.0 * peak * i / (2 * steps));
    for (int i = 0; i <= steps; ++i) u.push_back (-peak + peak * i / steps);
    return u;
}

InductorCore coreOf (int type, double henries)
{
    InductorCore core;
    core.setType (type, henries);
    core.prepare (96000.0);
    return core;
}

double bipolarNoise (std::uint64_t& state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double> (state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}
} // namespace

TEST (InductorCore, AtRestEveryTypeReportsItsNominalInductance)
{
    struct Case { int type; double henries; };
    constexpr std::array<Case, 6> cases { { { 0, 0.1 }, { 1, 0.047 }, { 2, 0.15 }, { 3, 0.022 }, { 7, 0.068 }, { -1, 1.0 } } };

    for (const auto& c : cases)
    {
        InductorCore core;
        core.setType (c.type, c.henries);
        core.prepare (48000.0);
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (core.processSample (0.0), c.henries, 1e-12 * c.henries) << "type " << c.type;
        EXPECT_EQ (core.magnetisation(), 0.0);
    }
}

TEST (InductorCore, ANewCoreIsTypeZeroAtTenMillihenries)
{
    InductorCore core;
    EXPECT_EQ (core.type(), 0);
    EXPECT_EQ (core.nominalInductance(), 0.01);
    EXPECT_NEAR (core.processSample (0.0), 0.01, 1e-15);
}

TEST (InductorCore, InductanceIsKeptAboveOneNanohenry)
{
    InductorCore core;
    core.setType (1, -5.0);
    EXPECT_EQ (core.nominalInductance(), 1e-9);
    EXPECT_NEAR (core.processSample (0.0), 1e-9, 1e-20);
}

TEST (InductorCore, ALargeDriveSaturatesTheCoreDownToTheFloor)
{
    for (int type = 0; type < 4; ++type)
    {
        InductorCore core;
        core.setType (type, 0.1);
        double smallest = 1.0;
        // A slow ramp into deep saturation: the slope collapses towards (1 - c) irr, then below 5 % of chi0.
        for (int i = 0; i <= 20000; ++i)
            smallest = std::min (smallest, core.processSample (40.0 * i / 20000.0));
        EXPECT_DOUBLE_EQ (smallest, 0.05 * 0.1) << "type " << type;
        EXPECT_LE (std::abs (core.magnetisation()), core.params().saturation);
        EXPECT_GT (core.magnetisation(), 0.9 * core.params().saturation) << "type " << type;
    }
}

TEST (InductorCore, RisingAndFallingBranchesDiffer)
{
    InductorCore core;
    core.setType (1, 0.047);
    const auto drive = triangle (0.3, 400);

    std::vector<double> m;
    for (double u : drive)
    {
        core.processSample (u);
        m.push_back (core.magnetisation());
    }

    // Same drive 0.15 on the first rise (index 200) and on the fall (index 600): the loop is no line.
    ASSERT_DOUBLE_EQ (drive[200], drive[600]);
    EXPECT_GT (m[600] - m[200], 1e-3);
    // Back at zero drive the core keeps a remanence of the last excursion's sign (negative here).
    EXPECT_LT (m.back(), -1e-4);
}

TEST (InductorCore, StaysBoundedUnderAnyDrive)
{
    InductorCore core;
    core.setType (2, 0.033);
    std::uint64_t state = 12345;
    for (int i = 0; i < 50000; ++i)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = (static_cast<double> (state >> 11) / 9007199254740992.0 * 2.0 - 1.0) * 1e4;
        const double l = core.processSample (u);
        ASSERT_TRUE (std::isfinite (l));
        ASSERT_GE (l, 0.05 * 0.033 * (1.0 - 1e-12));
        ASSERT_LE (l, 5.0 * 0.033 * (1.0 + 1e-12));
        ASSERT_LE (std::abs (core.magnetisation()), core.params().saturation);
    }
}

TEST (InductorCore, TheStepDoesNotDependOnTheRateAndClearForgetsTheHistory)
{
    InductorCore slow, fast;
    slow.setType (0, 0.1);
    fast.setType (0, 0.1);
    slow.prepare (44100.0);
    fast.prepare (192000.0);
    const auto drive = triangle (0.5, 300);
    for (double u : drive)
        ASSERT_EQ (slow.processSample (u), fast.processSample (u));

    slow.clear();
    EXPECT_EQ (slow.magnetisation(), 0.0);
    EXPECT_NEAR (slow.processSample (0.0), 0.1, 1e-13);
}

TEST (InductorCorePair, LanesMatchTwoScalarCoresToTheBit)
{
    // Drives (left, right) that take every side of the step: held levels (zeros of both signs
    // included), one lane held while the other moves, the series edge of L crossed by one lane at a
    // time, sweeps deep into saturation with sign changes, and wild steps far into the saturated
    // and overflowing sides of the exponentials.
    struct Signal
    {
        const char* name;
        std::function<std::pair<double, double> (int)> drive;
    };
    std::uint64_t noise = 0x5eed1234ULL;
    const auto triangleAt = [] (double peak, int n, int period) {
        const double phase = static_cast<double> (n % period) / period;
        return peak * (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    };
    const std::vector<Signal> signals {
        { "held levels", [] (int n) {
              if (n < 1500)
                  return std::pair { n % 2 == 0 ? 0.0 : -0.0, 0.0 };
              const double level = 0.1 * static_cast<double> ((n / 700) % 5) - 0.2; // steps, each held
              return std::pair { level, -0.7 * level };
          } },
        { "one lane held", [] (int n) {
              const double moving = 0.4 * std::sin (n * 0.011);
              return n < 3000 ? std::pair { 0.25, moving } : std::pair { moving, -0.05 };
          } },
        { "series edge", [] (int n) {
              return std::pair { 0.012 * std::sin (n * 0.05) + 1e-4 * std::sin (n * 1.3), 0.006 * std::cos (n * 0.031) };
          } },
        { "into saturation", [&triangleAt] (int n) {
              return std::pair { triangleAt (40.0, n, 3000), -triangleAt (6.0, n + 400, 1100) };
          } },
        { "wild steps", [&noise] (int n) {
              const double big = 1e4 * bipolarNoise (noise);
              const double loud = 50.0 * bipolarNoise (noise);
              return n % 3 == 0 ? std::pair { big, loud } : std::pair { loud, big };
          } },
        { "programme", [] (int n) {
              return std::pair { 3.0 * (std::sin (n * 0.013) + 0.5 * std::sin (n * 0.31)), 0.8 * std::sin (n * 0.0021) };
          } },
    };

    // Different types and inductances in the lanes, and two equal cores.
    struct Pairing
    {
        int leftType;
        double leftHenries;
        int rightType;
        double rightHenries;
    };
    constexpr std::array<Pairing, 4> pairings { { { 0, 0.1, 1, 0.047 }, { 2, 0.15, 7, 0.022 }, { 3, 0.033, 0, 0.01 }, { 1, 0.047, 1, 0.047 } } };

    for (const auto& p : pairings)
    {
        for (const auto& signal : signals)
        {
            auto left = coreOf (p.leftType, p.leftHenries), right = coreOf (p.rightType, p.rightHenries);
            auto leftAlone = left, rightAlone = right;
            auto held = InductorCorePair::of (left, right); // its state stays in the lanes throughout
            for (int n = 0; n < 6000; ++n)
            {
                const auto [l, r] = signal.drive (n);
                const double expectedLeft = leftAlone.processSample (l);
                const double expectedRight = rightAlone.processSample (r);

                // Every fifth sample the paired cores take a scalar step: each way round, the other
                // must carry on from the state it left.
                Lane2 out;
                if (n % 5 == 4)
                    out = Lane2 (left.processSample (l), right.processSample (r));
                else
                    out = InductorCore::processPair (left, right, Lane2 (l, r));

                ASSERT_EQ (bitsOf (out.left()), bitsOf (expectedLeft))
                    << signal.name << ", types " << p.leftType << "/" << p.rightType << ", sample " << n;
                ASSERT_EQ (bitsOf (out.right()), bitsOf (expectedRight))
                    << signal.name << ", types " << p.leftType << "/" << p.rightType << ", sample " << n;
                ASSERT_EQ (bitsOf (left.magnetisation()), bitsOf (leftAlone.magnetisation())) << signal.name << " " << n;
                ASSERT_EQ (bitsOf (right.magnetisation()), bitsOf (rightAlone.magnetisation())) << signal.name << " " << n;
                ASSERT_EQ (bitsOf (left.lastSlope()), bitsOf (leftAlone.lastSlope())) << signal.name << " " << n;
                ASSERT_EQ (bitsOf (right.lastSlope()), bitsOf (rightAlone.lastSlope())) << signal.name << " " << n;

                const Lane2 heldOut = held.process (Lane2 (l, r));
                ASSERT_EQ (bitsOf (heldOut.left()), bitsOf (expectedLeft)) << signal.name << " held pair, sample " << n;
                ASSERT_EQ (bitsOf (heldOut.right()), bitsOf (expectedRight)) << signal.name << " held pair, sample " << n;
                ASSERT_EQ (bitsOf (held.magnetisation().left()), bitsOf (leftAlone.magnetisation())) << signal.name << " " << n;
                ASSERT_EQ (bitsOf (held.magnetisation().right()), bitsOf (rightAlone.magnetisation())) << signal.name << " " << n;
            }
        }
    }
}
