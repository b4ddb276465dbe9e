// Checks the host's state chunk: its exact structure, a full round trip, refused and repaired input,
// the load framing of a restore and the mended faults (foreign roots, growing slots, huge values).
#include "presets/PersonalPreferences.h"
#include "processor/ChangeSuppression.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>

using namespace velmar::test;

namespace
{
// The order counts, because the names are compared as a list. The editor width is missing here
// since it is written only once it is known.
const char* const rootAttributes[] = { "velmarInstanceSeed", "selectedSkin", "lastPresetName", "lastPresetSource",
                                       "presetModified" };

// Keeps the order in which the attributes stand in the element, so a comparison checks the order
// as well as the names.
std::vector<juce::String> attributeNames (const juce::XmlElement& e)
{
    std::vector<juce::String> names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.push_back (e.getAttributeName (i));
    return names;
}

// Takes direct children only; nested elements such as the slots inside the favourites are not
// listed.
std::vector<juce::String> childTags (const juce::XmlElement& e)
{
    std::vector<juce::String> tags;
    for (auto* child : e.getChildIterator())
        tags.push_back (child->getTagName());
    return tags;
}

// Collects the values as the host sees them, between 0 and 1 and in the host's parameter order, so
// two processors can be compared with one exact check.
std::vector<float> normalisedValues (velmar::Velmar212Processor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// A chunk with many settings away from their defaults, from a processor with its own seed.
juce::MemoryBlock richChunk (std::uint64_t seed = 0x1234abcdULL)
{
    // The processor is local and never prepared; just the bytes of its chunk leave the function.
    ProcessorHarness a (2, 48000.0, 512, seed);
    a.set ("input-gain", -3.4f);
    a.set ("compressor-model", 3.0f);
    a.set ("eq-sharp", 1.0f);
    a.set ("output-oversampling", 2.0f);
    a.set ("width-width", -40.0f);
    auto& p = a.processor;
    auto hooks = p.makeEditorHooks();
    p.setSelectedSkin ("amok");
    hooks.skin.setEditorWidth (1200);
    p.setLastPresetName ("Vocal Bus");
    p.setLastPresetSource ("user");
    p.setPresetModified (true);
    // The tree is copied after the settings above, so the slot holds compressor model 3, which the
    // round trip looks for later.
    p.storeFavouriteSlot (2, "Warm", p.getValueTreeState().copyState());
    // Differs on purpose from the current -3.4, so that a restore which mixed up previous and
    // current values would be noticed.
    hooks.previousValues.setPreviousValue ("input-gain", 5.5f);
    return chunkOf (p);
}
} // namespace

TEST (StateChunk, AFreshChunkHasTheHeaderTheTextAndTheDocumentedTree)
{
    ProcessorHarness h (2, 48000.0, 512, 0x5eed5eed5eedULL);
    const auto chunk = chunkOf (h.processor);
    const auto* bytes = static_cast<const char*> (chunk.getData());

    // Eight bytes of header and one closing zero byte make 9, so anything larger has at least some
    // text.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field counts the text alone: a chunk of 1000 bytes would say 991.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) chunk.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VELMAR_STATE "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = xmlOf (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (attributeNames (*xml), std::vector<juce::String> (std::begin (rootAttributes), std::end (rootAttributes)));
    EXPECT_EQ (xml->getStringAttribute ("velmarInstanceSeed"), "5eed5eed5eed");
    EXPECT_EQ (xml->getStringAttribute ("selectedSkin"), "nevy");
    EXPECT_EQ (xml->getStringAttribute ("lastPresetName"), "");
    EXPECT_EQ (xml->getStringAttribute ("lastPresetSource"), "");
    EXPECT_EQ (xml->getStringAttribute ("presetModified"), "0");

    const auto params = h.processor.getParameters();
    const auto tags = childTags (*xml);
    // The two extra children are the previous values and the favourites, which follow the
    // parameters in that order. The count is asserted because the code below reads children by
    // index.
    ASSERT_EQ (tags.size(), (size_t) params.size() + 2);
    // One "PARAM" per parameter, in the framework's order, each with the value in its own units.
    std::set<juce::String> ids;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute ("id");
        ids.insert (id);
        auto* ranged = h.processor.getValueTreeState().getParameter (id);
        ASSERT_NE (ranged, nullptr) << id;
        // The live parameter holds a normalised value, so it is converted to its own units before
        // it is compared with the stored one.
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), ranged->convertFrom0to1 (ranged->getValue())) << id;
    }
    // A set drops duplicates, so an equal count proves that no id was written twice.
    EXPECT_EQ (ids.size(), (size_t) params.size());

    auto* previous = xml->getChildElement (params.size());
    ASSERT_EQ (previous->getTagName(), "VelmarPreviousValues");
    EXPECT_EQ (previous->getStringAttribute ("version"), "1");
    EXPECT_EQ (previous->getNumChildElements(), params.size());
    for (auto* entry : previous->getChildIterator())
    {
        EXPECT_EQ (entry->getTagName(), "Param");
        const auto id = entry->getStringAttribute ("id");
        // In a processor that has loaded nothing yet, the previous values are simply the current
        // ones.
        EXPECT_FLOAT_EQ ((float) entry->getDoubleAttribute ("value"), realValue (h.processor, id.toRawUTF8())) << id;
    }

    auto* favourites = xml->getChildElement (params.size() + 1);
    ASSERT_EQ (favourites->getTagName(), "Favourites");
    EXPECT_EQ (favourites->getNumAttributes(), 0);
    ASSERT_EQ (favourites->getNumChildElements(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto* slot = favourites->getChildElement (i);
        EXPECT_EQ (slot->getTagName(), "Slot");
        EXPECT_EQ (attributeNames (*slot), (std::vector<juce::String> { "index", "occupied", "name" }));
        // Slots are numbered from 1 in the chunk, while the children are counted from 0.
        EXPECT_EQ (slot->getIntAttribute ("index"), i + 1);
        EXPECT_EQ (slot->getStringAttribute ("occupied"), "0");
        EXPECT_EQ (slot->getStringAttribute ("name"), "");
        // A slot that is not occupied is still written, but without a state tree inside.
        EXPECT_EQ (slot->getNumChildElements(), 0);
    }
}

