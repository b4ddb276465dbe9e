// Skins on disk: which skins folder is taken, how image files are matched to elements, what the
// layout reader accepts and refuses, and the cache that shares one parse between editors and dies
// with the last processor.
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace velmar::gui
{
namespace
{
    using guitest::ScopedResources;
    using guitest::SkinFolderBuilder;

    // Replaces the whole file and creates the folder if needed, so a loop can write one bad layout
    // after another into the same place.
    juce::File writeLayout (const juce::File& folder, const juce::String& json)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile ("gui_layout.json");
        file.replaceWithText (json);
        return file;
    }

    juce::File appDataSkins()
    {
        return presets::getApplicationDataFolder().getChildFile ("skins");
    }

    /** Removes the user's skins folder (under the test HOME) at the end of the scope. */
    struct ScopedAppDataSkins
    {
        // Clearing on entry as well removes what an interrupted run may have left, which could
        // otherwise qualify as a skins folder too early.
        ScopedAppDataSkins() { appDataSkins().deleteRecursively(); }
        ~ScopedAppDataSkins() { appDataSkins().deleteRecursively(); }
    };
} // namespace

// Builds the two candidates up step by step. A folder qualifies by holding an "amok" entry,
// whatever skin is wanted, and of two that qualify the installed one wins.
TEST (SkinFiles, SkinsFolderIsTheFirstWithAnAmokEntry)
{
    const ScopedResources resources;
    const ScopedAppDataSkins userSkins;

    // An empty juce::File is the answer for "nothing found", so callers can tell it from a real
    // folder.
    EXPECT_EQ (findSkinsFolder(), juce::File()) << "no candidate exists";

    // The installed folder holds the requested skin but no "amok": it is passed over.
    resources.skins().getChildFile ("nevy").createDirectory();
    appDataSkins().createDirectory();
    EXPECT_EQ (findSkinsFolder(), juce::File()) << "neither has an amok entry";

    // A plain file stands where a skin folder would be, which pins the test to existence and not
    // to content.
    appDataSkins().getChildFile ("amok").replaceWithText ("only existence counts");
    EXPECT_EQ (findSkinsFolder(), appDataSkins());

    resources.skins().getChildFile ("amok").createDirectory();
    EXPECT_EQ (findSkinsFolder(), resources.skins()) << "the installed folder comes first once it qualifies";
}

