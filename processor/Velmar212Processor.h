#pragma once

#include "circuits/CrosstalkModel.h"
#include "circuits/DriftGenerator.h"
#include "circuits/InstanceVariation.h"
#include "circuits/MeterBallistics.h"
#include "circuits/SupplyRailModel.h"
#include "processor/InputHistory.h"
#include "processor/MeterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace velmar
{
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

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const MeterValues& getMeterValues() const noexcept { return meters; }

    /** The latency the road computed for its active oversampling factor, before the 16x extra sample. */
    int computeLatencySamples() const;

    static constexpr int numSections = 9;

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

    /** The instance seed of the component tolerances, as a restored state sets it. */
    std::uint64_t getInstanceSeed() const noexcept { return instanceVariation.seed(); }
    void setInstanceSeed (std::uint64_t seed);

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
    template <typename Sample> void processChain (juce::AudioBuffer<Sample>&);
    template <typename Sample> void runStageChain (juce::dsp::AudioBlock<Sample>& stageBlock, bool monoInput, bool pending);
    template <typename Sample> void applyOnOffCrossfade (juce::AudioBuffer<Sample>&, int numChannels, int n);
    template <typename Sample> void replaceWithDelayedDry (juce::AudioBuffer<Sample>&, int numChannels, int from, int n);
    template <typename Sample> juce::dsp::Oversampling<Sample>* roadOversampler (int index) const noexcept;
    bool canSwitchOversamplingNow() const noexcept;
    bool oversamplingSwitchDue() const noexcept;
    void completeOversamplingSwitchAtOnce();
    void resetRoadOversamplers (int index);
    double switchFadeGain() noexcept;
    int dryDelaySamples() const noexcept;
    float readRaw (const char* id, float fallback) const noexcept;
    bool readSwitch (const char* id, bool fallback) const noexcept;

    // Parameter application (ParameterApplication.cpp).
    void applyParametersToDsp();
    void applyAgeDrift();
    void storeGainReductions() noexcept;

    // Preparation (Preparation.cpp).
    void createOversamplers (int maximumBlockSize);
    void switchOversamplingFactor (int index);
    void settleCircuitState();
    void publishLatency (int latency);

    // Load transitions (Transitions.cpp).
    void startTransitionIfNeeded();
    void resetAndApplyState();
    void applyParametersQuietly();
    template <typename Sample> void renderPreRoll();
    void finishTransition();
    void advanceTransition (int n);
    template <typename Sample> void applyTransitionGain (juce::AudioBuffer<Sample>&, int numChannels, int n);
    void cancelStageCrossfades();

    //==========================================================================
    // Parameter access
    bool warmingUp = false;
    juce::AudioProcessorValueTreeState parameters;

    // Channel DSP
    circuits::InstanceVariation instanceVariation;

    // Shared context
    circuits::SupplyRailModel supplyRail;
    circuits::CrosstalkModel crosstalk;
    circuits::DriftGenerator drift;

    bool prepared = false;

    // Programs and UI state (skin, editor width, preset name and source, favourites, previous values)

    // Meter ballistics
    circuits::VuBallistics inputVuLeft, inputVuRight, outputVuLeft, outputVuRight;

    // Road state
    bool isMono = false;
    int computedLatency = 0;
    int publishedLatency = -1;
    using GainSmoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative>;
    GainSmoother inputTrimSmoother { 1.0 }, outputGainSmoother { 1.0 };
    std::atomic<int> pendingLatencySamples { 0 };
    std::unique_ptr<LatencyNotifier> latencyNotifier;
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, 4> floatOversamplers;
    std::array<std::unique_ptr<juce::dsp::Oversampling<double>>, 4> doubleOversamplers;
    int activeOversamplingIndex = 2;
    std::atomic<int> requestedOversamplingIndex { 2 };
    double hostSampleRate = 48000.0;
    int maxSubBlock = 0;
    bool oversamplersReady = false;

    // Meter values read by the editor
    MeterValues meters;

    // Circuit level
    GainSmoother circuitLevelSmoother { 1.0 };

    // Load transitions
    std::atomic<bool> reinitRequested { false }, parametersChanged { false };
    bool noBlockProcessedSincePrepare = false, reseedRequested = false, transitionFadeActive = false;
    int fadeInPosition = 0, parameterTransitionLength = 0, fadeInLength = 0, reinitTransitionLength = 0;

    // Oversampling-switch fade: 0 idle, 1 fading out, 2 switch due, 3 silent hold, 4 fading in.
    int switchState = 0, switchPosition = 0, switchFadeOutLength = 0, switchHoldLength = 0,
        switchFadeInLength = 0, switchHoldRemaining = 0;
    InputHistory history;
    int pendingSwitchIndex = -1;
    int fadeOutLength = 0, fadeOutRemaining = 0, fadeOutTotal = 0;
    bool transitionPending = false, quietApply = false, reapplyOwed = false;
    double transitionGain = 1.0, fadeOutStartGain = 1.0;
    int loadWaitLength = 0, loadWaitRemaining = 0;
    std::atomic<int> pendingPresetLoads { 0 };
    std::atomic<std::uint64_t> hashSnapshot { 0 };
    std::atomic<bool> hashSnapshotValid { false }, presetTransitionRequested { false };
    bool reRendering = false;
    int preRollCapacity = 0;
    juce::AudioBuffer<float> preRollFloat;
    juce::AudioBuffer<double> preRollDouble;
    bool preRollSettling = false;
    int preRollSettleRemaining = 0, switchPointRemaining = -1, hostBlockLength = 0, preRolledThisBlock = 0;

    // On/off crossfade: 0 idle, 1 fading towards the new side, 2 holding dry, then fading back in.
    bool processorOn = true, hostBypassed = false, firstBlockAfterPrepare = false;
    int onOffState = 0, onOffPosition = 0, onOffLength = 0, onHoldRemaining = 0, onHoldLength = 0;

    double parallelMix = 1.0, parallelMixCoefficient = 1.0, parallelMixLogDecay = 0.0;
    int applyBlockLength = 512;

    // Listeners and the master switch
    std::atomic<bool> presetModified { false };
    std::array<std::atomic<float>, 85> lastNotifiedValues {};
    std::array<bool, numSections> savedSectionEnables {};
    bool savedSectionEnablesValid = false;
    std::atomic<bool> masterSwitchBusy { false };
    std::array<std::atomic<std::uint64_t>, numSections + 1> postedSwitchChanges {};
    std::atomic<std::uint64_t> switchChangeCounter { 0 }, switchChangeFloor { 0 };

    // Per-sample work buffers of the chain
    std::vector<double> inputTxCurrent, inputTxSignedCurrent, inputTxMagnetisationLeft, inputTxMagnetisationRight;
    double humMean = 0.0, humCoefficient = 0.0;
    std::array<double, MeterValues::numStagePeaks> stagePeaks {};

    // Two-channel scratch for mono input: the road's oversamplers are two-channel objects.
    juce::AudioBuffer<float> monoScratchFloat;
    juce::AudioBuffer<double> monoScratchDouble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Velmar212Processor)
};
} // namespace velmar
