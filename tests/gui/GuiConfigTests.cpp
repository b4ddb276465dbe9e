// The built-in knob and selector tables row by row, the overrides "gui_controls.json" may make to the
// knob angles, and the VU geometry map it fills.
#include "gui/GuiConfig.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace velmar::gui
{
namespace
{
    /** Every test starts and ends with the built-in tables: the overrides otherwise last for the process. */
    struct GuiControls : public ::testing::Test
    {
        // The tables are shared by the whole process, so resetting before as well as after keeps
        // each test independent of the order in which the tests run.
        void SetUp() override { resetGuiControls(); }
        void TearDown() override { resetGuiControls(); }

        // Every call writes the same file name and so replaces the previous text. Load the
        // returned file before calling this again.
        juce::File writeControls (const juce::String& json)
        {
            const auto file = temp.folder.getChildFile ("gui_controls.json");
            file.replaceWithText (json);
            return file;
        }

        // The framework builds a new fixture object for each test, so each one starts with an
        // empty folder.
        test::TempFolder temp;
    };

    // The second argument is only printed when a check fails. Some callers pass the reason for
    // expecting defaults instead of a skin's name.
    void expectDefaultGeometry (const VuGeometry& g, const char* skin)
    {
        EXPECT_EQ (g.minAngleDeg, 0.0f) << skin;
        EXPECT_EQ (g.maxAngleDeg, 135.0f) << skin;
        EXPECT_EQ (g.inputPivotOffsetX, 25.0f) << skin;
        EXPECT_EQ (g.inputPivotOffsetY, 7.0f) << skin;
        EXPECT_EQ (g.outputPivotOffsetX, 25.0f) << skin;
        EXPECT_EQ (g.outputPivotOffsetY, 7.0f) << skin;
    }
} // namespace

TEST_F (GuiControls, KnobTableHoldsEveryRowInOrder)
{
    // The three angles are listed as image, minimum, maximum. In each row below the image angle
    // lies within the two limits, and the limits are not always symmetric, as with -160 to 140.
    struct Row { const char* id; float image, min, max; const char* suffix; int decimals; bool freq; };
    // The order is part of the check, since row i is compared with row i of the real table. Rows
    // marked as frequencies have an empty suffix here and the others have one, so a new row should
    // follow that pattern.
    const Row expected[] = {
        { "input-gain", 0, -130, 130, " dB", 1, false },
        { "output-gain", 0, -130, 130, " dB", 1, false },
        { "inputtransformer-drive", -135, -135, 135, " %", 0, false },
        { "outputtransformer-drive", -135, -135, 135, " %", 0, false },
        { "filter-highcut", 135, -155, 135, "", 2, true },
        { "filter-lowcut", -135, -135, 155, "", 0, true },
        { "subcomp-threshold", 0, -160, 140, " dB", 1, false },
        { "subcomp-xover", 0, -160, 140, "", 0, true },
        { "subcomp-attack", 0, -160, 140, " ms", 0, false },
        { "subcomp-release", 0, -160, 140, " ms", 0, false },
        { "subcomp-makeup", 0, -160, 140, " dB", 1, false },
        { "subcomp-ratio", 0, -150, 150, ":1", 1, false },
        { "subcomp-parallel", 0, -160, 140, " %", 0, false },
        { "hfcomp-threshold", 0, -160, 140, " dB", 1, false },
        { "hfcomp-xover", 0, -160, 140, "", 0, true },
        { "hfcomp-attack", 0, -160, 140, " ms", 0, false },
        { "hfcomp-release", 0, -160, 140, " ms", 0, false },
        { "hfcomp-makeup", 0, -160, 140, " dB", 1, false },
        { "hfcomp-ratio", 0, -150, 150, ":1", 1, false },
        { "hfcomp-parallel", 0, -160, 140, " %", 0, false },
        { "hfsoftclip-threshold", 0, -160, 140, " dB", 1, false },
        { "hfsoftclip-xover", 0, -160, 140, "", 0, true },
        { "hfsoftclip-makeup", 0, -160, 140, " dB", 1, false },
        { "hfsoftclip-parallel", 0, -160, 140, " %", 0, false },
        { "compressor-threshold", 0, -160, 140, " dB", 1, false },
        { "compressor-xover", 0, -160, 140, "", 0, true },
        { "compressor-attack", 0, -160, 140, " ms", 0, false },
        { "compressor-release", 0, -160, 140, " ms", 0, false },
        { "compressor-makeup", 0, -160, 140, " dB", 1, false },
        { "compressor-ratio", 0, -150, 150, ":1", 1, false },
        { "compressor-parallel", 0, -160, 140, " %", 0, false },
        { "eq-hi-freq", 0, -160, 140, "", 0, true },
        { "eq-hi-gain", 0, -160, 140, " dB", 1, false },
        { "eq-mid-freq", 0, -160, 140, "", 0, true },
        { "eq-midlow-freq", 0, -160, 140, "", 0, true },
        { "eq-midlow-gain", 0, -160, 140, " dB", 1, false },
        { "eq-mid-gain", 0, -160, 140, " dB", 1, false },
        { "eq-low-freq", 0, -160, 140, "", 0, true },
        { "eq-low-gain", 0, -160, 140, " dB", 1, false },
        { "width-width", 0, -140, 150, " %", 0, false },
        { "width-space", 0, -140, 150, " %", 0, false },
        { "width-monosum", 0, -140, 150, "", 0, true },
        { "output-parallel-mix", 135, -135, 135, " %", 0, false },
    };

    const auto& table = getKnobSpecs();
    // The sizes must match before the loop, which indexes both tables with the same counter and
    // would otherwise read past the shorter one.
    ASSERT_EQ (table.size(), std::size (expected));
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        const auto& want = expected[i];
        SCOPED_TRACE (want.id);
        EXPECT_EQ (row.paramId, want.id);
        // In this table the knob name equals the parameter id in every row, so one expected string
        // serves both fields.
        EXPECT_EQ (row.knobName, want.id);
        EXPECT_EQ (row.imageAngleDeg, want.image);
        EXPECT_EQ (row.minAngleDeg, want.min);
        EXPECT_EQ (row.maxAngleDeg, want.max);
        EXPECT_EQ (row.suffix, want.suffix);
        EXPECT_EQ (row.decimals, want.decimals);
        EXPECT_EQ (row.isFrequency, want.freq);
        // Addresses are compared, not contents: the lookup must return the table's own row, so
        // overrides are seen through it. A duplicate id earlier in the table would fail here too.
        EXPECT_EQ (findKnobSpec (want.id), &row);
    }
    // An id without a row gives a null pointer. The skin element's key, with "-knob" at its end,
    // is not a knob name either.
    EXPECT_EQ (findKnobSpec ("output-oversampling"), nullptr);
    EXPECT_EQ (findKnobSpec ("input-gain-knob"), nullptr);
}

