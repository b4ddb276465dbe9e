// Checks the low- and high-band compressors: band selectivity of sidechain and shelf, times, link, parallel, attack mapping, clamps, enable, auto-gain, fingerprints, seeding and shadows.

#include "circuits/dynamics/BandCompressorStage.h"
#include "circuits/context/SupplyRailModel.h"
#include "DynamicsTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

using namespace velmar::circuits;
using namespace velmar::circuits::dynamics_test;

static_assert (std::is_trivially_copyable_v<SubCompressorStage>, "a shadow copy must be a plain assignment");
static_assert (std::is_trivially_copyable_v<HfCompressorStage>, "a shadow copy must be a plain assignment");

namespace
{
constexpr std::uint64_t kSeed = 0x0ddba11cafef00dULL;

template <typename Stage>
Stage makeStage (int model, double threshold = -18.0, double parallel = 1.0)
{
    Stage s;
    s.setSeed (kSeed, 0.0667);
    s.setModel (model);
    s.setThreshold (threshold);
    s.setMakeup (0.0);
    s.setParallel (parallel);
    s.setNoiseEnabled (false);
    s.prepare (kRate);
    s.snapToTargets();
    return s;
}

template <typename Stage>
Result runFresh (int model, double seconds, const Programme& p)
{
    auto s = makeStage<Stage> (model);
    return runProgramme (s, seconds, p);
}
} // namespace

//==============================================================================
// Band selectivity

// The sub compressor hears only the low band and the HF compressor only the high band; a tone in
// the other band moves neither the reading nor the level.
TEST (BandCompressorStage, BandSelectivity)
{
    struct Case { bool highBand; double hz; bool compresses; };
    constexpr std::array<Case, 6> cases { {
        { false, 40.0, true }, { false, 80.0, true }, { false, 5000.0, false },
        { true, 16000.0, true }, { true, 12000.0, true }, { true, 300.0, false },
    } };
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
        for (const auto& c : cases)
        {
            const char* name = modelName (model);
            const Programme p { c.hz, 0.9 };
            const Result r = c.highBand ? runFresh<HfCompressorStage> (model, 1.0, p) : runFresh<SubCompressorStage> (model, 1.0, p);
            if (c.compresses)
            {
                EXPECT_GT (r.reduction, 2.0) << name << " " << c.hz;
                EXPECT_LT (r.loudDb, -1.0) << name << " " << c.hz;
            }
            else
            {
                EXPECT_LT (r.reduction, 0.05) << name << " " << c.hz;
                EXPECT_NEAR (r.loudDb, 0.0, 0.05) << name << " " << c.hz;
            }
        }
}

// The audio path is never split: the shelf turns down the compressed band and leaves a quiet tone
// in the other band as it was, even while the band is being compressed.
TEST (BandCompressorStage, ShelfActsOnTheCompressedBandOnly)
{
    // The low band at a 200 Hz crossover (the models' sidechain corner at 100 Hz), the high band at 14 kHz.
    struct Case { bool highBand; double loudHz, quietHz; };
    constexpr std::array<Case, 2> cases { { { false, 70.0, 4000.0 }, { true, 19000.0, 500.0 } } };
    for (const auto& c : cases)
        for (int model = 0; model < BandCompressorStage::numModels; ++model)
        {
            const char* name = modelName (model);
            const Programme p { c.loudHz, 0.9, c.quietHz, 0.05 };
            double shelfGain = 0.0;
            Result r;
            if (c.highBand)
            {
                auto s = makeStage<HfCompressorStage> (model);
                r = runProgramme (s, 1.0, p);
                shelfGain = s.leftShelfGain();
            }
            else
            {
                auto s = makeStage<SubCompressorStage> (model);
                s.setCrossover (200.0);
                s.snapToTargets();
                r = runProgramme (s, 1.0, p);
                shelfGain = s.leftShelfGain();
            }
            ASSERT_LT (shelfGain, -2.0) << name;
            EXPECT_NEAR (shelfGain, -r.reduction, 0.3) << name; // make-up 0, parallel 1
            EXPECT_LT (r.loudDb, 0.6 * shelfGain) << name;
            EXPECT_GT (r.loudDb, shelfGain - 0.5) << name;
            EXPECT_NEAR (r.quietDb, 0.0, 0.3) << name;
        }
}

//==============================================================================
// Times, link, parallel

