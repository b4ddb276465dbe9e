// Checks the five compressor models: contract, static slopes, times, link, limiters, ceiling, noise floors, seeding.

#include "circuits/dynamics/CompressorModelApy.h"
#include "circuits/dynamics/CompressorModelNevyManey.h"
#include "circuits/dynamics/CompressorModelSllAmok.h"
#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

using namespace velmar::circuits;
using namespace velmar::circuits::dynamics_test;

namespace
{
constexpr std::uint64_t kSeed = 0x5eed5eed12345678ULL;
constexpr std::uint32_t kSalt = 24697;

// The stage's routine: prepare, seed, then push every setting.
template <typename Model>
void configure (Model& m, double threshold, double ratio, double attack, double release, bool noise = false)
{
    m.prepare (kRate);
    m.setSeed (kSeed, kSalt, 0.0667);
    m.setThreshold (threshold);
    m.setRatio (ratio);
    m.setAttack (attack);
    m.setRelease (release);
    m.setSoft (true);
    m.setSidechainHighPass (120.0);
    m.setNoiseEnabled (noise);
}

// Builds model `index` and hands it to f, as the stages pick one per block.
template <typename F>
void forModel (int index, F&& f)
{
    switch (index)
    {
        case 0: { CompressorModel0 m; f (m); break; }
        case 1: { CompressorModel1 m; f (m); break; }
        case 2: { CompressorModel2 m; f (m); break; }
        case 3: { CompressorModel3 m; f (m); break; }
        default: { CompressorModel4 m; f (m); break; }
    }
}

double sine (double rmsDb, double hz, int n)
{
    return std::pow (10.0, rmsDb / 20.0) * std::sqrt (2.0) * std::sin (2.0 * kPi * hz * n / kRate);
}

struct Trace
{
    std::vector<double> left, right, reduction, leftReduction, rightReduction;
};

template <typename Model, typename Signal>
Trace render (Model& m, int n, Signal&& signal)
{
    Trace t;
    for (int i = 0; i < n; ++i)
    {
        double l, r;
        signal (i, l, r);
        double g = 0.0;
        m.processSample (l, r, g);
        t.left.push_back (l);
        t.right.push_back (r);
        t.reduction.push_back (g);
        t.leftReduction.push_back (m.leftGainReduction());
        t.rightReduction.push_back (m.rightGainReduction());
    }
    return t;
}

template <typename Model>
Trace renderTone (Model& m, double rmsDb, int n, bool rightToo = true)
{
    return render (m, n, [&] (int i, double& l, double& r) {
        l = sine (rmsDb, 1000.0, i);
        r = rightToo ? l : 0.0;
    });
}

// Steady reduction at a level: the mean over the second half of a one-second tone.
template <typename Model>
double steadyReduction (Model& m, double rmsDb)
{
    const auto t = renderTone (m, rmsDb, 48000);
    double sum = 0.0;
    for (std::size_t i = 24000; i < t.reduction.size(); ++i)
        sum += t.reduction[i];
    return sum / 24000.0;
}
} // namespace

//==============================================================================
// The contract, for every model

template <typename Model>
class CompressorModelContract : public ::testing::Test
{
};

using AllModels = ::testing::Types<CompressorModel0, CompressorModel1, CompressorModel2, CompressorModel3, CompressorModel4>;
TYPED_TEST_SUITE (CompressorModelContract, AllModels);

TYPED_TEST (CompressorModelContract, SilenceGivesNoReduction)
{
    TypeParam m;
    configure (m, -20.0, 4.0, 10.0, 200.0);
    const auto t = render (m, 48000, [] (int, double& l, double& r) { l = r = 0.0; });
    for (std::size_t i = 0; i < t.reduction.size(); ++i)
    {
        ASSERT_EQ (t.reduction[i], 0.0) << i;
        ASSERT_EQ (t.leftReduction[i], 0.0) << i;
        ASSERT_EQ (t.rightReduction[i], 0.0) << i;
    }
}

// The reading is the gain actually applied: output level = input level - reduction.
TYPED_TEST (CompressorModelContract, ReportedReductionIsTheAppliedGain)
{
    for (const double level : { -12.0, -6.0 })
    {
        TypeParam m;
        configure (m, -20.0, 4.0, 10.0, 200.0);
        if constexpr (std::is_same_v<TypeParam, CompressorModel2>)
            m.setLimiter (false);
        const auto t = renderTone (m, level, 48000);
        double in = 0.0, out = 0.0, reduction = 0.0;
        for (int i = 24000; i < 48000; ++i)
        {
            const double x = sine (level, 1000.0, i);
            in += x * x;
            out += t.left[static_cast<std::size_t> (i)] * t.left[static_cast<std::size_t> (i)];
            reduction += t.reduction[static_cast<std::size_t> (i)];
        }
        reduction /= 24000.0;
        EXPECT_GT (reduction, 2.0) << level;
        EXPECT_NEAR (10.0 * std::log10 (in / out), reduction, 0.3) << level;
    }
}

