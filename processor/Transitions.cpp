// Load transitions: a load fades the output out (1.5 ms), waits muted while loads still write
// (at most 0.1 s), resets and re-applies every parameter, re-renders the recent input history
// through the new settings and fades back in linearly (40 ms, or 300 ms after a re-initialisation).
// A load whose fingerprint, seed and oversampling factor are unchanged is re-applied quietly.
#include "processor/CachedParameters.h"
#include "processor/Velmar212Processor.h"

#include <cmath>
#include <cstring>

namespace velmar
{
std::uint64_t Velmar212Processor::computeParameterStateHash() const
{
    std::uint64_t h = circuits::fingerprintBasis();
    for (auto* p : getParameters())
    {
        const float v = p->getValue();
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        h = circuits::fingerprintMixBits (h, bits);
    }
    return h;
}

void Velmar212Processor::snapshotParameterHash()
{
    if (! hashSnapshotValid.load())
    {
        hashSnapshot.store (computeParameterStateHash());
        hashSnapshotValid.store (true);
    }
}

void Velmar212Processor::markParametersChanging()
{
    snapshotParameterHash();
    parametersChanged.store (true);
}

void Velmar212Processor::markProgramChanged()
{
    presetTransitionRequested.store (true);
    pendingPresetLoads.fetch_add (1);
    snapshotParameterHash();
    parametersChanged.store (true);
}

// Audio thread (and preparation): installs a seed handed over by setInstanceSeed. The exchange
// takes each request exactly once, so a seed stored meanwhile waits for the next call.
void Velmar212Processor::takeSeedRequest()
{
    if (seedRequest.load (std::memory_order_relaxed) == 0)
        return;
    const auto seed = seedRequest.exchange (0);
    if (seed != 0 && seed != instanceVariation.seed())
    {
        instanceVariation.setSeed (seed);
        reseedRequested = true;
    }
}

// Once at the start of every host block.
void Velmar212Processor::startTransitionIfNeeded()
{
    if (warmingUp)
        return;

    const bool reinit = reinitRequested.exchange (false);
    const bool changed = parametersChanged.exchange (false);
    const bool pending = transition.isPending();

    // A load that begins while a transition is pending is served by that transition (its re-render
    // compares the fingerprint anyway); its begun-load mark must not outlive it, or a later request
    // that looks unchanged would skip its fade.
    if (pending && (reinit || changed))
        presetTransitionRequested.store (false);

    if (! reinit && ! (changed && ! pending))
        return;

    transition.chooseFadeIn (reinit);
    if (pending)
        return;

    const bool loadBegan = presetTransitionRequested.exchange (false);
    if (loadBegan && ! transition.preRollSettles() && pendingPresetLoads.load() == 0 && hashSnapshotValid.load()
        && hashSnapshot.load() == computeParameterStateHash() && ! reseedRequested
        && activeOversamplingIndex == requestedOversamplingIndex.load())
    {
        hashSnapshotValid.store (false); // the load changed nothing: no transition at all
        return;
    }

    transition.begin();
}

// At the start of a sub-block, once the fade-out is over and the loads are done (or the wait is):
// a load that changed nothing is re-applied quietly, any other is re-rendered.
template <typename Sample>
void Velmar212Processor::runDueReRender()
{
    takeSeedRequest(); // a restore's seed may have arrived while its load was still writing
    const bool snapshotHeld = hashSnapshotValid.exchange (false);
    const bool unchanged = snapshotHeld && hashSnapshot.load() == computeParameterStateHash() && ! reseedRequested
                           && activeOversamplingIndex == requestedOversamplingIndex.load (std::memory_order_relaxed)
                           && ! transition.preRollSettles();
    resetAndApplyState();
    if (unchanged)
        applyParametersQuietly();
    else
        renderPreRoll<Sample>();
}

void Velmar212Processor::resetAndApplyState()
{
    transition.reRenderTaken();
    inputTransformerFade.active = inputCircuitFade.active = false;
    fixedTransformerShadowActive = preTxSwitchActive = false;
    cancelStageCrossfades();

    if (oversamplersReady)
    {
        int index = oversamplingSwitch.target();
        const int requested = requestedOversamplingIndex.load();
        if (! (index >= 1 && index <= 4) && requested != activeOversamplingIndex && requested >= 1 && requested <= 4)
            index = requested;
        if (index >= 1 && index <= 4)
        {
            resetRoadOversamplers (index);
            switchOversamplingFactor (index);
        }
    }
    oversamplingSwitch.drop();

    parallelMix = juce::jlimit (0.0, 1.0, 0.01 * cachedRaw (cached::outputParallelMix, 100.0f));

    // The auto-gain stages remember the settings they ran with, to limit their correction afterwards.
    if (! transition.preRollSettles())
    {
        subComp.captureSettingsFingerprint();
        hfComp.captureSettingsFingerprint();
        hfSoftClip.captureSettingsFingerprint();
        compressor.captureSettingsFingerprint();
        eq.captureSettingsFingerprint();
        width.captureSettingsFingerprint();
    }

    reapplyOwed = true;
    applyParametersToDsp();

    // A load switches the sections inside the muted stretch: smoothed values and enable ramps jump.
    filter.snapToTargets();
    subComp.snapToTargets();
    hfComp.snapToTargets();
    hfSoftClip.snapToTargets();
    compressor.snapToTargets();
    eq.snapToTargets();
    width.snapToTargets();
    eq.resetAutoGainIfSettingsChanged();
    width.resetAutoGainIfSettingsChanged();

    inputTrimSmoother.setCurrentAndTargetValue (circuits::dbToGain (cachedRaw (cached::inputGain, 0.0f)));
    outputGainSmoother.setCurrentAndTargetValue (circuits::dbToGain (cachedRaw (cached::outputGain, 0.0f)));
    circuitLevelSmoother.setCurrentAndTargetValue (circuitLevelSmoother.getTargetValue());
}

void Velmar212Processor::applyParametersQuietly()
{
    quietApply = true;
    reapplyOwed = false;
    applyParametersToDsp();
    quietApply = false;
}

template <typename Sample>
void Velmar212Processor::renderPreRoll()
{
    auto& preRoll = [this]() -> juce::AudioBuffer<Sample>& {
        if constexpr (std::is_same_v<Sample, float>) return preRollFloat; else return preRollDouble;
    }();

    const int k = juce::jlimit (1, 4, activeOversamplingIndex);
    const int wanted = (int) std::lround (juce::jmin (0.08 / (1 << k), 0.02) * hostSampleRate);
    const int step = juce::jmax (1, maxSubBlock);
    const int length = juce::jmin (preRollCapacity, wanted, history.capacity() - step);

    if (length <= 0 || preRoll.getNumChannels() == 0 || history.isEmpty())
    {
        applyParametersQuietly();
        if (transition.preRollSettles())
            finishTransition();
        return;
    }

    // One host block never re-renders more than its own length; the rest runs live and muted.
    const int fromHistory = transition.takeFromHistory (length);

    history.blockStart = history.writePos;
    for (int ch = 0; ch < preRoll.getNumChannels(); ++ch)
    {
        auto* data = preRoll.getWritePointer (ch);
        const auto& ring = ch == 0 ? history.left : history.right;
        for (int j = 0; j < fromHistory; ++j)
            data[j] = (Sample) ring[(size_t) ((history.writePos - fromHistory + j) & history.mask)];
    }

    reRendering = true;
    compressor.setFastAttack (true);
    subComp.setFastAttack (true);
    hfComp.setFastAttack (true);
    const int switchPoint = juce::jmin (oversamplingSwitch.fadeOutSamples(), length);
    const int channels = juce::jmin (preRoll.getNumChannels(), 32);
    for (int position = 0; position < fromHistory;)
    {
        int n = juce::jmin (fromHistory - position, step);
        if (reapplyOwed)
        {
            if (position >= switchPoint)
                applyParametersQuietly();
            else
                n = juce::jmin (n, switchPoint - position);
        }
        juce::AudioBuffer<Sample> piece (preRoll.getArrayOfWritePointers(), channels, position, n);
        processChain (piece);
        position += n;
    }
    reRendering = false;

    // The circuit-related changes held back by the reset land at the switch point.
    const int switchPointLeft = switchPoint - fromHistory;
    transition.startSettling (length - fromHistory, reapplyOwed && switchPointLeft > 0 ? switchPointLeft : -1);
    if (reapplyOwed && switchPointLeft <= 0)
        applyParametersQuietly();

    if (transition.settleOver())
        finishTransition();
}

void Velmar212Processor::advanceTransition (int n)
{
    if (transition.passSwitchPoint (n) && reapplyOwed)
        applyParametersQuietly();
    if (transition.countSettle (n))
        finishTransition();
}

void Velmar212Processor::finishTransition()
{
    if (reapplyOwed)
        applyParametersQuietly();
    compressor.setFastAttack (false);
    subComp.setFastAttack (false);
    hfComp.setFastAttack (false);
    compressor.limitAutoGainAfterChange();
    subComp.limitAutoGainAfterChange();
    hfComp.limitAutoGainAfterChange();
    hfSoftClip.limitAutoGainAfterChange();
    transition.settled();
}

// The load's envelope, per sample; it multiplies the output only while the processor plays.
template <typename Sample>
void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<Sample>& buffer, int numChannels, int n)
{
    for (int j = 0; j < n; ++j)
    {
        double gain;
        if (! transition.nextGain (gain))
            return; // the fade-in is over: the rest stays as it is

        if (processorOn)
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.getWritePointer (ch)[j] = (Sample) (buffer.getSample (ch, j) * gain);
    }
    transition.endOfSubBlock();
}

template void Velmar212Processor::runDueReRender<float>();
template void Velmar212Processor::runDueReRender<double>();
template void Velmar212Processor::renderPreRoll<float>();
template void Velmar212Processor::renderPreRoll<double>();
template void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<float>&, int, int);
template void Velmar212Processor::applyTransitionGain (juce::AudioBuffer<double>&, int, int);
} // namespace velmar
