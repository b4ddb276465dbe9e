// Checks the shared DSP primitives: random streams, noise, fingerprint, filter designs, fast maths and the stage building blocks.

#include "circuits/core/DspPrimitives.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace velmar::circuits;

namespace
{

// |H(e^jw)| in dB of a normalised biquad record at frequency hz.
template <typename Coefficients>
double responseDb (const Coefficients& c, double hz, double rate)
{
    // z1 is one sample of delay on the unit circle and z2 two samples. The 1.0 in the denominator
    // stands in for a0, which the record does not hold, so a1 and a2 must already be divided by it
    // and keep the sign they have on the output side of the difference equation.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

//==============================================================================
TEST (SplitMix64Streams, MatchTheReferenceSequenceFromStateZero)
{
    // The published SplitMix64 outputs for a state of 0.
    constexpr std::array<std::uint64_t, 3> expected { 0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL };
    std::uint64_t state = 0;
    for (auto e : expected)
        EXPECT_EQ (splitMix64Next (state), e);
    // A draw adds the gamma to the state and scrambles only the returned value, so after three
    // draws from 0 the state is 3 * gamma, wrapped to 64 bits. The batch and indexed draws tested
    // below rest on this.
    EXPECT_EQ (state, 3 * kSplitMixGamma);
}

TEST (SplitMix64Streams, SameSeedRepeatsAndAnotherSeedDiffers)
{
    // The seeds of a and c differ by 1, so this also shows that neighbouring seeds do not give
    // overlapping values at the same position.
    SplitMix64 a { 0x1234 }, b { 0x1234 }, c { 0x1235 };
    int equalToOther = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const double va = a.bipolar();
        EXPECT_EQ (va, b.bipolar());
        // c is drawn once per pass whatever the outcome, which keeps all three streams at the same
        // position.
        equalToOther += (va == c.bipolar()) ? 1 : 0;
    }
    EXPECT_EQ (equalToOther, 0);
}

TEST (SplitMix64Streams, UniformAndBipolarDrawsCoverTheirRanges)
{
    std::uint64_t state = 99;
    // minU starts at the top and maxU at the bottom of the range, so the first draw replaces both.
    double sumU = 0.0, sumB = 0.0, sumB2 = 0.0, minU = 1.0, maxU = 0.0;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        // Both draws advance the same state, so u and b take alternate outputs of one stream.
        const double u = nextUniform (state);
        const double b = nextBipolar (state);
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
        ASSERT_GE (b, -1.0);
        ASSERT_LT (b, 1.0);
        sumU += u;
        sumB += b;
        sumB2 += b * b;
        minU = std::min (minU, u);
        maxU = std::max (maxU, u);
    }
    // The tolerances leave room for sampling error: the mean of 200000 uniform draws has a
    // standard deviation of about 0.29 / 447 = 0.00065, well inside 0.005. The seed is fixed, so
    // the result repeats from run to run.
    EXPECT_NEAR (sumU / n, 0.5, 0.005);
    EXPECT_NEAR (sumB / n, 0.0, 0.01);
    // A uniform value on -1 to 1 has a mean square of 1/3, hence an RMS of 1 / sqrt (3), about
    // 0.577.
    EXPECT_NEAR (std::sqrt (sumB2 / n), 1.0 / std::sqrt (3.0), 0.005);
    // About 20 of the 200000 draws should fall within 1e-4 of each end, so missing an end
    // altogether would point to a wrong scaling.
    EXPECT_LT (minU, 1e-4);
    EXPECT_GT (maxU, 1.0 - 1e-4);

    // The ends of the bit range are checked directly because random draws would hardly hit them.
    // All zeros gives the exact lower bound, and all ones must not round up to 1.0, or the
    // half-open range would be broken.
    EXPECT_EQ (uniformFromBits (0), 0.0);
    EXPECT_EQ (bipolarFromBits (0), -1.0);
    EXPECT_LT (bipolarFromBits (~std::uint64_t { 0 }), 1.0);
}

