#pragma once

// Fixtures the compressor-model and compressor-stage tests share: tones, a one-bin DFT, a two-tone
// programme run through a stage, reduction timing, and the shadow, fingerprint and determinism
// checks every compressor-type stage takes.

#include "circuits/context/SupplyRailModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar::circuits::dynamics_test
{

constexpr double kRate = 48000.0;
constexpr std::array<const char*, 5> kModelNames { { "SLL", "Nevy", "Amok", "Maney", "APY" } };

inline const char* modelName (int model) { return kModelNames[static_cast<std::size_t> (model)]; }

inline double tone (double amplitude, double hz, int n, double rate = kRate)
{
    return amplitude * std::sin (2.0 * kPi * hz * n / rate);
}

// The peak amplitude of a sine with the given RMS level in dB.
inline double rmsDbAmplitude (double rmsDb) { return std::pow (10.0, rmsDb / 20.0) * std::sqrt (2.0); }

// A threshold as the parameter hands it over: snapped to its 0.1 dB grid from -18 in single
// precision, which puts 5.9 at 5.89999962 (and 5.8 at 5.80000114).
inline double snappedThreshold (float dB)
{
    return static_cast<double> (-18.0f + 0.1f * std::round ((dB - -18.0f) / 0.1f));
}

// Amplitude of one frequency in a stretch of signal (a single DFT bin).
struct Bin
{
    double hz;
    std::complex<double> sum {};
    int n = 0;

    void add (double x, int i)
    {
        sum += x * std::polar (1.0, -2.0 * kPi * hz * i / kRate);
        ++n;
    }
    double amplitude() const { return 2.0 * std::abs (sum) / n; }
};

// A loud tone and an optional quiet one; the right channel is the left scaled.
struct Programme
{
    double loudHz, loudAmplitude, quietHz = 0.0, quietAmplitude = 0.0, rightScale = 1.0;

    double left (int i) const { return tone (loudAmplitude, loudHz, i) + tone (quietAmplitude, quietHz, i); }
    double right (int i) const { return rightScale * left (i); }
};

struct Result
{
    double reduction = 0.0, left = 0.0, right = 0.0; // the stage's readings at the end
    double loudDb = 0.0, quietDb = 0.0;              // left output over input at each tone
    double rightLoudDb = 0.0;                        // right output over input at the loud tone
};

// Runs the programme through the stage for `seconds` and measures the last quarter.
template <typename Stage>
Result runProgramme (Stage& s, double seconds, const Programme& p, SupplyRailModel* rail = nullptr)
{
    const int n = static_cast<int> (seconds * kRate);
    Bin loudIn { p.loudHz }, loudOut { p.loudHz }, quietIn { p.quietHz }, quietOut { p.quietHz }, rightIn { p.loudHz }, rightOut { p.loudHz };
    for (int i = 0; i < n; ++i)
    {
        const double x = p.left (i), y = p.right (i);
        double l = x, r = y;
        s.processSample (l, r);
        if (rail != nullptr)
            rail->processSample();
        if (i >= 3 * n / 4)
        {
            loudIn.add (x, i);
            loudOut.add (l, i);
            quietIn.add (x, i);
            quietOut.add (l, i);
            rightIn.add (y, i);
            rightOut.add (r, i);
        }
    }
    auto db = [] (const Bin& out, const Bin& in) { return in.amplitude() > 0.0 ? 20.0 * std::log10 (out.amplitude() / in.amplitude()) : 0.0; };
    return { s.gainReduction(), s.leftGainReduction(), s.rightGainReduction(),
             db (loudOut, loudIn), db (quietOut, quietIn), db (rightOut, rightIn) };
}

struct Times
{
    double attack63Ms = -1.0, release37Ms = -1.0, releaseThirdMs = -1.0, finalReduction = 0.0;
};

// From a reduction trace at 48 kHz whose signal stops after `onset` samples: the time to 63 % of
// the reduction at the signal's end, and from there to 37 % and to a third of it.
inline Times timesOf (const std::vector<double>& reduction, int onset)
{
    Times t;
    t.finalReduction = reduction[static_cast<std::size_t> (onset - 1)];
    for (int i = 0; i < onset && t.attack63Ms < 0.0; ++i)
        if (reduction[static_cast<std::size_t> (i)] >= 0.632 * t.finalReduction)
            t.attack63Ms = i / 48.0;
    for (std::size_t i = static_cast<std::size_t> (onset); i < reduction.size(); ++i)
    {
        const double g = reduction[i];
        if (t.release37Ms < 0.0 && g <= 0.368 * t.finalReduction)
            t.release37Ms = static_cast<double> (static_cast<int> (i) - onset) / 48.0;
        if (t.releaseThirdMs < 0.0 && g <= t.finalReduction / 3.0)
            t.releaseThirdMs = static_cast<double> (static_cast<int> (i) - onset) / 48.0;
    }
    return t;
}

// One second of signal(i) after nothing, then four seconds of silence, through a stage.
template <typename Stage, typename Signal>
Times measureStageTimes (Stage& s, Signal&& signal)
{
    const int n = static_cast<int> (kRate);
    std::vector<double> reduction;
    for (int i = 0; i < 5 * n; ++i)
    {
        double l = i < n ? signal (i) : 0.0, r = l;
        s.processSample (l, r);
        reduction.push_back (s.gainReduction());
    }
    return timesOf (reduction, n);
}

// Both channels of a stage's output, interleaved, for signal(i, left, right).
template <typename Stage, typename Signal>
std::vector<double> renderInterleaved (Stage& s, int n, Signal&& signal)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        signal (i, l, r);
        s.processSample (l, r);
        out.push_back (l);
        out.push_back (r);
    }
    return out;
}

