// Checks the common-emitter transistor stage: bias point, small-signal gain, clipping, coupling, tolerances and clamps.

#include "circuits/core/Maths.h"
#include "circuits/core/Random.h"
#include "circuits/devices/TransistorStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace velmar::circuits;

namespace
{
constexpr double kRate = 48000.0;

// In-phase amplitude of a sine of hz after a settling second, over a whole number of cycles.
double sineGain (TransistorStage& stage, double hz, double amplitude, double rate = kRate)
{
    const int settle = static_cast<int> (rate);
    const int measure = static_cast<int> (rate);
    double sumSin = 0.0, sumCos = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * kPi * hz * i / rate;
        const double y = stage.processSample (amplitude * std::sin (phase));
        if (i >= settle)
        {
            sumSin += y * std::sin (phase);
            sumCos += y * std::cos (phase);
        }
    }
    return 2.0 * std::hypot (sumSin, sumCos) / measure / amplitude;
}

double db (double x) { return 20.0 * std::log10 (x); }
} // namespace

//==============================================================================
TEST (TransistorStage, SilenceStaysAtTheQuiescentPoint)
{
    TransistorStage stage;
    const auto& p = stage.params();
    EXPECT_NEAR (stage.quiescentCollectorVoltage(), p.Vcc - TransistorStage::solveJunction (p, 1.0) * p.Rc, 1e-12);
    // The bias network sets the design current of 2 mA.
    EXPECT_NEAR (TransistorStage::solveJunction (p, 1.0), 0.002, 0.002 * 0.01);

    double y = 1.0;
    for (int i = 0; i < 1000; ++i)
        y = stage.processSample (0.0);
    EXPECT_LT (std::abs (y), 1e-10);
}

TEST (TransistorStage, SmallSignalGainFollowsTheDegeneratedTransconductance)
{
    // Gain = input gain x input scale x gm / (gm Re + 1) / output norm; the 20 Hz coupling is far below.
    for (double inputGain : { 0.5, 1.0, 2.0 })
    {
        TransistorStage stage;
        stage.setInputGain (inputGain);
        const auto& p = stage.params();
        const double expected = inputGain * p.inputScale * TransistorStage::smallSignalGain (p) / p.outputNorm;
        EXPECT_NEAR (sineGain (stage, 1000.0, 1e-3), expected, expected * 0.003) << "input gain " << inputGain;
    }
}

TEST (TransistorStage, CouplingCornerIsTwentyHertzScaledByAge)
{
    struct Case { double couplingScale; double cornerHz; };
    for (const Case c : { Case { 1.0, 20.0 }, Case { 2.0, 40.0 }, Case { 0.5, 10.0 } })
    {
        TransistorStage passband, corner;
        passband.setCouplingScale (c.couplingScale);
        corner.setCouplingScale (c.couplingScale);
        const double ratio = sineGain (corner, c.cornerHz, 1e-3) / sineGain (passband, 2000.0, 1e-3);
        EXPECT_NEAR (ratio, std::sqrt (0.5), 0.02) << "scale " << c.couplingScale;
    }
}

TEST (TransistorStage, LargeInputsSaturateOrCutOffIntoTheSoftLimit)
{
    // A big positive step saturates (collector at 0.2 V), a big negative one cuts off (collector at
    // Vcc); both land in the soft limit, approaching +-2 but never passing it.
    struct Case { double step; double sign; };
    for (const Case c : { Case { 10.0, 1.0 }, Case { 100.0, 1.0 }, Case { -10.0, -1.0 }, Case { -1e6, -1.0 } })
    {
        TransistorStage stage;
        const double y = stage.processSample (c.step);
        EXPECT_GT (y * c.sign, 1.9) << c.step;
        EXPECT_LE (y * c.sign, 2.0) << c.step;
    }

    TransistorStage stage;
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
        peak = std::max (peak, std::abs (stage.processSample (50.0 * std::sin (2.0 * kPi * 100.0 * i / kRate))));
    EXPECT_LE (peak, 2.0);
    EXPECT_GT (peak, 1.99);
}

