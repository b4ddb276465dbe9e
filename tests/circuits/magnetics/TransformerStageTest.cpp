// Checks the stereo transformer stage: gain and saturation per model, drive, circuit and termination, supply coupling and current, enable ramp, seeding and shadows.

#include "circuits/magnetics/TransformerStage.h"
#include "tests/common/ToneAmplitude.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>
#include <vector>

using namespace velmar::circuits;
using velmar::test::toneAmplitude;

namespace
{
constexpr double kRate = 48000.0;

struct Stereo
{
    std::vector<double> left, right;
};

// The same sine into both channels for settle + keep seconds; the kept output.
Stereo renderSine (TransformerStage& stage, double hz, double amplitude, double settle, double keep, double rate = kRate)
{
    const auto settleSamples = static_cast<int> (settle * rate);
    const auto keepSamples = static_cast<int> (keep * rate);
    Stereo out;
    for (int n = 0; n < settleSamples + keepSamples; ++n)
    {
        double l = amplitude * std::sin (2.0 * kPi * hz * n / rate);
        double r = l;
        stage.processSample (l, r);
        if (n >= settleSamples)
        {
            out.left.push_back (l);
            out.right.push_back (r);
        }
    }
    return out;
}

TransformerStage stageOf (int role, int model, double rate = kRate, int subSteps = 4)
{
    TransformerStage stage;
    stage.setRole (role);
    stage.setModel (model);
    stage.prepare (rate, subSteps);
    stage.reset();
    return stage;
}

// The calibrated small-signal gain of a model: stage gain x output gain x field scale x output
// factor x (0.85 Ms c / (3 a) + 0.15).
double calibratedGain (int model)
{
    const auto p = transformerModelRow (model);
    const double slope = 0.85 * p.saturation * p.reversibility / (3.0 * p.shape) + 0.15;
    return transformerModelGain (model) * p.outputGain * p.fieldScale * p.outputScale * p.evenNorm * slope;
}

// A rail whose positive side has settled under a constant load.
SupplyRailModel loadedRail (double load, int circuit = 0)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    rail.setCircuit (circuit);
    rail.setRippleOn (false);
    rail.reset();
    for (int n = 0; n < 48000; ++n)
    {
        rail.addLoad (load);
        rail.processSample();
    }
    return rail;
}
} // namespace

static_assert (std::is_trivially_copyable_v<TransformerStage>, "a shadow copy is a plain assignment");
static_assert (std::is_trivially_copyable_v<TransformerCore>);

//==============================================================================
TEST (TransformerStageLevels, SmallSignalGainPerModelAndRole)
{
    // At 1 kHz the resonances and couplings are flat, so a -40 dB tone comes out at the model's
    // calibrated gain, whatever the drive (the core divides its drive back out).
    for (int role : { 0, 1 })
        for (int model = 0; model < kTransformerModelCount; ++model)
            for (double drive : { 50.0, 100.0, 200.0 })
            {
                auto stage = stageOf (role, model);
                stage.setDrive (drive);
                stage.reset();
                const auto out = renderSine (stage, 1000.0, 0.01, 0.3, 0.1);
                const double gainDb = 20.0 * std::log10 (toneAmplitude (out.left, 1000.0, kRate) / 0.01);
                EXPECT_NEAR (gainDb, 20.0 * std::log10 (calibratedGain (model)), 0.1)
                    << transformerModelName (model) << " role " << role << " drive " << drive;
            }
}

TEST (TransformerStageLevels, LargeSignalsSaturateLowFrequenciesFirst)
{
    // Third harmonic relative to the fundamental: it grows with level, and at the same level a
    // 40 Hz tone (more flux) distorts more than a 1 kHz one.
    for (int model = 0; model < kTransformerModelCount; ++model)
    {
        const auto h3 = [model] (double hz, double amplitude) {
            auto stage = stageOf (0, model);
            stage.setDrive (200.0);
            stage.reset();
            const auto out = renderSine (stage, hz, amplitude, 1.0, 0.5);
            return toneAmplitude (out.left, 3.0 * hz, kRate) / toneAmplitude (out.left, hz, kRate);
        };
        const double quiet = h3 (40.0, 0.1);
        const double loud = h3 (40.0, 1.0);
        const double louder = h3 (40.0, 3.0);
        EXPECT_GT (loud, 3.0 * quiet) << transformerModelName (model);
        EXPECT_GT (louder, loud) << transformerModelName (model);
        EXPECT_GT (loud, 3.0 * h3 (1000.0, 1.0)) << transformerModelName (model);
    }
}

TEST (TransformerStageLevels, TheLowestOctaveCompressesFirst)
{
    // At +12 dBFS the low-frequency saturation term (driven by the sub-corner band) takes the 10 Hz
    // gain well below its small-signal value, and further than the 1 kHz gain goes.
    for (int model = 0; model < kTransformerModelCount; ++model)
    {
        const auto gain = [model] (double hz, double amplitude) {
            auto stage = stageOf (0, model);
            const auto out = renderSine (stage, hz, amplitude, 1.0, 1.0);
            return toneAmplitude (out.left, hz, kRate) / amplitude;
        };
        const double lowest = gain (10.0, 4.0) / gain (10.0, 0.3);
        EXPECT_LT (lowest, 0.72) << transformerModelName (model);
        EXPECT_LT (lowest, gain (1000.0, 4.0) / gain (1000.0, 0.3) - 0.08) << transformerModelName (model);
    }
}