TEST (StateChunk, TheSeedIsLowerCaseHexWithoutLeadingZerosAndTheWidthOnlyWhenKnown)
{
    ProcessorHarness h (2, 48000.0, 512, 255);
    EXPECT_EQ (xmlOf (chunkOf (h.processor))->getStringAttribute ("velmarInstanceSeed"), "ff");
    // All sixteen hex digits are in use here, so a seed cut to 32 bits or read as a signed number
    // would show.
    h.processor.setInstanceSeed (0xABCDEF0123456789ULL);
    h.processor.makeEditorHooks().skin.setEditorWidth (640);
    auto xml = xmlOf (chunkOf (h.processor));
    EXPECT_EQ (xml->getStringAttribute ("velmarInstanceSeed"), "abcdef0123456789");
    // Once known, the width comes third, directly after the skin.
    EXPECT_EQ (attributeNames (*xml)[2], "editorWidth");
    EXPECT_EQ (xml->getStringAttribute ("editorWidth"), "640");
}

TEST (StateChunk, ARoundTripRestoresEverySettingAndRendersBitIdentically)
{
    const auto chunk = richChunk();
    ProcessorHarness original (2, 48000.0, 512, 0x1234abcdULL);
    restore (original.processor, chunk); // the same settings as the chunk's author

    // Starts from a seed other than the chunk's, so finding the chunk's seed afterwards proves
    // that it was restored.
    ProcessorHarness restored (2, 48000.0, 512, 0x9999ULL);
    auto& p = restored.processor;
    const auto countBefore = p.makeEditorHooks().skin.getStateRestoreCount();
    restore (p, chunk);

    EXPECT_EQ (normalisedValues (p), normalisedValues (original.processor));
    EXPECT_FLOAT_EQ (realValue (p, "input-gain"), -3.4f);
    EXPECT_EQ (realValue (p, "compressor-model"), 3.0f);
    EXPECT_EQ (realValue (p, "output-oversampling"), 2.0f);
    EXPECT_EQ (p.getInstanceSeed(), 0x1234abcdULL);
    EXPECT_EQ (p.getSelectedSkin(), "amok");
    auto hooks = p.makeEditorHooks();
    EXPECT_EQ (hooks.skin.getEditorWidth(), 1200);
    // One restore raises the count by exactly one, even though the chunk sets many values.
    EXPECT_EQ (hooks.skin.getStateRestoreCount(), countBefore + 1);
    EXPECT_EQ (p.getLastPresetName(), "Vocal Bus");
    EXPECT_EQ (p.getLastPresetSource(), "user");
    EXPECT_TRUE (p.isPresetModified());
    // The two maps are separate: the previous value comes from the chunk, while the baseline is
    // the parameter's value after the load.
    EXPECT_EQ (hooks.previousValues.getPreviousValue ("input-gain"), 5.5f);
    EXPECT_FLOAT_EQ (hooks.previousValues.getBaselineValue ("input-gain"), -3.4f);

    const auto slot = p.getFavouriteSlot (2);
    EXPECT_TRUE (slot.occupied);
    EXPECT_EQ (slot.name, "Warm");
    ASSERT_TRUE (slot.state.isValid());
    // Compared as text, because properties read back from XML are strings.
    EXPECT_EQ (slot.state.getChildWithProperty ("id", "compressor-model").getProperty ("value").toString(), "3.0");
    for (int other : { 1, 3, 4, 5 })
        EXPECT_FALSE (p.getFavouriteSlot (other).occupied);

    // The same seed and settings give the same components, so the same input renders the same.
    original.prepare();
    // Both processors are prepared after their restore and get the same input, so the one
    // difference left between them is the seed they were built with, and that must no longer
    // matter.
    restored.prepare();
    auto a = programme (2, 8192), b = a;
    original.render (a, 512);
    restored.render (b, 512);
    EXPECT_EQ (maxAbsDifference (a, b), 0.0);
}

