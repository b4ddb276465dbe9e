// Checks that each two-channel kernel of the dynamics stages gives, lane by lane, the bits its
// one-channel form gives, over long runs whose settings keep changing.
#include "tests/circuits/LaneCheck.h"
#include "circuits/dynamics/ChannelPairs.h"
#include "circuits/dynamics/CompressorModelNevyManey.h"
#include "circuits/dynamics/CompressorModels.h"
#include "circuits/dynamics/GainComputer.h"
#include "circuits/dynamics/VcaGainCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using namespace velmar::circuits;
using velmar::test::bitsOf;

namespace
{
// A programme that visits silence, quiet and loud stretches, both signs and exact zeros, so every
// branch of the one-channel code (and every select of the pair) is taken.
struct Signal
{
    // Running state of the random draws, starting from the seed given in braces. Each test seeds
    // its two signals differently, so a kernel that mixed up its lanes would show it.
    std::uint64_t state;

    double next (int i) noexcept
    {
        // Every fifth stretch of 997 samples is silent. Elsewhere the level falls by 10 dB every
        // 331 samples, from 1 down to 0.0001, then starts again: sample 1000 has 1000 / 331 = 3,
        // so the envelope is 10^-1.5, about 0.032.
        const double envelope = (i / 997) % 5 == 0 ? 0.0 : std::pow (10.0, -0.5 * ((i / 331) % 9));
        // The draw is made in silence too, so the random sequence depends only on how many samples
        // were asked for. A negative draw times the zero envelope gives -0.0, which a comparison
        // of bits tells apart from +0.0.
        const double x = envelope * nextBipolar (state);
        return (i % 613) == 0 ? 0.0 : x;
    }
};

// Both lanes of a pair's result against the two one-channel results, to the bit.
::testing::AssertionResult sameLanes (Lane2 pair, double left, double right)
{
    // Comparing bits is stricter than == for zeros of opposite sign, and it lets equal NaN
    // patterns match, which the NaN probes of the level and knee test need.
    if (bitsOf (pair.left()) == bitsOf (left) && bitsOf (pair.right()) == bitsOf (right))
        return ::testing::AssertionSuccess();
    // The values are printed with the stream's default precision, so lanes that differ only in
    // their last bits can look the same in the message.
    return ::testing::AssertionFailure() << "pair (" << pair.left() << ", " << pair.right() << ") vs (" << left << ", " << right << ")";
}
} // namespace

TEST (ChannelPairs, SidechainHighPassAndBiquadsMatchTheOneChannelFilters)
{
    SidechainHighPassPair pair;
    SidechainHighPass left, right;
    // Two ways to run a pair of biquads: sharedState filters both lanes with the one crossover,
    // ownState gives each lane its own shelf coefficients.
    BiquadPairState sharedState, ownState;
    BiquadState sharedLeft, sharedRight, ownLeft, ownRight;
    CrossoverCoefficients crossover;
    ShelfPeakCoefficients shelfLeft, shelfRight;
    BiquadPairCoefficients shelves;
    shelfLeft.type = shelfRight.type = 2;
    Signal a { 1 }, b { 2 };

    for (int i = 0; i < 60000; ++i)
    {
        // True at sample 0 as well, so everything has a rate and a corner before the first process
        // call. The corner climbs by 2100 Hz per stretch; only the last one, 23110 Hz at 44.1 kHz,
        // passes the cap of 19845 Hz.
        if (i % 5000 == 0)
        {
            // New rates and corners, the corner sometimes beyond the 0.45-of-rate cap.
            const double rate = i % 10000 == 0 ? 96000.0 : 44100.0;
            const double corner = 10.0 + (i / 5000) * 2100.0;
            for (auto* f : { static_cast<SidechainCorner*> (&pair), static_cast<SidechainCorner*> (&left),
                             static_cast<SidechainCorner*> (&right) })
            {
                f->prepare (rate);
                f->setCutoff (corner);
            }
            crossover.sampleRate = rate;
            // Alternates together with the rate: the high-pass form runs in the 96 kHz stretches,
            // the other form in the 44.1 kHz ones.
            crossover.highPass = (i / 5000) % 2 == 0;
            crossover.frequency = clampTo (corner, 5.0, 0.49 * rate);
            crossoverBiquad (crossover);
            for (auto* s : { &shelfLeft, &shelfRight })
            {
                s->sampleRate = rate;
                s->frequency = clampTo (corner, 10.0, 0.45 * rate);
            }
        }
        // Left gains step from -20 up to +8, right ones through 9, about 3.2 and about -2.7, so
        // the lanes need different coefficients. These steps meet a rate change only at samples 0
        // and 35000. Both forms must get the new gains before the same sample.
        if (i % 700 == 0)
        {
            setShelfPeakGain (shelfLeft, -20.0 + (i % 4900) / 150.0);
            setShelfPeakGain (shelfRight, 9.0 - (i % 2100) / 120.0);
            shelves.set (0, shelfLeft);
            shelves.set (1, shelfRight);
        }

        const double x = a.next (i), y = b.next (i);
        const std::string at = "sample " + std::to_string (i);
        // ASSERT ends the test at the first difference. The filters carry state, so one wrong
        // sample would otherwise be followed by a flood of later failures.
        ASSERT_TRUE (sameLanes (pair.process (Lane2 (x, y)), left.process (x), right.process (y))) << "high pass, " + at;
        ASSERT_TRUE (sameLanes (sharedState.process (crossover, Lane2 (x, y)), sharedLeft.process (crossover, x),
                                sharedRight.process (crossover, y)))
            << "crossover, " + at;
        ASSERT_TRUE (sameLanes (shelves.run (ownState, Lane2 (x, y)), ownLeft.process (shelfLeft, x), ownRight.process (shelfRight, y)))
            << "shelves, " + at;
    }
}

