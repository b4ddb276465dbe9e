// Checks the equaliser stage: coupled band gains per topology, steep mode, the "Pultey" bump, auto-gain, clamps, shadow copy and rail load.

#include "circuits/tone/EQStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

using namespace velmar::circuits;

namespace
{
// makeStage prepares at this rate too, so 20 ms is 960 samples throughout.
constexpr double kRate = 48000.0;

// Gain in dB of the stage at hz, from a quiet tone (the inductors barely move) after 0.2 s of settling.
double gainAtDb (EQStage& stage, double hz, double amplitude = 0.002)
{
    // Both spans are 9600 samples. Any tone at a multiple of 5 Hz fits whole cycles into 0.2 s, so
    // the correlation picks up no remainder from a broken cycle; the lowest probe, 10 Hz, fits
    // two.
    const int settle = static_cast<int> (0.2 * kRate), n = static_cast<int> (0.2 * kRate);
    std::complex<double> sum;
    for (int i = 0; i < settle + n; ++i)
    {
        // Both channels get the tone but only the left is measured. The stage is run by reference,
        // so a second call carries on from the state the first one left.
        double l = amplitude * std::sin (2.0 * kPi * hz * i / kRate), r = l;
        stage.processSample (l, r);
        if (i >= settle)
            sum += l * std::polar (1.0, -2.0 * kPi * hz * i / kRate);
    }
    // The sum's magnitude is n x output amplitude / 2. With a gain of 2 the output is 0.004, the
    // sum 19.2, and 2 x 19.2 / 9600 / 0.002 gives back 2, or 6.02 dB.
    return 20.0 * std::log10 (2.0 * std::abs (sum) / n / amplitude);
}

// The tests fill this by position, so the field order is part of their meaning: frequency then
// gain, for high, mid, mid-low and low. An empty initialiser leaves the four gains at 0 dB.
struct Bands
{
    double highHz = 18000.0, highDb = 0.0, midHz = 1000.0, midDb = 0.0;
    double midLowHz = 1000.0, midLowDb = 0.0, lowHz = 40.0, lowDb = 0.0;
};

// Settings come before prepare so that the smoothers start on their targets. Setters called on the
// returned stage start a glide instead, which the glide and fade tests rely on.
EQStage makeStage (int model, const Bands& b, bool sharp = false)
{
    EQStage s;
    s.setModel (model);
    s.setSharp (sharp);
    s.setHighFrequency (b.highHz);
    s.setHighGain (b.highDb);
    s.setMidFrequency (b.midHz);
    s.setMidGain (b.midDb);
    s.setMidLowFrequency (b.midLowHz);
    s.setMidLowGain (b.midLowDb);
    s.setLowFrequency (b.lowHz);
    s.setLowGain (b.lowDb);
    s.prepare (kRate);
    return s;
}

// Indexed by model number and used only to label failures.
constexpr std::array<const char*, 5> kNames { "Pultey", "Maney", "Nevy", "Sllamok", "Apy" };
} // namespace