TEST (TransformerStageLevels, OutputStaysBoundedUpToTheRoadsLimit)
{
    // Up to +12 dBFS the peaks stay within 2.5 times the input at full drive; beyond, up to the
    // road's +-32 limit, the low-frequency terms of M1166 and K1166 spike well above the input
    // but every sample stays finite.
    for (int role : { 0, 1 })
        for (int model = 0; model < kTransformerModelCount; ++model)
            for (double amplitude : { 4.0, 30.0 })
            {
                auto stage = stageOf (role, model);
                stage.setDrive (200.0);
                stage.reset();
                double peak = 0.0;
                for (double hz : { 20.0, 300.0, 9000.0 })
                {
                    const auto out = renderSine (stage, hz, amplitude, 0.0, 0.5);
                    for (double y : out.left)
                    {
                        ASSERT_TRUE (std::isfinite (y)) << transformerModelName (model);
                        peak = std::max (peak, std::abs (y));
                    }
                }
                if (amplitude == 4.0)
                {
                    EXPECT_LT (peak, 2.5 * amplitude) << transformerModelName (model) << " role " << role;
                }
            }
}

//==============================================================================
TEST (TransformerStageDrive, RoleScalesTheSmoothedDriveBeforeTheCoreCurve)
{
    struct Case { int role; double percent; double expectedCoreDrive; double tolerance; };
    constexpr std::array<Case, 6> cases { {
        { 0, 200.0, 3.99998, 1e-5 },  // 2.28 shaped
        { 1, 200.0, 2.6264, 1e-9 },   // 1.76 shaped
        { 0, 100.0, 1.14 + 1.5 * 0.14 * 0.14, 1e-12 },
        { 1, 100.0, 0.88, 1e-12 },
        { 0, 500.0, 3.99998, 1e-5 },  // clamped to 200 %
        { 1, -20.0, 0.0, 0.0 },       // clamped to 0 %
    } };
    for (const auto& c : cases)
    {
        auto stage = stageOf (c.role, 0);
        stage.setDrive (c.percent);
        stage.reset(); // the smoothed drive jumps to its target
        double l = 0.0, r = 0.0;
        stage.processSample (l, r);
        EXPECT_NEAR (stage.leftCore().drive(), c.expectedCoreDrive, c.tolerance) << c.percent;
        EXPECT_EQ (stage.leftCore().drive(), stage.rightCore().drive());
        EXPECT_EQ (stage.drivePercent(), std::min (200.0, std::max (0.0, c.percent)));
    }
}

TEST (TransformerStageDrive, DriveGlidesWithAThirtyMillisecondTimeConstant)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto stage = stageOf (0, 2, rate);
        stage.setDrive (200.0);
        const int n = static_cast<int> (std::lround (0.03 * rate));
        for (int i = 0; i < n; ++i)
        {
            double l = 0.0, r = 0.0;
            stage.processSample (l, r);
        }
        EXPECT_NEAR (stage.smoothedDrive(), 1.0 + (1.0 - std::exp (-1.0)), 2e-3) << rate;
        EXPECT_EQ (stage.driveTarget(), 2.0);
    }
}

//==============================================================================
TEST (TransformerStageCircuit, CircuitAndTerminationSetTheCoreScales)
{
    auto stage = stageOf (1, 0);
    EXPECT_FALSE (stage.hasCircuit());
    EXPECT_EQ (stage.circuit(), 2);
    EXPECT_EQ (stage.leftCore().resonanceScale(), 1.0);
    EXPECT_EQ (stage.leftCore().highCornerScale(), 1.0);

    // Before the first circuit a termination is stored with its factor, and the scales wait.
    stage.setTermination (1);
    EXPECT_EQ (stage.termination(), 1);
    EXPECT_EQ (stage.terminationFactor(), 1.4);
    EXPECT_EQ (stage.leftCore().resonanceScale(), 1.0);

    struct Case { int circuit; int termination; double resonance; double highCorner; };
    constexpr std::array<Case, 8> cases { {
        { 2, 1, 1.0 * 1.4, 0.4 },
        { 0, 1, 0.8 * 1.4, 0.46 },
        { 1, 0, 0.92, 0.5 },
        { 3, 2, 0.78 * 0.6, 0.52 },
        { 3, 5, 0.78 * 0.6, 0.52 },  // termination clamped to 2 "OPEN"
        { 2, -1, 1.0, 0.4 },         // and to 0 "600"
        { 9, 1, 1.4, 1.0 },          // no such circuit: the other row
        { -1, 2, 0.6, 1.0 },
    } };
    for (const auto& c : cases)
    {
        stage.setCircuit (c.circuit);
        stage.setTermination (c.termination);
        EXPECT_TRUE (stage.hasCircuit());
        for (const auto* core : { &stage.leftCore(), &stage.rightCore() })
        {
            EXPECT_NEAR (core->resonanceScale(), c.resonance, 1e-12) << c.circuit << "/" << c.termination;
            EXPECT_EQ (core->highCornerScale(), c.highCorner) << c.circuit << "/" << c.termination;
        }
    }
}

