// Checks the ".vlm212preset" files: names, the written structure, the round trip without the
// personal preference, hand-edited and foreign files, and that a typed name never leaves its folder.
#include "presets/PersonalPreferences.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velmar::test;
namespace presets = velmar::presets;

namespace
{
// Wraps a state in the file structure, with the CRLF line ends that written presets have. The
// state goes in as it is, so it must be well-formed and carry no XML declaration of its own.
juce::String presetText (const juce::String& stateXml, const juce::String& rootAttributes = "version=\"1\" name=\"Hand\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VelmarPreset " + rootAttributes + ">\r\n<VelmarState>" + stateXml
           + "</VelmarState>\r\n</VelmarPreset>\r\n";
}

// The live tree as XML text with edits, to hand-write files from.
juce::String stateXmlOf (ProcessorHarness& h, const std::function<void (juce::XmlElement&)>& edit = {})
{
    // Works on a copy, so the edits reach the text alone and the processor keeps its values.
    auto xml = h.processor.getValueTreeState().copyState().createXml();
    if (edit)
        edit (*xml);
    // The header is left out because the text ends up inside another document, where a second
    // declaration would be malformed.
    return xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// The home member is built before a test's body runs and destroyed after it, so it outlives each
// processor the body creates. Asking for the user folder does not create it: saveUserPreset makes
// it when needed, but tests that write a file by hand must create it first.
struct PresetFolderFixture : ::testing::Test
{
    ScopedHome home;
    juce::File userFolder() const { return presets::getUserPresetsFolder(); }
};
} // namespace

TEST (PresetNames, SanitisingKeepsOrdinaryTextAndReplacesWhatFileNamesCannotHold)
{
    // Each forbidden character becomes one underscore, so five of them give "_____". Outer spaces
    // are cut and an empty rest becomes "Untitled", whereas a tab counts as a forbidden character
    // and gives "_". Since ".." and "~" pass unchanged, this step alone does not keep a name in
    // its folder.
    const std::pair<const char*, const char*> cases[] = {
        { "My: Preset?", "My_ Preset_" }, { "   ", "Untitled" },  { "\t", "_" },         { "", "Untitled" },
        { "a/b\\c", "a_b_c" },            { "<\"*|>", "_____" }, { "  Warm  ", "Warm" }, { "Line\nBreak", "Line_Break" },
        { "~", "~" },                     { "..", ".." },        { "Größe ☃", "Größe ☃" },
    };
    // Both sides go through fromUTF8 because juce::String's plain char constructor expects ASCII,
    // which the last case is not.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (presets::sanitisePresetName (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (expected)) << name;
}

TEST_F (PresetFolderFixture, SavingWritesTheSanitisedFileWithTheNameAsTyped)
{
    ProcessorHarness h;
    const auto file = presets::saveUserPreset ("My: Preset?", "", h.processor.getValueTreeState(), "");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), userFolder());
    EXPECT_EQ (file.getFileName(), "My_ Preset_.vlm212preset");
    // The typed name survives inside the file, so the underscores in the file name cost the user
    // nothing.
    EXPECT_EQ (presets::readPresetInfo (file).name, "My: Preset?");

    EXPECT_EQ (presets::saveUserPreset ("   ", "", h.processor.getValueTreeState(), "").getFileName(), "Untitled.vlm212preset");
    EXPECT_EQ (presets::saveUserPreset ("\t", "", h.processor.getValueTreeState(), "").getFileName(), "_.vlm212preset");
}

