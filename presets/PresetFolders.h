#pragma once

#include <juce_core/juce_core.h>

namespace velmar::presets
{
inline constexpr const char* presetFileExtension = ".vlm212preset";

/** Far above any real preset (a few kB): a larger file is refused unread. */
inline constexpr juce::int64 maxPresetFileBytes = 4 * 1024 * 1024;

/** True when the entry is, or links to, a regular file. Found without opening it: a FIFO, device or
    socket named like a preset would block or never end when read. */
bool isRegularFile (const juce::File& file);

/** The installed data folder, found from the plug-in module's own location: the bundle's
    Contents/Resources, or a "Resources" folder beside the module (else the module's folder). */
juce::File getBundleResourcesFolder();

/** The same lookup for a given module file (a bundle folder, a module inside Contents/<arch>, or a
    loose module). Nothing is created or required to exist. */
juce::File resourcesFolderForModule (const juce::File& moduleFile);

/** Points the resources lookup at a folder of the caller's choice (tests, the offline host); an
    empty File restores the lookup from the module's location. */
void setBundleResourcesFolderOverride (const juce::File& folder);

/** The user's application-data folder "Velmar 212" (not created). */
juce::File getApplicationDataFolder();

juce::File getUserPresetsFolder();
juce::File getOrCreateUserPresetsFolder();

/** Every preset file below the folder, recursively, through symbolic links but never round a link
    cycle, sorted case-insensitively by name without extension; entries that are no regular file are
    left out. Empty when the folder is not a directory. */
juce::Array<juce::File> findPresetFiles (const juce::File& folder);
juce::Array<juce::File> listFactoryPresetFiles();
juce::Array<juce::File> listUserPresetFiles();

/** The folder's child of exactly that name, or an empty File when the name is not a plain file name
    ("", ".", "..", or one holding a path separator). Unlike getChildFile, a leading "~" is just a
    character of the name. */
juce::File plainChildFile (const juce::File& folder, const juce::String& fileName);

/** The preset-list order: code point by code point, upper-cased, the end of a name counting as 0. */
bool presetNameLess (const juce::String& a, const juce::String& b) noexcept;
} // namespace velmar::presets