// A shadow copied from the live stage continues exactly as the live stage does on the shared rail
// (which only the live stage loads), and alone on a rail of its own it draws nothing.
template <typename Stage, typename Signal>
void expectShadowContinues (Stage& live, SupplyRailModel& rail, Signal&& signal, const std::string& name)
{
    Stage shadow;
    shadow.suppressCurrent = true;
    shadow.copyStateFrom (live);
    EXPECT_TRUE (shadow.suppressCurrent) << name;
    EXPECT_FALSE (live.suppressCurrent) << name;

    for (int i = 0; i < 9600; ++i)
    {
        double l1 = 0.0, r1 = 0.0;
        signal (i, l1, r1);
        double l2 = l1, r2 = r1;
        live.processSample (l1, r1);
        shadow.processSample (l2, r2);
        rail.processSample();
        ASSERT_EQ (l1, l2) << name << " " << i;
        ASSERT_EQ (r1, r2) << name;
    }
    EXPECT_EQ (shadow.gainReduction(), live.gainReduction()) << name;
    EXPECT_EQ (shadow.leftGainReduction(), live.leftGainReduction()) << name;
    EXPECT_EQ (shadow.rightGainReduction(), live.rightGainReduction()) << name;
    EXPECT_GT (rail.smoothedLoad(), 0.0) << name;

    SupplyRailModel own;
    own.prepare (kRate);
    shadow.setSupplyRail (&own);
    for (int i = 0; i < 2400; ++i)
    {
        double l = 0.0, r = 0.0;
        signal (i, l, r);
        shadow.processSample (l, r);
        own.processSample();
    }
    EXPECT_EQ (own.smoothedLoad(), 0.0) << name;
}

// One setting changed on a fresh stage, and whether that moves settingsHash (true).
template <typename StageRef>
struct HashCase
{
    const char* name;
    void (*change) (StageRef&);
    bool changesHash;
};

template <typename Stage, typename StageRef, std::size_t N>
void expectHashCases (const std::array<HashCase<StageRef>, N>& cases)
{
    for (const auto& c : cases)
    {
        Stage s;
        const auto before = s.settingsHash (true);
        c.change (s);
        EXPECT_EQ (s.settingsHash (true) != before, c.changesHash) << c.name;
    }

    // The auto-gain flag counts only in the fingerprint that asks for it.
    Stage s;
    const auto with = s.settingsHash (true), without = s.settingsHash (false);
    s.autoGain = true;
    EXPECT_NE (s.settingsHash (true), with);
    EXPECT_EQ (s.settingsHash (false), without);
}

// What every stage with the bank of five models fingerprints, and the few settings it leaves out.
template <typename S>
std::array<HashCase<S>, 13> compressorBankHashCases()
{
    return { {
        { "makeup", [] (S& s) { s.setMakeup (3.0); }, false },
        { "parallel", [] (S& s) { s.setParallel (0.9); }, false },
        { "noise", [] (S& s) { s.setNoiseEnabled (false); }, false },
        { "fast attack", [] (S& s) { s.setFastAttack (true); }, false },
        { "threshold", [] (S& s) { s.setThreshold (-10.0); }, true },
        { "ratio", [] (S& s) { s.setRatio (8.0); }, true },
        { "attack", [] (S& s) { s.setAttack (30.5); }, true },
        { "release", [] (S& s) { s.setRelease (500.0); }, true },
        { "crossover", [] (S& s) { s.setCrossover (200.0); }, true },
        { "model", [] (S& s) { s.setModel (3); }, true },
        { "soft", [] (S& s) { s.setSoft (false); }, true },
        { "link", [] (S& s) { s.setLink (false); }, true },
        { "enable", [] (S& s) { s.setEnabled (false); }, true },
    } };
}

