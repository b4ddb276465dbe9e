/*
 * Works out where each mark of a printed knob scale goes and what it reads. The knob table is
 * built once, on first use: a literal list gives ids, units and marks, and the plug-in's
 * parameters and the editor's knob specs supply the ranges and angles. knobParameter finds an
 * entry, whose angleForValue places a value by way of toNormalised, while formatMark writes its
 * text. The VU scale has a mapping of its own that does not use the table.
 */
#include "Controls.h"

#include "gui/GuiConfig.h"
#include "processor/ParameterLayout.h"

#include <cmath>
#include <map>

namespace velmar::skingen
{
namespace
{
// The ranges and defaults come from the plug-in's own parameters and the image and pointer angles
// from the editor's knob table, so each printed scale lands under the pointer the editor turns.
std::vector<KnobParameter> withHostRangesAndEditorAngles (std::vector<KnobParameter> table)
{
    // Indexed by ID for the loop below. The map owns the parameters, which are needed only while
    // the table is filled and are deleted on return.
    std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> host;
    for (auto& parameter : createParameters())
        host[parameter->getParameterID()] = std::move (parameter);

    for (auto& p : table)
    {
        // An unknown ID makes operator[] add an empty entry, so the pointer is null. Debug builds
        // then stop at the assertion; in others the knob keeps the range it came with.
        const auto* parameter = host[p.id].get();
        jassert (parameter != nullptr);
        if (parameter != nullptr)
        {
            const auto& range = parameter->getNormalisableRange();
            p.start = range.start;
            p.end = range.end;
            p.skew = range.skew;
            // JUCE reports the default as a value from 0 to 1; the table keeps it in the
            // parameter's own units, like start and end.
            p.defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        }

        const auto* spec = gui::findKnobSpec (p.id);
        jassert (spec != nullptr);
        if (spec == nullptr)
            continue;
        p.imageAngleDeg = spec->imageAngleDeg;
        p.minAngleDeg = spec->minAngleDeg;
        p.maxAngleDeg = spec->maxAngleDeg;
    }
    return table;
}

const std::vector<KnobParameter>& knobParameters()
{
    using U = Unit;
    // id, unit, printed marks; the ranges are the host's and the pointer angles the editor's
    static const std::vector<KnobParameter> table = withHostRangesAndEditorAngles ({
        { "input-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "output-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "inputtransformer-drive", U::percent, { 0, 50, 100, 150, 200 } },
        { "outputtransformer-drive", U::percent, { 0, 50, 100, 150, 200 } },
        { "filter-highcut", U::hertz, { 16000, 17500, 19000, 20500, 22000 } },
        { "filter-lowcut", U::hertz, { 15, 50, 100, 150, 200 } },
        { "subcomp-threshold", U::decibel, { -18, -12, -6, 0, 6 } },
        { "subcomp-xover", U::hertz, { 40, 100, 150, 200, 250 } },
        { "subcomp-attack", U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "subcomp-release", U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "subcomp-makeup", U::decibel, { -12, -6, 0, 6, 12 } },
        { "subcomp-ratio", U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "subcomp-parallel", U::percent, { 0, 25, 50, 75, 100 } },
        { "hfcomp-threshold", U::decibel, { -18, -12, -6, 0, 6 } },
        { "hfcomp-xover", U::hertz, { 6000, 9500, 13000, 16500, 20000 } },
        { "hfcomp-attack", U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "hfcomp-release", U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "hfcomp-makeup", U::decibel, { -12, -6, 0, 6, 12 } },
        { "hfcomp-ratio", U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "hfcomp-parallel", U::percent, { 0, 25, 50, 75, 100 } },
        { "hfsoftclip-threshold", U::decibel, { -18, -12, -6, 0, 6 } },
        { "hfsoftclip-xover", U::hertz, { 6000, 10000, 14000, 18000, 22000 } },
        { "hfsoftclip-makeup", U::decibel, { -12, -6, 0, 6, 12 } },
        { "hfsoftclip-parallel", U::percent, { 0, 25, 50, 75, 100 } },
        { "compressor-threshold", U::decibel, { -18, -12, -6, 0, 6 } },
        { "compressor-xover", U::hertz, { 20, 100, 200, 300, 400 } },
        { "compressor-attack", U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "compressor-release", U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "compressor-makeup", U::decibel, { -12, -6, 0, 6, 12 } },
        { "compressor-ratio", U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "compressor-parallel", U::percent, { 0, 25, 50, 75, 100 } },
        { "eq-hi-freq", U::hertz, { 4000, 7500, 11000, 14500, 18000 } },
        { "eq-hi-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-mid-freq", U::hertz, { 200, 3000, 6000, 9000, 12000 } },
        { "eq-midlow-freq", U::hertz, { 200, 3000, 6000, 9000, 12000 } },
        { "eq-midlow-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-mid-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-low-freq", U::hertz, { 20, 100, 200, 300, 400 } },
        { "eq-low-gain", U::decibel, { -12, -6, 0, 6, 12 } },
        { "width-width", U::percent, { -100, -50, 0, 50, 100 } },
        { "width-space", U::percent, { -100, -50, 0, 50, 100 } },
        { "width-monosum", U::hertz, { 20, 50, 100, 150, 200 } },
        { "output-parallel-mix", U::percent, { 0, 25, 50, 75, 100 } },
    });
    return table;
}
} // namespace

float KnobParameter::toNormalised (float value) const
{
    // Needs start and end to differ. Values outside the range are held at its limits, so a mark
    // can't land beyond the pointer's travel.
    const auto proportion = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));
    // The same curve as a JUCE range with a plain skew. With a skew of 0.5, a quarter of the way
    // along the range becomes 0.25 ^ 0.5 = 0.5, the middle of the travel.
    return skew == 1.0f ? proportion : std::pow (proportion, skew);
}