// The part before the first underscore is the element's name: "amok-faceplate_a.png" serves
// "amok-faceplate". The files hold just the letter x, so matching has to work from names without
// decoding anything.
TEST (SkinFiles, ImageFilesMatchByNameBeforeTheFirstUnderscore)
{
    const test::TempFolder temp;
    const auto& folder = temp.folder;
    for (const auto* name : { "amok-faceplate_a.png", "amok-faceplate_b.jpg", "amok-faceplate.png", "amok-lamp_b.jpg",
                              "_x.png", "knob_1.PNG", "amok-dial_1.jpeg", "amok-dial_2.gif", "amok-cap_1.JPG" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("amok-sub_1.png").createDirectory(); // folders are not images

    // The folder is scanned once, and the lookups below are answered from this index.
    const auto index = indexSkinImages (folder);

    struct Case { const char* element; const char* expectedFile; };
    const Case cases[] = {
        { "amok-faceplate", "amok-faceplate_a.png" }, // PNG before JPEG; the file without "_" is not a match
        { "amok-lamp", "amok-lamp_b.jpg" },           // only a JPEG
        { "knob", "knob_1.PNG" },                     // extensions compare without case
        { "amok-cap", "amok-cap_1.JPG" },
        { "amok-dial", "" },                          // ".jpeg" and ".gif" are not image files here
        { "", "" },                                   // a leading underscore names nothing
        { "amok-sub", "" },
        { "amok-missing", "" },
    };
    // A failed lookup gives a file with an empty name, so "" in the table means that no image was
    // found.
    for (const auto& c : cases)
        EXPECT_EQ (findSkinImage (index, c.element).getFileName(), juce::String (c.expectedFile)) << c.element;
}

// Feeds one layout with good, foreign, malformed, duplicate and empty entries, then checks what
// became of them. Two names matter for an element: the full one finds its image, and the one
// without the skin's prefix is its key.
TEST (SkinFiles, LayoutReadsElementsAndStripsThePrefixOfTheSkinName)
{
    const test::TempFolder temp;
    const auto folder = temp.folder.getChildFile ("amok");
    writeLayout (folder, R"({
        "skin": "amok",
        "canvas": { "width": 1200, "height": 600 },
        "elements": [
            { "name": "amok-input-gain-knob", "x": 10, "y": 20, "width": 30, "height": 40,
              "pivotX": 0.5, "pivotY": 0.25, "type": "knob", "parameter": "input-gain" },
            { "name": "nevy-input-gain-knob" },
            "not an object",
            [ "an array", "is no object either" ],
            { "name": "amokinput-x" },
            { "name": "amok-lamp", "x": 1 },
            { "name": "amok-lamp", "x": 2 },
            { "name": "" }
        ]
    })");
    // The part before the underscore is "amok-lamp", the full name of both lamp entries, so each
    // of them gets this picture.
    guitest::writePng (folder.getChildFile ("amok-lamp_on.png"), guitest::solidImage (juce::Colours::red, 4, 4));
    // Its name matches the knob but its content does not decode. The layout must still load, with
    // the knob left without an image.
    folder.getChildFile ("amok-input-gain-knob_1.png").replaceWithText ("not an image");

    SkinData skin;
    ASSERT_TRUE (loadSkinLayout (skin, folder));
    EXPECT_TRUE (skin.loaded);
    EXPECT_EQ (skin.skinName, "amok");
    EXPECT_EQ (skin.canvasWidth, 1200);
    EXPECT_EQ (skin.canvasHeight, 600);

    // Eight entries are written, and the string and the array drop out. The six left keep their
    // order: knob 0, the foreign name 1, "amokinput-x" 2, the lamps 3 and 4, the empty name 5.
    ASSERT_EQ (skin.elements.size(), 6u) << "the entry that is not an object is skipped, empty names are kept";
    const auto& knob = skin.elements[0];
    EXPECT_EQ (knob.key, "input-gain-knob");
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (10, 20, 30, 40));
    EXPECT_FLOAT_EQ (knob.pivotX, 0.5f);
    EXPECT_FLOAT_EQ (knob.pivotY, 0.25f);
    EXPECT_EQ (knob.type, "knob");
    EXPECT_EQ (knob.parameter, "input-gain");
    EXPECT_FALSE (knob.image.isValid()) << "an undecodable file leaves a null image";

    const auto& other = skin.elements[1];
    EXPECT_EQ (other.key, "nevy-input-gain-knob") << "only this skin's prefix is stripped";
    // This entry gave nothing but a name, so the type falls back to "sprite" and the rectangle to
    // zeros.
    EXPECT_EQ (other.type, "sprite");
    EXPECT_EQ (other.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (skin.elements[2].key, "amokinput-x") << "the prefix includes the dash";

    // Duplicates are both kept; lookups find the later one. Images are looked up by the full name.
    EXPECT_EQ (skin.elements[3].x, 1);
    EXPECT_EQ (skin.elements[4].x, 2);
    ASSERT_NE (skin.findElement ("lamp"), nullptr);
    // Of the two entries with the key "lamp", x is 1 in the first and 2 in the second. The answer
    // 2 shows that the later one wins.
    EXPECT_EQ (skin.findElement ("lamp")->x, 2);
    EXPECT_TRUE (skin.elements[3].image.isValid());
    EXPECT_EQ (skin.elements[3].image.getWidth(), 4);
    // Lookups go by the stripped key, so the full name finds nothing.
    EXPECT_EQ (skin.findElement ("amok-lamp"), nullptr);
    // The lookup returns a pointer into the record's own list, not a copy, so it is good only
    // while that list is left unchanged.
    EXPECT_EQ (skin.findElement ("input-gain-knob"), &skin.elements[0]);
}

TEST (SkinFiles, SkinNameAndPrefixFallBackToTheFolderName)
{
    const test::TempFolder temp;
    const auto folder = temp.folder.getChildFile ("nevy");
    // Gives no "skin" field, so "nevy" can come from nothing but the folder. The prefix follows
    // from it: "nevy-" is stripped and "amok-" stays.
    writeLayout (folder, R"({ "elements": [ { "name": "nevy-output-gain-knob" }, { "name": "amok-output-gain-knob" } ] })");

    SkinData skin;
    ASSERT_TRUE (loadSkinLayout (skin, folder));
    EXPECT_EQ (skin.skinName, "nevy");
    EXPECT_EQ (skin.canvasWidth, defaultCanvasWidth) << "no canvas: the record's defaults";
    EXPECT_EQ (skin.canvasHeight, defaultCanvasHeight);
    EXPECT_EQ (skin.elements[0].key, "output-gain-knob");
    EXPECT_EQ (skin.elements[1].key, "amok-output-gain-knob");
}

TEST (SkinFiles, LayoutsThatCannotLoadAreRefused)
{
    const test::TempFolder temp;
    SkinData skin;
    // A folder that does not exist and, below, one without a layout file are both plain refusals,
    // not errors that throw.
    EXPECT_FALSE (loadSkinLayout (skin, temp.folder.getChildFile ("absent")));

    const auto folder = temp.folder.getChildFile ("amok");
    folder.createDirectory();
    EXPECT_FALSE (loadSkinLayout (skin, folder)) << "no layout file";

    // From text that does not parse to a list in which no entry is an object. The last case ends
    // with no elements after skipping, and counts the same as an empty list.
    for (const auto* text : { "not json", "[1, 2]", R"({ "skin": "amok" })", R"({ "elements": {} })",
                              R"({ "elements": [] })", R"({ "elements": [1, "two", null] })" })
    {
        writeLayout (folder, text);
        // A fresh record for each text, so nothing from an earlier round can hide a partly filled
        // result.
        SkinData fresh;
        EXPECT_FALSE (loadSkinLayout (fresh, folder)) << text;
        EXPECT_FALSE (fresh.loaded) << text;
        EXPECT_TRUE (fresh.elements.empty()) << text;
    }
}

TEST (SkinFiles, ImpossibleCanvasAndRectanglesAreKeptInRange)
{
    const test::TempFolder temp;
    const auto folder = temp.folder.getChildFile ("amok");

    // A canvas the editor would divide by zero with, or one too large to scale, counts as none.
    for (const auto* canvas : { R"({ "width": 0, "height": 600 })", R"({ "width": 1200, "height": -5 })",
                                R"({ "width": 1e12, "height": 600 })", R"({ "width": 1200, "height": 1e999 })",
                                R"({ "width": 20000, "height": 600 })", R"({ "width": "wide", "height": 600 })" })
    {
        writeLayout (folder, juce::String (R"({ "canvas": )") + canvas + R"(, "elements": [ { "name": "a" } ] })");
        SkinData skin;
        // A bad canvas does not refuse the skin: the layout still loads as long as it has an
        // element.
        ASSERT_TRUE (loadSkinLayout (skin, folder)) << canvas;
        EXPECT_EQ (skin.canvasWidth, defaultCanvasWidth) << canvas;
        EXPECT_EQ (skin.canvasHeight, defaultCanvasHeight) << canvas;
    }

    // Too large a position is limited and keeps its sign, a negative size becomes 0, and 1e999,
    // which overflows a double to infinity, reads as 0.
    writeLayout (folder, R"({ "canvas": { "width": 16384, "height": 1 }, "elements": [
        { "name": "far", "x": 1e12, "y": -1e12, "width": -40, "height": 1e999, "pivotX": 1e999, "pivotY": -1e999 } ] })");
    SkinData skin;
    ASSERT_TRUE (loadSkinLayout (skin, folder));
    EXPECT_EQ (skin.canvasWidth, 16384) << "the largest canvas still taken";
    EXPECT_EQ (skin.canvasHeight, 1);
    const auto& e = skin.elements[0];
    EXPECT_EQ (e.x, maximumCanvasSide);
    EXPECT_EQ (e.y, -maximumCanvasSide);
    EXPECT_EQ (e.width, 0);
    EXPECT_EQ (e.height, 0) << "a number that is not finite is no number";
    EXPECT_EQ (e.pivotX, 0.0f);
    EXPECT_EQ (e.pivotY, 0.0f);
}

