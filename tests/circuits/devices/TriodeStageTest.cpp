// Checks the triode stage: Koren's plate current, the load-line bias, gain, grid blocking, cut-off, tolerances and clamps.

#include "circuits/core/Maths.h"
#include "circuits/devices/TriodeStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace velmar::circuits;

namespace
{
// The decay and gain expectations below are computed for this rate, and the tests using it never
// pass it to prepare(), so they need a newly constructed stage to run at 48 kHz.
constexpr double kRate = 48000.0;

// Signed in-phase gain of a small sine after a settling second (negative: inverted).
double signedSineGain (TriodeStage& stage, double hz, double amplitude)
{
    // One second each, so a whole-number frequency fills the measuring window with complete
    // cycles: 1000 Hz gives 1000 cycles of 48 samples. Constant and quadrature parts of the output
    // then sum to nothing against the sine.
    const int settle = static_cast<int> (kRate), measure = static_cast<int> (kRate);
    double sum = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double s = std::sin (2.0 * kPi * hz * i / kRate);
        const double y = stage.processSample (amplitude * s);
        if (i >= settle)
            sum += y * s;
    }
    // For an in-phase gain g the sum is g x amplitude x measure / 2, because the squared sine
    // averages one half. Dividing that out returns g with its sign, which a magnitude measurement
    // would lose.
    return 2.0 * sum / measure / amplitude;
}

// The absolute value keeps the logarithm defined for negative ratios, so the result says nothing
// about polarity.
double db (double x) { return 20.0 * std::log10 (std::abs (x)); }
} // namespace

//==============================================================================
TEST (TriodeStage, SeriesLogarithmMatchesTheLibrary)
{
    // The softplus feeds it e^-|b| in (0, 1], where the five-term series is good to a few 1e-9;
    // negative arguments, which Koren's equation never makes, lose accuracy towards -0.5.
    struct Case { double x; double tolerance; };
    // Zero must come back exactly. At 1e-9 the tolerance of 1e-18 rules out forming 1 + x first,
    // since rounding that sum alone costs around 1e-16. The points 0.49 and 0.5 hold the accuracy
    // on both sides of one half.
    for (const Case c : { Case { -0.49, 1e-6 }, Case { -0.2, 1e-9 }, Case { -1e-6, 1e-15 }, Case { 0.0, 0.0 },
                          Case { 1e-9, 1e-18 }, Case { 0.1, 1e-12 }, Case { 0.3, 1e-10 }, Case { 0.49, 5e-9 },
                          Case { 0.5, 1e-10 }, Case { 1.0, 1e-10 }, Case { 1e6, 1e-9 } })
        EXPECT_NEAR (log1pSeries (c.x), std::log1p (c.x), c.tolerance) << c.x;
}

TEST (TriodeStage, KorenCurrentRisesWithGridAndPlateAndCutsOff)
{
    const TriodeParams p = TriodeParams::forType (0);
    // Starts below any current the sweep should give, so the first point passes even if the tube
    // is fully cut off there.
    double previous = -1.0;
    // Steps of 0.5 are exact in binary, so the sweep really ends on 0 V and covers 25 grid
    // voltages.
    for (double vg = -12.0; vg <= 0.0; vg += 0.5)
    {
        const double ip = korenPlateCurrent (150.0, vg, p);
        // Equality is allowed because neighbouring points deep in cut-off may give the same
        // current.
        EXPECT_GE (ip, previous);
        previous = ip;
    }
    EXPECT_LT (korenPlateCurrent (150.0, -40.0, p), 1e-9);
    EXPECT_GT (korenPlateCurrent (200.0, -2.0, p), korenPlateCurrent (100.0, -2.0, p));
    EXPECT_EQ (korenPlateCurrent (0.0, -2.0, p), 0.0);
}

TEST (TriodeStage, OperatingPointLiesOnTheLoadLine)
{
    for (int type : { 0, 1 })
    {
        TriodeStage stage;
        stage.setType (type);
        const TriodeParams& p = stage.params();
        const double Vq = stage.quiescentPlateVoltage();
        EXPECT_GT (Vq, 1.0);
        EXPECT_LT (Vq, p.Bplus);
        // Putting the solved voltage back into B+ - Ip Rp checks the solution without repeating
        // the solver. An error in Vq shows up here enlarged by the current's own dependence on the
        // plate voltage, hence a tolerance wider than the solver's.
        EXPECT_NEAR (Vq, p.Bplus - korenPlateCurrent (Vq, p.Vbias, p) * p.Rp, 1e-4) << "type " << type;
        EXPECT_DOUBLE_EQ (stage.quiescentPlateCurrent(), korenPlateCurrent (Vq, p.Vbias, p));
    }
}

