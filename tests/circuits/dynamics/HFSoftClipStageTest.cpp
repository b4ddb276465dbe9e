// Checks the HF soft clipper: band selectivity, the shelf, the "Tube" and "DPX" measurements, the tube pair's drive, the threshold bypass, link, auto-gain, clamps, fingerprints, seeding, rail load and shadows.

#include "circuits/dynamics/HFSoftClipStage.h"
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

static_assert (std::is_trivially_copyable_v<HFSoftClipStage>, "a shadow copy must be a plain assignment");

namespace
{
constexpr std::uint64_t kSeed = 0xfeedfacecafebeefULL;
constexpr int kTube = 0, kDpx = 1;
constexpr std::array<const char*, 2> kNames { { "Tube", "DPX" } };
const double kThreshold5p8 = snappedThreshold (5.8f);
const double kThreshold5p9 = snappedThreshold (5.9f);

HFSoftClipStage makeStage (int model, double threshold = -12.0, double parallel = 1.0, double makeup = 0.0)
{
    HFSoftClipStage s;
    s.setSeed (kSeed, 0.0667);
    s.setModel (model);
    s.setThreshold (threshold);
    s.setMakeup (makeup);
    s.setParallel (parallel);
    s.prepare (kRate);
    s.snapToTargets();
    return s;
}

Result run (HFSoftClipStage& s, double seconds, const Programme& p, SupplyRailModel* rail = nullptr)
{
    return runProgramme (s, seconds, p, rail);
}
} // namespace

//==============================================================================
// Band selectivity and the shelf

// Only the band above the crossover (8 kHz) drives the clipper: a loud low tone leaves reading and
// level alone, a loud high one is turned down.
TEST (HFSoftClipStage, BandSelectivity)
{
    struct Case { double hz; bool reduces; };
    constexpr std::array<Case, 4> cases { { { 300.0, false }, { 1000.0, false }, { 12000.0, true }, { 16000.0, true } } };
    for (int model : { kTube, kDpx })
        for (const auto& c : cases)
        {
            const char* name = kNames[static_cast<std::size_t> (model)];
            auto s = makeStage (model);
            const Result r = run (s, 0.5, Programme { c.hz, 0.9 });
            if (c.reduces)
            {
                EXPECT_GT (r.reduction, 1.0) << name << " " << c.hz;
                EXPECT_LT (r.loudDb, -0.5) << name << " " << c.hz;
            }
            else
            {
                EXPECT_LT (r.reduction, 0.01) << name << " " << c.hz;
                EXPECT_NEAR (r.loudDb, 0.0, 0.02) << name << " " << c.hz;
            }
        }
}

// The audio path is not clipped: a quiet low tone riding on a clipped high band passes unchanged,
// and the high tone is turned down by about the shelf's gain.
TEST (HFSoftClipStage, ShelfActsOnTheHighBandOnly)
{
    for (int model : { kTube, kDpx })
    {
        const char* name = kNames[static_cast<std::size_t> (model)];
        auto s = makeStage (model);
        s.setCrossover (6000.0);
        s.snapToTargets();
        const Result r = run (s, 0.5, Programme { 18000.0, 0.9, 500.0, 0.05 });
        const double shelf = s.leftShelfGain();
        ASSERT_LT (shelf, -1.0) << name;
        EXPECT_NEAR (shelf, -r.reduction, 0.1) << name;
        EXPECT_LT (r.loudDb, 0.7 * shelf) << name;
        EXPECT_GT (r.loudDb, shelf - 0.3) << name;
        EXPECT_NEAR (r.quietDb, 0.0, 0.1) << name;
    }
}

//==============================================================================
// The two clipper models

// "Tube" reads the band's input power through a fixed curve shifted by -2.5 x threshold: at
// -18 dB (offset +45 dB) moderate content already reduces, and never more than 10.4 dB.
TEST (HFSoftClipStage, TubeMeasurementAndItsCap)
{
    struct Case { double threshold, amplitude, low, high; };
    constexpr std::array<Case, 4> cases { {
        { -18.0, 0.05, 1.0, 10.4 },   // moderate content reduces at once
        { -18.0, 0.9, 10.0, 10.4 },   // loud content hits the cap
        { -6.0, 0.05, 0.0, 0.001 },   // offset +15 dB: the same content stays below the knee
        { 0.0, 0.9, 0.5, 10.4 },
    } };
    for (const auto& c : cases)
    {
        auto s = makeStage (kTube, c.threshold);
        double largest = 0.0;
        for (int i = 0; i < 24000; ++i)
        {
            double l = tone (c.amplitude, 12000.0, i), r = l;
            s.processSample (l, r);
            largest = std::max (largest, s.gainReduction());
        }
        EXPECT_GE (s.gainReduction(), c.low) << c.threshold << " " << c.amplitude;
        EXPECT_LE (largest, c.high + 1e-12) << c.threshold << " " << c.amplitude;
    }
}

