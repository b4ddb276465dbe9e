// Checks that every parameter reaches the sound: rendered through the processor, each change from
// its default moves the output (or, where the design says a parameter must not, leaves it
// bit-identical), and the main controls move it the right way and by about the right amount.
#include "tests/common/ExpectedParameters.h"
#include "tests/common/ToneAmplitude.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace velmar::test;

namespace
{
// Hot enough to make every compressor and the soft clipper work, with low, mid and high content.
juce::AudioBuffer<float> hotProgramme (int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (99);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / 48000.0, twoPi = 2.0 * juce::MathConstants<double>::pi;
        const double burst = (i / 4800) % 2 == 0 ? 1.0 : 0.35;
        const double x = burst * (0.45 * std::sin (twoPi * 60.0 * t) + 0.25 * std::sin (twoPi * 1000.0 * t)
                                  + 0.2 * std::sin (twoPi * 9000.0 * t) + 0.05 * (random.nextDouble() - 0.5));
        b.setSample (0, i, (float) x);
        b.setSample (1, i, (float) (0.7 * x + 0.1 * std::sin (twoPi * 12000.0 * t)));
    }
    return b;
}

juce::AudioBuffer<float> renderWith (const std::vector<std::pair<const char*, float>>& settings, int length = 24000)
{
    ProcessorHarness h;
    for (const auto& [id, value] : settings)
        h.set (id, value);
    h.prepare();
    auto audio = hotProgramme (length);
    h.render (audio, 512);
    return audio;
}

struct Change
{
    const char* id;
    float value;
    bool changesSound = true;
    // A setting both renders share, where the default state hides the parameter.
    std::vector<std::pair<const char*, float>> context = {};
};

// Every parameter, each moved from its default to another legal value. The termination loads the
// transformer's low resonance, which the default "L1544" does not have, hence its "M1166" context;
// the soft clipper keeps its soft flag only for its fingerprint, so that one must not change the sound.
const std::vector<Change> changes {
    { "input-gain", 4.0f }, { "input-circuit-selector", 1 }, { "input-varnex", 0 }, { "input-enable", 0 },
    { "inputtransformer-model", 0 }, { "inputtransformer-drive", 180 }, { "inputtransformer-enable", 0 },
    { "filter-highcut", 16000 }, { "filter-lowcut", 150 }, { "filter-sharp", 1 }, { "filter-model", 3 },
    { "filter-pretx", 1 }, { "filter-enable", 0 },
    { "subcomp-threshold", -16 }, { "subcomp-xover", 200 }, { "subcomp-attack", 2 }, { "subcomp-release", 400 },
    { "subcomp-makeup", 6 }, { "subcomp-parallel", 20 }, { "subcomp-ratio", 10 }, { "subcomp-soft", 0 },
    { "subcomp-model", 1 }, { "subcomp-postcomp", 1 }, { "subcomp-enable", 0 },
    { "hfcomp-threshold", -16 }, { "hfcomp-xover", 8000 }, { "hfcomp-attack", 40 }, { "hfcomp-release", 400 },
    { "hfcomp-makeup", 6 }, { "hfcomp-parallel", 20 }, { "hfcomp-ratio", 10 }, { "hfcomp-soft", 0 },
    { "hfcomp-model", 0 }, { "hfcomp-postcomp", 1 }, { "hfcomp-enable", 0 },
    { "hfsoftclip-threshold", -12 }, { "hfsoftclip-xover", 9000 }, { "hfsoftclip-makeup", 6 },
    { "hfsoftclip-parallel", 20 }, { "hfsoftclip-model", 0 }, { "hfsoftclip-soft", 0, false }, { "hfsoftclip-postcomp", 1 },
    { "hfsoftclip-enable", 0 },
    { "compressor-threshold", -16 }, { "compressor-xover", 300 }, { "compressor-attack", 5 },
    { "compressor-release", 400 }, { "compressor-makeup", 6 }, { "compressor-parallel", 20 },
    { "compressor-ratio", 10 }, { "compressor-soft", 1 }, { "compressor-model", 2 }, { "compressor-enable", 0 },
    { "eq-hi-freq", 10000 }, { "eq-hi-gain", 8 }, { "eq-mid-freq", 1000 }, { "eq-mid-gain", 8 },
    { "eq-midlow-freq", 300, true, { { "eq-midlow-gain", 8 } } }, { "eq-midlow-gain", 8 }, { "eq-low-freq", 60 }, { "eq-low-gain", 8 },
    { "eq-sharp", 1 }, { "eq-model", 3 }, { "eq-precomp", 1 }, { "eq-enable", 0 },
    { "width-width", 80 }, { "width-space", 80 }, { "width-monosum", 180 }, { "width-enable", 0 },
    { "outputtransformer-model", 0 }, { "outputtransformer-drive", 200 }, { "outputtransformer-enable", 0 },
    { "output-termination", 2, true, { { "outputtransformer-model", 0 } } }, { "output-gain", 3 }, { "output-autogain", 1 }, { "output-oversampling", 1 },
    { "output-parallel-mix", 40 }, { "output-noise-enabled", 0 }, { "output-mains-60hz", 1 }, { "output-age", 3 },
    { "subcomp-link", 0 }, { "hfcomp-link", 0 }, { "hfsoftclip-link", 0 }, { "compressor-link", 0 },
    // The "Amok" limiter only acts in the "Amok" model; the default model is "SLL".
    { "compressor-amok-limiter", 0, false },
};
} // namespace