TEST_F (PresetFolderFixture, EveryTypedNameStaysAPlainFileInTheUserFolder)
{
    // Where a name taken for a relative path would land.
    TempFolder workingDirectory;
    // The member initialiser records the old directory before the constructor body changes it. The
    // object is declared after the temporary folder and so destroyed first, which means the
    // process has left that folder before the folder object goes away.
    struct ScopedWorkingDirectory
    {
        explicit ScopedWorkingDirectory (const juce::File& f) { f.setAsCurrentWorkingDirectory(); }
        ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }
        juce::File previous = juce::File::getCurrentWorkingDirectory();
    } inWorkingDirectory (workingDirectory.folder);

    ProcessorHarness h;
    // On POSIX systems juce::File takes a path that starts with a tilde as absolute, so passing
    // such a name to getChildFile would leave the user folder. The others try parent steps, both
    // slash directions and an absolute path.
    for (const auto* name : { "~", "~evil", "~/escape", "~root", "../../escape", "..", ".", "a/../b", "..\\up", "/etc/x", "~~" })
    {
        SCOPED_TRACE (name);
        const auto file = presets::saveUserPreset (name, "", h.processor.getValueTreeState(), "");
        // An empty File is what a refused name would give, so none of these may be refused; they
        // must be stored under a plain name.
        ASSERT_NE (file, juce::File());
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), userFolder());
        EXPECT_TRUE (file.getFileName().endsWith (".vlm212preset"));
    }
    EXPECT_EQ (workingDirectory.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Where "~/escape" would land if the tilde were expanded to the home folder.
    EXPECT_FALSE (home.home.folder.getChildFile ("escape.vlm212preset").exists());

    // plainChildFile refuses by returning an empty File, for a name with a separator as well as
    // for "..". A leading tilde is a legal file name, so it is accepted and resolved below the
    // folder.
    EXPECT_EQ (presets::plainChildFile (userFolder(), "a/b"), juce::File());
    EXPECT_EQ (presets::plainChildFile (userFolder(), ".."), juce::File());
    EXPECT_EQ (presets::plainChildFile (userFolder(), "~x").getParentDirectory(), userFolder());
}