TEST (TriodeStage, SilenceGivesZero)
{
    // The load line is solved to about 10 uV, a few 1e-9 of output; the coupling removes that.
    TriodeStage stage;
    // Checked from the very first sample, with no settling time, so a start-up thump from a wrong
    // initial state would fail too.
    for (int i = 0; i < 100; ++i)
        ASSERT_LT (std::abs (stage.processSample (0.0)), 1e-8);
}

TEST (TriodeStage, SmallSignalGainIsTheInvertedTransconductanceOverTheNorm)
{
    struct Case { int type; double inputGain; };
    for (const Case c : { Case { 0, 1.0 }, Case { 0, 0.5 }, Case { 1, 1.0 }, Case { 1, 2.0 } })
    {
        TriodeStage stage;
        stage.setType (c.type);
        stage.setInputGain (c.inputGain);
        const TriodeParams& p = stage.params();
        // The transconductance depends on where the tube is biased, so it is taken at the plate
        // voltage this stage solved for its type.
        const double gm = TriodeStage::transconductance (p, stage.quiescentPlateVoltage());
        const double expected = -gm * p.inputScale * c.inputGain / p.outputNorm;
        // The expected gain is negative, so the tolerance needs its magnitude; a negative
        // tolerance could never be met.
        EXPECT_NEAR (signedSineGain (stage, 1000.0, 1e-4), expected, std::abs (expected) * 0.005)
            << "type " << c.type << " gain " << c.inputGain;
    }
}

TEST (TriodeStage, NegativeDriveCutsOffIntoAPositiveCeiling)
{
    // Cut off, no plate current flows and the plate sits at B+: the (inverted) output is the
    // largest positive value the stage can give, whatever the drive beyond.
    for (int type : { 0, 1 })
    {
        TriodeStage a, b;
        a.setType (type);
        b.setType (type);
        const TriodeParams& p = a.params();
        // The plate can rise only from its resting voltage to B+. Divided by Rp that swing is the
        // quiescent current, so the ceiling is the tanh of that current over the norm.
        const double ceiling = std::tanh ((p.Bplus - a.quiescentPlateVoltage()) / (p.Rp * p.outputNorm));
        // Each stage gets a single first sample, so neither grid charge nor the coupling has yet
        // moved the output away from the ceiling.
        const double ya = a.processSample (-20.0);
        const double yb = b.processSample (-1000.0);
        EXPECT_GT (ya, 0.0);
        EXPECT_NEAR (ya, ceiling, 1e-6);
        EXPECT_DOUBLE_EQ (ya, yb);
    }

    // Now both polarities at extreme drive, with the state carried from cycle to cycle. The bound
    // includes 1.0 because tanh rounds to exactly that for large arguments.
    TriodeStage stage;
    for (int i = 0; i < 48000; ++i)
        ASSERT_LE (std::abs (stage.processSample (1e4 * std::sin (2.0 * kPi * 50.0 * i / kRate))), 1.0);
}

TEST (TriodeStage, GridCurrentChargesTheBiasAndDecaysInATenthOfASecond)
{
    TriodeStage stage;
    const TriodeParams& p = stage.params();
    const double x = 3.0; // grid at 3 x 2.5 - 2 = +5.5 V
    stage.processSample (x);
    const double Vg = x * p.inputScale + p.Vbias;
    // One sample charges from zero towards the grid voltage with a 1 ms time constant: 1 -
    // exp(-1000 / 48000) is about 0.0206, so 5.5 V leaves roughly 0.113 V.
    EXPECT_NEAR (stage.gridCharge(), Vg * (1.0 - std::exp (-1000.0 / kRate)), 1e-12);

    for (int i = 0; i < 200; ++i)
        stage.processSample (x);
    const double charged = stage.gridCharge();
    EXPECT_GT (charged, 1.0);

    for (int i = 0; i < 4800; ++i) // 0.1 s of silence: the grid stays negative, the charge decays
        stage.processSample (0.0);
    // 4800 samples are one time constant of 0.1 s, leaving about 36.8 % of the charge. The
    // relative tolerance of 1e-9 leaves room for rounding gathered over that many steps.
    EXPECT_NEAR (stage.gridCharge(), charged * std::exp (-1.0), charged * 1e-9);
}

TEST (TriodeStage, ZeroSpreadDrawsTheNominalRow)
{
    for (int type : { 0, 1 })
    {
        TriodeStage stage;
        stage.setType (type);
        // The seed and channel are arbitrary: with zero spread they must have no effect. The
        // comparisons below are exact, so even a rounding step in recomputing a value would fail.
        stage.drawTolerances (0xFEEDFACEULL, 54046, 1, 0.0);
        const TriodeParams nominal = TriodeParams::forType (type);
        EXPECT_EQ (stage.params().mu, nominal.mu);
        EXPECT_EQ (stage.params().Kg1, nominal.Kg1);
        EXPECT_EQ (stage.params().Kp, nominal.Kp);
        EXPECT_EQ (stage.params().Vbias, nominal.Vbias);
        EXPECT_EQ (stage.params().Ex, nominal.Ex);
        EXPECT_EQ (stage.params().outputNorm, nominal.outputNorm);
    }
}

