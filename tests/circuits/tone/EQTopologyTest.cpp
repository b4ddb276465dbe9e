// Checks the five equaliser topologies: transparency at 0 dB, gain-to-Q coupling, the "Pultey" cut band, inductor retuning, and the two-lane bands against the scalar ones.

#include "circuits/core/Maths.h"
#include "circuits/tone/eqcore/EQTopologies.h"
#include "tests/circuits/LaneCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

using namespace velmar::circuits::eqcore;
using velmar::circuits::kPi;

namespace
{

// Runs one topology type through a callable, so a test can loop over all five.
template <typename Fn>
void forEachTopology (Fn&& fn)
{
    { PulteyEQ t; fn (t, 0); }
    { ManeyEQ t; fn (t, 1); }
    { NevyEQ t; fn (t, 2); }
    { SllamokEQ t; fn (t, 3); }
    { ApyEQ t; fn (t, 4); }
}

// Lowest frequency the low-left record takes over one second of a 50 Hz tone, and whether any
// frequency change fell between two retune points.
template <typename Topology>
std::pair<double, bool> lowBandExcursion (Topology& t, double amplitude)
{
    double lowest = t.record (0).frequency;
    double previous = lowest;
    bool offGrid = false;
    for (int i = 0; i < 48000; ++i)
    {
        double l = amplitude * std::sin (2.0 * kPi * 50.0 * i / 48000.0), r = l;
        t.processSample (l, r);
        const double f = t.record (0).frequency;
        if (f != previous && (i + 1) % EQTopologyBase::retunePeriod != 0)
            offGrid = true;
        previous = f;
        lowest = std::min (lowest, f);
    }
    return { lowest, offGrid };
}
} // namespace

TEST (EQTopology, IdsAndConstants)
{
    const std::array<std::string, 5> ids { "circuit-eq-pultey", "circuit-eq-maney", "circuit-eq-nevy", "circuit-eq-sllamok", "circuit-eq-apy" };
    const std::array<bool, 5> inductors { true, true, true, false, true };
    forEachTopology ([&] (auto& t, int i) {
        EXPECT_EQ (t.getId(), ids[static_cast<std::size_t> (i)]);
        EXPECT_EQ (t.usesInductors(), inductors[static_cast<std::size_t> (i)]);
        EXPECT_EQ (t.getGainQCoupling(), i == 4 ? 0.8 : 0.18);
    });
}

TEST (EQTopology, AtZeroDecibelsEveryBandPassesTheSignalUnchanged)
{
    forEachTopology ([] (auto& t, int index) {
        t.prepare (48000.0);
        t.setLowFrequency (60.0);
        for (int i = 0; i < 24000; ++i)
        {
            const double x = 0.9 * std::sin (2.0 * kPi * 55.0 * i / 48000.0);
            double l = x, r = -x;
            t.processSample (l, r);
            ASSERT_EQ (l, x) << index;
            ASSERT_EQ (r, -x) << index;
        }
        // No drive, so no retune moved a band away from its user frequency.
        EXPECT_EQ (t.record (EQTopologyBase::recordOf (lowBand, 0)).frequency, 60.0) << index;
        EXPECT_EQ (t.record (EQTopologyBase::recordOf (midBand, 1)).frequency, 1000.0) << index;
    });
}

