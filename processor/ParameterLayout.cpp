/*
 * Builds the plugin's parameters as one ordered list, from which the host's layout is made. Small
 * helpers wrap each JUCE parameter type and append to the list, so the order of the calls is the
 * order of the parameters. The ids are what the rest of the program and saved states look values
 * up by. Choice parameters deliver only an index, so the order of their entries has to agree with
 * the mapping in applyParametersToDsp. The defaults given here are in the parameters' own units,
 * not normalised.
 */
#include "processor/ParameterLayout.h"

#include <cmath>

namespace velmar
{
namespace
{
    using Layout = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    // JUCE's version hint, shared by all parameters here; Audio Unit hosts rely on it for
    // parameter ordering, so a parameter added in a later release needs a higher hint than the
    // existing ones.
    constexpr int versionHint = 1;

    juce::ParameterID pid (const char* id) { return { id, versionHint }; }

    // A skew of 1 is a linear control. The step is also the grid to which values snap: with 0.1,
    // an entered 1.24 becomes 1.2.
    void addFloat (Layout& layout, const char* id, const char* name,
                   float start, float end, float step, float defaultValue, float skew = 1.0f)
    {
        layout.push_back (std::make_unique<juce::AudioParameterFloat> (
            pid (id), name, juce::NormalisableRange<float> (start, end, step, skew), defaultValue));
    }

    // Ratios run from 1 to 12 with the geometric mean, about 3.46, at half travel, so the low
    // ratios get as much room as the high ones.
    void addRatio (Layout& layout, const char* id, const char* name, float defaultValue)
    {
        addFloat (layout, id, name, 1.0f, 12.0f, 0.1f, defaultValue, geometricMidSkew (1.0f, 12.0f));
    }

    // The value is the position in choices. Reordering or inserting entries changes what a saved
    // index means, and the model tables in applyParametersToDsp would have to change too.
    void addChoice (Layout& layout, const char* id, const char* name,
                    const juce::StringArray& choices, int defaultIndex)
    {
        layout.push_back (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
    }

    void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
    {
        layout.push_back (std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue));
    }

    // Section switches change other parameters through the master switch, hence the meta flag.
    void addSwitch (Layout& layout, const char* id, const char* name)
    {
        // Section switches have no default argument because each of them starts switched on.
        layout.push_back (std::make_unique<juce::AudioParameterBool> (
            pid (id), name, true, juce::AudioParameterBoolAttributes().withMeta (true)));
    }

    // Shared by the input and the output transformer. The index reaches setModel without a mapping
    // table, so this order is the internal model order.
    const juce::StringArray transformerModels { "M1166", "C9049", "K1166", "L1544", "A2503" };
} // namespace

// JUCE maps a value to travel as ((value - start) / (end - start)) ^ skew; setting that to 0.5 for
// the centre and solving gives the quotient of logarithms. For 1..12 the centre is 3.464, its
// linear position 2.464 / 11 = 0.224, and the skew 0.693 / 1.496 = 0.463. It needs 0 < start <
// end: equal ends would divide by zero.
float geometricMidSkew (float start, float end)
{
    const double centre = std::sqrt ((double) start * (double) end);
    return (float) (std::log (0.5) / std::log ((centre - start) / ((double) end - start)));
}

// The caller owns the returned parameters. Each call builds a fresh set, so a reader of ranges
// shares nothing with a running processor.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    Layout l;

    addFloat  (l, "input-gain", "Input Gain", -12.0f, 12.0f, 0.1f, 0.0f);
    // The index is used directly as the circuit number; the last entry, 3, is the one for which
    // applyCircuit turns on the fixed transformer.
    addChoice (l, "input-circuit-selector", "Circuit", { "SLL", "Nevy", "Amok", "APY" }, 0);
    addChoice (l, "input-varnex", "Varnex", { "A", "B", "C" }, 2);
    addSwitch (l, "input-enable", "Input On");

    addChoice (l, "inputtransformer-model", "Input TX Model", transformerModels, 2);
    addFloat  (l, "inputtransformer-drive", "Input TX Drive", 0.0f, 200.0f, 1.0f, 110.0f);
    addSwitch (l, "inputtransformer-enable", "Input TX On");

