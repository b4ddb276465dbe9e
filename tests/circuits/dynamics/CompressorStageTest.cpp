// Checks the main compressor stage: times per model, link, parallel mix, the threshold bypass and its readings and rail load, make-up, auto-gain, fingerprints, seeding and shadows.

#include "circuits/dynamics/CompressorStage.h"
#include "circuits/context/SupplyRailModel.h"
#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

using namespace velmar::circuits;
using namespace velmar::circuits::dynamics_test;

static_assert (std::is_trivially_copyable_v<CompressorStage>, "a shadow copy must be a plain assignment");

namespace
{
constexpr std::uint64_t kSeed = 0x5eed5eed12345678ULL;
const double kThreshold5p8 = snappedThreshold (5.8f);
const double kThreshold5p9 = snappedThreshold (5.9f);

double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

// A compressing stage with everything that would blur the measurements switched off.
CompressorStage makeStage (int model, double threshold = -20.0, double ratio = 4.0, double parallel = 1.0)
{
    CompressorStage s;
    s.setSeed (kSeed, 0.0667);
    s.setModel (model);
    s.setThreshold (threshold);
    s.setRatio (ratio);
    s.setMakeup (0.0);
    s.setParallel (parallel);
    s.setNoiseEnabled (false);
    s.prepare (kRate);
    s.snapToTargets();
    return s;
}

struct Rms
{
    double dry = 0.0, wet = 0.0;
    int n = 0;
    void add (double x, double y) { dry += x * x; wet += y * y; ++n; }
    double gainDb() const { return 10.0 * std::log10 (wet / dry); }
};

// Runs `seconds` of a stereo tone and returns the output-over-input level of each channel.
std::array<Rms, 2> runTone (CompressorStage& s, double seconds, double leftAmplitude, double rightAmplitude,
                            double hz = 1000.0, SupplyRailModel* rail = nullptr, double measureFrom = 0.5)
{
    std::array<Rms, 2> rms;
    const int n = static_cast<int> (seconds * kRate);
    for (int i = 0; i < n; ++i)
    {
        const double x = tone (leftAmplitude, hz, i), y = tone (rightAmplitude, hz, i);
        double l = x, r = y;
        s.processSample (l, r);
        if (rail != nullptr)
            rail->processSample();
        if (i >= static_cast<int> (measureFrom * n))
        {
            rms[0].add (x, l);
            rms[1].add (y, r);
        }
    }
    return rms;
}
} // namespace

//==============================================================================
// Times and link, per model

// The stage hands attack and release to the active model as they are (the calibration raises a
// -13 dB tone to -6 dB at the model); fast attack caps the onset at the 1 ms one.
TEST (CompressorStage, AttackAndReleaseTimesPerModel)
{
    struct Case { int model; double fastAttack, slowAttack, shortRelease, longRelease, releaseScaleLow; };
    constexpr std::array<Case, 5> cases { {
        { 0, 1.0, 10.0, 100.0, 1000.0, 7.0 },
        { 1, 1.0, 10.0, 100.0, 1000.0, 7.0 },
        { 2, 10.0, 100.0, 100.0, 1000.0, 3.0 }, // its 100 ms RMS window dominates short times
        { 3, 6.0, 60.0, 200.0, 2000.0, 7.0 },
        { 4, 1.0, 10.0, 100.0, 1000.0, 6.0 },
    } };

    for (const auto& c : cases)
    {
        const char* name = modelName (c.model);
        auto measure = [&] (double attack, double release, bool fastAttack) {
            auto s = makeStage (c.model);
            s.setAmokLimiter (false); // the limiter's fixed peak detectors would set the onset
            s.setAttack (attack);
            s.setRelease (release);
            s.setFastAttack (fastAttack);
            return measureStageTimes (s, [] (int i) { return tone (rmsDbAmplitude (-13.0), 1000.0, i); });
        };
        const Times fast = measure (c.fastAttack, c.shortRelease, false);
        const Times slow = measure (c.slowAttack, c.shortRelease, false);
        const Times slowCapped = measure (c.slowAttack, c.shortRelease, true);
        const Times longRelease = measure (c.fastAttack, c.longRelease, false);

        EXPECT_GT (fast.finalReduction, 3.0) << name;
        EXPECT_GT (slow.attack63Ms, 2.5 * fast.attack63Ms) << name;
        EXPECT_LT (slow.attack63Ms, 3.0 * c.slowAttack) << name;
        EXPECT_LT (slowCapped.attack63Ms, 0.6 * slow.attack63Ms) << name;
        const double scale = longRelease.release37Ms / fast.release37Ms;
        EXPECT_GT (scale, c.releaseScaleLow) << name;
        EXPECT_LT (scale, 12.0) << name;
    }
}

