// The skins the build draws and the installed configuration files: every key the editor builds a widget
// from is present in both skins, every picture decodes, and the geometry the editor relies on holds.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace
{
// Both paths are macros supplied by the build and must expand to absolute paths, because
// juce::File expects a full path when it is built from a string.
const juce::File skinsFolder { VELMAR_GENERATED_SKINS_DIR };
const juce::File configsFolder { VELMAR_CONFIGS_DIR };

// An element with no matching picture keeps an empty imageFile and a null image. One whose picture
// cannot be decoded has a real file and a null image, and that difference lets EveryPictureDecodes
// tell the two failures apart.
struct LoadedElement
{
    juce::String key;
    juce::Rectangle<int> bounds;
    juce::File imageFile;
    juce::Image image;
};

// The root stays a void value when the layout cannot be parsed. byKey holds positions in elements
// rather than pointers, so the entries survive the vector growing and the whole skin being moved
// into the cache.
struct LoadedSkin
{
    juce::var root;
    std::vector<LoadedElement> elements;
    std::map<juce::String, size_t> byKey;

    // Returns nullptr for an unknown key. The pointer refers into elements, so it stays good as
    // long as that vector is not changed; the tests get theirs from the cached skin, which is
    // const and lives to the end of the run.
    const LoadedElement* find (const juce::String& key) const
    {
        const auto it = byKey.find (key);
        return it == byKey.end() ? nullptr : &elements[it->second];
    }
};

/** Reads a skin folder the way the editor's loader does: element key = name without "<skin>-", picture =
    the file named "<element name>_<anything>.png" (or ".jpg") beside the layout. */
LoadedSkin loadSkin (const juce::String& name)
{
    LoadedSkin skin;
    const auto folder = skinsFolder.getChildFile (name);
    // A file that is absent or malformed gives a void value here rather than an exception. The
    // skin is then returned without elements, and LayoutNamesItsSkinAndCanvas reports the
    // unreadable layout.
    skin.root = juce::JSON::parse (folder.getChildFile ("gui_layout.json"));
    if (! skin.root.isObject())
        return skin;

    // Keyed by the full element name, skin prefix included. If two files share the part before the
    // underscore, emplace keeps the first one the folder scan returned and ignores the other.
    std::map<juce::String, juce::File> pictures;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto fileName = f.getFileName();
        const auto underscore = fileName.indexOfChar ('_');
        const auto ext = f.getFileExtension().toLowerCase();
        // The index is -1 without an underscore and 0 when the name starts with one, so both are
        // skipped for having no element name. For "amok-input-gain-knob_1.png" the part before the
        // first underscore is "amok-input-gain-knob". The extension was lowercased above, so
        // ".PNG" counts too.
        if (underscore > 0 && (ext == ".png" || ext == ".jpg"))
            pictures.emplace (fileName.substring (0, underscore), f);
    }

    const auto prefix = skin.root["skin"].toString() + "-";
    // getArray gives nullptr when "elements" is absent or is not an array, which leaves the skin
    // with its root but no elements.
    if (auto* list = skin.root["elements"].getArray())
        for (auto& entry : *list)
        {
            LoadedElement e;
            const auto elementName = entry["name"].toString();
            // A name without the prefix is kept whole as the key, so it will not match a required
            // key; the layout test reports such names directly.
            e.key = elementName.startsWith (prefix) ? elementName.substring (prefix.length()) : elementName;
            // A field that is absent converts to 0, so an entry without a size becomes an empty
            // rectangle instead of stopping the load.
            e.bounds = { (int) entry["x"], (int) entry["y"], (int) entry["width"], (int) entry["height"] };
            // The lookup uses the full name and not the key, because the picture files carry the
            // skin prefix as well.
            if (const auto it = pictures.find (elementName); it != pictures.end())
            {
                e.imageFile = it->second;
                e.image = juce::ImageFileFormat::loadFrom (e.imageFile);
            }
            // Must run before the push_back: the current size is the index the new element is
            // about to get. If a key occurs twice, find returns the later element, while loops
            // over elements still see both.
            skin.byKey[e.key] = skin.elements.size();
            skin.elements.push_back (e);
        }
    return skin;
}

