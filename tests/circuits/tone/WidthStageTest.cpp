// Checks the width stage: narrowing to mono, the mono-sum split, the space peak, the product limit, glides, auto-gain, noise, seeding and rail load.

#include "circuits/tone/WidthStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

using namespace velmar::circuits;

namespace
{
constexpr double kRate = 48000.0;

WidthStage preparedStage (double width = 0.0, double space = 0.0, double monoSum = 100.0, bool noise = false)
{
    WidthStage s;
    s.setSeed (0x5eedULL, 1.0);
    s.setWidth (width);
    s.setSpace (space);
    s.setMonoSumFrequency (monoSum);
    s.noiseEnabled = noise;
    s.prepare (kRate);
    return s;
}

// Gain in dB of the side signal at hz: a side-only tone (L = -R) in, the side of the output measured.
double sideGainDb (WidthStage& s, double hz, double amplitude = 0.1)
{
    const int settle = static_cast<int> (0.3 * kRate), n = static_cast<int> (0.5 * kRate);
    std::complex<double> sum;
    for (int i = 0; i < settle + n; ++i)
    {
        const double x = amplitude * std::sin (2.0 * kPi * hz * i / kRate);
        double l = x, r = -x;
        s.processSample (l, r);
        if (i >= settle)
            sum += 0.5 * (l - r) * std::polar (1.0, -2.0 * kPi * hz * i / kRate);
    }
    return 20.0 * std::log10 (2.0 * std::abs (sum) / n / amplitude);
}

// The one-pole split as the stage runs it: S minus its low pass with c = 1 - exp(-2 pi fc / rate).
double splitDb (double monoSumHz, double hz)
{
    const double c = 1.0 - std::exp (-2.0 * kPi * monoSumHz / kRate);
    const auto z1 = std::polar (1.0, -2.0 * kPi * hz / kRate);
    return 20.0 * std::log10 (std::abs ((1.0 - c) * (1.0 - z1) / (1.0 - (1.0 - c) * z1)));
}

void runTone (WidthStage& s, double seconds, double hz = 440.0, double leftAmp = 0.3, double rightAmp = 0.1)
{
    for (int i = 0; i < static_cast<int> (seconds * kRate); ++i)
    {
        const double ph = 2.0 * kPi * hz * i / kRate;
        double l = leftAmp * std::sin (ph), r = rightAmp * std::sin (ph + 1.0);
        s.processSample (l, r);
    }
}
} // namespace

//==============================================================================
TEST (WidthStage, FullyNarrowGivesTheMidOnBothChannels)
{
    auto s = preparedStage (-100.0, 40.0, 20.0, true);
    runTone (s, 0.5);
    for (int i = 0; i < 4800; ++i)
    {
        const double l0 = 0.5 * std::sin (0.031 * i), r0 = 0.2 * std::cos (0.017 * i);
        double l = l0, r = r0;
        s.processSample (l, r);
        ASSERT_EQ (l, r);
        ASSERT_NEAR (l, 0.5 * (l0 + r0), 1e-12);
    }
}

TEST (WidthStage, AtNeutralSettingsOnlyTheSideBelowTheMonoSumGoes)
{
    auto s = preparedStage();
    // A mono signal has no side: it passes bit for bit, at any frequency.
    for (int i = 0; i < 4800; ++i)
    {
        const double x = 0.7 * std::sin (2.0 * kPi * 35.0 * i / kRate);
        double l = x, r = x;
        s.processSample (l, r);
        ASSERT_EQ (l, x);
        ASSERT_EQ (r, x);
    }
    // The side passes above the mono-sum frequency.
    EXPECT_NEAR (sideGainDb (s, 5000.0), splitDb (100.0, 5000.0), 1e-4);
    EXPECT_EQ (s.triodeMix(), 0.0);
}