// A loud left and a quiet right channel: linked, the right channel is turned down with the left;
// unlinked, it passes at its own (zero) reduction.
TEST (CompressorStage, StereoLinkOnAndOff)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
    {
        const char* name = modelName (model);
        for (const bool link : { true, false })
        {
            auto s = makeStage (model);
            s.setLink (link);
            s.setAttack (5.0);
            const auto rms = runTone (s, 1.0, rmsDbAmplitude (-6.0), rmsDbAmplitude (-50.0));

            EXPECT_GT (s.leftGainReduction(), 4.0) << name;
            if (link)
            {
                EXPECT_NEAR (s.rightGainReduction(), s.leftGainReduction(), 1e-9) << name;
                EXPECT_NEAR (rms[1].gainDb(), -s.leftGainReduction(), 1.5) << name;
            }
            else
            {
                EXPECT_LT (s.rightGainReduction(), 0.1) << name;
                EXPECT_NEAR (rms[1].gainDb(), 0.0, 0.3) << name;
            }
        }
    }
}

//==============================================================================
// Parallel, bypass and make-up

// Parallel 0 is the dry signal exactly; 1 is the compressed one; 0.5 the linear mix of the two.
TEST (CompressorStage, ParallelAmountMixesLinearly)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
    {
        const char* name = modelName (model);
        auto dry = makeStage (model, -20.0, 4.0, 0.0);
        dry.setMakeup (6.0);
        dry.snapToTargets();
        for (int i = 0; i < 24000; ++i)
        {
            const double x = tone (0.7, 1000.0, i), y = tone (0.3, 700.0, i);
            double l = x, r = y;
            dry.processSample (l, r);
            ASSERT_EQ (l, x) << name;
            ASSERT_EQ (r, y) << name;
        }

        auto full = makeStage (model, -20.0, 4.0, 1.0);
        const double fullDb = runTone (full, 1.0, 0.7, 0.7)[0].gainDb();
        EXPECT_NEAR (fullDb, -full.gainReduction(), 1.5) << name;

        auto half = makeStage (model, -20.0, 4.0, 0.5);
        const double halfDb = runTone (half, 1.0, 0.7, 0.7)[0].gainDb();
        EXPECT_NEAR (halfDb, toDb (0.5 + 0.5 * std::pow (10.0, fullDb / 20.0)), 0.5) << name;
    }
}

// 5.9 (as the parameter's float 5.89999962) and 6 dB bypass the model, 5.8 dB does not. In bypass
// the readings are 0, the output is the dry signal and the rail carries only the level and idle
// current (no reduction term).
TEST (CompressorStage, ThresholdBypass)
{
    struct Case { double threshold; bool bypassed; };
    ASSERT_LT (kThreshold5p9, 5.9); // the snapped value the parameter really gives
    const std::array<Case, 4> cases { { { kThreshold5p9, true }, { 6.0, true }, { 5.9, true }, { kThreshold5p8, false } } };

    for (int model = 0; model < CompressorStage::numModels; ++model)
        for (const auto& c : cases)
        {
            const char* name = modelName (model);
            SupplyRailModel rail;
            rail.prepare (kRate);
            auto s = makeStage (model, c.threshold, 20.0);
            s.setSupplyRail (&rail);
            EXPECT_EQ (s.isBypassed(), c.bypassed) << name << " " << c.threshold;

            const auto rms = runTone (s, 0.5, 1.5, 1.5, 1000.0, &rail);
            if (c.bypassed)
            {
                EXPECT_EQ (s.gainReduction(), 0.0) << name;
                EXPECT_EQ (s.leftGainReduction(), 0.0) << name;
                EXPECT_EQ (s.rightGainReduction(), 0.0) << name;
                EXPECT_NEAR (rms[0].gainDb(), 0.0, 1e-9) << name;
                // Level and idle terms of both channels, with the load's 5 ms smoothing ripple.
                EXPECT_NEAR (rail.smoothedLoad(), 0.01 * 2.0 * 1.5 * 2.0 / kPi + 0.01, 0.003) << name;
            }
            else
            {
                EXPECT_GT (s.gainReduction(), 0.5) << name << " " << c.threshold;
                EXPECT_GT (rail.smoothedLoad(), 0.01 * 2.0 * 1.5 * 2.0 / kPi + 0.01 + 0.025 * 2.0 * 0.5) << name;
            }
        }
}

