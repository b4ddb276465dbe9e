#pragma once

#include "circuits/dynamics/BandCompressorStage.h"
#include "circuits/dynamics/CompressorStage.h"
#include "circuits/context/CrosstalkModel.h"
#include "circuits/context/DriftGenerator.h"
#include "circuits/tone/EQStage.h"
#include "circuits/tone/FilterStage.h"
#include "circuits/dynamics/HFSoftClipStage.h"
#include "circuits/devices/InputCircuitStage.h"
#include "circuits/context/InstanceVariation.h"
#include "circuits/core/Lanes.h"
#include "circuits/metering/MeterBallistics.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/magnetics/TransformerStage.h"
#include "circuits/tone/WidthStage.h"
#include "processor/EditorHooks.h"
#include "processor/HostValueAnnouncer.h"
#include "processor/InputHistory.h"
#include "processor/LoadTransition.h"
#include "processor/MeterValues.h"
#include "processor/OnOffCrossfade.h"
#include "processor/OversamplingSwitch.h"
#include "processor/StereoOversampler.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

namespace velmar::gui
{
class SkinCache;
}

namespace velmar
{
/** One model-switch crossfade: the shadow alone for the hold, then a raised-cosine blend into the
    live stage over `length` stage samples. */
struct ShadowFade
{
    bool active = false;
    int holdRemaining = 0;
    int position = 0;
    int length = 1;
};

/** One favourite slot as the processor keeps it: the stored tree is private to the processor and
    replaced whole, never edited in place. */
struct FavouriteSlot
{
    bool occupied = false;
    juce::String name;
    juce::ValueTree state;
};

/** Replaces every non-finite "value" property in the tree, recursively, by 0.0. */
void sanitiseStateValues (juce::ValueTree& tree);

/** The object the host talks to. It owns the parameter tree and every stage of the strip as plain
    members, and runs the block road: guard, sub-block cutting, trim, meters, whole-chain
    oversampling, the stage chain, the oversampling-switch fade and the on/off crossfade. */
class Velmar212Processor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::ValueTree::Listener
{
public:
    Velmar212Processor();
    ~Velmar212Processor() override;

