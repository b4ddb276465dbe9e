// Checks the high-/low-cut filter: responses and slopes per model, sharp mode, the fades at the range ends, the glide, auto-gain and the stage life cycle.

#include "circuits/tone/FilterStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace velmar::circuits;

namespace
{
constexpr double kRate = 48000.0;

struct Settings
{
    int model = 0;
    bool sharp = false;
    double lowCut = 100.0;
    double highCut = 4000.0;
    bool autoGain = false;
};

FilterStage makeFilter (const Settings& s, double rate = kRate)
{
    FilterStage f;
    f.setModel (s.model);
    f.setSharp (s.sharp);
    f.setLowCut (s.lowCut);
    f.setHighCut (s.highCut);
    f.autoGain = s.autoGain;
    f.prepare (rate);
    f.reset(); // cut-offs at their targets, no glide
    f.prepare (rate);
    return f;
}

// Steady-state gain of the left channel for a sine of integer hz (a whole number of cycles per second).
double measureGain (FilterStage& f, double hz, double rate = kRate)
{
    const int settle = static_cast<int> (0.25 * rate), measure = static_cast<int> (rate);
    double sumSin = 0.0, sumCos = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * kPi * hz * (i % static_cast<int> (rate)) / rate;
        double l = std::sin (phase), r = l;
        f.processSample (l, r);
        if (i >= settle)
        {
            sumSin += l * std::sin (phase);
            sumCos += l * std::cos (phase);
        }
    }
    return 2.0 * std::hypot (sumSin, sumCos) / measure;
}

double db (double x) { return 20.0 * std::log10 (x); }

// Second-order prototypes at the prewarped frequency ratio (the trapezoidal SVF is the bilinear map).
double warped (double hz, double cutHz, double rate)
{
    return std::tan (kPi * hz / rate) / std::tan (kPi * cutHz / rate);
}
double highPassMagnitude (double w, double q) { return w * w / std::hypot (1.0 - w * w, w / q); }
double lowPassMagnitude (double w, double q) { return 1.0 / std::hypot (1.0 - w * w, w / q); }

// The Q of the pair's high-pass section, normal and sharp, by model: the models' own figures.
struct ModelQ { int model; double normal; double sharp; };
constexpr std::array<ModelQ, 5> kPairHighPassQ { { { 0, 0.7071, 1.2 }, { 1, 0.4, 0.65 }, { 2, 0.7071, 1.2 }, { 3, 1.4, 1.8 }, { 4, 0.55, 0.9 } } };

double expectedResponse (const Settings& s, double hz, double rate = kRate)
{
    const double wl = warped (hz, s.lowCut, rate);
    const double wh = warped (hz, s.highCut, rate);
    if (s.model == 2) // fourth-order Butterworth pair of sections, the second sharpened
    {
        const double q2 = s.sharp ? 1.6 : 1.3065629648763766;
        return highPassMagnitude (wl, 0.541196100146197) * highPassMagnitude (wl, q2)
               * lowPassMagnitude (wh, 0.541196100146197) * lowPassMagnitude (wh, q2);
    }
    const ModelQ& q = kPairHighPassQ[static_cast<std::size_t> (s.model)];
    return highPassMagnitude (wl, s.sharp ? q.sharp : q.normal) * lowPassMagnitude (wh, s.sharp ? 1.2 : 0.7071);
}
} // namespace

//==============================================================================
TEST (FilterStage, ResponsePerModelMatchesItsPrototype)
{
    // Model x sharp x frequency -> attenuation, against H(s) = s^2 / (s^2 + s / Q + 1) (high pass)
    // times 1 / (s^2 + s / Q + 1) (low pass) with each model's Qs.
    constexpr std::array<double, 8> frequencies { 10.0, 25.0, 50.0, 100.0, 1000.0, 4000.0, 8000.0, 16000.0 };
    for (int model = 0; model < FilterStage::numModels; ++model)
        for (bool sharp : { false, true })
            for (double hz : frequencies)
            {
                const Settings s { model, sharp, 100.0, 4000.0, false };
                FilterStage f = makeFilter (s);
                const double expectedDb = db (expectedResponse (s, hz));
                EXPECT_NEAR (db (measureGain (f, hz)), expectedDb, expectedDb > -60.0 ? 0.01 : 0.1)
                    << "model " << model << " sharp " << sharp << " at " << hz << " Hz";
            }
}