TEST (StateChunk, MalformedAndForeignChunksChangeNothing)
{
    ProcessorHarness h;
    h.set ("input-gain", 2.0f);
    const auto before = chunkOf (h.processor);
    // The valid text without its 8-byte header and its closing zero, reused below so that some
    // rows are wrong in the header alone.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (before.getData()) + 8, (int) before.getSize() - 9);

    // 300000 opening tags that are never closed; a parser that calls itself for each level would
    // need as many stack frames.
    const auto deep = juce::String::repeatedString ("<VELMAR_STATE>", 300000);
    // The entity refers to itself, so expanding it fully would never end.
    const juce::String recursiveEntity = "<?xml version=\"1.0\"?><!DOCTYPE VELMAR_STATE [<!ENTITY e \"&e;\">]>"
                                         "<VELMAR_STATE selectedSkin=\"amok\">&e;</VELMAR_STATE>";
    // F0 opens a UTF-8 sequence of four bytes, but the quote follows after the second one.
    const char invalidUtf8[] = "<VELMAR_STATE selectedSkin=\"amok\" lastPresetName=\"\xF0\x9F\"/>";

    struct Case { const char* what; juce::MemoryBlock chunk; };
    // 0x21324356 stored in little-endian order gives the bytes "VC2!"; the wrong magic differs in
    // the first byte. Rows with a skin name "amok", while a new processor has "nevy", so a chunk
    // that was accepted after all would change the saved state.
    const Case cases[] = {
        { "only the header", rawChunk (0x21324356, 100, "", false) },
        { "length zero", rawChunk (0x21324356, 0, text) },
        { "negative length", rawChunk (0x21324356, -5, text) },
        { "wrong magic", rawChunk (0x21324357, text.getNumBytesAsUTF8(), text) },
        { "text that is no XML", rawChunk (0x21324356, 10, "not xml at all") },
        { "a foreign root", rawChunk (0x21324356, 40, "<OTHER_STATE selectedSkin=\"amok\"/>") },
        { "truncated text", rawChunk (0x21324356, text.getNumBytesAsUTF8(), text.substring (0, text.length() / 2), false) },
        { "nesting deep enough to exhaust the parser's stack", rawChunk (0x21324356, deep.getNumBytesAsUTF8(), deep) },
        { "a self-referencing DTD entity", rawChunk (0x21324356, recursiveEntity.getNumBytesAsUTF8(), recursiveEntity) },
        { "text that is not UTF-8", rawChunk (0x21324356, (int) sizeof (invalidUtf8) - 1, juce::String::fromUTF8 (invalidUtf8, 40), false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (h.processor, c.chunk);
        // The same processor goes through all rows, and its whole chunk is compared byte for byte
        // after each, so even a partly applied chunk is found at the row that caused it.
        EXPECT_EQ (chunkOf (h.processor), before);
    }
    h.processor.setStateInformation (nullptr, 0);
    // Eight bytes are a header with no text behind it.
    h.processor.setStateInformation (before.getData(), 8);
    EXPECT_EQ (chunkOf (h.processor), before);
}

TEST (StateChunk, TheUtf8CheckSeesOnlyTheBytesTheLengthCovers)
{
    // Raw invalid bytes (not a decoded string) after the root: they lie beyond the length field.
    ProcessorHarness h;
    const auto good = chunkOf (h.processor);
    juce::MemoryBlock withJunk (good);
    // The length field is not touched, so it still covers the original text, and these two bytes
    // come after the closing zero. FF occurs nowhere in valid UTF-8, so a check over the whole
    // block would refuse the chunk.
    withJunk.append ("\xF0\xFF", 2);
    ProcessorHarness other;
    restore (other.processor, withJunk);
    EXPECT_EQ (other.processor.getInstanceSeed(), h.processor.getInstanceSeed());
}

TEST (StateChunk, ALengthFieldBeyondTheDataParsesWhatIsThere)
{
    const auto chunk = richChunk();
    juce::MemoryBlock overlong (chunk);
    // The second 32-bit word is the length. It now claims four times the size of the chunk, and
    // the swap keeps the field little-endian on any machine.
    static_cast<juce::uint32*> (overlong.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) chunk.getSize() * 4);

    ProcessorHarness a, b;
    restore (a.processor, chunk);
    restore (b.processor, overlong);
    // Saving both processors again compares everything the two restores have set, not just a few
    // chosen values.
    EXPECT_EQ (chunkOf (a.processor), chunkOf (b.processor));
    EXPECT_EQ (b.processor.getSelectedSkin(), "amok");
}

TEST (StateChunk, ARootTagInOtherLetterCaseIsTheSameTree)
{
    // Only the letter case of the root is changed; the content stays that of the rich chunk.
    auto chunk = editedChunk (richChunk(), [] (juce::XmlElement& xml) { xml.setTagName ("velmar_state"); });
    ProcessorHarness h;
    restore (h.processor, chunk);
    EXPECT_EQ (h.processor.getSelectedSkin(), "amok");
    // What was accepted is written back in a form the reader accepts again.
    ProcessorHarness again;
    restore (again.processor, chunkOf (h.processor));
    EXPECT_EQ (again.processor.getSelectedSkin(), "amok");
    EXPECT_EQ (again.processor.getInstanceSeed(), 0x1234abcdULL);
}

TEST (StateChunk, ValuesOutsideTheirRangesAreSkippedOneByOne)
{
    ProcessorHarness probe;
    // The cases below edit copies of this chunk in one attribute, so a different outcome comes
    // from that attribute.
    const auto fresh = chunkOf (probe.processor);

    // Both limits, 300 and 4000, are still accepted. A refused width leaves 0, the value for
    // unknown, and does not raise the restore count.
    struct WidthCase { const char* text; int expectedWidth; unsigned countRise; };
    for (const auto& c : { WidthCase { "300", 300, 1 }, WidthCase { "4000", 4000, 1 }, WidthCase { "299", 0, 0 },
                           WidthCase { "4001", 0, 0 }, WidthCase { "wide", 0, 0 } })
    {
        SCOPED_TRACE (c.text);
        ProcessorHarness h;
        auto hooks = h.processor.makeEditorHooks();
        restore (h.processor, editedChunk (fresh, [&] (juce::XmlElement& x) { x.setAttribute ("editorWidth", c.text); }));
        EXPECT_EQ (hooks.skin.getEditorWidth(), c.expectedWidth);
        EXPECT_EQ (hooks.skin.getStateRestoreCount(), c.countRise);
    }

    // Skin names are compared with their letter case, so "Amok" does not count as "amok" and the
    // default stays.
    for (const auto& [skin, expected] : { std::pair { "Amok", "nevy" }, std::pair { "amok", "amok" }, std::pair { "", "nevy" } })
    {
        ProcessorHarness h;
        restore (h.processor, editedChunk (fresh, [&] (juce::XmlElement& x) { x.setAttribute ("selectedSkin", skin); }));
        EXPECT_EQ (h.processor.getSelectedSkin(), expected) << skin;
    }

    // Zero, text that is not hex and an empty text are refused, and the processor keeps the seed
    // it was built with.
    for (const auto* seed : { "0", "zz", "" })
    {
        ProcessorHarness h (2, 48000.0, 512, 777);
        restore (h.processor, editedChunk (fresh, [&] (juce::XmlElement& x) { x.setAttribute ("velmarInstanceSeed", seed); }));
        EXPECT_EQ (h.processor.getInstanceSeed(), 777u) << seed;
    }

    // Missing texts and flag become empty and false.
    ProcessorHarness h;
    // Both values are set away from empty and false first, so the restore has to clear them
    // actively.
    h.processor.setLastPresetName ("Old");
    h.processor.setPresetModified (true);
    restore (h.processor, editedChunk (fresh, [] (juce::XmlElement& x)
                                       {
                                           x.removeAttribute ("lastPresetName");
                                           x.removeAttribute ("presetModified");
                                       }));
    EXPECT_EQ (h.processor.getLastPresetName(), "");
    EXPECT_FALSE (h.processor.isPresetModified());
}

TEST (StateChunk, NonFiniteValuesBecomeZeroAndHugePreviousValuesStayFinite)
{
    ProcessorHarness probe;
    const auto chunk = editedChunk (chunkOf (probe.processor), [] (juce::XmlElement& x)
    {
        paramElement (x, "compressor-threshold")->setAttribute ("value", "nan");
        paramElement (x, "output-gain")->setAttribute ("value", "-inf");
        // The stored list is replaced as a whole, so that the five entries below are the only
        // previous values in the chunk.
        auto* previous = x.getChildByName ("VelmarPreviousValues");
        previous->deleteAllChildElements();
        // 1e300 fits a double but not a float and must end at the largest float. Infinity becomes
        // 0, the entry without an id is dropped, and 2.5 shows that a sound entry after the bad
        // ones is still read.
        const std::pair<const char*, const char*> entries[] = {
            { "input-gain", "1e300" }, { "output-gain", "-1e300" }, { "eq-hi-gain", "inf" }, { "", "4" }, { "eq-low-gain", "2.5" },
        };
        for (const auto& [id, value] : entries)
        {
            auto* e = previous->createNewChildElement ("Param");
            e->setAttribute ("id", id);
            e->setAttribute ("value", value);
        }
    });

    ProcessorHarness h;
    restore (h.processor, chunk);
    EXPECT_EQ (realValue (h.processor, "compressor-threshold"), 0.0f);
    // Minus infinity gives 0, just as NaN does, and not the lowest value of the range.
    EXPECT_EQ (realValue (h.processor, "output-gain"), 0.0f);

    auto hooks = h.processor.makeEditorHooks().previousValues;
    EXPECT_EQ (hooks.getPreviousValue ("input-gain"), FLT_MAX);
    EXPECT_EQ (hooks.getPreviousValue ("output-gain"), -FLT_MAX);
    EXPECT_EQ (hooks.getPreviousValue ("eq-hi-gain"), 0.0f);
    EXPECT_EQ (hooks.getPreviousValue ("eq-low-gain"), 2.5f);
    EXPECT_EQ (hooks.getPreviousValue (""), 0.0f) << "an empty id is not stored";
    // The baseline is the parameters' values after the load.
    EXPECT_EQ (hooks.getBaselineValue ("compressor-threshold"), 0.0f);
}

TEST (StateChunk, WithoutPreviousValuesBothMapsTakeTheLoadedValues)
{
    // The second argument also deletes the removed element. With it goes the stored 5.5 for the
    // input gain, so the -3.4 expected below can come only from the loaded parameter.
    const auto chunk = editedChunk (richChunk(), [] (juce::XmlElement& x)
                                    { x.removeChildElement (x.getChildByName ("VelmarPreviousValues"), true); });
    ProcessorHarness h;
    restore (h.processor, chunk);
    auto hooks = h.processor.makeEditorHooks().previousValues;
    EXPECT_FLOAT_EQ (hooks.getPreviousValue ("input-gain"), -3.4f);
    EXPECT_FLOAT_EQ (hooks.getBaselineValue ("input-gain"), -3.4f);
}

TEST (StateChunk, FavouriteSlotsAreReadValueByValueAndOnlyTheLastListCounts)
{
    ProcessorHarness probe;
    // One valid tree serves as the template for several slots; each slot receives its own copy.
    const auto stored = probe.processor.getValueTreeState().copyState().createXml();
    const auto chunk = editedChunk (chunkOf (probe.processor), [&] (juce::XmlElement& x)
    {
        // Slot 1 is filled here and not mentioned in the second list, so it would still be
        // occupied if the two lists were merged.
        auto* first = x.getChildByName ("Favourites");
        first->getChildElement (0)->setAttribute ("occupied", 1);
        first->getChildElement (0)->setAttribute ("name", "From the first list");

        // Owned by the document once it is added as a child at the end of this lambda.
        auto* second = new juce::XmlElement ("Favourites");
        auto addSlot = [&] (int index, int occupied, const char* name, const juce::XmlElement* tree)
        {
            auto* s = second->createNewChildElement ("Slot");
            s->setAttribute ("index", index);
            s->setAttribute ("occupied", occupied);
            s->setAttribute ("name", name);
            // An XML element owns and deletes its children, so the shared tree must be copied and
            // not inserted itself.
            if (tree != nullptr)
                s->addChildElement (new juce::XmlElement (*tree));
        };
        // Slots run from 1 to 5, so 0 and 6 are the nearest numbers outside and must not land in a
        // neighbouring slot.
        addSlot (0, 1, "Index zero", stored.get());
        addSlot (6, 1, "Index six", stored.get());
        addSlot (2, 1, "No tree", nullptr);
        addSlot (3, 0, "Named only", nullptr);
        addSlot (4, 1, "Stored", stored.get());
        juce::XmlElement foreign ("SOMETHING_ELSE");
        addSlot (5, 1, "Foreign", &foreign);
        x.addChildElement (second);
    });

    ProcessorHarness h;
    restore (h.processor, chunk);
    auto& p = h.processor;
    EXPECT_FALSE (p.getFavouriteSlot (1).occupied) << "the first list is gone";
    EXPECT_EQ (p.getFavouriteSlot (1).name, "");
    // The flag is believed even though no tree came with it, so code that uses a slot must check
    // the tree as well as the flag.
    EXPECT_TRUE (p.getFavouriteSlot (2).occupied);
    EXPECT_FALSE (p.getFavouriteSlot (2).state.isValid());
    EXPECT_FALSE (p.getFavouriteSlot (3).occupied);
    // The reverse case: a name is kept although the slot is not occupied.
    EXPECT_EQ (p.getFavouriteSlot (3).name, "Named only");
    EXPECT_TRUE (p.getFavouriteSlot (4).state.isValid());
    EXPECT_EQ (p.getFavouriteSlot (4).name, "Stored");
    EXPECT_FALSE (p.getFavouriteSlot (5).state.isValid()) << "a foreign tree is never a favourite";

    // Looks at the live tree itself: two lists went in, and one must be left, or the next save
    // would write both.
    int favouriteLists = 0;
    for (const auto& child : p.getValueTreeState().state)
        favouriteLists += child.hasType ("Favourites") ? 1 : 0;
    EXPECT_EQ (favouriteLists, 1);
}

TEST (StateChunk, SlotsAssignedAfterARestoreDoNotCarryTheInstanceChildren)
{
    // Reopen, assign a favourite from the live tree (as the preset bar does), save: over and over.
    auto chunk = richChunk();
    size_t firstSize = 0;
    // The chunk saved in one cycle is loaded in the next. If a slot took the favourites along with
    // the parameters, it would hold the earlier slots too, and the chunk would grow with every
    // pass.
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        ProcessorHarness h;
        restore (h.processor, chunk);
        auto live = h.processor.getValueTreeState().copyState();
        // The copy is stripped before it is stored, in the same order as in the preset bar.
        velmar::presets::stripPersonalPreferences (live);
        h.processor.storeFavouriteSlot (1, "Cycle", live);
        const auto slot = h.processor.getFavouriteSlot (1).state;
        EXPECT_FALSE (slot.getChildWithName ("Favourites").isValid());
        EXPECT_FALSE (slot.getChildWithName ("VelmarPreviousValues").isValid());
        chunk = chunkOf (h.processor);
        // The first pass fills slot 1 and so sets the size to compare with. Later passes overwrite
        // that slot with the same content; 64 bytes of slack are far less than a nested parameter
        // tree would add.
        if (cycle == 0)
            firstSize = chunk.getSize();
        else
            EXPECT_LE (chunk.getSize(), firstSize + 64) << "cycle " << cycle;
    }
}

