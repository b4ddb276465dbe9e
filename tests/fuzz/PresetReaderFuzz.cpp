// Fuzzes the preset reader: any file either loads a parameter tree (keeping the personal preference)
// or changes nothing; its info never crashes either.
#include "presets/PresetFile.h"
#include "processor/Velmar212Processor.h"

#include <cstdint>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI framework;
    velmar::Velmar212Processor processor;
    juce::ValueTree pristine;
    juce::File file = juce::File::createTempFile (".vlm212preset");
};

Fixture* fixture = nullptr;

juce::MemoryBlock stateOf (velmar::Velmar212Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture(); // lives for the whole run
    auto* oversampling = fixture->processor.getValueTreeState().getParameter ("output-oversampling");
    oversampling->setValueNotifyingHost (oversampling->convertTo0to1 (2.0f));
    fixture->pristine = fixture->processor.getValueTreeState().copyState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = fixture->processor;
    auto& tree = p.getValueTreeState();
    tree.replaceState (fixture->pristine.createCopy()); // the same start every time
    const auto before = stateOf (p);

    if (! fixture->file.replaceWithData (data, size))
        return 0;
    velmar::presets::readPresetInfo (fixture->file);
    const bool loaded = velmar::presets::loadPresetFile (fixture->file, tree);
    const auto after = stateOf (p);

    if (! loaded && after != before)
        __builtin_trap(); // a refused file changed something
    if (tree.getParameter ("output-oversampling")->convertFrom0to1 (tree.getParameter ("output-oversampling")->getValue()) != 2.0f)
        __builtin_trap(); // a preset changed the personal preference
    if (! velmar::presets::isStateTree (tree.state))
        __builtin_trap(); // the next saved chunk would be refused
    return 0;
}
