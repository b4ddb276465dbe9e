// The knob, selector and VU tables every editor shares, and "gui_controls.json", which adjusts the
// knob angles and gives each skin its VU geometry.
#include "gui/GuiConfig.h"

#include <cmath>
#include <string>
#include <unordered_map>

namespace velmar::gui
{
namespace
{
    // Builds a new table on each call, so resetGuiControls gets the original values even after
    // loadGuiControls has edited the live one. An image angle equal to an end of the range means
    // the picture shows the knob at that end: "filter-highcut" is drawn at 135, its maximum, and
    // "filter-lowcut" at -135, its minimum.
    std::vector<KnobSpec> builtInKnobSpecs()
    {
        // Plain literals let the rows be constexpr; the juce::String members come into being when
        // a row is copied into a KnobSpec.
        struct Row { const char* id; float image, min, max; const char* suffix; int decimals; bool freq; };
        static constexpr Row rows[] = {
            { "input-gain", 0, -130, 130, " dB", 1, false },
            { "output-gain", 0, -130, 130, " dB", 1, false },
            { "inputtransformer-drive", -135, -135, 135, " %", 0, false },
            { "outputtransformer-drive", -135, -135, 135, " %", 0, false },
            { "filter-highcut", 135, -155, 135, "", 2, true },
            { "filter-lowcut", -135, -135, 155, "", 0, true },
            { "subcomp-threshold", 0, -160, 140, " dB", 1, false },
            { "subcomp-xover", 0, -160, 140, "", 0, true },
            { "subcomp-attack", 0, -160, 140, " ms", 0, false },
            { "subcomp-release", 0, -160, 140, " ms", 0, false },
            { "subcomp-makeup", 0, -160, 140, " dB", 1, false },
            { "subcomp-ratio", 0, -150, 150, ":1", 1, false },
            { "subcomp-parallel", 0, -160, 140, " %", 0, false },
            { "hfcomp-threshold", 0, -160, 140, " dB", 1, false },
            { "hfcomp-xover", 0, -160, 140, "", 0, true },
            { "hfcomp-attack", 0, -160, 140, " ms", 0, false },
            { "hfcomp-release", 0, -160, 140, " ms", 0, false },
            { "hfcomp-makeup", 0, -160, 140, " dB", 1, false },
            { "hfcomp-ratio", 0, -150, 150, ":1", 1, false },
            { "hfcomp-parallel", 0, -160, 140, " %", 0, false },
            { "hfsoftclip-threshold", 0, -160, 140, " dB", 1, false },
            { "hfsoftclip-xover", 0, -160, 140, "", 0, true },
            { "hfsoftclip-makeup", 0, -160, 140, " dB", 1, false },
            { "hfsoftclip-parallel", 0, -160, 140, " %", 0, false },
            { "compressor-threshold", 0, -160, 140, " dB", 1, false },
            { "compressor-xover", 0, -160, 140, "", 0, true },
            { "compressor-attack", 0, -160, 140, " ms", 0, false },
            { "compressor-release", 0, -160, 140, " ms", 0, false },
            { "compressor-makeup", 0, -160, 140, " dB", 1, false },
            { "compressor-ratio", 0, -150, 150, ":1", 1, false },
            { "compressor-parallel", 0, -160, 140, " %", 0, false },
            { "eq-hi-freq", 0, -160, 140, "", 0, true },
            { "eq-hi-gain", 0, -160, 140, " dB", 1, false },
            { "eq-mid-freq", 0, -160, 140, "", 0, true },
            { "eq-midlow-freq", 0, -160, 140, "", 0, true },
            { "eq-midlow-gain", 0, -160, 140, " dB", 1, false },
            { "eq-mid-gain", 0, -160, 140, " dB", 1, false },
            { "eq-low-freq", 0, -160, 140, "", 0, true },
            { "eq-low-gain", 0, -160, 140, " dB", 1, false },
            { "width-width", 0, -140, 150, " %", 0, false },
            { "width-space", 0, -140, 150, " %", 0, false },
            { "width-monosum", 0, -140, 150, "", 0, true },
            { "output-parallel-mix", 135, -135, 135, " %", 0, false },
        };

        std::vector<KnobSpec> specs;
        specs.reserve (std::size (rows));
        // The id fills both paramId and knobName, so in this table the JSON key of a knob is also
        // its parameter id.
        for (const auto& r : rows)
            specs.push_back ({ r.id, r.id, r.image, r.min, r.max, r.suffix, r.decimals, r.freq });
        return specs;
    }

    // The framework counts arrays as objects too; a JSON object here means one with properties.
    const juce::NamedValueSet* propertiesOf (const juce::var& value)
    {
        // The result points into the object that the var refers to, so it is valid only while
        // something still holds that object.
        if (auto* object = value.getDynamicObject())
            return &object->getProperties();
        return nullptr;
    }

    std::vector<KnobSpec>& knobSpecs()
    {
        // Built on first use, so callers do not depend on the order of static initialisation. The
        // reference is mutable because loading and resetting change this one table in place.
        static std::vector<KnobSpec> specs = builtInKnobSpecs();
        return specs;
    }

    std::unordered_map<std::string, VuGeometry>& vuGeometryBySkin()
    {
        static std::unordered_map<std::string, VuGeometry> map;
        return map;
    }

    // A present, finite number (after narrowing to float) replaces the field; anything else leaves it.
    void overrideFrom (const juce::var& object, const char* name, float& field)
    {
        if (! object.hasProperty (name))
            return;
        // The check follows the narrowing because 1e39 is finite as a double but too large for a
        // float.
        const auto number = (float) (double) object.getProperty (name, {});
        if (std::isfinite (number))
            field = number;
    }