TEST (StateChunk, AChunkBeforeAnyPreparationOnlySetsValues)
{
    ProcessorHarness h;
    restore (h.processor, richChunk());
    // With nothing prepared there is no transition to wait for, so no load may stay open.
    EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);
    h.prepare();
    auto out = programme (2, 4096);
    h.render (out, 512);
    // A fade-out would reach zero after 72 samples, so 128 samples without an exact zero rule out
    // a transition.
    for (int i = 0; i < 128; ++i)
        ASSERT_NE (out.getSample (0, i), 0.0f) << "no transition runs at " << i;
}

TEST (StateChunk, AChunkAfterPreparationButBeforeTheFirstBlockPreparesAgain)
{
    ProcessorHarness restoredLate, restoredEarly;
    const auto chunk = richChunk();
    // The two processors differ only in order: one is prepared and then restored, the other
    // restored and then prepared.
    restoredLate.prepare();
    restore (restoredLate.processor, chunk);
    EXPECT_EQ (restoredLate.processor.getPendingPresetLoads(), 0);
    restore (restoredEarly.processor, chunk);
    restoredEarly.prepare();

    EXPECT_EQ (restoredLate.processor.getLatencySamples(), restoredEarly.processor.getLatencySamples())
        << "the restored 8x factor is prepared at once";
    auto out = programme (2, 4096);
    restoredLate.render (out, 512);
    for (int i = 0; i < 128; ++i)
        ASSERT_NE (out.getSample (0, i), 0.0f) << "no transition runs at " << i;
}

