// Checks the factory presets: the built-in table applied over the defaults, the registry's order
// from files, and the fall-backs when a factory file is missing.
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmar::test;
namespace presets = velmar::presets;

namespace
{
// Moves every parameter away from its default, so that "back to its default" is visible.
void scramble (ProcessorHarness& h)
{
    // Works on normalised values: a default above 0.5 goes to 0 and any other goes to 1, so each
    // request is at least 0.5 away from the default. "input-enable" is left where it is.
    for (auto* p : h.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() != "input-enable")
            ranged->setValueNotifyingHost (ranged->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
}
} // namespace

TEST (FactoryPresets, TheBuiltInTableHoldsTheEightPresetsInOrder)
{
    const auto& table = presets::builtInFactoryPresets();
    ASSERT_EQ (table.size(), 8u);
    // Pairs each name with the number of values the preset lists. Adding a value to a preset or
    // taking one out means changing its count here.
    const std::pair<const char*, size_t> expected[] = { { "Init", 41 },         { "SLL Default", 1 },   { "Nevy Default", 1 },
                                                        { "Amok Default", 1 },  { "Gentle Glue", 17 },  { "Punchy Master", 16 },
                                                        { "Warm Vintage", 14 }, { "Transparent Bus", 17 } };
    ProcessorHarness h;
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].name, expected[i].first);
        EXPECT_EQ (table[i].values.size(), expected[i].second) << table[i].name;
        for (const auto& v : table[i].values)
        {
            // An unknown id gives null, so this catches a table entry whose parameter was renamed
            // or removed.
            auto* p = h.processor.getValueTreeState().getParameter (v.paramId);
            ASSERT_NE (p, nullptr) << v.paramId;
            // The trip to the normalised range and back must return exactly the same number. A
            // value outside the range or between two steps would come back changed.
            EXPECT_EQ (p->convertFrom0to1 (p->convertTo0to1 (v.value)), v.value) << v.paramId << " is a legal value";
        }
    }
}

TEST (FactoryPresets, EachPresetSetsItsValuesAndReturnsEverythingElseToItsDefault)
{
    const auto& table = presets::builtInFactoryPresets();
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        // A fresh processor for each preset, so nothing set by the one before can hide a missing
        // value.
        ProcessorHarness h;
        h.set ("output-oversampling", 3.0f);
        scramble (h);
        // Read back instead of assumed to be 3, because scramble moves this parameter as well.
        const float oversampling = realValue (h.processor, "output-oversampling");
        presets::applyFactoryPresetValues (h.processor.getValueTreeState(), (int) i);

        // Collects the ids the preset sets, so that the next loop can hold the remaining
        // parameters to their defaults.
        std::set<juce::String> listed;
        for (const auto& v : table[i].values)
        {
            listed.insert (v.paramId);
            EXPECT_FLOAT_EQ (realValue (h.processor, v.paramId.toRawUTF8()), v.value) << v.paramId;
        }
        for (auto* p : h.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            // Oversampling is skipped here because a preset must leave it alone; it is compared
            // with its earlier value after the loop.
            if (listed.count (id) != 0 || id == "output-oversampling")
                continue;
            EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << id;
        }
        EXPECT_EQ (realValue (h.processor, "output-oversampling"), oversampling) << "a personal preference";
    }
}

TEST (FactoryPresets, InitChoosesTheManeyCompressorRatherThanTheDefault)
{
    ProcessorHarness h;
    // Pins the default at 1 first, so the 0 read after loading can only come from the preset's own
    // value and not from the return to defaults.
    EXPECT_EQ (realValue (h.processor, "compressor-model"), 1.0f);
    presets::applyFactoryPresetValues (h.processor.getValueTreeState(), 0);
    EXPECT_EQ (realValue (h.processor, "compressor-model"), 0.0f);
    EXPECT_EQ (h.processor.getValueTreeState().getParameter ("compressor-model")->getCurrentValueAsText(), "Maney");
}

TEST (FactoryPresets, TheProcessRegistryListsTheBuiltInPresetsWhenNoFilesAreInstalled)
{
    // This registry is shared by the process, so the test holds only where no factory preset files
    // are found.
    const auto& registry = presets::getFactoryPresets();
    ASSERT_EQ (registry.entries.size(), 8u);
    ASSERT_EQ (registry.programs.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (registry.entries[i].name, presets::builtInFactoryPresets()[i].name);
        // A built-in entry carries its position in the table and an empty file, whereas entries
        // made from files have -1 here.
        EXPECT_EQ (registry.entries[i].programIndex, (int) i);
        EXPECT_EQ (registry.entries[i].file, juce::File());
        EXPECT_EQ (registry.programs[i].name, registry.entries[i].name);
        // The programs list carries only the names in this case; the values stay in the built-in
        // table.
        EXPECT_TRUE (registry.programs[i].values.empty());
    }
    // Comparing addresses shows that a second call returns the same object, not an equal copy.
    EXPECT_EQ (&presets::getFactoryPresets(), &registry) << "filled once";
}