TEST (ParameterApplication, EveryParameterReachesTheSound)
{
    ASSERT_EQ (changes.size(), expectedParameters.size()) << "one row per parameter";
    const auto defaults = renderWith ({});
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.id);
        const auto reference = c.context.empty() ? defaults : renderWith (c.context);
        auto settings = c.context;
        settings.push_back ({ c.id, c.value });
        const auto changed = renderWith (settings);
        if (c.changesSound)
            EXPECT_GT (maxAbsDifference (reference, changed), 0.0);
        else
            EXPECT_EQ (maxAbsDifference (reference, changed), 0.0);
    }
}

TEST (ParameterApplication, TheAmokLimiterActsInTheAmokModel)
{
    const auto limited = renderWith ({ { "compressor-model", 3 } });
    const auto unlimited = renderWith ({ { "compressor-model", 3 }, { "compressor-amok-limiter", 0 } });
    EXPECT_GT (maxAbsDifference (limited, unlimited), 0.0);
}

TEST (ParameterApplication, ChoiceTextsSelectTheModelOfThatName)
{
    // Internal model indexes: compressors 0 "SLL", 1 "Nevy", 2 "Amok", 3 "Maney", 4 "APY";
    // equaliser topologies 0 Pultey, 1 Maney, 2 Nevy, 3 Sllamok, 4 Apy.
    const std::map<juce::String, int> compressorIndex { { "SLL", 0 }, { "Nevy", 1 }, { "Amok", 2 }, { "Maney", 3 }, { "APY", 4 } };
    const std::map<juce::String, int> eqIndex { { "Pultey", 0 }, { "Maney", 1 }, { "Nevy", 2 }, { "SllAmok", 3 }, { "APY", 4 } };

    ProcessorHarness h;
    h.prepare();
    auto& tree = h.processor.getValueTreeState();
    auto check = [&] (const char* id, const std::map<juce::String, int>& expected, auto readModel) {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id));
        ASSERT_NE (choice, nullptr);
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            h.set (id, (float) i);
            h.processor.markParametersChanging(); // applied at once inside the transition's reset
            auto audio = hotProgramme (4096);
            h.render (audio, 512);
            EXPECT_EQ (readModel (h.processor.getActiveModels()), expected.at (choice->choices[i]))
                << id << " = " << choice->choices[i];
        }
    };
    check ("subcomp-model", compressorIndex, [] (auto m) { return m.subComp; });
    check ("hfcomp-model", compressorIndex, [] (auto m) { return m.hfComp; });
    check ("compressor-model", compressorIndex, [] (auto m) { return m.compressor; });
    check ("eq-model", eqIndex, [] (auto m) { return m.eq; });
    check ("input-circuit-selector", { { "SLL", 0 }, { "Nevy", 1 }, { "Amok", 2 }, { "APY", 3 } },
           [] (auto m) { return m.inputCircuit; });
    check ("inputtransformer-model", { { "M1166", 0 }, { "C9049", 1 }, { "K1166", 2 }, { "L1544", 3 }, { "A2503", 4 } },
           [] (auto m) { return m.inputTransformer; });
}