TEST (TransformerStageCircuit, TerminationScalesTheLowResonancePeak)
{
    // M1166's low resonance: 19 Hz, linear gain 2. The termination factor scales its boost:
    // "150" 1 + 1.4 = 2.4, "OPEN" 1 + 0.6 = 1.6, so the 19 Hz response moves by 1.2 and 0.8 while
    // 1 kHz stays.
    const auto response = [] (int termination, double hz) {
        auto stage = stageOf (1, 0);
        stage.setCircuit (2);
        stage.setTermination (termination);
        stage.reset();
        const auto out = renderSine (stage, hz, 0.01, 1.0, 1.0);
        return toneAmplitude (out.left, hz, kRate);
    };
    const double at600 = response (0, 19.0);
    EXPECT_NEAR (response (1, 19.0) / at600, 1.2, 0.012);
    EXPECT_NEAR (response (2, 19.0) / at600, 0.8, 0.008);
    EXPECT_NEAR (response (1, 1000.0) / response (0, 1000.0), 1.0, 0.002);
}

TEST (TransformerStageCircuit, CircuitsSetTheHighCorner)
{
    // Only the high corner differs between "Amok" (0.4 x 50 kHz) and "APY" (0.52 x 50 kHz) at
    // 10 kHz; the ratio of their responses is the ratio of the two one-pole low-passes.
    constexpr double rate = 96000.0;
    const auto response = [rate] (int circuit) {
        auto stage = stageOf (0, 0, rate);
        stage.setCircuit (circuit);
        stage.reset();
        const auto out = renderSine (stage, 10000.0, 0.01, 0.2, 0.1, rate);
        return toneAmplitude (out.left, 10000.0, rate);
    };
    const auto onePole = [rate] (double corner) {
        const double c = 1.0 - std::exp (-2.0 * kPi * corner / rate);
        return c / std::abs (1.0 - (1.0 - c) * std::polar (1.0, -2.0 * kPi * 10000.0 / rate));
    };
    EXPECT_NEAR (response (2) / response (3), onePole (20000.0) / onePole (26000.0), 0.003);
}

//==============================================================================
TEST (TransformerStageModel, SameModelKeepsTheStateAndAnotherResetsIt)
{
    auto stage = stageOf (0, 1);
    renderSine (stage, 30.0, 1.0, 0.2, 0.0);
    const double m = stage.leftCore().magnetisation();
    ASSERT_NE (m, 0.0);

    stage.setModel (1);
    EXPECT_EQ (stage.leftCore().magnetisation(), m);

    // Drive, circuit, termination and seed keep it too.
    stage.setDrive (150.0);
    stage.setCircuit (0);
    stage.setTermination (2);
    stage.setSeed (77, 0.1);
    EXPECT_EQ (stage.leftCore().magnetisation(), m);

    stage.setModel (4);
    EXPECT_EQ (stage.model(), 4);
    EXPECT_EQ (stage.leftCore().model(), 4);
    EXPECT_EQ (stage.rightCore().model(), 4);
    EXPECT_EQ (stage.leftCore().magnetisation(), 0.0);
    // The new model got its tolerances and the circuit's scales.
    EXPECT_NE (stage.leftCore().parameters().saturation, transformerModelRow (4).saturation);
    EXPECT_NEAR (stage.leftCore().resonanceScale(), 0.8 * 0.6, 1e-12);
}

TEST (TransformerStageModel, AnUnknownModelRunsTheDefaultRowAtUnityStageGain)
{
    auto stage = stageOf (0, 9);
    EXPECT_EQ (stage.model(), 9);
    EXPECT_EQ (stage.leftCore().parameters().fieldScale, 0.22);
    const auto out = renderSine (stage, 1000.0, 0.01, 0.3, 0.1);
    const auto p = transformerModelRow (9);
    const double gain = 0.85 * p.saturation * p.reversibility / (3.0 * p.shape) + 0.15;
    // The default row's large even term adds a little, so the check is loose.
    EXPECT_NEAR (toneAmplitude (out.left, 1000.0, kRate) / 0.01, gain * p.fieldScale * p.outputScale * p.outputGain, 0.05);
}

//==============================================================================
TEST (TransformerStageEnable, DisabledStagePassesTheDryPathWhileTheCoresRun)
{
    for (int role : { 0, 1 })
    {
        auto stage = stageOf (role, 0);
        auto reference = stageOf (role, 0);
        stage.setEnabled (false);

        OnePole dryLeft, dryRight;
        const double dryCoefficient = 1.0 - std::exp (-2.0 * kPi * 5.0 / kRate);
        const double m0 = stage.leftCore().magnetisation();
        bool sawDry = false;
        for (int n = 0; n < 4800; ++n)
        {
            const double x = 0.7 * std::sin (2.0 * kPi * 50.0 * n / kRate);
            double l = x, r = -x, lr = x, rr = -x;
            stage.processSample (l, r);
            reference.processSample (lr, rr);
            const double expectedL = role == 1 ? dryLeft.highPass (x, dryCoefficient) : x;
            const double expectedR = role == 1 ? dryRight.highPass (-x, dryCoefficient) : -x;
            if (n >= 960) // 20 ms at 48 kHz
            {
                ASSERT_EQ (l, expectedL) << n;
                ASSERT_EQ (r, expectedR) << n;
                sawDry = true;
            }
        }
        EXPECT_TRUE (sawDry);
        EXPECT_EQ (stage.rampPosition(), 0.0);
        EXPECT_NE (stage.leftCore().magnetisation(), m0);
        EXPECT_EQ (stage.leftCore().magnetisation(), reference.leftCore().magnetisation());

        // Switched back on, it lands exactly where a stage that was never off is.
        stage.setEnabled (true);
        for (int n = 4800; n < 4800 + 961; ++n)
        {
            const double x = 0.7 * std::sin (2.0 * kPi * 50.0 * n / kRate);
            double l = x, r = -x, lr = x, rr = -x;
            stage.processSample (l, r);
            reference.processSample (lr, rr);
            if (n == 4800 + 960)
            {
                EXPECT_EQ (l, lr);
                EXPECT_EQ (r, rr);
            }
        }
    }
}