// A restored seed is handed to the audio thread, which installs it at its next block (or the
// preparation that a restore before the first block runs does), so the components follow it
// whenever the restore comes.
TEST (StateChunk, ARestoredSeedReachesTheComponentsBeforeAndWhilePlaying)
{
    const auto ownSeed = 0x1234abcdULL, otherSeed = 0x5eedULL;
    {
        // Prepared with one seed, then restored with another before the first block: the
        // preparation the restore runs installs the restored seed (a trace of the first
        // preparation's warm-up remains in the auto-gain memory, far below a seed's difference).
        ProcessorHarness late (2, 48000.0, 512, ownSeed), alreadyThere (2, 48000.0, 512, otherSeed),
            stale (2, 48000.0, 512, ownSeed);
        // All three are prepared with the seed they were built with, before any chunk arrives.
        for (auto* h : { &late, &alreadyThere, &stale })
            h->prepare();
        // The three chunks carry the same settings, so the seed is the only thing in which they
        // differ.
        restore (late.processor, richChunk (otherSeed));
        restore (alreadyThere.processor, richChunk (otherSeed));
        restore (stale.processor, richChunk (ownSeed));
        auto a = programme (2, 8192), b = a, c = a;
        late.render (a, 512);
        alreadyThere.render (b, 512);
        stale.render (c, 512);
        // The limit is relative: the difference from the instance that had the seed from the start
        // must stay below a thousandth of the difference another seed makes. Exact equality is out
        // of reach because of the warm-up trace named above.
        EXPECT_LT (maxAbsDifference (a, b), 1.0e-3 * maxAbsDifference (a, c));
    }

    // While playing, a restore that changes only the seed is a change: it fades out, re-renders
    // with the new components and fades in again; the same restore with the same seed runs no
    // transition at all.
    ProcessorHarness reseeded, kept;
    for (auto* h : { &reseeded, &kept })
    {
        // The settings are in place before playing starts, so the second restore below brings no
        // parameter change, just a new seed for one of the two.
        restore (h->processor, richChunk (ownSeed));
        h->prepare();
        auto warm = programme (2, 8 * 512);
        h->render (warm, 512);
    }
    restore (reseeded.processor, richChunk (otherSeed));
    restore (kept.processor, richChunk (ownSeed));
    EXPECT_EQ (reseeded.processor.getInstanceSeed(), otherSeed);

    // 48 blocks are 24576 samples, or 512 ms, enough for the fade-out, the new rendering and the
    // 300 ms fade-in.
    auto a = programme (2, 48 * 512), b = a;
    reseeded.render (a, 512);
    kept.render (b, 512);
    EXPECT_EQ (a.getSample (0, 72), 0.0f) << "faded out (1.5 ms)";
    EXPECT_LT (peakOf (a, 72, 200), 0.01) << "at the start of the long fade-in";
    EXPECT_GT (peakOf (b, 72, 200), 0.05) << "nothing changed, nothing faded";
    // Block 40 starts about 427 ms in, where the fade should be over, so the difference measured
    // here comes from the components and not from the level.
    EXPECT_GT (maxAbsDifference (a, b, 40 * 512, 48 * 512), 1.0e-4) << "other components afterwards";
}

