// Checks the four hook structures the processor builds for an editor, used without an editor.
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace velmar::test;

// Calls the function objects that makeEditorHooks returns, grouped as meters, skin, previous
// values and preset bar, and checks their effect through other hooks or the processor's own
// getters. Hooks obtained by separate calls act on the same processor state. Tests that need
// metered audio, a channel layout or a crossfade prepare the harness first; the others use it as
// constructed.
TEST (EditorHooks, EveryMemberIsFilled)
{
    ProcessorHarness h;
    const auto hooks = h.processor.makeEditorHooks();
    const auto& t = hooks.meters;
    // The casts ask whether each hook holds something callable, without calling it. The list is
    // kept by hand, so a new meter hook is checked only once it is added here.
    for (bool filled : { (bool) t.getInputVuLevel, (bool) t.getOutputVuLevel, (bool) t.getInputPeakDb, (bool) t.getOutputPeakDb,
                         (bool) t.getOutputCorrelation, (bool) t.getSubCompGainReduction, (bool) t.getHfCompGainReduction,
                         (bool) t.getHfSoftClipGainReduction, (bool) t.getCompressorGainReduction,
                         (bool) t.getSubCompGainReductionL, (bool) t.getSubCompGainReductionR, (bool) t.getHfCompGainReductionL,
                         (bool) t.getHfCompGainReductionR, (bool) t.getHfSoftClipGainReductionL,
                         (bool) t.getHfSoftClipGainReductionR, (bool) t.getCompressorGainReductionL,
                         (bool) t.getCompressorGainReductionR, (bool) t.isProcessingActive,
                         (bool) t.getInputTransformerInputPeakDb, (bool) t.getFilterInputPeakDb, (bool) t.getSubCompInputPeakDb,
                         (bool) t.getHfCompInputPeakDb, (bool) t.getHfSoftClipInputPeakDb, (bool) t.getCompressorInputPeakDb,
                         (bool) t.getEqInputPeakDb, (bool) t.getWidthInputPeakDb, (bool) t.isStereo,
                         (bool) t.getOutputTransformerInputPeakDb })
        EXPECT_TRUE (filled);
    const auto& s = hooks.skin;
    const auto& v = hooks.previousValues;
    const auto& b = hooks.presetBar;
    for (bool filled : { (bool) s.getSelectedSkin, (bool) s.setSelectedSkin, (bool) s.getEditorWidth, (bool) s.setEditorWidth,
                         (bool) s.getStateRestoreCount, (bool) v.getPreviousValue, (bool) v.setPreviousValue,
                         (bool) v.getBaselineValue, (bool) v.setBaselineValue, (bool) b.getLastPresetName,
                         (bool) b.setLastPresetName, (bool) b.getLastPresetSource, (bool) b.setLastPresetSource,
                         (bool) b.isPresetModified, (bool) b.setPresetModified, (bool) b.getFavouriteSlot,
                         (bool) b.storeFavouriteSlot, (bool) b.clearFavouriteSlot, (bool) b.markParametersChanging,
                         (bool) b.beginPresetLoad, (bool) b.endPresetLoad, (bool) b.resetPreviousValues })
        EXPECT_TRUE (filled);
}

TEST (EditorHooks, MeterTapsReadTheRestingValuesBeforeTheFirstBlock)
{
    ProcessorHarness h;
    const auto t = h.processor.makeEditorHooks().meters;
    EXPECT_EQ (t.getInputVuLevel(), -60.0f);
    EXPECT_EQ (t.getOutputVuLevel(), -60.0f);
    for (int channel : { 0, 1 })
    {
        EXPECT_EQ (t.getInputPeakDb (channel), -120.0f);
        EXPECT_EQ (t.getOutputPeakDb (channel), -120.0f);
    }
    // A real correlation lies between -1 and 1, so -2 cannot be mistaken for a measurement.
    EXPECT_EQ (t.getOutputCorrelation(), -2.0f);
    for (auto& reduction : { t.getSubCompGainReduction, t.getHfCompGainReduction, t.getHfSoftClipGainReduction,
                             t.getCompressorGainReduction, t.getSubCompGainReductionL, t.getSubCompGainReductionR,
                             t.getHfCompGainReductionL, t.getHfCompGainReductionR, t.getHfSoftClipGainReductionL,
                             t.getHfSoftClipGainReductionR, t.getCompressorGainReductionL, t.getCompressorGainReductionR })
        EXPECT_EQ (reduction(), 0.0f);
    for (auto& peak : { t.getInputTransformerInputPeakDb, t.getFilterInputPeakDb, t.getSubCompInputPeakDb,
                        t.getHfCompInputPeakDb, t.getHfSoftClipInputPeakDb, t.getCompressorInputPeakDb, t.getEqInputPeakDb,
                        t.getWidthInputPeakDb, t.getOutputTransformerInputPeakDb })
        EXPECT_EQ (peak(), -120.0f);
    // Both flags already read true although the harness was never prepared.
    EXPECT_TRUE (t.isProcessingActive());
    EXPECT_TRUE (t.isStereo());
}