TEST (FactoryPresets, InstalledFilesReplaceTheBuiltInPresetsInNameOrder)
{
    TempFolder t;
    ProcessorHarness source;
    source.set ("input-gain", 7.0f);
    auto& tree = source.processor.getValueTreeState();
    const auto folder = t.folder.getChildFile ("presets/factory");
    // Creating the inner folder creates its parents too, so the files below can be written
    // straight away.
    folder.getChildFile ("deep").createDirectory();
    ASSERT_TRUE (presets::writePresetFile (folder.getChildFile ("zeta.vlm212preset"), "Last Of All", "", tree, ""));
    ASSERT_TRUE (presets::writePresetFile (folder.getChildFile ("deep/Beta.vlm212preset"), "Beta Bus", "", tree, ""));
    // Readable as a preset but without a name, so the entry must take the file's name, "alpha".
    // The next file cannot be parsed at all and still has to be listed.
    folder.getChildFile ("alpha.vlm212preset").replaceWithText ("<VelmarPreset><VelmarState/></VelmarPreset>");
    folder.getChildFile ("broken.vlm212preset").replaceWithText ("not a preset");

    const auto registry = presets::makeFactoryPresetRegistry (presets::findPresetFiles (folder));
    std::vector<juce::String> names;
    for (const auto& e : registry.entries)
    {
        names.push_back (e.name);
        EXPECT_EQ (e.programIndex, -1);
    }
    // The order follows the names without regard to case or subfolder. A case-sensitive sort would
    // begin with "Beta Bus", and a sort by path would put deep/Beta after broken.
    EXPECT_EQ (names, (std::vector<juce::String> { "alpha", "Beta Bus", "broken", "Last Of All" }))
        << "named from the file when it has no name of its own, or cannot be read";

    ProcessorHarness h;
    // Index 1 is "Beta Bus", saved while the input gain was 7, so reading 7 in a new processor
    // shows that the file was loaded.
    presets::loadFactoryPreset (h.processor.getValueTreeState(), registry, 1);
    EXPECT_EQ (realValue (h.processor, "input-gain"), 7.0f);

    // A file that fails to load falls back to the built-in preset at the same position ("Nevy Default").
    h.set ("input-circuit-selector", 3.0f);
    // The two settings test different halves of the fall-back: the selector must take the preset's
    // own value, 1, and the gain, which that preset does not list, must return to 0.
    h.set ("input-gain", 4.0f);
    presets::loadFactoryPreset (h.processor.getValueTreeState(), registry, 2);
    EXPECT_EQ (realValue (h.processor, "input-circuit-selector"), 1.0f);
    EXPECT_EQ (realValue (h.processor, "input-gain"), 0.0f);

    // A vanished file at position 0 applies "Init".
    folder.getChildFile ("alpha.vlm212preset").deleteFile();
    // The registry was made before the file was deleted, so the entry is still there and only the
    // load fails. The previous load left the compressor model at its default of 1, so the 0 comes
    // from "Init".
    presets::loadFactoryPreset (h.processor.getValueTreeState(), registry, 0);
    EXPECT_EQ (realValue (h.processor, "compressor-model"), 0.0f);
}

TEST (FactoryPresets, AVanishedFileBeyondTheBuiltInTableAndIndexesOutsideTheListDoNothing)
{
    TempFolder t;
    ProcessorHarness h;
    juce::Array<juce::File> files;
    // Nine files give indexes 0 to 8, one more than the eight built-in presets, so the last has no
    // built-in counterpart to fall back on.
    for (int i = 0; i < 9; ++i)
    {
        const auto f = t.folder.getChildFile ("p" + juce::String (i) + ".vlm212preset");
        presets::writePresetFile (f, "P" + juce::String (i), "", h.processor.getValueTreeState(), "");
        files.add (f);
    }
    const auto registry = presets::makeFactoryPresetRegistry (files);
    // Deleted only after the registry is built; otherwise index 8 would be outside the list
    // instead of an entry whose file is gone.
    files[8].deleteFile();

    // Moves a value off its default before the snapshot, so an unwanted reset to the defaults
    // would show as a difference.
    h.set ("input-gain", 5.0f);
    const auto before = chunkOf (h.processor);
    // 8 is the entry with the missing file, while -1 and 9 lie just outside the list at either
    // end.
    for (int index : { 8, -1, 9 })
    {
        presets::loadFactoryPreset (h.processor.getValueTreeState(), registry, index);
        EXPECT_EQ (chunkOf (h.processor), before) << index;
    }
    // The table's last index is 7, so 8 and -1 are the nearest invalid ones, and neither may even
    // reset the parameters.
    presets::applyFactoryPresetValues (h.processor.getValueTreeState(), 8);
    presets::applyFactoryPresetValues (h.processor.getValueTreeState(), -1);
    EXPECT_EQ (chunkOf (h.processor), before);
}