TEST (TransistorStage, BetaCurvePassesTheNominalGainAtTheOperatingPoint)
{
    TransistorStage stage;
    const double x0 = std::log10 (1000.0 * TransistorStage::solveJunction (stage.params(), 1.0));
    double slope = 1.0;
    EXPECT_NEAR (stage.betaAt (x0, &slope), stage.params().beta, 1e-6);
    EXPECT_NEAR (stage.betaAt (-2.0), 200.0, 0.5); // 0.01 mA
    EXPECT_NEAR (stage.betaAt (2.0), 300.0, 0.5);  // 100 mA
    EXPECT_NEAR (stage.betaAt (-5.0), stage.betaAt (-2.0), 1e-12);

    // The gain scale stretches the deviation from the nominal beta.
    stage.setGainScale (0.5);
    EXPECT_NEAR (stage.betaAt (-2.0), 500.0 + 0.5 * (200.0 - 500.0), 0.5);
}

TEST (TransistorStage, ZeroSpreadDrawsTheNominalRow)
{
    TransistorStage stage;
    stage.drawTolerances (0x1234567890ABCDEFULL, 54046, 1, 0.0);
    const TransistorParams nominal = TransistorParams::forType (0);
    const auto& p = stage.params();
    EXPECT_DOUBLE_EQ (p.beta, nominal.beta);
    EXPECT_DOUBLE_EQ (p.Is, nominal.Is);
    EXPECT_DOUBLE_EQ (p.Ic, nominal.Ic);
    EXPECT_DOUBLE_EQ (p.Re, nominal.Re);
    EXPECT_NEAR (p.Vbe, nominal.Vbe, 1e-15);
    EXPECT_NEAR (p.outputNorm, nominal.outputNorm, nominal.outputNorm * 1e-12);
    EXPECT_DOUBLE_EQ (stage.couplingFactor(), 1.0);
}

TEST (TransistorStage, DrawnToleranceMovesTheGainOnlyByItsGainError)
{
    // The drawn beta, Is, Ic and Re would move the gain; the output norm takes that out again and
    // leaves the random gain error, at most a x (0.2 + 0.04) dB (a = 1 at spread 0.2).
    TransistorStage nominal;
    const double nominalGain = sineGain (nominal, 1000.0, 1e-3);
    bool anyMoved = false;
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
    {
        TransistorStage stage;
        stage.drawTolerances (seed * 0x9E3779B97F4A7C15ULL, 54046, static_cast<int> (seed & 1), 0.2);
        const auto& p = stage.params();
        EXPECT_GE (p.beta, 330.0);
        EXPECT_LE (p.beta, 700.0);
        anyMoved = anyMoved || std::abs (p.Ic - 2.0) > 1e-3;

        const double deltaDb = db (sineGain (stage, 1000.0, 1e-3) / nominalGain);
        EXPECT_LE (std::abs (deltaDb), 0.24 + 0.01) << "seed " << seed;
    }
    EXPECT_TRUE (anyMoved);
}

TEST (TransistorStage, DrawsAreSeededPerChannelAndDoNotAccumulate)
{
    TransistorStage a, b, c;
    a.drawTolerances (42, 54046, 0, 0.2);
    b.drawTolerances (42, 54046, 0, 0.2);
    c.drawTolerances (42, 54046, 1, 0.2);
    EXPECT_EQ (a.params().beta, b.params().beta);
    EXPECT_NE (a.params().beta, c.params().beta);

    // A second draw restarts from the nominal row.
    b.drawTolerances (42, 54046, 0, 0.2);
    EXPECT_EQ (a.params().Ic, b.params().Ic);
    EXPECT_EQ (a.params().outputNorm, b.params().outputNorm);

    for (int i = 0; i < 2000; ++i)
    {
        const double x = 0.3 * std::sin (2.0 * kPi * 440.0 * i / kRate);
        ASSERT_EQ (a.processSample (x), b.processSample (x));
    }
}

TEST (TransistorStage, NoiseAmplitudeIsShotNoiseOverTheWholeBand)
{
    TransistorStage stage;
    const double at48 = stage.noiseAmplitude();
    stage.prepare (96000.0);
    EXPECT_NEAR (stage.noiseAmplitude() / at48, std::sqrt (2.0), 1e-12);

    // sqrt3 x the RMS shot noise sqrt(2 q I B) over the Nyquist band B = fs / 2, in output units.
    const auto& p = stage.params();
    const double I = p.Ic * 0.001;
    const double shotRms = std::sqrt (2.0 * 1.602176634e-19 * I * 24000.0) / (I / p.Vt * p.Re + 1.0) / p.outputNorm;
    EXPECT_NEAR (at48, std::sqrt (3.0) * shotRms, shotRms * 1e-9);
}

