// Checks the instance seed and tolerance spread, the device-age table and the drift generator.

#include "circuits/context/DriftGenerator.h"
#include "circuits/context/InstanceVariation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace velmar::circuits;

TEST (InstanceVariation, EachInstanceGetsItsOwnNonZeroSeed)
{
    InstanceVariation a, b;
    EXPECT_NE (a.seed(), b.seed());
    EXPECT_NE (a.seed(), 0u);

    EXPECT_EQ (InstanceVariation::composeSeed (0, 0, 0), 0xa5a5a5a5deadbeefULL);
    EXPECT_EQ (InstanceVariation::composeSeed (0x1111, 0x2, 0x1111), 0x0000000200000000ULL);
    EXPECT_EQ (InstanceVariation::composeSeed (0xF0, 0xAB, 0x0F), 0x000000AB000000FFULL);
}

TEST (InstanceVariation, RestoredSeedIsKeptAndZeroIsReplaced)
{
    InstanceVariation v;
    v.setSeed (0x1234567890ULL);
    EXPECT_EQ (v.seed(), 0x1234567890ULL);
    v.setSeed (0);
    EXPECT_EQ (v.seed(), 0xc0ffee7ea7c57e01ULL);
}

TEST (InstanceVariation, VarnexModeSetsTheSpread)
{
    struct Case
    {
        int mode;
        double spread;
    };
    constexpr std::array<Case, 6> cases { { { 0, 0.0667 }, { 1, 0.1333 }, { 2, 0.2 }, { 3, 0.0667 }, { -1, 0.0667 }, { 1, 0.1333 } } };

    InstanceVariation v;
    EXPECT_EQ (v.varnexMode(), 0);
    EXPECT_EQ (v.targetSpread(), 0.0667);
    for (const auto& c : cases)
    {
        v.setVarnexMode (c.mode);
        EXPECT_EQ (v.targetSpread(), c.spread) << c.mode;
    }

    // "B" with "output-age" "4": the stages receive 0.1333 x 2.0.
    v.setVarnexMode (1);
    EXPECT_DOUBLE_EQ (v.spreadForAgeRow (3), 0.2666);
    EXPECT_DOUBLE_EQ (v.spreadForAgeRow (1), 0.1333);
}

TEST (AgeTable, NeutralRowAndTheEndRows)
{
    const auto& neutral = AgeTable::row (1);
    for (int c = 0; c < 13; ++c)
        EXPECT_EQ (neutral[static_cast<std::size_t> (c)], 1.0) << c;
    for (int c = 13; c < 16; ++c)
        EXPECT_EQ (neutral[static_cast<std::size_t> (c)], 0.0) << c;

    struct Case
    {
        int row;
        AgeColumn column;
        double value;
    };
    constexpr std::array<Case, 9> cases { {
        { 0, AgeColumn::toleranceSpread, 0.7 },
        { 3, AgeColumn::toleranceSpread, 2.0 },
        { 2, AgeColumn::supplyRail, 1.35 },
        { 3, AgeColumn::crosstalk, 1.35 },
        { 3, AgeColumn::heatSensitivity, 1.3 },
        { 0, AgeColumn::transistorGain, 0.951 },
        { 3, AgeColumn::coreReversibility, 0.99 },
        { 3, AgeColumn::vcaWander, 0.2 },
        { 2, AgeColumn::vcaAgeing, 0.05 },
    } };
    for (const auto& c : cases)
        EXPECT_EQ (AgeTable::factor (c.row, c.column), c.value) << c.row << " " << static_cast<int> (c.column);

    // Rows outside 0..3 take the nearest row.
    EXPECT_EQ (&AgeTable::row (-2), &AgeTable::row (0));
    EXPECT_EQ (&AgeTable::row (9), &AgeTable::row (3));
}

//==============================================================================
namespace
{
// A low rate keeps minutes of drift cheap to run; the generator counts time in samples at any rate.
constexpr double kDriftRate = 1000.0;
constexpr int kFiveSeconds = 5000;

std::vector<double> driftCurve (std::uint64_t seed, int channel, int blocks, int blockLength)
{
    DriftGenerator d;
    d.prepare (kDriftRate);
    d.setSeed (seed);
    std::vector<double> curve;
    for (int b = 0; b < blocks; ++b)
    {
        d.advance (blockLength);
        curve.push_back (d.driftValue (channel, 0));
    }
    return curve;
}
} // namespace