TEST (SplitMix64Streams, DrawingSeveralAtOnceEqualsStepping)
{
    const std::uint64_t start = 0xfeedface12345678ULL;
    std::uint64_t batchState = start, stepState = start;
    double batch[5];
    drawBipolars (batchState, batch, 5);
    for (double v : batch)
        EXPECT_EQ (v, nextBipolar (stepState));
    EXPECT_EQ (batchState, stepState);
    EXPECT_EQ (batchState, start + 5 * kSplitMixGamma);
    // Draws are counted from 1 after the given state: draw 3 is the third value, batch[2]. The
    // start state is const, so looking ahead does not consume anything.
    EXPECT_EQ (bipolarDrawAt (start, 3), batch[2]);

    std::uint64_t untouched = start;
    // A count of 0 must leave the state alone, or an empty block would shift the stream for the
    // next one.
    drawBipolars (untouched, batch, 0);
    EXPECT_EQ (untouched, start);
}

TEST (SplitMix64Streams, SeedDerivationMixesSaltAndChannel)
{
    struct Case
    {
        std::uint64_t seed;
        std::uint32_t salt, channel;
        std::uint64_t expected;
    };
    // Expected values worked out independently with 64-bit wrapping products.
    constexpr std::array<Case, 4> cases { {
        { 0x123456789abcdef0ULL, 29009, 1, 0xb6e60710aa226250ULL },
        { 0, 39770, 0, 0x7da8dac1a328240eULL },
        { ~std::uint64_t { 0 }, 0xffffffffu, 0xffffffffu, 0x55956f7b34e8feafULL },
        { 0xabcdefULL, 0, 0, 0xabcdefULL },
    } };
    // The cases cover ordinary values, a zero seed where the salt alone makes the result, all bits
    // set so that the products wrap, and zero salt with channel 0, which hands the seed back
    // unchanged.
    for (const auto& c : cases)
        EXPECT_EQ (channelStreamSeed (c.seed, c.salt, c.channel), c.expected);

    // A derived 0 takes the stage's fallback; anything else is kept.
    EXPECT_EQ (saltedSeed (0x5555, 0x5555, 0xA5A5A5A5A5A5A5A5ULL), 0xA5A5A5A5A5A5A5A5ULL);
    // Only the low hex digit cancels here, leaving 0x5550. That is not zero, so the fallback is
    // ignored.
    EXPECT_EQ (saltedSeed (0x5555, 0x0005, 0xA5A5A5A5A5A5A5A5ULL), 0x5550u);
    EXPECT_EQ (nonZeroOr (0, 7), 7u);
}

//==============================================================================
TEST (GaussianNoise, HasTheRmsOfAUniformValueAndGaussianTails)
{
    GaussianNoise g;
    g.reseed (0x0123456789ULL);
    constexpr int n = 400000;
    double sum = 0.0, sum2 = 0.0;
    int beyondTwoSigma = 0;
    // The noise is scaled to the RMS of a uniform value on -1 to 1, not to unit variance, so two
    // sigma is about 1.155.
    const double sigma = 1.0 / std::sqrt (3.0);
    for (int i = 0; i < n; ++i)
    {
        const double x = g.next();
        ASSERT_TRUE (std::isfinite (x));
        sum += x;
        sum2 += x * x;
        beyondTwoSigma += std::abs (x) > 2.0 * sigma ? 1 : 0;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.004);
    EXPECT_NEAR (std::sqrt (sum2 / n), sigma, 0.003);
    // A normal distribution has 4.55 % of its values beyond two sigma. A uniform source of the
    // same RMS would pass the two checks above but score 0 here, since it never gets past 1.0.
    EXPECT_NEAR (static_cast<double> (beyondTwoSigma) / n, 0.0455, 0.002);
}

TEST (GaussianNoise, IsDeterministicAndReseedDropsTheSpare)
{
    GaussianNoise a, b;
    a.reseed (42);
    b.reseed (42);
    // The generator makes values in pairs and keeps the second as a spare. An odd number of draws
    // therefore ends with a spare in hand, which the next check needs.
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ (a.next(), b.next());

    // a holds a spare now; reseeding must forget it and restart the stream.
    ASSERT_TRUE (a.hasSpare);
    a.reseed (42);
    GaussianNoise fresh;
    fresh.reseed (42);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (a.next(), fresh.next());

    GaussianNoise other;
    other.reseed (43);
    EXPECT_NE (other.next(), fresh.next());
}

