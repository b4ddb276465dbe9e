// The factory presets: installed files when there are any, else the eight presets built in here.
#include "presets/FactoryPresets.h"

#include "presets/PersonalPreferences.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"

#include <mutex>
#include <unordered_set>

namespace velmar::presets
{
namespace
{
    // The registry and the flag that guards its filling live together, so both exist before either
    // is used.
    struct FactoryPresetStorage
    {
        FactoryPresetRegistry registry;
        std::once_flag filled;
    };

    FactoryPresetStorage& factoryPresetStorage()
    {
        // A function-local static is built on first use, under the language's own lock, so calls
        // made during the start-up of other globals also find it ready.
        static FactoryPresetStorage storage;
        return storage;
    }

    // Meant to run through the once flag alone: it replaces the whole registry, which would
    // invalidate entries that callers already refer to.
    void loadFactoryPresets()
    {
        factoryPresetStorage().registry = makeFactoryPresetRegistry (listFactoryPresetFiles());
    }

    void setNotifyingHost (juce::RangedAudioParameter& p, float realValue)
    {
        // The host-facing call takes a normalised 0 to 1 value, whereas the preset table holds
        // real units such as Hz, dB or ms, so the conversion happens here for both callers.
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }
} // namespace

// The position in this table is the preset's identity: the registry stores it as the program
// index, and a failed file falls back to the same position, so reordering rows changes what gets
// loaded. A row needs to list only what differs from the parameter defaults. "Amok Default", for
// instance, sets the selector to 2 and leaves the rest to the default pass in
// applyFactoryPresetValues.
const std::vector<FactoryPreset>& builtInFactoryPresets()
{
    static const std::vector<FactoryPreset> table {
        { "Init",
          { { "input-varnex", 0 }, { "inputtransformer-drive", 50 }, { "subcomp-threshold", 0 },
            { "subcomp-xover", 100 }, { "subcomp-attack", 20 }, { "subcomp-release", 250 },
            { "subcomp-makeup", 0 }, { "subcomp-parallel", 50 }, { "hfcomp-threshold", 0 },
            { "hfcomp-xover", 14000 }, { "hfcomp-release", 250 }, { "hfcomp-makeup", 0 },
            { "hfcomp-parallel", 50 }, { "hfcomp-model", 0 }, { "hfsoftclip-threshold", 0 },
            { "hfsoftclip-xover", 14000 }, { "hfsoftclip-makeup", 0 }, { "hfsoftclip-parallel", 50 },
            { "hfsoftclip-model", 0 }, { "compressor-threshold", 0 }, { "compressor-attack", 20 },
            { "compressor-release", 250 }, { "compressor-parallel", 50 }, { "compressor-model", 0 },
            { "eq-hi-freq", 12000 }, { "eq-hi-gain", 0 }, { "eq-mid-freq", 4000 }, { "eq-mid-gain", 0 },
            { "eq-low-freq", 120 }, { "eq-low-gain", 0 }, { "width-width", 0 }, { "width-space", 0 },
            { "width-monosum", 100 }, { "outputtransformer-model", 0 }, { "outputtransformer-drive", 50 },
            { "output-autogain", 0 }, { "output-noise-enabled", 1 }, { "subcomp-link", 1 },
            { "hfcomp-link", 1 }, { "hfsoftclip-link", 1 }, { "compressor-link", 1 } } },
        { "SLL Default", { { "input-circuit-selector", 0 } } },
        { "Nevy Default", { { "input-circuit-selector", 1 } } },
        { "Amok Default", { { "input-circuit-selector", 2 } } },
        { "Gentle Glue",
          { { "input-circuit-selector", 0 }, { "input-varnex", 0 }, { "inputtransformer-drive", 70 },
            { "compressor-threshold", -4 }, { "compressor-attack", 30 }, { "compressor-release", 250 },
            { "compressor-makeup", 0.5f }, { "compressor-parallel", 70 }, { "compressor-soft", 1 },
            { "compressor-model", 1 }, { "subcomp-threshold", 0 }, { "subcomp-parallel", 0 },
            { "hfcomp-threshold", 0 }, { "hfcomp-parallel", 0 }, { "hfsoftclip-threshold", 0 },
            { "hfsoftclip-parallel", 0 }, { "output-parallel-mix", 90 } } },
        { "Punchy Master",
          { { "input-circuit-selector", 1 }, { "input-varnex", 1 }, { "inputtransformer-drive", 130 },
            { "subcomp-threshold", -10 }, { "subcomp-attack", 10 }, { "subcomp-release", 150 },
            { "subcomp-makeup", 2 }, { "subcomp-parallel", 90 }, { "subcomp-model", 1 },
            { "compressor-threshold", -8 }, { "compressor-attack", 10 }, { "compressor-release", 120 },
            { "compressor-makeup", 1.5f }, { "compressor-parallel", 90 }, { "compressor-model", 1 },
            { "outputtransformer-drive", 130 } } },
        { "Warm Vintage",
          { { "input-circuit-selector", 2 }, { "input-varnex", 2 }, { "inputtransformer-drive", 140 },
            { "filter-highcut", 18000 }, { "compressor-threshold", -6 }, { "compressor-attack", 40 },
            { "compressor-release", 300 }, { "compressor-makeup", 1 }, { "compressor-parallel", 80 },
            { "compressor-model", 0 }, { "hfsoftclip-threshold", -3 }, { "hfsoftclip-parallel", 80 },
            { "hfsoftclip-model", 0 }, { "outputtransformer-drive", 150 } } },
        { "Transparent Bus",
          { { "input-circuit-selector", 0 }, { "input-varnex", 0 }, { "inputtransformer-drive", 50 },
            { "subcomp-threshold", 0 }, { "subcomp-parallel", 0 }, { "hfcomp-threshold", 0 },
            { "hfcomp-parallel", 0 }, { "hfsoftclip-threshold", 0 }, { "hfsoftclip-parallel", 0 },
            { "compressor-threshold", -2 }, { "compressor-attack", 50 }, { "compressor-release", 300 },
            { "compressor-makeup", 0 }, { "compressor-parallel", 50 }, { "compressor-model", 1 },
            { "outputtransformer-drive", 50 }, { "output-parallel-mix", 100 } } },
    };
    return table;
}

// Builds the list from one source only: a single file is enough to keep all the built-in presets
// out. Entries and programs are appended in pairs, so one index is valid in both lists.
FactoryPresetRegistry makeFactoryPresetRegistry (const juce::Array<juce::File>& factoryFiles)
{
    FactoryPresetRegistry registry;
    if (! factoryFiles.isEmpty())
    {
        for (const auto& file : factoryFiles)
        {
            // The name stored in the preset wins; a file without one is shown under its file name,
            // minus the extension.
            auto name = readPresetInfo (file).name;
            if (name.isEmpty())
                name = file.getFileNameWithoutExtension();
            // -1 marks an entry that has no built-in preset of its own, which makes the loader use
            // the list position if the file fails.
            registry.entries.push_back ({ name, file, -1 });
            registry.programs.push_back ({ name, {} });
        }
        return registry;
    }

    const auto& table = builtInFactoryPresets();
    for (size_t i = 0; i < table.size(); ++i)
    {
        // The empty File is the counterpart of the -1 above: this entry is loaded by its table
        // index.
        registry.entries.push_back ({ table[i].name, juce::File(), (int) i });
        registry.programs.push_back ({ table[i].name, {} });
    }
    return registry;
}

void ensureFactoryPresetsLoaded()
{
    auto& storage = factoryPresetStorage();
    // Threads that arrive during the first fill wait for it to finish. The files are listed once
    // per process, so later changes to the folder do not alter the list; if the fill throws, the
    // next call tries again.
    std::call_once (storage.filled, loadFactoryPresets);
}

const FactoryPresetRegistry& getFactoryPresets()
{
    // After this call the registry is no longer written, so the returned reference can be read
    // without a lock.
    ensureFactoryPresetsLoaded();
    return factoryPresetStorage().registry;
}

bool loadFactoryPreset (juce::AudioProcessorValueTreeState& parameters, int index)
{
    return loadFactoryPreset (parameters, getFactoryPresets(), index);
}

// Tries the entry's file first and the built-in values second, and returns true if either was
// applied. If the file at index 2 cannot be loaded, the built-in preset at index 2, "Nevy
// Default", is applied instead.
bool loadFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPresetRegistry& registry, int index)
{
    if (index < 0 || index >= (int) registry.entries.size())
        return false;

    const auto& entry = registry.entries[(size_t) index];
    // The order of the two tests matters: the loader is called only for a path that passed the
    // file check.
    if (isRegularFile (entry.file) && loadPresetFile (entry.file, parameters))
        return true;

    // A vanished or unreadable factory file (or one that is no longer a regular file) falls back to
    // the built-in preset at the same position.
    const int builtIn = entry.programIndex >= 0 ? entry.programIndex : index;
    // There may be more files than built-in presets. With eight built in, a failed file at index 8
    // has nothing to fall back on and the load reports false.
    if (builtIn >= (int) builtInFactoryPresets().size())
        return false;
    applyFactoryPresetValues (parameters, builtIn);
    return true;
}

