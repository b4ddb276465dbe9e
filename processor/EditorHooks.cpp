// The callbacks one editor gets into the processor: meter taps, skin and width, the knobs' previous
// values and the preset bar's name, favourites and load framing. Each captures only `this`.
#include "processor/Velmar212Processor.h"

#include "gui/VelmarEditor.h"

namespace velmar
{
// Builds a fresh set for each call. The callbacks fetch their values when the editor invokes them,
// not here, so the set never needs rebuilding when a meter, name or skin changes.
gui::EditorHookSet Velmar212Processor::makeEditorHooks()
{
    gui::EditorHookSet hooks;
    auto* p = this;
    // Pointer to const: the taps can read the meters but not change them.
    const auto* m = &meters;
    // Takes a pointer to member, so the choice of meter is fixed while building and the load
    // happens at each call of the returned function.
    auto tap = [m] (const MeterValues::Value MeterValues::*value) { return [m, value] { return MeterValues::load (m->*value); }; };
    // The entry is captured by value and not range-checked, so it must lie inside
    // stageInputPeakDb.
    auto stagePeak = [m] (size_t entry) { return [m, entry] { return MeterValues::load (m->stageInputPeakDb[entry]); }; };

    auto& t = hooks.meters;
    t.getInputVuLevel = tap (&MeterValues::inputVuLevel);
    t.getOutputVuLevel = tap (&MeterValues::outputVuLevel);
    t.getInputPeakDb = [m] (int channel) { return MeterValues::load (m->inputPeakDb[channel == 0 ? 0 : 1]); };
    t.getOutputPeakDb = [m] (int channel) { return MeterValues::load (m->outputPeakDb[channel == 0 ? 0 : 1]); };
    t.getOutputCorrelation = tap (&MeterValues::outputCorrelation);
    t.getSubCompGainReduction = tap (&MeterValues::subCompGainReduction);
    t.getHfCompGainReduction = tap (&MeterValues::hfCompGainReduction);
    t.getHfSoftClipGainReduction = tap (&MeterValues::hfSoftClipGainReduction);
    t.getCompressorGainReduction = tap (&MeterValues::compressorGainReduction);
    t.getSubCompGainReductionL = tap (&MeterValues::subCompGainReductionL);
    t.getSubCompGainReductionR = tap (&MeterValues::subCompGainReductionR);
    t.getHfCompGainReductionL = tap (&MeterValues::hfCompGainReductionL);
    t.getHfCompGainReductionR = tap (&MeterValues::hfCompGainReductionR);
    t.getHfSoftClipGainReductionL = tap (&MeterValues::hfSoftClipGainReductionL);
    t.getHfSoftClipGainReductionR = tap (&MeterValues::hfSoftClipGainReductionR);
    t.getCompressorGainReductionL = tap (&MeterValues::compressorGainReductionL);
    t.getCompressorGainReductionR = tap (&MeterValues::compressorGainReductionR);
    t.isProcessingActive = [m] { return MeterValues::load (m->processingActive); };
    // Entries 0 to 8 run in the order of sectionIds in processor/Listeners.cpp: input transformer
    // 0, compressor 5, output transformer 8. Code that fills the array has to use the same
    // numbers.
    t.getInputTransformerInputPeakDb = stagePeak (0);
    t.getFilterInputPeakDb = stagePeak (1);
    t.getSubCompInputPeakDb = stagePeak (2);
    t.getHfCompInputPeakDb = stagePeak (3);
    t.getHfSoftClipInputPeakDb = stagePeak (4);
    t.getCompressorInputPeakDb = stagePeak (5);
    t.getEqInputPeakDb = stagePeak (6);
    t.getWidthInputPeakDb = stagePeak (7);
    // Read at each call, so a change of isMono shows up in an editor that is already open.
    t.isStereo = [p] { return ! p->isMono; };
    t.getOutputTransformerInputPeakDb = stagePeak (8);

    auto& s = hooks.skin;
    s.getSelectedSkin = [p] { return p->getSelectedSkin(); };
    s.setSelectedSkin = [p] (const juce::String& name) { p->setSelectedSkin (name); };
    s.getEditorWidth = [p] { return p->editorWidth.load(); };
    s.setEditorWidth = [p] (int pixels) { p->editorWidth.store (pixels); };
    s.getStateRestoreCount = [p] { return p->stateRestoreCount.load(); };

    // A value missing from the map falls back to the parameter's current value, read outside the lock.
    auto lookUp = [p] (std::unordered_map<std::string, float> Velmar212Processor::*map)
    {
        // Captures which map to use as a pointer to member, so one body serves both the previous
        // and the baseline values.
        return [p, map] (const juce::String& id)
        {
            {
                const juce::ScopedLock sl (p->previousValuesLock);
                const auto& values = p->*map;
                // Uses find, since indexing would insert a zero for an unknown id. Without an
                // entry, later calls keep following the live parameter until a value is stored.
                if (const auto found = values.find (id.toStdString()); found != values.end())
                    return found->second;
            }
            return p->realParameterValue (id);
        };
    };
    auto store = [p] (std::unordered_map<std::string, float> Velmar212Processor::*map)
    {
        return [p, map] (const juce::String& id, float value)
        {
            // Storing may insert and rehash the map, which would invalidate a lookup running on
            // another thread; readers and writers therefore share this lock.
            const juce::ScopedLock sl (p->previousValuesLock);
            (p->*map)[id.toStdString()] = value;
        };
    };
    auto& v = hooks.previousValues;
    // The two maps are independent: with neither holding "input-gain", storing 3.5 as its previous
    // value makes getPreviousValue return 3.5, while getBaselineValue still returns the current
    // parameter value.
    v.getPreviousValue = lookUp (&Velmar212Processor::previousValues);
    v.setPreviousValue = store (&Velmar212Processor::previousValues);
    v.getBaselineValue = lookUp (&Velmar212Processor::baselineValues);
    v.setBaselineValue = store (&Velmar212Processor::baselineValues);

    auto& b = hooks.presetBar;
    b.getLastPresetName = [p] { return p->getLastPresetName(); };
    b.setLastPresetName = [p] (const juce::String& name) { p->setLastPresetName (name); };
    b.getLastPresetSource = [p] { return p->getLastPresetSource(); };
    b.setLastPresetSource = [p] (const juce::String& source) { p->setLastPresetSource (source); };
    b.isPresetModified = [p] { return p->isPresetModified(); };
    b.setPresetModified = [p] (bool modified) { p->setPresetModified (modified); };
    b.getFavouriteSlot = [p] (int slot) { return p->getFavouriteSlot (slot); };
    // The tree is passed on by reference with no deep copy made here; a ValueTree is a handle to
    // shared data.
    b.storeFavouriteSlot = [p] (int slot, const juce::String& name, const juce::ValueTree& state)
    { p->storeFavouriteSlot (slot, name, state); };
    b.clearFavouriteSlot = [p] (int slot) { p->clearFavouriteSlot (slot); };
    b.markParametersChanging = [p] { p->markParametersChanging(); };
    // This and endPresetLoad bracket one load: the editor calls this before the new values go in
    // and endPresetLoad after them. Neither callback checks that the other was called.
    b.beginPresetLoad = [p] { p->markProgramChanged(); };
    b.endPresetLoad = [p] { p->finishLoad(); };
    b.resetPreviousValues = [p] { p->snapshotPreviousValues(); };

    return hooks;
}

// The caller owns the returned editor. It has to be deleted before the processor, whose address
// the callbacks hold.
juce::AudioProcessorEditor* Velmar212Processor::createEditor()
{
    auto hooks = makeEditorHooks();
    // The four moves take separate members of hooks, so none disturbs another. The skin cache goes
    // over as a bare pointer and stays with the processor, so a later editor can be given the same
    // one.
    return new gui::VelmarEditor (*this, parameters, std::move (hooks.meters), std::move (hooks.skin),
                                  std::move (hooks.previousValues), std::move (hooks.presetBar), skinCache.get());
}
} // namespace velmar