//==============================================================================
TEST (EQStage, BandGainsCoupleAsEachTopologysCircuitDoes)
{
    // Probe at a band centre (bells: full gain; shelves at their corner: half gain). Expected values
    // from the coupling of each topology, in model order Pultey, Maney, Nevy, Sllamok, Apy.
    struct Case
    {
        const char* what;
        Bands bands;
        double probeHz;
        std::array<double, 5> expectedDb;
    };
    // Sllamok and Apy give the plain sum of the band gains in every row. Nevy differs only where
    // the mids overlap with the same sign: each 6 dB bell loses 0.2 x 6, and 2 x 4.8 = 9.6. In the
    // last three rows the boosted band lies far from the probe, so what Pultey and Maney read
    // beyond the plain sum comes from coupling and not from that band's skirt.
    const std::array<Case, 6> cases { {
        { "overlapping mids boost", { 18000, 0, 1000, 6, 1000, 6, 40, 0 }, 1000, { 11.76, 8.16, 9.6, 12, 12 } },
        { "overlapping mids cut", { 18000, 0, 1000, -6, 1000, -6, 40, 0 }, 1000, { -11.76, -8.16, -9.6, -12, -12 } },
        { "mids of opposite sign", { 18000, 0, 1000, 6, 1000, -3, 40, 0 }, 1000, { 3.24, 3.24, 3, 3, 3 } },
        { "mid lifts the high shelf", { 18000, 0, 200, 10, 12000, 0, 40, 0 }, 18000, { 0.4, 0.4, 0, 0, 0 } },
        { "mid lifts the low shelf", { 18000, 0, 12000, 10, 12000, 0, 40, 0 }, 40, { 0.4, 0.4, 0, 0, 0 } },
        { "low lifts a small mid-low", { 18000, 0, 200, 0, 12000, 0.5, 40, 10 }, 12000, { 0.9, 0.9, 0.5, 0.5, 0.5 } },
    } };

    for (const auto& c : cases)
        for (int model = 0; model < 5; ++model)
        {
            // Built anew for every model, so no case inherits filter state or a glide from the one
            // before.
            auto stage = makeStage (model, c.bands);
            EXPECT_NEAR (gainAtDb (stage, c.probeHz), c.expectedDb[static_cast<std::size_t> (model)], 0.02)
                << c.what << ", " << kNames[static_cast<std::size_t> (model)];
        }
}

TEST (EQStage, MidBellOverlapFadesOutWithinOneAndAHalfOctaves)
{
    // Nevy pulls each mid bell down by 0.2 B; B = 6 x (1 - 2/3 octaves) fades to 0 at 1.5 octaves.
    struct Case { double midHz, midLowHz, nevyMidDb; };
    // One octave apart, B = 6 x (1 - 2/3) = 2 and each bell keeps 6 - 0.4 = 5.6 dB, whichever of
    // the two is higher. Two and three octaves are past the fade, so the full 6 dB stays.
    constexpr std::array<Case, 5> cases { {
        { 1000, 1000, 4.8 }, { 2000, 1000, 5.6 }, { 1000, 2000, 5.6 }, { 4000, 1000, 6.0 }, { 8000, 1000, 6.0 },
    } };
    for (const auto& c : cases)
    {
        auto stage = makeStage (EQStage::nevy, { 18000, 0, c.midHz, 6, c.midLowHz, 6, 40, 0 });
        double l = 0.0, r = 0.0;
        // One sample is all the stage gets before its records are read, and 1e-9 leaves no room
        // for a glide: the coupled gains have to be in place from the start.
        stage.processSample (l, r);
        const auto& nevy = stage.nevyTopology();
        // Records 2 and 6 are the two mid bells; both must show the same pull, as the coupling is
        // mutual.
        EXPECT_NEAR (nevy.record (2).gainDb, c.nevyMidDb, 1e-9) << c.midHz << " / " << c.midLowHz;
        EXPECT_NEAR (nevy.record (6).gainDb, c.nevyMidDb, 1e-9) << c.midHz << " / " << c.midLowHz;
    }
}

TEST (EQStage, SteepModeNarrowsTheBellsButKeepsTheirCentreGain)
{
    for (int model = 0; model < 5; ++model)
    {
        const Bands bands { 18000, 0, 1000, 9, 1000, 0, 40, 0 };
        auto normal = makeStage (model, bands, false);
        auto steep = makeStage (model, bands, true);
        const auto name = kNames[static_cast<std::size_t> (model)];
        // The centre is compared first: a narrower bell proves nothing if its peak has dropped as
        // well.
        EXPECT_NEAR (gainAtDb (steep, 1000.0), gainAtDb (normal, 1000.0), 0.02) << name;
        const double normalOctave = gainAtDb (normal, 2000.0);
        const double steepOctave = gainAtDb (steep, 2000.0);
        // Makes sure the normal bell still lifts the tone an octave up, so that "less than half of
        // it" in the next check has something to halve.
        EXPECT_GT (normalOctave, 1.5) << name;
        EXPECT_LT (steepOctave, 0.5 * normalOctave) << name;
    }
}