TEST (FilterStage, SlopesAreTwelveOrTwentyFourDecibelsPerOctave)
{
    struct Case { int model; double dbPerOctave; };
    constexpr std::array<Case, 5> cases { { { 0, 12.0 }, { 1, 12.0 }, { 2, 24.0 }, { 3, 12.0 }, { 4, 12.0 } } };
    for (const Case& c : cases)
    {
        FilterStage a = makeFilter ({ c.model, false, 200.0, 22000.0, false });
        FilterStage b = makeFilter ({ c.model, false, 200.0, 22000.0, false });
        const double slope = db (measureGain (a, 20.0) / measureGain (b, 10.0));
        EXPECT_NEAR (slope, c.dbPerOctave, 0.5) << "model " << c.model;
    }
}

TEST (FilterStage, SharpModeRaisesTheResonanceAtTheCut)
{
    // At the cut-off a second-order high pass passes Q; the low pass is out of the path at 22 kHz.
    for (const ModelQ& q : kPairHighPassQ)
    {
        FilterStage normal = makeFilter ({ q.model, false, 100.0, 22000.0, false });
        FilterStage sharp = makeFilter ({ q.model, true, 100.0, 22000.0, false });
        const double expectedLift = q.model == 2 ? db (1.6 / 1.3065629648763766) : db (q.sharp / q.normal);
        EXPECT_NEAR (db (measureGain (sharp, 100.0) / measureGain (normal, 100.0)), expectedLift, 0.01) << "model " << q.model;
    }
}

TEST (FilterStage, CutsFadeInAndOutAtTheEndsOfTheirRanges)
{
    struct Case { double lowCut; double highCut; double highPassAmount; double lowPassAmount; };
    constexpr std::array<Case, 6> cases { {
        { 15.0, 22000.0, 0.375, 0.0 },
        { 20.0, 20000.0, 1.0, 1.0 },
        { 16.0, 20750.0, 0.5, 0.5 },
        { 12.0, 21500.0, 0.0, 0.0 },
        { 200.0, 4000.0, 1.0, 1.0 },
        { 19.0, 21000.0, 0.875, 7.0 / 27.0 }, // t = 1/3: 3t^2 - 2t^3
    } };
    for (const Case& c : cases)
    {
        const CutAmounts a = CutAmounts::at (c.lowCut, c.highCut);
        EXPECT_NEAR (a.highPass, c.highPassAmount, 1e-12) << c.lowCut;
        EXPECT_NEAR (a.lowPass, c.lowPassAmount, 1e-12) << c.highCut;
    }

    // At the knobs' ends the stage is flat: 15 Hz mixes the high pass in at 37.5 % only and 22 kHz
    // leaves the low pass out, so a 20 kHz tone passes untouched.
    FilterStage f = makeFilter ({ 0, false, 15.0, 22000.0, false });
    EXPECT_NEAR (db (measureGain (f, 20000.0)), 0.0, 0.001);
}

TEST (FilterStage, CutOffsGlideWithSixtyMilliseconds)
{
    FilterStage f = makeFilter ({ 0, false, 15.0, 22000.0, false });
    f.setHighCut (4000.0);
    f.setLowCut (200.0);
    const int tau = static_cast<int> (0.06 * kRate);
    for (int i = 0; i < tau; ++i)
    {
        double l = 0.0, r = 0.0;
        f.processSample (l, r);
    }
    EXPECT_NEAR (f.highCutCurrent(), 4000.0 + 18000.0 * std::exp (-1.0), 1e-6);
    EXPECT_NEAR (f.lowCutCurrent(), 200.0 - 185.0 * std::exp (-1.0), 1e-6);
    EXPECT_EQ (f.highCutTarget(), 4000.0);

    // Long after the glide has come to rest, auto-gain switched on starts the make-up at once, and a
    // new target glides in just the same.
    for (int i = 0; i < static_cast<int> (6.0 * kRate); ++i)
    {
        double l = 0.0, r = 0.0;
        f.processSample (l, r);
    }
    EXPECT_EQ (f.levelGain(), 1.0);
    f.autoGain = true;
    double l = 0.0, r = 0.0;
    f.processSample (l, r);
    EXPECT_GT (f.levelGain(), 1.0);

    f.setHighCut (10000.0);
    for (int i = 0; i < tau; ++i)
        f.processSample (l, r);
    EXPECT_NEAR (f.highCutCurrent(), 10000.0 - 6000.0 * std::exp (-1.0), 1e-6);
    EXPECT_NEAR (f.lowCutCurrent(), 200.0, 1e-6);
}