TEST (EditorHooks, PeakTapsChooseTheFirstChannelOnlyForZero)
{
    ProcessorHarness h;
    h.prepare();
    juce::AudioBuffer<float> audio (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        // Both channels carry the same sine in phase, at amplitudes 0.5 and 0.05. The ratio of 10
        // is 20 dB, which is the difference expected between the input peaks below. One period is
        // about 126 samples, so the 512 samples hold roughly four.
        audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        audio.setSample (1, i, 0.05f * std::sin (0.05f * (float) i));
    }
    h.render (audio, 512);

    const auto t = h.processor.makeEditorHooks().meters;
    const float left = t.getInputPeakDb (0), right = t.getInputPeakDb (1);
    EXPECT_NEAR (left - right, 20.0f, 0.5f);
    // Every index except 0 reads the second channel. The index is not clamped, or -1 would give
    // the first one.
    for (int other : { 2, -1, 99 })
        EXPECT_EQ (t.getInputPeakDb (other), right);
    // Only the order of the output peaks is checked, since the processing in between may change
    // their distance.
    EXPECT_GT (t.getOutputPeakDb (0), t.getOutputPeakDb (1));
    EXPECT_EQ (t.getOutputPeakDb (-1), t.getOutputPeakDb (1));
}

TEST (EditorHooks, IsStereoFollowsThePreparedLayout)
{
    // The argument is the channel count. The mono half is the telling one, because an unprepared
    // default harness already reports stereo.
    ProcessorHarness mono (1);
    mono.prepare();
    EXPECT_FALSE (mono.processor.makeEditorHooks().meters.isStereo());
    ProcessorHarness stereo (2);
    stereo.prepare();
    EXPECT_TRUE (stereo.processor.makeEditorHooks().meters.isStereo());
}

TEST (EditorHooks, SkinHooksTakeOnlyTheTwoSkinsButAnyWidth)
{
    ProcessorHarness h;
    const auto s = h.processor.makeEditorHooks().skin;
    EXPECT_EQ (s.getSelectedSkin(), "nevy");
    // Names must match exactly: a capital letter, an unknown name, an empty one and a leading
    // space each leave the current skin in place.
    for (const auto* refused : { "Amok", "classic", "", " amok" })
        s.setSelectedSkin (refused);
    EXPECT_EQ (s.getSelectedSkin(), "nevy");
    s.setSelectedSkin ("amok");
    EXPECT_EQ (h.processor.getSelectedSkin(), "amok");

    EXPECT_EQ (s.getEditorWidth(), 0);
    s.setEditorWidth (50);
    EXPECT_EQ (s.getEditorWidth(), 50) << "only the state reader limits widths";
    // Setting the skin or the width through the hooks does not count as a state restore.
    EXPECT_EQ (s.getStateRestoreCount(), 0u);
}

TEST (EditorHooks, PreviousValuesFallBackToTheParametersCurrentValue)
{
    ProcessorHarness h;
    // Set before the chunk is taken, so the restored state carries 4.5 and the fallback has a
    // value distinct from 0 to return.
    h.set ("input-gain", 4.5f);
    // A state whose previous-value list is empty leaves the map empty.
    restore (h.processor, editedChunk (chunkOf (h.processor), [] (juce::XmlElement& x)
                                       { x.getChildByName ("VelmarPreviousValues")->deleteAllChildElements(); }));
    const auto v = h.processor.makeEditorHooks().previousValues;
    // Compared with a tolerance because the parameter's value passes through its normalised 0 to 1
    // form; values stored through the hooks come back exactly and are compared with EXPECT_EQ
    // below.
    EXPECT_FLOAT_EQ (v.getPreviousValue ("input-gain"), 4.5f);
    // With neither a stored value nor a parameter of that name, the result is 0. Storing under
    // such a name still works, as the 7 below shows.
    EXPECT_EQ (v.getPreviousValue ("no-such-parameter"), 0.0f);

    v.setPreviousValue ("input-gain", -2.0f);
    v.setBaselineValue ("input-gain", 3.0f);
    EXPECT_EQ (v.getPreviousValue ("input-gain"), -2.0f);
    EXPECT_EQ (v.getBaselineValue ("input-gain"), 3.0f);
    v.setPreviousValue ("no-such-parameter", 7.0f);
    EXPECT_EQ (v.getPreviousValue ("no-such-parameter"), 7.0f);

    // Storing previous and baseline values never moved the parameter, so it is still at 4.5 and
    // the reset brings both back to that, replacing -2 and 3.
    h.processor.makeEditorHooks().presetBar.resetPreviousValues();
    EXPECT_FLOAT_EQ (v.getPreviousValue ("input-gain"), 4.5f);
    EXPECT_FLOAT_EQ (v.getBaselineValue ("input-gain"), 4.5f);
}