TEST (EQStage, SharpIsAPendingSettingAppliedAtOnce)
{
    // The stage is never prepared here, so the switch must reach the topologies from the setter
    // itself.
    EQStage s;
    s.setSharp (true);
    EXPECT_TRUE (s.sharp());
    EXPECT_TRUE (s.sllamokTopology().isSharp());
    EXPECT_TRUE (s.pulteyTopology().isSharp());
    s.setPreComp (true);
    EXPECT_TRUE (s.preComp());
}

TEST (EQStage, PulteyCutBandDipsAndBumps)
{
    // A low cut at 100 Hz: deeper than the set cut just below the corner, a bump above it, and
    // more of both in steep mode; Sllamok's plain shelf has neither.
    const Bands cut { 18000, 0, 1000, 0, 1000, 0, 100, -12 };
    // Takes the stage by value, so a temporary can be passed and the probing leaves no trace
    // outside. The reset and prepare before each probe stop one tone's ringing from reaching the
    // next measurement.
    auto maxOf = [] (EQStage stage, std::initializer_list<double> hz) {
        double m = -1e9;
        for (double f : hz) { stage.reset(); stage.prepare (kRate); m = std::max (m, gainAtDb (stage, f)); }
        return m;
    };
    auto minOf = [] (EQStage stage, std::initializer_list<double> hz) {
        double m = 1e9;
        for (double f : hz) { stage.reset(); stage.prepare (kRate); m = std::min (m, gainAtDb (stage, f)); }
        return m;
    };
    // Points on both sides of the 100 Hz corner; the largest or smallest of them is used, so the
    // exact place of the bump or dip does not matter.
    const auto above = { 130.0, 150.0, 170.0, 200.0 };
    const auto below = { 50.0, 60.0, 70.0 };

    const double bump = maxOf (makeStage (EQStage::pultey, cut), above);
    const double steepBump = maxOf (makeStage (EQStage::pultey, cut, true), above);
    const double plainShelf = maxOf (makeStage (EQStage::sllamok, cut), above);
    // The band is set to cut by 12 dB, so a gain above +3 dB here can only be the bump.
    EXPECT_GT (bump, 3.0);
    EXPECT_GT (steepBump, bump + 2.0);
    // Between 130 and 200 Hz a plain shelf is still on its way back to 0 dB and has to stay below
    // it.
    EXPECT_LT (plainShelf, 0.0);

    EXPECT_LT (minOf (makeStage (EQStage::pultey, cut), below), -14.0);
    // A plain shelf may reach its set depth but not pass it; the extra 0.01 dB is for measuring
    // error.
    EXPECT_GT (minOf (makeStage (EQStage::sllamok, cut), below), -12.01);

    // Far below the corner the cut is the set depth.
    auto deep = makeStage (EQStage::pultey, cut);
    EXPECT_NEAR (gainAtDb (deep, 10.0), -12.0, 0.2);
}

TEST (EQStage, PulteyBumpSurvivesARepreparation)
{
    const Bands cut { 18000, 0, 1000, 0, 1000, 0, 100, -12 };
    for (bool sharp : { false, true })
    {
        auto fresh = makeStage (EQStage::pultey, cut, sharp);
        auto reprepared = makeStage (EQStage::pultey, cut, sharp);
        // The second prepare must leave the bump's design in force for both positions of the sharp
        // switch; the stage prepared once serves as the reference.
        reprepared.prepare (kRate); // prepared already: no reset follows
        EXPECT_NEAR (gainAtDb (reprepared, 150.0), gainAtDb (fresh, 150.0), 1e-6) << sharp;
    }
}