TEST (TriodeStage, DrawnTubesKeepTheirGainWithinTwoTenthsOfADecibel)
{
    for (int type : { 0, 1 })
    {
        TriodeStage nominal;
        nominal.setType (type);
        // Measured with the same helper as the drawn stages, so systematic measuring error largely
        // cancels in the ratio.
        const double nominalGain = signedSineGain (nominal, 1000.0, 1e-4);
        bool anyMoved = false;
        for (std::uint64_t seed = 1; seed <= 10; ++seed)
        {
            TriodeStage stage;
            stage.setType (type);
            stage.drawTolerances (seed * 0xD1B54A32D192ED03ULL, 54046, static_cast<int> (seed % 2), 0.2666);
            // Guards against an empty pass: a draw that changed nothing would meet the gain limit
            // trivially.
            anyMoved = anyMoved || stage.params().mu != nominal.params().mu;
            // 0.2 dB is a ratio of about 1.023; the extra 0.01 dB is a margin for the measurement.
            EXPECT_LE (std::abs (db (signedSineGain (stage, 1000.0, 1e-4) / nominalGain)), 0.2 + 0.01)
                << "type " << type << " seed " << seed;
        }
        EXPECT_TRUE (anyMoved);
    }
}

TEST (TriodeStage, DrawsAreDeterministicPerSeedAndChannel)
{
    TriodeStage a, b, c;
    a.drawTolerances (7, 54046, 0, 0.2);
    b.drawTolerances (7, 54046, 0, 0.2);
    c.drawTolerances (7, 54046, 1, 0.2);
    EXPECT_EQ (a.params().mu, b.params().mu);
    EXPECT_NE (a.params().mu, c.params().mu);
    // The shared part dominates: both channels move the same way.
    EXPECT_GT ((a.params().mu - 35.0) * (c.params().mu - 35.0), 0.0);
    // Runs audio as well, because equal parameters alone would not show a difference in values
    // derived from them.
    for (int i = 0; i < 2000; ++i)
    {
        const double x = 0.5 * std::sin (2.0 * kPi * 300.0 * i / kRate);
        ASSERT_EQ (a.processSample (x), b.processSample (x));
    }
}

TEST (TriodeStage, EmissionScalesCurrentAndNoise)
{
    TriodeStage stage;
    const double base = stage.noiseAmplitude();
    EXPECT_GT (base, 0.0);
    stage.setEmission (1.1);
    // Noise follows the square root of the current, so 10 % more emission raises it by only about
    // 4.9 %.
    EXPECT_NEAR (stage.noiseAmplitude(), base * std::sqrt (1.1), base * 1e-12);

    // More emission: more plate current for the same grid, so the plate falls further.
    TriodeStage weak, strong;
    weak.setEmission (0.9);
    strong.setEmission (1.1);
    EXPECT_LT (strong.processSample (0.2), weak.processSample (0.2));
}

TEST (TriodeStage, SettersClamp)
{
    // The comparisons are exact because a clamped setter should return the limit itself. Emission
    // stays within 0.9 to 1.1 and bias scale within 0 to 1; input gain stops at 2 and the sample
    // rate is raised to at least 1000 Hz.
    TriodeStage stage;
    stage.setEmission (1.2);
    EXPECT_EQ (stage.emission(), 1.1);
    stage.setEmission (0.1);
    EXPECT_EQ (stage.emission(), 0.9);
    stage.setBiasScale (-1.0);
    EXPECT_EQ (stage.biasScale(), 0.0);
    stage.setBiasScale (3.0);
    EXPECT_EQ (stage.biasScale(), 1.0);
    stage.setInputGain (5.0);
    EXPECT_EQ (stage.inputGain(), 2.0);
    stage.prepare (500.0, 2);
    EXPECT_EQ (stage.sampleRate(), 1000.0);
}

TEST (TriodeStage, SetTypeClampsToTheTable)
{
    // An index outside the table loads the nearest row, never reads past it.
    struct Case { int requested; int loaded; };
    for (const Case c : { Case { -1, 0 }, Case { 0, 0 }, Case { 1, 1 }, Case { 2, 1 }, Case { 99, 1 } })
    {
        TriodeStage stage;
        stage.setType (c.requested);
        EXPECT_EQ (stage.type(), c.loaded);
        // Checks the loaded row as well as the reported index, which could be clamped separately.
        EXPECT_EQ (stage.params().mu, TriodeParams::forType (c.loaded).mu);
    }
}