    // Both filter corners start at the outer end of their range, 22000 and 15.
    addFloat  (l, "filter-highcut", "Filter Highcut", 16000.0f, 22000.0f, 1.0f, 22000.0f);
    addFloat  (l, "filter-lowcut", "Filter Lowcut", 15.0f, 200.0f, 1.0f, 15.0f);
    addBool   (l, "filter-sharp", "Filter Sharp", false);
    // This order is the filter's internal one, unlike the EQ's list below, which holds the same
    // names in another order.
    addChoice (l, "filter-model", "Filter Model", { "Pultey", "Maney", "SllAmok", "Nevy", "APY" }, 0);
    addBool   (l, "filter-pretx", "Filter Pre TX", false);
    addSwitch (l, "filter-enable", "Filter On");

    addFloat  (l, "subcomp-threshold", "Sub Threshold", -18.0f, 6.0f, 0.1f, -7.5f);
    addFloat  (l, "subcomp-xover", "Sub Xover", 40.0f, 250.0f, 1.0f, 80.0f);
    addFloat  (l, "subcomp-attack", "Sub Attack", 1.0f, 500.0f, 1.0f, 50.0f);
    addFloat  (l, "subcomp-release", "Sub Release", 1.0f, 1000.0f, 1.0f, 20.0f);
    addFloat  (l, "subcomp-makeup", "Sub Makeup", -12.0f, 12.0f, 0.1f, 1.2f);
    addFloat  (l, "subcomp-parallel", "Sub Parallel", 0.0f, 100.0f, 1.0f, 90.0f);
    addRatio  (l, "subcomp-ratio", "Sub Ratio", 3.0f);
    addBool   (l, "subcomp-soft", "Sub Soft", true);
    addChoice (l, "subcomp-model", "Sub Model", { "SLL", "Nevy", "Amok", "Maney", "APY" }, 0);
    addBool   (l, "subcomp-postcomp", "Sub Post Comp", false);
    addSwitch (l, "subcomp-enable", "Sub On");

    addFloat  (l, "hfcomp-threshold", "HF Threshold", -18.0f, 6.0f, 0.1f, -7.5f);
    addFloat  (l, "hfcomp-xover", "HF Xover", 6000.0f, 20000.0f, 1.0f, 6000.0f);
    addFloat  (l, "hfcomp-attack", "HF Attack", 1.0f, 500.0f, 1.0f, 5.0f);
    addFloat  (l, "hfcomp-release", "HF Release", 1.0f, 1000.0f, 1.0f, 50.0f);
    addFloat  (l, "hfcomp-makeup", "HF Makeup", -12.0f, 12.0f, 0.1f, 0.5f);
    addFloat  (l, "hfcomp-parallel", "HF Parallel", 0.0f, 100.0f, 1.0f, 90.0f);
    addRatio  (l, "hfcomp-ratio", "HF Ratio", 4.0f);
    addBool   (l, "hfcomp-soft", "HF Soft", true);
    // Default 3 is "SLL" in this list, the same model as default 0 in the sub compressor's list.
    addChoice (l, "hfcomp-model", "HF Model", { "Nevy", "Amok", "Maney", "SLL", "APY" }, 3);
    addBool   (l, "hfcomp-postcomp", "HF Post Comp", false);
    addSwitch (l, "hfcomp-enable", "HF On");

    addFloat  (l, "hfsoftclip-threshold", "HFSC Threshold", -18.0f, 6.0f, 0.1f, -1.5f);
    addFloat  (l, "hfsoftclip-xover", "HFSC Xover", 6000.0f, 22000.0f, 1.0f, 6000.0f);
    addFloat  (l, "hfsoftclip-makeup", "HFSC Makeup", -12.0f, 12.0f, 0.1f, 0.2f);
    addFloat  (l, "hfsoftclip-parallel", "HFSC Parallel", 0.0f, 100.0f, 1.0f, 80.0f);
    addChoice (l, "hfsoftclip-model", "HFSC Model", { "Tube", "DPX" }, 1);
    addBool   (l, "hfsoftclip-soft", "HFSC Soft", true);
    addBool   (l, "hfsoftclip-postcomp", "HFSC Post Comp", false);
    addSwitch (l, "hfsoftclip-enable", "HFSC On");

    addFloat  (l, "compressor-threshold", "Comp Threshold", -18.0f, 6.0f, 0.1f, -8.5f);
    addFloat  (l, "compressor-xover", "Comp Xover", 20.0f, 400.0f, 1.0f, 120.0f);
    addFloat  (l, "compressor-attack", "Comp Attack", 1.0f, 500.0f, 1.0f, 80.0f);
    addFloat  (l, "compressor-release", "Comp Release", 1.0f, 1000.0f, 1.0f, 30.0f);
    addFloat  (l, "compressor-makeup", "Comp Makeup", -12.0f, 12.0f, 0.1f, 0.4f);
    addFloat  (l, "compressor-parallel", "Comp Parallel", 0.0f, 100.0f, 1.0f, 90.0f);
    addRatio  (l, "compressor-ratio", "Comp Ratio", 4.0f);
    addBool   (l, "compressor-soft", "Comp Soft", false);
    addChoice (l, "compressor-model", "Comp Model", { "Maney", "SLL", "Nevy", "Amok", "APY" }, 1);
    addSwitch (l, "compressor-enable", "Comp On");