TEST (EQTopology, BandQsWidenWithGainByEachTopologysCoupling)
{
    // Mid band Q at +6 dB, normal and sharp: Q x (1 + 6 / 6 x coupling) where the topology couples.
    struct Case { double normal, sharp; };
    constexpr std::array<Case, 5> expected { {
        { 0.6 * 1.18, 2.5 * 1.18 },  // Pultey
        { 0.45 * 1.18, 2.5 * 1.18 }, // Maney
        { 1.1 * 1.18, 3.0 * 1.18 },  // Nevy
        { 0.85, 2.5 },               // Sllamok: no coupling
        { 0.62 * 1.8, 1.8 * 1.8 },   // Apy: 0.8 / 6 per dB
    } };
    forEachTopology ([&] (auto& t, int i) {
        t.prepare (48000.0);
        t.setMidGain (6.0);
        EXPECT_NEAR (t.record (EQTopologyBase::recordOf (midBand, 0)).q, expected[static_cast<std::size_t> (i)].normal, 1e-12) << i;
        EXPECT_NEAR (t.record (EQTopologyBase::recordOf (midBand, 1)).q, expected[static_cast<std::size_t> (i)].normal, 1e-12) << i;
        t.setSharp (true);
        EXPECT_NEAR (t.record (EQTopologyBase::recordOf (midBand, 0)).q, expected[static_cast<std::size_t> (i)].sharp, 1e-12) << i;
        // Gains are limited to 24 dB and Qs to 10.
        t.setMidGain (100.0);
        EXPECT_EQ (t.record (EQTopologyBase::recordOf (midBand, 0)).gainDb, 24.0);
        EXPECT_LE (t.record (EQTopologyBase::recordOf (midBand, 0)).q, 10.0);
    });
}

TEST (EQTopology, PulteySendsBoostsToTheShelfAndCutsToTheCutBand)
{
    struct Case { double lowGain; bool sharp; double shelf, cut, cutQ; };
    constexpr std::array<Case, 5> cases { {
        { -6.0, false, 0.0, -6.0, 1.77 },
        { -6.0, true, 0.0, -6.0, 3.54 },
        { 8.0, false, 8.0, 0.0, 1.5 },
        { -30.0, false, 0.0, -24.0, 1.5 + 0.045 * 24.0 },
        { -30.0, true, 0.0, -24.0, 3.0 + 0.09 * 24.0 },
    } };
    for (const auto& c : cases)
    {
        PulteyEQ t;
        t.prepare (48000.0);
        t.setSharp (c.sharp);
        t.setLowGain (c.lowGain);
        EXPECT_EQ (t.record (0).gainDb, c.shelf);
        EXPECT_EQ (t.cutGain(), c.cut);
        EXPECT_NEAR (t.cutBand (0).q, c.cutQ, 1e-12);
        EXPECT_NEAR (t.cutBand (1).q, c.cutQ, 1e-12);
    }
}

TEST (EQTopology, PulteyRepreparationKeepsTheCutBandQOfTheActualCut)
{
    for (bool sharp : { false, true })
    {
        PulteyEQ t;
        t.prepare (48000.0);
        t.setSharp (sharp);
        t.setLowGain (-10.0);
        const double q = t.cutBand (0).q;
        t.prepare (96000.0); // a re-preparation without reset, as an oversampling switch does
        EXPECT_EQ (t.cutBand (0).q, q);
        EXPECT_EQ (t.cutBand (1).q, q);
        EXPECT_EQ (t.cutBand (0).sampleRate, 96000.0);
    }
}

TEST (EQTopology, PulteyCutBandFollowsTheLowFrequency)
{
    PulteyEQ t;
    t.prepare (48000.0);
    t.setLowFrequency (5.0);
    EXPECT_EQ (t.cutBand (0).frequency, 10.0);
    t.setLowFrequency (150.0);
    EXPECT_EQ (t.cutBand (1).frequency, 150.0);
}

TEST (EQTopology, InductorsRetuneEveryEightSamplesMoreWithLevel)
{
    // The low band at +12 dB, 100 Hz, driven by a 50 Hz tone of rising level: the frequency moves
    // only at retune points, and further the louder the tone.
    forEachTopology ([] (auto& t, int index) {
        double previousShift = -1.0;
        for (double amplitude : { 0.001, 0.03, 0.3, 1.0 })
        {
            using Topology = std::decay_t<decltype (t)>;
            Topology fresh;
            fresh.prepare (48000.0);
            fresh.setLowFrequency (100.0);
            fresh.setLowGain (12.0);
            const auto [lowest, offGrid] = lowBandExcursion (fresh, amplitude);
            const double shift = 100.0 - lowest;
            EXPECT_FALSE (offGrid) << index;
            if (! fresh.usesInductors())
            {
                EXPECT_EQ (shift, 0.0) << index;
                continue;
            }
            EXPECT_GT (shift, previousShift) << index << " at " << amplitude;
            // Limited to half the user frequency.
            EXPECT_GE (lowest, 50.0);
            previousShift = shift;
        }
        if (t.usesInductors()) // a full-scale low tone moves the band audibly
        {
            EXPECT_GT (previousShift, 20.0) << index;
        }
    });
}

