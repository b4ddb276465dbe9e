// Checks the VCA gain cell: gain clamp, feedthrough, distortion asymmetry, wander, noise floor and seeding.

#include "circuits/dynamics/VcaGainCell.h"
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

// Noise is off, so the output repeats exactly, and no seed is set, so the tolerances stay at their
// nominal values. Each caller gets its own cell with no history from another test.
VcaGainCell quietCell (int type, double dB)
{
    VcaGainCell cell;
    cell.setType (type);
    cell.noiseEnabled = false;
    cell.setGainDb (dB);
    return cell;
}

// Taking the mean out first drops the constant part of the output, such as feedthrough or a steady
// input, so only the noise is measured. The vector must not be empty, as the sums are divided by
// its size.
double rmsAroundMean (const std::vector<double>& x)
{
    double mean = 0.0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double> (x.size());
    double sum = 0.0;
    for (double v : x)
        sum += (v - mean) * (v - mean);
    return std::sqrt (sum / static_cast<double> (x.size()));
}

// The cell is taken by reference, so its noise streams and last levels carry on after the call. n
// must not be negative, because it is cast to an unsigned size.
std::vector<double> renderConstant (VcaGainCell& cell, double x, int n)
{
    std::vector<double> out (static_cast<std::size_t> (n));
    for (auto& v : out)
        v = cell.processSample (x);
    return out;
}

// RMS of the cell's noise mix (0.7 white + 0.3 pink) per unit level: Gaussian deviates of
// 1/sqrt(3) through the blend's impulse response.
double noiseMixRms()
{
    PinkNoiseFilter pink;
    pink.setAmount (0.3);
    double energy = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double h = pink.process (i == 0 ? 1.0 : 0.0);
        energy += h * h;
    }
    // Independent deviates of variance 1/3 through a linear filter give a variance of 1/3 times
    // the sum of h squared. The long impulse run lets the slow tail of the pink part count.
    return std::sqrt (energy / 3.0);
}
} // namespace

TEST (VcaGainCell, GainIsClampedToMinus60Plus40)
{
    struct Case { double requested, effective; };
    constexpr std::array<Case, 7> cases { { { -80.0, -60.0 }, { -60.0, -60.0 }, { -20.0, -20.0 }, { 0.0, 0.0 },
                                            { 12.0, 12.0 }, { 40.0, 40.0 }, { 50.0, 40.0 } } };
    for (const auto& c : cases)
    {
        auto cell = quietCell (1, c.requested);
        // The returned control value follows the request, not the clamped gain: 50 dB returns
        // 0.305 although the gain stops at 40 dB.
        EXPECT_DOUBLE_EQ (cell.setGainDb (c.requested), c.requested * 0.0061);
        cell.processSample (0.1);
        // Checking the ratio makes the tolerance relative, so it is as strict at a gain of 0.001
        // (-60 dB) as at 100 (40 dB).
        EXPECT_NEAR (cell.lastGain() / std::pow (10.0, c.effective / 20.0), 1.0, 1e-5) << c.requested;
    }
}

// Silence in, noise off: only the control feedthrough comes out (the zero-crossing step is 0 at 0).
TEST (VcaGainCell, FeedthroughAtZeroInput)
{
    struct Case { int type; double dB, expected; };
    // Types 0 and 1 move by 0.5e-4 per 15 dB, so type 1 falls from 1.0e-4 at 0 dB to nothing at
    // -30 dB. Type 2 moves by 1.5e-4 per 15 dB, which gives -1.5e-4 at -30 dB.
    constexpr std::array<Case, 10> cases { {
        { 1, 0.0, 1.0e-4 }, { 1, 15.0, 1.5e-4 }, { 1, -15.0, 0.5e-4 }, { 1, -30.0, 0.0 }, { 1, -60.0, 0.0 },
        { 0, 0.0, 0.5e-4 }, { 0, 15.0, 1.0e-4 }, { 0, 40.0, 0.5e-4 + 0.5e-4 * 40.0 / 15.0 },
        { 2, 0.0, 1.5e-4 }, { 2, -45.0, 1.5e-4 - 3.0e-4 }, // held at its -30 dB value below -30 dB
    } };
    for (const auto& c : cases)
    {
        auto cell = quietCell (c.type, c.dB);
        EXPECT_NEAR (cell.processSample (0.0), c.expected, 1e-15) << "type " << c.type << " at " << c.dB;
    }
}

