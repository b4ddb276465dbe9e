#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace velmar::gui
{
// The editor reaches the processor only through these callbacks (besides the parameter tree). Each
// member captures a non-owning pointer to the processor, so the hooks must not outlive it; the
// framework always deletes the editor first.

/** Meter readings: single lock-free loads of values the audio thread writes whole. */
struct MeteringTaps
{
    std::function<float()> getInputVuLevel;
    std::function<float()> getOutputVuLevel;
    std::function<float (int channel)> getInputPeakDb;  // 0 the first channel, any other number the second
    std::function<float (int channel)> getOutputPeakDb;
    std::function<float()> getOutputCorrelation;
    std::function<float()> getSubCompGainReduction;
    std::function<float()> getHfCompGainReduction;
    std::function<float()> getHfSoftClipGainReduction;
    std::function<float()> getCompressorGainReduction;
    std::function<float()> getSubCompGainReductionL;
    std::function<float()> getSubCompGainReductionR;
    std::function<float()> getHfCompGainReductionL;
    std::function<float()> getHfCompGainReductionR;
    std::function<float()> getHfSoftClipGainReductionL;
    std::function<float()> getHfSoftClipGainReductionR;
    std::function<float()> getCompressorGainReductionL;
    std::function<float()> getCompressorGainReductionR;
    std::function<bool()> isProcessingActive;
    std::function<float()> getInputTransformerInputPeakDb;
    std::function<float()> getFilterInputPeakDb;
    std::function<float()> getSubCompInputPeakDb;
    std::function<float()> getHfCompInputPeakDb;
    std::function<float()> getHfSoftClipInputPeakDb;
    std::function<float()> getCompressorInputPeakDb;
    std::function<float()> getEqInputPeakDb;
    std::function<float()> getWidthInputPeakDb;
    std::function<bool()> isStereo;
    std::function<float()> getOutputTransformerInputPeakDb;
};

struct SkinHooks
{
    std::function<juce::String()> getSelectedSkin;
    std::function<void (const juce::String& name)> setSelectedSkin; // only "amok" and "nevy" are taken
    std::function<int()> getEditorWidth;                            // 0 when no width is known
    std::function<void (int width)> setEditorWidth;                 // stored as given
    std::function<unsigned()> getStateRestoreCount;
};

/** The knobs' previous and baseline values, in each parameter's own units. */
struct PreviousValueHooks
{
    std::function<float (const juce::String& id)> getPreviousValue;
    std::function<void (const juce::String& id, float value)> setPreviousValue;
    std::function<float (const juce::String& id)> getBaselineValue;
    std::function<void (const juce::String& id, float value)> setBaselineValue;
};

struct PresetBarHooks
{
    /** A favourite slot as the editor sees it; `state` shares the processor's stored tree, so copy it
        before changing or installing it. */
    struct FavouriteSlotView
    {
        bool occupied = false;
        juce::String name;
        juce::ValueTree state;
    };

    std::function<juce::String()> getLastPresetName;
    std::function<void (const juce::String&)> setLastPresetName;
    std::function<juce::String()> getLastPresetSource;
    std::function<void (const juce::String&)> setLastPresetSource;
    std::function<bool()> isPresetModified;
    std::function<void (bool)> setPresetModified;
    std::function<FavouriteSlotView (int slot)> getFavouriteSlot;
    std::function<void (int slot, const juce::String& name, const juce::ValueTree& state)> storeFavouriteSlot;
    std::function<void (int slot)> clearFavouriteSlot;
    std::function<void()> markParametersChanging;
    std::function<void()> beginPresetLoad;
    std::function<void()> endPresetLoad;
    std::function<void()> resetPreviousValues;
};

/** The four structures the processor builds for one editor. */
struct EditorHookSet
{
    MeteringTaps meters;
    SkinHooks skin;
    PreviousValueHooks previousValues;
    PresetBarHooks presetBar;
};
} // namespace velmar::gui
