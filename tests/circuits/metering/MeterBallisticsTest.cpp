// Checks the VU needle's calibration, end stop, step response and floor, and the output correlation reading.

#include "circuits/core/Maths.h"
#include "circuits/metering/MeterBallistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

using namespace velmar::circuits;

namespace
{
// This is 10^(-6/20), so a case 6 dB above it has an RMS of 1.0 and a peak of 1.414.
constexpr double kCalibrationRms = 0.5011872336272722; // reads 0 dB

// Drops the needle values that process returns; callers read getLevelDb() once the run has ended.
void feedSine (VuBallistics& vu, double rms, double hz, double rate, double seconds)
{
    const double amplitude = rms * std::sqrt (2.0);
    const int n = static_cast<int> (seconds * rate);
    for (int i = 0; i < n; ++i)
        vu.process (amplitude * std::sin (2.0 * kPi * hz * i / rate));
}
} // namespace

TEST (VuBallistics, CalibrationSineReadsZeroAndLevelsReadTheirRms)
{
    struct Case
    {
        double rmsDb, hz, expectedDb;
    };
    // Relative to the calibration level; +6 dB stops at the +3 dB end stop.
    constexpr std::array<Case, 5> cases { {
        { 0.0, 1000.0, 0.0 },
        { 0.0, 100.0, 0.0 },
        { -10.0, 1000.0, -10.0 },
        { -40.0, 5000.0, -40.0 },
        { 6.0, 1000.0, 3.0 },
    } };
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
        for (const auto& c : cases)
        {
            // A new meter for each combination, so no reading starts from the needle position of
            // the case before.
            VuBallistics vu;
            vu.prepare (rate);
            // -40 dB is a factor of 10^-2, so that case feeds an RMS of 0.00501. Two seconds is
            // several times the needle's 0.3 s rise, so the tolerance below only has to cover
            // ripple and small response errors.
            feedSine (vu, kCalibrationRms * std::pow (10.0, c.rmsDb / 20.0), c.hz, rate, 2.0);
            EXPECT_NEAR (vu.getLevelDb(), c.expectedDb, 0.05) << rate << " Hz, " << c.rmsDb << " dB at " << c.hz;
        }
}

TEST (VuBallistics, EndStopHoldsTheReadingButNotTheNeedle)
{
    VuBallistics vu;
    vu.prepare (48000.0);
    // Doubling is 6.02 dB, which the 0.05 dB tolerance on the needle check absorbs.
    const double amplitude = 2.0 * kCalibrationRms * std::sqrt (2.0); // +6 dB
    double needle = 0.0;
    for (int i = 0; i < 96000; ++i)
        needle = vu.process (amplitude * std::sin (2.0 * kPi * 1000.0 * i / 48000.0));
    EXPECT_NEAR (vu.getLevelDb(), 3.0, 1e-9);
    // The value process returns is linear, with 1.0 at 0 dB, and is not held at the end stop; only
    // getLevelDb() is.
    EXPECT_NEAR (20.0 * std::log10 (needle), 6.0, 0.05);
}

TEST (VuBallistics, StepReachesNinetyNinePercentIn300MillisecondsAndOvershootsByOneAndAQuarter)
{
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
    {
        VuBallistics vu;
        vu.prepare (rate);
        constexpr double level = 0.3; // below the end stop
        // A constant input is its own rectified mean, so the needle must come to rest at the level
        // times these two scale constants.
        const double settled = level * VuBallistics::kRectifierFactor / VuBallistics::kReference;

        double peak = 0.0;
        // Latches the first crossing only, since the needle stays near this threshold afterwards.
        // If it is never crossed, the -1 turns into a time of 0 s below and fails the check.
        int reached99 = -1;
        const int n = static_cast<int> (2.0 * rate);
        for (int i = 0; i < n; ++i)
        {
            const double y = vu.process (level);
            peak = std::max (peak, y);
            if (reached99 < 0 && y >= 0.99 * settled)
                reached99 = i;
        }
        EXPECT_NEAR (peak / settled - 1.0, 0.0125, 0.0005) << rate;
        // Index i is the (i + 1)th sample: at 48 kHz a crossing at index 14399 means 14400
        // samples, or 0.3 s.
        EXPECT_NEAR ((reached99 + 1) / rate, 0.3, 0.002) << rate;
        EXPECT_NEAR (vu.getLevelDb(), 20.0 * std::log10 (settled), 1e-6) << rate;
    }
}

TEST (VuBallistics, SilenceRestsAtMinusSixtyAndTheReadingNeverFallsBelow)
{
    VuBallistics vu;
    EXPECT_EQ (vu.getLevelDb(), -60.0); // constructed
    vu.prepare (48000.0);
    EXPECT_EQ (vu.getLevelDb(), -60.0);

    // Brings the needle up to about 1.0, so that the silence after it makes a full fall with a
    // swing past zero.
    feedSine (vu, kCalibrationRms, 1000.0, 48000.0, 1.0);
    bool passedTinyPositive = false, undershot = false;
    double lowest = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const double needle = vu.process (0.0);
        passedTinyPositive = passedTinyPositive || (needle > 0.0 && needle < 1e-4);
        undershot = undershot || needle < 0.0;
        // Taken at every sample, because the floor has to hold during the fall and the undershoot
        // as well as at rest.
        lowest = std::min (lowest, vu.getLevelDb());
    }
    EXPECT_TRUE (passedTinyPositive); // would read below -80 dB without the floor
    EXPECT_TRUE (undershot);
    EXPECT_EQ (lowest, -60.0);
    EXPECT_EQ (vu.getLevelDb(), -60.0);
}