// Works in two passes: parameters the preset leaves out return to their defaults, then the listed
// values are set. Without the first pass, settings from the previous preset would leak into this
// one. Personal preferences are left alone in both.
void applyFactoryPresetValues (juce::AudioProcessorValueTreeState& parameters, int builtInIndex)
{
    const auto& table = builtInFactoryPresets();
    if (builtInIndex < 0 || builtInIndex >= (int) table.size())
        return;
    const auto& preset = table[(size_t) builtInIndex];

    // Collected up front so that a listed parameter is not sent to its default first, which would
    // show the host a needless jump.
    std::unordered_set<std::string> listed;
    for (const auto& v : preset.values)
        listed.insert (v.paramId.toStdString());

    for (auto* p : parameters.processor.getParameters())
    {
        // Only ranged parameters have an id and a real-unit range to work with; other kinds are
        // passed over.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        if (listed.count (id.toStdString()) != 0 || isPersonalPreference (id))
            continue;
        // The default is stored normalised, so it is turned into real units for the helper, which
        // converts it back. A parameter that the state tree does not know is skipped.
        if (auto* target = parameters.getParameter (id))
            setNotifyingHost (*target, ranged->convertFrom0to1 (ranged->getDefaultValue()));
    }

    for (const auto& v : preset.values)
    {
        // Checked here as well, so a preset row that lists a personal preference still cannot
        // overwrite it.
        if (isPersonalPreference (v.paramId))
            continue;
        // An id without a matching parameter is ignored, and the remaining values are still
        // applied.
        if (auto* target = parameters.getParameter (v.paramId))
            setNotifyingHost (*target, v.value);
    }
}
} // namespace velmar::presets
