// Checks that every parameter reaches the sound: rendered through the processor, each change from
// its default moves the output (or, where the design says a parameter must not, leaves it bit-identical).
#include "tests/common/ExpectedParameters.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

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