// The tube pair's drive: 10^((6 - T) / 20) within 1..8, at most 2 of it in the triodes' input gain.
TEST (HFSoftClipStage, TubePairDrive)
{
    struct Case { double threshold, drive, inputGain, ratio; };
    constexpr std::array<Case, 5> cases { {
        { 6.0, 1.0, 1.0, 1.0 },
        { 10.0, 1.0, 1.0, 1.0 },
        { 0.0, 1.9952623149688795, 1.9952623149688795, 1.0 },
        { -12.0, 7.943282347242816, 2.0, 3.971641173621408 },
        { -18.0, 8.0, 2.0, 4.0 },
    } };
    for (const auto& c : cases)
    {
        TubeClipPair pair;
        pair.prepare (kRate, 4);
        pair.setThreshold (c.threshold);
        EXPECT_NEAR (pair.drive(), c.drive, 1e-12) << c.threshold;
        EXPECT_NEAR (pair.leftTriode().inputGain(), c.inputGain, 1e-12) << c.threshold;
        EXPECT_NEAR (pair.rightTriode().inputGain(), c.inputGain, 1e-12) << c.threshold;
        EXPECT_NEAR (pair.preGainRatio(), c.ratio, 1e-12) << c.threshold;
    }

    // Both triodes are type 1 with the soft clipper's bias, and the seed draws them apart.
    TubeClipPair a, b;
    a.prepare (kRate, 4);
    b.prepare (kRate, 4);
    EXPECT_EQ (a.leftTriode().type(), 1);
    EXPECT_EQ (a.leftTriode().biasScale(), 0.06);
    a.setSeed (1, 23579, 1.0);
    b.setSeed (2, 23579, 1.0);
    double la = 0.3, ra = 0.3, lb = 0.3, rb = 0.3;
    a.processSample (la, ra);
    b.processSample (lb, rb);
    EXPECT_NE (la, lb);
    EXPECT_NE (la, ra); // left and right triodes differ too
}

// "DPX": a band below the limiter's threshold (10 dB under the stage's) gives no reduction; a
// loud band reads the power the limiter removed, which for a steady tone is its gain reduction.
TEST (HFSoftClipStage, DpxReadsThePowerTheLimiterRemoved)
{
    auto quiet = makeStage (kDpx, 0.0);
    const Result q = run (quiet, 0.5, Programme { 12000.0, 0.1 });
    EXPECT_LT (q.reduction, 0.01);

    double previous = 0.0;
    for (const double amplitude : { 0.5, 0.9, 1.5 })
    {
        auto s = makeStage (kDpx, 0.0);
        const Result r = run (s, 0.5, Programme { 12000.0, amplitude });
        EXPECT_GT (r.reduction, previous + 1.0) << amplitude;
        EXPECT_NEAR (r.reduction, s.limiter().reduction(), 0.5) << amplitude;
        previous = r.reduction;
    }
}

TEST (HFSoftClipStage, DpxLimiterSettings)
{
    DpxSoftKneeLimiter limiter;
    limiter.setThreshold (0.0);
    EXPECT_EQ (limiter.computer().getThreshold(), -10.0);
    limiter.setThreshold (-40.0);
    EXPECT_EQ (limiter.computer().getThreshold(), -42.0);
    limiter.setThreshold (30.0);
    EXPECT_EQ (limiter.computer().getThreshold(), 6.0);
    EXPECT_EQ (limiter.computer().getRatio(), 50.0);
    EXPECT_EQ (limiter.computer().getKneeWidth(), 3.0);

    // Far below its threshold it only adds its small second harmonic.
    double l = 0.01, r = -0.01;
    limiter.processSample (l, r);
    EXPECT_NEAR (l, 0.01 + 0.016 * 1e-4, 1e-15);
    EXPECT_NEAR (r, -0.01 + 0.016 * 1e-4, 1e-15);
}