TEST (WidthStage, MonoSumRemovesTheLowSide)
{
    // A 30 Hz side with a 200 Hz mono sum comes out about 16.6 dB lower; elsewhere the split is the
    // digital one-pole's (its high-frequency loss of about c / 2 makes 2 kHz lose 0.16 dB, not 0.04).
    struct Case { double monoSumHz, toneHz; };
    constexpr std::array<Case, 6> cases { { { 200, 30 }, { 200, 2000 }, { 100, 30 }, { 20, 20 }, { 20, 1000 }, { 150, 12000 } } };
    for (const auto& c : cases)
    {
        // The split glides to its frequency and is redesigned in 1 Hz steps, so it lands within 1 Hz.
        auto s = preparedStage (0.0, 0.0, c.monoSumHz);
        const double measured = sideGainDb (s, c.toneHz);
        EXPECT_LE (measured, splitDb (c.monoSumHz - 1.0, c.toneHz) + 1e-4) << c.monoSumHz << " Hz, tone " << c.toneHz;
        EXPECT_GE (measured, splitDb (c.monoSumHz + 1.0, c.toneHz) - 1e-4) << c.monoSumHz << " Hz, tone " << c.toneHz;
    }
    auto s = preparedStage (0.0, 0.0, 200.0);
    EXPECT_NEAR (sideGainDb (s, 30.0), -16.6, 0.1);

    // Moved long after the split has come to rest, the mono sum glides to its new frequency too.
    auto moved = preparedStage (0.0, 0.0, 20.0);
    EXPECT_GT (sideGainDb (moved, 30.0), -6.0);
    moved.setMonoSumFrequency (200.0);
    EXPECT_NEAR (sideGainDb (moved, 30.0), -16.6, 0.1);

    WidthStage clamped;
    clamped.setMonoSumFrequency (500.0);
    EXPECT_EQ (clamped.monoSumFrequency(), 200.0);
    clamped.setMonoSumFrequency (5.0);
    EXPECT_EQ (clamped.monoSumFrequency(), 20.0);
}

TEST (WidthStage, SpaceLiftsOrLowersTheSideAroundThreeKilohertz)
{
    for (double space : { 100.0, -100.0, 50.0 })
    {
        auto s = preparedStage (0.0, space, 20.0);
        const double peak = 3.0 * space / 100.0;
        EXPECT_NEAR (sideGainDb (s, 3000.0), peak + splitDb (20.0, 3000.0), 2e-3) << space;
        // A peak, not a shelf: an octave and a half away much of it is gone.
        EXPECT_LT (std::abs (sideGainDb (s, 300.0)), 0.25 * std::abs (peak)) << space;
        EXPECT_LT (std::abs (sideGainDb (s, 20000.0)), 0.5 * std::abs (peak)) << space;
    }
}

TEST (WidthStage, WidthScalesTheSide)
{
    // Small-signal, the triode element has unity gain, so the side grows by 1 + width.
    for (double width : { 100.0, 50.0, -50.0 })
    {
        auto s = preparedStage (width, 0.0, 20.0);
        EXPECT_NEAR (sideGainDb (s, 2000.0, 0.01), 20.0 * std::log10 (1.0 + width / 100.0), 0.02) << width;
    }
}

TEST (WidthStage, WideAndSpaciousTogetherAreHeldToAProductOfOneTenth)
{
    auto s = preparedStage (50.0, 50.0);
    runTone (s, 0.3);
    EXPECT_NEAR (s.sideGainTarget(), 1.0 + std::sqrt (0.1), 1e-3);
    EXPECT_NEAR (s.spaceDbTarget(), 3.0 * std::sqrt (0.1), 3e-3);
    EXPECT_NEAR (s.triodeMixTarget(), std::sqrt (0.1), 1e-3);

    // Opposite signs are not limited.
    auto t = preparedStage (50.0, -50.0);
    runTone (t, 0.3);
    EXPECT_NEAR (t.sideGainTarget(), 1.5, 1e-3);
    EXPECT_NEAR (t.spaceDbTarget(), -1.5, 3e-3);
}

TEST (WidthStage, ControlsGlideAndMoveTheSideInTenthsOfAPercent)
{
    auto s = preparedStage();
    runTone (s, 0.01);
    s.setWidth (0.05);
    runTone (s, 0.2);
    EXPECT_EQ (s.widthAmount(), 0.0); // below the 0.1 % step: never sent

    s.setWidth (100.0);
    runTone (s, 0.005); // one time constant of the control glide
    EXPECT_NEAR (s.widthAmount(), 1.0 - std::exp (-1.0), 0.005);
    // The side gain follows with its own 5 ms glide, so it lags behind what was sent.
    EXPECT_LT (s.sideGain() - 1.0, 0.7 * s.widthAmount());
    runTone (s, 0.2);
    EXPECT_NEAR (s.sideGain(), 2.0, 1e-3); // within the last 0.1 % step
}