TEST (EQStage, CouplingHoldsAfterReleaseAndRepreparation)
{
    // Equal mids at one frequency, where Pultey, Maney and Nevy differ from the plain sum, so a
    // lost coupling would show: Maney would read 12 dB instead of 8.16.
    const Bands overlap { 18000, 0, 1000, 6, 1000, 6, 40, 0 };
    for (int model = 0; model < 5; ++model)
    {
        auto stage = makeStage (model, overlap);
        const double before = gainAtDb (stage, 1000.0);
        stage.reset(); // release
        stage.prepare (kRate);
        EXPECT_NEAR (gainAtDb (stage, 1000.0), before, 1e-3) << kNames[static_cast<std::size_t> (model)];
    }
}

TEST (EQStage, GainAndFrequencyMovesGlideIntoTheTopologies)
{
    // Sllamok adds no coupling, so its record shows the smoothed mid gain itself.
    auto stage = makeStage (EQStage::sllamok, { 18000, 0, 1000, 0, 1000, 0, 40, 0 });
    stage.setMidGain (8.0);
    stage.setMidFrequency (2000.0);
    // 20 ms smoothing: after 2 ms the band is far from its target, after 0.2 s it sits on it (the
    // design follows in steps of 1 Hz and 0.02 dB).
    std::vector<double> silence (96, 0.0);
    // 96 samples are 2 ms. The stage works in place, so each zero is passed as both channels and
    // overwritten.
    for (double& x : silence) { double r = x; stage.processSample (x, r); }
    EXPECT_LT (stage.sllamokTopology().record (2).gainDb, 4.0);
    // gainAtDb lets 0.2 s pass before it measures, which is the time the glide needs to finish.
    // The tolerance leaves room for a design resting up to one 0.02 dB step off the target.
    EXPECT_NEAR (gainAtDb (stage, 2000.0), 8.0, 0.03);

    // Long after the glides have come to rest, a new move of each kind glides in just the same.
    std::vector<double> rest (static_cast<std::size_t> (3.0 * kRate), 0.0);
    // Three seconds of silence, to catch a smoother that stops updating once at rest and then
    // misses the next move.
    for (double& x : rest) { double r = x; stage.processSample (x, r); }
    stage.setMidGain (-5.0);
    stage.setMidFrequency (700.0);
    for (int i = 0; i < 96; ++i) { double l = 0.0, r = 0.0; stage.processSample (l, r); }
    // The gain sets out from 8 dB and the frequency from 2000 Hz, so after 2 ms both must still be
    // well short of -5 dB and 700 Hz.
    EXPECT_GT (stage.sllamokTopology().record (2).gainDb, -2.5);
    EXPECT_GT (stage.sllamokTopology().userFrequency (velmar::circuits::eqcore::midBand), 1500.0);
    EXPECT_NEAR (gainAtDb (stage, 700.0), -5.0, 0.03);
}

//==============================================================================
TEST (EQStage, AutoGainMatchesLevelsWithinTwoDecibelsAndHasADeadBand)
{
    // A mid bell at the tone's frequency sets the stage's gain exactly; the compensation then
    // settles to input / output level, left at 1 inside +-0.3 dB and limited to +-2 dB.
    struct Case { double bellDb, expectedGain; };
    // The compensation is the inverse of the bell: +1 dB gives 10^(-1/20) = 0.891. At +6 dB the
    // ratio would be 0.501, so it stops at 10^(-2/20) = 0.7943; at -3.52 dB it stops at 10^(2/20)
    // = 1.2589.
    const std::array<Case, 6> cases { {
        { 0.2, 1.0 },                                // dead band (ratio 0.977)
        { -0.25, 1.0 },                              // dead band (ratio 1.029)
        { 1.0, std::pow (10.0, -1.0 / 20.0) },       // brought back
        { -1.5, std::pow (10.0, 1.5 / 20.0) },
        { 6.0, 0.7943 },                             // limited
        { -3.52, 1.2589 },                           // ratio 1.5: limited
    } };
    for (const auto& c : cases)
    {
        auto stage = makeStage (EQStage::sllamok, { 18000, 0, 1000, c.bellDb, 1000, 0, 40, 0 });
        stage.autoGain = true;
        // The level followers and the gain move slowly, so the loop runs 5 s before the settled
        // value is read.
        for (int i = 0; i < static_cast<int> (5.0 * kRate); ++i)
        {
            double l = 0.3 * std::sin (2.0 * kPi * 1000.0 * i / kRate), r = l;
            stage.processSample (l, r);
        }
        EXPECT_NEAR (stage.autoGainMemory().gain, c.expectedGain, 0.004) << c.bellDb;
    }
}