TEST (FilterStage, SettersClamp)
{
    FilterStage f;
    f.setHighCut (3000.0);
    EXPECT_EQ (f.highCutTarget(), 4000.0);
    f.setHighCut (30000.0);
    EXPECT_EQ (f.highCutTarget(), 22000.0);
    f.setLowCut (5.0);
    EXPECT_EQ (f.lowCutTarget(), 15.0);
    f.setLowCut (500.0);
    EXPECT_EQ (f.lowCutTarget(), 200.0);
    f.setModel (9);
    EXPECT_EQ (f.model(), 4);
    f.setModel (-2);
    EXPECT_EQ (f.model(), 0);
    f.prepare (800.0);
    EXPECT_EQ (f.sampleRate(), 1000.0);
    f.prepare (44100.0);
    EXPECT_EQ (f.sampleRate(), 44100.0);
}

TEST (FilterStage, AutoGainMakesUpWhatTheCutsRemove)
{
    EXPECT_NEAR (FilterStage::filterLevelCompensation (200.0, 16000.0),
                 0.08407785980039335 * std::pow (std::log (200.0 / 15.0), 3.0) + 0.4 * std::pow (std::log2 (22000.0 / 16000.0), 1.7), 1e-6);
    EXPECT_NEAR (FilterStage::filterLevelCompensation (200.0, 16000.0), 1.57, 0.01);
    EXPECT_EQ (FilterStage::filterLevelCompensation (15.0, 22000.0), 0.0);
    EXPECT_NEAR (FilterStage::filterLevelCompensation (200.0, 4000.0), 3.31, 0.01); // the most the knobs reach
    EXPECT_EQ (FilterStage::filterLevelCompensation (1000.0, 22000.0), 4.0);          // capped

    // The first sample after reset takes the full make-up at once ...
    FilterStage f = makeFilter ({ 0, false, 200.0, 16000.0, true });
    double l = 0.0, r = 0.0;
    f.processSample (l, r);
    const double full = std::pow (10.0, FilterStage::filterLevelCompensation (200.0, 16000.0) / 20.0);
    EXPECT_NEAR (f.levelGain(), full, 1e-5);

    // ... later changes move it with a 0.5 s time constant; the 60 ms glide of the cut-offs in front
    // of it adds a little lag.
    f.setLowCut (15.0);
    f.setHighCut (22000.0);
    for (int i = 0; i < static_cast<int> (0.5 * kRate); ++i)
        f.processSample (l, r);
    const double onePole = 1.0 + (full - 1.0) * std::exp (-1.0);
    EXPECT_GE (f.levelGain(), onePole);
    EXPECT_LT (f.levelGain(), onePole + (full - 1.0) * 0.06);

    // Without auto-gain the level stays at unity.
    FilterStage plain = makeFilter ({ 0, false, 200.0, 16000.0, false });
    plain.processSample (l, r);
    EXPECT_EQ (plain.levelGain(), 1.0);
}

TEST (FilterStage, ModelSwitchFindsTheOtherPathWarm)
{
    // Both paths run on the same input all the time: switching to "SllAmok" mid-stream gives exactly
    // what a stage that ran "SllAmok" all along gives.
    FilterStage switched = makeFilter ({ 0, false, 120.0, 6000.0, false });
    FilterStage always = makeFilter ({ 2, false, 120.0, 6000.0, false });
    std::uint64_t noise = 99;
    for (int i = 0; i < 20000; ++i)
    {
        if (i == 10000)
        {
            switched.setModel (2);
            EXPECT_EQ (switched.model(), 2);
        }
        const double x = nextBipolar (noise) * 0.5;
        double l1 = x, r1 = -x, l2 = x, r2 = -x;
        switched.processSample (l1, r1);
        always.processSample (l2, r2);
        if (i >= 10000)
        {
            ASSERT_EQ (l1, l2) << i;
            ASSERT_EQ (r1, r2) << i;
        }
    }
}