// Entering the bypass while compressing: the readings drop to 0 at once and the rail's load falls
// to the level and idle current, instead of keeping the model's last reduction term.
TEST (CompressorStage, BypassLeavesNoLingeringReadingsOrReductionCurrent)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
    {
        const char* name = modelName (model);
        SupplyRailModel rail;
        rail.prepare (kRate);
        auto s = makeStage (model, -12.0, 8.0);
        s.setSupplyRail (&rail);
        runTone (s, 0.5, 0.8, 0.8, 1000.0, &rail);
        ASSERT_GT (s.leftGainReduction(), 1.0) << name;
        const double compressingLoad = rail.smoothedLoad();
        ASSERT_GT (compressingLoad, 0.05) << name;

        s.setThreshold (kThreshold5p9);
        double l = 0.5, r = 0.5;
        s.processSample (l, r);
        EXPECT_EQ (s.gainReduction(), 0.0) << name;
        EXPECT_EQ (s.leftGainReduction(), 0.0) << name;
        EXPECT_EQ (s.rightGainReduction(), 0.0) << name;
        EXPECT_EQ (s.autoGainMemory(), 0.0) << name;

        for (int i = 0; i < 9600; ++i)
        {
            double dl = 0.8, dr = 0.8;
            s.processSample (dl, dr);
            rail.processSample();
        }
        EXPECT_NEAR (rail.smoothedLoad(), 2.0 * (0.01 * 0.8 + 0.005), 1e-9) << name;
    }
}

// In bypass the model stands still but the stage still draws, per channel, 0.01 per unit of signal
// plus 0.005 idle, scaled by the enable ramp, with the signed signal terms; switched off it draws
// nothing. A steady input lets the rail's smoothed loads settle on the currents themselves.
TEST (CompressorStage, BypassDrawsTheLevelAndIdleCurrent)
{
    struct Case { double threshold, x, y; bool enabled; double left, right, signedSum; };
    const std::array<Case, 5> cases { {
        { 6.0, 0.5, -0.25, true, 0.01, 0.0075, 0.0025 },
        { kThreshold5p9, 0.5, -0.25, true, 0.01, 0.0075, 0.0025 },
        { 6.0, 0.0, 0.0, true, 0.005, 0.005, 0.0 },
        { 6.0, -1.0, -1.0, true, 0.015, 0.015, -0.02 },
        { 6.0, 0.5, -0.25, false, 0.0, 0.0, 0.0 },
    } };
    for (int model : { 0, 3 })
        for (const auto& c : cases)
        {
            SupplyRailModel rail;
            rail.prepare (kRate);
            auto s = makeStage (model, c.threshold);
            s.setEnabled (c.enabled);
            s.snapToTargets();
            s.setSupplyRail (&rail);
            ASSERT_TRUE (s.isBypassed());
            for (int i = 0; i < 9600; ++i)
            {
                double l = c.x, r = c.y;
                s.processSample (l, r);
                rail.processSample();
            }
            const auto& rp = rail.currentParameters();
            const double leftMinusRight = (rail.positiveRailRight() - rail.positiveRailLeft()) / (2.0 * rp.sourceResistance * 0.1);
            SCOPED_TRACE (::testing::Message() << modelName (model) << " threshold " << c.threshold << " in " << c.x << ", " << c.y);
            EXPECT_NEAR (rail.smoothedLoad(), c.left + c.right, 1e-9);
            EXPECT_NEAR (leftMinusRight, c.left - c.right, 1e-9);
            EXPECT_NEAR (rail.supplyModulation(), c.signedSum * rp.modulationGain, 1e-15);
        }
}

// Make-up applies in bypass too, scaled by the parallel amount (the mix is linear).
TEST (CompressorStage, MakeupInBypass)
{
    struct Case { double makeup, parallel, expectedGain; };
    constexpr std::array<Case, 4> cases { {
        { 6.0, 1.0, 1.9952623149688795 },
        { 6.0, 0.5, 0.5 * 1.9952623149688795 + 0.5 },
        { -12.0, 1.0, 0.25118864315095796 },
        { 12.0, 0.0, 1.0 },
    } };
    for (const auto& c : cases)
    {
        auto s = makeStage (0, 6.0);
        s.setMakeup (c.makeup);
        s.setParallel (c.parallel);
        runTone (s, 1.0, 0.5, 0.5); // the 30 ms smoothing settles
        for (int i = 0; i < 4800; ++i)
        {
            const double x = tone (0.5, 440.0, i);
            double l = x, r = -x;
            s.processSample (l, r);
            ASSERT_NEAR (l, c.expectedGain * x, 1e-6) << c.makeup << " " << c.parallel;
            ASSERT_NEAR (r, -c.expectedGain * x, 1e-6);
        }
    }
}