TEST (TransformerStageEnable, RampTakesTwentyMillisecondsAtAnyRate)
{
    for (double rate : { 44100.0, 96000.0, 768000.0 })
    {
        auto stage = stageOf (0, 3, rate);
        stage.setEnabled (false);
        // 0.02 x rate steps of 1 / (0.02 x rate), give or take the one that rounding leaves.
        const int samples = static_cast<int> (std::ceil (0.02 * rate));
        for (int n = 0; n < samples - 1; ++n)
        {
            double l = 0.1, r = 0.1;
            stage.processSample (l, r);
        }
        EXPECT_GT (stage.rampPosition(), 0.0) << rate;
        for (int n = 0; n < 2; ++n)
        {
            double l = 0.1, r = 0.1;
            stage.processSample (l, r);
        }
        EXPECT_EQ (stage.rampPosition(), 0.0) << rate;
        stage.reset();
        EXPECT_EQ (stage.rampPosition(), 0.0);
    }
}

//==============================================================================
TEST (TransformerStageSupply, RailRatiosBecomeCoreSupplyFactors)
{
    // Factor = (clamp(rail / nominal, 0.9, 1.05) - 1) x 12 + 1, then the core's own 0.5..2.
    for (double load : { 0.0, 3.0, 12.0, 80.0 })
    {
        auto rail = loadedRail (load);
        auto stage = stageOf (0, 0);
        stage.rail = &rail;
        double l = 0.0, r = 0.0;
        stage.processSample (l, r);

        const auto expected = [] (double ratio) {
            const double clamped = std::min (1.05, std::max (0.9, ratio));
            return std::min (2.0, std::max (0.5, (clamped - 1.0) * 12.0 + 1.0));
        };
        EXPECT_NEAR (stage.leftCore().supplyFactor(), expected (rail.positiveRailLeft() / rail.positiveNominal()), 1e-12) << load;
        EXPECT_NEAR (stage.rightCore().supplyFactor(), expected (rail.positiveRailRight() / rail.positiveNominal()), 1e-12) << load;
        if (load == 80.0)
        {
            ASSERT_LT (rail.positiveRail() / rail.positiveNominal(), 0.9); // 10 % and more below
            EXPECT_EQ (stage.leftCore().supplyFactor(), 0.5);
        }
    }
}

TEST (TransformerStageSupply, WithoutARailTheCoresKeepTheirFactorsAndNothingIsDrawn)
{
    auto stage = stageOf (0, 0);
    stage.leftCore().setSupplyFactor (0.8);
    double l = 0.5, r = 0.5;
    stage.processSample (l, r);
    EXPECT_EQ (stage.leftCore().supplyFactor(), 0.8);
    EXPECT_EQ (stage.rightCore().supplyFactor(), 1.0);
}

TEST (TransformerStageSupply, SmoothingGlidesTheRatioOverAMillisecond)
{
    SupplyRailModel rail = loadedRail (0.0);
    for (bool smooth : { false, true })
    {
        auto stage = stageOf (0, 0);
        stage.rail = &rail;
        stage.smoothSupply = smooth;
        rail = loadedRail (0.0);
        double l = 0.0, r = 0.0;
        stage.processSample (l, r); // the first sample takes the ratio at once either way
        const double before = rail.positiveRailLeft() / rail.positiveNominal();

        rail = loadedRail (8.0); // the rail sags between two samples
        const double after = rail.positiveRailLeft() / rail.positiveNominal();
        ASSERT_LT (after, before - 0.01);
        stage.processSample (l, r);
        const double c = 1.0 - std::exp (-1000.0 / kRate);
        const double ratio = smooth ? before + (after - before) * c : after;
        EXPECT_NEAR (stage.leftCore().supplyFactor(), (ratio - 1.0) * 12.0 + 1.0, 1e-12) << smooth;

        // After reset the next sample takes the ratio at once again.
        stage.reset();
        rail = loadedRail (0.0);
        stage.processSample (l, r);
        EXPECT_NEAR (stage.leftCore().supplyFactor(), (before - 1.0) * 12.0 + 1.0, 1e-12) << smooth;
    }
}

TEST (TransformerStageSupply, ASaggingRailAddsDistortion)
{
    const auto h3 = [] (double load) {
        auto rail = loadedRail (load);
        auto stage = stageOf (0, 4);
        stage.rail = &rail;
        stage.deferCurrent = true; // keep the rail where the load put it
        const auto out = renderSine (stage, 40.0, 1.0, 1.0, 0.5);
        return toneAmplitude (out.left, 120.0, kRate) / toneAmplitude (out.left, 40.0, kRate);
    };
    EXPECT_GT (h3 (12.0), 1.5 * h3 (0.0));
}