//==============================================================================
// Bypass, link, parallel

// 5.9 dB (the parameter's float 5.89999962) and 6 dB bypass, 5.8 dB does not; in bypass the
// readings are 0 and the output is the input through a shelf of make-up x parallel.
TEST (HFSoftClipStage, ThresholdBypass)
{
    struct Case { double threshold; bool bypassed; };
    ASSERT_LT (kThreshold5p9, 5.9); // the snapped value the parameter really gives
    const std::array<Case, 4> cases { { { kThreshold5p9, true }, { 5.9, true }, { 6.0, true }, { kThreshold5p8, false } } };
    for (const auto& c : cases)
    {
        auto s = makeStage (kDpx, c.threshold);
        EXPECT_EQ (s.isBypassed(), c.bypassed) << c.threshold;
        const Result r = run (s, 0.5, Programme { 16000.0, 1.5, 500.0, 0.1 });
        if (c.bypassed)
        {
            EXPECT_EQ (r.reduction, 0.0) << c.threshold;
            EXPECT_EQ (r.left, 0.0);
            EXPECT_EQ (r.right, 0.0);
            EXPECT_NEAR (r.loudDb, 0.0, 1e-9) << c.threshold;
        }
        else
        {
            EXPECT_GT (r.reduction, 1.0) << c.threshold;
            EXPECT_LT (r.loudDb, -0.5) << c.threshold;
        }
    }

    // Bypassed with make-up 6 dB at parallel 0.5: a 3 dB high shelf, the low band untouched.
    auto s = makeStage (kTube, 6.0, 0.5, 6.0);
    s.setCrossover (6000.0);
    const Result r = run (s, 0.5, Programme { 19000.0, 0.5, 300.0, 0.1 });
    EXPECT_EQ (r.reduction, 0.0);
    EXPECT_NEAR (s.leftShelfGain(), 3.0, 0.06);
    EXPECT_NEAR (r.quietDb, 0.0, 0.05);
    EXPECT_GT (r.loudDb, 2.0);
}

// A loud left band and a quiet (or, for "DPX", silent) right one: linked, both read the left's
// reduction; unlinked, each reads its own. The "DPX" limiter itself always acts on both channels
// together, so with a quiet right band it would still measure the shared gain there.
TEST (HFSoftClipStage, StereoLinkOnAndOff)
{
    for (int model : { kTube, kDpx })
        for (const bool link : { true, false })
        {
            const char* name = kNames[static_cast<std::size_t> (model)];
            const double rightScale = model == kTube ? 0.01 : 0.0;
            auto s = makeStage (model);
            s.setLink (link);
            const Result r = run (s, 0.5, Programme { 14000.0, 0.9, 0.0, 0.0, rightScale });
            ASSERT_GT (r.left, 1.0) << name;
            if (link)
            {
                EXPECT_EQ (r.right, r.left) << name;
                if (model == kTube)
                {
                    EXPECT_NEAR (r.rightLoudDb, r.loudDb, 0.05) << name;
                }
            }
            else
            {
                EXPECT_LT (r.right, 0.01) << name;
                EXPECT_EQ (r.reduction, r.left) << name;
                if (model == kTube)
                {
                    EXPECT_NEAR (r.rightLoudDb, 0.0, 0.05) << name;
                }
            }
        }
}

// Parallel 0 leaves the signal as it is; 0.5 halves the shelf's gain in dB.
TEST (HFSoftClipStage, ParallelScalesTheShelfGainInDb)
{
    for (int model : { kTube, kDpx })
    {
        const char* name = kNames[static_cast<std::size_t> (model)];
        auto flat = makeStage (model, -12.0, 0.0, 6.0);
        for (int i = 0; i < 24000; ++i)
        {
            const double x = tone (0.9, 12000.0, i) + tone (0.1, 200.0, i);
            double l = x, r = x;
            flat.processSample (l, r);
            ASSERT_NEAR (l, x, 1e-12) << name;
        }
        EXPECT_GT (flat.gainReduction(), 1.0) << name;

        auto full = makeStage (model, -12.0, 1.0);
        auto half = makeStage (model, -12.0, 0.5);
        run (full, 0.5, Programme { 12000.0, 0.9 });
        run (half, 0.5, Programme { 12000.0, 0.9 });
        EXPECT_NEAR (half.leftShelfGain(), 0.5 * full.leftShelfGain(), 0.08) << name;
    }
}