//==============================================================================
// Auto-gain

// Over half a minute the auto-gain level follows the mean reduction (6 s), so a steady tone comes
// out at about its input level; without it the output stays down by the reduction.
TEST (CompressorStage, AutoGainMakesUpTheReduction)
{
    for (const bool autoGain : { false, true })
    {
        auto s = makeStage (0, -18.0, 4.0);
        s.autoGain = autoGain;
        const auto rms = runTone (s, 30.0, 0.5, 0.5, 1000.0, nullptr, 0.9);
        const double reduction = s.gainReduction();
        ASSERT_GT (reduction, 5.0);
        EXPECT_NEAR (s.autoGainMemory(), reduction, 0.1 * reduction);
        if (autoGain)
            EXPECT_NEAR (rms[0].gainDb(), 0.0, 0.6);
        else
            EXPECT_NEAR (rms[0].gainDb(), -reduction, 0.6);
    }
}

// Around a load transition: the memory is cut back in proportion to how the reduction changed,
// but only when the settings changed.
TEST (CompressorStage, AutoGainLimitAfterChange)
{
    auto s = makeStage (0, -18.0, 4.0);
    runTone (s, 0.5, 0.5, 0.5);
    const double before = s.gainReduction();
    s.setAutoGainMemory (6.0);
    s.captureSettingsFingerprint();

    s.limitAutoGainAfterChange(); // nothing changed
    EXPECT_EQ (s.autoGainMemory(), 6.0);

    s.setAutoGainMemory (6.0);
    s.captureSettingsFingerprint();
    s.setThreshold (-8.0);
    runTone (s, 0.5, 0.5, 0.5);
    const double memory = s.autoGainMemory();
    const double after = s.gainReduction();
    ASSERT_LT (after, 0.8 * before);
    s.limitAutoGainAfterChange();
    EXPECT_NEAR (s.autoGainMemory(), std::min (memory, after / before * memory), 1e-12);
    EXPECT_LT (s.autoGainMemory(), memory);
}

//==============================================================================
// Settings

TEST (CompressorStage, SettersClamp)
{
    enum Setter { threshold, crossover, attack, release, ratio, makeup, parallel };
    struct Case { Setter setter; double value, stored; };
    constexpr std::array<Case, 14> cases { {
        { threshold, -30.0, -18.0 }, { threshold, 10.0, 6.0 },
        { crossover, 500.0, 400.0 }, { crossover, 10.0, 20.0 },
        { attack, 0.0, 0.1 }, { attack, 1000.0, 500.0 },
        { release, 1.0, 50.0 }, { release, 1000.0, 1000.0 }, { release, 9000.0, 8000.0 },
        { ratio, 0.5, 1.0 }, { ratio, 30.0, 20.0 },
        { makeup, 20.0, 12.0 }, { parallel, -1.0, 0.0 }, { parallel, 2.0, 1.0 },
    } };
    for (const auto& c : cases)
    {
        CompressorStage s;
        double stored = 0.0;
        switch (c.setter)
        {
            case threshold: s.setThreshold (c.value); stored = s.threshold(); break;
            case crossover: s.setCrossover (c.value); stored = s.crossover(); break;
            case attack: s.setAttack (c.value); stored = s.attack(); break;
            case release: s.setRelease (c.value); stored = s.release(); break;
            case ratio: s.setRatio (c.value); stored = s.ratio(); break;
            case makeup: s.setMakeup (c.value); stored = s.makeup(); break;
            case parallel: s.setParallel (c.value); stored = s.parallel(); break;
        }
        EXPECT_EQ (stored, c.stored) << c.setter << " " << c.value;
    }

    // The models receive the clamped crossover as their sidechain corner.
    CompressorStage s;
    s.setCrossover (500.0);
    s.prepare (kRate);
    EXPECT_EQ (s.crossoverPassed(), 400.0);
}

TEST (CompressorStage, PrepareRaisesLowRatesAndKeepsOthers)
{
    CompressorStage s;
    EXPECT_TRUE (s.isPrepared()); // the constructor leaves it ready at 48 kHz
    s.prepare (800.0);
    EXPECT_EQ (s.sampleRate(), 1000.0);
    EXPECT_EQ (s.modelBank().sll.getSampleRate(), 1000.0);
    s.prepare (44100.0);
    EXPECT_EQ (s.sampleRate(), 44100.0);
    s.reset();
    EXPECT_TRUE (s.isPrepared());
}