TEST (ParameterApplication, OverallAmountAtZeroLeavesOnlyTheUnscaledPath)
{
    const auto mixedOut = renderWith ({ { "output-parallel-mix", 0 } });
    const auto byHand = renderWith ({ { "inputtransformer-drive", 0 }, { "outputtransformer-drive", 0 },
                                      { "subcomp-makeup", 0 }, { "subcomp-parallel", 0 }, { "hfcomp-makeup", 0 },
                                      { "hfcomp-parallel", 0 }, { "hfsoftclip-makeup", 0 }, { "hfsoftclip-parallel", 0 },
                                      { "compressor-makeup", 0 }, { "compressor-parallel", 0 }, { "eq-hi-gain", 0 },
                                      { "eq-mid-gain", 0 }, { "eq-midlow-gain", 0 }, { "eq-low-gain", 0 },
                                      { "width-width", 0 }, { "width-space", 0 } });
    EXPECT_EQ (maxAbsDifference (mixedOut, byHand), 0.0);
}

TEST (ParameterApplication, DeviceAgeAndSpreadChangeTheSoundDeterministicallyPerSeed)
{
    for (const char* id : { "output-age", "input-varnex" })
    {
        SCOPED_TRACE (id);
        const float value = std::string (id) == "output-age" ? 3.0f : 0.0f;
        const auto a = renderWith ({ { id, value } }), b = renderWith ({ { id, value } });
        EXPECT_EQ (maxAbsDifference (a, b), 0.0) << "same seed, same settings";
        EXPECT_GT (maxAbsDifference (a, renderWith ({})), 0.0);
    }
}

TEST (ParameterApplication, TwoInstancesWithTheSameSeedAndSettingsAreBitIdentical)
{
    const std::vector<std::pair<const char*, float>> settings { { "input-circuit-selector", 3 }, { "compressor-model", 4 },
                                                                 { "eq-model", 3 }, { "output-oversampling", 2 } };
    EXPECT_EQ (maxAbsDifference (renderWith (settings), renderWith (settings)), 0.0);
}

//==============================================================================
// Direction and size of each main control's effect, seen through the whole processor

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

constexpr double kHostRate = 48000.0;
constexpr double kStageRate = 96000.0; // the stages run at the default 2x oversampling

// A steady tone, in phase on both channels (or, for the width controls, side only: L = -R).
struct Tone
{
    double hz, amplitude;
    bool sideOnly = false;
};

// What a case reads from the output's last quarter second: the tone's level in the mid or the side
// of the output, or the third harmonic relative to the tone in the mid.
enum class Reading { mid, side, thirdHarmonic };

// Everything that would blur one control's effect is neutral: the dynamics stages are off, the
// equaliser is the "SllAmok" circuit (no inductors, no gain coupling) with all gains at 0 dB and
// whole-cycle band frequencies, width and space are 0 and the noise is off.
const Settings kNeutral {
    { "subcomp-enable", 0 }, { "hfcomp-enable", 0 }, { "hfsoftclip-enable", 0 }, { "compressor-enable", 0 },
    { "output-noise-enabled", 0 }, { "eq-model", 1 }, { "eq-hi-gain", 0 }, { "eq-mid-gain", 0 },
    { "eq-low-gain", 0 }, { "eq-midlow-gain", 0 }, { "eq-hi-freq", 8000 }, { "eq-mid-freq", 3000 },
    { "eq-midlow-freq", 600 }, { "eq-low-freq", 100 }, { "width-width", 0 }, { "width-space", 0 },
};