TYPED_TEST (CompressorModelContract, StereoLinkOnAndOff)
{
    for (const bool link : { true, false })
    {
        TypeParam m;
        configure (m, -20.0, 4.0, 10.0, 200.0);
        m.link = link;
        const auto t = renderTone (m, -6.0, 24000, false);
        const double left = t.leftReduction.back();
        const double right = t.rightReduction.back();
        EXPECT_GT (left, 3.0) << link;
        EXPECT_DOUBLE_EQ (t.reduction.back(), std::max (left, right)) << link;
        if (link)
            EXPECT_DOUBLE_EQ (right, left);
        else
            EXPECT_LT (right, 1e-9);
    }
}

TYPED_TEST (CompressorModelContract, DeterministicPerSeed)
{
    auto run = [] (std::uint64_t seed) {
        TypeParam m;
        configure (m, -20.0, 4.0, 10.0, 200.0, true);
        m.setSeed (seed, kSalt, 0.2);
        return renderTone (m, -6.0, 4800).left;
    };
    const auto a = run (kSeed);
    const auto b = run (kSeed);
    const auto c = run (kSeed ^ 0x1ULL);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, c);
}

// A shadow copy made mid-run continues exactly as the original.
TYPED_TEST (CompressorModelContract, CopyContinuesIdentically)
{
    TypeParam m;
    configure (m, -20.0, 4.0, 10.0, 200.0, true);
    renderTone (m, -6.0, 3000);
    TypeParam copy = m;
    auto signal = [] (int i, double& l, double& r) { l = sine (-3.0, 700.0, i); r = -0.5 * l; };
    EXPECT_EQ (render (m, 3000, signal).left, render (copy, 3000, signal).left);
}

// Noise off still advances the noise streams: switching it on gives the noise it always had.
TYPED_TEST (CompressorModelContract, NoiseSwitchShiftsNoSequence)
{
    TypeParam always, later;
    configure (always, -20.0, 4.0, 10.0, 200.0, true);
    configure (later, -20.0, 4.0, 10.0, 200.0, false);
    renderTone (always, -30.0, 2000);
    renderTone (later, -30.0, 2000);
    later.setNoiseEnabled (true);
    EXPECT_EQ (renderTone (always, -30.0, 2000).left, renderTone (later, -30.0, 2000).left);
}

TYPED_TEST (CompressorModelContract, ResetClearsTheRunningReduction)
{
    TypeParam m;
    configure (m, -20.0, 4.0, 10.0, 200.0);
    renderTone (m, 0.0, 9600);
    ASSERT_GT (m.gainReduction(), 5.0);
    m.reset();
    const auto t = render (m, 100, [] (int, double& l, double& r) { l = r = 0.0; });
    EXPECT_EQ (t.reduction.front(), 0.0);
    EXPECT_EQ (t.leftReduction.back(), 0.0);
}

// The band stages run a model for its reduction alone: the readings match the full run sample for
// sample, and a feed-forward model's readings do not depend on the sag factor it then never gets.
TYPED_TEST (CompressorModelContract, SidechainRunGivesTheFullRunsReadings)
{
    for (const bool link : { true, false })
        for (const double sag : { 1.0, 0.95, 1.05 })
        {
            TypeParam full, sidechain, unsagged;
            for (auto* m : { &full, &sidechain, &unsagged })
            {
                configure (*m, -20.0, 4.0, 5.0, 150.0, true);
                m->link = link;
                m->sagFactor = sag;
            }
            unsagged.sagFactor = 1.0;
            for (int i = 0; i < 9600; ++i)
            {
                const double x = sine (-6.0, 700.0, i) * (i < 4800 ? 1.0 : 0.1), y = 0.4 * x;
                double l = x, r = y, g = 0.0, gs = 0.0, gu = 0.0;
                full.processSample (l, r, g);
                sidechain.processSidechain (x, y, gs);
                unsagged.processSidechain (x, y, gu);
                ASSERT_EQ (gs, g) << link << " " << sag << " " << i;
                ASSERT_EQ (sidechain.leftGainReduction(), full.leftGainReduction()) << i;
                ASSERT_EQ (sidechain.rightGainReduction(), full.rightGainReduction()) << i;
                if constexpr (! TypeParam::sidechainHearsOutput)
                {
                    ASSERT_EQ (gu, g) << link << " " << sag << " " << i;
                }
            }
            EXPECT_GT (full.gainReduction(), 0.0);
        }
}