// Loads and decodes a skin on first request and hands out the same object afterwards, so the
// parameterised tests do not decode the pictures again. References stay valid when another skin is
// added, since std::map does not move its nodes.
const LoadedSkin& installedSkin (const juce::String& name)
{
    static std::map<juce::String, LoadedSkin> loaded;
    auto it = loaded.find (name);
    if (it == loaded.end())
        it = loaded.emplace (name, loadSkin (name)).first;
    return it->second;
}

// True when a whole dash-separated part consists of digits: "input-L-12-led" qualifies through
// "12", whereas "2x" would not count. The emptiness check is needed because containsOnly is also
// true for an empty string, which two dashes in a row can produce.
bool hasDigitToken (const juce::String& key)
{
    for (auto& token : juce::StringArray::fromTokens (key, "-", ""))
        if (token.isNotEmpty() && token.containsOnly ("0123456789"))
            return true;
    return false;
}

// The dash is the separator, so a number is read without a sign. Returning -1 for "no number"
// therefore cannot be confused with a step; "subcomp-3-led-L" gives 3.
int firstDigitToken (const juce::String& key)
{
    for (auto& token : juce::StringArray::fromTokens (key, "-", ""))
        if (token.isNotEmpty() && token.containsOnly ("0123456789"))
            return token.getIntValue();
    return -1;
}

// The sections that have an enable LED and an enable button. "output" is left out here, although
// it does have a clip LED and is named in that list further down.
const char* const sections[] = { "input", "inputtransformer", "filter", "subcomp", "hfcomp", "hfsoftclip",
                                 "compressor", "eq", "width", "outputtransformer" };