TEST (StateChunk, AChunkWhilePlayingReinitialisesWithTheLongFadeIn)
{
    constexpr int block = 512, fadeIn = 14400; // 300 ms at 48 kHz
    const auto chunk = richChunk();
    ProcessorHarness h;
    h.prepare();
    auto warm = programme (2, 8 * block);
    h.render (warm, block);

    restore (h.processor, chunk);
    // The count is back at 0 as soon as the restore returns, before the next block has been
    // rendered; the transition itself is still to come.
    EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);

    auto out = programme (2, 48 * block);
    h.render (out, block);

    // The search starts at sample 100, after the fade-out of 72 samples, so the first sample that
    // is not zero is the start of the fade-in. If none is found, -1 fails the assertion below.
    int firstAudible = -1;
    for (int i = 100; i < out.getNumSamples() && firstAudible < 0; ++i)
        if (out.getSample (0, i) != 0.0f)
            firstAudible = i;
    ASSERT_GT (firstAudible, 0);
    // The reference level is taken 200 samples after the end of the fade-in. The window ends 18400
    // samples after the first audible one, so it fits the buffer if that one comes by sample 6176.
    const double steady = peakOf (out, firstAudible + fadeIn + 200, firstAudible + fadeIn + 4000);
    ASSERT_GT (steady, 0.05);
    // 1800 to 2000 samples lie around 40 ms. A straight ramp over 14400 samples would have reached
    // about 14 % there, while a short fade would already play at full level.
    EXPECT_LT (peakOf (out, firstAudible + 1800, firstAudible + 2000), 0.3 * steady) << "a 40 ms fade would be over";
    // Between 83 % and 97 % of the way the level must be close to steady, so a fade much longer
    // than 300 ms fails as well.
    EXPECT_GT (peakOf (out, firstAudible + 12000, firstAudible + 14000), 0.7 * steady);
}