// The low band's two cores against one scalar core stepped on the drive the band's gain, frequency
// and the supply give it, with the smoothing of the current rate: at every retune point, also after
// a preparation at another rate between two of them, the smoothed inductances are that core's.
TEST (EQTopology, InductorsFollowAScalarCoreOnTheBandsDrive)
{
    ManeyEQ t;
    t.prepare (48000.0);
    t.setLowFrequency (100.0);
    t.setLowGain (12.0);

    velmar::circuits::InductorCore core;
    core.setType (t.getInductorType(), t.getInductorValues()[lowBand]);
    double smoothed = t.getInductorValues()[lowBand];
    double smoothing = 1.0 - std::exp (-2000.0 / 48000.0);
    // (3 - 2d) d^2 x drive x 100 / (f + 100) x |g| / 12 with d = 1, at 100 Hz and +12 dB; the level
    // 0.16 n + 0.02 at the nominal supply.
    const double weight = t.getInductorDrive() * (100.0 / (100.0 + 100.0)) * 12.0 * 0.08333333333333333;
    const double level = 0.16 * t.getNonlinearity()[0] * t.supply() + 0.02;

    for (int i = 0; i < 4000; ++i)
    {
        if (i == 1603) // between two retune points
        {
            t.prepare (96000.0);
            smoothing = 1.0 - std::exp (-2000.0 / 96000.0);
        }
        const double x = 0.8 * std::sin (2.0 * kPi * 50.0 * i / 48000.0);
        double l = x, r = x;
        t.processSample (l, r);
        smoothed += (core.processSample ((weight * level) * x) - smoothed) * smoothing;
        if ((i + 1) % EQTopologyBase::retunePeriod == 0)
        {
            ASSERT_EQ (t.smoothedInductance (EQTopologyBase::recordOf (lowBand, 0)), smoothed) << "sample " << i;
            ASSERT_EQ (t.smoothedInductance (EQTopologyBase::recordOf (lowBand, 1)), smoothed) << "sample " << i;
        }
    }
    EXPECT_NE (smoothed, t.getInductorValues()[lowBand]); // the core did move
}

TEST (EQTopology, ResetClearsFiltersInductorsAndRetuning)
{
    ManeyEQ t;
    t.prepare (48000.0);
    t.setLowFrequency (100.0);
    t.setLowGain (12.0);
    lowBandExcursion (t, 1.0);
    ASSERT_NE (t.record (0).frequency, 100.0);
    ASSERT_NE (t.bandLanes (lowBand).ic1eq[0], 0.0);
    t.resetState();
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (t.bandLanes (lowBand).ic1eq[channel], 0.0);
        EXPECT_EQ (t.bandLanes (lowBand).ic2eq[channel], 0.0);
    }
    EXPECT_EQ (t.lastRetunedFrequency (0), 100.0);
    EXPECT_EQ (t.smoothedInductance (0), 0.15);
    // Settings persist.
    EXPECT_EQ (t.record (0).gainDb, 12.0);
    EXPECT_EQ (t.userFrequency (lowBand), 100.0);
}

