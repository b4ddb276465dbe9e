/*
 * Carries out the preset bar's actions on the live parameter tree and reports the new name, source
 * and modified flag through the hooks. Loads and recalls swap the tree inside a ScopedPresetLoad
 * frame, and the session then records which file the sound came from, or that there is none.
 * Saving takes two steps: a saveTarget method picks the file and tells whether another preset
 * would be overwritten, then save writes it. The remembered file and its name decide whether a
 * Save goes back to the same file.
 */
#include "presets/PresetSession.h"

#include "presets/PersonalPreferences.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"

#include <algorithm>

namespace velmar::gui
{
// Suppression starts before beginLoad and is renewed after endLoad, so it is requested at both
// ends of the load. beginLoad tells whether an endLoad is due; the destructor calls it only then.
ScopedPresetLoad::ScopedPresetLoad (const PresetBarHookCalls& h, const std::function<void()>& s) : hooks (h), suppress (s)
{
    if (suppress)
        suppress();
    endOwed = hooks.beginLoad();
}

ScopedPresetLoad::~ScopedPresetLoad()
{
    // Also on the way out of a throwing load: the audio thread must not wait for it forever.
    if (endOwed)
        hooks.endLoad();
    if (suppress)
        suppress();
}

//==============================================================================
PresetSession::PresetSession (juce::AudioProcessorValueTreeState& p, const PresetBarHookCalls& h, const PresetBarServices& s)
    : parameters (p), hooks (h), services (s)
{
}

// A failed load leaves the hooks and the remembered file as they were. The name is read from the
// file a second time; if that gives none, the file name stands in. The hooks are set inside the
// frame, after the tree has been replaced.
bool PresetSession::loadUserPresetFile (const juce::File& file)
{
    juce::String name;
    bool loaded = false;
    {
        const ScopedPresetLoad frame (hooks, services.suppressChangeNotifications);
        loaded = presets::loadPresetFile (file, parameters);
        if (loaded)
        {
            name = presets::readPresetInfo (file).name;
            if (name.isEmpty())
                name = file.getFileNameWithoutExtension();
            hooks.setLastPresetName (name);
            hooks.setLastPresetSource ("user");
            hooks.setPresetModified (false);
            hooks.resetPreviousValues();
        }
    }
    if (loaded)
        remember (file, name);
    return loaded;
}

bool PresetSession::loadFactoryPreset (int registryIndex, const juce::String& name)
{
    bool loaded = false;
    {
        const ScopedPresetLoad frame (hooks, services.suppressChangeNotifications);
        loaded = presets::loadFactoryPreset (parameters, services.factoryPresets(), registryIndex);
        if (loaded)
        {
            hooks.setLastPresetName (name);
            hooks.setLastPresetSource ("factory");
            hooks.setPresetModified (false);
            hooks.resetPreviousValues();
        }
    }
    // A factory preset has no user file, so a later Save must find its target by name.
    if (loaded)
        forget();
    return loaded;
}

bool PresetSession::recallFavourite (int slot)
{
    if (! hooks.canReadFavourites())
        return false;
    const auto view = hooks.favouriteSlot (slot);
    // Only a parameter tree may replace the live one: anything else would make the next saved state
    // one the state reader refuses.
    if (! view.occupied || ! presets::isStateTree (view.state))
        return false;

    // A ValueTree is a shared handle, so the edits below go to a deep copy and cannot reach the
    // slot's own tree. All preparation is done before the frame opens.
    auto newState = view.state.createCopy();
    presets::removeInstanceChildren (newState);
    presets::sanitisePresetState (newState);
    presets::patchPersonalPreferences (newState, parameters.copyState());

    {
        const ScopedPresetLoad frame (hooks, services.suppressChangeNotifications);
        parameters.replaceState (newState);
        // The sound is now the slot's, which no preset file holds under that name: shown as the
        // slot's name, modified, and tied to no file, so a Save never silently overwrites a preset.
        hooks.setLastPresetName (view.name);
        // An empty source matches neither menu section, so no row is ticked.
        hooks.setLastPresetSource ({});
        hooks.setPresetModified (true);
        hooks.resetPreviousValues();
    }
    forget();
    return true;
}

void PresetSession::assignFavourite (int slot)
{
    if (! hooks.canStoreFavourites())
        return;

    // copyState returns a separate tree, so stripping it leaves the live parameters alone.
    auto state = parameters.copyState();
    presets::stripPersonalPreferences (state);
    // After a restore the live tree still holds the chunk's own slots and previous values; a slot
    // must never carry those, or every assignment would nest the slots one level deeper.
    presets::removeInstanceChildren (state);

    auto name = hooks.lastPresetName();
    if (name.isEmpty())
        name = "Favourite " + juce::String (slot);
    hooks.storeFavouriteSlot (slot, name, state);
}

//==============================================================================
juce::File PresetSession::userFolderFileFor (const juce::String& name) const
{
    // Different names can share one file: "A/B" and "A:B" both give "A_B" plus the extension. The
    // saveTarget methods therefore test for an existing file, not for an equal name.
    return presets::plainChildFile (presets::getUserPresetsFolder(),
                                    presets::sanitisePresetName (name) + presets::presetFileExtension);
}

std::optional<PresetSession::SaveTarget> PresetSession::saveTargetForShownPreset() const
{
    const auto name = hooks.lastPresetName();
    if (name.isEmpty() || name == "Init" || name == "Default")
        return std::nullopt;

    // A preset loaded from a subfolder of the user folder is saved back there, with no overwrite
    // to report. After a rename the shown name differs from currentFileName, so this is passed
    // over and the new name picks the file.
    if (currentFile != juce::File() && name == currentFileName && hooks.lastPresetSource() == "user"
        && currentFile.existsAsFile() && currentFile.isAChildOf (presets::getUserPresetsFolder()))
        return SaveTarget { currentFile, name, false };

    const auto file = userFolderFileFor (name);
    return SaveTarget { file, name, file.existsAsFile() && file != currentFile };
}

std::optional<PresetSession::SaveTarget> PresetSession::saveTargetForNewName (const juce::String& typedName) const
{
    const auto name = typedName.trim();
    if (name.isEmpty())
        return std::nullopt;
    const auto file = userFolderFileFor (name);
    return SaveTarget { file, name, file.existsAsFile() && file != currentFile };
}

bool PresetSession::save (const SaveTarget& target)
{
    if (target.file == juce::File())
        return false;

    juce::File written;
    // saveUserPreset works out the same path from the name. The other branch serves files that
    // path does not lead to, such as one in a subfolder or one whose stored name differs from its
    // file name.
    if (target.file == userFolderFileFor (target.name))
        written = presets::saveUserPreset (target.name, {}, parameters, {}); // makes the user folder when missing
    else if (presets::writePresetFile (target.file, target.name, {}, parameters, {}))
        written = target.file;

    if (written == juce::File())
        return false;

    hooks.setLastPresetName (target.name);
    hooks.setLastPresetSource ("user");
    hooks.setPresetModified (false);
    remember (written, target.name);
    return true;
}

// Changes only the shown name: no file is renamed or written, and the old one stays on disk. Blank
// or unchanged text gives false.
bool PresetSession::renameShownPreset (const juce::String& typedName)
{
    const auto name = typedName.trim();
    if (name.isEmpty() || name == hooks.lastPresetName())
        return false;
    hooks.setLastPresetName (name);
    hooks.setPresetModified (true);
    return true;
}

bool PresetSession::deleteListedUserPreset (const juce::File& file, const std::vector<PresetListEntry>& list)
{
    // The list may be older than the disk, so the file must be listed, lie below the user folder
    // and still exist before it is deleted.
    const bool listed = std::any_of (list.begin(), list.end(),
                                     [&] (const PresetListEntry& e) { return ! e.isFactory && e.file == file; });
    if (! listed || ! file.isAChildOf (presets::getUserPresetsFolder()) || ! file.existsAsFile())
        return false;
    if (! file.deleteFile())
        return false;
    // The shown name and source stay; only the tie to the deleted file is dropped, so a later Save
    // goes by name.
    if (file == currentFile)
        forget();
    return true;
}

// The file and its name are set and cleared as a pair, since saveTargetForShownPreset trusts the
// file only while the shown name equals the stored one.
void PresetSession::remember (const juce::File& file, const juce::String& name)
{
    currentFile = file;
    currentFileName = name;
}

void PresetSession::forget()
{
    currentFile = juce::File();
    currentFileName.clear();
}
} // namespace velmar::gui