//==============================================================================
// Auto-gain, settings

TEST (HFSoftClipStage, AutoGainMakesUpTheReduction)
{
    for (const bool autoGain : { false, true })
    {
        auto s = makeStage (kDpx);
        s.autoGain = autoGain;
        const Result r = run (s, 30.0, Programme { 12000.0, 0.9 });
        ASSERT_GT (r.reduction, 1.0);
        EXPECT_NEAR (s.autoGainMemory(), r.reduction, 0.1 * r.reduction);
        EXPECT_NEAR (s.leftShelfGain(), autoGain ? 0.0 : -r.reduction, 0.2);
    }

    // Load transitions: a changed setting with less reduction cuts the memory back.
    auto s = makeStage (kDpx);
    run (s, 0.5, Programme { 12000.0, 0.9 });
    const double before = s.gainReduction();
    s.setAutoGainMemory (5.0);
    s.captureSettingsFingerprint();
    s.limitAutoGainAfterChange();
    EXPECT_EQ (s.autoGainMemory(), 5.0);
    s.setThreshold (-2.0);
    run (s, 0.5, Programme { 12000.0, 0.9 });
    const double memory = s.autoGainMemory();
    s.limitAutoGainAfterChange();
    EXPECT_NEAR (s.autoGainMemory(), std::min (memory, s.gainReduction() / before * memory), 1e-12);
}

TEST (HFSoftClipStage, SettersClamp)
{
    HFSoftClipStage s;
    s.setCrossover (22000.0);
    EXPECT_EQ (s.crossover(), 20000.0);
    s.setCrossover (1000.0);
    EXPECT_EQ (s.crossover(), 6000.0);
    s.setThreshold (-30.0);
    EXPECT_EQ (s.threshold(), -18.0);
    s.setThreshold (8.0);
    EXPECT_EQ (s.threshold(), 6.0);
    s.setMakeup (15.0);
    EXPECT_EQ (s.makeup(), 12.0);
    EXPECT_EQ (s.tubePair().outputGain(), 1.0); // the make-up goes to the shelf, not the models
    EXPECT_EQ (s.limiter().outputGain(), 1.0);
    s.setParallel (-0.5);
    EXPECT_EQ (s.parallel(), 0.0);
    s.setModel (7);
    EXPECT_EQ (s.model(), 1);
    s.setModel (-2);
    EXPECT_EQ (s.model(), 0);

    // Preparation: rate floor, the measurement curve, and the first preparation leaves it prepared.
    EXPECT_FALSE (s.isPrepared());
    s.prepare (500.0);
    EXPECT_EQ (s.sampleRate(), 1000.0);
    EXPECT_TRUE (s.isPrepared());
    EXPECT_EQ (s.measurementComputer().getThreshold(), -4.0);
    EXPECT_EQ (s.measurementComputer().getRatio(), 5.4);
    EXPECT_EQ (s.measurementComputer().getKneeWidth(), 7.0);
}

// The soft switch is kept and fingerprinted only: the sound does not change. Make-up and parallel
// are not fingerprinted.
TEST (HFSoftClipStage, SoftChangesOnlyTheFingerprint)
{
    for (int model : { kTube, kDpx })
    {
        auto a = makeStage (model);
        auto b = makeStage (model);
        const auto hash = b.settingsHash (false);
        b.setSoft (false);
        EXPECT_NE (b.settingsHash (false), hash);
        for (int i = 0; i < 24000; ++i)
        {
            double la = tone (0.9, 12000.0, i), ra = 0.5 * la, lb = la, rb = ra;
            a.processSample (la, ra);
            b.processSample (lb, rb);
            ASSERT_EQ (la, lb);
            ASSERT_EQ (ra, rb);
        }
    }

    using Case = HashCase<HFSoftClipStage>;
    const std::array<Case, 9> cases { {
        { "makeup", [] (HFSoftClipStage& s) { s.setMakeup (4.0); }, false },
        { "parallel", [] (HFSoftClipStage& s) { s.setParallel (0.2); }, false },
        { "threshold", [] (HFSoftClipStage& s) { s.setThreshold (-3.0); }, true },
        { "crossover", [] (HFSoftClipStage& s) { s.setCrossover (9000.0); }, true },
        { "model", [] (HFSoftClipStage& s) { s.setModel (1); }, true },
        { "soft", [] (HFSoftClipStage& s) { s.setSoft (false); }, true },
        { "link", [] (HFSoftClipStage& s) { s.setLink (false); }, true },
        { "post comp", [] (HFSoftClipStage& s) { s.setPostComp (true); }, true },
        { "enable", [] (HFSoftClipStage& s) { s.setEnabled (false); }, true },
    } };
    expectHashCases<HFSoftClipStage> (cases);
}