// For a stage that stops running the model: the readings go to 0, the running state does not.
TYPED_TEST (CompressorModelContract, ClearReportedReductionsKeepsTheRunningState)
{
    TypeParam m, untouched;
    configure (m, -20.0, 4.0, 10.0, 200.0);
    configure (untouched, -20.0, 4.0, 10.0, 200.0);
    renderTone (m, -6.0, 4800);
    renderTone (untouched, -6.0, 4800);
    const double overall = m.gainReduction();
    m.clearReportedReductions();
    EXPECT_EQ (m.leftGainReduction(), 0.0);
    EXPECT_EQ (m.rightGainReduction(), 0.0);
    EXPECT_EQ (m.gainReduction(), overall);
    EXPECT_EQ (renderTone (m, -6.0, 100).left, renderTone (untouched, -6.0, 100).left);
}

// The members a stage drives uniformly on whichever model is selected.
TYPED_TEST (CompressorModelContract, UniformMembersAndDefaults)
{
    TypeParam m;
    m.prepare (kRate);
    EXPECT_TRUE (m.link);
    EXPECT_EQ (m.sagFactor, 1.0);
    m.setAgeing (0.12, 0.15, 0.2);
    m.setNoiseGain (1.25);
    m.setNoiseEnabled (true);
    m.setAttack (1.0e6);
    m.setRelease (1.0e6);
    EXPECT_LE (m.attackSetting(), 500.0);
    EXPECT_LE (m.releaseSetting(), 8000.0);
    m.setAttack (0.0);
    m.setRelease (0.0);
    EXPECT_GT (m.attackSetting(), 0.0);
    EXPECT_GE (m.releaseSetting(), 5.0);
}

TYPED_TEST (CompressorModelContract, PrepareRaisesLowRates)
{
    TypeParam m;
    m.prepare (800.0);
    EXPECT_EQ (m.getSampleRate(), 1000.0);
    m.prepare (44100.0);
    EXPECT_EQ (m.getSampleRate(), 44100.0);
}

//==============================================================================
// Static curves and times

// Well above the knee a feed-forward model's reduction grows by 1 - 1/R per dB; "APY" hears its own
// output, so it grows by (1 - 1/R) / (2 - 1/R). ("Maney" mixes both paths through a power law.)
TEST (CompressorModels, StaticSlopeAboveTheKnee)
{
    struct Case { int model; double ratio, slope; };
    constexpr std::array<Case, 8> cases { {
        { 0, 2.0, 0.5 }, { 0, 4.0, 0.75 }, { 1, 2.0, 0.5 }, { 1, 4.0, 0.75 },
        { 2, 2.0, 0.5 }, { 2, 4.0, 0.75 }, { 4, 2.0, 0.5 / 1.5 }, { 4, 4.0, 0.75 / 1.75 },
    } };
    for (const auto& c : cases)
        forModel (c.model, [&] (auto& m) {
            configure (m, -30.0, c.ratio, 10.0, 200.0);
            if constexpr (std::is_same_v<std::decay_t<decltype (m)>, CompressorModel2>)
                m.setLimiter (false);
            const double low = steadyReduction (m, -14.0);
            const double high = steadyReduction (m, -8.0);
            EXPECT_NEAR ((high - low) / 6.0, c.slope, 0.03) << modelName (c.model) << " ratio " << c.ratio;
        });
}

// The models skip the logarithm below the knee: the shortcut gives the curve's own values on both
// sides of the knee's start, soft and hard, across the threshold range and down to silence.
TEST (CompressorModels, ReductionAtLevelFollowsTheCurve)
{
    struct Case { double threshold, ratio; bool soft; double knee; };
    constexpr std::array<Case, 6> cases { {
        { -60.0, 4.0, true, 8.0 }, { -6.0, 4.0, true, 5.0 }, { -6.0, 4.0, false, 5.0 },
        { 0.0, 20.0, false, 0.0 }, { 12.0, 3.0, true, 7.0 }, { -42.0, 50.0, true, 3.0 },
    } };
    for (const auto& c : cases)
    {
        GainComputer gc (c.threshold, c.ratio, c.soft, c.knee);
        gc.setThreshold (c.threshold);
        for (double dB = -200.0; dB <= 30.0; dB += 0.01)
        {
            const double level = std::pow (10.0, dB / 20.0);
            ASSERT_NEAR (reductionAtLevel (gc, level), gc.softKneeGain (compressorLevelDb (level)), 1e-9) << c.threshold << " " << dB;
            ASSERT_EQ (reductionAtLevel (gc, -level), reductionAtLevel (gc, level)) << dB;
        }
        EXPECT_EQ (reductionAtLevel (gc, 0.0), 0.0);
    }
}

TEST (CompressorModels, BelowThresholdNothingHappens)
{
    for (int model = 0; model < 5; ++model)
        forModel (model, [&] (auto& m) {
            configure (m, 0.0, 4.0, 10.0, 200.0);
            EXPECT_EQ (steadyReduction (m, -30.0), 0.0) << modelName (model);
        });
}