// Attack and release reach the models: ten times the attack gives a clearly slower onset, ten
// times the release a clearly slower recovery; fast attack brings the onset back. Measured in the
// high band, where a tone's onset through the sidechain filters takes no time worth counting.
TEST (BandCompressorStage, AttackAndReleaseTimesPerModel)
{
    struct Case { int model; double fastAttack, slowAttack, shortRelease, longRelease, releaseScaleLow; };
    constexpr std::array<Case, 5> cases { {
        { 0, 1.0, 10.0, 100.0, 1000.0, 5.0 },
        { 1, 1.0, 10.0, 100.0, 1000.0, 5.0 },
        { 2, 10.0, 100.0, 100.0, 1000.0, 3.0 }, // the band stages keep its limiter on: see below
        { 3, 6.0, 60.0, 200.0, 2000.0, 5.0 },
        { 4, 1.0, 10.0, 100.0, 1000.0, 5.0 },
    } };
    for (const auto& c : cases)
    {
        const char* name = modelName (c.model);
        auto measure = [&] (double attack, double release, bool fast) {
            auto s = makeStage<HfCompressorStage> (c.model);
            s.setSoft (false); // x0.15 on the way: the models get the times of the table
            s.setAttack (attack / 0.15);
            s.setRelease (release);
            s.setFastAttack (fast);
            return measureStageTimes (s, [] (int i) { return tone (0.25, 16000.0, i); });
        };
        const Times fast = measure (c.fastAttack, c.shortRelease, false);
        const Times slow = measure (c.slowAttack, c.shortRelease, false);
        const Times capped = measure (c.slowAttack, c.shortRelease, true);
        const Times longRelease = measure (c.fastAttack, c.longRelease, false);

        EXPECT_GT (fast.finalReduction, 3.0) << name;
        if (c.model != 2) // "Amok"'s limiter, on in the band stages, has fixed peak detectors that set the onset
        {
            EXPECT_GT (slow.attack63Ms, 2.0 * fast.attack63Ms) << name;
            EXPECT_LT (capped.attack63Ms, 0.6 * slow.attack63Ms) << name;
        }
        const double scale = longRelease.release37Ms / fast.release37Ms;
        EXPECT_GT (scale, c.releaseScaleLow) << name;
        EXPECT_LT (scale, 13.0) << name;
    }
}

// A loud left band and a quiet right one: linked, the right shelf follows the left; unlinked, the
// right channel keeps its level.
TEST (BandCompressorStage, StereoLinkOnAndOff)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
        for (const bool link : { true, false })
        {
            const char* name = modelName (model);
            auto s = makeStage<SubCompressorStage> (model);
            s.setLink (link);
            const Programme p { 80.0, 0.9, 0.0, 0.0, 0.01 };
            const Result r = runProgramme (s, 1.0, p);
            ASSERT_GT (s.leftGainReduction(), 2.0) << name;
            if (link)
            {
                EXPECT_EQ (s.rightShelfGain(), s.leftShelfGain()) << name;
                EXPECT_NEAR (r.rightLoudDb, r.loudDb, 0.2) << name;
            }
            else
            {
                EXPECT_LT (s.rightGainReduction(), 0.05) << name;
                EXPECT_NEAR (r.rightLoudDb, 0.0, 0.1) << name;
                EXPECT_LT (r.loudDb, -1.0) << name;
            }
        }
}

// Parallel 0 keeps the shelves flat: the output is the input whatever the model does. At 1 the
// shelf takes the full make-up minus reduction; the amount scales that gain in dB.
TEST (BandCompressorStage, ParallelScalesTheShelfGainInDb)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
    {
        const char* name = modelName (model);
        auto flat = makeStage<SubCompressorStage> (model, -18.0, 0.0);
        flat.setMakeup (6.0);
        for (int i = 0; i < 48000; ++i)
        {
            const double x = tone (0.6, 50.0, i) + tone (0.2, 3000.0, i);
            double l = x, r = -x;
            flat.processSample (l, r);
            ASSERT_NEAR (l, x, 1e-12) << name;
            ASSERT_NEAR (r, -x, 1e-12) << name;
        }
        EXPECT_GT (flat.gainReduction(), 2.0) << name;

        auto full = makeStage<HfCompressorStage> (model, -18.0, 1.0);
        auto half = makeStage<HfCompressorStage> (model, -18.0, 0.5);
        const Programme p { 16000.0, 0.5 };
        runProgramme (full, 1.0, p);
        runProgramme (half, 1.0, p);
        EXPECT_NEAR (half.leftShelfGain(), 0.5 * full.leftShelfGain(), 0.1 + 0.02 * std::fabs (full.leftShelfGain())) << name;
    }
}