TEST (VcaGainCell, PositiveHalfWavesDistortMoreThanNegative)
{
    for (const int type : { 0, 1, 2 })
    {
        auto cell = quietCell (type, -20.0);
        // Feedthrough and gain are read at zero input first. Subtracting them from the later
        // outputs leaves only the distortion, which works because the control does not move
        // between samples.
        const double feedthrough = cell.processSample (0.0);
        const double g = cell.lastGain();
        const double up = cell.processSample (0.5) - feedthrough - g * 0.5;
        const double down = cell.processSample (-0.5) - feedthrough + g * 0.5;
        EXPECT_GT (up, 0.0) << type;
        EXPECT_LT (down, 0.0) << type;
        // With x|x| alone the ratio would be 1 / 0.85, about 1.18. The lower bound of 1.05 leaves
        // room for the zero-crossing step.
        EXPECT_GT (up, -down * 1.05) << type; // x|x| is 0.85 as strong below zero
    }
}

// The asymmetry shows as a second harmonic that grows with the size of the gain.
TEST (VcaGainCell, EvenHarmonicGrowsWithGainMagnitude)
{
    const double rate = 48000.0, hz = 1000.0;
    auto secondHarmonicRatio = [&] (double dB) {
        auto cell = quietCell (1, dB);
        // 4800 samples hold exactly 100 cycles of 1 kHz and 200 of 2 kHz, so neither tone leaks
        // into the other's measurement.
        std::vector<double> out (4800);
        for (std::size_t n = 0; n < out.size(); ++n)
            out[n] = cell.processSample (0.5 * std::sin (2.0 * kPi * hz * static_cast<double> (n) / rate));
        // Dividing by the fundamental takes out the gain itself, which at -30 dB makes the whole
        // output about 32 times smaller.
        return toneAmplitude (out, 2.0 * hz, rate) / toneAmplitude (out, hz, rate);
    };
    const double at0 = secondHarmonicRatio (0.0);
    const double atMinus30 = secondHarmonicRatio (-30.0);
    EXPECT_GT (at0, 1e-6);
    EXPECT_GT (atMinus30, 2.0 * at0);
}

TEST (VcaGainCell, DistortionAmountRaisesDistortion)
{
    // Each call builds a fresh cell, so two amounts that clamp to the same value must give the
    // same result.
    auto deviation = [] (double amount) {
        auto cell = quietCell (1, -10.0);
        cell.setDistortionAmount (amount);
        const double ft = cell.processSample (0.0);
        return cell.processSample (0.5) - ft - cell.lastGain() * 0.5;
    };
    EXPECT_GT (deviation (0.32), 1.3 * deviation (0.0)); // the zero-crossing step does not grow
    EXPECT_DOUBLE_EQ (deviation (5.0), deviation (1.0)); // clamped to 0..1
}

// One wander cycle takes 600 s; at a quarter cycle the control scale is 1.5 % high (amount 1).
TEST (VcaGainCell, WanderScalesTheControlOverTenMinutes)
{
    auto cell = quietCell (1, -20.0);
    // At 1000 samples per second, the 150000 samples below last 150 s, a quarter of the 600 s
    // cycle.
    cell.prepare (1000.0);
    cell.setWanderAmount (1.0);
    for (int i = 0; i < 150000; ++i)
        cell.processSample (0.0);
    // The control scale divides the gain in dB: -20 / 1.015 is about -19.70 dB.
    EXPECT_NEAR (20.0 * std::log10 (cell.lastGain()), -20.0 / 1.015, 1e-3);

    auto still = quietCell (1, -20.0);
    for (int i = 0; i < 1000; ++i)
        still.processSample (0.0);
    EXPECT_NEAR (20.0 * std::log10 (still.lastGain()), -20.0, 1e-4);
}