namespace
{
// A -6 dB tone for one second after silence, then silence.
template <typename Model>
Times measureTimes (Model& m)
{
    const int n = 48000;
    return timesOf (render (m, 5 * n, [&] (int i, double& l, double& r) { l = r = i < n ? sine (-6.0, 1000.0, i) : 0.0; }).reduction, n);
}
} // namespace

// Each model maps attack and release to its own detector times: ten times the setting gives
// clearly slower onsets and (within the models' clamps) about ten times slower releases.
TEST (CompressorModels, AttackAndReleaseTimesPerModel)
{
    struct Case { int model; double fastAttack, slowAttack, shortRelease, longRelease, releaseScaleLow, releaseScaleHigh; };
    constexpr std::array<Case, 5> cases { {
        { 0, 1.0, 10.0, 100.0, 1000.0, 8.0, 12.0 },
        { 1, 1.0, 10.0, 100.0, 1000.0, 8.0, 12.0 },
        { 2, 10.0, 100.0, 100.0, 1000.0, 3.0, 12.0 }, // its 100 ms RMS window dominates short times
        { 3, 6.0, 60.0, 200.0, 2000.0, 8.0, 12.0 },
        { 4, 1.0, 10.0, 100.0, 1000.0, 7.0, 12.0 },
    } };

    for (const auto& c : cases)
    {
        const char* name = modelName (c.model);
        Times fast {}, slow {}, shortRelease {}, longRelease {};
        auto measure = [&] (double attack, double release) {
            Times result {};
            forModel (c.model, [&] (auto& m) {
                configure (m, -20.0, 4.0, attack, release);
                if constexpr (std::is_same_v<std::decay_t<decltype (m)>, CompressorModel2>)
                    m.setLimiter (false); // the limiter's fixed peak detectors would set the onset
                result = measureTimes (m);
            });
            return result;
        };
        fast = measure (c.fastAttack, c.shortRelease);
        slow = measure (c.slowAttack, c.shortRelease);
        shortRelease = measure (c.fastAttack, c.shortRelease);
        longRelease = measure (c.fastAttack, c.longRelease);

        EXPECT_GT (fast.finalReduction, 3.0) << name;
        EXPECT_GT (slow.attack63Ms, 2.5 * fast.attack63Ms) << name;
        EXPECT_LT (slow.attack63Ms, 3.0 * c.slowAttack) << name;
        const double scale = longRelease.release37Ms / shortRelease.release37Ms;
        EXPECT_GT (scale, c.releaseScaleLow) << name;
        EXPECT_LT (scale, c.releaseScaleHigh) << name;
    }
}

// "Nevy" holds the released reduction at peak / 3 after one release time, "Maney" at
// peak / 2.35; the detectors' own release is faster, so the shaping sets the time. Both start
// a little late: the release begins only once the reduction leaves the hold window.
TEST (CompressorModels, ShapedReleaseTimes)
{
    for (const double release : { 200.0, 800.0 })
    {
        CompressorModel1 nevy;
        configure (nevy, -20.0, 4.0, 1.0, release);
        const auto t = measureTimes (nevy);
        EXPECT_GT (t.releaseThirdMs, release) << release;
        EXPECT_LT (t.releaseThirdMs, 1.15 * release) << release;

        CompressorModel3 maney;
        configure (maney, -20.0, 4.0, 6.0, release > 200.0 ? release : 200.0);
        const auto u = measureTimes (maney);
        const double maneyRelease = release > 200.0 ? release : 200.0;
        EXPECT_GT (u.release37Ms, 1.27 * maneyRelease) << release; // 1 / (1 + 1.35 d) = 0.368 at d = 1.27
        EXPECT_LT (u.release37Ms, 1.45 * maneyRelease) << release;
    }
}

// A setting beyond a model's range acts exactly as the range's end.
TEST (CompressorModels, SettersClampToEachModelsRange)
{
    enum Setter { attack, release, threshold, ratio, sidechain };
    struct Case { int model; Setter setter; double beyond, limit; };
    constexpr std::array<Case, 18> cases { {
        { 0, attack, 100.0, 30.0 }, { 0, attack, 0.01, 0.1 }, { 0, release, 5000.0, 2000.0 }, { 0, release, 1.0, 50.0 },
        { 1, attack, 0.5, 1.0 }, { 1, attack, 60.0, 30.0 }, { 1, release, 3000.0, 2000.0 },
        { 2, attack, 0.1, 0.5 }, { 2, attack, 300.0, 100.0 }, { 2, release, 10.0, 50.0 },
        { 3, attack, 1.0, 6.0 }, { 3, release, 100.0, 200.0 }, { 3, release, 9000.0, 8000.0 },
        { 4, attack, 0.01, 0.05 }, { 4, release, 1.0, 5.0 },
        { 0, threshold, -100.0, -60.0 }, { 1, ratio, 0.5, 1.0 }, { 4, sidechain, 5000.0, 1000.0 },
    } };

    for (const auto& c : cases)
    {
        auto run = [&] (double value) {
            std::vector<double> out;
            forModel (c.model, [&] (auto& m) {
                configure (m, -20.0, 4.0, 10.0, 200.0);
                switch (c.setter)
                {
                    case attack: m.setAttack (value); break;
                    case release: m.setRelease (value); break;
                    case threshold: m.setThreshold (value); break;
                    case ratio: m.setRatio (value); break;
                    case sidechain: m.setSidechainHighPass (value); break;
                }
                out = render (m, 9600, [] (int i, double& l, double& r) {
                    l = i < 4800 ? sine (-3.0, 1000.0, i) : 0.0;
                    r = 0.5 * l;
                }).left;
            });
            return out;
        };
        EXPECT_EQ (run (c.beyond), run (c.limit)) << modelName (c.model) << " setter " << c.setter << " " << c.beyond;
    }
}