TEST (TransistorStage, SettersClamp)
{
    TransistorStage stage;
    stage.setBiasOffset (0.1);
    EXPECT_EQ (stage.biasOffset(), 0.04);
    EXPECT_NEAR (stage.saturationFactor(), std::exp (-0.04 / stage.params().Vt), 1e-6);
    stage.setBiasOffset (-1.0);
    EXPECT_EQ (stage.biasOffset(), -0.04);
    stage.setInputGain (3.0);
    EXPECT_EQ (stage.inputGain(), 2.0);
    stage.setInputGain (-1.0);
    EXPECT_EQ (stage.inputGain(), 0.0);
    stage.setGainScale (5.0);
    EXPECT_EQ (stage.gainScale(), 2.0);
    stage.setCouplingScale (0.1);
    EXPECT_EQ (stage.couplingScale(), 0.5);
    stage.prepare (800.0);
    EXPECT_EQ (stage.sampleRate(), 1000.0);
}

TEST (TransistorStage, SetTypeClampsToTheTable)
{
    // An index outside the table loads the nearest row, never reads past it.
    for (int type : { -3, 0, 1, 7 })
    {
        TransistorStage stage;
        stage.drawTolerances (99, 54046, 0, 0.2);
        stage.setType (type);
        EXPECT_EQ (stage.type(), 0);
        EXPECT_EQ (stage.params().Vcc, 24.0);
    }
}

TEST (TransistorStage, SetTypeToTheSameTypeKeepsTheDraw)
{
    TransistorStage stage;
    stage.drawTolerances (99, 54046, 0, 0.2);
    const double drawnBeta = stage.params().beta;
    stage.processSample (1.0);
    stage.setType (0);
    EXPECT_EQ (stage.params().beta, drawnBeta);
}

TEST (TransistorStage, TwoLaneKernelsGiveWhatTwoSeparateStagesGive)
{
    // Both channels through the per-sample pair and through the block kernel (runs of odd and even
    // lengths, the gain moving every sample), against each channel's own processSample: jumps, an
    // overdrive burst that falls back to the design solve, a quiet channel, white noise, and the
    // settings moving between runs (bias, gain scale, coupling, a new draw). Bit for bit.
    for (const bool blocks : { false, true })
    {
        TransistorStage pairLeft, pairRight, soloLeft, soloRight;
        for (auto* s : { &pairLeft, &soloLeft })
            s->drawTolerances (0x5eedULL, 54046, 0, 0.3);
        for (auto* s : { &pairRight, &soloRight })
            s->drawTolerances (0x5eedULL, 54046, 1, 0.3);

        std::uint64_t noise = 99;
        const int runs[] = { 64, 1, 7, 2, 33, 3, 64, 5 };
        int i = 0;
        for (int run = 0; run < 160; ++run)
        {
            const int n = runs[run % 8];
            std::vector<Lane2> x (static_cast<std::size_t> (n));
            std::vector<double> gains (x.size()), expectedLeft (x.size()), expectedRight (x.size());
            for (int k = 0; k < n; ++k, ++i)
            {
                const double sine = 0.4 * std::sin (2.0 * kPi * 440.0 * i / kRate);
                const double l = i % 500 < 250 ? sine : (i % 500 < 260 ? 30.0 : -0.8); // jumps and an overdrive burst
                const double r = i < 2000 ? 0.0 : (i < 6000 ? 0.3 * std::sin (2.0 * kPi * 97.0 * i / kRate) : 0.5 * nextBipolar (noise));
                gains[(std::size_t) k] = 1.3 + 0.2 * std::sin (i * 0.01);
                for (auto* s : { &soloLeft, &soloRight })
                    s->setInputGain (gains[(std::size_t) k]);
                expectedLeft[(std::size_t) k] = soloLeft.processSample (l);
                expectedRight[(std::size_t) k] = soloRight.processSample (r);
                x[(std::size_t) k] = Lane2 (l, r);
            }
            if (blocks)
            {
                TransistorStage::Pair pair (pairLeft, pairRight);
                pair.processBlock (x.data(), gains.data(), n);
                pair.store();
            }
            else
                for (int k = 0; k < n; ++k)
                {
                    for (auto* s : { &pairLeft, &pairRight })
                        s->setInputGain (gains[(std::size_t) k]);
                    x[(std::size_t) k] = TransistorStage::processPair (pairLeft, pairRight, x[(std::size_t) k]);
                }
            for (int k = 0; k < n; ++k)
            {
                ASSERT_EQ (x[(std::size_t) k].left(), expectedLeft[(std::size_t) k]) << "run " << run << " sample " << k;
                ASSERT_EQ (x[(std::size_t) k].right(), expectedRight[(std::size_t) k]) << "run " << run << " sample " << k;
            }
            EXPECT_EQ (pairLeft.inputGain(), soloLeft.inputGain());

            if (run % 20 == 19)
                for (auto* s : { &pairLeft, &pairRight, &soloLeft, &soloRight })
                {
                    s->setBiasOffset (0.002 * (run % 3) - 0.002);
                    s->setGainScale (1.0 + 0.1 * (run % 4));
                    s->setCouplingScale (1.0 - 0.1 * (run % 3));
                }
            if (run == 99)
            {
                pairLeft.drawTolerances (0x77ULL, 54046, 0, 0.1);
                soloLeft.drawTolerances (0x77ULL, 54046, 0, 0.1);
            }
        }
    }
}