/** The widget keys of the editor's tables; each one must be an element of both skins. */
juce::StringArray requiredKeys()
{
    // Keys are assembled without the skin prefix, in the form loadSkin stores them, so they can be
    // passed straight to LoadedSkin::find.
    juce::StringArray keys;
    const char* knobIds[] = {
        "input-gain", "output-gain", "inputtransformer-drive", "outputtransformer-drive", "filter-highcut", "filter-lowcut",
        "subcomp-threshold", "subcomp-xover", "subcomp-attack", "subcomp-release", "subcomp-makeup", "subcomp-parallel",
        "subcomp-ratio", "hfcomp-ratio", "compressor-ratio", "hfcomp-threshold", "hfcomp-xover", "hfcomp-attack",
        "hfcomp-release", "hfcomp-makeup", "hfcomp-parallel", "hfsoftclip-threshold", "hfsoftclip-xover", "hfsoftclip-makeup",
        "hfsoftclip-parallel", "compressor-threshold", "compressor-xover", "compressor-attack", "compressor-release",
        "compressor-makeup", "compressor-parallel", "eq-hi-freq", "eq-hi-gain", "eq-low-freq", "eq-low-gain",
        "eq-midlow-freq", "eq-midlow-gain", "width-width", "width-space", "width-monosum", "output-parallel-mix",
    }; // "eq-mid-freq" and "eq-mid-gain" may be keyed either way: see the upper-mid test
    for (auto* id : knobIds)
        keys.add (juce::String (id) + "-knob");

    for (auto* s : { "input-circuit-selector", "filter-model-selector", "subcomp-model-selector", "hfcomp-model-selector",
                     "compressor-model-selector", "eq-model-selector" })
        keys.add (s);

    for (auto* section : sections)
    {
        keys.add (juce::String (section) + "-enable-led");
        keys.add (juce::String (section) + "-enable-button");
    }
    keys.add ("output-autogain-led");
    keys.add ("output-autogain-click-area");
    keys.add ("output-noise-enabled-button");

    for (auto* t : { "filter-sharp", "filter-pretx", "subcomp-soft", "subcomp-postcomp", "subcomp-link", "hfcomp-soft",
                     "hfcomp-postcomp", "hfcomp-link", "hfsoftclip-soft", "hfsoftclip-postcomp", "hfsoftclip-link",
                     "compressor-soft", "compressor-link", "eq-sharp", "eq-precomp" })
        keys.add (juce::String (t) + "-button");

    for (auto* v : { "A", "B", "C" })
        keys.add (juce::String ("input-varnex-") + v + "-button");
    // Each transformer model has one button and a visual for each of three heat levels, so the two
    // sides with five models give 2 x 5 x 4 = 40 keys.
    for (auto* side : { "inputtransformer", "outputtransformer" })
        for (auto* model : { "m1166", "c9049", "k1166", "l1544", "a2503" })
        {
            keys.add (juce::String (side) + "-" + model + "-button");
            for (auto* heat : { "cold", "warm", "hot" })
                keys.add (juce::String (side) + "-" + model + "-" + heat + "-visual");
        }
    for (auto* f : { "2x", "4x", "8x", "16x" })
        keys.add (juce::String ("output-oversampling-") + f + "-led");
    for (auto* a : { "1", "2", "3", "4" })
        keys.add (juce::String ("output-age-") + a + "-led");

    // The first part is the row and the second a model in it, giving keys such as
    // "input-circuit-sll-click-area". The rows do not offer the same models, so each spells out
    // its own list; together they make 29 areas.
    const std::pair<const char*, std::vector<const char*>> choiceAreas[] = {
        { "input-circuit", { "sll", "nevy", "amok", "apy" } },
        { "filter-model", { "pultey", "maney", "sllamok", "nevy", "apy" } },
        { "subcomp-model", { "sll", "nevy", "amok", "maney", "apy" } },
        { "hfcomp-model", { "nevy", "amok", "maney", "sll", "apy" } },
        { "compressor-model", { "maney", "sll", "nevy", "amok", "apy" } },
        { "eq-model", { "maney", "sllamok", "nevy", "pultey", "apy" } },
    };
    for (auto& [row, models] : choiceAreas)
        for (auto* m : models)
            keys.add (juce::String (row) + "-" + m + "-click-area");

    for (auto* section : { "input", "inputtransformer", "filter", "subcomp", "hfcomp", "hfsoftclip", "compressor", "eq",
                           "width", "outputtransformer", "output" })
        keys.add (juce::String (section) + "-clip-led");

    // Written out in full because the half steps are not spelled alike: "22-5" in one key,
    // "67half" in another.
    for (auto* w : { "width-0-led", "width-22-5-led", "width-45-led", "width-67half-led", "width-90-led",
                     "width-112half-led", "width-135-led", "width-157half-led", "width-180-led" })
        keys.add (w);

    keys.add ("hfsoftclip-model-switch");
    keys.add ("output-handle-bonus-skin-click-area");
    keys.add ("output-guide-click-area");
    return keys;
}

/** Keys whose element the editor or a widget draws: without a picture they would show nothing. */
bool needsPicture (const juce::String& key)
{
    // These keys may lack a picture; anything not listed is held to having one, so a new kind of
    // key is checked by default. The noise button is named by itself because "-enabled-button"
    // does not end in "-enable-button".
    if (key.endsWith ("-click-area") || key.endsWith ("-enable-button") || key.endsWith ("-link-button")
        || key == "output-noise-enabled-button")
        return false;
    return true;
}

// The parameter is the skin's folder name, so each TEST_P below runs once for each name given to
// INSTANTIATE_TEST_SUITE_P.
class InstalledSkin : public ::testing::TestWithParam<const char*>
{
protected:
    const LoadedSkin& skin() const { return installedSkin (GetParam()); }
};

