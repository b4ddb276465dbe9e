// Checks the shared soft-knee gain computer (static curves) and the envelope detector's time rule.

#include "circuits/dynamics/GainComputer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace velmar::circuits;

namespace
{
struct CurveCase
{
    double threshold, ratio;
    bool soft;
    double knee, level, expectedReduction;
};

// Knee edges, the knee's middle and points on the slope, soft and hard.
constexpr std::array<CurveCase, 19> kCurveCases { {
    { -6.0, 4.0, true, 6.0, -30.0, 0.0 },
    { -6.0, 4.0, true, 6.0, -9.0, 0.0 },      // lower knee edge
    { -6.0, 4.0, true, 6.0, -7.5, 0.140625 }, // 0.75 x 1.5^2 / 12
    { -6.0, 4.0, true, 6.0, -6.0, 0.5625 },   // knee middle: a quarter of the hard value at +3 dB
    { -6.0, 4.0, true, 6.0, -3.0, 2.25 },     // upper knee edge meets the slope
    { -6.0, 4.0, true, 6.0, 0.0, 4.5 },
    { -6.0, 4.0, true, 6.0, 14.0, 15.0 },
    { -6.0, 4.0, false, 6.0, -6.1, 0.0 },     // hard knee: nothing below the threshold
    { -6.0, 4.0, false, 6.0, -6.0, 0.0 },
    { -6.0, 4.0, false, 6.0, -3.0, 2.25 },
    { -6.0, 1.0, false, 0.0, 20.0, 0.0 },     // ratio 1 never reduces
    { -6.0, 1.0, true, 8.0, 20.0, 0.0 },
    { -20.0, 2.0, true, 10.0, -25.0, 0.0 },
    { -20.0, 2.0, true, 10.0, -20.0, 0.625 }, // 0.5 x 5^2 / 20
    { -20.0, 2.0, true, 10.0, 0.0, 10.0 },
    { 0.0, 20.0, false, 0.0, 10.0, 9.5 },     // the limiter computers' hard ratio 20
    { 0.0, 20.0, false, 0.0, -80.0, 0.0 },
    { -60.0, 1000.0, false, 0.0, 0.0, 59.94 },
    { 12.0, 3.0, true, 8.0, 20.0, 5.333333333333333 },
} };
} // namespace

TEST (GainComputer, StaticCurveTable)
{
    for (const auto& c : kCurveCases)
    {
        const GainComputer gc (c.threshold, c.ratio, c.soft, c.knee);
        EXPECT_NEAR (gc.softKneeGain (c.level), c.expectedReduction, 1e-12)
            << "T " << c.threshold << " R " << c.ratio << " soft " << c.soft << " W " << c.knee << " at " << c.level;
    }
}

TEST (GainComputer, SoftCurveIsContinuousAndMonotone)
{
    const GainComputer gc (-10.0, 6.0, true, 8.0);
    double previous = gc.softKneeGain (-40.0);
    for (double x = -40.0; x <= 10.0; x += 0.01)
    {
        const double g = gc.softKneeGain (x);
        EXPECT_GE (g, previous - 1e-12);
        EXPECT_LT (g - previous, 0.01 * (1.0 - 1.0 / 6.0) + 1e-9) << x; // never steeper than the ratio's slope
        previous = g;
    }
}

TEST (GainComputer, SoftFlagOffMeansHardKneeButKeepsWidth)
{
    GainComputer gc (-6.0, 4.0, true, 6.0);
    gc.setSoft (false);
    EXPECT_DOUBLE_EQ (gc.softKneeGain (-6.0), 0.0);
    EXPECT_DOUBLE_EQ (gc.getKneeWidth(), 6.0);
    gc.setSoft (true);
    EXPECT_DOUBLE_EQ (gc.softKneeGain (-6.0), 0.5625);
}

//==============================================================================

TEST (EnvelopeDetector, TimesAreFlooredAndStoredBack)
{
    EnvelopeDetector d (0.01, 1.0, 0.2, true);
    EXPECT_DOUBLE_EQ (d.getAttack(), 0.05);
    EXPECT_DOUBLE_EQ (d.getRelease(), 5.0);
    EXPECT_DOUBLE_EQ (d.getRmsWindow(), 1.0);

    d.setAttack (0.01);
    d.setRelease (2.0);
    EXPECT_DOUBLE_EQ (d.getAttack(), 0.05);
    EXPECT_DOUBLE_EQ (d.getRelease(), 5.0);

    d.prepare (500.0);
    EXPECT_DOUBLE_EQ (d.getSampleRate(), 1000.0);
}

// A step of 1 reaches 1 - 1/e after the attack time and falls to 1/e after the release time.
TEST (EnvelopeDetector, PeakAttackAndReleaseTimesAcrossRates)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        EnvelopeDetector d (2.0, 50.0, 10.0, false);
        d.prepare (rate);
        const int attackSamples = static_cast<int> (std::lround (0.002 * rate));
        for (int i = 0; i < attackSamples; ++i)
            d.process (1.0);
        EXPECT_NEAR (d.value(), 1.0 - std::exp (-1.0), 2e-3) << rate;

        for (int i = 0; i < static_cast<int> (rate); ++i)
            d.process (1.0);
        const int releaseSamples = static_cast<int> (std::lround (0.05 * rate));
        for (int i = 0; i < releaseSamples; ++i)
            d.process (0.0);
        EXPECT_NEAR (d.value(), std::exp (-1.0), 2e-3) << rate;
    }
}

TEST (EnvelopeDetector, RmsModeReadsTheRmsOfASine)
{
    EnvelopeDetector d (1.0, 100.0, 5.0, true);
    d.prepare (48000.0);
    double sum = 0.0;
    const int n = 48000;
    for (int i = 0; i < n; ++i)
    {
        const double v = d.process (std::fabs (std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0)));
        if (i >= n / 2)
            sum += v;
    }
    EXPECT_NEAR (sum / (n / 2), std::sqrt (0.5), 0.01);

    d.reset();
    EXPECT_EQ (d.value(), 0.0);
}
