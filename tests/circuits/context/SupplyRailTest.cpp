// Checks the shared supply rail (sag, regulation, imbalance, glide, mains ripple) and the channel crosstalk.

#include "circuits/context/CrosstalkModel.h"
#include "circuits/context/SupplyRailModel.h"
#include "tests/common/ToneAmplitude.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

using namespace velmar::circuits;
using velmar::test::toneAmplitude;

namespace
{

// Runs the rail for n samples with a constant load, returning the positive rail's path.
std::vector<double> runRail (SupplyRailModel& rail, int n, double load = 0.0)
{
    std::vector<double> out;
    out.reserve (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        // The load has to be added again before each sample, because processSample consumes what
        // was accumulated for it. A run without load therefore lets the smoothed load fall from
        // wherever the previous run left it. The rail comes in by reference, so consecutive calls
        // continue one another.
        if (load != 0.0)
            rail.addLoad (load);
        rail.processSample();
        // Read after the step, so out[i] is the rail with sample i already processed and the
        // vector holds no entry for the starting state.
        out.push_back (rail.positiveRail());
    }
    return out;
}

// The closing reset puts the rails on the nominals of the chosen circuit, so no test inherits a
// rescaled value from the circuit the model was constructed on. The default seed is fixed, which
// gives rails from separate calls the same mains phase and lets tests compare them sample by
// sample.
SupplyRailModel preparedRail (int circuit, double rate = 48000.0, std::uint64_t seed = 0x5eedULL)
{
    SupplyRailModel rail;
    rail.setSeed (seed);
    rail.prepare (rate);
    rail.setCircuit (circuit);
    rail.reset();
    return rail;
}
} // namespace

//==============================================================================
TEST (SupplyRail, ConstructedOnTheFirstCircuitAtItsNominals)
{
    // Neither seeded nor prepared: the constructor alone has to leave rails, sag factor and sample
    // rate at usable values.
    SupplyRailModel rail;
    EXPECT_EQ (rail.circuit(), 0);
    EXPECT_EQ (rail.positiveRail(), 18.5);
    EXPECT_EQ (rail.negativeRail(), -18.5);
    EXPECT_EQ (rail.positiveRailLeft(), 18.5);
    EXPECT_EQ (rail.negativeRailRight(), -18.5);
    EXPECT_EQ (rail.sagFactor(), 1.0);
    EXPECT_EQ (rail.sampleRate(), 48000.0);
}

TEST (SupplyRail, WithoutLoadTheRailsSitAtNominalPlusTheHum)
{
    // Circuit 1 is left out because its negative nominal is 0, so there is no negative rail on
    // which the hum could appear mirrored.
    for (int circuit : { 0, 2, 3 })
    {
        auto rail = preparedRail (circuit);
        const auto p = rail.currentParameters();
        double largestHum = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            rail.processSample();
            const double hum = rail.positiveRail() - p.positiveNominal;
            // The hum has opposite sign on the two rails: when the positive rail stands 1 mV above
            // its nominal, the negative one stands 1 mV below its own, so both move away from zero
            // together.
            ASSERT_NEAR (rail.negativeRail() - p.negativeNominal, -hum, 1e-12);
            largestHum = std::max (largestHum, std::abs (hum));
        }
        EXPECT_GT (largestHum, 0.0) << circuit;
        // The reservoir can never charge beyond 30 x (1 - threshold), where charge and drain balance.
        EXPECT_LT (largestHum, 30.0 * (1.0 - p.rectifierThreshold) * p.rippleScale * p.rippleGain) << circuit;

        // With the ripple off and no load nothing is left to move the rails, so the comparison
        // with the nominals is exact, without a tolerance.
        rail.setRippleOn (false);
        rail.reset();
        runRail (rail, 1000);
        EXPECT_EQ (rail.positiveRail(), p.positiveNominal) << circuit;
        EXPECT_EQ (rail.negativeRail(), p.negativeNominal) << circuit;
    }
}