//==============================================================================
TEST (TransformerStageCurrent, DrawFollowsLevelDriveAndRamp)
{
    // I = ((|L| + |R|) x drive x 0.02 + 0.01) x r and Is = (L + R) x drive x r x 0.02.
    struct Case { double left, right, percent; };
    constexpr std::array<Case, 4> cases { { { 0.5, -0.25, 100.0 }, { 0.0, 0.0, 100.0 }, { 1.0, 1.0, 200.0 }, { -0.3, 0.1, 50.0 } } };
    for (const auto& c : cases)
    {
        auto stage = stageOf (1, 0);
        stage.setDrive (c.percent);
        stage.reset();
        stage.deferCurrent = true;
        double l = c.left, r = c.right;
        stage.processSample (l, r);
        const double drive = c.percent * 0.01;
        EXPECT_NEAR (stage.deferredCurrent, (std::abs (c.left) + std::abs (c.right)) * drive * 0.02 + 0.01, 1e-15);
        EXPECT_NEAR (stage.deferredSignedCurrent, (c.left + c.right) * drive * 0.02, 1e-15);
    }

    // Half way through the ramp the draw is halved; off, nothing is drawn.
    auto stage = stageOf (0, 0);
    stage.deferCurrent = true;
    stage.setEnabled (false);
    for (int n = 0; n < 480; ++n)
    {
        double l = 0.5, r = 0.5;
        stage.processSample (l, r);
    }
    EXPECT_NEAR (stage.deferredCurrent, (1.0 * 0.02 + 0.01) * stage.rampPosition(), 1e-15);
    EXPECT_NEAR (stage.rampPosition(), 0.5, 1e-9);
    for (int n = 0; n < 480; ++n)
    {
        double l = 0.5, r = 0.5;
        stage.processSample (l, r);
    }
    EXPECT_EQ (stage.deferredCurrent, 0.0);
    EXPECT_EQ (stage.deferredSignedCurrent, 0.0);
}

TEST (TransformerStageCurrent, DeferredOrDirectTheRailSeesTheSameLoad)
{
    // One stage adds its current itself; an identical one defers it and the caller adds it.
    auto railDirect = loadedRail (0.0);
    auto railDeferred = loadedRail (0.0);
    auto direct = stageOf (1, 2);
    auto deferring = stageOf (1, 2);
    direct.rail = &railDirect;
    deferring.rail = &railDeferred;
    deferring.deferCurrent = true;
    for (int n = 0; n < 4800; ++n)
    {
        const double x = 0.9 * std::sin (2.0 * kPi * 80.0 * n / kRate);
        double l1 = x, r1 = 0.5 * x, l2 = x, r2 = 0.5 * x;
        direct.processSample (l1, r1);
        deferring.processSample (l2, r2);
        railDeferred.addCurrent (deferring.deferredCurrent, deferring.deferredSignedCurrent);
        railDirect.processSample();
        railDeferred.processSample();
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (railDirect.positiveRail(), railDeferred.positiveRail());
    }
    EXPECT_GT (railDirect.smoothedLoad(), 0.01);
    EXPECT_NE (railDirect.supplyModulation(), 0.0);
}

//==============================================================================
TEST (TransformerStageSeed, SeedsGiveRepeatableChannelsThatDiffer)
{
    const auto render = [] (std::uint64_t seed, bool seeded, int role = 0) {
        auto stage = stageOf (role, 2);
        if (seeded)
            stage.setSeed (seed, 0.2);
        stage.reset();
        return renderSine (stage, 60.0, 0.8, 0.0, 0.2);
    };
    const auto a = render (1234, true);
    const auto b = render (1234, true);
    const auto c = render (1235, true);
    const auto unseeded = render (0, false);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (a.left, c.left);
    EXPECT_NE (a.left, a.right);           // channel 0 and 1 draw their own cores
    EXPECT_EQ (unseeded.left, unseeded.right);
    EXPECT_NE (render (1234, true, 1).left, render (1234, true, 0).left); // the roles' salts differ
}

TEST (TransformerStageSeed, RoleChangeRedrawsWithTheOtherSalt)
{
    TransformerStage stage;
    stage.setSeed (99, 0.5);
    EXPECT_TRUE (stage.isSeeded());
    TransformerCore inputCore, outputCore;
    inputCore.drawTolerances (99, kInputTransformerSalt, 0, 0.5);
    outputCore.drawTolerances (99, kOutputTransformerSalt, 0, 0.5);
    EXPECT_EQ (stage.leftCore().parameters().saturation, inputCore.parameters().saturation);

    stage.setRole (1);
    EXPECT_EQ (stage.role(), 1);
    EXPECT_TRUE (stage.leftCore().isOutputRole());
    EXPECT_EQ (stage.leftCore().parameters().saturation, outputCore.parameters().saturation);

    stage.setRole (7); // anything but 1 is an input transformer
    EXPECT_EQ (stage.role(), 0);
    EXPECT_FALSE (stage.rightCore().isOutputRole());
}