TEST_F (GuiControls, SelectorTableIsFoundBySelectorName)
{
    // The angles are listed by position, and the number of positions differs: four for the input
    // circuit, five for the models.
    struct Row { const char* paramId; const char* name; std::vector<float> angles; };
    const Row expected[] = {
        { "input-circuit-selector", "input-circuit-selector", { -55, 55, 125, -125 } },
        { "filter-model", "filter-model-selector", { -70, 70, 120, -120, 0 } },
        { "subcomp-model", "subcomp-model-selector", { -70, 70, 120, -120, 0 } },
        { "hfcomp-model", "hfcomp-model-selector", { 70, 120, -120, -70, 0 } },
        { "compressor-model", "compressor-model-selector", { -120, -70, 70, 120, 0 } },
        { "eq-model", "eq-model-selector", { 70, 120, -120, -70, 0 } },
    };
    // Only the number of rows is compared here. Each row is then looked up by name, so unlike the
    // knob table the order of this one is free.
    ASSERT_EQ (getSelectorSpecs().size(), std::size (expected));
    for (const auto& want : expected)
    {
        const auto* spec = findSelectorSpec (want.name);
        ASSERT_NE (spec, nullptr) << want.name;
        EXPECT_EQ (spec->paramId, want.paramId);
        // Vector equality covers the length as well as each angle in turn, so a missing position
        // or two swapped ones fail.
        EXPECT_EQ (spec->angles, want.angles) << want.name;
    }
    EXPECT_EQ (findSelectorSpec ("filter-model"), nullptr) << "the parameter id is not the selector's name";
    EXPECT_EQ (findSelectorSpec ("Filter-model-selector"), nullptr);
}