TEST (ChannelPairs, EnvelopeDetectorsMatchTheOneChannelDetectorPeakAndRms)
{
    for (const bool rms : { false, true })
    {
        EnvelopeDetectorPair pair { 1.0, 50.0, 5.0, rms };
        EnvelopeDetector left { 1.0, 50.0, 5.0, rms }, right { 1.0, 50.0, 5.0, rms };
        Signal a { 3 }, b { 4 };
        for (int i = 0; i < 60000; ++i)
        {
            if (i % 4000 == 0)
            {
                // Fifteen stretches cycle through 48, 96, 144 and 192 kHz while the times grow.
                // Sample 20000 starts stretch 5: 96 kHz, attack 18.51 and release 451.
                const double rate = 48000.0 * (1 + (i / 4000) % 4);
                const double attack = 0.01 + (i / 4000) * 3.7;
                const double release = 1.0 + (i / 4000) * 90.0;
                for (auto* d : { static_cast<EnvelopeDetectorSettings*> (&pair), static_cast<EnvelopeDetectorSettings*> (&left),
                                 static_cast<EnvelopeDetectorSettings*> (&right) })
                {
                    d->prepare (rate);
                    d->setAttack (attack);
                    d->setRelease (release);
                }
            }
            // Falls 2000 samples after the last change of settings, so the reset is tested by
            // itself, with detectors that have already built up an envelope.
            if (i == 30000)
            {
                pair.reset();
                left.reset();
                right.reset();
            }
            const double x = std::fabs (a.next (i)), y = std::fabs (b.next (i));
            // The pair's caller picks the peak or RMS routine itself, while the one-channel
            // detector takes its mode from the flag it was built with. The two choices must agree.
            const Lane2 out = rms ? pair.processRms (Lane2 (x, y)) : pair.processPeak (Lane2 (x, y));
            ASSERT_TRUE (sameLanes (out, left.process (x), right.process (y))) << (rms ? "rms" : "peak") << " detector at " << i;
        }
    }
}

TEST (ChannelPairs, NoiseStreamMatchesGaussianIntoPinkPerChannel)
{
    // Reseeds, pink resets and mix changes land at odd places inside and at the edges of the
    // blocks worked out ahead, and a zero seed is a legal stream too.
    PinkNoiseStreamPair stream;
    GaussianNoise left, right;
    PinkNoiseFilter pinkLeft, pinkRight;
    for (int i = 0; i < 40000; ++i)
    {
        // Twice in a row at one sample as well: only the second seed counts.
        for (int times = i == 20005 ? 2 : (i % 9999 == 0 || i % 7777 == 64 ? 1 : 0); times > 0; --times)
        {
            // Adding times makes the seeds of a double reseed differ: sample 20005 first uses
            // 20007 and then 20006 as the factor, and the streams must continue from the second.
            // The unsigned product simply wraps.
            const std::uint64_t s = static_cast<std::uint64_t> (i + times) * 0x9E3779B97F4A7C15ULL;
            stream.reseed (s, s ^ 0x5555ULL);
            left.reseed (s);
            right.reseed (s ^ 0x5555ULL);
        }
        if (i % 3001 == 17 || i % 4096 == 0)
        {
            stream.resetPink();
            pinkLeft.reset();
            pinkRight.reset();
        }
        if (i % 5003 == 31)
        {
            // Follows the remainder of i by 4: 0.9 at sample 31, 0.6 at 5034, 0.3 at 10037 and 0
            // at 15040.
            const double mix = (i % 4) * 0.3;
            stream.setAmount (mix);
            pinkLeft.setAmount (mix);
            pinkRight.setAmount (mix);
        }
        // One draw per lane and sample keeps the streams in step. The three arguments work on
        // separate objects, so their unspecified order of evaluation does not matter.
        ASSERT_TRUE (sameLanes (stream.next(), pinkLeft.process (left.next()), pinkRight.process (right.next()))) << "sample " << i;
    }
}