    VuGeometry readVuGeometry (const juce::var& object)
    {
        // Starts from the struct's defaults, so an entry that gives only maxAngleDeg 90 yields a
        // sweep from 0 to 90 with the pivot offsets still at 25 and 7.
        VuGeometry g;
        overrideFrom (object, "minAngleDeg", g.minAngleDeg);
        overrideFrom (object, "maxAngleDeg", g.maxAngleDeg);
        overrideFrom (object, "inputPivotOffsetX", g.inputPivotOffsetX);
        overrideFrom (object, "inputPivotOffsetY", g.inputPivotOffsetY);
        overrideFrom (object, "outputPivotOffsetX", g.outputPivotOffsetX);
        overrideFrom (object, "outputPivotOffsetY", g.outputPivotOffsetY);
        return g;
    }
} // namespace

// Shows the live table, including any overrides loaded so far.
const std::vector<KnobSpec>& getKnobSpecs()
{
    return knobSpecs();
}

const std::vector<SelectorSpec>& getSelectorSpecs()
{
    // Unlike the knob table this one is const, so neither the JSON file nor a reset alters it. The
    // position of an angle is the choice index, not its place around the dial: choice 2 of
    // "input-circuit-selector" points to 125 and choice 3 to -125. Reordering the angles would
    // make the pointer show the wrong choice.
    static const std::vector<SelectorSpec> specs {
        { "input-circuit-selector", "input-circuit-selector", { -55.0f, 55.0f, 125.0f, -125.0f } },
        { "filter-model", "filter-model-selector", { -70.0f, 70.0f, 120.0f, -120.0f, 0.0f } },
        { "subcomp-model", "subcomp-model-selector", { -70.0f, 70.0f, 120.0f, -120.0f, 0.0f } },
        { "hfcomp-model", "hfcomp-model-selector", { 70.0f, 120.0f, -120.0f, -70.0f, 0.0f } },
        { "compressor-model", "compressor-model-selector", { -120.0f, -70.0f, 70.0f, 120.0f, 0.0f } },
        { "eq-model", "eq-model-selector", { 70.0f, 120.0f, -120.0f, -70.0f, 0.0f } },
    };
    return specs;
}

void resetGuiControls()
{
    // The assignment replaces the elements, so pointers obtained earlier from findKnobSpec must
    // not be used afterwards. The reference from getKnobSpecs still refers to the table.
    knobSpecs() = builtInKnobSpecs();
    vuGeometryBySkin().clear();
}

// Both early returns come before either table is touched, so a file that cannot be used leaves the
// previous state whole. After them the two sections are handled independently.
void loadGuiControls (const juce::File& configurationFile)
{
    if (! configurationFile.existsAsFile())
        return;
    const auto root = juce::JSON::parse (configurationFile);
    // Text that fails to parse gives a void var, which leaves here just like a root that is an
    // array or a plain number.
    if (propertiesOf (root) == nullptr)
        return;

    // The var returned by getProperty is a temporary, but root shares ownership of the same
    // object, so the pointer outlives it. A missing section gives a void var and thus null, which
    // skips the block.
    if (const auto* knobs = propertiesOf (root.getProperty ("knobs", {})))
    {
        for (const auto& property : *knobs)
        {
            if (propertiesOf (property.value) == nullptr)
                continue;
            // Walks the table for each property in the file; a name that matches no row is
            // ignored, so the file can adjust knobs but never add one.
            for (auto& spec : knobSpecs())
            {
                if (spec.knobName != property.name.toString())
                    continue;
                // Each angle is overridden on its own: if one file sets minAngleDeg and a later
                // one only maxAngleDeg, both changes remain.
                overrideFrom (property.value, "imageAngleDeg", spec.imageAngleDeg);
                overrideFrom (property.value, "minAngleDeg", spec.minAngleDeg);
                overrideFrom (property.value, "maxAngleDeg", spec.maxAngleDeg);
                // Knob names are unique in the table, so nothing further can match.
                break;
            }
        }
    }

    auto& vu = vuGeometryBySkin();
    // Cleared before the section is looked up, so a valid file without "vu_per_skin" puts every
    // skin back on the default geometry.
    vu.clear();
    if (const auto* perSkin = propertiesOf (root.getProperty ("vu_per_skin", {})))
        for (const auto& property : *perSkin)
            if (propertiesOf (property.value) != nullptr)
                vu[property.name.toString().toStdString()] = readVuGeometry (property.value);
}

// The pointer leads into the live table: later overrides show through it, and a reset ends its
// validity.
const KnobSpec* findKnobSpec (const juce::String& parameterId)
{
    for (const auto& spec : knobSpecs())
        if (spec.paramId == parameterId)
            return &spec;
    return nullptr;
}

const SelectorSpec* findSelectorSpec (const juce::String& elementKey)
{
    // Matches the selector's element name, not its parameter id: "filter-model-selector" finds a
    // row, "filter-model" does not.
    for (const auto& spec : getSelectorSpecs())
        if (spec.selectorName == elementKey)
            return &spec;
    return nullptr;
}

// Returns a copy, so a caller keeps its geometry when a later load clears the map, and has to ask
// again to see new values.
VuGeometry getVuGeometry (const juce::String& skinName)
{
    const auto& map = vuGeometryBySkin();
    if (const auto found = map.find (skinName.toStdString()); found != map.end())
        return found->second;
    // A skin without an entry gets the struct's defaults, a sweep from 0 to 135 degrees, so
    // callers need no failure path.
    return {};
}
} // namespace velmar::gui