TEST (StateChunk, ARestoreKeepsThePresetUnmodifiedAndOpensTheSuppressionWindow)
{
    ProcessorHarness h;
    // The rich chunk is marked as modified. With the mark taken out, a modified flag after the
    // restore could come only from the value changes that the restore itself causes.
    auto chunk = editedChunk (richChunk(), [] (juce::XmlElement& x) { x.setAttribute ("presetModified", 0); });
    // Lets an earlier window run out first, so the open window seen below belongs to this restore.
    waitForSuppressionToEnd();
    h.processor.setPresetModified (false);
    restore (h.processor, chunk);
    EXPECT_TRUE (velmar::isSuppressingChangeNotifications());
    for (int i = 0; i < 10; ++i) // the tree's own copies of the values arrive later, on the message thread
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (h.processor.isPresetModified());

    // Once the window has closed, an ordinary edit must set the flag again; the suppression is not
    // allowed to last.
    waitForSuppressionToEnd();
    h.set ("input-gain", 1.0f);
    EXPECT_TRUE (h.processor.isPresetModified());

    restore (h.processor, editedChunk (chunk, [] (juce::XmlElement& x) { x.setAttribute ("presetModified", 1); }));
    EXPECT_TRUE (h.processor.isPresetModified());
}

TEST (StateChunk, ARestoreThatThrowsStillEndsItsLoad)
{
    struct Thrower : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { throw std::runtime_error ("listener failed"); }
    } thrower;

    ProcessorHarness h;
    // Playing first makes this a restore into a running processor, the case in which a load left
    // open would matter to the audio thread.
    h.prepare();
    auto warm = programme (2, 2048);
    h.render (warm, 512);
    // The rich chunk moves the input gain to -3.4, so this listener is called, and throws, in the
    // middle of the restore.
    h.processor.getValueTreeState().addParameterListener ("input-gain", &thrower);
    EXPECT_THROW (restore (h.processor, richChunk()), std::runtime_error);
    h.processor.getValueTreeState().removeParameterListener ("input-gain", &thrower);
    // The count must be released on the way out of the exception as well as after a normal return.
    EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);
}