TEST (TriodeStage, PrepareKeepsTheOperatingPointAndState)
{
    TriodeStage stage;
    // Drives the grid positive so the charge is nonzero; otherwise keeping it and resetting it
    // would look the same.
    stage.processSample (3.0);
    const double charge = stage.gridCharge();
    const double Vq = stage.quiescentPlateVoltage();
    stage.prepare (96000.0, 4);
    EXPECT_EQ (stage.gridCharge(), charge);
    EXPECT_EQ (stage.quiescentPlateVoltage(), Vq);
    stage.clear();
    EXPECT_EQ (stage.gridCharge(), 0.0);
}

TEST (TriodeStage, TwoLaneKernelsGiveWhatTwoSeparateStagesGive)
{
    // Both tube types, drawn per channel, through the per-sample pair and through the block kernel
    // (its gain moving every sample), with emission and bias moving between runs while the input
    // runs through grid current, deep cut-off and quiet passages: each lane must be bit for bit
    // what its stage gives on its own.
    for (const bool blocks : { false, true })
        for (int type : { 0, 1 })
        {
            TriodeStage pairLeft, pairRight, soloLeft, soloRight;
            for (auto* s : { &pairLeft, &pairRight, &soloLeft, &soloRight })
                s->setType (type);
            // Each solo stage gets the same draw as its lane, making it an exact twin. The type is
            // set first because setType loads a table row.
            for (auto* s : { &pairLeft, &soloLeft })
                s->drawTolerances (0x5eedULL, 54046, 0, 0.3);
            for (auto* s : { &pairRight, &soloRight })
                s->drawTolerances (0x5eedULL, 54046, 1, 0.3);

            // One pass through these lengths is 173 samples, so 240 runs give 6920. That is enough
            // for the right channel to leave its 6000 samples of silence. Odd lengths and a run of
            // one exercise the ends of the block kernel.
            const int runs[] = { 64, 1, 37, 2, 64, 5 };
            int i = 0;
            for (int run = 0; run < 240; ++run)
            {
                if (run % 20 == 0)
                    for (auto* s : { &pairLeft, &pairRight, &soloLeft, &soloRight })
                    {
                        // run / 20 goes from 0 to 11, so emission climbs from 0.92 to 1.085 and
                        // stays inside its clamp.
                        s->setEmission (0.92 + 0.015 * (run / 20));
                        s->setBiasScale (type == 1 ? 0.06 : 0.01 * (run / 20));
                    }
                const int n = runs[run % 6];
                // 64 is the longest entry in runs; a longer one would need larger arrays.
                Lane2 input[64], x[64];
                double gains[64];
                for (int k = 0; k < n; ++k, ++i)
                {
                    const double sine = 0.6 * std::sin (2.0 * kPi * 440.0 * i / kRate);
                    const double l = i % 3000 < 2000 ? sine : (i % 3000 < 2500 ? 4.0 : -300.0); // grid current, cut-off
                    const double r = i < 6000 ? 0.0 : 0.8 * std::sin (2.0 * kPi * 97.0 * i / kRate);
                    // Moves between 0.5 and 1.25, below the input gain's upper clamp of 2.
                    gains[k] = 0.5 + 0.75 * (0.5 + 0.5 * std::sin (i * 0.003));
                    // x is overwritten in place by the kernels, so input keeps the original
                    // samples for the solo stages.
                    input[k] = x[k] = Lane2 (l, r);
                }
                if (blocks)
                {
                    // The pair is built anew for every run, so state reaches the next run and the
                    // final checks through store().
                    TriodeStage::Pair pair (pairLeft, pairRight);
                    pair.processBlock (x, gains, n);
                    pair.store();
                }
                for (int k = 0; k < n; ++k)
                {
                    soloLeft.setInputGain (gains[k]);
                    soloRight.setInputGain (gains[k]);
                    const double expectedLeft = soloLeft.processSample (input[k].left());
                    const double expectedRight = soloRight.processSample (input[k].right());
                    if (! blocks)
                    {
                        pairLeft.setInputGain (gains[k]);
                        pairRight.setInputGain (gains[k]);
                        x[k] = TriodeStage::processPair (pairLeft, pairRight, x[k]);
                    }
                    // Stops at the first mismatch, since the carried state would make later
                    // samples differ as well.
                    ASSERT_EQ (x[k].left(), expectedLeft) << "type " << type << " run " << run << " sample " << k;
                    ASSERT_EQ (x[k].right(), expectedRight) << "type " << type << " run " << run << " sample " << k;
                }
            }
            // Compares what the stages hold after the last run, including the final gain of the
            // block, which must end up in the stage itself.
            EXPECT_EQ (pairLeft.gridCharge(), soloLeft.gridCharge());
            EXPECT_EQ (pairRight.inputGain(), soloRight.inputGain());
        }
}