float KnobParameter::angleForValue (float value) const
{
    // The editor's mapping: each half of the travel is linear in the normalised value, so the middle of
    // the range always points straight up whatever the two limits are.
    const auto v = toNormalised (value);
    // With limits of -140 and 140 degrees, v = 0.75 gives 0.25 * 2 * 140 = 70 and v = 0.25 gives
    // -140 * 0.5 = -70. At 0.5 the second branch yields 0.
    return v > 0.5f ? (v - 0.5f) * 2.0f * maxAngleDeg : minAngleDeg * (1.0f - 2.0f * v);
}

// The reference points into the static table and stays valid until the program ends. An unknown ID
// stops a debug build and otherwise yields the first knob, so there is always an entry to refer
// to.
const KnobParameter& knobParameter (const juce::String& id)
{
    for (auto& p : knobParameters())
        if (id == p.id)
            return p;
    jassertfalse;
    return knobParameters().front();
}

juce::String unitText (Unit unit)
{
    switch (unit)
    {
        case Unit::decibel: return "dB";
        case Unit::percent: return "%";
        case Unit::hertz: return "Hz";
        case Unit::milliseconds: return "ms";
        case Unit::ratio: return ":1";
    }
    return {};
}

// Gives the number with at most one decimal, shortened from 1000 up for hertz and milliseconds:
// 17500 Hz reads "17.5k", 1000 ms reads "1s". Gains above zero get a plus sign, so 6 dB reads
// "+6", while 0 stays "0".
juce::String formatMark (const KnobParameter& p, float value)
{
    auto trimmed = [] (float v, int decimals)
    {
        auto text = juce::String (v, decimals);
        // Zeros are cut only when there is a decimal point, as those of a whole number such as 100
        // are part of its value. "16.0" loses the zero first and then the point.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text;
    };

    if (p.unit == Unit::hertz && value >= 1000.0f)
        return trimmed (value / 1000.0f, 1) + "k";
    if (p.unit == Unit::milliseconds && value >= 1000.0f)
        return trimmed (value / 1000.0f, 1) + "s";
    if (p.unit == Unit::decibel && value > 0.0f)
        return "+" + trimmed (value, 1);
    return trimmed (value, 1);
}

float vuAngleForDb (float db)
{
    // Linear in dB over the needle's -20..+3 dB travel, as the needle widget turns it.
    const auto clamped = juce::jlimit (-20.0f, 3.0f, db);
    // 23 is the span from -20 to +3 dB. A reading of -8.5 dB gives 11.5 / 23 = 0.5, halfway
    // between the two end angles; readings beyond the ends rest on them.
    return vuMinAngleDeg + (vuMaxAngleDeg - vuMinAngleDeg) * (clamped + 20.0f) / 23.0f;
}

const juce::StringArray& transformerModels()
{
    static const juce::StringArray names { "M1166", "C9049", "K1166", "L1544", "A2503" };
    return names;
}
} // namespace velmar::skingen