//==============================================================================
// Nevy and Maney

TEST (CompressorModels, NevyReductionCeiling)
{
    struct Case { double computed, expected; };
    constexpr std::array<Case, 5> cases { { { 10.0, 10.0 }, { 18.0, 18.0 }, { 21.0, 18.0 + 3.0 * (1.0 - 0.36787944117144233) },
                                            { 30.0, 20.945053 }, { 200.0, 21.0 } } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (nevyReductionCeiling (c.computed), c.expected, 1e-5) << c.computed;
        EXPECT_LE (nevyReductionCeiling (c.computed), 21.0);
    }

    // Driven far past it: the model never reduces by 21 dB or more.
    CompressorModel1 m;
    configure (m, -60.0, 100.0, 1.0, 200.0);
    const auto t = renderTone (m, 0.0, 24000);
    double most = 0.0;
    for (double g : t.reduction)
        most = std::max (most, g);
    EXPECT_LT (most, 21.0);
    EXPECT_GT (most, 20.5);
}

TEST (ReleaseShaper, HoldWindowAndCurves)
{
    const double rate = 1000.0, releaseMs = 200.0; // one sample per millisecond
    const double scale = ReleaseShaper::elapsedScale (rate, releaseMs);
    ReleaseShaper s;
    EXPECT_EQ (s.process (12.0, 1.5, ReleaseShaper::Curve::nevy, scale), 12.0);
    EXPECT_EQ (s.process (11.0, 1.5, ReleaseShaper::Curve::nevy, scale), 11.0); // inside the window
    EXPECT_EQ (s.process (6.0, 1.5, ReleaseShaper::Curve::nevy, scale), 12.0);  // release starts at the peak

    double shaped = 0.0;
    for (int i = 0; i < 200; ++i)
        shaped = s.process (0.5, 1.5, ReleaseShaper::Curve::nevy, scale);
    EXPECT_NEAR (shaped, 4.0, 1e-9); // peak / 3 after one release time
    for (int i = 0; i < 2000; ++i)
        shaped = s.process (0.5, 1.5, ReleaseShaper::Curve::nevy, scale);
    EXPECT_EQ (shaped, 0.5); // the curve has fallen below the input

    ReleaseShaper maney;
    maney.process (10.0, 0.3, ReleaseShaper::Curve::maney, scale);
    EXPECT_EQ (maney.process (9.75, 0.3, ReleaseShaper::Curve::maney, scale), 9.75);
    maney.process (0.0, 0.3, ReleaseShaper::Curve::maney, scale);
    double before = 0.0, after = 0.0;
    for (int i = 1; i <= 800; ++i)
    {
        const double v = maney.process (0.0, 0.3, ReleaseShaper::Curve::maney, scale);
        if (i == 339)
            before = v;
        if (i == 340)
            after = v; // d = 1.7: the two pieces meet
    }
    EXPECT_NEAR (before, after, 0.01);
    EXPECT_NEAR (after, 10.0 / 3.295, 1e-6);
    EXPECT_EQ (maney.process (0.0, 0.3, ReleaseShaper::Curve::maney, scale), 0.0); // d >= 4
}

// Maney's saturation bends negative half-waves only: positive samples are the pure gain.
TEST (CompressorModels, ManeySaturationLeavesPositiveSamplesUntouched)
{
    CompressorModel3 m;
    configure (m, -30.0, 4.0, 6.0, 400.0);
    int positives = 0, negatives = 0;
    for (int i = 0; i < 24000; ++i)
    {
        const double x = sine (-3.0, 1000.0, i);
        double l = x, r = x, g = 0.0;
        m.processSample (l, r, g);
        const double gain = std::pow (10.0, -m.leftGainReduction() / 20.0);
        if (x > 0.0)
        {
            ++positives;
            ASSERT_NEAR (l, x * gain, 1e-5 * std::fabs (x * gain)) << i;
        }
        else if (x < -0.5 && m.leftGainReduction() > 1.0)
        {
            ++negatives;
            ASSERT_LT (l, x * gain) << i; // pushed further from zero
        }
    }
    EXPECT_GT (positives, 1000);
    EXPECT_GT (negatives, 1000);
}