TEST_P (InstalledSkin, LayoutNamesItsSkinAndCanvas)
{
    const auto& root = skin().root;
    // The ASSERTs in this test stop it before the loop below dereferences getArray, which is null
    // for anything but an array.
    ASSERT_TRUE (root.isObject()) << "no readable gui_layout.json for " << GetParam();
    EXPECT_EQ (root["skin"].toString(), juce::String (GetParam()));
    ASSERT_TRUE (root["canvas"].isObject());
    // The canvas size is repeated in ControlsStayOnTheCanvasAndClearOfThePresetBar, for both the
    // canvas and the grip, and has to be changed there as well.
    EXPECT_EQ ((int) root["canvas"]["width"], 2776);
    EXPECT_EQ ((int) root["canvas"]["height"], 1372);
    ASSERT_TRUE (root["elements"].isArray());

    // Every name carries the skin's prefix, or its key would come out as the whole name.
    std::set<juce::String> names;
    for (auto& entry : *root["elements"].getArray())
    {
        const auto name = entry["name"].toString();
        EXPECT_TRUE (name.startsWith (juce::String (GetParam()) + "-")) << name;
        // With a repeated name the key index would point at the later element alone, and the
        // earlier one would escape lookups by key.
        EXPECT_TRUE (names.insert (name).second) << "duplicate element " << name;
    }
}

TEST_P (InstalledSkin, HoldsEveryWidgetKey)
{
    for (auto& key : requiredKeys())
        EXPECT_NE (skin().find (key), nullptr) << GetParam() << " lacks " << key;

    int faceplates = 0;
    for (auto& e : skin().elements)
        faceplates += e.key.contains ("faceplate") ? 1 : 0;
    EXPECT_GE (faceplates, 1);

    for (auto* side : { "input-", "output-" })
    {
        bool needle = false, cover = false;
        for (auto& e : skin().elements)
        {
            needle = needle || (e.key.startsWith (side) && e.key.contains ("vuneedle-meter"));
            cover = cover || e.key.contains ("vuneedlecover-visualfix");
        }
        EXPECT_TRUE (needle) << side << "needle";
        EXPECT_TRUE (cover);
    }
}

TEST_P (InstalledSkin, UpperMidBandHasBothKnobs)
{
    // The upper-middle band drives "eq-mid-freq" and "eq-mid-gain" under either key form.
    for (auto* control : { "freq", "gain" })
        EXPECT_TRUE (skin().find (juce::String ("eq-midhigh-") + control + "-knob") != nullptr
                     || skin().find (juce::String ("eq-mid-") + control + "-knob") != nullptr)
            << control;
}

TEST_P (InstalledSkin, LevelLaddersFormAMeter)
{
    // A ladder key without a number never lights; L and R must show the same steps.
    for (auto* side : { "input", "output" })
    {
        // Sets make the comparison independent of the order of elements in the layout.
        std::map<juce::String, std::set<int>> steps;
        for (auto& e : skin().elements)
            for (auto* channel : { "L", "R" })
                if (e.key.startsWith (juce::String (side) + "-" + channel + "-") && e.key.endsWith ("-led"))
                {
                    EXPECT_TRUE (hasDigitToken (e.key)) << e.key;
                    // A key without a number adds -1 here, so it fails the check above and also
                    // the one that wants 0 as the smallest step.
                    steps[channel].insert (firstDigitToken (e.key));
                }
        EXPECT_GE (steps["L"].size(), 6u) << side;
        EXPECT_EQ (steps["L"], steps["R"]) << side;
        EXPECT_EQ (*steps["L"].begin(), 0) << side << " ladder should reach 0 dBFS";
    }
}

TEST_P (InstalledSkin, ReductionLaddersForEachCompressor)
{
    for (auto* section : { "subcomp", "hfcomp", "hfsoftclip", "compressor" })
    {
        std::map<juce::String, std::set<int>> steps;
        // The channel comes last in these keys, as in "-led-L", unlike the level ladders where it
        // follows the side. Keys containing "enable" are left out so that an enable LED is not
        // taken for a reduction step.
        for (auto& e : skin().elements)
            for (auto* channel : { "L", "R" })
                if (e.key.startsWith (juce::String (section) + "-") && e.key.endsWith (juce::String ("-led-") + channel)
                    && ! e.key.contains ("enable"))
                    steps[channel].insert (firstDigitToken (e.key));
        EXPECT_GE (steps["L"].size(), 4u) << section;
        EXPECT_EQ (steps["L"], steps["R"]) << section;
        // Looking at L is enough, because the line before has already compared the two channels.
        EXPECT_EQ (steps["L"].count (-1), 0u) << section << ": a step without a number stays at 0 dB";
    }
}