// A glide ends on its target exactly, not one 0.1 % step short: narrowing to -100 % from a running
// setting ends in identical channels, and 50 / -50 % ends at a side gain of 1.5 and -1.5 dB.
TEST (WidthStage, AGlideEndsExactlyOnItsTarget)
{
    struct Case { double fromWidth, fromSpace, toWidth, toSpace, sideGain, spaceDb; };
    const std::array<Case, 4> cases { {
        { 10.0, 10.0, -100.0, 0.0, 0.0, 0.0 },
        { 10.0, 10.0, 50.0, -50.0, 1.5, -1.5 },
        { 0.0, 0.0, 100.0, 100.0, 1.0 + std::sqrt (0.1), 3.0 * std::sqrt (0.1) },
        { -100.0, -100.0, 0.0, 0.0, 1.0, 0.0 },
    } };
    for (const auto& c : cases)
    {
        auto s = preparedStage (c.fromWidth, c.fromSpace, 20.0, true);
        runTone (s, 0.1);
        s.setWidth (c.toWidth);
        s.setSpace (c.toSpace);
        runTone (s, 0.3);
        EXPECT_EQ (s.widthAmount(), c.toWidth / 100.0) << c.toWidth;
        EXPECT_EQ (s.spaceAmount(), c.toSpace / 100.0) << c.toSpace;
        EXPECT_NEAR (s.sideGainTarget(), c.sideGain, 1e-15) << c.toWidth;
        EXPECT_NEAR (s.spaceDbTarget(), c.spaceDb, 1e-15) << c.toSpace;
    }

    // Glided down to -100 %, the channels end identical (noise and the triode included).
    auto s = preparedStage (10.0, 10.0, 20.0, true);
    runTone (s, 0.1);
    s.setWidth (-100.0);
    runTone (s, 0.5);
    for (int i = 0; i < 4800; ++i)
    {
        double l = 0.5 * std::sin (0.031 * i), r = 0.2 * std::cos (0.017 * i);
        s.processSample (l, r);
        ASSERT_EQ (l, r) << i;
    }
}

TEST (WidthStage, ARepreparationDuringAGlideStillReachesTheTarget)
{
    for (double newRate : { 48000.0, 96000.0 })
    {
        auto s = preparedStage();
        s.setWidth (100.0);
        s.setSpace (-60.0);
        runTone (s, 0.001); // cut the glide short
        ASSERT_LT (s.widthAmount(), 0.5);
        s.prepare (newRate);
        double l = 0.0, r = 0.0;
        s.processSample (l, r);
        EXPECT_EQ (s.widthAmount(), 1.0) << newRate;
        EXPECT_EQ (s.spaceAmount(), -0.6) << newRate;
        runTone (s, 0.2);
        EXPECT_NEAR (s.sideGain(), 2.0, 1e-6) << newRate;
    }
}

TEST (WidthStage, SettingsGivenBeforeTheFirstPreparationTakeEffect)
{
    WidthStage s;
    s.setWidth (-100.0);
    s.prepare (kRate);
    runTone (s, 0.3);
    EXPECT_EQ (s.sideGainTarget(), 0.0);
}

//==============================================================================
TEST (WidthStage, AutoGainBringsBackLevelChangesWithinOneAndAHalfDecibels)
{
    // A side-only tone widened (or narrowed) by a known amount; with the dead band of +-0.3 dB and
    // the limit of +-1.5 dB the applied gain settles as the table says.
    struct Case { double louderDb, expectedGain; };
    const std::array<Case, 5> cases { {
        { 0.2, 1.0 },
        { -0.25, 1.0 },
        { 1.0, std::pow (10.0, -1.0 / 20.0) },
        { 3.0, 0.8414 },
        { -3.0, 1.1885 },
    } };
    const double splitLossDb = 20.0 * std::log10 (2000.0 / std::hypot (2000.0, 20.0)); // 20 Hz mono sum
    for (const auto& c : cases)
    {
        const double width = 100.0 * (std::pow (10.0, (c.louderDb - splitLossDb) / 20.0) - 1.0);
        auto s = preparedStage (width, 0.0, 20.0);
        s.autoGainEnabled = true;
        for (int i = 0; i < static_cast<int> (5.0 * kRate); ++i)
        {
            const double x = 0.01 * std::sin (2.0 * kPi * 2000.0 * i / kRate);
            double l = x, r = -x;
            s.processSample (l, r);
        }
        EXPECT_NEAR (s.autoGainMemory().gain, c.expectedGain, 0.004) << c.louderDb;
        EXPECT_GE (s.autoGainMemory().gain, 0.8414 - 1e-9);
        EXPECT_LE (s.autoGainMemory().gain, 1.1885 + 1e-9);
    }
}