//==============================================================================
TEST (TransformerStageShadow, ShadowContinuesExactlyAndDefersItsCurrent)
{
    auto rail = loadedRail (0.0);
    auto live = stageOf (1, 0);
    live.rail = &rail;
    live.setSeed (0xfeed, 0.13);
    live.setCircuit (2);
    live.setDrive (140.0);
    renderSine (live, 70.0, 0.6, 0.1, 0.0);

    TransformerStage shadow;
    shadow.copyStateFrom (live);
    EXPECT_TRUE (shadow.deferCurrent);
    EXPECT_FALSE (live.deferCurrent);
    EXPECT_EQ (shadow.rail, &rail);

    // The shadow adds nothing to the rail: a rail fed by the live stage alone matches one fed by
    // the live stage with the shadow running beside it.
    auto railAlone = rail;
    auto liveAlone = live;
    liveAlone.rail = &railAlone;
    for (int n = 0; n < 2400; ++n)
    {
        const double x = 0.6 * std::sin (2.0 * kPi * 70.0 * (n + 4800) / kRate);
        double l = x, r = x, ls = x, rs = x, la = x, ra = x;
        live.processSample (l, r);
        shadow.processSample (ls, rs);
        liveAlone.processSample (la, ra);
        rail.processSample();
        railAlone.processSample();
        ASSERT_EQ (ls, l);
        ASSERT_EQ (rs, r);
        ASSERT_EQ (rail.positiveRail(), railAlone.positiveRail());
        ASSERT_EQ (shadow.deferredCurrent, ((std::abs (x) * 2.0) * shadow.smoothedDrive() * 0.02 + 0.01) * shadow.rampPosition());
    }
}

//==============================================================================
TEST (TransformerStageLifecycle, ConstructedPreparedEnabledAndUnseeded)
{
    TransformerStage stage;
    EXPECT_TRUE (stage.isPrepared());
    EXPECT_TRUE (stage.isEnabled());
    EXPECT_EQ (stage.rampPosition(), 1.0);
    EXPECT_EQ (stage.sampleRate(), 48000.0);
    EXPECT_EQ (stage.subSteps(), 4);
    EXPECT_EQ (stage.role(), 0);
    EXPECT_EQ (stage.model(), 0);
    EXPECT_EQ (stage.drivePercent(), 100.0);
    EXPECT_EQ (stage.smoothedDrive(), 1.0);
    EXPECT_EQ (stage.termination(), 0);
    EXPECT_FALSE (stage.isSeeded());
    EXPECT_EQ (stage.rail, nullptr);
    EXPECT_FALSE (stage.deferCurrent);
    EXPECT_FALSE (stage.smoothSupply);
    EXPECT_EQ (stage.getLatencySamples(), 0.0);

    stage.prepare (800.0, 0);
    EXPECT_EQ (stage.sampleRate(), 1000.0);
    EXPECT_EQ (stage.subSteps(), 1);
    EXPECT_EQ (stage.leftCore().sampleRate(), 1000.0);
    EXPECT_EQ (stage.rightCore().subSteps(), 1);
}

TEST (TransformerStageLifecycle, PrepareKeepsTheStateAndResetClearsIt)
{
    auto stage = stageOf (0, 0);
    stage.setDrive (180.0);
    renderSine (stage, 30.0, 1.0, 0.1, 0.0);
    const double m = stage.leftCore().magnetisation();
    ASSERT_NE (m, 0.0);
    const double smoothed = stage.smoothedDrive();
    ASSERT_LT (smoothed, 1.8);

    stage.prepare (96000.0, 2);
    EXPECT_EQ (stage.leftCore().magnetisation(), m);
    EXPECT_EQ (stage.smoothedDrive(), smoothed);

    stage.reset();
    EXPECT_EQ (stage.leftCore().magnetisation(), 0.0);
    EXPECT_EQ (stage.rightCore().magnetisation(), 0.0);
    EXPECT_EQ (stage.smoothedDrive(), 1.8);
}

TEST (TransformerStageLifecycle, BuffersRunThePairAndMonoRunsBothCoresOnOneChannel)
{
    auto reference = stageOf (0, 1);
    auto floats = stageOf (0, 1);
    auto mono = stageOf (0, 1);
    auto monoReference = stageOf (0, 1);

    std::vector<float> left (256), right (256), single (256);
    std::vector<double> expectedLeft, expectedRight, expectedMono;
    for (int n = 0; n < 256; ++n)
    {
        left[n] = static_cast<float> (0.5 * std::sin (2.0 * kPi * 440.0 * n / kRate));
        right[n] = -left[n];
        single[n] = left[n];
        double l = left[n], r = right[n], m = single[n], m2 = single[n];
        reference.processSample (l, r);
        monoReference.processSample (m, m2);
        expectedLeft.push_back (l);
        expectedRight.push_back (r);
        expectedMono.push_back (m);
    }
    float* stereo[] = { left.data(), right.data() };
    floats.processBuffer (stereo, 2, 256);
    float* one[] = { single.data() };
    mono.processBuffer (one, 1, 256);
    for (int n = 0; n < 256; ++n)
    {
        EXPECT_EQ (left[n], static_cast<float> (expectedLeft[n]));
        EXPECT_EQ (right[n], static_cast<float> (expectedRight[n]));
        EXPECT_EQ (single[n], static_cast<float> (expectedMono[n]));
    }

    // Nothing to do: nothing happens.
    floats.processBuffer (static_cast<double* const*> (nullptr), 2, 256);
    floats.processBuffer (stereo, 0, 256);
    floats.processBuffer (stereo, 2, 0);
    EXPECT_EQ (left[0], static_cast<float> (expectedLeft[0]));
}