//==============================================================================
// Settings

// The high band stretches the attack with soft on (x3) and shortens it with soft off (x0.15),
// within 0.1..1500 ms; fast attack caps what reaches the models at 1 ms. The low band passes it.
TEST (BandCompressorStage, AttackReachingTheModels)
{
    struct Case { bool highBand, soft, fast; double attack, expected; };
    constexpr std::array<Case, 9> cases { {
        { true, true, false, 500.0, 1500.0 },
        { true, false, false, 0.1, 0.1 },
        { true, false, false, 100.0, 15.0 },
        { true, true, false, 0.1, 0.30000000000000004 },
        { true, true, true, 100.0, 1.0 },
        { true, true, true, 0.2, 0.6000000000000001 },
        { true, false, true, 5.0, 0.75 },
        { false, true, false, 30.0, 30.0 },
        { false, false, true, 30.0, 1.0 },
    } };
    for (const auto& c : cases)
    {
        auto check = [&] (auto& s) {
            s.setSoft (c.soft);
            s.setFastAttack (c.fast);
            s.setAttack (c.attack);
            EXPECT_DOUBLE_EQ (s.modelAttack(), c.expected) << c.highBand << c.soft << c.fast << " " << c.attack;
            EXPECT_EQ (s.attack(), c.attack);
        };
        if (c.highBand)
        {
            HfCompressorStage s;
            check (s);
        }
        else
        {
            SubCompressorStage s;
            check (s);
        }
    }

    // The mapping follows the soft switch and the end of fast attack at once.
    HfCompressorStage s;
    s.setAttack (100.0);
    EXPECT_DOUBLE_EQ (s.modelAttack(), 300.0);
    s.setSoft (false);
    EXPECT_DOUBLE_EQ (s.modelAttack(), 15.0);
    s.setFastAttack (true);
    EXPECT_EQ (s.modelAttack(), 1.0);
    s.setFastAttack (false);
    EXPECT_DOUBLE_EQ (s.modelAttack(), 15.0);
    EXPECT_EQ (s.modelBank().sll.attackSetting(), 15.0);
}

TEST (BandCompressorStage, SettersClamp)
{
    SubCompressorStage sub;
    HfCompressorStage hf;
    sub.setCrossover (30.0);
    hf.setCrossover (30.0);
    EXPECT_EQ (sub.crossover(), 40.0);
    EXPECT_EQ (hf.crossover(), 6000.0);
    sub.setCrossover (1000.0);
    hf.setCrossover (22000.0);
    EXPECT_EQ (sub.crossover(), 250.0);
    EXPECT_EQ (hf.crossover(), 20000.0);

    sub.setRelease (1.0);
    EXPECT_EQ (sub.release(), 50.0);
    sub.setRelease (1000.0);
    EXPECT_EQ (sub.release(), 1000.0);
    EXPECT_EQ (sub.modelBank().sll.releaseSetting(), 1000.0);
    sub.setRelease (9000.0);
    EXPECT_EQ (sub.release(), 8000.0);
    EXPECT_EQ (sub.modelBank().sll.releaseSetting(), 2000.0); // the model's own limit

    sub.setThreshold (-40.0);
    EXPECT_EQ (sub.threshold(), -18.0);
    sub.setThreshold (9.0);
    EXPECT_EQ (sub.threshold(), 6.0);
    sub.setRatio (0.2);
    EXPECT_EQ (sub.ratio(), 1.0);
    sub.setRatio (50.0);
    EXPECT_EQ (sub.ratio(), 20.0);
    sub.setMakeup (-20.0);
    EXPECT_EQ (sub.makeup(), -12.0);
    sub.setParallel (3.0);
    EXPECT_EQ (sub.parallel(), 1.0);
    sub.setModel (9);
    EXPECT_EQ (sub.model(), 4);

    // Defaults of the two bands.
    EXPECT_EQ (SubCompressorStage().crossover(), 100.0);
    EXPECT_EQ (HfCompressorStage().crossover(), 14000.0);
    EXPECT_EQ (HfCompressorStage().ratio(), 4.0);
    EXPECT_EQ (SubCompressorStage().release(), 300.0);
}