TEST (EQStage, AutoGainOffForgetsTheLevelsAndReturnsToUnity)
{
    auto stage = makeStage (EQStage::sllamok, { 18000, 0, 1000, 6, 1000, 0, 40, 0 });
    stage.autoGain = true;
    auto run = [&stage] (double seconds) {
        for (int i = 0; i < static_cast<int> (seconds * kRate); ++i)
        {
            double l = 0.3 * std::sin (2.0 * kPi * 1000.0 * i / kRate), r = l;
            stage.processSample (l, r);
        }
    };
    run (2.0);
    // An assertion, because the return to unity below would prove nothing if the gain had never
    // left 1.
    ASSERT_LT (stage.autoGainMemory().gain, 0.9);
    stage.autoGain = false;
    // 48 samples are enough for the levels, which are cleared rather than left to decay. The gain
    // gets 5 s, as it glides back to 1.
    run (0.001);
    EXPECT_EQ (stage.autoGainMemory().inputLevel, 0.0);
    EXPECT_EQ (stage.autoGainMemory().outputLevel, 0.0);
    run (5.0);
    EXPECT_NEAR (stage.autoGainMemory().gain, 1.0, 1e-3);
}

TEST (EQStage, AutoGainMemoryFollowsTheSettingsFingerprint)
{
    auto stage = makeStage (EQStage::maney, {});
    // The values agree with each other: 0.2 / 0.25 = 0.8, input level over output level.
    const EQStage::AutoGainMemory memory { 0.2, 0.25, 0.8 };

    // A first preparation after a release keeps a restored memory.
    stage.reset();
    // Restoring has to come after the reset and before the prepare. No sample is run, so the gain
    // can be compared exactly.
    stage.setAutoGainMemory (memory);
    stage.prepare (kRate);
    EXPECT_EQ (stage.autoGainMemory().gain, 0.8);

    // A transition keeps it when nothing changed, and drops it when a setting did.
    stage.captureSettingsFingerprint();
    stage.resetAutoGainIfSettingsChanged();
    EXPECT_EQ (stage.autoGainMemory().gain, 0.8);
    stage.setLowGain (3.0);
    stage.resetAutoGainIfSettingsChanged();
    EXPECT_EQ (stage.autoGainMemory().gain, 1.0);
    EXPECT_EQ (stage.autoGainMemory().inputLevel, 0.0);
}

TEST (EQStage, SettingsHashCoversEverySettingInItsOrder)
{
    EQStage base;
    const auto h = base.settingsHash (false);
    std::vector<std::uint64_t> seen { h };
    // Compares with every earlier hash and not just the default one. The four gains are all set to
    // 1, so a hash that ignored which band holds a value would repeat itself here.
    auto expectNew = [&seen] (std::uint64_t x) {
        for (auto s : seen) EXPECT_NE (s, x);
        seen.push_back (x);
    };
    { EQStage s; s.setHighGain (1); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setMidGain (1); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setLowGain (1); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setMidLowGain (1); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setHighFrequency (7000); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setMidFrequency (700); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setLowFrequency (70); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setMidLowFrequency (700); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setModel (1); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setSharp (true); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setPreComp (true); expectNew (s.settingsHash (false)); }
    { EQStage s; s.setEnabled (false); expectNew (s.settingsHash (false)); }

    // The auto-gain flag counts only in the transition fingerprint.
    EQStage a;
    // The flag is left out of the plain hash, so switching auto-gain does not count as a changed
    // setting there.
    a.autoGain = true;
    EXPECT_EQ (a.settingsHash (false), h);
    EXPECT_NE (a.settingsHash (true), base.settingsHash (true));
}