//==============================================================================
TEST (TransformerStageGolden, SeededRenderStaysPut)
{
    // No closed form covers the whole chain at once, so a short seeded render is pinned: an input
    // transformer, K1166, "Amok", 160 % drive, a loud 45 Hz tone plus a 2.7 kHz one, samples taken
    // after 0.2 s when the couplings have settled. VELMAR_PRINT_GOLDEN=1 prints fresh values.
    auto stage = stageOf (0, 2);
    stage.setCircuit (2);
    stage.setSeed (0x5eed5eedULL, 0.2);
    stage.setDrive (160.0);
    stage.reset();

    constexpr std::array<int, 8> at { 9600, 9601, 9650, 9700, 9800, 10000, 10500, 11999 };
    std::array<double, 16> got {};
    std::size_t next = 0;
    for (int n = 0; n < 12000; ++n)
    {
        const double x = 0.9 * std::sin (2.0 * kPi * 45.0 * n / kRate) + 0.1 * std::sin (2.0 * kPi * 2700.0 * n / kRate);
        double l = x, r = 0.8 * x;
        stage.processSample (l, r);
        if (next < at.size() && n == at[next])
        {
            got[2 * next] = l;
            got[2 * next + 1] = r;
            ++next;
        }
    }

    if (std::getenv ("VELMAR_PRINT_GOLDEN") != nullptr)
    {
        for (double v : got)
            std::printf ("        %.17g,\n", v);
        return;
    }

    constexpr std::array<double, 16> expected {
        0.24784848767962445,  0.20090204030533396,  0.28718467545363807,  0.23253417561642051,
        0.40628553964562064,  0.32754935814824671,  0.6358066062584774,   0.51102940312955214,
        1.0184419762621428,   0.8170993241071014,   0.48294832800691018,  0.38174790315957036,
        -0.69371646470148729, -0.55398528037821859, 0.87007254232004971,  0.69436383584949779,
    };
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], expected[i], 1e-9) << i;
}

//==============================================================================
TEST (TransformerStageLanes, HeldStateRunsLikeTheTwoCoresAndTakesOverChangesMadeOnThem)
{
    // The stage keeps its cores' running state as lanes between samples. Handed back, it must be
    // the state two scalar cores would have reached; a core reset from outside must be taken over
    // at the next sample; and the magnetisation the processor reads must be current every sample.
    for (int role : { 0, 1 })
    {
        auto stage = stageOf (role, role == 0 ? 2 : 4);
        stage.setCircuit (1);
        stage.setSeed (0x5eedULL, 0.5);
        const double gain = transformerModelGain (role == 0 ? 2 : 4);
        auto input = [] (int n) { return 0.9 * std::sin (2.0 * kPi * 55.0 * n / kRate) + 0.2 * std::sin (2.0 * kPi * 3100.0 * n / kRate); };

        for (int n = 0; n < 4800; ++n)
        {
            double l = input (n), r = 0.7 * input (n);
            stage.processSample (l, r);
        }

        stage.syncCores();
        TransformerCore left = stage.leftCore(), right = stage.rightCore();
        for (int n = 4800; n < 9600; ++n)
        {
            if (n == 7200) // from outside, on the stage's own core and on the copy alike
            {
                stage.leftCore().reset();
                left.reset();
            }
            double l = input (n), r = 0.7 * input (n);
            stage.processSample (l, r);
            ASSERT_EQ (l, gain * left.processSample (input (n))) << "role " << role << " sample " << n;
            ASSERT_EQ (r, gain * right.processSample (0.7 * input (n))) << "role " << role << " sample " << n;
            ASSERT_EQ (stage.leftCore().magnetisation(), left.magnetisation());
            ASSERT_EQ (stage.rightCore().magnetisation(), right.magnetisation());
        }
    }
}

namespace
{
// A transformer stage's role, model and sub-steps, for the tables below.
struct StageCase
{
    int role, model, subSteps;
};

// A seeded stage at 96 kHz and its copy, each on its own rail settled under the same load: one
// runs whole samples, the other the same samples split up.
struct StageAndCopyOnRails
{
    StageAndCopyOnRails (int role, int model, int subSteps, std::uint64_t seed, double spread, double drive, double load)
        : whole (stageOf (role, model, 96000.0, subSteps)), railWhole (loadedRail (load)), railSplit (loadedRail (load))
    {
        whole.setSeed (seed, spread);
        whole.setDrive (drive);
        split = whole;
        whole.rail = &railWhole;
        split.rail = &railSplit;
    }
    StageAndCopyOnRails (const StageAndCopyOnRails&) = delete;
    StageAndCopyOnRails& operator= (const StageAndCopyOnRails&) = delete;

    TransformerStage whole, split;
    SupplyRailModel railWhole, railSplit;
};
} // namespace