TEST (PinkNoiseFilter, FallsThreeDecibelsPerOctave)
{
    // Steady-state gain of the pink path for sines two octaves apart, at the rate it was designed for.
    constexpr double rate = 44100.0;
    // Each call starts from a fresh filter, so no state carries over from one frequency to the
    // next.
    auto gainDb = [] (double hz) {
        PinkNoiseFilter p;
        double peak = 0.0;
        const int n = static_cast<int> (rate * 2.0);
        for (int i = 0; i < n; ++i)
        {
            const double y = p.process (std::sin (2.0 * kPi * hz * i / rate));
            // The first of the two seconds is left for the filter to settle. The input has
            // amplitude 1, so the peak output after that is the gain itself.
            if (i > n / 2)
                peak = std::max (peak, std::abs (y));
        }
        return 20.0 * std::log10 (peak);
    };
    // Each frequency is four times the one before. Pink noise loses 3.01 dB per octave, so
    // neighbours should differ by 6.02 dB; the 0.6 dB allows for the ripple of a filter that only
    // approximates that slope.
    constexpr std::array<double, 4> frequencies { 50.0, 200.0, 800.0, 3200.0 };
    for (std::size_t i = 0; i + 1 < frequencies.size(); ++i)
        EXPECT_NEAR (gainDb (frequencies[i]) - gainDb (frequencies[i + 1]), 6.02, 0.6) << frequencies[i];
}

TEST (PinkNoiseFilter, AmountZeroPassesTheWhiteInput)
{
    PinkNoiseFilter p;
    p.setAmount (-3.0); // clamps to 0
    std::uint64_t s = 5;
    for (int i = 0; i < 100; ++i)
    {
        const double x = nextBipolar (s);
        // Exact equality is meant: at amount 0 no trace of the pink path may be mixed in, not even
        // a rounding error.
        EXPECT_EQ (p.process (x), x);
    }
    p.setAmount (7.0);
    EXPECT_EQ (p.amount, 1.0);
}

//==============================================================================
TEST (SettingsFingerprint, KnownValueLists)
{
    // An empty fingerprint is the basis itself, so the class and the free functions start from the
    // same value.
    EXPECT_EQ (fingerprintBasis(), 0x14650fb0739d0383ULL);
    EXPECT_EQ (SettingsFingerprint().value(), 0x14650fb0739d0383ULL);

    std::uint64_t h = fingerprintBasis();
    // 0.0 has an all-zero bit pattern, so mixing it in leaves only the multiplication, wrapped to
    // 64 bits. The call returns the new value and also stores it in h, which the next line checks.
    EXPECT_EQ (fingerprintMix (h, 0.0), 0x14650fb0739d0383ULL * 0x100000001b3ULL);
    EXPECT_EQ (h, 0x44bd2bd473ccf799ULL);

    // {1.0, 0.5, -2.0, 48000.0}, worked out independently from the IEEE bit patterns.
    EXPECT_EQ (SettingsFingerprint().add (1.0).add (0.5).add (-2.0).add (48000.0).value(), 0x11b616a086a23133ULL);
}

TEST (SettingsFingerprint, SeesOrderSignAndConvertsIntegersAndFlags)
{
    EXPECT_NE (SettingsFingerprint().add (1.0).add (2.0).value(), SettingsFingerprint().add (2.0).add (1.0).value());
    // 0.0 and -0.0 compare equal as doubles but differ in the sign bit. The fingerprint works on
    // the bits, so it tells them apart.
    EXPECT_NE (SettingsFingerprint().add (0.0).value(), SettingsFingerprint().add (-0.0).value());
    // Integers and flags are turned into doubles before mixing, so a setting gives the same
    // fingerprint whichever type it is held in.
    EXPECT_EQ (SettingsFingerprint().add (3).value(), SettingsFingerprint().add (3.0).value());
    EXPECT_EQ (SettingsFingerprint().add (true).add (false).value(), SettingsFingerprint().add (1.0).add (0.0).value());
}