// The models' sidechain corner: half the crossover, capped at 400 Hz in the high band; it follows
// a crossover change through the 20 ms glide.
TEST (BandCompressorStage, SidechainCornerFollowsTheCrossover)
{
    auto sub = makeStage<SubCompressorStage> (0);
    auto hf = makeStage<HfCompressorStage> (0);
    EXPECT_EQ (sub.sidechainCorner(), 50.0);
    EXPECT_EQ (hf.sidechainCorner(), 400.0);

    sub.setCrossover (200.0);
    runProgramme (sub, 0.2, Programme { 50.0, 0.1 });
    EXPECT_NEAR (sub.crossoverApplied(), 200.0, 1.0);
    EXPECT_NEAR (sub.sidechainCorner(), 100.0, 0.5);
}

// Model 3 ("Maney") raises the HF sidechain calibration from +11 to +12 dB at once.
TEST (BandCompressorStage, HfManeyCalibration)
{
    HfCompressorStage hf;
    EXPECT_EQ (hf.sidechainCalibration(), 3.548133892335755);
    hf.setModel (3);
    EXPECT_EQ (hf.sidechainCalibration(), 3.9810717055349722);
    hf.setModel (1);
    EXPECT_EQ (hf.sidechainCalibration(), 3.548133892335755);

    SubCompressorStage sub;
    sub.setModel (3);
    EXPECT_EQ (sub.sidechainCalibration(), 2.2387211385683394);
}

// Make-up, parallel and noise are not fingerprinted; the rest is, auto-gain only with the flag.
TEST (BandCompressorStage, SettingsHashCoversTheSettings)
{
    const auto cases = compressorBankHashCases<BandCompressorStage>();
    const std::array<HashCase<BandCompressorStage>, 1> postComp { { { "post comp", [] (BandCompressorStage& s) { s.setPostComp (true); }, true } } };
    expectHashCases<SubCompressorStage> (cases);
    expectHashCases<HfCompressorStage> (cases);
    expectHashCases<SubCompressorStage> (postComp);
    expectHashCases<HfCompressorStage> (postComp);

    HfCompressorStage s;
    const auto without = s.settingsHash (false);
    s.setEnabled (false);
    EXPECT_NE (s.settingsHash (false), without);
}

//==============================================================================
// Enable, rail, auto-gain

// Switched off, the output ramps to the input in 20 ms; the model still runs (its reading moves)
// but the rail carries no current from the stage.
TEST (BandCompressorStage, DisabledStageIsDryAndDrawsNoCurrent)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    auto s = makeStage<SubCompressorStage> (0);
    s.setSupplyRail (&rail);
    runProgramme (s, 0.3, Programme { 50.0, 0.5 }, &rail);
    ASSERT_GT (rail.smoothedLoad(), 0.0);
    const double enabledLoad = rail.smoothedLoad();

    s.setEnabled (false);
    for (int i = 0; i < 960; ++i)
    {
        double l = 0.1, r = 0.1;
        s.processSample (l, r);
        rail.processSample();
    }
    EXPECT_EQ (s.rampPosition(), 0.0);
    for (int i = 0; i < 9600; ++i)
    {
        const double x = tone (0.5, 50.0, i);
        double l = x, r = x;
        s.processSample (l, r);
        rail.processSample();
        ASSERT_EQ (l, x);
    }
    EXPECT_GT (s.gainReduction(), 2.0);
    EXPECT_LT (rail.smoothedLoad(), 1e-9 * enabledLoad);
}

// The rail load grows with the signal and with the reduction.
TEST (BandCompressorStage, RailCurrentFollowsSignalAndReduction)
{
    auto loadFor = [] (double amplitude, double threshold) {
        SupplyRailModel rail;
        rail.prepare (kRate);
        auto s = makeStage<HfCompressorStage> (0, threshold);
        s.setSupplyRail (&rail);
        runProgramme (s, 0.3, Programme { 16000.0, amplitude }, &rail);
        return rail.smoothedLoad();
    };
    const double idle = loadFor (0.0, -18.0);
    EXPECT_NEAR (idle, 0.006, 1e-6); // the idle term alone
    const double uncompressed = loadFor (0.3, 6.0);
    const double compressed = loadFor (0.3, -18.0);
    EXPECT_GT (uncompressed, idle);
    EXPECT_GT (compressed, uncompressed + 0.05);
}

