#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmar::presets
{
/** The descriptive attributes of a preset file. */
struct PresetInfo
{
    juce::String name, author, category, created;
    int version = 1;
};

/** Writes the live parameters as a preset in the user folder under the sanitised name; returns the
    file written, or an empty File on failure. */
juce::File saveUserPreset (const juce::String& name, const juce::String& category,
                           juce::AudioProcessorValueTreeState& parameters, const juce::String& author);

/** Writes a ".vlm212preset" document: the live tree without personal preferences, previous values
    and favourite slots. */
bool writePresetFile (const juce::File& file, const juce::String& name, const juce::String& category,
                      juce::AudioProcessorValueTreeState& parameters, const juce::String& author);

/** Replaces the parameter tree with the file's stored state, keeping the personal preferences; false,
    and nothing changed, for a missing, malformed or foreign file. */
bool loadPresetFile (const juce::File& file, juce::AudioProcessorValueTreeState& parameters);

/** The stored state of a preset document, repaired and ready to install, or an invalid tree when the
    document is not a preset or its state is not a "VELMAR_STATE" tree. */
juce::ValueTree readPresetState (const juce::XmlElement& document);

PresetInfo readPresetInfo (const juce::File& file);

/** A file name for a preset name: control characters and "*\/:<>?|\\ become "_", ends trimmed,
    "Untitled" when nothing is left. */
juce::String sanitisePresetName (const juce::String& name);

/** Replaces every non-finite "value" property in the tree by 0.0, recursively. */
void sanitisePresetState (juce::ValueTree& state);

/** True for a valid tree of the parameter tree's type "VELMAR_STATE" (letter case ignored, as the
    state reader does): the only kind of tree a load may install. */
bool isStateTree (const juce::ValueTree& tree);

/** Removes the root's "VelmarPreviousValues" and "Favourites" children, which never belong to a
    preset or a favourite slot. */
void removeInstanceChildren (juce::ValueTree& state);
} // namespace velmar::presets