TEST (WidthStage, AutoGainStaysAtUnityWhenOffAndFollowsTheFingerprint)
{
    auto s = preparedStage (100.0);
    runTone (s, 2.0);
    EXPECT_NEAR (s.autoGainMemory().gain, 1.0, 1e-12);
    EXPECT_GT (s.autoGainMemory().outputLevel, s.autoGainMemory().inputLevel); // levels still follow

    s.setAutoGainMemory ({ 0.1, 0.2, 0.9 });
    s.captureSettingsFingerprint();
    s.resetAutoGainIfSettingsChanged();
    EXPECT_EQ (s.autoGainMemory().gain, 0.9);
    s.autoGainEnabled = true;
    s.resetAutoGainIfSettingsChanged();
    EXPECT_EQ (s.autoGainMemory().gain, 1.0);

    // A release keeps nothing of its own; a first preparation after it keeps what was restored.
    s.reset();
    EXPECT_EQ (s.autoGainMemory().inputLevel, 0.0);
    s.setAutoGainMemory ({ 0.1, 0.2, 0.9 });
    s.prepare (kRate);
    EXPECT_EQ (s.autoGainMemory().gain, 0.9);
}

TEST (WidthStage, SettingsHashCoversTheSettingsInOrder)
{
    WidthStage a;
    const auto base = a.settingsHash (false);
    std::vector<std::uint64_t> seen { base };
    auto expectNew = [&seen] (std::uint64_t h) {
        for (auto x : seen) EXPECT_NE (x, h);
        seen.push_back (h);
    };
    { WidthStage s; s.setWidth (10); expectNew (s.settingsHash (false)); }
    { WidthStage s; s.setSpace (10); expectNew (s.settingsHash (false)); }
    { WidthStage s; s.setMonoSumFrequency (150); expectNew (s.settingsHash (false)); }
    { WidthStage s; s.setEnabled (false); expectNew (s.settingsHash (false)); }
    WidthStage g;
    g.autoGainEnabled = true;
    EXPECT_EQ (g.settingsHash (false), base);
    EXPECT_NE (g.settingsHash (true), a.settingsHash (true));

    WidthStage c;
    c.setWidth (300.0);
    c.setSpace (-300.0);
    EXPECT_EQ (c.width(), 100.0);
    EXPECT_EQ (c.space(), -100.0);
}

//==============================================================================
TEST (WidthStage, SeededRunsRepeatAndSeedsDiffer)
{
    auto render = [] (std::uint64_t seed, bool noise) {
        WidthStage s;
        s.setSeed (seed, 1.0);
        s.setWidth (60.0);
        s.noiseEnabled = noise;
        s.prepare (kRate);
        std::vector<double> out;
        for (int i = 0; i < 9600; ++i)
        {
            double l = 0.4 * std::sin (0.02 * i), r = 0.1 * std::sin (0.05 * i);
            s.processSample (l, r);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };
    EXPECT_EQ (render (42, true), render (42, true));
    EXPECT_NE (render (42, true), render (43, true));
    EXPECT_NE (render (42, false), render (43, false)); // the tube itself differs too
}

TEST (WidthStage, ToleranceDrawsStayWithinTheirSpread)
{
    WidthStage nominal;
    nominal.setSeed (0xabcdefULL, 0.0);
    EXPECT_EQ (nominal.gridBias(), 0.15);
    EXPECT_EQ (nominal.triodeGain(), 1.0);

    for (std::uint64_t seed = 1; seed < 200; ++seed)
    {
        WidthStage s;
        s.setSeed (seed * 0x9E3779B97F4A7C15ULL, 1.0);
        ASSERT_GE (s.gridBias(), 0.13);
        ASSERT_LT (s.gridBias(), 0.17);
        ASSERT_GE (s.triodeGain(), 0.95);
        ASSERT_LT (s.triodeGain(), 1.05);
    }

    // A seed equal to the stage's salt draws from the fallback state, as from any non-zero state.
    WidthStage salted;
    salted.setSeed (0xcc59d25a401f0a6eULL, 1.0);
    const double u1 = uniformFromBits (splitMix64Mix (0x5a5a5a5a5a5a5a5aULL + kSplitMixGamma));
    EXPECT_DOUBLE_EQ (salted.gridBias(), 0.15 + 0.04 * u1 - 0.02);
}

TEST (WidthStage, NoiseStreamsAdvanceWhetherNoiseIsOnOrOff)
{
    // One stage hears the noise throughout, the other only from half a second on; once the DC
    // tracker has forgotten the difference, both carry the very same noise.
    auto heard = preparedStage (100.0, 0.0, 100.0, true);
    auto late = preparedStage (100.0, 0.0, 100.0, false);
    auto silent = preparedStage (100.0, 0.0, 100.0, false);
    double largestNoise = 0.0, largestDifference = 0.0;
    for (int i = 0; i < static_cast<int> (1.5 * kRate); ++i)
    {
        if (i == static_cast<int> (0.5 * kRate))
            late.noiseEnabled = true;
        double l1 = 0.0, r1 = 0.0, l2 = 0.0, r2 = 0.0, l3 = 0.0, r3 = 0.0;
        heard.processSample (l1, r1);
        late.processSample (l2, r2);
        silent.processSample (l3, r3);
        if (i > static_cast<int> (1.0 * kRate))
        {
            largestNoise = std::max (largestNoise, std::abs (l1 - l3));
            largestDifference = std::max (largestDifference, std::abs (l1 - l2));
        }
    }
    EXPECT_GT (largestNoise, 1e-7);
    EXPECT_LT (largestDifference, 1e-4 * largestNoise);

    // The age factor scales it.
    auto aged = preparedStage (100.0, 0.0, 100.0, true);
    aged.noiseLevel = 2.0;
    auto plain = preparedStage (100.0, 0.0, 100.0, true);
    double agedPeak = 0.0, plainPeak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        double l1 = 0.0, r1 = 0.0, l2 = 0.0, r2 = 0.0;
        aged.processSample (l1, r1);
        plain.processSample (l2, r2);
        agedPeak = std::max (agedPeak, std::abs (l1));
        plainPeak = std::max (plainPeak, std::abs (l2));
    }
    EXPECT_NEAR (agedPeak / plainPeak, 2.0, 0.05);
}