//==============================================================================
TEST (EQStage, SettersClampToTheStagesRanges)
{
    // The parameters reach lower ("eq-hi-freq" from 4000 Hz, "eq-low-freq" from 20 Hz); the stage clamps.
    struct Case { void (EQStage::*set) (double); double (EQStage::*get)() const; double in, stored; };
    // Pairs of setter and getter run through one loop. Frequencies are tried beyond both ends,
    // gains beyond one end per band.
    const std::array<Case, 12> cases { {
        { &EQStage::setHighFrequency, &EQStage::highFrequency, 4000, 6000 },
        { &EQStage::setHighFrequency, &EQStage::highFrequency, 20000, 18000 },
        { &EQStage::setLowFrequency, &EQStage::lowFrequency, 20, 40 },
        { &EQStage::setLowFrequency, &EQStage::lowFrequency, 500, 400 },
        { &EQStage::setMidFrequency, &EQStage::midFrequency, 100, 200 },
        { &EQStage::setMidFrequency, &EQStage::midFrequency, 13000, 12000 },
        { &EQStage::setMidLowFrequency, &EQStage::midLowFrequency, 100, 200 },
        { &EQStage::setMidLowFrequency, &EQStage::midLowFrequency, 13000, 12000 },
        { &EQStage::setHighGain, &EQStage::highGain, 13, 12 },
        { &EQStage::setMidGain, &EQStage::midGain, -20, -12 },
        { &EQStage::setMidLowGain, &EQStage::midLowGain, 12.5, 12 },
        { &EQStage::setLowGain, &EQStage::lowGain, -12.5, -12 },
    } };
    for (const auto& c : cases)
    {
        // No prepare follows, so the limit has to be applied by the setter.
        EQStage s;
        (s.*c.set) (c.in);
        EXPECT_EQ ((s.*c.get)(), c.stored) << c.in;
    }
}

TEST (EQStage, ConstructedWithItsDefaults)
{
    EQStage s;
    EXPECT_EQ (s.model(), EQStage::sllamok);
    EXPECT_FALSE (s.isPrepared());
    EXPECT_EQ (s.highFrequency(), 12000.0);
    EXPECT_EQ (s.midFrequency(), 4000.0);
    EXPECT_EQ (s.midLowFrequency(), 630.0);
    EXPECT_EQ (s.lowFrequency(), 120.0);
    EXPECT_EQ (s.rampPosition(), 1.0);
    // Rates below 1000 Hz are raised to it.
    s.prepare (800.0);
    EXPECT_EQ (s.sampleRate(), 1000.0);
    EXPECT_TRUE (s.isPrepared());
}

TEST (EQStage, ModelsOutsideTheRangeRunSllamok)
{
    const Bands bands { 9000, 4, 1500, -5, 400, 3, 90, 6 };
    auto known = makeStage (EQStage::sllamok, bands);
    // 9 is no model number; the output must equal Sllamok's exactly, so the fallback has to run
    // the same path with the same state.
    auto unknown = makeStage (9, bands);
    for (int i = 0; i < 4800; ++i)
    {
        const double x = 0.4 * std::sin (2.0 * kPi * 300.0 * i / kRate);
        // The sides differ in level, so a swap of channels would show as well.
        double l1 = x, r1 = 0.5 * x, l2 = x, r2 = 0.5 * x;
        known.processSample (l1, r1);
        unknown.processSample (l2, r2);
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }
}

TEST (EQStage, FlatSettingsPassTheSignalBitForBit)
{
    for (int model = 0; model < 5; ++model)
    {
        // With every gain at 0 dB the comparison is exact, so a band that merely comes close to
        // unity and leaves a rounding error would fail.
        auto stage = makeStage (model, {});
        for (int i = 0; i < 4800; ++i)
        {
            const double x = 0.8 * std::sin (2.0 * kPi * 80.0 * i / kRate);
            double l = x, r = -0.3 * x;
            stage.processSample (l, r);
            ASSERT_EQ (l, x);
            ASSERT_EQ (r, -0.3 * x);
        }
    }
}