// Two cells set exactly as a model sets its pair: one type, one seed for channels 0 and 1, the
// same amounts, and a gain requested before every sample.
TEST (ChannelPairs, VcaCellPairMatchesTwoCellsOfEveryType)
{
    for (const int type : { 0, 1, 2, 5 })
    {
        VcaGainCellPair pair;
        VcaGainCell left, right;
        pair.setType (type);
        left.setType (type);
        right.setType (type);
        // The pair covers both channels with one call; the single cells name theirs in the last
        // argument, 0 for left and 1 for right.
        pair.setSeed (0xfeedbeefULL, 20752u + 24697u, 0, 1.0);
        left.setSeed (0xfeedbeefULL, 20752u + 24697u, 0, 1.0, 0);
        right.setSeed (0xfeedbeefULL, 20752u + 24697u, 0, 1.0, 1);
        Signal a { 5 }, b { 6 };

        for (int i = 0; i < 50000; ++i)
        {
            // The settings repeat with different periods, so they meet in changing combinations.
            // Stretch 6, for example, has 48 kHz, second-order amount 0.4, no wander, noise off
            // and a noise gain of 0.85.
            if (i % 6000 == 0)
            {
                // Rate, ageing, wander and the noise switches change between stretches.
                const int k = i / 6000;
                const double rate = k % 3 == 0 ? 48000.0 : 192000.0;
                pair.prepare (rate);
                left.prepare (rate);
                right.prepare (rate);
                const double secondOrder = 0.2 * (k % 4), wander = k % 2 == 0 ? 0.0 : 0.9;
                for (auto* c : { static_cast<VcaCellCore*> (&pair), static_cast<VcaCellCore*> (&left),
                                 static_cast<VcaCellCore*> (&right) })
                {
                    c->setSecondOrderAmount (secondOrder);
                    c->setWanderAmount (wander);
                    c->noiseEnabled = k % 5 != 1;
                    c->noiseModulation = k % 7 != 2;
                    c->noiseGain = 0.85 + 0.25 * (k % 3);
                }
            }
            if (i == 25000)
            {
                pair.reset();
                left.reset();
                right.reset();
            }

            // Gains from -80 (clamped) to +50 dB (clamped), held for stretches and moving in others.
            const double dbLeft = (i / 250) % 3 == 0 ? -6.0 : -80.0 + (i % 1300) * 0.1;
            // The hold periods of the lanes differ, 250 samples on the left and 400 here, so one
            // gain often rests while the other moves. At sample 400 this one leaves 12 dB for 50 -
            // 40 = 10 dB.
            const double dbRight = (i / 400) % 2 == 0 ? 12.0 : 50.0 - (i % 900) * 0.1;
            const double distortion = 0.32 * ((i / 97) % 5) / 4.0;
            pair.setDistortionAmount (distortion);
            left.setDistortionAmount (distortion);
            right.setDistortionAmount (distortion);
            pair.setGainDb (Lane2 (dbLeft, dbRight));
            left.setGainDb (dbLeft);
            right.setGainDb (dbRight);

            const double x = 2.0 * a.next (i), y = b.next (i);
            ASSERT_TRUE (sameLanes (pair.processSample (Lane2 (x, y)), left.processSample (x), right.processSample (y)))
                << "type " << type << " at " << i;
            // The reported gain and noise level are checked per sample too, since a wrong reading
            // need not change the audio output.
            ASSERT_EQ (pair.lastGain (0), left.lastGain()) << i;
            ASSERT_EQ (pair.lastGain (1), right.lastGain()) << i;
            ASSERT_EQ (pair.lastNoiseLevelDb (0), left.lastNoiseLevelDb()) << i;
            ASSERT_EQ (pair.lastNoiseLevelDb (1), right.lastNoiseLevelDb()) << i;
        }
        // These getters take no channel: the pair holds one value for both lanes, checked here
        // against one cell each.
        EXPECT_EQ (pair.getFeedthroughUnity(), left.getFeedthroughUnity());
        EXPECT_EQ (pair.getSensitivity(), right.getSensitivity());
    }
}