    addFloat  (l, "eq-hi-freq", "EQ Hi Freq", 4000.0f, 18000.0f, 1.0f, 5000.0f);
    addFloat  (l, "eq-hi-gain", "EQ Hi Gain", -12.0f, 12.0f, 0.1f, 0.7f);
    addFloat  (l, "eq-mid-freq", "EQ Mid High Freq", 200.0f, 12000.0f, 1.0f, 3150.0f);
    addFloat  (l, "eq-mid-gain", "EQ Mid High Gain", -12.0f, 12.0f, 0.1f, -0.2f);
    // Both mid bands cover 200 to 12000, and nothing here keeps the lower one below the upper one.
    addFloat  (l, "eq-midlow-freq", "EQ Mid Low Freq", 200.0f, 12000.0f, 1.0f, 630.0f);
    addFloat  (l, "eq-midlow-gain", "EQ Mid Low Gain", -12.0f, 12.0f, 0.1f, 0.0f);
    addFloat  (l, "eq-low-freq", "EQ Low Freq", 20.0f, 400.0f, 1.0f, 100.0f);
    addFloat  (l, "eq-low-gain", "EQ Low Gain", -12.0f, 12.0f, 0.1f, 0.3f);
    addBool   (l, "eq-sharp", "EQ Sharp", false);
    addChoice (l, "eq-model", "EQ Model", { "Maney", "SllAmok", "Nevy", "Pultey", "APY" }, 0);
    addBool   (l, "eq-precomp", "EQ Pre Comp", false);
    addSwitch (l, "eq-enable", "EQ On");

    addFloat  (l, "width-width", "Width", -100.0f, 100.0f, 1.0f, 10.0f);
    // Width and space are bipolar, with 0 as the neutral middle.
    addFloat  (l, "width-space", "Space", -100.0f, 100.0f, 1.0f, 10.0f);
    addFloat  (l, "width-monosum", "Mono Sum", 20.0f, 200.0f, 1.0f, 75.0f);
    addSwitch (l, "width-enable", "Width On");

    addChoice (l, "outputtransformer-model", "Output TX Model", transformerModels, 3);
    addFloat  (l, "outputtransformer-drive", "Output TX Drive", 0.0f, 200.0f, 1.0f, 120.0f);
    addSwitch (l, "outputtransformer-enable", "Output TX On");

    addChoice (l, "output-termination", "Output Termination", { "600", "150", "OPEN" }, 0);
    addFloat  (l, "output-gain", "Output Gain", -12.0f, 12.0f, 0.1f, 0.0f);
    addBool   (l, "output-autogain", "AutoGain", false);
    // Index 0 is 2x. setStateInformation requests index + 1, so the entries count as 1 to 4 there.
    addChoice (l, "output-oversampling", "Oversampling", { "2x", "4x", "8x", "16x" }, 0);
    addFloat  (l, "output-parallel-mix", "Output Parallel Mix", 0.0f, 100.0f, 1.0f, 100.0f);
    addBool   (l, "output-noise-enabled", "Noise On", true);
    addBool   (l, "output-mains-60hz", "Mains 60Hz", false);
    // The labels count from 1 and the index from 0: default index 1 shows "2" and selects age row
    // 1.
    addChoice (l, "output-age", "Device Age", { "1", "2", "3", "4" }, 1);

    // The links sit after the output section, not beside their stages. Moving them would shift the
    // position of the parameters in between.
    addBool   (l, "subcomp-link", "Sub Link", true);
    addBool   (l, "hfcomp-link", "HF Link", true);
    addBool   (l, "hfsoftclip-link", "HFSC Link", true);
    addBool   (l, "compressor-link", "Comp Link", true);
    addBool   (l, "compressor-amok-limiter", "Amok Limiter", true);

    return l;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The layout takes the parameters over from the vector through the iterators, since unique
    // pointers can only be moved; the vector is left with empty pointers and is then discarded.
    auto parameters = createParameters();
    return { parameters.begin(), parameters.end() };
}
} // namespace velmar