//==============================================================================
TEST (TimeConstantCoefficient, OnePoleReachesOneMinusOneOverEAfterTheTime)
{
    struct Case
    {
        double ms, rate;
    };
    constexpr std::array<Case, 3> cases { { { 10.0, 48000.0 }, { 1.0, 96000.0 }, { 300.0, 44100.0 } } };
    for (const auto& c : cases)
    {
        const double k = timeConstantCoefficient (c.ms, c.rate);
        OnePole p;
        // The time in samples: 10 ms at 48 kHz is 480, 1 ms at 96 kHz is 96. Rounding matters
        // because a product landing just below a whole number would lose a sample if truncated.
        const int n = static_cast<int> (std::lround (c.ms * 0.001 * c.rate));
        for (int i = 0; i < n; ++i)
            p.lowPass (1.0, k);
        // A unit step into a one-pole starting at 0 reaches 1 - 1/e, about 0.632, after one time
        // constant.
        EXPECT_NEAR (p.state, 1.0 - std::exp (-1.0), 2e-3) << c.ms << " ms at " << c.rate;
    }

    // Times below 0.01 ms (zero, negative) act as 0.01 ms.
    EXPECT_EQ (timeConstantCoefficient (0.0, 48000.0), timeConstantCoefficient (0.01, 48000.0));
    EXPECT_EQ (timeConstantCoefficient (-5.0, 48000.0), timeConstantCoefficient (0.01, 48000.0));
}

//==============================================================================
TEST (CrossoverBiquad, IsButterworthAtEveryRate)
{
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    constexpr std::array<double, 3> corners { 100.0, 1000.0, 6000.0 };
    for (double rate : rates)
        for (double fc : corners)
        {
            // The record carries its own inputs (rate, corner, high-pass flag), and the design
            // call fills in the coefficients in place. Reading the response before that call would
            // not test the design.
            CrossoverCoefficients lp { rate, fc, false }, hp { rate, fc, true };
            crossoverBiquad (lp);
            crossoverBiquad (hp);
            // -3.0103 dB is 20 * log10 (1 / sqrt (2)), the Butterworth gain at the corner. Holding
            // it within 0.001 dB even for 6 kHz at 44.1 kHz requires the corner to be corrected
            // for bilinear warping.
            EXPECT_NEAR (responseDb (lp, fc, rate), -3.0103, 1e-3) << rate << " " << fc;
            EXPECT_NEAR (responseDb (hp, fc, rate), -3.0103, 1e-3) << rate << " " << fc;
            EXPECT_NEAR (responseDb (lp, 1e-3, rate), 0.0, 1e-6);
            EXPECT_NEAR (responseDb (hp, rate * 0.5 - 1e-3, rate), 0.0, 1e-6);
            // Two octaves out: 12 dB per octave (where the bilinear warping is small).
            if (fc * 4.0 < rate / 8.0)
            {
                // A second-order Butterworth is down by 10 * log10 (1 + 4^4) = 10 * log10 (257) =
                // 24.1 dB at four times its corner. The 6 kHz corner is skipped at all three
                // rates: 24 kHz is above even 96000 / 8 = 12 kHz.
                EXPECT_NEAR (responseDb (lp, fc * 4.0, rate), -24.1, 0.5) << rate << " " << fc;
                EXPECT_NEAR (responseDb (hp, fc / 4.0, rate), -24.1, 0.5) << rate << " " << fc;
            }
        }
}

TEST (CrossoverBiquad, DirectFormStateRendersTheDesignedResponse)
{
    constexpr double rate = 48000.0, fc = 1000.0;
    CrossoverCoefficients lp { rate, fc, false };
    crossoverBiquad (lp);
    // One set of coefficients serves both channels; only the delayed samples are kept per channel.
    BiquadState left, right;
    double peakL = 0.0, peakR = 0.0;
    for (int i = 0; i < 9600; ++i)
    {
        const double x = std::sin (2.0 * kPi * fc * i / rate);
        const double yl = left.process (lp, x);
        const double yr = right.process (lp, 0.5 * x);
        // The first 100 ms let the start-up transient die away before peaks are taken.
        if (i > 4800)
        {
            peakL = std::max (peakL, std::abs (yl));
            peakR = std::max (peakR, std::abs (yr));
        }
    }
    // At 48 samples per cycle the true crest may fall between two samples, which can lower the
    // measured peak by up to about 0.0015. The tolerance of 0.002 covers that.
    EXPECT_NEAR (peakL, std::sqrt (0.5), 2e-3);
    EXPECT_NEAR (peakR, 0.5 * std::sqrt (0.5), 1e-3); // each channel keeps its own state

    left.reset();
    EXPECT_EQ (left.x1 + left.x2 + left.y1 + left.y2, 0.0);
}

