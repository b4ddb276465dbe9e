/*
 * Turns the factory registry and the user's files into a popup menu in three steps: a flat list,
 * then rows in display order, then the JUCE menu. The list index is the thread through all three,
 * since a row's id is that index plus one. A chosen id therefore has meaning only against the same
 * list the rows were built from.
 */
#include "presets/PresetMenu.h"

#include "presets/PresetFile.h"
#include "presets/UserPresetItem.h"

#include <utility>

namespace velmar::gui
{
std::vector<PresetListEntry> buildPresetList (const presets::FactoryPresetRegistry& registry, const juce::Array<juce::File>& userFiles)
{
    std::vector<PresetListEntry> list;
    for (size_t i = 0; i < registry.entries.size(); ++i)
        list.push_back ({ registry.entries[i].name, juce::File(), (int) i, true });

    for (const auto& file : userFiles)
    {
        // Opens and parses the file for its stored name. An unreadable file gives an empty name,
        // so it still appears, under its file name.
        auto name = presets::readPresetInfo (file).name;
        if (name.isEmpty())
            name = file.getFileNameWithoutExtension();
        list.push_back ({ name, file, -1, false });
    }
    return list;
}

std::vector<PresetMenuRow> buildPresetMenuRows (const std::vector<PresetListEntry>& list, const juce::String& currentName,
                                                const juce::String& currentSource)
{
    std::vector<PresetMenuRow> rows;
    auto addSection = [&] (bool factory, const char* header, const char* source)
    {
        bool first = true;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto& entry = list[i];
            if (entry.isFactory != factory)
                continue;
            // The header is added just before the section's first row, so a section without
            // entries shows no header.
            if (std::exchange (first, false))
                rows.push_back ({ PresetMenuRow::Kind::header, 0, header, false, {} });
            // Ids start at 1 because a JUCE popup returns 0 when nothing is chosen. With 3 factory
            // and 2 user entries, the user rows come first with ids 4 and 5, then the factory rows
            // with 1 to 3.
            rows.push_back ({ factory ? PresetMenuRow::Kind::factory : PresetMenuRow::Kind::user, (int) i + 1, entry.name,
                              entry.name == currentName && currentSource == source, entry.file });
        }
    };
    addSection (false, "User", "user");
    addSection (true, "Factory", "factory");

    if (rows.empty())
        rows.push_back ({ PresetMenuRow::Kind::placeholder, 0, "(no presets found)", false, {} });
    return rows;
}

juce::PopupMenu makePresetPopupMenu (const std::vector<PresetMenuRow>& rows, float uiScale, const DeleteRequest& onDelete)
{
    juce::PopupMenu menu;
    for (const auto& row : rows)
    {
        switch (row.kind)
        {
            case PresetMenuRow::Kind::header:
                menu.addSectionHeader (row.text);
                break;
            case PresetMenuRow::Kind::user:
            {
                juce::PopupMenu::Item item (row.text);
                item.itemID = row.itemId;
                item.isTicked = row.ticked;
                // The item holds its component by reference count, so no delete is needed here.
                item.customComponent = new UserPresetItem (row.file, row.text, row.ticked, uiScale, onDelete);
                menu.addItem (std::move (item));
                break;
            }
            case PresetMenuRow::Kind::factory:
                menu.addItem (row.itemId, row.text, true, row.ticked);
                break;
            case PresetMenuRow::Kind::placeholder:
                menu.addItem (0, row.text, false, false);
                break;
        }
    }
    return menu;
}
} // namespace velmar::gui