// Takes the skin's files away between two requests, so the second can succeed only from memory.
TEST (SkinCacheTest, LoadsOnceAndHandsOutCopiesSharingPixels)
{
    const ScopedResources resources;
    SkinFolderBuilder (resources.skins(), "amok").element ("faceplate", 0, 0, 800, 400, juce::Colours::grey).write();

    SkinCache cache;
    SkinData first, second;
    ASSERT_TRUE (cache.getOrLoad ("amok", first));
    ASSERT_EQ (first.elements.size(), 1u);

    resources.skins().getChildFile ("amok").deleteRecursively();
    resources.skins().getChildFile ("amok").createDirectory(); // the folder still qualifies, its files are gone
    ASSERT_TRUE (cache.getOrLoad ("amok", second)) << "the second request is served from memory";
    ASSERT_EQ (second.elements.size(), 1u);
    EXPECT_TRUE (second.elements[0].image.isValid());
    // Copying a juce::Image shares its pixels. The same pixel object in both records shows that
    // the picture was neither decoded nor copied again.
    EXPECT_EQ (first.elements[0].image.getPixelData(), second.elements[0].image.getPixelData());

    SkinData untouched;
    // A marker set beforehand shows whether a refused request writes to the caller's record.
    untouched.skinName = "marker";
    EXPECT_FALSE (cache.getOrLoad ("nevy", untouched));
    EXPECT_EQ (untouched.skinName, "marker") << "a failed request leaves the record as it was";
}