TEST (EditorHooks, FavouriteSlotsOutsideOneToFiveAreEmptyAndIgnored)
{
    ProcessorHarness h;
    const auto b = h.processor.makeEditorHooks().presetBar;
    const auto tree = h.processor.getValueTreeState().copyState();
    // The slots just outside both ends and a negative one: storing is ignored, reading gives an
    // empty view and clearing does no harm.
    for (int slot : { 0, 6, -1 })
    {
        b.storeFavouriteSlot (slot, "Out", tree);
        const auto view = b.getFavouriteSlot (slot);
        EXPECT_FALSE (view.occupied);
        EXPECT_TRUE (view.name.isEmpty());
        EXPECT_FALSE (view.state.isValid());
        b.clearFavouriteSlot (slot);
    }

    // An invalid tree still stores the name but does not occupy the slot, so a name alone is no
    // sign of a usable favourite.
    b.storeFavouriteSlot (3, "Warm", juce::ValueTree());
    EXPECT_FALSE (b.getFavouriteSlot (3).occupied);
    EXPECT_EQ (b.getFavouriteSlot (3).name, "Warm");

    b.storeFavouriteSlot (4, "Keep", tree);
    const auto view = b.getFavouriteSlot (4);
    EXPECT_TRUE (view.occupied);
    // Comparing ValueTrees with == or != asks whether they share one underlying object, not
    // whether their contents agree; isEquivalentTo compares the contents. A change made through a
    // view's tree would therefore reach the slot, but not the tree that was stored.
    EXPECT_NE (view.state, tree) << "the slot keeps its own deep copy";
    EXPECT_TRUE (view.state.isEquivalentTo (tree));
    EXPECT_EQ (b.getFavouriteSlot (4).state, view.state) << "views share the slot's tree";

    b.storeFavouriteSlot (5, "Foreign", juce::ValueTree ("PRESET_OF_ANOTHER_PLUGIN"));
    EXPECT_FALSE (b.getFavouriteSlot (5).occupied) << "only a parameter tree can be a favourite";

    // Clearing also removes the name, unlike storing an invalid tree.
    b.clearFavouriteSlot (4);
    EXPECT_FALSE (b.getFavouriteSlot (4).occupied);
    EXPECT_TRUE (b.getFavouriteSlot (4).name.isEmpty());
}

TEST (EditorHooks, PresetNameSourceAndModifiedFlagPassThrough)
{
    ProcessorHarness h;
    const auto b = h.processor.makeEditorHooks().presetBar;
    b.setLastPresetName ("Drums");
    b.setLastPresetSource ("factory");
    b.setPresetModified (true);
    // Values written through the hooks are read from the processor where it has a getter here,
    // which shows that the hooks keep no copy of their own.
    EXPECT_EQ (h.processor.getLastPresetName(), "Drums");
    EXPECT_EQ (b.getLastPresetSource(), "factory");
    EXPECT_TRUE (b.isPresetModified());
    b.setPresetModified (false);
    EXPECT_FALSE (h.processor.isPresetModified());
}

TEST (EditorHooks, ALoadFramedByTheHooksEndsBalancedAndStillCrossfades)
{
    ProcessorHarness h;
    h.prepare();
    // Four blocks of 512 run before the load, so the change arrives in the middle of playing
    // audio.
    auto warm = programme (2, 2048);
    h.render (warm, 512);

    const auto b = h.processor.makeEditorHooks().presetBar;
    // The count is compared with its starting value, so the test relies only on begin adding one
    // and end taking it away.
    const int before = h.processor.getPendingPresetLoads();
    b.beginPresetLoad();
    EXPECT_EQ (h.processor.getPendingPresetLoads(), before + 1);
    h.set ("output-gain", -6.0f);
    b.endPresetLoad();
    EXPECT_EQ (h.processor.getPendingPresetLoads(), before);

    // The request flags stay set: the next block fades out into the re-render.
    auto out = programme (2, 1024);
    h.render (out, 512);
    bool muted = false;
    // Looks inside the first block for at least one sample that is exactly zero on both channels.
    // The change to -6 dB would only scale the signal, so silence here points to the fade.
    for (int i = 72; i < 200; ++i)
        muted = muted || (out.getSample (0, i) == 0.0f && out.getSample (1, i) == 0.0f);
    EXPECT_TRUE (muted);
}