TEST_P (InstalledSkin, EveryPictureDecodes)
{
    for (auto& e : skin().elements)
    {
        // A picture that was found must decode even if its key does not need one. The second check
        // then covers keys that need a picture and have none.
        if (e.imageFile.existsAsFile())
        {
            EXPECT_TRUE (e.image.isValid()) << e.imageFile.getFileName() << " does not decode";
        }
        if (needsPicture (e.key))
        {
            EXPECT_TRUE (e.image.isValid()) << e.key << " has no picture";
        }
    }
}

TEST_P (InstalledSkin, TurnedPicturesAreDrawnAtTheirOwnSize)
{
    // Needles and selectors are drawn at the picture's pixel size times the window scale, not
    // stretched: a picture of another size would turn about the wrong point.
    for (auto& e : skin().elements)
        if (e.key.contains ("vuneedle-meter") || e.key.endsWith ("-selector"))
        {
            ASSERT_TRUE (e.image.isValid()) << e.key;
            EXPECT_EQ (e.image.getWidth(), e.bounds.getWidth()) << e.key;
            EXPECT_EQ (e.image.getHeight(), e.bounds.getHeight()) << e.key;
        }
}

TEST_P (InstalledSkin, ControlsStayOnTheCanvasAndClearOfThePresetBar)
{
    const juce::Rectangle<int> canvas { 0, 0, 2776, 1372 };
    for (auto& e : skin().elements)
    {
        EXPECT_TRUE (canvas.contains (e.bounds)) << e.key;
        // Faceplates are exempt from the top margin and may reach up under the preset bar, but
        // they must still fit the canvas.
        if (! e.key.contains ("faceplate"))
        {
            EXPECT_GE (e.bounds.getY(), 140) << e.key << " lies under the preset bar";
        }
    }
    // Below y = 200 the skin toggle would raise the editor's smallest scale above a quarter.
    const auto* toggle = skin().find ("output-handle-bonus-skin-click-area");
    ASSERT_NE (toggle, nullptr);
    EXPECT_GE (toggle->bounds.getY(), 200);

    // The corner grip takes every click in its square: 36 px at the smallest scale (a quarter), so
    // the bottom-right 144 canvas pixels must hold nothing the user clicks.
    const juce::Rectangle<int> grip { 2776 - 144, 1372 - 144, 144, 144 };
    // The oversampling and age LEDs are matched by prefix because they are clickable although
    // their keys end in "-led".
    for (auto& e : skin().elements)
        if (e.key.endsWith ("-click-area") || e.key.endsWith ("-button") || e.key.endsWith ("-knob")
            || e.key.endsWith ("-selector") || e.key.startsWith ("output-oversampling-") || e.key.startsWith ("output-age-"))
        {
            EXPECT_FALSE (grip.intersects (e.bounds)) << e.key << " lies under the corner grip";
        }
}

TEST_P (InstalledSkin, NeedlePivotsHideUnderTheirCover)
{
    // The needle turns about its element's centre plus the configured offset; that point and the
    // needle's foot must lie under the cover, or the pivot shows below the meter window.
    const auto config = juce::JSON::parse (configsFolder.getChildFile ("gui_controls.json"));
    const auto geometry = config["vu_per_skin"][GetParam()];
    ASSERT_TRUE (geometry.isObject()) << "no VU geometry for " << GetParam();
    for (auto* side : { "input", "output" })
    {
        const LoadedElement* needle = nullptr;
        const LoadedElement* cover = nullptr;
        for (auto& e : skin().elements)
        {
            // The dash after the side matters: without it "input" would also match keys of
            // "inputtransformer".
            if (e.key.startsWith (juce::String (side) + "-") && e.key.contains ("vuneedle-meter"))
                needle = &e;
            if (e.key.startsWith (juce::String (side) + "-") && e.key.contains ("vuneedlecover-visualfix"))
                cover = &e;
        }
        ASSERT_NE (needle, nullptr) << side;
        ASSERT_NE (cover, nullptr) << side;
        // The field name is put together from the side, giving "inputPivotOffsetX" for the input
        // meter.
        const auto offsetX = (float) (double) geometry[juce::Identifier (juce::String (side) + "PivotOffsetX")];
        const auto offsetY = (float) (double) geometry[juce::Identifier (juce::String (side) + "PivotOffsetY")];
        // Worked out in canvas pixels and in floats, so an odd size keeps its half pixel: a needle
        // 41 wide starting at 100 has its centre at 120.5, and an offset of 5 puts the pivot at
        // 125.5.
        const auto pivot = needle->bounds.toFloat().getCentre() + juce::Point<float> (offsetX, offsetY);
        EXPECT_TRUE (cover->bounds.toFloat().contains (pivot)) << side << " pivot at " << pivot.toString();
    }
}