TEST (ShelfPeakBiquad, ShelvesAndPeakReachTheirGains)
{
    struct Case
    {
        // Type 0 is a low shelf, 1 a peak and 2 a high shelf, as the expected columns show: the
        // gain appears at the low end, at the centre or at the high end.
        int type;
        double gainDb, frequency, q;
        double expectLowDb, expectCentreDb, expectHighDb;
    };
    // Low end at 5 Hz, high end near Nyquist; shelves pass half their gain at the corner.
    constexpr std::array<Case, 6> cases { {
        { 0, 12.0, 200.0, 0.7071, 12.0, 6.0, 0.0 },
        { 0, -9.0, 100.0, 0.7071, -9.0, -4.5, 0.0 },
        { 1, 6.0, 1000.0, 1.5, 0.0, 6.0, 0.0 },
        { 1, -18.0, 3000.0, 0.5, 0.0, -18.0, 0.0 },
        { 2, 8.0, 12000.0, 0.7071, 0.0, 4.0, 8.0 },
        { 2, -24.0, 8000.0, 0.7071, 0.0, -12.0, -24.0 },
    } };
    constexpr double rate = 96000.0;
    for (const auto& c : cases)
    {
        // The record takes the frequency before the gain, whereas Case lists the gain first, so
        // the fields are passed one by one and not in table order.
        ShelfPeakCoefficients s { rate, c.type, c.frequency, c.gainDb, c.q };
        shelfPeakBiquad (s);
        EXPECT_NEAR (responseDb (s, 5.0, rate), c.expectLowDb, 0.05) << c.type << " " << c.gainDb;
        // The gain at the set frequency is exact by design, hence 1e-6. The outer checks are
        // looser because 5 Hz and 47 kHz only come close to the final shelf level.
        EXPECT_NEAR (responseDb (s, c.frequency, rate), c.expectCentreDb, 1e-6) << c.type << " " << c.gainDb;
        EXPECT_NEAR (responseDb (s, 47000.0, rate), c.expectHighDb, 0.05) << c.type << " " << c.gainDb;
    }
}

TEST (ShelfPeakBiquad, OtherTypesPassAndGainIsClamped)
{
    for (int type : { -1, 3, 99 })
    {
        ShelfPeakCoefficients s { 48000.0, type, 1000.0, 12.0, 0.7 };
        shelfPeakBiquad (s);
        // An unknown type becomes b0 = 1 with the rest 0, which passes the input unchanged.
        EXPECT_EQ (s.b0, 1.0);
        EXPECT_EQ (s.b1 + s.b2 + s.a1 + s.a2, 0.0);
    }

    struct Case
    {
        double requested, stored;
    };
    // Gains are limited to 24 dB either way: 30 is stored as 24 and -40 as -24, while 24 itself
    // and values inside the range are kept as given.
    constexpr std::array<Case, 4> cases { { { 30.0, 24.0 }, { -40.0, -24.0 }, { 24.0, 24.0 }, { -3.5, -3.5 } } };
    for (const auto& c : cases)
    {
        ShelfPeakCoefficients s { 48000.0, 0, 100.0, 0.0, 0.7071 };
        setShelfPeakGain (s, c.requested);
        EXPECT_EQ (s.gainDb, c.stored);
        // 1 Hz lies far below the 100 Hz corner, so the low shelf shows its full gain there.
        EXPECT_NEAR (responseDb (s, 1.0, 48000.0), c.stored, 0.02); // redesigned with the stored gain
    }
}