//==============================================================================
// Rail, seeds, shadows

// The rail carries the idle term plus the reductions of both channels, never a signal term.
TEST (HFSoftClipStage, RailLoad)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    auto s = makeStage (kDpx);
    s.setSupplyRail (&rail);
    run (s, 0.3, Programme { 1000.0, 0.9 }, &rail); // loud, but out of band
    EXPECT_NEAR (rail.smoothedLoad(), 0.005, 1e-4); // the limiter's even colour reads a few mdB

    const Result r = run (s, 0.5, Programme { 12000.0, 0.9 }, &rail);
    EXPECT_NEAR (rail.smoothedLoad(), 0.005 + 0.0075 * (r.left + r.right), 0.003);

    const double enabledLoad = rail.smoothedLoad();
    s.setEnabled (false);
    run (s, 0.2, Programme { 12000.0, 0.9 }, &rail);
    EXPECT_LT (rail.smoothedLoad(), 1e-6 * enabledLoad);
}

TEST (HFSoftClipStage, DeterministicPerSeed)
{
    for (int model : { kTube, kDpx })
    {
        auto render = [model] (std::uint64_t seed) {
            auto s = makeStage (model);
            s.setSeed (seed, 1.0);
            return renderInterleaved (s, 9600, [] (int i, double& l, double& r) { l = tone (0.9, 12000.0, i); r = tone (0.6, 15000.0, i); });
        };
        EXPECT_EQ (render (kSeed), render (kSeed)) << kNames[static_cast<std::size_t> (model)];
    }
}

// A shadow continues exactly where the live stage is on the shared rail (which only the live stage
// loads), and alone on a rail of its own it draws nothing.
TEST (HFSoftClipStage, ShadowContinuesIdenticallyWithoutRailCurrent)
{
    for (int model : { kTube, kDpx })
        for (const bool link : { true, false })
        {
            SupplyRailModel rail;
            rail.prepare (kRate);
            auto live = makeStage (model);
            live.setLink (link);
            live.setSupplyRail (&rail);
            run (live, 0.2, Programme { 12000.0, 0.9, 300.0, 0.2, 0.6 }, &rail);
            expectShadowContinues (live, rail, [] (int i, double& l, double& r) { l = tone (0.9, 12000.0, i); r = 0.6 * l; },
                                   kNames[static_cast<std::size_t> (model)]);
        }
}

TEST (HFSoftClipStage, ProcessBufferMatchesProcessSample)
{
    for (int model : { kTube, kDpx })
        expectBufferMatchesSamples (makeStage (model), [] (int i, double& l, double& r) { l = tone (0.9, 12000.0, i); r = tone (0.5, 300.0, i); });
}

// A model switch clears the newly active clipper, so it starts from rest.
TEST (HFSoftClipStage, ModelSwitchStartsTheNewModelFromRest)
{
    auto s = makeStage (kDpx);
    run (s, 0.3, Programme { 12000.0, 0.9 });
    ASSERT_GT (s.limiter().reduction(), 1.0);
    s.setModel (kTube);
    run (s, 0.1, Programme { 12000.0, 0.9 });
    EXPECT_GT (s.limiter().reduction(), 1.0); // the inactive model is not run
    s.setModel (kDpx);
    EXPECT_EQ (s.limiter().reduction(), 0.0);
}

TEST (HFSoftClipStage, GlidesAnswerAfterResting)
{
    for (const int model : { 0, 1 })
    {
        auto s = makeStage (model, 6.0);
        s.setCrossover (6000.0);
        s.snapToTargets();
        expectGlidesAnswerAfterResting (s, 16000.0, 12000.0, model == 0 ? "Tube" : "DPX");
    }
}