TEST (DriftGenerator, StartsAtZeroAndMovesToTheFirstTargetsOverFiveSeconds)
{
    DriftGenerator d;
    d.prepare (kDriftRate);
    d.setSeed (0x5eed);
    EXPECT_EQ (d.stepCount(), 0);
    EXPECT_EQ (d.driftValue (0, 0), 0.0);
    EXPECT_EQ (d.driftValue (1, 0), 0.0);

    // Linear across the segment: the value half-way is half the value at the end.
    const double halfway = d.driftValue (0, kFiveSeconds / 2);
    const double end = d.driftValue (0, kFiveSeconds);
    EXPECT_NE (end, 0.0);
    EXPECT_NEAR (halfway, 0.5 * end, 1e-12);
    EXPECT_EQ (d.driftValue (0, 3 * kFiveSeconds), end); // held at the segment's end

    d.advance (kFiveSeconds);
    EXPECT_EQ (d.stepCount(), 1);
    EXPECT_NEAR (d.driftValue (0, 0), end, 1e-12); // continuous across the step
    EXPECT_NE (d.driftValue (0, 0), d.driftValue (1, 0));
}

TEST (DriftGenerator, SameSeedSameCurvesWithinRangeAndIndependentOfBlockSize)
{
    const auto a = driftCurve (77, 0, 600, 1000); // ten minutes
    const auto b = driftCurve (77, 0, 600, 1000);
    const auto other = driftCurve (78, 0, 600, 1000);
    const auto right = driftCurve (77, 1, 600, 1000);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, other);
    EXPECT_NE (a, right);

    double largest = 0.0;
    for (double v : a)
    {
        EXPECT_GE (v, -1.0);
        EXPECT_LE (v, 1.0);
        largest = std::max (largest, std::abs (v));
    }
    EXPECT_GT (largest, 0.05); // it does drift

    // Blocks of 40 samples reach the same values at the same times.
    const auto fine = driftCurve (77, 0, 600 * 25, 40);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (fine[i * 25 + 24], a[i], 1e-12);
}

TEST (DriftGenerator, ReseedMidRunCatchesUpAndPrepareKeepsThePositionInTime)
{
    DriftGenerator d;
    d.prepare (kDriftRate);
    d.setSeed (1);
    d.advance (123456); // 123.456 s: 24 steps due
    EXPECT_EQ (d.stepCount(), 24);

    d.setSeed (2);
    EXPECT_EQ (d.stepCount(), 24);

    // The same as a generator that ran with seed 2 all along.
    DriftGenerator ref;
    ref.prepare (kDriftRate);
    ref.setSeed (2);
    ref.advance (123456);
    EXPECT_EQ (d.driftValue (0, 0), ref.driftValue (0, 0));
    EXPECT_EQ (d.driftValue (1, 100), ref.driftValue (1, 100));

    // Four times the rate: four times the samples for the same place on the curve.
    const double before = d.driftValue (0, 0);
    d.prepare (4.0 * kDriftRate);
    EXPECT_DOUBLE_EQ (d.samplesAdvanced(), 4.0 * 123456);
    EXPECT_NEAR (d.driftValue (0, 0), before, 1e-12);
    d.advance (4 * 2000);
    ref.advance (2000);
    EXPECT_NEAR (d.driftValue (0, 0), ref.driftValue (0, 0), 1e-12);

    d.prepare (500.0); // raised to 1000 Hz
    EXPECT_EQ (d.sampleRate(), 1000.0);
}

TEST (DriftGenerator, ThermalLoadAndWarmUpFollowTheirTimeConstants)
{
    struct Case
    {
        double meanPower, limit;
    };
    constexpr std::array<Case, 3> cases { { { 10.0, 4.0 }, { -3.0, 0.0 }, { 1.5, 1.5 } } };
    for (const auto& c : cases)
    {
        DriftGenerator d;
        d.prepare (48000.0);
        d.advanceThermalLoad (2.0, 48000 * 200); // start from a warm middle value
        double previous = d.thermalLoad();
        for (int s = 0; s < 120; ++s) // two minutes in one-second blocks
        {
            d.advanceThermalLoad (c.meanPower, 48000);
            EXPECT_LE (d.thermalLoad(), 4.0);
            EXPECT_GE (d.thermalLoad(), 0.0);
            previous = d.thermalLoad();
        }
        EXPECT_NEAR (previous, c.limit, 0.01) << c.meanPower;
    }

    // 18 s one-pole: one time constant covers 1 - 1/e of the way, whatever the block length.
    DriftGenerator a, b;
    a.advanceThermalLoad (1.0, 18 * 48000);
    for (int i = 0; i < 18 * 375; ++i)
        b.advanceThermalLoad (1.0, 128);
    EXPECT_NEAR (a.thermalLoad(), 1.0 - std::exp (-1.0), 1e-6);
    EXPECT_NEAR (b.thermalLoad(), a.thermalLoad(), 1e-9);

    // 50 ms warm-up envelope.
    DriftGenerator w;
    w.advance (2400);
    EXPECT_NEAR (w.warmUpEnvelope(), 1.0 - std::exp (-1.0), 1e-6);
    w.advance (0);
    w.advance (-5);
    EXPECT_NEAR (w.warmUpEnvelope(), 1.0 - std::exp (-1.0), 1e-6);
    EXPECT_DOUBLE_EQ (w.heat (1.3), w.warmUpEnvelope() * w.thermalLoad() * 1.3);
}