//==============================================================================
TEST (FastMaths, ExpLogPowFollowTheLibrary)
{
    // The ratio is compared because the results run from about 1e-304 to 1e303, where one absolute
    // tolerance could not suit both ends.
    for (double x : { -699.0, -300.0, -20.0, -1.0, -0.3466, 0.0, 1e-9, 0.5, 1.0, 7.3, 88.0, 699.0 })
        EXPECT_NEAR (fastExp (x) / std::exp (x), 1.0, 3e-6) << x;

    // The absolute part of the tolerance is needed near 1.0, where the logarithm goes to 0, and
    // the relative part for large results. 4.9e-324 is the smallest subnormal double, which has no
    // implicit leading bit and so tests the exponent extraction.
    for (double x : { 1e-300, 4.9e-324, 1e-12, 0.01, 0.7071, 1.0, 1.41421356, 2.0, 10.0, 12345.678, 1e300 })
        EXPECT_NEAR (fastLog (x), std::log (x), 1e-9 + 1e-12 * std::abs (std::log (x))) << x;

    struct PowCase
    {
        double base, exponent;
    };
    constexpr std::array<PowCase, 5> pows { { { 2.0, 10.0 }, { 10.0, 0.35 }, { 0.5, 1.7 }, { 1.375, 1.7 }, { 3.0, -2.0 } } };
    for (const auto& p : pows)
        EXPECT_NEAR (fastPow (p.base, p.exponent) / std::pow (p.base, p.exponent), 1.0, 4e-6);

    // An absolute error suits tanh: it stays within -1 to 1, and a ratio would be undefined at 0.
    for (double x : { -5.0, -1.0, -0.1, 0.0, 0.1, 1.0, 5.0, 17.9 })
        EXPECT_NEAR (fastTanh (x), std::tanh (x), 3e-6) << x;
}

TEST (FastMaths, ExpPairGivesFastExpOfBothSignsToTheBit)
{
    // The magnetic cores take e^y and e^-y from one reduction; any drift from fastExp would make
    // their Langevin slope disagree with the Langevin value it is the derivative of.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fixed values sit on both sides of 700 in size, where fastExp leaves its normal path, and
    // around 0. The random ones added below fill -40 to 40.
    std::vector<double> xs { -720.0, -700.0, -699.9, -36.0, -0.5, -1e-12, 0.0, 1e-12, 0.34657359, 0.5, 17.99, 699.9, 700.0 };
    SplitMix64 stream { 0x6f1dULL };
    for (int i = 0; i < 2000; ++i)
        xs.push_back (40.0 * stream.bipolar());

    for (double x : xs)
    {
        const auto pair = fastExpPair (x);
        EXPECT_EQ (pair.positive, fastExp (x)) << x;
        EXPECT_EQ (pair.negative, fastExp (-x)) << x;
    }
    // NaN gives 0 on both sides, as fastExp does, so the pair does not pass a NaN on.
    EXPECT_EQ (fastExpPair (nan).positive, 0.0);
    EXPECT_EQ (fastExpPair (nan).negative, 0.0);
}

TEST (FastMaths, GuessedExpAndPowGiveTheUnguessedValuesToTheBit)
{
    // The guess only decides how fast the result comes: right, stale, wrong or NaN, the value must
    // be fastExp's (fastPow's) to the bit, edges and NaN included.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs { -720.0, -700.0, -699.9, -36.0, -0.5, 0.0, 0.34657359, 17.99, 699.9, 700.0, 710.0, nan };
    SplitMix64 stream { 0x9e55ULL };
    // Of every 500 values the first 250 follow a slow sine within 3 of zero, where the last guess
    // mostly still fits, and the next 250 jump about within 60, where it mostly does not.
    for (int i = 0; i < 4000; ++i) // runs of a slowly moving argument, as per-sample code has
        xs.push_back (i % 500 < 250 ? 3.0 * std::sin (i * 0.01) : 60.0 * stream.bipolar());

    // Both guesses live across the whole loop, so each call meets what the previous one left
    // behind. The power guess starts as NaN, the worst case for a first call.
    double guess = 0.0, powerGuess = nan;
    // NaN never equals itself, so two NaN results have to be accepted as a match explicitly.
    const auto same = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
    for (std::size_t i = 0; i < xs.size(); ++i)
    {
        const double x = xs[i];
        // Now and then the guess is replaced by a random whole number from -40 to 39, so a wrong
        // start is met even within the slow runs.
        if (i % 97 == 5)
            guess = std::floor (40.0 * stream.bipolar());
        EXPECT_TRUE (same (fastExpGuessed (x, guess), fastExp (x))) << x;
        // std::abs keeps the base from being negative, while 0, infinity-sized results and NaN
        // still get through from the list. Switching the exponent moves the power's argument and
        // makes its guess stale even where x barely moves.
        const double base = std::abs (x) * 0.25, exponent = i % 3 == 0 ? 1.4 : -0.7;
        EXPECT_TRUE (same (fastPowGuessed (base, exponent, powerGuess), fastPow (base, exponent))) << base;
    }
    EXPECT_TRUE (same (fastPowGuessed (-1.0, 1.5, powerGuess), fastPow (-1.0, 1.5)));
}