TEST (SupplyRail, SagsUnderLoadByTheSourceResistanceLessTheRegulation)
{
    struct Case
    {
        int circuit;
        double positiveNominal, negativeNominal, resistance, regulationAmount;
    };
    // The supply of each input circuit, and an unknown circuit's default supply (no regulation).
    constexpr std::array<Case, 5> cases { {
        { 0, 18.5, -18.5, 0.092, 0.2 },
        { 1, 24.0, 0.0, 0.238, 0.2 },
        { 2, 17.5, -17.5, 0.363, 0.4 },
        { 3, 16.0, -16.0, 0.08, 0.25 },
        { 9, 18.0, -18.0, 0.05, 0.0 },
    } };
    for (const auto& c : cases)
    {
        auto rail = preparedRail (c.circuit);
        rail.setRippleOn (false);
        constexpr double load = 1.5;
        // Two seconds at 48 kHz, many times the millisecond time constants of load smoothing and
        // regulation, so both have settled far below the 1e-9 tolerance.
        runRail (rail, 96000, load);

        // Regulation takes back its share of the resistive drop. For circuit 2 that is 1.5 x 0.363
        // x (1 - 0.4) = 0.3267, which leaves the positive rail at 17.1733 and the negative one at
        // -17.1733.
        const double drop = load * c.resistance * (1.0 - c.regulationAmount);
        EXPECT_NEAR (rail.smoothedLoad(), load, 1e-9) << c.circuit;
        EXPECT_NEAR (rail.positiveRail(), c.positiveNominal - drop, 1e-9) << c.circuit;
        // addLoad does not say which channel draws the load, so it must not open a gap between the
        // left and right rails.
        EXPECT_NEAR (rail.positiveRailLeft(), rail.positiveRailRight(), 1e-12) << c.circuit;
        // A negative rail with nominal 0 must stay at exactly 0. Adding the drop to it as for the
        // other circuits would lift it above ground.
        if (c.negativeNominal == 0.0)
            EXPECT_EQ (rail.negativeRail(), 0.0) << c.circuit;
        else
            EXPECT_NEAR (rail.negativeRail(), c.negativeNominal + drop, 1e-9) << c.circuit;
        EXPECT_LE (rail.sagFactor(), 1.0) << c.circuit;
    }
}

TEST (SupplyRail, SagFactorWeighsBothRailsOrOnlyThePositiveOfASingleSupply)
{
    auto amok = preparedRail (2);
    amok.setRippleOn (false);
    runRail (amok, 96000, 1.0);
    const double amokDrop = 0.363 * (1.0 - 0.4);
    // Both rails lose the same fraction, 0.2178 / 17.5 = 0.01245, and each loss counts with weight
    // 0.03, hence the factor 2. The result is about 0.99925.
    EXPECT_NEAR (amok.sagFactor(), 1.0 - 2.0 * amokDrop / 17.5 * 0.03, 1e-9);

    auto nevy = preparedRail (1);
    nevy.setRippleOn (false);
    runRail (nevy, 96000, 1.0);
    EXPECT_TRUE (nevy.isSingleSupply());
    EXPECT_EQ (nevy.negativeRailLeft(), 0.0);
    EXPECT_EQ (nevy.negativeRailRight(), 0.0);
    // The positive rail is all that counts here: 0.238 x 0.8 = 0.1904 of drop is 0.00793 of 24,
    // and weighted by 0.006 it gives about 0.99995.
    EXPECT_NEAR (nevy.sagFactor(), 1.0 - 0.238 * 0.8 / 24.0 * 0.006, 1e-9);
}

TEST (SupplyRail, LoadRisesWithTheAttackTimeAndFallsWithTheRelease)
{
    struct Case
    {
        int circuit;
        double attack, release;
    };
    constexpr std::array<Case, 2> cases { { { 1, 0.008, 0.022 }, { 2, 0.006, 0.0105 } } };
    for (const auto& c : cases)
    {
        constexpr double rate = 48000.0;
        auto rail = preparedRail (c.circuit, rate);
        // Runs for exactly one time constant, 384 samples for 0.008 s, after which a one-pole
        // smoother starting at 0 has covered 1 - 1/e, about 0.632. lround keeps a product that
        // lands just below a whole number from losing a sample.
        runRail (rail, static_cast<int> (std::lround (c.attack * rate)), 1.0);
        EXPECT_NEAR (rail.smoothedLoad(), 1.0 - std::exp (-1.0), 1e-3) << c.circuit;

        // A full second brings the smoothed load to 1 first, so that the release starts from a
        // known level and stands at 1/e, about 0.368, one time constant later.
        runRail (rail, static_cast<int> (rate), 1.0);
        runRail (rail, static_cast<int> (std::lround (c.release * rate)));
        EXPECT_NEAR (rail.smoothedLoad(), std::exp (-1.0), 1e-3) << c.circuit;
    }
}