TEST (TransformerStageLanes, PhasesOverlappedWithTheNextSampleRunLikeWholeSamples)
{
    // A caller may start the next sample and run its first sub-steps before finishing this one.
    // Output, magnetisation and rail current must then be those of whole samples, to the bit,
    // through drive moves, a supply that sags and at the step counts the processor uses.
    for (const StageCase c : { StageCase { 0, 0, 4 }, StageCase { 1, 2, 4 }, StageCase { 0, 3, 2 }, StageCase { 1, 1, 2 } })
    {
        StageAndCopyOnRails stages (c.role, c.model, c.subSteps, 0xabcdULL, 0.4, 150.0, 0.3);
        auto& whole = stages.whole;
        auto& phased = stages.split;
        auto& railWhole = stages.railWhole;
        auto& railPhased = stages.railSplit;

        TransformerStage::SampleInFlight inFlight[2];
        std::vector<double> wholeLeft, wholeRight;
        const int split = c.subSteps / 2;
        const auto finishPrevious = [&] (int n) {
            double l, r;
            phased.finishSample (inFlight[n & 1], l, r);
            ASSERT_EQ (l, wholeLeft[(std::size_t) n]) << "case " << c.role << c.model << " sample " << n;
            ASSERT_EQ (r, wholeRight[(std::size_t) n]) << "case " << c.role << c.model << " sample " << n;
        };
        for (int n = 0; n < 9600; ++n)
        {
            if (n == 3000)
            {
                whole.setDrive (40.0);
                phased.setDrive (40.0);
            }
            const double x = 1.4 * std::sin (2.0 * kPi * 45.0 * n / 96000.0) + 0.3 * std::sin (2.0 * kPi * 5000.0 * n / 96000.0);
            double l = x, r = -0.8 * x;
            whole.processSample (l, r);
            wholeLeft.push_back (l);
            wholeRight.push_back (r);

            auto& sample = inFlight[n & 1];
            phased.startSample (x, -0.8 * x, sample);
            phased.magnetise (sample, 1, split);
            if (n > 0)
                finishPrevious (n - 1);
            phased.magnetise (sample, split + 1, c.subSteps);
            ASSERT_EQ (phased.leftCore().magnetisation(), whole.leftCore().magnetisation()) << "sample " << n;
            ASSERT_EQ (phased.rightCore().magnetisation(), whole.rightCore().magnetisation()) << "sample " << n;
            ASSERT_EQ (railPhased.positiveRail(), railWhole.positiveRail()) << "sample " << n;
            railWhole.processSample();
            railPhased.processSample();
        }
        finishPrevious (9599);
    }
}

TEST (TransformerStageLanes, CoresRunAfterTheRailLikeWholeSamples)
{
    // A caller may take a whole stretch of samples from the rail first and run the cores over it
    // afterwards in overlapped phases. Output, rail and magnetisation must be those of whole
    // samples, to the bit, through a drive move and a sagging supply.
    for (const StageCase c : { StageCase { 1, 0, 4 }, StageCase { 1, 2, 2 }, StageCase { 0, 3, 4 }, StageCase { 1, 4, 2 } })
    {
        StageAndCopyOnRails stages (c.role, c.model, c.subSteps, 0x5eedULL, 0.6, 170.0, 0.4);
        auto& whole = stages.whole;
        auto& split = stages.split;
        auto& railWhole = stages.railWhole;
        auto& railSplit = stages.railSplit;

        constexpr int stretch = 64;
        std::vector<TransformerStage::RailSide> sides (stretch);
        std::vector<double> wholeLeft (stretch), wholeRight (stretch);
        for (int begin = 0; begin < 9600; begin += stretch)
        {
            if (begin == 3200)
            {
                whole.setDrive (30.0);
                split.setDrive (30.0);
            }
            for (int k = 0; k < stretch; ++k)
            {
                const int n = begin + k;
                const double x = 1.3 * std::sin (2.0 * kPi * 40.0 * n / 96000.0) + 0.2 * std::sin (2.0 * kPi * 7000.0 * n / 96000.0);
                wholeLeft[(std::size_t) k] = x;
                wholeRight[(std::size_t) k] = -0.7 * x;
                whole.processSample (wholeLeft[(std::size_t) k], wholeRight[(std::size_t) k]);
                sides[(std::size_t) k] = split.drawFromRail (x, -0.7 * x);
                ASSERT_EQ (railSplit.positiveRail(), railWhole.positiveRail()) << "sample " << n;
                railWhole.processSample();
                railSplit.processSample();
            }

            const auto check = [&] (int k, double l, double r) {
                ASSERT_EQ (l, wholeLeft[(std::size_t) k]) << "case " << c.role << c.model << " sample " << begin + k;
                ASSERT_EQ (r, wholeRight[(std::size_t) k]) << "case " << c.role << c.model << " sample " << begin + k;
            };
            TransformerStage::SampleInFlight inFlight[2];
            const auto finish = [&] (int k) {
                double l, r;
                split.finishSample (inFlight[k & 1], l, r);
                check (k, l, r);
            };
            for (int k = 0; k < stretch; ++k)
            {
                split.startCores (sides[(std::size_t) k], inFlight[k & 1]);
                split.magnetise (inFlight[k & 1], 1, 1);
                if (k > 0)
                    finish (k - 1);
                split.magnetise (inFlight[k & 1], 2, c.subSteps);
            }
            finish (stretch - 1);
        }
        EXPECT_EQ (split.leftCore().magnetisation(), whole.leftCore().magnetisation());
        EXPECT_EQ (split.rightCore().magnetisation(), whole.rightCore().magnetisation());
    }
}