// The two channels of a band run as two lanes; each lane must be the scalar band to the bit, also
// when the channels' designs differ and change under a running signal.
TEST (EqBandLanes, EachLaneIsTheScalarBandToTheBit)
{
    using velmar::circuits::Lane2;
    using velmar::test::bitsOf;

    EqBand left, right;
    EqBandLanes lanes;
    velmar::test::LaneProgramme programme;
    std::uint64_t state = 0xbadc0deULL;
    for (int i = 0; i < 100000; ++i)
    {
        if (i % 251 == 0)
        {
            for (EqBand* b : { &left, &right })
            {
                b->type = static_cast<std::int32_t> (velmar::circuits::nextUniform (state) * 3.0);
                b->frequency = 20.0 + 18000.0 * velmar::circuits::nextUniform (state);
                b->gainDb = 24.0 * velmar::circuits::nextBipolar (state);
                b->q = 0.1 + 9.9 * velmar::circuits::nextUniform (state);
                designEqBand (*b);
            }
            lanes.take (0, left);
            lanes.take (1, right);
        }
        double l, r;
        programme.next (i, l, r);
        const Lane2 y = lanes.process (Lane2 (l, r));
        ASSERT_EQ (bitsOf (y.left()), bitsOf (processEqBand (left, l))) << i;
        ASSERT_EQ (bitsOf (y.right()), bitsOf (processEqBand (right, r))) << i;
    }
}

// Whatever moves a design (gains, frequencies, sharp, a preparation at another rate, the inductors'
// retuning of one channel), the lanes must run exactly the records' coefficients.
TEST (EQTopology, EveryDesignReachesItsLane)
{
    auto expectLanesHoldTheRecords = [] (const auto& t, const char* after, int topology) {
        for (int band = 0; band < numEqBands; ++band)
            for (int channel = 0; channel < 2; ++channel)
            {
                const EqBand& r = t.record (EQTopologyBase::recordOf (band, channel));
                const EqBandLanes& lane = t.bandLanes (band);
                const double designed[] = { r.a1, r.a2, r.a3, r.m0, r.m1, r.m2 };
                const double running[] = { lane.a1[channel], lane.a2[channel], lane.a3[channel],
                                           lane.m0[channel], lane.m1[channel], lane.m2[channel] };
                for (int k = 0; k < 6; ++k)
                    ASSERT_EQ (running[k], designed[k]) << after << ", topology " << topology << ", band " << band
                                                        << ", channel " << channel << ", coefficient " << k;
            }
        if constexpr (std::is_same_v<std::decay_t<decltype (t)>, PulteyEQ>)
            for (int channel = 0; channel < 2; ++channel)
            {
                ASSERT_EQ (t.cutBandLanes().a1[channel], t.cutBand (channel).a1) << after;
                ASSERT_EQ (t.cutBandLanes().m1[channel], t.cutBand (channel).m1) << after;
                ASSERT_EQ (t.cutBandLanes().m2[channel], t.cutBand (channel).m2) << after;
            }
    };

    forEachTopology ([&] (auto& t, int i) {
        expectLanesHoldTheRecords (t, "construction", i);
        t.prepare (48000.0);
        expectLanesHoldTheRecords (t, "preparation", i);
        t.setGains (6.0, -9.0, -12.0, 4.0);
        expectLanesHoldTheRecords (t, "gains", i);
        t.setLowFrequency (70.0);
        t.setMidFrequency (2500.0);
        t.setHighFrequency (9000.0);
        t.setMidLowFrequency (400.0);
        expectLanesHoldTheRecords (t, "frequencies", i);
        t.setSharp (true);
        expectLanesHoldTheRecords (t, "sharp", i);
        t.setLowGain (9.0);
        expectLanesHoldTheRecords (t, "low gain", i);
        t.prepare (96000.0);
        expectLanesHoldTheRecords (t, "second preparation", i);

        // A loud left channel only: the left records retune away from the right ones.
        for (int n = 0; n < 9600; ++n)
        {
            double l = 1.5 * std::sin (2.0 * kPi * 60.0 * n / 96000.0), r = 0.0;
            t.processSample (l, r);
        }
        expectLanesHoldTheRecords (t, "retuning", i);
        if (t.usesInductors())
        {
            EXPECT_NE (t.record (0).frequency, t.record (1).frequency) << i;
        }
        t.resetState();
        expectLanesHoldTheRecords (t, "reset", i);
    });
}