TEST (VuBallistics, PrepareDesignsForTheRateAndResetKeepsTheDesign)
{
    EXPECT_NEAR (VuBallistics::riseTimeTau(), 2.361849811260267, 1e-12);

    VuBallistics atZero, at48k;
    // A rate of zero falls back to 48 kHz, and prepare returns the rate it really uses; the
    // coefficients must then be identical.
    EXPECT_EQ (atZero.prepare (0.0), 48000.0);
    at48k.prepare (48000.0);
    EXPECT_EQ (atZero.b0, at48k.b0);
    EXPECT_EQ (atZero.a1, at48k.a1);
    EXPECT_EQ (atZero.g, at48k.g);
    // Undoes g = tan (w / (2 x rate)). The value follows from the step response: 1.25 % overshoot
    // needs a damping of 0.8127, 99 % is then reached after 2.36185 radians of the damped swing,
    // and 2.36185 / 0.3 s / 0.5827 = 13.512 rad/s.
    EXPECT_NEAR (2.0 * std::atan (at48k.g) * 48000.0, 13.51191256253272, 1e-9); // pre-warped natural frequency, rad/s

    // Pre-filter: Butterworth corner at 0.45 x rate, but never above 33.9 kHz.
    struct Case
    {
        double rate, cornerHz;
    };
    // 0.45 x 96000 would be 43200 Hz, so the highest rate is the one that meets the limit.
    constexpr std::array<Case, 3> cases { { { 48000.0, 21600.0 }, { 44100.0, 19845.0 }, { 96000.0, 33900.0 } } };
    for (const auto& c : cases)
    {
        VuBallistics vu;
        vu.prepare (c.rate);
        const auto z1 = std::polar (1.0, -2.0 * kPi * c.cornerHz / c.rate);
        // Evaluates the transfer function from the filter's own coefficients at the corner, where
        // a Butterworth response has half power, 10 log10 (0.5) = -3.0103 dB.
        const auto h = (vu.b0 + vu.b1 * z1 + vu.b2 * z1 * z1) / (1.0 + vu.a1 * z1 + vu.a2 * z1 * z1);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (h)), -3.0103, 1e-3) << c.rate;
    }

    VuBallistics vu;
    vu.prepare (48000.0);
    feedSine (vu, kCalibrationRms, 1000.0, 48000.0, 0.5);
    // Copied before the reset, to show that it clears the four state values but leaves the
    // coefficients alone.
    const double g = vu.g, b0 = vu.b0;
    vu.reset();
    EXPECT_EQ (vu.getLevelDb(), -60.0);
    EXPECT_EQ (vu.s1 + vu.s2 + vu.x1 + vu.y1, 0.0);
    EXPECT_EQ (vu.g, g);
    EXPECT_EQ (vu.b0, b0);
}

//==============================================================================
TEST (CorrelationReading, TableOfPairs)
{
    // 0.1 s at 48 kHz holds 10 whole cycles of 100 Hz and 70 of 700 Hz, so the products of the two
    // tones sum to zero.
    constexpr int n = 4800;
    std::vector<double> sine (n), opposite (n), otherTone (n), half (n), silence (n, 0.0), whisper (n);
    for (int i = 0; i < n; ++i)
    {
        sine[static_cast<std::size_t> (i)] = std::sin (2.0 * kPi * 100.0 * i / 48000.0);
        opposite[static_cast<std::size_t> (i)] = -sine[static_cast<std::size_t> (i)];
        otherTone[static_cast<std::size_t> (i)] = std::sin (2.0 * kPi * 700.0 * i / 48000.0);
        half[static_cast<std::size_t> (i)] = 0.5 * sine[static_cast<std::size_t> (i)];
        whisper[static_cast<std::size_t> (i)] = 1e-7 * sine[static_cast<std::size_t> (i)];
    }

    struct Case
    {
        const char* name;
        const std::vector<double>* left;
        const std::vector<double>* right;
        float expected;
        float tolerance;
    };
    // -2 lies outside the range of a correlation and marks "no reading". One silent side still
    // reads 1; only when both are silent, or as faint as 1e-7, is there no reading.
    const std::array<Case, 7> cases { {
        { "identical", &sine, &sine, 1.0f, 1e-6f },
        { "opposite", &sine, &opposite, -1.0f, 1e-6f },
        { "same shape, other level", &sine, &half, 1.0f, 1e-6f },
        { "unrelated tones", &sine, &otherTone, 0.0f, 1e-3f },
        { "signal against silence", &sine, &silence, 1.0f, 0.0f },
        { "both silent", &silence, &silence, -2.0f, 0.0f },
        { "practically silent", &whisper, &whisper, -2.0f, 0.0f },
    } };
    for (const auto& c : cases)
    {
        const double* channels[] = { c.left->data(), c.right->data() };
        EXPECT_NEAR (correlationReading (channels, 2, n), c.expected, c.tolerance) << c.name;
    }
}

TEST (CorrelationReading, NoReadingWithoutAPairOrSamples)
{
    std::vector<float> l { 0.5f, -0.5f }, r { 0.5f, -0.5f };
    const float* stereo[] = { l.data(), r.data() };
    const float* mono[] = { l.data() };
    EXPECT_EQ (correlationReading (stereo, 2, 2), 1.0f); // float buffers too
    EXPECT_EQ (correlationReading (mono, 1, 2), -2.0f);
    EXPECT_EQ (correlationReading (stereo, 2, 0), -2.0f);
    // The cast gives the null pointer a sample type, which a bare nullptr does not carry.
    EXPECT_EQ (correlationReading (static_cast<const float* const*> (nullptr), 2, 2), -2.0f);
}
