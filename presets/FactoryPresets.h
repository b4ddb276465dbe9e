#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace velmar::presets
{
/** One value of a built-in preset, in the parameter's own units (a choice by index, a switch 0/1). */
struct FactoryPresetValue
{
    juce::String paramId;
    float value = 0.0f;
};

struct FactoryPreset
{
    juce::String name;
    std::vector<FactoryPresetValue> values;
};

struct FactoryPresetEntry
{
    juce::String name;
    juce::File file;       // empty for a built-in preset
    int programIndex = -1; // index into the built-in table; -1 for a preset from a file
};

/** The factory presets in program order: the factory folder's files, or the eight built-in presets
    when there are none. The process-wide one is filled once and never changes. */
struct FactoryPresetRegistry
{
    std::vector<FactoryPreset> programs; // names only
    std::vector<FactoryPresetEntry> entries;
};

const std::vector<FactoryPreset>& builtInFactoryPresets();

/** The process-wide registry, filled on first use. */
const FactoryPresetRegistry& getFactoryPresets();
void ensureFactoryPresetsLoaded();

/** A registry for a list of factory files (the built-in presets when the list is empty). */
FactoryPresetRegistry makeFactoryPresetRegistry (const juce::Array<juce::File>& factoryFiles);

/** Loads entry `index` of the process-wide registry; false when nothing could be applied (an index
    outside it, or a vanished file whose position has no built-in preset to fall back on). The caller
    frames the load (suppression window, load hooks). */
bool loadFactoryPreset (juce::AudioProcessorValueTreeState& parameters, int index);
bool loadFactoryPreset (juce::AudioProcessorValueTreeState& parameters, const FactoryPresetRegistry& registry, int index);

/** Sets every parameter the built-in preset does not list to its default, then the listed values,
    leaving personal preferences alone; notifies the host of each. */
void applyFactoryPresetValues (juce::AudioProcessorValueTreeState& parameters, int builtInIndex);
} // namespace velmar::presets