TEST (FilterStage, DisablingRampsToTheDryInputInTwentyMilliseconds)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        FilterStage f = makeFilter ({ 0, false, 200.0, 4000.0, false }, rate);
        f.setEnabled (false);
        // Steps of 1 / (0.02 rate) reach 0 on the last sample of the ramp, or one later by rounding.
        const int rampLength = static_cast<int> (std::ceil (0.02 * rate));
        double l = 0.0, r = 0.0;
        for (int i = 0; i < rampLength - 1; ++i)
        {
            l = r = 0.25;
            f.processSample (l, r);
        }
        EXPECT_GT (f.rampPosition(), 0.0) << rate;
        for (int i = 0; i < 2; ++i)
        {
            l = r = 0.25;
            f.processSample (l, r);
        }
        EXPECT_EQ (f.rampPosition(), 0.0) << rate;
        EXPECT_EQ (l, 0.25);
    }
}

TEST (FilterStage, PrepareKeepsStateResetClearsItAndThePreparedFlag)
{
    FilterStage f = makeFilter ({ 3, false, 150.0, 5000.0, false });
    FilterStage copy = f;
    double l = 1.0, r = 1.0;
    f.processSample (l, r);
    l = r = 1.0;
    copy.processSample (l, r);

    f.prepare (kRate); // prepared: coefficients only
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    f.processSample (a, b);
    copy.processSample (c, d);
    EXPECT_EQ (a, c);

    f.reset();
    EXPECT_FALSE (f.isPrepared());
    f.prepare (kRate);
    EXPECT_TRUE (f.isPrepared());
    FilterStage fresh = makeFilter ({ 3, false, 150.0, 5000.0, false });
    double e = 0.5, g = 0.5, h = 0.5, k = 0.5;
    f.processSample (e, g);
    fresh.processSample (h, k);
    EXPECT_EQ (e, h);
}

TEST (FilterStage, DiscreteSettingsApplyAtOnceAndPlacementIsReadable)
{
    FilterStage f;
    EXPECT_FALSE (f.isPreTransformer());
    f.setPreTransformer (true);
    EXPECT_TRUE (f.isPreTransformer());
    f.setSharp (true);
    EXPECT_TRUE (f.isSharp());
    f.setModel (3);
    EXPECT_EQ (f.model(), 3);
    f.setModel (3);
    EXPECT_EQ (f.model(), 3);
}

TEST (FilterStage, ShadowCopyContinuesExactly)
{
    FilterStage live = makeFilter ({ 1, true, 80.0, 9000.0, true });
    std::uint64_t noise = 5;
    for (int i = 0; i < 5000; ++i)
    {
        double l = nextBipolar (noise), r = nextBipolar (noise);
        live.processSample (l, r);
    }
    live.setHighCut (5000.0); // mid-glide
    FilterStage shadow;
    shadow.copyStateFrom (live);
    for (int i = 0; i < 5000; ++i)
    {
        const double x = nextBipolar (noise), y = nextBipolar (noise);
        double l1 = x, r1 = y, l2 = x, r2 = y;
        live.processSample (l1, r1);
        shadow.processSample (l2, r2);
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }
}

TEST (FilterStage, BufferEntriesRunMonoAsAPair)
{
    FilterStage mono = makeFilter ({ 4, false, 100.0, 5000.0, false });
    FilterStage stereo = makeFilter ({ 4, false, 100.0, 5000.0, false });
    std::vector<float> monoData (512), left (512), right (512);
    std::uint64_t noise = 11;
    for (std::size_t i = 0; i < monoData.size(); ++i)
        monoData[i] = left[i] = right[i] = static_cast<float> (nextBipolar (noise) * 0.5);

    float* monoChannels[] = { monoData.data() };
    mono.processBuffer (monoChannels, 1, 512);
    float* stereoChannels[] = { left.data(), right.data() };
    stereo.processBuffer (stereoChannels, 2, 512);
    for (std::size_t i = 0; i < monoData.size(); ++i)
        ASSERT_EQ (monoData[i], left[i]);

    mono.processBuffer (monoChannels, 0, 512); // nothing happens
    mono.processBuffer (static_cast<float* const*> (nullptr), 2, 512);
}