TEST (SkinCacheTest, FailedLoadsAreNotCached)
{
    const ScopedResources resources;
    // An empty "amok" folder is enough to make this the skins folder, without which "nevy" would
    // not be looked for here.
    resources.skins().getChildFile ("amok").createDirectory();
    // Parses, but has no elements, so the load is refused.
    writeLayout (resources.skins().getChildFile ("nevy"), R"({ "skin": "nevy", "elements": [] })");

    SkinCache cache;
    SkinData out;
    EXPECT_FALSE (cache.getOrLoad ("nevy", out));
    EXPECT_FALSE (out.loaded);

    // Overwrites the refused layout with a good one. If the cache had kept the failure, the same
    // cache would refuse again below.
    SkinFolderBuilder (resources.skins(), "nevy").element ("faceplate", 0, 0, 10, 10).write();
    EXPECT_TRUE (cache.getOrLoad ("nevy", out)) << "the fixed file is read on the next request";
    EXPECT_EQ (out.skinName, "nevy");

    EXPECT_FALSE (cache.getOrLoad ("../nevy", out)) << "a skin name is a folder name, not a path";
}

TEST (SkinCacheTest, TheSharedCacheLivesAsLongAsAProcessor)
{
    const ScopedResources resources;
    SkinFolderBuilder (resources.skins(), "amok", 900, 450).element ("faceplate", 0, 0, 10, 10).write();

    // Watches the cache without owning it, so the test can see when the last owner lets go.
    std::weak_ptr<SkinCache> watched;
    {
        auto first = std::make_unique<Velmar212Processor>();
        auto second = std::make_unique<Velmar212Processor>();
        auto shared = SkinCache::getShared();
        watched = shared;
        SkinData skin;
        ASSERT_TRUE (shared->getOrLoad ("amok", skin));
        EXPECT_EQ (skin.canvasWidth, 900);
        // The test gives up its own share here, so from now on the cache lives through the
        // processors alone.
        shared.reset();

        first.reset();
        EXPECT_FALSE (watched.expired()) << "the second processor still holds its share";

        // A skin loaded once is not read again while the cache lives.
        SkinFolderBuilder (resources.skins(), "amok", 1000, 500).element ("faceplate", 0, 0, 10, 10).write();
        // The files now say 1000, but the record read earlier answers with 900.
        ASSERT_TRUE (SkinCache::getShared()->getOrLoad ("amok", skin));
        EXPECT_EQ (skin.canvasWidth, 900);
    }
    EXPECT_TRUE (watched.expired()) << "the holder does not keep the cache alive";

    // Kept alive to the end of the test so that the new cache has an owner while it is used.
    const Velmar212Processor next;
    SkinData skin;
    ASSERT_TRUE (SkinCache::getShared()->getOrLoad ("amok", skin));
    EXPECT_EQ (skin.canvasWidth, 1000) << "a new processor starts an empty cache";
}
} // namespace velmar::gui