TEST (EQStage, DisablingFadesToTheDryInputInTwentyMilliseconds)
{
    auto stage = makeStage (EQStage::maney, { 18000, 6, 1000, 6, 630, 0, 120, 6 });
    // Comes after the prepare, so the stage starts fully on and has to fade.
    stage.setEnabled (false);
    int samples = 0;
    // The ramp must land on 0.0 exactly. The limit of 10000 ends the loop if it never does, and
    // the count then fails against 0.02 x 48000 = 960.
    while (stage.rampPosition() > 0.0 && samples < 10000)
    {
        double l = 0.1, r = 0.1;
        stage.processSample (l, r);
        ++samples;
    }
    EXPECT_EQ (samples, 960);
    double l = 0.25, r = -0.5;
    stage.processSample (l, r);
    EXPECT_EQ (l, 0.25);
    EXPECT_EQ (r, -0.5);
}

TEST (EQStage, RunsDeterministicallyAndHasNoTolerances)
{
    const Bands bands { 10000, 5, 2500, -4, 300, 6, 80, 9 };
    auto a = makeStage (EQStage::pultey, bands);
    auto b = makeStage (EQStage::pultey, bands);
    // Another seed and a full tolerance amount on one stage only; identical output shows that
    // neither has any effect.
    b.setSeed (0x1234567ULL, 1.0);
    for (int i = 0; i < 24000; ++i)
    {
        const double x = 0.7 * std::sin (2.0 * kPi * 60.0 * i / kRate) + 0.2 * std::sin (2.0 * kPi * 3100.0 * i / kRate);
        double l1 = x, r1 = -x, l2 = x, r2 = -x;
        a.processSample (l1, r1);
        b.processSample (l2, r2);
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }
}

TEST (EQStage, ProcessBufferMatchesTheSampleLoop)
{
    const Bands bands { 10000, 5, 2500, -4, 300, 6, 80, 9 };
    auto bySample = makeStage (EQStage::nevy, bands);
    auto byBlock = makeStage (EQStage::nevy, bands);

    std::vector<float> left (512), right (512);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float> (0.5 * std::sin (0.05 * static_cast<double> (i)));
        right[i] = static_cast<float> (0.3 * std::cos (0.013 * static_cast<double> (i)));
    }
    std::vector<float> expectedL = left, expectedR = right;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        // Widens to double, processes, then rounds to float once. The block call has to convert in
        // the same way, since the comparison below allows no difference.
        double l = expectedL[i], r = expectedR[i];
        bySample.processSample (l, r);
        expectedL[i] = static_cast<float> (l);
        expectedR[i] = static_cast<float> (r);
    }
    float* channels[] = { left.data(), right.data() };
    byBlock.processBuffer (channels, 2, 512);
    EXPECT_EQ (left, expectedL);
    EXPECT_EQ (right, expectedR);

    // Mono: the one channel runs as both sides.
    auto mono = makeStage (EQStage::nevy, bands);
    std::vector<double> m (64, 0.25);
    double* monoChannels[] = { m.data() };
    mono.processBuffer (monoChannels, 1, 64);
    auto reference = makeStage (EQStage::nevy, bands);
    double l = 0.25, r = 0.25;
    // Both inputs are set again on every pass because processSample overwrites them. Comparing the
    // last sample is enough to cover the run, as the filter state carries over from the earlier
    // ones.
    for (int i = 0; i < 64; ++i) { l = 0.25; r = 0.25; reference.processSample (l, r); }
    EXPECT_EQ (m.back(), l);
}