TEST (CompressorModels, ManeyLinkedRunsOnTheLouderChannel)
{
    CompressorModel3 linked, unlinked;
    configure (linked, -20.0, 4.0, 6.0, 400.0);
    configure (unlinked, -20.0, 4.0, 6.0, 400.0);
    unlinked.link = false;
    auto rightOnly = [] (int i, double& l, double& r) { l = 0.0; r = sine (-6.0, 1000.0, i); };
    render (linked, 24000, rightOnly);
    render (unlinked, 24000, rightOnly);
    EXPECT_GT (linked.leftGainReduction(), 3.0);
    EXPECT_EQ (linked.leftGainReduction(), linked.rightGainReduction());
    EXPECT_GT (unlinked.rightGainReduction(), 3.0);
    EXPECT_EQ (unlinked.leftGainReduction(), 0.0);
}

//==============================================================================
// Amok

// With ratio 1 the main computer does nothing, so what remains is the fixed ratio-20 limiter at
// threshold + 6 dB on the sine's peak, read by the 0.197 ms peak detectors.
TEST (CompressorModels, AmokLimiterActsAtRatio20AboveThresholdPlus6)
{
    struct Case { double rmsDb; };
    constexpr std::array<Case, 4> cases { { { -20.0 }, { -12.0 }, { -6.0 }, { 0.0 } } };
    const double threshold = -24.0;
    for (const auto& c : cases)
    {
        CompressorModel2 on, off;
        configure (on, threshold, 1.0, 10.0, 200.0);
        configure (off, threshold, 1.0, 10.0, 200.0);
        off.setLimiter (false);
        const double peakDb = c.rmsDb + 3.0103;
        EXPECT_NEAR (steadyReduction (on, c.rmsDb), 0.95 * (peakDb - (threshold + 6.0)), 0.3) << c.rmsDb;
        EXPECT_EQ (steadyReduction (off, c.rmsDb), 0.0) << c.rmsDb;
    }
}

// A 2 ms burst over silence is too short for the RMS detectors but not for the limiter.
TEST (CompressorModels, AmokLimiterCatchesShortPeaks)
{
    auto peakReduction = [] (bool limiter) {
        CompressorModel2 m;
        configure (m, -20.0, 4.0, 10.0, 200.0);
        m.setLimiter (limiter);
        const auto t = render (m, 4800, [] (int i, double& l, double& r) { l = r = i >= 2400 && i < 2496 ? sine (0.0, 2000.0, i) : 0.0; });
        double most = 0.0;
        for (double g : t.reduction)
            most = std::max (most, g);
        return most;
    };
    const double with = peakReduction (true);
    const double without = peakReduction (false);
    EXPECT_GT (with, 10.0);
    EXPECT_LT (without, 0.5 * with);
}

TEST (CompressorModels, AmokThresholdMovesTheLimiterWithIt)
{
    CompressorModel2 m;
    m.setThreshold (-10.0);
    EXPECT_EQ (m.limiterComputer().getThreshold(), -4.0);
    m.setThreshold (9.0);
    EXPECT_EQ (m.computer().getThreshold(), 9.0);
    EXPECT_EQ (m.limiterComputer().getThreshold(), 12.0);
    m.setRatio (8.0);
    EXPECT_EQ (m.limiterComputer().getRatio(), 20.0);
}

//==============================================================================
// SLL and Amok ageing and sag reach the VCA cells

TEST (CompressorModels, VcaModelsPassAgeingToTheirCells)
{
    CompressorModel0 sll;
    CompressorModel2 amok;
    sll.setAgeing (0.12, 0.15, 0.2);
    amok.setAgeing (0.05, 0.05, 0.1);
    EXPECT_EQ (sll.cells().getSecondOrderAmount(), 0.15);
    EXPECT_EQ (sll.cells().getWanderAmount(), 0.2);
    EXPECT_EQ (amok.cells().getSecondOrderAmount(), 0.05);
    EXPECT_EQ (amok.cells().getWanderAmount(), 0.1);
    EXPECT_EQ (sll.cells().getType(), 1);
    EXPECT_EQ (amok.cells().getType(), 0);

    // Each sample the cells' distortion amount = clamp(clamp(sag - 1, 0, 0.2) + ageing, 0, 0.32).
    struct Case { double sag, ageing, expected; };
    constexpr std::array<Case, 4> cases { { { 1.0, 0.0, 0.0 }, { 1.05, 0.12, 0.17 }, { 1.5, 0.12, 0.32 }, { 0.9, 0.05, 0.05 } } };
    for (const auto& c : cases)
    {
        CompressorModel0 m;
        m.setAgeing (c.ageing, 0.0, 0.0);
        m.sagFactor = c.sag;
        double l = 0.1, r = 0.1, g = 0.0;
        m.processSample (l, r, g);
        EXPECT_NEAR (m.cells().getDistortionAmount(), c.expected, 1e-12) << c.sag << " " << c.ageing;
    }
}