    const juce::String getName() const override { return "Velmar 212"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    /** The tree was replaced (a restore or a preset load): every parameter takes its restored value. */
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const MeterValues& getMeterValues() const noexcept { return meters; }

    /** The latency the road computed for its active oversampling factor, before the 16x extra sample. */
    int computeLatencySamples() const;

    static constexpr int numSections = 9;
    static constexpr int numCachedParameters = 85;

    /** A load is about to change parameters from outside: fade out, re-apply, fade in. */
    void markParametersChanging();
    /** A program change begins (the caller ends it with endProgramLoad). */
    void markProgramChanged();
    void endProgramLoad() noexcept { pendingPresetLoads.fetch_sub (1); }
    /** Fingerprint of the settings before a change, unless one is already held. */
    void snapshotParameterHash();
    /** Fingerprint over the 85 normalised parameter values, in host order. */
    std::uint64_t computeParameterStateHash() const;

    /** Switches a section as a host gesture; nothing when it already has that value. */
    void setSectionEnable (const juce::String& id, bool on);

    bool isPresetModified() const noexcept { return presetModified.load(); }
    void setPresetModified (bool modified) noexcept { presetModified.store (modified); }

    /** The internal model indexes the stages run now (read while no block is being processed). */
    struct ActiveModels
    {
        int inputCircuit, inputTransformer, filter, subComp, hfComp, hfSoftClip, compressor, eq, outputTransformer;
    };
    ActiveModels getActiveModels() const noexcept
    {
        return { inputCircuit.getCircuit(), inputTransformer.model(), filter.model(), subComp.model(), hfComp.model(),
                 hfSoftClip.model(), compressor.model(), eq.model(), outputTransformer.model() };
    }

    /** The instance seed of the component tolerances, as a restored state sets it. */
    std::uint64_t getInstanceSeed() const noexcept { return instanceSeed.load(); }
    /** Any thread: the seed is installed by the audio thread at its next block (or by the next
        preparation); a seed of 0 stands for the fixed non-zero restore seed. */
    void setInstanceSeed (std::uint64_t seed);

    // UI state carried in the saved state (PluginState.cpp).
    juce::String getSelectedSkin() const;
    /** Takes exactly "amok" or "nevy"; any other name is ignored. */
    void setSelectedSkin (const juce::String& name);
    juce::String getLastPresetName() const;
    void setLastPresetName (const juce::String& name);
    juce::String getLastPresetSource() const;
    void setLastPresetSource (const juce::String& source);
    /** Slot 1..5; outside that an empty view. The view's tree is shared with the slot. */
    gui::PresetBarHooks::FavouriteSlotView getFavouriteSlot (int slot) const;
    /** Keeps a deep copy of a "VELMAR_STATE" tree without previous values and favourites. */
    void storeFavouriteSlot (int slot, const juce::String& name, const juce::ValueTree& state);
    void clearFavouriteSlot (int slot);
    /** Previous and baseline values both become every parameter's current real value. */
    void snapshotPreviousValues();

    /** Loads still writing parameters (the audio thread waits for them before re-rendering). */
    int getPendingPresetLoads() const noexcept { return pendingPresetLoads.load(); }

    /** The callbacks one editor gets into this processor (EditorHooks.cpp). */
    gui::EditorHookSet makeEditorHooks();

private:
    /** Hands latency changes recorded by the audio thread to the host, on the message thread. */
    class LatencyNotifier : public juce::Timer
    {
    public:
        explicit LatencyNotifier (Velmar212Processor& p) : owner (&p) {}
        void timerCallback() override;

        // Preparation tells the host itself; the notifier must know, or a later change back to
        // the value it last saw would never be reported.
        void markReported (int latency) noexcept { lastReported.store (latency); }

    private:
        Velmar212Processor* owner;
        std::atomic<int> lastReported { 0 };
    };

    static BusesProperties makeBuses();

    // Master switch (Listeners.cpp).
    void runMasterSwitch (int slot, float value);
    void runPostedSwitchChanges();
    void discardPostedSwitchChanges() noexcept;
    void addListeners();
    void removeListeners();

    // Block road (BlockProcessing.cpp).
    template <typename Sample> void processBlockEntry (juce::AudioBuffer<Sample>&, bool bypassed);
    template <typename Sample> void processBlockInternal (juce::AudioBuffer<Sample>&);
    int subBlockLength (int length) const noexcept;
    void updateOnOffSide();
    template <typename Sample> void processChain (juce::AudioBuffer<Sample>&);
    void advanceOversamplingSwitch (bool pending);
    void publishComputedLatency();
    template <typename Sample> void runChain (juce::AudioBuffer<Sample>&, int numInputs, bool pending);
    template <typename Sample> void meterWithoutChain (juce::AudioBuffer<Sample>&, int numInputs);
    template <typename Sample> void runStageChain (juce::dsp::AudioBlock<Sample>& stageBlock, bool monoInput);
    // What the stage chain's last sample loop takes from the block steps before it (StageChain.cpp).
    template <typename Sample> struct StageBlock
    {
        Sample* left;
        Sample* right; // null for mono input
        int end;       // the loop runs the samples from begin (below) to end
        const double* circuitCurrent;
        const double* circuitSignedCurrent;
        bool preTxBlend;
        // The filter's output where it ran ahead of the loop (from begin on); null where it runs in it.
        const circuits::Lane2* filtered;
        int begin;
    };
    template <bool ShadowPath, bool PreFilter, typename Sample> void runInputTransformerLoop (Sample* left, Sample* right, int h);
    template <bool Fading, typename Placed, typename Sample> void runMainLoop (Placed placed, const StageBlock<Sample>& block);
    template <typename Sample> void runFilterAhead (const StageBlock<Sample>& block);
    // The rail's sample as the end of the chain reads it: the hum it carried, its load and sag.
    struct RailSample
    {
        double hum = 0.0, load = 0.0, sag = 1.0;
    };
    // What the main loop leaves of each sample for the end of the chain.
    struct ChainTail
    {
        circuits::TransformerStage::RailSide transformer;
        RailSample rail;
    };
    template <typename Sample> void runChainTail (const StageBlock<Sample>& block);
    template <typename Sample>
    void finishChain (const StageBlock<Sample>& block, int j, const RailSample& rail, double l, double r) noexcept;
    template <typename Sample> void runInputCircuit (juce::dsp::AudioBlock<Sample>& stageBlock, int numChannels, bool shadowPath);
    void releaseFastAttacks();
    template <typename Sample> void applyOnOffCrossfade (juce::AudioBuffer<Sample>&, int numChannels, int n);
    template <typename Sample> void replaceWithDelayedDry (juce::AudioBuffer<Sample>&, int numChannels, int from, int n);
    template <typename Sample> StereoOversampler<Sample>* roadOversampler (int index) const noexcept;
    bool canSwitchOversamplingNow() const noexcept;
    bool oversamplingSwitchDue() const noexcept;
    void completeOversamplingSwitchAtOnce();
    void resetRoadOversamplers (int index);
    int dryDelaySamples() const noexcept;
    float readRaw (const char* id, float fallback) const noexcept;
    bool readSwitch (const char* id, bool fallback) const noexcept;
    // The live raw value of a parameter by its position in cached::Parameter, without a lookup by
    // id; the fallback when the layout lacks it.
    float cachedRaw (int which, float fallback) const noexcept
    {
        auto* value = cachedValues[(size_t) which];
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }
    bool cachedSwitch (int which, bool fallback) const noexcept { return cachedRaw (which, fallback ? 1.0f : 0.0f) > 0.5f; }

    // Parameter application (ParameterApplication.cpp).
    void cacheParameterPointers();
    void applyParametersToDsp();
    void applyCircuit (int circuit, int rawChoice, bool record);
    void seedComponents (int ageRow);
    void applyDeviceAge (int row);
    void applyAgeDrift();
    void storeGainReductions() noexcept;

    // Model-switch shadows (ModelShadows.cpp).
    void startCircuitShadows (int hold);
    void startOutputTransformerShadow (int hold, int length);
    template <typename Stage> void startStageShadow (Stage& live, Stage& shadow, ShadowFade& fade);
    void prepareShadows (double stageRate, int maxStageBlock, int subSteps, int factor);
    void prepareFixedTransformer (double stageRate, int subSteps);
    void updateCircuitSettling (int stageBlockLength);
    void updateMagnetisationRatio();

    // Preparation (Preparation.cpp).
    /** The auto-gain memory of the six stages that have one, each with the settings it belongs to. */
    struct DspSnapshot
    {
        template <typename Memory> struct Entry { Memory memory {}; std::uint64_t hash = 0; };
        Entry<double> subComp, hfComp, hfSoftClip, compressor;
        Entry<circuits::EQStage::AutoGainMemory> eq;
        Entry<circuits::WidthStage::AutoGainMemory> width;
    };
    DspSnapshot takeDspSnapshot() const;
    void restoreDspSnapshot (const DspSnapshot&, bool clearMismatched);
    void createOversamplers (int maximumBlockSize);
    void prepareStagesAt (int engineIndex);
    void switchOversamplingFactor (int index);
    void settleCircuitState();
    void publishLatency (int latency);

    // State and UI state (PluginState.cpp).
    float realParameterValue (const juce::String& id) const;
    void restorePreviousValues (const juce::ValueTree& state);
    void restoreFavourites (const juce::ValueTree& state);
    /** A load has finished writing: it wins over switch changes posted before it, and the audio
        thread may stop waiting for it. */
    void finishLoad() noexcept;

    // Load transitions (Transitions.cpp).
    void takeSeedRequest();
    void startTransitionIfNeeded();
    template <typename Sample> void runDueReRender();
    void resetAndApplyState();
    void applyParametersQuietly();
    template <typename Sample> void renderPreRoll();
    void finishTransition();
    void advanceTransition (int n);
    template <typename Sample> void applyTransitionGain (juce::AudioBuffer<Sample>&, int numChannels, int n);
    void cancelStageCrossfades();

    //==========================================================================
    // Parameter access: the live values of all 85 parameters, read every sub-block, in the order of
    // cached::Parameter (CachedParameters.h).
    std::array<std::atomic<float>*, numCachedParameters> cachedValues {};
    bool warmingUp = false;
    juce::AudioProcessorValueTreeState parameters;
    HostValueAnnouncer hostValueAnnouncer { *this };
    std::atomic<bool> restoringHostState { false }; // inside the host's own setStateInformation

    // Channel DSP
    circuits::InstanceVariation instanceVariation;
    circuits::TransformerStage inputTransformer;
    circuits::InputCircuitStage inputCircuit;
    circuits::FilterStage filter;
    circuits::SubCompressorStage subComp;
    circuits::HfCompressorStage hfComp;
    circuits::HFSoftClipStage hfSoftClip;
    circuits::CompressorStage compressor;
    circuits::EQStage eq;
    circuits::WidthStage width;
    circuits::TransformerStage outputTransformer;

    // Model-switch shadows (ModelShadows.cpp)
    circuits::TransformerStage inputTransformerShadow;
    ShadowFade inputTransformerFade;
    circuits::InputCircuitStage inputCircuitShadow;
    ShadowFade inputCircuitFade;
    circuits::TransformerStage fixedTransformerShadow;
    bool fixedTransformerShadowActive = false;
    std::vector<double> shadowCircuitLeft, shadowCircuitRight, circuitFadeWeights, blendedCircuitCurrent,
        blendedCircuitSignedCurrent;
    int circuitSwitchHold = 1, circuitSwitchFade = 1, circuitSettleHold = 1, circuitSettleRemaining = 0;
    int stageSwitchHold = 1, stageSwitchFade = 1;
    circuits::FilterStage filterShadow;
    ShadowFade filterFade;
    circuits::SubCompressorStage subCompShadow;
    ShadowFade subCompFade;
    circuits::HfCompressorStage hfCompShadow;
    ShadowFade hfCompFade;
    circuits::HFSoftClipStage hfSoftClipShadow;
    ShadowFade hfSoftClipFade;
    circuits::CompressorStage compressorShadow;
    ShadowFade compressorFade;
    circuits::EQStage eqShadow;
    ShadowFade eqFade;
    circuits::TransformerStage outputTransformerShadow;
    ShadowFade outputTransformerFade;
    circuits::FilterStage preTxFilterShadow;
    bool preTxSwitchActive = false, preTxSwitchTarget = false;
    int preTxSwitchHold = 1;
    bool subCompFastAttackPending = false, hfCompFastAttackPending = false, compressorFastAttackPending = false;
    bool circuitSettling = false;

    // The fixed transformer of input circuit 3 ("APY") and its magnetisation window
    circuits::TransformerStage fixedTransformer;
    bool fixedTransformerConfigured = false, fixedTransformerActive = false;
    double fixedMagnetisationSum = 0.0, fixedInputSum = 0.0;
    int fixedSampleCount = 0, fixedWindowLength = 0;

    // Where the input circuits write their per-sample currents (the live one and its shadow)
    std::vector<double> circuitCurrentTrace, circuitSignedCurrentTrace, shadowCurrentTrace, shadowSignedCurrentTrace;

    // Shared context
    circuits::SupplyRailModel supplyRail;
    circuits::CrosstalkModel crosstalk;
    circuits::DriftGenerator drift;

    // Host thread (prepare, release) writes; the audio thread and a state restore read.
    std::atomic<bool> prepared { false };
    int appliedVarnexMode = -1, appliedAgeRow = -1, driftAgeRow = 1, appliedCircuit = -1;

    // Programs and UI state (skin, editor width, preset name and source, favourites, previous values)
    static constexpr int numFavouriteSlots = 5;
    std::atomic<int> currentProgram { 0 };
    juce::CriticalSection skinLock;
    juce::String selectedSkin { "nevy" };
    std::atomic<int> editorWidth { 0 }; // 0: none stored
    std::atomic<unsigned> stateRestoreCount { 0 };
    std::shared_ptr<gui::SkinCache> skinCache; // this instance's share of the process-wide cache
    juce::CriticalSection presetNameLock;
    juce::String lastPresetName, lastPresetSource;
    juce::CriticalSection favouritesLock;
    std::array<FavouriteSlot, numFavouriteSlots> favouriteSlots;
    juce::CriticalSection previousValuesLock;
    std::unordered_map<std::string, float> previousValues, baselineValues;

    // Meter ballistics
    circuits::VuBallistics inputVuLeft, inputVuRight, outputVuLeft, outputVuRight;

    // Road state. The plain values here belong to the audio thread and to preparation and release,
    // which the host never runs beside a block.
    std::atomic<bool> isMono { false }; // also read by the editor's meter taps (message thread)
    int computedLatency = 0;
    int publishedLatency = -1;
    using GainSmoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative>;
    GainSmoother inputTrimSmoother { 1.0 }, outputGainSmoother { 1.0 };
    std::atomic<int> pendingLatencySamples { 0 }; // audio thread and preparation write; the notifier reads
    std::unique_ptr<LatencyNotifier> latencyNotifier;
    std::array<std::unique_ptr<StereoOversampler<float>>, 4> floatOversamplers;
    std::array<std::unique_ptr<StereoOversampler<double>>, 4> doubleOversamplers;
    int activeOversamplingIndex = 2;
    std::atomic<int> requestedOversamplingIndex { 2 }; // listeners and restores (any thread) write; audio reads
    double hostSampleRate = 48000.0; // with maxSubBlock, also read by a restore under the callback lock
    int maxSubBlock = 0;
    bool oversamplersReady = false;

    // Meter values read by the editor
    MeterValues meters;

    // Circuit level (dB by input circuit)
    std::array<double, 4> circuitLevelTable { 0.0, 0.5, 0.0, 0.0 };
    GainSmoother circuitLevelSmoother { 1.0 };

    // Load transitions. Requests come from loads and state restores (message or host thread): the
    // audio thread takes each flag with an exchange; the hash snapshot and the count of loads still
    // writing are atomics too. Everything else here belongs to the audio thread (and preparation).
    std::atomic<bool> reinitRequested { false }, parametersChanged { false };
    // Audio thread clears it with the first block; preparation sets it; a state restore reads it.
    std::atomic<bool> noBlockProcessedSincePrepare { false };
    // The seed the instance stands for (any thread reads it) and a seed still to be installed
    // (0: none): setInstanceSeed stores both, the audio thread or preparation exchanges the request
    // and installs it in instanceVariation, which only they touch.
    std::atomic<std::uint64_t> instanceSeed { instanceVariation.seed() }, seedRequest { 0 };
    bool reseedRequested = false; // audio thread and preparation only
    LoadTransition transition;
    bool quietApply = false, reapplyOwed = false, reRendering = false;
    InputHistory history;
    OversamplingSwitch oversamplingSwitch;
    std::atomic<int> pendingPresetLoads { 0 };
    std::atomic<std::uint64_t> hashSnapshot { 0 };
    std::atomic<bool> hashSnapshotValid { false }, presetTransitionRequested { false };
    int preRollCapacity = 0;
    juce::AudioBuffer<float> preRollFloat;
    juce::AudioBuffer<double> preRollDouble;

    // On/off crossfade and the side that plays
    OnOffCrossfade onOff;
    bool processorOn = true, hostBypassed = false, firstBlockAfterPrepare = false;

    double parallelMix = 1.0, parallelMixCoefficient = 1.0, parallelMixLogDecay = 0.0;
    int applyBlockLength = 512;

    // Listeners and the master switch. The parameter listener runs on any thread (the audio thread
    // under host automation): what it touches there is atomic. The master switch itself runs on the
    // message thread only, so its saved set is plain; switch changes from other threads wait in the
    // posted slots (stamped from the counter) until the message thread takes them.
    std::atomic<bool> presetModified { false }; // also the editor and state restores
    std::array<std::atomic<float>, 85> lastNotifiedValues {};
    std::array<bool, numSections> savedSectionEnables {};
    bool savedSectionEnablesValid = false;
    std::atomic<bool> masterSwitchBusy { false };
    std::array<std::atomic<std::uint64_t>, numSections + 1> postedSwitchChanges {};
    std::atomic<std::uint64_t> switchChangeCounter { 0 }, switchChangeFloor { 0 };

    // Per-sample work buffers of the chain
    std::vector<double> inputTxCurrent, inputTxSignedCurrent, inputTxMagnetisationLeft, inputTxMagnetisationRight;
    // The main loop's stretch, and what runs ahead of it and after it keeps of each of its samples.
    static constexpr int chainStretch = 256;
    std::vector<circuits::Lane2> filteredStage; // the filter's output, both channels, in double precision
    std::vector<ChainTail> chainTails;
    bool chainGainsMoving = false; // the circuit level or output gain glides in this stretch
    double chainSteadyGain = 1.0;  // their product while neither does
    double humMean = 0.0, humCoefficient = 0.0;
    std::array<circuits::Lane2, MeterValues::numStagePeaks> stagePeakLanes {}; // each stage's input peak, per channel

    // Two-channel scratch for mono input: the road's oversamplers are two-channel objects.
    juce::AudioBuffer<float> monoScratchFloat;
    juce::AudioBuffer<double> monoScratchDouble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Velmar212Processor)
};
} // namespace velmar