TEST (SupplyRail, StereoCurrentUnbalancesTheChannelRails)
{
    auto rail = preparedRail (0);
    rail.setRippleOn (false);
    for (int i = 0; i < 48000; ++i)
    {
        // The first two arguments are the left and right loads, the last two the signed currents,
        // which stay at zero here so that the loads alone cause the imbalance.
        rail.addStereoCurrent (1.0, 0.0, 0.0, 0.0);
        rail.processSample();
    }
    const double e = 1.0 * 0.092 * 0.1; // left load 1, right load 0
    // With e = 0.0092 the loaded left channel loses that much on both its rails and the right
    // channel gains it. The shared rail stays the mean of the two channels.
    EXPECT_NEAR (rail.positiveRailLeft(), rail.positiveRail() - e, 1e-9);
    EXPECT_NEAR (rail.positiveRailRight(), rail.positiveRail() + e, 1e-9);
    EXPECT_NEAR (rail.negativeRailLeft(), rail.negativeRail() + e, 1e-9);
    EXPECT_NEAR (rail.negativeRailRight(), rail.negativeRail() - e, 1e-9);
    // The smoothed load follows the sum of the two channel loads, 1 + 0.
    EXPECT_NEAR (rail.smoothedLoad(), 1.0, 1e-9);
}

TEST (SupplyRail, SupplyModulationIsTheSignedCurrentOfThisSample)
{
    struct Case
    {
        int circuit;
        double modulationGain;
    };
    constexpr std::array<Case, 3> cases { { { 0, 0.015 }, { 1, 0.3 }, { 3, 0.01 } } };
    for (const auto& c : cases)
    {
        auto rail = preparedRail (c.circuit);
        rail.addCurrent (0.1, 2.0);
        rail.addStereoCurrent (0.0, 0.0, 0.5, -0.25);
        rail.addLoad (3.0); // no signed part
        rail.processSample();
        // The signed parts add up across the calls: 2.0 + 0.5 - 0.25 = 2.25, which on circuit 1
        // gives 2.25 x 0.3 = 0.675. The 0.1 passed to addCurrent is load and must not show up
        // here.
        EXPECT_NEAR (rail.supplyModulation(), 2.25 * c.modulationGain, 1e-15) << c.circuit;
        rail.processSample();
        EXPECT_EQ (rail.supplyModulation(), 0.0) << c.circuit; // accumulators were cleared
    }
}

TEST (SupplyRail, ImmediateCircuitChangeRescalesThePresentRails)
{
    auto rail = preparedRail (0);
    rail.setRippleOn (false);
    // The rails need to be sagged before the change. At their nominals, rescaling them and simply
    // setting the new nominals would give the same result and the test could not tell them apart.
    runRail (rail, 48000, 5.0);
    const double positive = rail.positiveRail(), negative = rail.negativeRail();
    ASSERT_LT (positive, 18.5);

    rail.setCircuit (3);
    // The relative sag survives the change. A load of 5 leaves about 18.5 - 5 x 0.092 x 0.8 =
    // 18.132, which becomes 18.132 x 16 / 18.5 = 15.68.
    EXPECT_DOUBLE_EQ (rail.positiveRail(), positive * 16.0 / 18.5);
    EXPECT_DOUBLE_EQ (rail.negativeRail(), negative * -16.0 / -18.5);
    rail.setCircuit (3); // same circuit, no glide: nothing happens
    EXPECT_DOUBLE_EQ (rail.positiveRail(), positive * 16.0 / 18.5);

    // From the single supply (negative nominal 0) the negative rails take the new nominal.
    rail.setCircuit (1);
    runRail (rail, 100);
    rail.setCircuit (2);
    // A nominal of 0 offers no ratio to rescale by, so the new nominal is taken as it is.
    EXPECT_EQ (rail.negativeRail(), -17.5);
    EXPECT_EQ (rail.negativeRailLeft(), -17.5);
}