TEST (CompressorModels, NoiseRoutingAndNoiseGain)
{
    auto noiseRms = [] (int model, double noiseGain, bool noise) {
        double sum = 0.0, mean = 0.0;
        std::vector<double> out;
        forModel (model, [&] (auto& m) {
            configure (m, -20.0, 4.0, 10.0, 200.0, noise);
            m.setNoiseGain (noiseGain);
            out = render (m, 48000, [] (int, double& l, double& r) { l = r = 0.0; }).left;
        });
        for (double v : out)
            mean += v;
        mean /= static_cast<double> (out.size());
        for (double v : out)
            sum += (v - mean) * (v - mean);
        return std::sqrt (sum / static_cast<double> (out.size()));
    };
    for (const int model : { 0, 1, 2, 3 })
    {
        const double base = noiseRms (model, 1.0, true);
        EXPECT_GT (base, 0.0) << model;
        EXPECT_NEAR (noiseRms (model, 1.6, true) / base, 1.6, 1e-6) << model;
        EXPECT_LT (noiseRms (model, 1.0, false), 1e-15) << model; // the feedthrough alone is constant
    }
    EXPECT_EQ (noiseRms (4, 1.0, true), 0.0); // "APY" has no noise of its own
}

// The absolute noise floors, from the figures of each model: the VCA cells' -98 dB floor (0.7 white
// + 0.3 pink) rising by 4 dB·sqrt(min(20|y|, 1)) with the cell output y, "Nevy"'s 4.4668e-8
// (-147 dB, pink mix 0.6) and "Maney"'s 1.2589e-6 (-118 dB, pink mix 0.9), both 1.5 times as high
// from |output| >= 0.5 on. Silent, the VCA output is the feedthrough 1e-4·w (w 1.0 for "SLL"'s
// type 1 cell, 0.5 for "Amok"'s type 0); a steady 0.6 (no reduction at a 12 dB threshold) is
// loud enough for the full rise.
TEST (CompressorModels, AbsoluteNoiseFloors)
{
    // RMS per unit level of Gaussian deviates (standard deviation 1/sqrt3) blended with their pink
    // filtering by the mix h, from the blend's impulse response.
    auto blendRms = [] (double h) {
        PinkNoiseFilter pink;
        pink.setAmount (h);
        double energy = 0.0;
        for (int i = 0; i < 200000; ++i)
        {
            const double v = pink.process (i == 0 ? 1.0 : 0.0);
            energy += v * v;
        }
        return std::sqrt (energy / 3.0);
    };
    auto vcaFloor = [] (double y) { return std::pow (10.0, (-98.0 + 4.0 * std::sqrt (std::min (20.0 * y, 1.0))) / 20.0); };

    struct Case { int model; double input, level, pinkMix; };
    const std::array<Case, 8> cases { {
        { 0, 0.0, vcaFloor (1e-4), 0.3 }, { 0, 0.6, vcaFloor (1.0), 0.3 },
        { 2, 0.0, vcaFloor (0.5e-4), 0.3 }, { 2, 0.6, vcaFloor (1.0), 0.3 },
        { 1, 0.0, 4.4668e-8, 0.6 }, { 1, 0.6, 1.5 * 4.4668e-8, 0.6 },
        { 3, 0.0, 1.2589e-6, 0.9 }, { 3, 0.6, 1.5 * 1.2589e-6, 0.9 },
    } };
    const int settle = 12000, n = 1 << 17;
    for (const auto& c : cases)
        forModel (c.model, [&] (auto& m) {
            configure (m, 12.0, 4.0, 10.0, 200.0, true);
            const auto t = render (m, settle + n, [&] (int, double& l, double& r) { l = r = c.input; });
            for (const auto* channel : { &t.left, &t.right })
            {
                const std::vector<double> tail (channel->begin() + settle, channel->end());
                double mean = 0.0, sum = 0.0;
                for (double v : tail)
                    mean += v / n;
                for (double v : tail)
                    sum += (v - mean) * (v - mean);
                const double measuredDb = 10.0 * std::log10 (sum / n);
                EXPECT_NEAR (measuredDb, 20.0 * std::log10 (c.level * blendRms (c.pinkMix)), 0.35)
                    << modelName (c.model) << " at " << c.input;
            }
        });
}