TEST_F (PresetFolderFixture, AWrittenFileHasTheDocumentedStructureWithoutInstanceOrPersonalData)
{
    ProcessorHarness h;
    h.set ("output-oversampling", 2.0f);
    // A restore leaves previous values and favourites in the live tree; a preset never carries them.
    h.processor.storeFavouriteSlot (1, "Fav", h.processor.getValueTreeState().copyState());
    restore (h.processor, chunkOf (h.processor));
    // Makes sure the live tree really holds favourites; without them, their absence from the file
    // further down would prove nothing.
    ASSERT_TRUE (h.processor.getValueTreeState().state.getChildWithName ("Favourites").isValid());

    const auto file = userFolder().getChildFile ("Structure.vlm212preset");
    ASSERT_TRUE (userFolder().createDirectory());
    ASSERT_TRUE (presets::writePresetFile (file, "Structure", "Bus", h.processor.getValueTreeState(), "Me"));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VelmarPreset");
    // Stops the test on a wrong count, as the loop below reads the attributes by index and also
    // fixes their order.
    ASSERT_EQ (xml->getNumAttributes(), 5);
    const char* const attributes[] = { "version", "name", "author", "category", "created" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (xml->getAttributeName (i), attributes[i]);
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    EXPECT_EQ (xml->getStringAttribute ("author"), "Me");
    EXPECT_EQ (xml->getStringAttribute ("category"), "Bus");
    // The zone may be Z or an offset with a colon, so the check holds in any time zone. The three
    // digits of milliseconds matter too: the round trip test tells two saves apart by them.
    EXPECT_TRUE (std::regex_match (xml->getStringAttribute ("created").toStdString(),
                                   std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))")))
        << xml->getStringAttribute ("created");

    ASSERT_EQ (xml->getNumChildElements(), 1);
    auto* state = xml->getChildByName ("VelmarState");
    ASSERT_NE (state, nullptr);
    ASSERT_EQ (state->getNumChildElements(), 1);
    auto* tree = state->getFirstChildElement();
    EXPECT_EQ (tree->getTagName(), "VELMAR_STATE");
    // One child for each parameter except the oversampling. An exact count also shows that no node
    // for favourites or previous values came along.
    EXPECT_EQ (tree->getNumChildElements(), h.processor.getParameters().size() - 1);
    for (auto* child : tree->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_NE (child->getStringAttribute ("id"), "output-oversampling");
    }
    EXPECT_TRUE (tree->hasAttribute ("selectedSkin")) << "root properties stay as the live tree has them";
    // Searches the raw text, so it also finds a name in an attribute or a deeper element, which
    // the loop over the direct children would miss.
    EXPECT_FALSE (text.contains ("output-oversampling") || text.contains ("VelmarPreviousValues") || text.contains ("Favourites"));
}

TEST_F (PresetFolderFixture, ARoundTripRestoresTheSoundAndKeepsTheOversampling)
{
    ProcessorHarness h;
    h.set ("compressor-threshold", -12.5f);
    h.set ("eq-model", 4.0f);
    h.set ("output-oversampling", 1.0f);
    const auto file = presets::saveUserPreset ("Round", "", h.processor.getValueTreeState(), "");

    // All three values move away from what they were when saving. The first two must come back
    // from the file, while the oversampling must stay at 3: neither the 1 it had at the save nor
    // some default.
    h.set ("compressor-threshold", 3.0f);
    h.set ("eq-model", 0.0f);
    h.set ("output-oversampling", 3.0f);
    ASSERT_TRUE (presets::loadPresetFile (file, h.processor.getValueTreeState()));
    EXPECT_FLOAT_EQ (realValue (h.processor, "compressor-threshold"), -12.5f);
    EXPECT_EQ (realValue (h.processor, "eq-model"), 4.0f);
    EXPECT_EQ (realValue (h.processor, "output-oversampling"), 3.0f);

    // Saving again under the same name replaces the file and gives it a new time.
    const auto first = presets::readPresetInfo (file).created;
    // The stored time counts in milliseconds, so two saves within the same one could carry equal
    // times.
    juce::Thread::sleep (5);
    // The same name gives the same path again, not a numbered second file.
    EXPECT_EQ (presets::saveUserPreset ("Round", "", h.processor.getValueTreeState(), ""), file);
    EXPECT_NE (presets::readPresetInfo (file).created, first);
}

TEST_F (PresetFolderFixture, HandEditedValuesAreRepairedAndThePersonalPreferenceKept)
{
    ProcessorHarness h;
    // The text is taken before the live values change below, so the file and the processor
    // disagree when it is loaded.
    const auto xml = stateXmlOf (h, [] (juce::XmlElement& x)
    {
        paramElement (x, "compressor-threshold")->setAttribute ("value", "inf");
        paramElement (x, "output-gain")->setAttribute ("value", "-inf");
        paramElement (x, "input-gain")->setAttribute ("value", "nan");
        paramElement (x, "eq-hi-gain")->setAttribute ("value", "99"); // beyond its range: the range clamps it
        paramElement (x, "output-oversampling")->setAttribute ("value", "0");
    });
    // The live gain is 5 while the file says nan. Reading 0 after the load shows that the bad
    // value was replaced, and not merely skipped with the old gain left standing.
    h.set ("input-gain", 5.0f);
    h.set ("output-oversampling", 2.0f);

    const auto file = userFolder().getChildFile ("Edited.vlm212preset");
    userFolder().createDirectory();
    file.replaceWithText (presetText (xml));
    ASSERT_TRUE (presets::loadPresetFile (file, h.processor.getValueTreeState()));
    EXPECT_EQ (realValue (h.processor, "compressor-threshold"), 0.0f);
    EXPECT_EQ (realValue (h.processor, "output-gain"), 0.0f);
    EXPECT_EQ (realValue (h.processor, "input-gain"), 0.0f);
    EXPECT_EQ (realValue (h.processor, "eq-hi-gain"), 12.0f);
    EXPECT_EQ (realValue (h.processor, "output-oversampling"), 2.0f) << "a stored oversampling is overwritten by the current one";

    // A file without the oversampling entry gets the current value appended before it is installed.
    const auto withoutIt = stateXmlOf (h, [] (juce::XmlElement& x) { x.removeChildElement (paramElement (x, "output-oversampling"), true); });
    file.replaceWithText (presetText (withoutIt));
    // Moves the live value from 2 to 1, so the check cannot pass on what the earlier load left
    // behind.
    h.set ("output-oversampling", 1.0f);
    ASSERT_TRUE (presets::loadPresetFile (file, h.processor.getValueTreeState()));
    EXPECT_EQ (realValue (h.processor, "output-oversampling"), 1.0f);
}

TEST_F (PresetFolderFixture, FilesThatAreNoPresetOrHoldAForeignTreeChangeNothing)
{
    ProcessorHarness h;
    h.set ("input-gain", 3.0f);
    // Comparing the whole chunk catches a change to anything saved, not just to the gain.
    const auto before = chunkOf (h.processor);
    // The file asks for -9 while the processor stands at 3, so a file that is wrongly accepted
    // shows up in the chunk.
    const auto state = stateXmlOf (h, [] (juce::XmlElement& x) { paramElement (x, "input-gain")->setAttribute ("value", "-9"); });

    userFolder().createDirectory();
    // Several cases hold a perfectly good state and differ in one respect, so that one respect
    // must cause the refusal. The replace call renames the opening and closing tags alike, which
    // keeps that text well-formed. The last case opens 200000 elements and closes none, and must
    // be turned down without overflowing the stack.
    const std::pair<const char*, juce::String> cases[] = {
        { "a foreign root", "<OtherPreset><VelmarState>" + state + "</VelmarState></OtherPreset>" },
        { "no state", "<VelmarPreset name=\"x\"/>" },
        { "an empty state", "<VelmarPreset><VelmarState></VelmarState></VelmarPreset>" },
        { "a stored tree that is not the parameter tree",
          presetText (state.replace ("VELMAR_STATE", "SOMETHING_ELSE")) },
        { "not XML", "just text" },
        { "a DTD", "<!DOCTYPE VelmarPreset><VelmarPreset><VelmarState>" + state + "</VelmarState></VelmarPreset>" },
        { "nesting deeper than the parser's stack", juce::String::repeatedString ("<VelmarPreset>", 200000) },
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        const auto file = userFolder().getChildFile ("Bad.vlm212preset");
        file.replaceWithText (text);
        EXPECT_FALSE (presets::loadPresetFile (file, h.processor.getValueTreeState()));
        EXPECT_EQ (chunkOf (h.processor), before);
    }
    // A file that does not exist is reported like a bad one, by returning false.
    EXPECT_FALSE (presets::loadPresetFile (userFolder().getChildFile ("Missing.vlm212preset"), h.processor.getValueTreeState()));

    // A tree type in other letter case is the parameter tree, as the state reader sees it.
    const auto file = userFolder().getChildFile ("Case.vlm212preset");
    file.replaceWithText (presetText (state.replace ("VELMAR_STATE", "Velmar_State")));
    EXPECT_TRUE (presets::loadPresetFile (file, h.processor.getValueTreeState()));
    EXPECT_EQ (realValue (h.processor, "input-gain"), -9.0f);
    // A fresh processor can get the -9 only from the chunk. Had the load left the odd spelling in
    // the live tree in a way the chunk reader refuses, the loss would appear here and not in the
    // check above.
    ProcessorHarness reopened;
    restore (reopened.processor, chunkOf (h.processor));
    EXPECT_EQ (realValue (reopened.processor, "input-gain"), -9.0f) << "the next chunk is still readable";
}

TEST_F (PresetFolderFixture, PresetInfoFallsBackToTheFileNameAndVersionOne)
{
    userFolder().createDirectory();
    const auto file = userFolder().getChildFile ("Named By File.vlm212preset");
    // Name, category and version are missing here: the name comes from the file, the category is
    // empty and the version is 1.
    file.replaceWithText ("<VelmarPreset author=\"A\"><VelmarState/></VelmarPreset>");
    auto info = presets::readPresetInfo (file);
    EXPECT_EQ (info.name, "Named By File");
    EXPECT_EQ (info.author, "A");
    EXPECT_EQ (info.category, "");
    EXPECT_EQ (info.version, 1);

    // The root tag is matched whatever its letter case. The time is handed on as text and not
    // parsed, so "then" comes back as it stands.
    file.replaceWithText ("<velmarpreset name=\"\" version=\"3\" created=\"then\"/>");
    info = presets::readPresetInfo (file);
    EXPECT_EQ (info.name, "") << "a name that is present but empty stays empty";
    EXPECT_EQ (info.version, 3);
    EXPECT_EQ (info.created, "then");

    // A foreign root gives an empty name and not the file name, just as a missing file does. The
    // fallback applies only once the root is recognised.
    file.replaceWithText ("<Other name=\"x\"/>");
    EXPECT_EQ (presets::readPresetInfo (file).name, "");
    EXPECT_EQ (presets::readPresetInfo (userFolder().getChildFile ("none.vlm212preset")).name, "");
}

TEST (PersonalPreferences, StripAndPatchWorkOnTheParamNodesOnly)
{
    juce::ValueTree state ("VELMAR_STATE");
    auto param = [] (const char* id, double value)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", value, nullptr);
        return p;
    };
    // The order matters for the indices below: 0 is the gain, 1 the oversampling, and 2 the group
    // with a second oversampling entry inside.
    state.appendChild (param ("input-gain", 1.0), nullptr);
    state.appendChild (param ("output-oversampling", 2.0), nullptr);
    juce::ValueTree group ("Group");
    group.appendChild (param ("output-oversampling", 3.0), nullptr);
    state.appendChild (group, nullptr);

    // A ValueTree is a handle to shared data, so a plain assignment would strip the original too,
    // which later steps still need.
    auto stripped = state.createCopy();
    presets::stripPersonalPreferences (stripped);
    // Only the gain and the emptied group remain, so the group has moved from index 2 to 1.
    EXPECT_EQ (stripped.getNumChildren(), 2);
    EXPECT_EQ (stripped.getChild (1).getNumChildren(), 0) << "reached through a node that is not PARAM";

    juce::ValueTree current ("VELMAR_STATE");
    current.appendChild (param ("output-oversampling", 1.0), nullptr);
    // No entry is left to overwrite, so the current one is added at the end of the root, at index
    // 2.
    presets::patchPersonalPreferences (stripped, current);
    ASSERT_EQ (stripped.getNumChildren(), 3);
    EXPECT_EQ (stripped.getChild (2).getProperty ("id").toString(), "output-oversampling");
    EXPECT_EQ ((double) stripped.getChild (2).getProperty ("value"), 1.0);

    auto withValue = state.createCopy();
    presets::patchPersonalPreferences (withValue, current);
    EXPECT_EQ ((double) withValue.getChild (1).getProperty ("value"), 1.0) << "the first match is overwritten";
    // The nested entry keeps its 3, because the search has already stopped at the entry in the
    // root.
    EXPECT_EQ ((double) withValue.getChild (2).getChild (0).getProperty ("value"), 3.0);

    // Stored only below another node, where the parameter tree never looks: set there and at the root.
    juce::ValueTree nestedOnly ("VELMAR_STATE");
    // Adds a copy because a ValueTree node has one parent at a time, and this group still belongs
    // to the first tree.
    nestedOnly.appendChild (group.createCopy(), nullptr);
    presets::patchPersonalPreferences (nestedOnly, current);
    EXPECT_EQ ((double) nestedOnly.getChild (0).getChild (0).getProperty ("value"), 1.0);
    // Two children: the group with its entry set, and the entry added beside it.
    ASSERT_EQ (nestedOnly.getNumChildren(), 2);
    EXPECT_EQ ((double) nestedOnly.getChildWithProperty ("id", "output-oversampling").getProperty ("value"), 1.0);

    auto untouched = state.createCopy();
    presets::patchPersonalPreferences (untouched, juce::ValueTree ("VELMAR_STATE"));
    EXPECT_TRUE (untouched.isEquivalentTo (state)) << "no current value: nothing to patch";
}