TEST (SupplyRail, GlideMovesTheSupplyLinearlyAndRestartsFromWhereItIs)
{
    constexpr double rate = 96000.0;
    auto rail = preparedRail (0, rate);
    rail.setCircuitGliding (2, 0.1); // 9600 samples
    EXPECT_TRUE (rail.isGliding());
    EXPECT_EQ (rail.currentParameters().loadAttackTime, 0.006); // time constants switch at once
    EXPECT_EQ (rail.currentParameters().regulationTime, 0.01);

    runRail (rail, 4800);
    // Half of the 9600 samples have passed, so the nominal is half-way from 18.5 to 17.5.
    EXPECT_NEAR (rail.positiveNominal(), 18.0, 1e-12);
    EXPECT_NEAR (rail.currentParameters().sourceResistance, 0.5 * (0.092 + 0.363), 1e-12);

    // The same circuit again while gliding: a new 0.1 s glide from the present values.
    rail.setCircuitGliding (2, 0.1);
    runRail (rail, 4800);
    // The second glide starts from 18.0, so its midpoint is 17.75. Had the first glide simply
    // continued, the nominal would already have arrived at 17.5.
    EXPECT_NEAR (rail.positiveNominal(), 17.75, 1e-12);
    // 4800 + 4799 samples are one short of the full 9600, which pins the end of the glide to the
    // exact sample.
    runRail (rail, 4799);
    EXPECT_TRUE (rail.isGliding());
    runRail (rail, 1);
    EXPECT_FALSE (rail.isGliding());
    // Compared exactly: the end of a glide must land on the target itself and not on a sum of
    // rounded steps.
    EXPECT_EQ (rail.positiveNominal(), 17.5);
    EXPECT_EQ (rail.circuit(), 2);

    // reset finishes a running glide at once; no time means no glide.
    rail.setCircuitGliding (3, 0.1);
    runRail (rail, 10);
    rail.reset();
    EXPECT_FALSE (rail.isGliding());
    // Exact although the ripple is on, because reset leaves the rail at its bare nominal and the
    // hum returns with the next processed sample.
    EXPECT_EQ (rail.positiveRail(), 16.0);
    rail.setCircuitGliding (0, 0.0);
    EXPECT_FALSE (rail.isGliding());
    EXPECT_EQ (rail.positiveNominal(), 18.5);
}

TEST (SupplyRail, SagCurveAndSagFactorFollowThePresentVoltagesThroughEveryChange)
{
    // The rail keeps the curve's exponential for the stages and its own sag factor; both must be
    // the ones of the voltages and the supply's character of the moment, after a load, a glide
    // (into and out of the single supply, whose flag clears at once), an immediate change and a reset.
    // The rail multiplies by the nominals' reciprocals, taken afresh here.
    auto direct = [] (const SupplyRailModel& r, double low, double span) {
        // At the nominal voltage q is 0 and the curve gives low + span / 2, which is 1.0 for 0.35
        // and 1.3. A rail 4 percent low gives q = -1 and 0.35 + 1.3 / (1 + exp (-2)), about 1.5,
        // so the value rises as the rail sags.
        const double q = (r.positiveRail() * (1.0 / r.positiveNominal()) - 1.0) * 24.99999999999998;
        // Beyond 18 either way the exponential is so large or so small that the curve has
        // practically reached its limit, so the limit is returned without evaluating it.
        if (q > 18.0)
            return low;
        if (q < -18.0)
            return low + span;
        // This has to use fastExp as the rail does. The checks compare for equality, and std::exp
        // could differ in the last bits.
        return span / (fastExp (2.0 * q) + 1.0) + low;
    };
    auto directFactor = [] (const SupplyRailModel& r) {
        const RailParameters& p = r.currentParameters();
        double s = 1.0;
        if (p.positiveNominal != 0.0)
            s += (r.positiveRail() - p.positiveNominal) * (1.0 / p.positiveNominal) * p.positiveWeight;
        // Both conditions are needed. When a glide leaves the single supply the flag is cleared at
        // once, while the negative nominal is still 0 until the first sample moves it, and its
        // reciprocal would be infinite.
        if (p.singleSupply == 0.0 && p.negativeNominal != 0.0)
            s += (r.negativeRail() - p.negativeNominal) * (1.0 / p.negativeNominal) * p.negativeWeight;
        return s;
    };
    auto rail = preparedRail (1);
    auto check = [&] (const char* where) {
        // Exact equality on purpose: a cached value left over from an earlier sample or supply
        // would usually lie close to the right one and slip through a tolerance.
        EXPECT_EQ (railSagCurve (&rail, 0.35, 1.3), direct (rail, 0.35, 1.3)) << where;
        EXPECT_EQ (rail.sagFactor(), directFactor (rail)) << where;
    };

    check ("after reset");
    for (int i = 0; i < 3000; ++i)
    {
        // Half the run is loaded and half is not, so the checks see the rails both sagging and
        // recovering.
        rail.addLoad (i < 1500 ? 40.0 : 0.0);
        rail.processSample();
        if (i % 97 == 0)
            check ("under load");
    }
    rail.setCircuitGliding (2, 0.01);
    check ("leaving the single supply");
    // The glide lasts 480 samples, so after 300 it is still running and the immediate change that
    // follows has to interrupt it.
    for (int i = 0; i < 300; ++i)
    {
        rail.addLoad (30.0);
        rail.processSample();
        if (i % 31 == 0)
            check ("gliding out of the single supply");
    }
    rail.setCircuit (3);
    check ("after an immediate change");
    rail.setCircuitGliding (0, 0.01);
    // 600 samples outlast the 480 of this glide, so the checks cover its end and the steady supply
    // after it.
    for (int i = 0; i < 600; ++i)
    {
        rail.addLoad (25.0);
        rail.processSample();
        if (i % 31 == 0)
            check ("gliding");
    }
    rail.reset();
    check ("after a reset");
    // Without a rail the curve gives 1, the same as an unsagged rail gives for these two
    // arguments.
    EXPECT_EQ (railSagCurve (nullptr, 0.35, 1.3), 1.0);
}