// "Maney"'s detector cell is driven by 2.1 x the input plus 2.9 x its own output, through a 1.5
// power: its level in dB is 1.5 (A + 20 log10 (2.1 + 2.9 G)) plus a constant, for an input
// amplitude A in dB and the applied gain G. Well above the knee the reduction r = (1 - 1/R)
// (level - T), so the reduction measured at one level predicts the reduction 6 and
// 12 dB higher; the feedback share makes the slope flatter the less gain is left.
TEST (CompressorModels, ManeyStaticSlopeFollowsItsFeedbackWeighting)
{
    auto feedbackTermDb = [] (double reduction) { return 20.0 * std::log10 (2.1 + 2.9 * std::pow (10.0, -reduction / 20.0)); };
    for (const double ratio : { 2.0, 4.0, 10.0 })
    {
        const double k = 1.0 - 1.0 / ratio;
        std::array<double, 3> measured {};
        for (std::size_t i = 0; i < measured.size(); ++i)
        {
            CompressorModel3 m;
            configure (m, -60.0, ratio, 25.0, 400.0);
            measured[i] = steadyReduction (m, -30.0 + 6.0 * static_cast<double> (i));
        }
        ASSERT_GT (measured[0], 6.0) << "well above the knee from the lowest level on";
        for (std::size_t i = 1; i < measured.size(); ++i)
        {
            // Solve r = r0 + 1.5 k (rise + feedback term (r) - feedback term (r0)) by iteration.
            const double rise = 6.0 * static_cast<double> (i);
            double predicted = measured[0];
            for (int step = 0; step < 100; ++step)
                predicted = measured[0] + 1.5 * k * (rise + feedbackTermDb (predicted) - feedbackTermDb (measured[0]));
            EXPECT_NEAR (measured[i], predicted, 0.05) << "ratio " << ratio << ", +" << rise << " dB";
        }
    }
}

//==============================================================================
// APY

TEST (CompressorModels, ApyAddsNothingWithoutReduction)
{
    CompressorModel4 m;
    configure (m, 0.0, 4.0, 10.0, 200.0);
    for (int i = 0; i < 24000; ++i)
    {
        const double x = sine (-20.0, 440.0, i);
        double l = x, r = -x, g = 0.0;
        m.processSample (l, r, g);
        ASSERT_EQ (l, x);
        ASSERT_EQ (r, -x);
    }
}

TEST (CompressorModels, ApySettersAndLimiterFlag)
{
    CompressorModel4 m;
    m.prepare (kRate);
    m.setThreshold (-10.0);
    EXPECT_EQ (m.limiterComputer().getThreshold(), -4.0);
    m.setThreshold (20.0);
    EXPECT_EQ (m.computer().getThreshold(), 12.0);
    EXPECT_EQ (m.limiterComputer().getThreshold(), 12.0);

    struct Case { double ratio; bool active; };
    constexpr std::array<Case, 4> cases { { { 0.5, false }, { 9.9, false }, { 10.0, true }, { 20.0, true } } };
    for (const auto& c : cases)
    {
        m.setRatio (c.ratio);
        EXPECT_EQ (m.isLimiterActive(), c.active) << c.ratio;
    }
    EXPECT_EQ (m.ratioSetting(), 20.0);

    m.setSoft (false);
    EXPECT_FALSE (m.computer().isSoft());
    EXPECT_EQ (m.computer().getKneeWidth(), 6.0);
}

// Built as its algorithm says: the ratio-20 computer sits 6 dB above the threshold, so below about
// 114 dB over the threshold it never asks for more than the ratio-10 main computer already gives,
// and ratio 10 compresses like 9.9. Only where the limiter threshold is clamped to the main one
// (a main threshold above +6 dB) does it take over.
TEST (CompressorModels, ApyLimiterTakesPartOnlyAsWritten)
{
    auto reductionAt = [] (double threshold, double ratio, double rmsDb) {
        CompressorModel4 m;
        configure (m, threshold, ratio, 10.0, 200.0);
        return steadyReduction (m, rmsDb);
    };

    const double r99 = reductionAt (-20.0, 9.9, 0.0);
    const double r10 = reductionAt (-20.0, 10.0, 0.0);
    EXPECT_GT (r10, 8.0);
    EXPECT_NEAR (r10, r99, 0.05 * r99);

    const double clamped99 = reductionAt (12.0, 9.9, 30.0);
    const double clamped10 = reductionAt (12.0, 10.0, 30.0);
    EXPECT_GT (clamped10, clamped99 + 0.2);
}

TEST (CompressorModels, ApySeedDrawsSaturationTolerances)
{
    CompressorModel4 a, b;
    a.setSeed (kSeed, 45552, 1.0);
    b.setSeed (kSeed, 45552, 0.0);
    EXPECT_NE (a.leftTolerance(), a.rightTolerance());
    EXPECT_NEAR (a.leftTolerance(), 1.0, 0.08);
    EXPECT_NEAR (a.rightTolerance(), 1.0, 0.08);
    EXPECT_EQ (b.leftTolerance(), 1.0);
}
