// Checks where installed data and user presets are looked for, and how preset folders are listed:
// recursively, through links but never round a link cycle, in case-insensitive name order.
#include "presets/PresetFolders.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace velmar::test;
namespace presets = velmar::presets;

namespace
{
// Creates missing parent folders first, so a test can name a nested path directly. The content is
// a bare root element, as these tests look at names and places alone.
juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<VelmarPreset/>");
    return file;
}

// Drops the folder and the last extension and keeps the order, so ".hidden.vlm212preset" becomes
// ".hidden".
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileNameWithoutExtension());
    return names;
}
} // namespace

TEST (PresetFolders, TheResourcesFolderIsFoundFromTheModulesOwnLocation)
{
    TempFolder t;
    const auto bundle = t.folder.getChildFile ("Velmar 212.vst3");
    EXPECT_EQ (presets::resourcesFolderForModule (bundle.getChildFile ("Contents/x86_64-linux/Velmar 212.so")),
               bundle.getChildFile ("Contents/Resources"))
        << "inside a bundle, whether or not the folder exists";

    // Also creates the bundle folder itself, so the path handed over next is a directory and not a
    // library file.
    bundle.getChildFile ("Contents").createDirectory();
    EXPECT_EQ (presets::resourcesFolderForModule (bundle), bundle.getChildFile ("Contents/Resources")) << "a bundle opened as a folder";

    // Outside a bundle the answer depends on the disk: the module's own folder at first, and the
    // Resources folder beside it once that exists. The first check must therefore run before the
    // folder is made.
    const auto loose = t.folder.getChildFile ("lv2/libVelmar 212.so");
    EXPECT_EQ (presets::resourcesFolderForModule (loose), loose.getParentDirectory()) << "no Resources beside it";
    loose.getSiblingFile ("Resources").createDirectory();
    EXPECT_EQ (presets::resourcesFolderForModule (loose), loose.getSiblingFile ("Resources"));
}

TEST (PresetFolders, TheOverrideRedirectsTheLookup)
{
    TempFolder t;
    presets::setBundleResourcesFolderOverride (t.folder);
    EXPECT_EQ (presets::getBundleResourcesFolder(), t.folder);
    // Factory presets are looked up in presets/factory below the resources folder, so the override
    // moves the listing as well.
    touch (t.folder.getChildFile ("presets/factory/One.vlm212preset"));
    EXPECT_EQ (presets::listFactoryPresetFiles().size(), 1);
    // An empty File clears the override, which is not tied to this test and would otherwise affect
    // later ones. The checks above use EXPECT, so a failing one does not skip this line.
    presets::setBundleResourcesFolderOverride ({});
    EXPECT_NE (presets::getBundleResourcesFolder(), t.folder);
}

TEST (PresetFolders, TheUserFolderLiesInTheApplicationDataFolderAndIsMadeOnlyWhenAsked)
{
    ScopedHome home;
    const auto expected = home.appData().getChildFile ("presets/user");
    EXPECT_EQ (presets::getUserPresetsFolder(), expected);
    // A folder that does not exist lists as empty. This has to come before the call that creates
    // it.
    EXPECT_TRUE (presets::listUserPresetFiles().isEmpty());
    EXPECT_FALSE (expected.exists()) << "listing creates nothing";
    EXPECT_EQ (presets::getOrCreateUserPresetsFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
}

TEST (PresetFolders, ListingIsRecursiveSortedByNameAndKeepsHiddenFiles)
{
    TempFolder t;
    // Seven of the nine files end in the preset extension; the text file and the backup must be
    // left out. "A" and "a" are two files only on a case-sensitive file system.
    for (const auto* path : { "b.vlm212preset", "A.vlm212preset", "a.vlm212preset", "Preset 9.vlm212preset",
                              "Preset 10.vlm212preset", "sub/deeper/Middle.vlm212preset", ".hidden.vlm212preset",
                              "notes.txt", "Other.vlm212preset.bak" })
        touch (t.folder.getChildFile (path));

    const auto names = namesOf (presets::findPresetFiles (t.folder));
    ASSERT_EQ (names.size(), 7);
    EXPECT_EQ (names[0], ".hidden");
    // The two names compare as equal, so either may come first.
    EXPECT_TRUE ((names[1] == "A" && names[2] == "a") || (names[1] == "a" && names[2] == "A"));
    EXPECT_EQ (names[3], "b");
    EXPECT_EQ (names[4], "Middle");
    EXPECT_EQ (names[5], "Preset 10") << "no numeric ordering";
    EXPECT_EQ (names[6], "Preset 9");

    EXPECT_TRUE (presets::findPresetFiles (t.folder.getChildFile ("missing")).isEmpty());
    EXPECT_TRUE (presets::findPresetFiles (t.folder.getChildFile ("notes.txt")).isEmpty());
}

TEST (PresetFolders, NamesCompareCaseInsensitivelyWithTheShorterFirst)
{
    EXPECT_TRUE (presets::presetNameLess ("abc", "ABD"));
    EXPECT_TRUE (presets::presetNameLess ("Ab", "abc"));
    // Neither name is less than the other, so they count as equal; a sort needs this, since "less"
    // both ways would break its ordering.
    EXPECT_FALSE (presets::presetNameLess ("abc", "ABC"));
    EXPECT_FALSE (presets::presetNameLess ("ABC", "abc"));
    // In ASCII the underscore (95) lies between "B" (66) and "b" (98), so comparing in lower case
    // would turn this result round.
    EXPECT_TRUE (presets::presetNameLess ("ab", "a_")) << "compared upper-cased: '_' comes after 'B'";
}

TEST (PresetFolders, LinksAreFollowedButALinkCycleIsListedOnce)
{
    TempFolder t;
    const auto root = t.folder.getChildFile ("presets");
    touch (root.getChildFile ("Top.vlm212preset"));
    touch (root.getChildFile ("sub/Inner.vlm212preset"));
    touch (t.folder.getChildFile ("elsewhere/Linked.vlm212preset"));

    // In JUCE the file called on is the target and the argument is the link to create, so this
    // puts "loop" inside sub, pointing at the root.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("sub/loop"), false));                       // back to the top
    ASSERT_TRUE (root.getChildFile ("sub").createSymbolicLink (root.getChildFile ("sub/self"), false)); // to itself
    ASSERT_TRUE (t.folder.getChildFile ("elsewhere").createSymbolicLink (root.getChildFile ("outside"), false));

    // Top and Inner can be reached again through the loops yet appear once. Linked lies outside
    // the root and is found through the link alone.
    const auto names = namesOf (presets::findPresetFiles (root));
    EXPECT_EQ (names, juce::StringArray ({ "Inner", "Linked", "Top" }));
}