//==============================================================================
TEST (EQStage, LoadsTheRailByItsGainsAndFollowsItsSag)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    // Without ripple the rail settles under a constant load, so the load can be compared closely.
    rail.setRippleOn (false);
    rail.reset();

    auto stage = makeStage (EQStage::apy, { 18000, 3, 1000, -2, 1000, 1, 40, 4 });
    stage.setSupplyRail (&rail);
    // The stage places its load first and the rail then takes it in, once per sample.
    for (int i = 0; i < 4800; ++i)
    {
        double l = 0.0, r = 0.0;
        stage.processSample (l, r);
        rail.processSample();
    }
    // The gains count by magnitude: 3 + 2 + 1 + 4 = 10 dB, at 0.004 per dB plus 0.005 at rest,
    // makes 0.045.
    EXPECT_NEAR (rail.smoothedLoad(), 10.0 * 0.004 + 0.005, 1e-9);
    EXPECT_GT (stage.supplyFactor(), 0.95);
    EXPECT_LT (stage.supplyFactor(), 1.05);
    // Shows that the stage really reads the rail; within 5 % of 1 would also hold if it ignored
    // it.
    EXPECT_NE (stage.supplyFactor(), 1.0);

    EQStage free;
    double l = 0.0, r = 0.0;
    free.processSample (l, r);
    EXPECT_EQ (free.supplyFactor(), 1.0);
}

TEST (EQStage, ShadowContinuesAsTheLiveStageWithoutLoadingTheRail)
{
    SupplyRailModel rail;
    rail.prepare (kRate);
    rail.reset();

    auto live = makeStage (EQStage::maney, { 10000, 5, 2500, -4, 300, 6, 80, 9 });
    live.setSupplyRail (&rail);
    for (int i = 0; i < 2400; ++i)
    {
        double l = 0.5 * std::sin (2.0 * kPi * 70.0 * i / kRate), r = l;
        live.processSample (l, r);
        rail.processSample();
    }

    EQStage shadow;
    // Set before the copy to show that copyStateFrom leaves the flag alone; a shadow that took
    // over the live stage's setting would load the rail a second time.
    shadow.suppressCurrent = true;
    shadow.copyStateFrom (live);
    EXPECT_TRUE (shadow.suppressCurrent);

    // Both see the same rail; the live stage's own current is the only load.
    SupplyRailModel quiet;
    quiet.prepare (kRate);
    quiet.reset();
    // Copied before the shadow has run, then moved to a rail of its own where any current it drew
    // would be the only load.
    EQStage shadowOnQuiet = shadow;
    shadowOnQuiet.setSupplyRail (&quiet);

    // Counts on from 2400, so the sine continues without a jump from where the state was copied.
    for (int i = 2400; i < 7200; ++i)
    {
        const double x = 0.5 * std::sin (2.0 * kPi * 70.0 * i / kRate);
        double l1 = x, r1 = x, l2 = x, r2 = x;
        live.processSample (l1, r1);
        shadow.processSample (l2, r2);
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
        // Advanced only after both stages have run, so they read the same supply value for the
        // same sample.
        rail.processSample();

        double l3 = x, r3 = x;
        shadowOnQuiet.processSample (l3, r3);
        quiet.processSample();
    }
    EXPECT_EQ (quiet.smoothedLoad(), 0.0);
}

TEST (EQStage, AModelSwitchResetsOnlyTheNewTopology)
{
    auto stage = makeStage (EQStage::maney, { 10000, 5, 2500, -4, 300, 6, 80, 9 });
    for (int i = 0; i < 480; ++i)
    {
        double l = 0.5 * std::sin (0.01 * i), r = l;
        stage.processSample (l, r);
    }
    // An assertion that the run left something in the integrator; otherwise the check after the
    // switch could not tell a kept state from a cleared one.
    ASSERT_NE (stage.maneyTopology().bandLanes (0).ic2eq[0], 0.0);
    stage.setModel (EQStage::nevy);
    EXPECT_EQ (stage.model(), EQStage::nevy);
    EXPECT_NE (stage.maneyTopology().bandLanes (0).ic2eq[0], 0.0);
    // Every topology already holds the current design.
    EXPECT_EQ (stage.nevyTopology().record (0).gainDb, 9.0);
    EXPECT_EQ (stage.nevyTopology().userFrequency (velmar::circuits::eqcore::midBand), 2500.0);
}