// The glides stop stepping once a whole sample moved none of them; a change of any one of their
// settings must still reach the sound and the readings. The stage comes configured for a quiet
// in-band tone at `hz` and is run until its glides rest, then each setting moves on a copy.
template <typename Stage>
void expectGlidesAnswerAfterResting (const Stage& configured, double hz, double otherCrossover, const std::string& name)
{
    // The tone's gain through the stage over the second half of the run (peak over peak).
    const auto tonePeak = [hz] (Stage& s, int from, int n) {
        double peakIn = 0.0, peakOut = 0.0;
        for (int i = from; i < from + n; ++i)
        {
            const double x = tone (0.05, hz, i);
            double l = x, r = x;
            s.processSample (l, r);
            if (i >= from + n / 2)
            {
                peakIn = std::max (peakIn, std::fabs (x));
                peakOut = std::max (peakOut, std::fabs (l));
            }
        }
        return peakOut / peakIn;
    };

    Stage rested = configured;
    rested.setMakeup (6.0);
    rested.setParallel (1.0);
    const int second = static_cast<int> (kRate);
    const double restedGain = tonePeak (rested, 0, second);
    ASSERT_TRUE (rested.glidesResting()) << name;
    EXPECT_NEAR (20.0 * std::log10 (restedGain), 6.0, 1.0) << name;

    struct Case
    {
        const char* what;
        void (*change) (Stage&, double);
        double (*reading) (const Stage&);
        double expected, tolerance;
    };
    const Case cases[] = {
        { "threshold", [] (Stage& s, double) { s.setThreshold (-10.0); }, [] (const Stage& s) { return s.thresholdCurrent(); }, -10.0, 0.01 },
        { "crossover", [] (Stage& s, double c) { s.setCrossover (c); }, [] (const Stage& s) { return s.crossoverApplied(); }, otherCrossover, 1.0 },
        { "enable", [] (Stage& s, double) { s.setEnabled (false); }, [] (const Stage& s) { return s.rampPosition(); }, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        Stage s = rested;
        c.change (s, otherCrossover);
        tonePeak (s, second, second / 2);
        EXPECT_NEAR (c.reading (s), c.expected, c.tolerance) << name << " " << c.what;
    }

    // Make-up and parallel are heard: each falls back to about the unity gain of the tone.
    for (const bool viaParallel : { false, true })
    {
        Stage s = rested;
        if (viaParallel)
            s.setParallel (0.0);
        else
            s.setMakeup (0.0);
        EXPECT_NEAR (20.0 * std::log10 (tonePeak (s, second, second / 2)), 0.0, 1.0) << name << (viaParallel ? " parallel" : " makeup");
    }
}

// processBuffer: the stereo pair comes out as processSample makes it, channels beyond two stay as
// they are, and one channel runs as left = right = x with the left result written back.
template <typename Stage, typename Signal>
void expectBufferMatchesSamples (const Stage& stage, Signal&& signal)
{
    constexpr int n = 512;
    Stage bySample = stage, byBuffer = stage, monoBySample = stage, monoByBuffer = stage;
    std::vector<float> left (n), right (n), extra (n, 0.25f);
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        signal (i, l, r);
        left[static_cast<std::size_t> (i)] = static_cast<float> (l);
        right[static_cast<std::size_t> (i)] = static_cast<float> (r);
    }
    std::vector<float> expectedLeft (left), expectedRight (right), mono (left), expectedMono (left);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t> (i);
        double l = expectedLeft[k], r = expectedRight[k];
        bySample.processSample (l, r);
        expectedLeft[k] = static_cast<float> (l);
        expectedRight[k] = static_cast<float> (r);
        double m = expectedMono[k], same = expectedMono[k];
        monoBySample.processSample (m, same);
        expectedMono[k] = static_cast<float> (m);
    }

    float* channels[] = { left.data(), right.data(), extra.data() };
    byBuffer.processBuffer (channels, 3, n);
    EXPECT_EQ (left, expectedLeft);
    EXPECT_EQ (right, expectedRight);
    EXPECT_EQ (extra, std::vector<float> (n, 0.25f));

    float* monoChannel[] = { mono.data() };
    monoByBuffer.processBuffer (monoChannel, 1, n);
    EXPECT_EQ (mono, expectedMono);
}

} // namespace velmar::circuits::dynamics_test
