#pragma once

// What the preset bar's actions do to the parameters, the preset files and the processor's preset name,
// source and modified flag, without any drawing. The bar adds the dialogs and the repaints.

#include "presets/PresetBarHookCalls.h"
#include "presets/PresetBarServices.h"
#include "presets/PresetMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velmar::gui
{
/** Frames a load for the audio thread and the modified flag: the suppression window and the load pair
    (or the plain change mark) open before the parameters change, and close however the load ends. */
class ScopedPresetLoad
{
public:
    ScopedPresetLoad (const PresetBarHookCalls& hooks, const std::function<void()>& suppress);
    ~ScopedPresetLoad();
    ScopedPresetLoad (const ScopedPresetLoad&) = delete;
    ScopedPresetLoad& operator= (const ScopedPresetLoad&) = delete;

private:
    const PresetBarHookCalls& hooks;
    const std::function<void()>& suppress;
    bool endOwed = false;
};

class PresetSession
{
public:
    PresetSession (juce::AudioProcessorValueTreeState& parameters, const PresetBarHookCalls& hooks, const PresetBarServices& services);

    // Loads: true when the parameters took the new sound and the name, source and flag now describe it.
    bool loadUserPresetFile (const juce::File& file);
    bool loadFactoryPreset (int registryIndex, const juce::String& name);
    bool recallFavourite (int slot);
    void assignFavourite (int slot);

    /** Where a save goes, and whether it would replace a different preset already stored there. */
    struct SaveTarget
    {
        juce::File file;
        juce::String name;
        bool replacesAnotherPreset = false;
    };

    /** "Save": nothing when the shown name is empty, "Init" or "Default" (the name must be asked for).
        The file the shown preset was loaded from or saved to is overwritten while it lies in the user
        folder and the preset still has its name; otherwise the user folder's file of the name. */
    std::optional<SaveTarget> saveTargetForShownPreset() const;
    /** "Save As" of a typed name (trimmed); nothing for a blank name. */
    std::optional<SaveTarget> saveTargetForNewName (const juce::String& typedName) const;
    /** Writes the live sound; on success the target's name becomes the shown user preset, unmodified. */
    bool save (const SaveTarget& target);

    /** The shown name becomes the typed one (trimmed) and is marked modified; no file changes. False,
        and nothing changed, for a blank or unchanged name. */
    bool renameShownPreset (const juce::String& typedName);

    /** Deletes a file only when it is a user row of the list and lies in the user folder. */
    bool deleteListedUserPreset (const juce::File& file, const std::vector<PresetListEntry>& list);

    /** The user file the shown preset came from or was saved to (empty when none is known). */
    const juce::File& getCurrentFile() const noexcept { return currentFile; }

private:
    void remember (const juce::File& file, const juce::String& name);
    void forget();
    juce::File userFolderFileFor (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& parameters;
    const PresetBarHookCalls& hooks;
    const PresetBarServices& services;
    juce::File currentFile;
    juce::String currentFileName;
};
} // namespace velmar::gui