TEST (SupplyRail, GlideIntoAndOutOfTheSingleSupply)
{
    auto rail = preparedRail (0);
    rail.setRippleOn (false);
    rail.setCircuitGliding (1, 0.01); // 480 samples
    runRail (rail, 240);
    // The flag is set on arrival, not at the start: half-way the negative rail still carries half
    // its voltage, -9.25, and has to count as a rail.
    EXPECT_FALSE (rail.isSingleSupply());
    EXPECT_NEAR (rail.negativeRail(), -9.25, 1e-9);
    runRail (rail, 240);
    EXPECT_TRUE (rail.isSingleSupply());
    EXPECT_EQ (rail.negativeRail(), 0.0);

    rail.setCircuitGliding (0, 0.01);
    EXPECT_FALSE (rail.isSingleSupply()); // cleared at once
    runRail (rail, 240);
    EXPECT_NEAR (rail.negativeRail(), -9.25, 1e-9);
    runRail (rail, 240);
    EXPECT_EQ (rail.negativeRail(), -18.5);
}

//==============================================================================
TEST (SupplyRailRipple, SitsAtTwiceTheMainsFrequencyAndFollowsTheMainsSwitch)
{
    struct Case
    {
        bool sixtyHz;
        double rate;
        double rippleHz, otherHz;
    };
    constexpr std::array<Case, 4> cases { {
        { false, 48000.0, 100.0, 120.0 },
        { true, 48000.0, 120.0, 100.0 },
        { false, 96000.0, 100.0, 120.0 },
        { true, 44100.0, 120.0, 100.0 },
    } };
    for (const auto& c : cases)
    {
        auto rail = preparedRail (1, c.rate); // the largest ripple
        rail.setMains60Hz (c.sixtyHz);
        // The step must follow the mains switch without another prepare. At 50 Hz and 48 kHz it is
        // 2 pi x 50 / 48000, about 0.00654 radians per sample.
        EXPECT_DOUBLE_EQ (rail.mainsPhaseStep(), 2.0 * kPi * (c.sixtyHz ? 60.0 : 50.0) / c.rate);
        runRail (rail, static_cast<int> (c.rate)); // let the reservoir settle
        // One second holds a whole number of cycles of 50, 60, 100 and 120 Hz at each of these
        // rates, so the tones do not smear into one another's measurement.
        auto path = runRail (rail, static_cast<int> (c.rate));
        // Takes off the nominal of circuit 1 so that the large constant part does not disturb the
        // small tones.
        for (double& v : path)
            v -= 24.0;

        const double ripple = toneAmplitude (path, c.rippleHz, c.rate);
        const double mains = toneAmplitude (path, c.rippleHz * 0.5, c.rate);
        const double other = toneAmplitude (path, c.otherHz, c.rate);
        EXPECT_GT (ripple, 1e-4) << c.rate;
        EXPECT_LT (mains, 0.01 * ripple) << c.rate; // full-wave: nothing at the mains frequency
        EXPECT_LT (other, 0.01 * ripple) << c.rate;
    }
}