TEST (FastMaths, EdgeCasesGoWhereTheLibraryWouldOrToTheirStatedValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // At -700 the result is cut to an exact 0, where the library would still give about 1e-304.
    EXPECT_EQ (fastExp (-700.0), 0.0);
    EXPECT_EQ (fastExp (-inf), 0.0);
    // Here fastExp parts from the library, which would return NaN.
    EXPECT_EQ (fastExp (nan), 0.0);
    EXPECT_EQ (fastExp (700.0), std::exp (700.0));
    EXPECT_EQ (fastExp (inf), inf);
    EXPECT_EQ (fastExp (0.0), 1.0);

    EXPECT_EQ (fastLog (1.0), 0.0);
    EXPECT_EQ (fastLog (0.0), -inf);
    EXPECT_TRUE (std::isnan (fastLog (-1.0)));
    EXPECT_TRUE (std::isnan (fastLog (nan)));
    EXPECT_EQ (fastLog (inf), inf);

    EXPECT_EQ (fastPow (0.0, 2.0), std::pow (0.0, 2.0));
    // A negative base works with a whole exponent, -2 cubed being -8. The next line's exponent is
    // not whole, so it gives NaN, as std::pow does.
    EXPECT_EQ (fastPow (-2.0, 3.0), -8.0);
    EXPECT_TRUE (std::isnan (fastPow (-8.0, 1.0 / 3.0)));
    EXPECT_EQ (fastPow (inf, 0.0), 1.0);
    EXPECT_EQ (fastPow (4.0, inf), inf);

    EXPECT_EQ (fastTanh (18.5), 1.0);
    EXPECT_EQ (fastTanh (-18.5), -1.0);
    // 20 dB is a factor of 10. The tolerance allows for the error of the fast exponential.
    EXPECT_NEAR (fastDbToGain (20.0), 10.0, 1e-4);
}

//==============================================================================
TEST (EnableRamp, ReachesTheDryInputInTwentyMilliseconds)
{
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
    {
        EnableRamp ramp;
        ramp.prepare (rate);
        ramp.snap (true);
        const int length = static_cast<int> (std::lround (0.02 * rate)); // 960 at 48 kHz
        int samplesToZero = 0;
        // The cap of ten ramp lengths ends the loop if the position never gets to 0, so a broken
        // ramp fails the checks below and does not hang the test.
        while (ramp.position > 0.0 && samplesToZero < 10 * length)
        {
            ramp.advance (false);
            ++samplesToZero;
        }
        EXPECT_GE (samplesToZero, length) << rate;
        // One extra sample is allowed because the step, 1/960 at 48 kHz, is not exact in binary:
        // after 960 steps a tiny remainder may be left, which the next step clears.
        EXPECT_LE (samplesToZero, length + 1) << rate;
        // mix takes the dry value first and the processed one second: position 0 returns the first
        // exactly and position 1 the second.
        EXPECT_EQ (ramp.mix (0.25, -0.75), 0.25);

        for (int i = 0; i < 2 * length; ++i)
            ramp.advance (true);
        EXPECT_EQ (ramp.position, 1.0); // stops at the target
        EXPECT_EQ (ramp.mix (0.25, -0.75), -0.75);
    }
}

TEST (EnableRamp, SwitchesAtOnceWhenTwentyMillisecondsIsOneSampleOrLess)
{
    // 20 ms is 1 sample at 50 Hz, 0.8 at 40 Hz and 0.02 at 1 Hz. A single step must cover the
    // whole way and still stop at 0 or 1 without passing it.
    for (double rate : { 50.0, 40.0, 1.0 })
    {
        EnableRamp ramp;
        ramp.prepare (rate);
        ramp.snap (true);
        EXPECT_EQ (ramp.advance (false), 0.0) << rate;
        EXPECT_EQ (ramp.advance (true), 1.0) << rate;
    }
}

