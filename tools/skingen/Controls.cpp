#include "Controls.h"

#include "gui/GuiConfig.h"

#include <cmath>
#include <map>

namespace velmar::skingen
{
namespace
{
constexpr float ratioSkew = 0.46331263f;

// The image and pointer angles come from the editor's knob table, so each printed scale lands under
// the pointer the editor turns.
std::vector<KnobParameter> withEditorAngles (std::vector<KnobParameter> table)
{
    for (auto& p : table)
    {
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
    // id, start, end, skew, default, unit, printed marks; the pointer angles are the editor's own
    static const std::vector<KnobParameter> table = withEditorAngles ({
        { "input-gain", -12, 12, 1, 0, U::decibel, { -12, -6, 0, 6, 12 } },
        { "output-gain", -12, 12, 1, 0, U::decibel, { -12, -6, 0, 6, 12 } },
        { "inputtransformer-drive", 0, 200, 1, 110, U::percent, { 0, 50, 100, 150, 200 } },
        { "outputtransformer-drive", 0, 200, 1, 120, U::percent, { 0, 50, 100, 150, 200 } },
        { "filter-highcut", 16000, 22000, 1, 22000, U::hertz, { 16000, 17500, 19000, 20500, 22000 } },
        { "filter-lowcut", 15, 200, 1, 15, U::hertz, { 15, 50, 100, 150, 200 } },
        { "subcomp-threshold", -18, 6, 1, -7.5f, U::decibel, { -18, -12, -6, 0, 6 } },
        { "subcomp-xover", 40, 250, 1, 80, U::hertz, { 40, 100, 150, 200, 250 } },
        { "subcomp-attack", 1, 500, 1, 50, U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "subcomp-release", 1, 1000, 1, 20, U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "subcomp-makeup", -12, 12, 1, 1.2f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "subcomp-ratio", 1, 12, ratioSkew, 3, U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "subcomp-parallel", 0, 100, 1, 90, U::percent, { 0, 25, 50, 75, 100 } },
        { "hfcomp-threshold", -18, 6, 1, -7.5f, U::decibel, { -18, -12, -6, 0, 6 } },
        { "hfcomp-xover", 6000, 20000, 1, 6000, U::hertz, { 6000, 9500, 13000, 16500, 20000 } },
        { "hfcomp-attack", 1, 500, 1, 5, U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "hfcomp-release", 1, 1000, 1, 50, U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "hfcomp-makeup", -12, 12, 1, 0.5f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "hfcomp-ratio", 1, 12, ratioSkew, 4, U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "hfcomp-parallel", 0, 100, 1, 90, U::percent, { 0, 25, 50, 75, 100 } },
        { "hfsoftclip-threshold", -18, 6, 1, -1.5f, U::decibel, { -18, -12, -6, 0, 6 } },
        { "hfsoftclip-xover", 6000, 22000, 1, 6000, U::hertz, { 6000, 10000, 14000, 18000, 22000 } },
        { "hfsoftclip-makeup", -12, 12, 1, 0.2f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "hfsoftclip-parallel", 0, 100, 1, 80, U::percent, { 0, 25, 50, 75, 100 } },
        { "compressor-threshold", -18, 6, 1, -8.5f, U::decibel, { -18, -12, -6, 0, 6 } },
        { "compressor-xover", 20, 400, 1, 120, U::hertz, { 20, 100, 200, 300, 400 } },
        { "compressor-attack", 1, 500, 1, 80, U::milliseconds, { 1, 125, 250, 375, 500 } },
        { "compressor-release", 1, 1000, 1, 30, U::milliseconds, { 1, 250, 500, 750, 1000 } },
        { "compressor-makeup", -12, 12, 1, 0.4f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "compressor-ratio", 1, 12, ratioSkew, 4, U::ratio, { 1, 2, 3.5f, 6, 12 } },
        { "compressor-parallel", 0, 100, 1, 90, U::percent, { 0, 25, 50, 75, 100 } },
        { "eq-hi-freq", 4000, 18000, 1, 5000, U::hertz, { 4000, 7500, 11000, 14500, 18000 } },
        { "eq-hi-gain", -12, 12, 1, 0.7f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-mid-freq", 200, 12000, 1, 3150, U::hertz, { 200, 3000, 6000, 9000, 12000 } },
        { "eq-midlow-freq", 200, 12000, 1, 630, U::hertz, { 200, 3000, 6000, 9000, 12000 } },
        { "eq-midlow-gain", -12, 12, 1, 0, U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-mid-gain", -12, 12, 1, -0.2f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "eq-low-freq", 20, 400, 1, 100, U::hertz, { 20, 100, 200, 300, 400 } },
        { "eq-low-gain", -12, 12, 1, 0.3f, U::decibel, { -12, -6, 0, 6, 12 } },
        { "width-width", -100, 100, 1, 10, U::percent, { -100, -50, 0, 50, 100 } },
        { "width-space", -100, 100, 1, 10, U::percent, { -100, -50, 0, 50, 100 } },
        { "width-monosum", 20, 200, 1, 75, U::hertz, { 20, 50, 100, 150, 200 } },
        { "output-parallel-mix", 0, 100, 1, 100, U::percent, { 0, 25, 50, 75, 100 } },
    });
    return table;
}
} // namespace

float KnobParameter::toNormalised (float value) const
{
    const auto proportion = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));
    return skew == 1.0f ? proportion : std::pow (proportion, skew);
}

float KnobParameter::angleForValue (float value) const
{
    // The editor's mapping: each half of the travel is linear in the normalised value, so the middle of
    // the range always points straight up whatever the two limits are.
    const auto v = toNormalised (value);
    return v > 0.5f ? (v - 0.5f) * 2.0f * maxAngleDeg : minAngleDeg * (1.0f - 2.0f * v);
}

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

juce::String formatMark (const KnobParameter& p, float value)
{
    auto trimmed = [] (float v, int decimals)
    {
        auto text = juce::String (v, decimals);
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
    return vuMinAngleDeg + (vuMaxAngleDeg - vuMinAngleDeg) * (clamped + 20.0f) / 23.0f;
}

const juce::StringArray& transformerModels()
{
    static const juce::StringArray names { "M1166", "C9049", "K1166", "L1544", "A2503" };
    return names;
}
} // namespace velmar::skingen