TEST (SupplyRailRipple, RunsFromTheSeededPhaseWithoutAReset)
{
    // The processor seeds and prepares the rail but does not reset it before the first block.
    SupplyRailModel seededOnly;
    seededOnly.setSeed (0xabcdef);
    seededOnly.prepare (48000.0);
    EXPECT_EQ (seededOnly.mainsPhase(), SupplyRailModel::phaseForSeed (0xabcdef));

    SupplyRailModel seededAndReset;
    seededAndReset.setSeed (0xabcdef);
    seededAndReset.prepare (48000.0);
    seededAndReset.reset();

    const auto a = runRail (seededOnly, 4800);
    const auto b = runRail (seededAndReset, 4800);
    EXPECT_EQ (a, b);

    // This seed differs from the other in its lowest bit alone, and even that must shift the
    // ripple.
    SupplyRailModel otherSeed;
    otherSeed.setSeed (0xabcdee);
    otherSeed.prepare (48000.0);
    EXPECT_NE (runRail (otherSeed, 4800), a);
}

TEST (SupplyRailRipple, LoadDrainsItAndDeviceAgeScalesIt)
{
    auto idle = preparedRail (2);
    auto loaded = preparedRail (2);
    runRail (idle, 48000);
    runRail (loaded, 48000, 3.0);
    auto idlePath = runRail (idle, 48000);
    auto loadedPath = runRail (loaded, 48000, 3.0);
    // Amplitudes at 100 Hz are compared, not the paths, because the loaded rail also sits lower by
    // its constant sag.
    EXPECT_LT (toneAmplitude (loadedPath, 100.0, 48000.0), 0.8 * toneAmplitude (idlePath, 100.0, 48000.0));

    auto young = preparedRail (2);
    auto old = preparedRail (2);
    old.setAgeFactor (1.8);
    const auto youngPath = runRail (young, 9600);
    const auto oldPath = runRail (old, 9600);
    // No load is drawn, so the whole distance from 17.5 is ripple and the age factor must scale it
    // at each sample, from the first one on.
    for (std::size_t i = 0; i < youngPath.size(); ++i)
        ASSERT_NEAR (oldPath[i] - 17.5, 1.8 * (youngPath[i] - 17.5), 1e-12);

    // The factor is held within 0.5 to 2.5, so the values on either side come back as the nearest
    // limit.
    old.setAgeFactor (3.0);
    EXPECT_EQ (old.ageFactor(), 2.5);
    old.setAgeFactor (0.1);
    EXPECT_EQ (old.ageFactor(), 0.5);
}

//==============================================================================
namespace
{
// Leak into the left channel of a sine on the right channel alone, measured after settling.
double leakAmplitude (CrosstalkModel& x, double hz, double rate)
{
    std::vector<double> left;
    const int n = static_cast<int> (rate);
    for (int i = 0; i < 2 * n; ++i)
    {
        // The left input is zero, so whatever processSample leaves in l is leak from the right
        // channel.
        double l = 0.0, r = std::sin (2.0 * kPi * hz * i / rate);
        x.processSample (l, r);
        // The first second is dropped so that the filter's start-up does not count. The model is
        // not reset here, so its settings and state carry over between calls.
        if (i >= n)
            left.push_back (l);
    }
    return toneAmplitude (left, hz, rate);
}

// scale x |flat + hf x (1 - one-pole low pass at 2 kHz)| at hz.
double expectedLeak (double scale, double hz, double rate)
{
    // The one-pole coefficient, about 0.230 at 48 kHz with the corner at 2000 Hz.
    const double c = 1.0 - std::exp (-2.0 * kPi * std::min (0.45 * rate, 2000.0) / rate);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / rate);
    // The complement of the low pass. At 0 Hz z1 is 1, the low pass is c / c = 1 and nothing is
    // left of the high-passed part, so the flat 0.000316 remains.
    const std::complex<double> highPass = 1.0 - c / (1.0 - (1.0 - c) * z1);
    return scale * std::abs (0.000316 + 0.00147 * highPass);
}
} // namespace