//==============================================================================
TEST (StageBuildingBlocks, SampleRateClampAndPendingSettings)
{
    struct RateCase
    {
        double requested, used;
    };
    constexpr std::array<RateCase, 5> rates { { { 800.0, 1000.0 }, { 1000.0, 1000.0 }, { 44100.0, 44100.0 }, { -1.0, 1000.0 }, { 1000.5, 1000.5 } } };
    for (const auto& r : rates)
        EXPECT_EQ (clampSampleRate (r.requested), r.used);
    // NaN fails every ordered comparison, so the clamp has to be written in such a way that it
    // falls to the minimum.
    EXPECT_EQ (clampSampleRate (std::numeric_limits<double>::quiet_NaN()), 1000.0);

    // request reports whether it changed what is waiting, and apply whether a request was waiting
    // to be taken over. The checks depend on each other's order, since each starts from the state
    // the last one left.
    PendingSetting<int> model;
    EXPECT_FALSE (model.request (0)); // equal to the current value: nothing to do
    EXPECT_TRUE (model.request (2));
    EXPECT_FALSE (model.request (2)); // the same again: nothing the second time
    EXPECT_TRUE (model.request (0));  // back to the current value replaces the pending one
    EXPECT_EQ (model.pending, 0);
    // A request was still waiting, so apply reports true although the value goes from 0 to 0. The
    // second apply finds nothing waiting.
    EXPECT_TRUE (model.apply());
    EXPECT_EQ (model.current, 0);
    EXPECT_FALSE (model.apply());
}

namespace
{
// Adds 1 to the left and 10 to the right sample, so the wrapper's routing shows in the result.
struct MarkingStage
{
    // Counts frames, not channels: one call handles the left and right sample together.
    int calls = 0;
    void processSample (double& left, double& right)
    {
        ++calls;
        left += 1.0;
        right += 10.0;
    }
};
} // namespace

TEST (StageBuildingBlocks, BufferWrapperRoutesMonoStereoAndExtraChannels)
{
    {
        std::vector<float> l { 0.5f, 1.5f }, r { 2.0f, 3.0f }, extra { 7.0f, 7.0f };
        float* channels[] = { l.data(), r.data(), extra.data() };
        MarkingStage s;
        processStereoBuffer (s, channels, 3, 2);
        EXPECT_EQ (l, (std::vector<float> { 1.5f, 2.5f }));
        EXPECT_EQ (r, (std::vector<float> { 12.0f, 13.0f }));
        EXPECT_EQ (extra, (std::vector<float> { 7.0f, 7.0f }));
    }
    {
        std::vector<double> mono { 0.25, -0.25 };
        double* channels[] = { mono.data(), nullptr };
        MarkingStage s;
        processStereoBuffer (s, channels, 2, 2); // a null second pointer runs as mono
        // In mono only the left result is written back. The right side's 10 does not show up in
        // the output.
        EXPECT_EQ (mono, (std::vector<double> { 1.25, 0.75 }));
        processStereoBuffer (s, channels, 1, 2);
        EXPECT_EQ (mono, (std::vector<double> { 2.25, 1.75 }));
        // Two mono runs of two frames each make four calls. The three calls below must add none.
        EXPECT_EQ (s.calls, 4);

        processStereoBuffer (s, channels, 0, 2);
        processStereoBuffer (s, channels, 1, 0);
        // The cast is needed because the sample type cannot be deduced from a bare nullptr.
        processStereoBuffer (s, static_cast<double* const*> (nullptr), 2, 2);
        EXPECT_EQ (s.calls, 4);
    }
}

TEST (StageBuildingBlocks, SmootherFollowsAndSnaps)
{
    OnePoleSmoother drive;
    drive.coefficient = timeConstantCoefficient (30.0, 48000.0);
    // Sets the starting point before the target is given, so the rise begins at 0, the value
    // previous starts from.
    drive.snapTo (0.0);
    drive.setTarget (1.0);
    double previous = 0.0;
    for (int i = 0; i < 1440; ++i) // 30 ms
    {
        const double v = drive.next();
        ASSERT_GT (v, previous); // rises monotonically, no overshoot
        previous = v;
    }
    EXPECT_NEAR (previous, 1.0 - std::exp (-1.0), 2e-3);
    // Jumps the current value to the target of 1.0 without waiting for the remaining 37 % of the
    // way.
    drive.snap();
    EXPECT_EQ (drive.current, 1.0);
}