TEST_F (GuiControls, KnobOverridesChangeOnlyWhatTheyName)
{
    // The file mixes valid and invalid entries on purpose. 1e999 is too large even for a double,
    // while 1e300 fits a double but not a float, whose limit is about 3.4e38, so the finite check
    // has to hold after narrowing.
    loadGuiControls (writeControls (R"({
        "knobs": {
            "input-gain": { "minAngleDeg": -120 },
            "output-gain-knob": { "minAngleDeg": 5 },
            "output-gain": 7,
            "filter-highcut": { "imageAngleDeg": 1e999, "maxAngleDeg": 100, "minAngleDeg": 1e300 },
            "filter-lowcut": { "imageAngleDeg": -1e999 },
            "width-width": { "imageAngleDeg": 10, "minAngleDeg": -100, "maxAngleDeg": 100, "colour": "red" }
        },
        "other": true
    })"));

    // Expected values are the complete angles after loading, so a field that should have stayed at
    // its built-in value is checked too.
    struct Expect { const char* id; float image, min, max; };
    // Each field is judged by itself: "filter-highcut" keeps 135 and -155 because those two
    // overrides are refused, yet takes the 100 given beside them. The unknown "colour" key does
    // not spoil the entry for "width-width".
    const Expect cases[] = {
        { "input-gain", 0, -120, 130 },      // only the named field moves
        { "output-gain", 0, -130, 130 },     // a key named after the element, and a non-object, change nothing
        { "filter-highcut", 135, -155, 100 },// numbers that are not finite as floats are ignored
        { "filter-lowcut", -135, -135, 155 },
        { "width-width", 10, -100, 100 },
    };
    for (const auto& c : cases)
    {
        const auto* spec = findKnobSpec (c.id);
        EXPECT_EQ (spec->imageAngleDeg, c.image) << c.id;
        EXPECT_EQ (spec->minAngleDeg, c.min) << c.id;
        EXPECT_EQ (spec->maxAngleDeg, c.max) << c.id;
    }

    // Arrays are not objects: neither a list of knobs nor a list as a knob's entry changes anything.
    loadGuiControls (writeControls (R"({ "knobs": [ { "input-gain": { "minAngleDeg": 1 } } ] })"));
    loadGuiControls (writeControls (R"({ "knobs": { "input-gain": [ 1, 2 ] } })"));
    loadGuiControls (writeControls (R"([ { "knobs": { "input-gain": { "minAngleDeg": 2 } } } ])"));
    // -120 comes from the first file of this test. A value of 1 or 2 would mean that one of the
    // array forms had been accepted, and -130 that a refused file had reset the table.
    EXPECT_EQ (findKnobSpec ("input-gain")->minAngleDeg, -120.0f);

    // Overrides accumulate: a later file without the knob leaves it as the earlier one set it.
    loadGuiControls (writeControls (R"({ "knobs": { "output-gain": { "maxAngleDeg": 90 } } })"));
    // The last file names just "output-gain", so "input-gain" keeps its -120 while the new maximum
    // of 90 is added beside it.
    EXPECT_EQ (findKnobSpec ("input-gain")->minAngleDeg, -120.0f);
    EXPECT_EQ (findKnobSpec ("output-gain")->maxAngleDeg, 90.0f);
    EXPECT_EQ (findKnobSpec ("input-gain")->suffix, " dB") << "formats are never overridden";
}

TEST_F (GuiControls, VuGeometryIsReplacedByEveryReadableFile)
{
    // One entry is valid apart from a single bad number, one is a plain number and one is an
    // array, so all three kinds are read from the same file.
    loadGuiControls (writeControls (R"({ "vu_per_skin": {
        "amok": { "maxAngleDeg": 120, "inputPivotOffsetX": 1e999, "outputPivotOffsetY": 3.5 },
        "nevy": 5, "plain": [ 1 ] } })"));
    const auto amok = getVuGeometry ("amok");
    // The entry does not give this field, so it takes the built-in default, as does the pivot
    // offset whose value is not finite.
    EXPECT_EQ (amok.minAngleDeg, 0.0f);
    EXPECT_EQ (amok.maxAngleDeg, 120.0f);
    EXPECT_EQ (amok.inputPivotOffsetX, 25.0f) << "a value that is not finite takes the default";
    EXPECT_EQ (amok.outputPivotOffsetY, 3.5f);
    // For a name with no usable entry the lookup returns the default geometry rather than failing,
    // so callers get values for any skin.
    expectDefaultGeometry (getVuGeometry ("nevy"), "a non-object entry is ignored");
    expectDefaultGeometry (getVuGeometry ("Amok"), "names compare exactly");
    expectDefaultGeometry (getVuGeometry ("plain"), "an array entry is ignored");

    // Files that cannot be read change nothing.
    loadGuiControls (temp.folder.getChildFile ("missing.json"));
    // This is valid JSON, but its top level is an array, and it counts as unreadable just like the
    // missing file and the broken text around it.
    loadGuiControls (writeControls ("[1, 2, 3]"));
    loadGuiControls (writeControls ("{ broken"));
    // 120 is still the value from the first file: a failed load must not clear the map before it
    // knows that the new file can be used.
    EXPECT_EQ (getVuGeometry ("amok").maxAngleDeg, 120.0f);

    // This is where the two parts differ: knob overrides add up from file to file, while the
    // geometry map is replaced as a whole, so "amok" goes back from 120 to 135.
    loadGuiControls (writeControls (R"({ "knobs": {} })"));
    expectDefaultGeometry (getVuGeometry ("amok"), "a readable file without the map empties it");
}
} // namespace velmar::gui