double db (double x) { return 20.0 * std::log10 (std::max (x, 1e-15)); }

double readingOf (const Settings& settings, const Tone& tone, Reading reading)
{
    static std::map<std::string, double> cache; // references shared by several cases render once
    juce::String key;
    for (const auto& [id, value] : settings)
        key << id << "=" << value << ";";
    key << tone.hz << "/" << tone.amplitude << "/" << (int) tone.sideOnly << "/" << (int) reading;
    if (const auto found = cache.find (key.toStdString()); found != cache.end())
        return found->second;

    ProcessorHarness h;
    for (const auto& [id, value] : kNeutral)
        h.set (id, value);
    for (const auto& [id, value] : settings)
        h.set (id, value);
    h.prepare();

    const int length = (int) (0.75 * kHostRate), measured = (int) (0.25 * kHostRate);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double x = tone.amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * tone.hz * i / kHostRate);
        audio.setSample (0, i, (float) x);
        audio.setSample (1, i, (float) (tone.sideOnly ? -x : x));
    }
    h.render (audio, 512);

    std::vector<double> part (static_cast<size_t> (measured));
    for (int i = 0; i < measured; ++i)
    {
        const double l = audio.getSample (0, length - measured + i), r = audio.getSample (1, length - measured + i);
        part[static_cast<size_t> (i)] = reading == Reading::side ? 0.5 * (l - r) : 0.5 * (l + r);
    }
    const double fundamental = toneAmplitude (part, tone.hz, kHostRate);
    const double value = reading == Reading::thirdHarmonic ? db (toneAmplitude (part, 3.0 * tone.hz, kHostRate) / fundamental)
                                                           : db (fundamental);
    cache[key.toStdString()] = value;
    return value;
}

// The digital second-order Butterworth sections of the cut filter at the stage rate, in dB at hz.
double butterworthLowPassDb (double cutoff, double hz)
{
    const double w = std::tan (juce::MathConstants<double>::pi * hz / kStageRate) / std::tan (juce::MathConstants<double>::pi * cutoff / kStageRate);
    return -10.0 * std::log10 (1.0 + std::pow (w, 4.0));
}
double butterworthHighPassDb (double cutoff, double hz) { return butterworthLowPassDb (hz * hz / cutoff, hz); }

// The width stage's mono-sum split at the stage rate: the side minus its one-pole low pass.
double monoSumSplitDb (double monoSumHz, double hz)
{
    const double c = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * monoSumHz / kStageRate);
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / kStageRate);
    return db (std::abs ((1.0 - c) * (1.0 - z1) / (1.0 - (1.0 - c) * z1)));
}

// How much harder the cores are driven at `to` percent than at `from`: the stage scales the drive
// by its role's factor and the core shapes it (a drive above 1 grows by 1.5 (d - 1)^2, bent down
// above 2.629).
double coreDriveRatio (double roleFactor, double from, double to)
{
    auto shaped = [roleFactor] (double percent) {
        const double d = percent * 0.01 * roleFactor;
        if (d <= 1.0)
            return d;
        double c = d + 1.5 * (d - 1.0) * (d - 1.0);
        if (c > 2.629)
            c -= 0.1659 * (c - 2.629) * (c - 2.629);
        return std::min (c, 4.0);
    };
    return shaped (to) / shaped (from);
}

struct Effect
{
    const char* what;
    Settings context;     // shared by the reference and the changed render
    const char* id;       // the control changed
    float value;
    Tone tone;
    Reading reading;
    double low, high;     // window of changed minus reference, in dB
};

const double kQuiet = 0.03;      // -30 dBFS: the transformers and devices are linear enough
const double kNoCut = 1e9;       // an open window end

