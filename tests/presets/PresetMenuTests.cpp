// The preset menu's list and rows: sections, order, ids, ticks, the placeholder, and which rows carry
// a delete cross.
#include "presets/PresetFolders.h"
#include "presets/PresetMenu.h"
#include "presets/UserPresetItem.h"

#include <gtest/gtest.h>

namespace velmar::test
{
namespace
{
    using Kind = gui::PresetMenuRow::Kind;

    // The user folder is removed before and after each test, so a listing holds just the files
    // that the test wrote itself.
    class PresetMenu : public ::testing::Test
    {
    protected:
        void SetUp() override { presets::getUserPresetsFolder().deleteRecursively(); }
        void TearDown() override { presets::getUserPresetsFolder().deleteRecursively(); }

        // The path comes without its extension and may name a subfolder, which is created as
        // needed.
        static juce::File userPreset (const juce::String& path, const juce::String& xml)
        {
            auto file = presets::getUserPresetsFolder().getChildFile (path + presets::presetFileExtension);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (xml);
            return file;
        }

        // Takes the whole attribute and not just its value, so a test controls exactly what the
        // root element says about the name.
        static juce::String presetXml (const juce::String& nameAttribute)
        {
            return "<VelmarPreset version=\"1\" " + nameAttribute + "><VelmarState><VELMAR_STATE/></VelmarState></VelmarPreset>";
        }

        // The registry holds eight presets, which is why user ids start at 9 in the tests below.
        const presets::FactoryPresetRegistry builtIns = presets::makeFactoryPresetRegistry ({});
    };

    struct Expected { Kind kind; int id; const char* text; bool ticked; };

    // The size check ends this helper on a mismatch, before the loop could read past the shorter
    // list. It does not end the calling test.
    void expectRows (const std::vector<gui::PresetMenuRow>& rows, const std::vector<Expected>& expected)
    {
        ASSERT_EQ (rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE ("row " + std::to_string (i));
            EXPECT_EQ (rows[i].kind, expected[i].kind);
            EXPECT_EQ (rows[i].itemId, expected[i].id);
            EXPECT_EQ (rows[i].text, expected[i].text);
            EXPECT_EQ (rows[i].ticked, expected[i].ticked);
        }
    }
} // namespace

TEST_F (PresetMenu, UserRowsComeFirstWithIdsAfterTheFactoryOnes)
{
    userPreset ("b", presetXml ("name=\"Bright\""));
    userPreset ("Sub/a", presetXml ("name=\"\"")); // an empty stored name falls back to the file name
    const auto list = gui::buildPresetList (builtIns, presets::listUserPresetFiles());
    // Eight factory entries and two user ones. The list keeps the factory presets first, while the
    // menu rows show the user section first.
    ASSERT_EQ (list.size(), 10u);
    EXPECT_EQ (list[8].file.getParentDirectory().getFileName(), "Sub");

    // An id is the list index plus one, so entry 8, from Sub, gets 9 although its row stands near
    // the top. Factory ids therefore stay the same however many user presets there are. Headers
    // take 0, which a JUCE menu also returns when nothing is chosen.
    expectRows (gui::buildPresetMenuRows (list, "Warm Vintage", "factory"),
                { { Kind::header, 0, "User", false }, { Kind::user, 9, "a", false }, { Kind::user, 10, "Bright", false },
                  { Kind::header, 0, "Factory", false }, { Kind::factory, 1, "Init", false }, { Kind::factory, 2, "SLL Default", false },
                  { Kind::factory, 3, "Nevy Default", false }, { Kind::factory, 4, "Amok Default", false },
                  { Kind::factory, 5, "Gentle Glue", false }, { Kind::factory, 6, "Punchy Master", false },
                  { Kind::factory, 7, "Warm Vintage", true }, { Kind::factory, 8, "Transparent Bus", false } });
}

TEST_F (PresetMenu, OnlyTheRowOfTheShownSourceIsTicked)
{
    // Shares its name with a factory preset, so the name alone cannot decide the tick; the source
    // has to match too.
    userPreset ("Init", presetXml ("name=\"Init\""));
    const auto list = gui::buildPresetList (builtIns, presets::listUserPresetFiles());
    struct Case { const char* source; bool userTicked, factoryTicked; };
    for (const auto& c : { Case { "user", true, false }, Case { "factory", false, true }, Case { "", false, false } })
    {
        const auto rows = gui::buildPresetMenuRows (list, "Init", c.source);
        // Row 0 is the user header, 1 the user preset, 2 the factory header and 3 the factory
        // "Init". An empty source ticks neither preset.
        EXPECT_EQ (rows[1].ticked, c.userTicked) << c.source;
        EXPECT_EQ (rows[3].ticked, c.factoryTicked) << c.source;
    }
}

TEST_F (PresetMenu, EmptyListsGiveOnlyWhatIsThere)
{
    const auto factoryOnly = gui::buildPresetMenuRows (gui::buildPresetList (builtIns, {}), {}, {});
    // One header and eight presets: a section without entries gets no header either.
    ASSERT_EQ (factoryOnly.size(), 9u);
    EXPECT_EQ (factoryOnly[0].text, "Factory");
    EXPECT_EQ (factoryOnly[8].itemId, 8);

    expectRows (gui::buildPresetMenuRows ({}, "Init", "factory"), { { Kind::placeholder, 0, "(no presets found)", false } });

    // The placeholder must not be selectable, so it ends up in the menu as a disabled item with id
    // 0.
    const auto popup = gui::makePresetPopupMenu (gui::buildPresetMenuRows ({}, {}, {}), 1.0f, {});
    juce::PopupMenu::MenuItemIterator it (popup);
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called.
    ASSERT_TRUE (it.next());
    EXPECT_FALSE (it.getItem().isEnabled);
    EXPECT_EQ (it.getItem().itemID, 0);
}

TEST_F (PresetMenu, OnlyUserRowsCarryTheDeleteCross)
{
    const auto bright = userPreset ("Bright", presetXml ("name=\"Bright\""));
    const auto rows = gui::buildPresetMenuRows (gui::buildPresetList (builtIns, presets::listUserPresetFiles()), "Bright", "user");

    juce::File asked;
    const auto popup = gui::makePresetPopupMenu (rows, 1.5f, [&] (const juce::File& f, juce::Rectangle<int>) { asked = f; });
    int userRows = 0, plainRows = 0;
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        const auto& item = it.getItem();
        // Headers are left out of both counts, so the totals below cover presets alone.
        if (item.isSectionHeader)
            continue;
        // A user row is recognised by its custom component; the cast gives null for an item
        // without one, which must then be a plain factory row.
        if (auto* row = dynamic_cast<gui::UserPresetItem*> (item.customComponent.get()))
        {
            ++userRows;
            EXPECT_EQ (row->getFile(), bright);
            EXPECT_TRUE (row->isTicked());
            int w = 0, h = 0;
            row->getIdealSize (w, h);
            // The ideal size follows the menu's scale: 260 * 1.5 = 390 and 24 * 1.5 = 36.
            EXPECT_EQ (w, 390);
            EXPECT_EQ (h, 36);
        }
        else
        {
            ++plainRows;
            EXPECT_EQ (item.customComponent, nullptr);
        }
    }
    // The counts make sure that the loop really met both kinds of row; with an empty menu its
    // inner checks would never run.
    EXPECT_EQ (userRows, 1);
    EXPECT_EQ (plainRows, 8);
}
} // namespace velmar::test