// With auto-gain the level follows the mean reduction over seconds, so the shelf cut melts away;
// without it the shelf stays down by the reduction.
TEST (BandCompressorStage, AutoGainMakesUpTheReduction)
{
    for (const bool autoGain : { false, true })
    {
        auto s = makeStage<SubCompressorStage> (0);
        s.autoGain = autoGain;
        const Result r = runProgramme (s, 30.0, Programme { 50.0, 0.5 });
        ASSERT_GT (r.reduction, 3.0);
        EXPECT_NEAR (s.autoGainMemory(), r.reduction, 0.1 * r.reduction);
        if (autoGain)
            EXPECT_NEAR (s.leftShelfGain(), 0.0, 0.3);
        else
            EXPECT_NEAR (s.leftShelfGain(), -r.reduction, 0.3);
    }

    // The first preparation (which clears the state) keeps a restored memory: the settings are the same.
    SubCompressorStage fresh;
    fresh.setAutoGainMemory (4.0);
    fresh.prepare (kRate);
    EXPECT_TRUE (fresh.isPrepared());
    EXPECT_EQ (fresh.autoGainMemory(), 4.0);
    fresh.reset();
    EXPECT_FALSE (fresh.isPrepared());
    EXPECT_EQ (fresh.autoGainMemory(), 0.0);
}

//==============================================================================
// Seeds and shadows

TEST (BandCompressorStage, DeterministicPerSeed)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
    {
        auto render = [model] (std::uint64_t seed) {
            auto s = makeStage<SubCompressorStage> (model, -18.0);
            s.setNoiseEnabled (true);
            s.setSeed (seed, 1.0);
            return renderInterleaved (s, 9600, [] (int i, double& l, double& r) { l = tone (0.6, 50.0, i); r = tone (0.4, 70.0, i); });
        };
        EXPECT_EQ (render (kSeed), render (kSeed)) << modelName (model);
    }

    // The draw reaches the models: "Maney" hears its own output, so its detector cell's tolerances
    // move the reduction.
    auto reductionFor = [] (std::uint64_t seed) {
        auto s = makeStage<HfCompressorStage> (3);
        s.setSeed (seed, 1.0);
        return runProgramme (s, 0.3, Programme { 16000.0, 0.5 }).reduction;
    };
    EXPECT_EQ (reductionFor (kSeed), reductionFor (kSeed));
    EXPECT_NE (reductionFor (kSeed), reductionFor (kSeed ^ 0x1234ULL));
}

// A shadow continues exactly where the live stage is on the shared rail (which only the live stage
// loads), and alone on a rail of its own it draws nothing.
TEST (BandCompressorStage, ShadowContinuesIdenticallyWithoutRailCurrent)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
    {
        SupplyRailModel rail;
        rail.prepare (kRate);
        auto live = makeStage<HfCompressorStage> (model);
        live.setNoiseEnabled (true);
        live.setLink (false);
        live.setSupplyRail (&rail);
        runProgramme (live, 0.2, Programme { 15000.0, 0.5, 400.0, 0.1, 0.7 }, &rail);
        expectShadowContinues (live, rail, [] (int i, double& l, double& r) { l = tone (0.5, 15000.0, i); r = 0.7 * l; }, modelName (model));
    }
}

TEST (BandCompressorStage, ProcessBufferMatchesProcessSample)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
    {
        expectBufferMatchesSamples (makeStage<SubCompressorStage> (model),
                                    [] (int i, double& l, double& r) { l = tone (0.5, 60.0, i); r = tone (0.3, 90.0, i); });
        expectBufferMatchesSamples (makeStage<HfCompressorStage> (model),
                                    [] (int i, double& l, double& r) { l = tone (0.5, 15000.0, i); r = tone (0.3, 9000.0, i); });
    }
}

TEST (BandCompressorStage, GlidesAnswerAfterResting)
{
    for (int model = 0; model < BandCompressorStage::numModels; ++model)
    {
        auto sub = makeStage<SubCompressorStage> (model, 6.0);
        sub.setCrossover (250.0);
        sub.snapToTargets();
        expectGlidesAnswerAfterResting (sub, 40.0, 100.0, std::string ("sub ") + modelName (model));

        auto hf = makeStage<HfCompressorStage> (model, 6.0);
        hf.setCrossover (6000.0);
        hf.snapToTargets();
        expectGlidesAnswerAfterResting (hf, 16000.0, 12000.0, std::string ("hf ") + modelName (model));
    }
}