TEST (VcaGainCell, NoiseFloorAndItsModulation)
{
    const double mixRms = noiseMixRms();
    // 131072 samples keep the random error of the RMS estimate well inside the 0.25 dB tolerance.
    const int n = 1 << 17;

    VcaGainCell floorCell;
    floorCell.noiseModulation = false;
    const double floorRms = rmsAroundMean (renderConstant (floorCell, 0.0, n));
    EXPECT_NEAR (20.0 * std::log10 (floorRms / mixRms), -98.0, 0.25);

    // A constant output of 0.1 (above 0.05) raises the floor by the full 4 dB.
    VcaGainCell loud;
    const double loudRms = rmsAroundMean (renderConstant (loud, 0.1, n));
    EXPECT_NEAR (loud.lastNoiseLevelDb(), -94.0, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (loudRms / floorRms), 4.0, 0.25);

    VcaGainCell aged;
    aged.noiseModulation = false;
    aged.noiseGain = 1.6;
    const double agedRms = rmsAroundMean (renderConstant (aged, 0.0, n));
    // Unseeded cells start from the same noise stream, so the randomness cancels in the ratio and
    // the tolerance can be this tight.
    EXPECT_NEAR (agedRms / floorRms, 1.6, 1e-9); // same stream, scaled
}

TEST (VcaGainCell, NoiseStreamsAdvanceWithNoiseOff)
{
    VcaGainCell always, later;
    always.setSeed (99, 7, 0, 1.0, 0);
    later.setSeed (99, 7, 0, 1.0, 0);
    later.noiseEnabled = false;
    for (int i = 0; i < 500; ++i)
    {
        always.processSample (0.01);
        later.processSample (0.01);
    }
    // Exact equality from here on needs the silent cell to have drawn its noise all along. Had it
    // paused, it would now play the noise of sample 0 against that of sample 500.
    later.noiseEnabled = true;
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (always.processSample (0.01), later.processSample (0.01)) << i;
}

TEST (VcaGainCell, SeedingDrawsSharedTolerancesAndPerChannelNoise)
{
    VcaGainCell left, right, again;
    // Only the last argument, the channel, differs between left and right; again repeats left in
    // full.
    left.setSeed (0x1234567890abcdefULL, 20752 + 24697, 0, 1.0, 0);
    right.setSeed (0x1234567890abcdefULL, 20752 + 24697, 0, 1.0, 1);
    again.setSeed (0x1234567890abcdefULL, 20752 + 24697, 0, 1.0, 0);

    EXPECT_EQ (left.getSensitivity(), right.getSensitivity());
    EXPECT_EQ (left.getFeedthroughUnity(), right.getFeedthroughUnity());
    EXPECT_EQ (left.getFeedthroughBoost(), right.getFeedthroughBoost());
    EXPECT_NE (left.getSensitivity(), 0.0061);
    EXPECT_NEAR (left.getSensitivity(), 0.0061, 0.0061 * 0.005);
    EXPECT_NEAR (left.getFeedthroughUnity(), 1.0, 0.1);
    EXPECT_NEAR (left.getFeedthroughBoost(), 1.5, 0.15);

    bool noiseDiffers = false;
    for (int i = 0; i < 64; ++i)
    {
        const double a = left.processSample (0.0);
        const double b = right.processSample (0.0);
        ASSERT_EQ (a, again.processSample (0.0)) << i;
        // A single differing sample is enough, since two streams may agree at one point by chance.
        noiseDiffers = noiseDiffers || a != b;
    }
    EXPECT_TRUE (noiseDiffers);

    VcaGainCell nominal;
    // A spread of 0 must give the nominal constants exactly, so these checks allow no tolerance.
    nominal.setSeed (5, 1, 0, 0.0, 0);
    EXPECT_EQ (nominal.getSensitivity(), 0.0061);
    EXPECT_EQ (nominal.getFeedthroughUnity(), 1.0);
}

// Seeding reloads the nominal constants, so the owner re-applies the age afterwards.
TEST (VcaGainCell, SeedingClearsTheAgeingAmounts)
{
    VcaGainCell cell;
    // Both amounts start away from zero, so the zeros read back can only come from the seeding.
    cell.setSecondOrderAmount (0.15);
    cell.setWanderAmount (0.2);
    cell.setSeed (1, 2, 3, 1.0, 0);
    EXPECT_EQ (cell.getSecondOrderAmount(), 0.0);
    EXPECT_EQ (cell.getWanderAmount(), 0.0);
}