// Expected changes from the controls' own definitions: gains in dB; the compressor's reduction
// (1 - 1/ratio) per dB above threshold on a hard knee, its input raised by +7 dB before the model;
// a cookbook or state-variable shelf is half its gain at its corner, a bell its full gain at its
// centre; the cuts are 12 dB/oct Butterworth sections; width scales the side by 1 + width, space
// lifts the side at 3 kHz by 3 dB x space; the drive a core receives raises the third harmonic
// relative to the tone about in proportion (hysteresis at moderate level), at most as its square
// (a cubic bend), less a little for the distortion of the stages around it.
const std::vector<Effect> effects {
    { "input trim raises", {}, "input-gain", 6, { 1000, kQuiet }, Reading::mid, 5.5, 6.5 },
    { "input trim lowers", {}, "input-gain", -6, { 1000, kQuiet }, Reading::mid, -6.5, -5.5 },
    { "output gain lowers", {}, "output-gain", -6, { 1000, kQuiet }, Reading::mid, -6.1, -5.9 },
    { "output gain raises", {}, "output-gain", 3, { 1000, kQuiet }, Reading::mid, 2.9, 3.1 },

    // The "SLL" model hears a -6 dBFS tone at its mean rectified level (its detector releases faster
    // than it attacks) after the +7 dB: 0.5 x 2.24 x 2 / pi, about -3 dB, so 3 dB over -6 and 15 over -18.
    { "a lower threshold compresses more", { { "compressor-enable", 1 }, { "compressor-parallel", 100 }, { "compressor-makeup", 0 }, { "compressor-threshold", -6 } },
      "compressor-threshold", -18, { 1000, 0.5 }, Reading::mid, -10.0, -8.0 },
    { "a higher ratio compresses more", { { "compressor-enable", 1 }, { "compressor-parallel", 100 }, { "compressor-makeup", 0 }, { "compressor-threshold", -18 }, { "compressor-ratio", 2 } },
      "compressor-ratio", 8, { 1000, 0.5 }, Reading::mid, -6.5, -4.5 },
    { "parallel 0 gives back the dry level", { { "compressor-enable", 1 }, { "compressor-parallel", 100 }, { "compressor-makeup", 0 }, { "compressor-threshold", -18 } },
      "compressor-parallel", 0, { 1000, 0.5 }, Reading::mid, 10.0, 12.5 },
    { "make-up raises by its dB", { { "compressor-enable", 1 }, { "compressor-parallel", 100 }, { "compressor-makeup", 0 }, { "compressor-threshold", 6 } },
      "compressor-makeup", 6, { 1000, kQuiet }, Reading::mid, 5.8, 6.2 },
    { "low-band make-up lifts its shelf, half at the crossover", { { "subcomp-enable", 1 }, { "subcomp-parallel", 100 }, { "subcomp-makeup", 0 }, { "subcomp-threshold", 6 } },
      "subcomp-makeup", 6, { 80, kQuiet }, Reading::mid, 2.7, 3.3 },
    { "low-band make-up leaves the highs", { { "subcomp-enable", 1 }, { "subcomp-parallel", 100 }, { "subcomp-makeup", 0 }, { "subcomp-threshold", 6 } },
      "subcomp-makeup", 6, { 3000, kQuiet }, Reading::mid, -0.2, 0.2 },
    { "high-band make-up lifts its shelf, half at the crossover", { { "hfcomp-enable", 1 }, { "hfcomp-parallel", 100 }, { "hfcomp-makeup", 0 }, { "hfcomp-threshold", 6 } },
      "hfcomp-makeup", 6, { 6000, kQuiet }, Reading::mid, 2.7, 3.3 },

    { "mid bell boost at its centre", {}, "eq-mid-gain", 8, { 3000, kQuiet }, Reading::mid, 7.7, 8.3 },
    { "mid bell cut at its centre", {}, "eq-mid-gain", -8, { 3000, kQuiet }, Reading::mid, -8.3, -7.7 },
    { "mid bell leaves the lows", {}, "eq-mid-gain", 8, { 100, kQuiet }, Reading::mid, -0.2, 0.2 },
    { "mid-low bell boost at its centre", {}, "eq-midlow-gain", 8, { 600, kQuiet }, Reading::mid, 7.7, 8.3 },
    { "low shelf boost, half at its corner", {}, "eq-low-gain", 8, { 100, kQuiet }, Reading::mid, 3.7, 4.3 },
    { "low shelf cut, half at its corner", {}, "eq-low-gain", -8, { 100, kQuiet }, Reading::mid, -4.3, -3.7 },
    { "high shelf boost, half at its corner", {}, "eq-hi-gain", 8, { 8000, kQuiet }, Reading::mid, 3.7, 4.3 },

    { "high cut at its corner", {}, "filter-highcut", 16000, { 16000, kQuiet }, Reading::mid,
      butterworthLowPassDb (16000, 16000) - 0.3, butterworthLowPassDb (16000, 16000) + 0.3 },
    { "high cut above its corner", {}, "filter-highcut", 16000, { 19000, kQuiet }, Reading::mid,
      butterworthLowPassDb (16000, 19000) - 0.3, butterworthLowPassDb (16000, 19000) + 0.3 },
    { "high cut leaves the mids", {}, "filter-highcut", 16000, { 1000, kQuiet }, Reading::mid, -0.1, 0.1 },
    { "low cut at its corner", {}, "filter-lowcut", 150, { 150, kQuiet }, Reading::mid,
      butterworthHighPassDb (150, 150) - 0.3, butterworthHighPassDb (150, 150) + 0.3 },
    { "low cut below its corner", {}, "filter-lowcut", 150, { 50, kQuiet }, Reading::mid,
      butterworthHighPassDb (150, 50) - 0.5, butterworthHighPassDb (150, 50) + 0.5 },

    { "width widens the side", {}, "width-width", 80, { 1000, kQuiet, true }, Reading::side, db (1.8) - 0.3, db (1.8) + 0.3 },
    { "width narrows the side", {}, "width-width", -50, { 1000, kQuiet, true }, Reading::side, db (0.5) - 0.3, db (0.5) + 0.3 },
    { "width -100 % leaves no side", {}, "width-width", -100, { 1000, kQuiet, true }, Reading::side, -kNoCut, -100.0 },
    { "width leaves the mid", {}, "width-width", 80, { 1000, kQuiet }, Reading::mid, -0.1, 0.1 },
    { "space lifts the side at 3 kHz", {}, "width-space", 80, { 3000, kQuiet, true }, Reading::side, 2.4 - 0.3, 2.4 + 0.3 },
    { "space lowers the side at 3 kHz", {}, "width-space", -80, { 3000, kQuiet, true }, Reading::side, -2.4 - 0.3, -2.4 + 0.3 },
    { "a higher mono-sum removes more low side", {}, "width-monosum", 180, { 40, kQuiet, true }, Reading::side,
      monoSumSplitDb (180, 40) - monoSumSplitDb (75, 40) - 0.4, monoSumSplitDb (180, 40) - monoSumSplitDb (75, 40) + 0.4 },

    { "input transformer drive distorts more", { { "inputtransformer-drive", 110 }, { "outputtransformer-enable", 0 } },
      "inputtransformer-drive", 200, { 48, 0.3 }, Reading::thirdHarmonic,
      db (coreDriveRatio (1.14, 110, 200)) - 1.0, 2.0 * db (coreDriveRatio (1.14, 110, 200)) + 3.0 },
    { "output transformer drive distorts more", { { "outputtransformer-model", 0 }, { "outputtransformer-drive", 120 }, { "inputtransformer-enable", 0 } },
      "outputtransformer-drive", 200, { 48, 0.3 }, Reading::thirdHarmonic,
      db (coreDriveRatio (0.88, 120, 200)) - 1.0, 2.0 * db (coreDriveRatio (0.88, 120, 200)) + 3.0 },
};
} // namespace

TEST (ParameterApplication, EachControlMovesTheSoundTheRightWayByAboutItsAmount)
{
    for (const auto& e : effects)
    {
        SCOPED_TRACE (e.what);
        auto changed = e.context;
        changed.push_back ({ e.id, e.value });
        const double change = readingOf (changed, e.tone, e.reading) - readingOf (e.context, e.tone, e.reading);
        EXPECT_GE (change, e.low) << e.id << " = " << e.value;
        EXPECT_LE (change, e.high) << e.id << " = " << e.value;
    }
}