TEST (ChannelPairs, ManeyDetectorCellsMatchTheOneChannelCells)
{
    ManeyDetectorCellPair pair;
    ManeyDetectorCell left, right;
    pair.setSeed (0x1234abcdULL, 49322u + 20913u, 1.0);
    left.setSeed (0x1234abcdULL, 49322u + 20913u, 0, 1.0);
    right.setSeed (0x1234abcdULL, 49322u + 20913u, 1, 1.0);
    // Read before any processing, so a difference in the seeded values shows up as such and not
    // only as a drifting output.
    EXPECT_EQ (pair.responsivityOf (1), right.getResponsivity());
    EXPECT_EQ (pair.loadOf (0), left.getLoad());

    Signal a { 7 }, b { 8 };
    // Kept outside the loop because the single cells take the times with every call, while the
    // pair remembers them from setTimes. Sample 0 already replaces these values with 6 and 200.
    double attack = 25.0, release = 400.0;
    for (int i = 0; i < 40000; ++i)
    {
        if (i % 5000 == 0)
        {
            const double rate = i % 10000 == 0 ? 48000.0 : 96000.0;
            attack = 6.0 + (i / 5000) * 20.0;
            release = 200.0 + (i / 5000) * 900.0;
            pair.prepare (rate);
            left.prepare (rate);
            right.prepare (rate);
            pair.setTimes (attack, release);
        }
        // Drives up to 60 reach past the input limit of 50.
        const double u = 60.0 * a.next (i), v = 30.0 * b.next (i);
        // In a linked stretch neither right cell runs, so processLeft must leave the pair's right
        // lane untouched: at sample 4500 it has to go on from where it stood after sample 2999.
        if ((i / 1500) % 2 == 0) // linked: the left cell alone
            ASSERT_EQ (bitsOf (pair.processLeft (u)), bitsOf (left.process (u, attack, release))) << i;
        else
            ASSERT_TRUE (sameLanes (pair.process (Lane2 (u, v)), left.process (u, attack, release), right.process (v, attack, release)))
                << "cells at " << i;
    }
}

TEST (ChannelPairs, LevelAndKneeMathsMatchTheScalarFunctions)
{
    // Soft and hard knees, with levels around each knee, at the -80 dB floor and beyond.
    const GainComputer computers[] = { { -6.0, 4.0, true, 6.0 }, { -20.0, 20.0, false, 0.0 }, { 0.0, 1.0, true, 8.0 } };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double probes[] = { 0.0, -0.0, 1e-12, 1e-9, -1e-9, 9.9e-10, 0.0001, 0.35, 0.5, 1.0, -2.0, 7.9, 1e300,
                              std::numeric_limits<double>::infinity(), nan };
    // Every probe meets every other in both lanes, 225 pairs per computer, so a lane at the floor,
    // at infinity or at NaN must not disturb its neighbour.
    for (const auto& c : computers)
        for (const double p : probes)
            for (const double q : probes)
            {
                const Lane2 v (p, q);
                ASSERT_TRUE (sameLanes (compressorLevelDb (v), compressorLevelDb (p), compressorLevelDb (q))) << "level " << p << " " << q;
                ASSERT_TRUE (sameLanes (reductionAtLevel (c, v), reductionAtLevel (c, p), reductionAtLevel (c, q)))
                    << "reduction " << p << " " << q;
                // The tiny offset keeps the logarithm finite at zero, giving -600 dB. The right
                // lane needs no logarithm: a probe of 1.0 lands exactly on -20, the second
                // computer's first value, and 0.35 gives -7, near the first computer's -6.
                const Lane2 levels (20.0 * std::log10 (std::fabs (p) + 1e-30), -20.0 * p);
                ASSERT_TRUE (sameLanes (c.softKneeGain (levels), c.softKneeGain (levels.left()), c.softKneeGain (levels.right()))) << "knee " << p;
            }
}