TEST (TransistorStage, SolveLandsOnTheRootOfTheJunctionEquation)
{
    // The stage's output against the same circuit solved independently: the root of
    // L(v) Re + v = Vb + u by bisection (L from the beta curve, fastExp for the junction and the
    // exact logarithm for log10 of the current), then the collector, coupling and soft limit. White
    // noise at the 2x and 16x stage rates, from a whisper up to the edge of overdrive (beyond it,
    // jumps of several volts go to the design solve, whose 8 capped steps may stop short): the warm
    // starts, their settle bound and the logarithm taken from the exponential must not show.
    struct Case { double rate; double level; };
    for (const Case c : { Case { 96000.0, 0.05 }, Case { 96000.0, 0.5 }, Case { 96000.0, 1.3 }, Case { 768000.0, 0.5 } })
    {
        TransistorStage stage;
        stage.drawTolerances (0xabcdULL, 54046, 1, 0.2);
        stage.prepare (c.rate);
        stage.setInputGain (0.5);
        const TransistorParams& p = stage.params();
        const double Is = p.Is * stage.saturationFactor();
        const auto current = [&] (double v) {
            if (! (v > 0.0))
                return 0.0;
            const double z = v / p.Vt;
            const double J = (fastExp (z < 40.0 ? z : 40.0) - 1.0) * Is;
            return stage.betaAt (std::log10 (std::max (1000.0 * J, 1e-6))) / p.beta * J;
        };

        double y = 0.0, previousOut = 0.0, worst = 0.0;
        std::uint64_t noise = 5;
        for (int i = 0; i < 20000; ++i)
        {
            const double x = c.level * nextBipolar (noise);
            const double target = p.Ic * 0.001 * p.Re + p.Vbe + 0.5 * p.inputScale * x;
            double lo = -50.0, hi = 50.0;
            for (int k = 0; k < 200; ++k)
            {
                const double mid = 0.5 * (lo + hi);
                (current (mid) * p.Re + mid > target ? hi : lo) = mid;
            }
            const double v = 0.5 * (lo + hi);
            const double L = v > 0.0 ? (target - v) / p.Re : 0.0;
            const double Vc = clampTo (p.Vcc - L * p.Rc, p.VcMin, p.Vcc);
            const double out = (stage.quiescentCollectorVoltage() - Vc) / (p.Rc * p.outputNorm);
            y = stage.couplingPole() * y + (out - previousOut);
            previousOut = out;
            const double expected = std::abs (y) <= 1.5 ? y : std::copysign (1.5 + 0.5 * std::tanh (2.0 * (std::abs (y) - 1.5)), y);

            worst = std::max (worst, std::abs (stage.processSample (x) - expected));
        }
        EXPECT_LT (worst, 1e-10) << "rate " << c.rate << ", level " << c.level;
    }
}
