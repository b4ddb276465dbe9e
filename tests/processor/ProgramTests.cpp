// Checks the program list the host sees (the factory presets) and the load framing of a selection.
#include "processor/ChangeSuppression.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace velmar::test;

TEST (Programs, TheHostSeesTheEightBuiltInPresetsInOrder)
{
    ProcessorHarness h;
    // The position in this table is the program index, so 2 is "Nevy Default" and 7 is
    // "Transparent Bus", as the tests below use them.
    const char* const names[] = { "Init",         "SLL Default",   "Nevy Default", "Amok Default",
                                  "Gentle Glue",  "Punchy Master", "Warm Vintage", "Transparent Bus" };
    ASSERT_EQ (h.processor.getNumPrograms(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (h.processor.getProgramName (i), names[i]);
    // The valid indices are 0 to 7; the nearest index on either side gives an empty name.
    EXPECT_EQ (h.processor.getProgramName (-1), "");
    EXPECT_EQ (h.processor.getProgramName (8), "");
    EXPECT_EQ (h.processor.getCurrentProgram(), 0);
}

TEST (Programs, AnIndexOutsideTheListChangesNothing)
{
    ProcessorHarness h;
    // A value set by hand first, so that a program loaded by mistake and writing this parameter
    // would show up in the chunk.
    h.set ("input-circuit-selector", 3.0f);
    const auto before = chunkOf (h.processor);
    for (int index : { -1, 8, 1000 })
    {
        h.processor.setCurrentProgram (index);
        EXPECT_EQ (h.processor.getCurrentProgram(), 0);
        EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);
        EXPECT_EQ (chunkOf (h.processor), before);
    }
}

TEST (Programs, SelectingAProgramAppliesItAndMakesItsValuesThePreviousValues)
{
    ProcessorHarness h;
    // Three parameters with three fates under program 2: the selector is written by the preset (3
    // to 1), the gain falls back to its default (6 to 0.7), and the oversampling choice survives
    // (3 stays 3).
    h.set ("input-circuit-selector", 3.0f);
    h.set ("eq-hi-gain", 6.0f);
    h.set ("output-oversampling", 3.0f);
    h.processor.setCurrentProgram (2);

    EXPECT_EQ (h.processor.getCurrentProgram(), 2);
    EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);
    EXPECT_EQ (realValue (h.processor, "input-circuit-selector"), 1.0f);
    EXPECT_FLOAT_EQ (realValue (h.processor, "eq-hi-gain"), 0.7f) << "back to its default";
    EXPECT_EQ (realValue (h.processor, "output-oversampling"), 3.0f) << "a personal preference";

    // Read after the load: the previous value is the loaded 1, not the 3 that stood there before.
    const auto v = h.processor.makeEditorHooks().previousValues;
    EXPECT_EQ (v.getPreviousValue ("input-circuit-selector"), 1.0f);
    EXPECT_FLOAT_EQ (v.getBaselineValue ("eq-hi-gain"), 0.7f);

    // The same program again applies again.
    h.set ("input-circuit-selector", 0.0f);
    // The current index is already 2, so a shortcut for an unchanged index would leave the
    // selector at 0.
    h.processor.setCurrentProgram (2);
    EXPECT_EQ (realValue (h.processor, "input-circuit-selector"), 1.0f);
}

TEST (Programs, AProgramChangeKeepsThePresetUnmodifiedInsideTheWindow)
{
    ProcessorHarness h;
    // The suppression query takes no processor, so a window opened by an earlier test could still
    // be open here and would make the later check pass by itself.
    waitForSuppressionToEnd();
    h.processor.setPresetModified (false);
    h.processor.setCurrentProgram (5);
    EXPECT_FALSE (h.processor.isPresetModified());
    EXPECT_TRUE (velmar::isSuppressingChangeNotifications());
    EXPECT_EQ (h.processor.getLastPresetName(), "") << "the preset bar's name is not the host's program";
}

TEST (Programs, AProgramChangeWhilePlayingCrossfadesIntoThePreset)
{
    ProcessorHarness h;
    h.prepare();
    // Four blocks of 512 go through first, so that the program change meets a processor that is
    // already playing.
    auto warm = programme (2, 2048);
    h.render (warm, 512);
    h.processor.setCurrentProgram (7);
    auto out = programme (2, 2048);
    h.render (out, 512);
    // From sample 72 (1.5 ms at 48 kHz) one index where both channels are exactly zero is enough;
    // a single channel might merely cross zero there.
    bool muted = false;
    for (int i = 72; i < 300; ++i)
        muted = muted || (out.getSample (0, i) == 0.0f && out.getSample (1, i) == 0.0f);
    EXPECT_TRUE (muted) << "the load was framed for the audio thread";
}

TEST (Programs, AProgramChangeThatThrowsStillEndsItsLoad)
{
    struct Thrower : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { throw std::runtime_error ("listener failed"); }
    } thrower;

    ProcessorHarness h;
    h.processor.getValueTreeState().addParameterListener ("compressor-model", &thrower);
    // The exception leaves setCurrentProgram half way, so the pending count can return to 0 only
    // if the load is closed while the stack unwinds.
    EXPECT_THROW (h.processor.setCurrentProgram (0), std::runtime_error); // "Init" sets the model to 0
    h.processor.getValueTreeState().removeParameterListener ("compressor-model", &thrower);
    EXPECT_EQ (h.processor.getPendingPresetLoads(), 0);
    EXPECT_TRUE (velmar::isSuppressingChangeNotifications());
}
