#pragma once

// The preset menu: the list it is built from, its rows in menu order, and the popup made of them.

#include "presets/FactoryPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace velmar::gui
{
struct PresetListEntry
{
    juce::String name;
    juce::File file;       // empty for a factory entry
    int factoryIndex = -1; // index into the factory registry; -1 for a user file
    bool isFactory = false;
};

/** The factory presets in registry order, then the user files in the order given; a user entry is named
    by its stored "name", or by its file name when that is empty. */
std::vector<PresetListEntry> buildPresetList (const presets::FactoryPresetRegistry& registry, const juce::Array<juce::File>& userFiles);

struct PresetMenuRow
{
    enum class Kind { header, user, factory, placeholder };
    Kind kind = Kind::placeholder;
    int itemId = 0; // list index + 1; 0 for headers and the placeholder
    juce::String text;
    bool ticked = false;
    juce::File file; // user rows only
};

/** User rows under "User" first, then factory rows under "Factory"; a row is ticked when its name is the
    shown name and its section is the shown source. Ids keep the list order, so user ids follow the
    factory ids although their rows come first. An empty list gives one disabled placeholder. */
std::vector<PresetMenuRow> buildPresetMenuRows (const std::vector<PresetListEntry>& list, const juce::String& currentName,
                                                const juce::String& currentSource);

using DeleteRequest = std::function<void (const juce::File& file, juce::Rectangle<int> crossScreenArea)>;

/** The popup for the rows: user rows draw their own delete cross and report a click on it. */
juce::PopupMenu makePresetPopupMenu (const std::vector<PresetMenuRow>& rows, float uiScale, const DeleteRequest& onDelete);
} // namespace velmar::gui