TEST (Crosstalk, LeaksFlatAndHighPassedAtTheCircuitsLevel)
{
    struct Case
    {
        int circuit;
        double scale;
    };
    constexpr std::array<Case, 5> circuits { { { 0, 0.35 }, { 1, 1.1 }, { 2, 0.7 }, { 3, 0.25 }, { 7, 1.0 } } };
    constexpr std::array<double, 3> frequencies { 100.0, 2000.0, 12000.0 };
    constexpr double rate = 48000.0;

    for (const auto& c : circuits)
        for (double hz : frequencies)
        {
            CrosstalkModel x;
            x.prepare (rate);
            x.setCircuit (c.circuit);
            x.reset();
            EXPECT_NEAR (leakAmplitude (x, hz, rate), expectedLeak (c.scale, hz, rate), 1e-9) << c.circuit << " " << hz;
        }

    // Low notes leak at about the flat level, high ones well above it: -79 dB and -65 dB on circuit 0.
    CrosstalkModel x;
    x.prepare (rate);
    EXPECT_NEAR (20.0 * std::log10 (leakAmplitude (x, 50.0, rate)), -79.0, 0.5);
    EXPECT_NEAR (20.0 * std::log10 (leakAmplitude (x, 15000.0, rate)), -65.1, 0.5);
}

TEST (Crosstalk, EachChannelLeaksIntoTheOtherNotItself)
{
    CrosstalkModel x;
    x.prepare (48000.0);
    x.setCircuit (1);
    double l = 0.5, r = 0.0;
    x.processSample (l, r);
    EXPECT_EQ (l, 0.5);
    // From a cleared state the low pass holds c x 0.5 after one sample, so the high-passed part is
    // 0.5 x (1 - c). With c about 0.230 the leak comes to about 0.000796.
    EXPECT_NEAR (r, 0.5 * 1.1 * (0.000316 + 0.00147 * (1.0 - x.lowPassCoupling())), 1e-15);
}

TEST (Crosstalk, SupplyLoadRaisesTheLeakUpToTwelveDecibels)
{
    struct Case
    {
        int circuit;
        double load, dB;
    };
    // The load of -0.5 raises the leak by 3 dB, so a negative load counts by its size. Circuit 5
    // is unknown and stays at 0 dB however large the load is.
    constexpr std::array<Case, 5> cases { { { 1, 2.0, 12.0 }, { 0, 1.0, 4.0 }, { 2, -0.5, 3.0 }, { 3, 0.0, 0.0 }, { 5, 10.0, 0.0 } } };
    for (const auto& c : cases)
    {
        CrosstalkModel x;
        x.prepare (48000.0);
        x.setCircuit (c.circuit);
        const double unloaded = leakAmplitude (x, 1000.0, 48000.0);
        x.setSupplyLoad (c.load);
        EXPECT_NEAR (x.loadInDb(), c.dB, 1e-12) << c.circuit;
        EXPECT_NEAR (x.loadGainFactor(), std::pow (10.0, c.dB / 20.0), 1e-5) << c.circuit;
        // Dividing by the unloaded leak cancels the circuit's own scale and the filter's response,
        // leaving the load gain: 12 dB is a factor of about 3.98.
        EXPECT_NEAR (leakAmplitude (x, 1000.0, 48000.0) / unloaded, std::pow (10.0, c.dB / 20.0), 1e-5) << c.circuit;
    }

    CrosstalkModel x;
    x.setSupplyLoad (1.0);
    x.setSupplyLoad (1.00001); // 0.00004 dB away: the gain is not recomputed
    EXPECT_EQ (x.loadInDb(), 4.0);
    x.reset();
    EXPECT_EQ (x.loadGainFactor(), 1.0);
    EXPECT_EQ (x.loadInDb(), 0.0);
}

TEST (Crosstalk, AgeFactorScalesTheCouplingAndTheCornerStaysBelowNyquist)
{
    CrosstalkModel x;
    x.prepare (48000.0);
    const double young = leakAmplitude (x, 5000.0, 48000.0);
    x.setAgeFactor (1.35);
    // The flat and the high-passed part must both grow by 1.35. If one of them were missed, the
    // ratio at 5 kHz, where both contribute, would come out lower.
    EXPECT_NEAR (leakAmplitude (x, 5000.0, 48000.0) / young, 1.35, 1e-9);

    x.prepare (800.0); // runs at 1000 Hz, corner min(450, 2000)
    EXPECT_DOUBLE_EQ (x.lowPassCoupling(), 1.0 - std::exp (-2.0 * kPi * 450.0 / 1000.0));
}