TEST_P (InstalledSkin, GuiControlsMatchTheNeedleArtwork)
{
    // The layout records the sweep and pivots its needles and scales were drawn for; the hand-written
    // configuration must give the needle widget the same, or the needle misses the printed scale.
    const auto drawn = skin().root["drawnFor"];
    ASSERT_TRUE (drawn.isObject());
    const auto geometry = juce::JSON::parse (configsFolder.getChildFile ("gui_controls.json"))["vu_per_skin"][GetParam()];
    // Half a degree, or half a canvas pixel for the offsets, is allowed between the two files.
    for (auto* field : { "minAngleDeg", "maxAngleDeg", "inputPivotOffsetX", "inputPivotOffsetY", "outputPivotOffsetX",
                         "outputPivotOffsetY" })
        EXPECT_NEAR ((double) geometry[field], (double) drawn[field], 0.5) << GetParam() << " " << field;
}

// The names serve as folder names and as the expected "skin" value of the layout. The loop in
// GuiControlsParseWithGeometryForBothSkins has its own copy of the list, so a further skin must be
// added in both places.
INSTANTIATE_TEST_SUITE_P (BothSkins, InstalledSkin, ::testing::Values ("amok", "nevy"));

TEST (InstalledConfigs, GuiControlsParseWithGeometryForBothSkins)
{
    const auto file = configsFolder.getChildFile ("gui_controls.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto config = juce::JSON::parse (file);
    ASSERT_TRUE (config.isObject());
    for (auto* skin : { "amok", "nevy" })
    {
        const auto geometry = config["vu_per_skin"][skin];
        ASSERT_TRUE (geometry.isObject()) << skin;
        // The type is checked because a conversion would hide mistakes: an absent field reads as 0
        // and a quoted number converts without complaint. JSON gives an int for 10 and a double
        // for 10.5, so both are accepted.
        for (auto* field : { "minAngleDeg", "maxAngleDeg", "inputPivotOffsetX", "inputPivotOffsetY", "outputPivotOffsetX",
                             "outputPivotOffsetY" })
            EXPECT_TRUE (geometry[field].isDouble() || geometry[field].isInt()) << skin << " " << field;
        EXPECT_LT ((double) geometry["minAngleDeg"], (double) geometry["maxAngleDeg"]) << skin;
    }
}

TEST (InstalledConfigs, GuideHasSections)
{
    const auto file = configsFolder.getChildFile ("guide_text.txt");
    ASSERT_TRUE (file.existsAsFile());
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    juce::StringArray titles;
    // Takes the title between the marker and an opening bracket: "## Filter (tone)" yields
    // "Filter". A heading that has nothing before its bracket yields an empty title, which the
    // last check rejects.
    for (auto& line : lines)
        if (line.startsWith ("## ") && ! line.startsWith ("### "))
            titles.add (line.substring (3).upToFirstOccurrenceOf ("(", false, false).trim());
    EXPECT_GE (titles.size(), 8) << "the guide's bar lists its \"## \" sections";
    EXPECT_FALSE (titles.contains ("")) << "a section heading without a title";
}
} // namespace