//==============================================================================
TEST (WidthStage, TheTriodeLoadsTheRailOnlyWhileItRuns)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    rail.setRippleOn (false);
    rail.reset();

    auto idle = preparedStage (0.0);
    idle.setSupplyRail (&rail);
    for (int i = 0; i < 4800; ++i)
    {
        double l = 0.3 * std::sin (0.05 * i), r = -l;
        idle.processSample (l, r);
        rail.processSample();
    }
    EXPECT_EQ (rail.smoothedLoad(), 0.0);
    EXPECT_EQ (idle.sagFactor(), 1.0); // at the nominal voltage

    // Another stage's load sags the rail: the triode's drive rises, within 1.1.
    for (int i = 0; i < 4800; ++i)
    {
        rail.addLoad (20.0);
        double l = 0.0, r = 0.0;
        idle.processSample (l, r);
        rail.processSample();
    }
    EXPECT_GT (idle.sagFactor(), 1.0);
    EXPECT_LE (idle.sagFactor(), 1.1);
    for (int i = 0; i < 48000; ++i)
        rail.processSample();

    auto wide = preparedStage (100.0);
    wide.setSupplyRail (&rail);
    for (int i = 0; i < 4800; ++i)
    {
        double l = 0.0, r = 0.0;
        wide.processSample (l, r);
        rail.processSample();
    }
    // At rest the triode draws its standing 0.04 x share.
    EXPECT_NEAR (rail.smoothedLoad(), 0.04, 1e-6);
}

TEST (WidthStage, DisablingFadesToTheDryInputInTwentyMilliseconds)
{
    auto s = preparedStage (80.0, 30.0);
    s.setEnabled (false);
    int samples = 0;
    while (s.rampPosition() > 0.0 && samples < 10000)
    {
        double l = 0.2, r = -0.1;
        s.processSample (l, r);
        ++samples;
    }
    EXPECT_EQ (samples, 960);
    double l = 0.3, r = -0.2;
    s.processSample (l, r);
    EXPECT_EQ (l, 0.3);
    EXPECT_EQ (r, -0.2);
}

TEST (WidthStage, LifeCycleAndRates)
{
    WidthStage s;
    EXPECT_FALSE (s.isPrepared());
    EXPECT_EQ (s.sampleRate(), 48000.0);
    s.prepare (800.0);
    EXPECT_EQ (s.sampleRate(), 1000.0);
    EXPECT_TRUE (s.isPrepared());
    s.reset();
    EXPECT_FALSE (s.isPrepared());

    // processBuffer on one channel runs it as both sides: a mono signal passes unchanged.
    auto m = preparedStage (70.0);
    std::vector<float> mono (256);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float> (0.5 * std::sin (0.1 * static_cast<double> (i)));
    const auto copy = mono;
    float* channels[] = { mono.data() };
    m.processBuffer (channels, 1, 256);
    for (std::size_t i = 0; i < mono.size(); ++i)
        ASSERT_NEAR (mono[i], copy[i], 1e-6);
}