// Make-up, parallel and noise are not part of the fingerprint; everything else is.
TEST (CompressorStage, SettingsHashCoversTheSettings)
{
    expectHashCases<CompressorStage> (compressorBankHashCases<CompressorStage>());
    const std::array<HashCase<CompressorStage>, 1> limiter { { { "limiter", [] (CompressorStage& s) { s.setAmokLimiter (false); }, true } } };
    expectHashCases<CompressorStage> (limiter);
}

// The limiter flag reaches the "Amok" model at once even while "SLL" runs: nothing audible
// changes, but the fingerprint does.
TEST (CompressorStage, AmokLimiterSwitchedWhileAnotherModelRuns)
{
    auto a = makeStage (0, -12.0);
    auto b = makeStage (0, -12.0);
    const auto hashBefore = b.settingsHash (false);
    b.setAmokLimiter (false);
    EXPECT_FALSE (b.modelBank().amok.limiter);
    EXPECT_FALSE (b.isAmokLimiterOn());
    EXPECT_NE (b.settingsHash (false), hashBefore);
    for (int i = 0; i < 24000; ++i)
    {
        double la = tone (0.8, 300.0, i), ra = la, lb = la, rb = la;
        a.processSample (la, ra);
        b.processSample (lb, rb);
        ASSERT_EQ (la, lb);
        ASSERT_EQ (ra, rb);
    }

    // Switching to "Amok" afterwards runs it without the limiter.
    b.setModel (2);
    EXPECT_FALSE (b.modelBank().amok.limiter);
}

//==============================================================================
// Seeds, shadows, enable

TEST (CompressorStage, DeterministicPerSeed)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
    {
        auto render = [model] (std::uint64_t seed) {
            auto s = makeStage (model, -18.0);
            s.setNoiseEnabled (true);
            s.setSeed (seed, 1.0);
            return renderInterleaved (s, 9600, [] (int i, double& l, double& r) { l = tone (0.6, 500.0, i); r = tone (0.4, 700.0, i); });
        };
        EXPECT_EQ (render (kSeed), render (kSeed)) << modelName (model);
        EXPECT_NE (render (kSeed), render (kSeed ^ 0xff00ff00ULL)) << modelName (model);
    }
}

// A shadow continues exactly as the live stage would on the shared rail (which only the live stage
// loads), and alone on a rail of its own it draws nothing.
TEST (CompressorStage, ShadowContinuesIdenticallyWithoutRailCurrent)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
    {
        SupplyRailModel rail;
        rail.prepare (kRate);
        auto live = makeStage (model, -15.0);
        live.setNoiseEnabled (true);
        live.setSupplyRail (&rail);
        runTone (live, 0.2, 0.7, 0.5, 400.0, &rail);
        expectShadowContinues (live, rail, [] (int i, double& l, double& r) { l = tone (0.7, 400.0, i); r = tone (0.5, 400.0, i); },
                               modelName (model));
    }
}

TEST (CompressorStage, ProcessBufferMatchesProcessSample)
{
    for (int model = 0; model < CompressorStage::numModels; ++model)
        expectBufferMatchesSamples (makeStage (model), [] (int i, double& l, double& r) { l = tone (0.7, 500.0, i); r = tone (0.3, 700.0, i); });
}

// Switched off, the output ramps to the dry signal in 20 ms (960 samples) and the rail is unloaded.
TEST (CompressorStage, DisabledRampsToDryAndDrawsNothing)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    auto s = makeStage (0, -18.0);
    s.setSupplyRail (&rail);
    runTone (s, 0.2, 0.7, 0.7, 1000.0, &rail);
    s.setEnabled (false);
    for (int i = 0; i < 960; ++i)
    {
        double l = 0.5, r = 0.5;
        s.processSample (l, r);
        rail.processSample();
    }
    EXPECT_EQ (s.rampPosition(), 0.0);
    runTone (s, 0.1, 0.7, 0.7, 1000.0, &rail);
    for (int i = 0; i < 480; ++i)
    {
        const double x = tone (0.7, 1000.0, i);
        double l = x, r = x;
        s.processSample (l, r);
        rail.processSample();
        ASSERT_EQ (l, x);
    }
    EXPECT_LT (rail.smoothedLoad(), 1e-9);
}

TEST (CompressorStage, GlidesAnswerAfterResting)
{
    // In bypass (the model stands still) and compressing lightly.
    for (const double threshold : { 6.0, -18.0 })
        for (int model = 0; model < CompressorStage::numModels; ++model)
            expectGlidesAnswerAfterResting (makeStage (model, threshold, 1.5), 1000.0, 300.0,
                                            std::string (modelName (model)) + " at " + std::to_string (threshold));
}
