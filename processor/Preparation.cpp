// Preparation and release, the whole-chain oversamplers, the oversampling switch, the warm-up on
// near-silence and the latency the host sees. Everything the audio path needs is allocated here.
#include "processor/CachedParameters.h"
#include "processor/DebugLog.h"
#include "processor/Velmar212Processor.h"

#include <cmath>

namespace velmar
{
namespace
{
    // Rounds to the nearest whole sample but never below one, so a fade or buffer length cannot
    // become zero at a low rate: 0.0015 s at 44100 Hz is 66.15 and gives 66.
    int atLeastOne (double samples) { return juce::jmax (1, (int) std::lround (samples)); }

    // Transformer sub-steps per stage sample: more at 2x, where each stage sample is longer.
    int transformerSubSteps (int engineIndex) { return engineIndex == 1 ? 4 : 2; }


    // "output-oversampling" index 0..3 (2x..16x) to the engine index 1..4.
    int engineIndexFor (float rawChoice)
    {
        // Rounding NaN or infinity to an integer has no defined result, so such a value falls back
        // to engine index 1, which is 2x.
        if (! std::isfinite (rawChoice))
            return 1;
        // The clamp comes after the shift by one: a raw 1.0 gives index 2 (4x), and anything that
        // rounds to 3 or above gives index 4 (16x).
        return juce::jlimit (1, 4, (int) std::lround (rawChoice) + 1);
    }
} // namespace

void Velmar212Processor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    DebugLog::getInstance().logStartupWith ([&]
        { return "prepareToPlay sampleRate=" + juce::String (sampleRate, 1) + " samplesPerBlock=" + juce::String (samplesPerBlock)
                 + " inputs=" + juce::String (getTotalNumInputChannels()) + " outputs=" + juce::String (getTotalNumOutputChannels()); });
    isMono = getTotalNumInputChannels() < 2;
    hostSampleRate = sampleRate;
    // prepareStagesAt reads this and hostSampleRate from the members, so both must be set before
    // it is called below.
    maxSubBlock = juce::jmax (1, samplesPerBlock);

    for (auto* vu : { &inputVuLeft, &inputVuRight, &outputVuLeft, &outputVuRight })
        vu->prepare (sampleRate);

    createOversamplers (maxSubBlock);

    const int e = engineIndexFor (readRaw ("output-oversampling", 1.0f));
    activeOversamplingIndex = e;
    requestedOversamplingIndex.store (e);
    // ldexp multiplies by two to the power e: 48000 Hz at index 2 gives a stage rate of 192000 Hz.
    const double stageRate = std::ldexp (sampleRate, e);

    inputTransformer.setRole (0);
    outputTransformer.setRole (1);
    prepareStagesAt (e);

    const int varnexMode = juce::jlimit (0, 2, (int) std::lround (readRaw ("input-varnex", 2.0f)));
    instanceVariation.setVarnexMode (varnexMode);
    inputCircuit.setVarnexMode (varnexMode);
    const int ageRow = juce::jlimit (0, 3, (int) std::lround (readRaw ("output-age", 1.0f)));
    takeSeedRequest();
    seedComponents (ageRow);

    appliedVarnexMode = varnexMode;
    applyDeviceAge (ageRow);
    appliedAgeRow = ageRow;
    reseedRequested = false;

    // The stages hold pointers to this one rail member instead of rails of their own, so the
    // current that the chain adds to it per sample is felt by all of them.
    for (auto* stage : { &inputTransformer, &outputTransformer })
        stage->rail = &supplyRail;
    inputCircuit.rail = &supplyRail;
    compressor.setSupplyRail (&supplyRail);
    eq.setSupplyRail (&supplyRail);
    width.setSupplyRail (&supplyRail);
    subComp.setSupplyRail (&supplyRail);
    hfComp.setSupplyRail (&supplyRail);
    hfSoftClip.setSupplyRail (&supplyRail);
    // With this set, runInputTransformerLoop picks up the deferred currents for each sample, and
    // the main loop adds them to the rail together with the input circuit's.
    inputTransformer.deferCurrent = true; // the road adds its current per sample
    inputCircuit.drift = &drift;

    // Must follow createOversamplers and the assignment of activeOversamplingIndex, since the
    // latency is read from the oversampler of that index.
    computedLatency = computeLatencySamples();
    // At 16x a latency above zero is published one sample longer, while computedLatency keeps the
    // plain value.
    publishLatency (computedLatency > 0 && e == 4 ? computedLatency + 1 : computedLatency);

    // finishChain advances the circuit level and output gain once per stage sample, so both ramps
    // are timed at the stage rate: 0.025 s at 192000 Hz is 4800 steps. The input trim is timed at
    // the host rate instead.
    circuitLevelSmoother.reset (stageRate, 0.025);
    circuitLevelSmoother.setCurrentAndTargetValue (1.0);
    inputTrimSmoother.reset (sampleRate, 0.02);
    inputTrimSmoother.setCurrentAndTargetValue (circuits::dbToGain (readRaw ("input-gain", 0.0f)));
    outputGainSmoother.reset (stageRate, 0.02);
    outputGainSmoother.setCurrentAndTargetValue (circuits::dbToGain (readRaw ("output-gain", 0.0f)));

    parallelMix = juce::jlimit (0.0, 1.0, readRaw ("output-parallel-mix", 100.0f) / 100.0);
    parallelMixLogDecay = -12800.004576821339 / sampleRate;
    // A one-pole step per host sample, derived from the logarithm of its decay: at 48000 Hz the
    // logarithm is about -0.267 and the coefficient about 0.234.
    parallelMixCoefficient = 1.0 - std::exp (parallelMixLogDecay);

    reinitRequested.store (false);
    noBlockProcessedSincePrepare = false;
    parametersChanged.store (false);
    quietApply = reapplyOwed = reRendering = false;
    hashSnapshotValid.store (false);
    presetTransitionRequested.store (false);
    // Lengths in host samples; at 48000 Hz they are 72, 4800, 1920 and 14400.
    transition.prepare ({ atLeastOne (0.0015 * sampleRate), atLeastOne (0.1 * sampleRate),
                          atLeastOne (0.04 * sampleRate), atLeastOne (0.3 * sampleRate) });
    preRollCapacity = atLeastOne (0.02 * sampleRate);
    onOff.prepare (atLeastOne (0.012 * sampleRate), atLeastOne (0.02 * sampleRate));
    const int switchFade = atLeastOne (0.0025 * sampleRate);
    oversamplingSwitch.prepare (switchFade, switchFade, switchFade);
    subComp.setFastAttack (false);
    hfComp.setFastAttack (false);
    compressor.setFastAttack (false);

    // Room for 20 ms plus a block of at least 4096 samples and 63 more: at 48000 Hz with blocks of
    // 512 that is 960 + 4096 + 63 = 5119.
    history.resize (atLeastOne (0.02 * sampleRate) + juce::jmax (4096, samplesPerBlock) + 63);
    const int preRollChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    preRollFloat.setSize (preRollChannels, preRollCapacity, false, false, true);
    preRollDouble.setSize (preRollChannels, preRollCapacity, false, false, true);
    monoScratchFloat.setSize (2, maxSubBlock, false, false, true);
    monoScratchDouble.setSize (2, maxSubBlock, false, false, true);
    // Sized for 16x, the highest factor, whatever factor is active now, so a later switch fits in
    // the same buffers. It has to agree with the block size that prepareStagesAt works out.
    const int maxStageBlock = 16 * maxSubBlock;
    const auto workSize = (size_t) maxStageBlock;
    for (auto* v : { &inputTxCurrent, &inputTxSignedCurrent, &inputTxMagnetisationLeft, &inputTxMagnetisationRight,
                     &shadowCircuitLeft, &shadowCircuitRight, &blendedCircuitCurrent, &blendedCircuitSignedCurrent,
                     &circuitCurrentTrace, &circuitSignedCurrentTrace, &shadowCurrentTrace, &shadowSignedCurrentTrace })
        v->assign (workSize, 0.0);
    // A weight of 1 means the live input path alone; 0 means the shadow alone.
    circuitFadeWeights.assign (workSize, 1.0);
    // These two hold one stretch, not a whole stage block: the chain indexes them from the start
    // of the current stretch.
    filteredStage.assign ((size_t) chainStretch, circuits::Lane2());
    chainTails.assign ((size_t) chainStretch, ChainTail {});
    // The circuits are handed raw pointers into these vectors, so the traces must be assigned
    // before this point, and resizing them later would require setting the pointers again.
    inputCircuit.setCurrentTrace (circuitCurrentTrace.data(), circuitSignedCurrentTrace.data(), maxStageBlock);
    inputCircuitShadow.setCurrentTrace (shadowCurrentTrace.data(), shadowSignedCurrentTrace.data(), maxStageBlock);
    inputTransformerFade.active = inputCircuitFade.active = false;
    fixedTransformerShadowActive = preTxSwitchActive = false;
    cancelStageCrossfades();

    processorOn = readSwitch ("input-enable", true);
    firstBlockAfterPrepare = true;

    // The constant is 2 pi times 5 Hz. humMean follows the hum with this coefficient and is
    // subtracted from it, which makes the high-pass in finishChain; at 192000 Hz the coefficient
    // is about 0.000164.
    humCoefficient = 1.0 - std::exp (-31.41592653589793 / stageRate);
    humMean = 0.0;
    fixedMagnetisationSum = fixedInputSum = 0.0;
    fixedSampleCount = 0;

    // Has to be set before the warm-up, because settleCircuitState returns at once while it is
    // false.
    prepared = true;
    settleCircuitState();
    // Raised only after the warm-up, whose own blocks therefore start with it cleared.
    noBlockProcessedSincePrepare = true;
}

void Velmar212Processor::releaseResources()
{
    inputTransformerFade.active = inputCircuitFade.active = false;
    fixedTransformerShadowActive = preTxSwitchActive = false;
    cancelStageCrossfades();
    for (auto* vu : { &inputVuLeft, &inputVuRight, &outputVuLeft, &outputVuRight })
        vu->reset();

    // The stages' auto-gain memory survives a release when their settings did not change.
    const auto snapshot = takeDspSnapshot();
    inputTransformer.reset();
    outputTransformer.reset();
    fixedTransformer.reset();
    inputCircuit.reset();
    filter.reset();
    subComp.reset();
    hfComp.reset();
    hfSoftClip.reset();
    compressor.reset();
    eq.reset();
    width.reset();
    supplyRail.reset();
    crosstalk.reset();
    // Comes after the resets, so whatever they did to the auto-gain memory is undone where the
    // settings hash still matches, and the memory is cleared where it does not.
    restoreDspSnapshot (snapshot, true);

    meters.restLevels();
    meters.clearGainReductions();
    prepared = false;
}

void Velmar212Processor::createOversamplers (int maximumBlockSize)
{
    // Two channels, i two-times half-band polyphase IIR stages at maximum quality, integer latency.
    const auto samples = (size_t) juce::jmax (1, maximumBlockSize);
    // Slot i holds i + 1 stages, so slot 0 is 2x and slot 3 is 16x. All four are built in both
    // precisions up front, so changing the factor later does not need a new one.
    for (size_t i = 0; i < 4; ++i)
    {
        floatOversamplers[i] = std::make_unique<StereoOversampler<float>> ((int) i + 1);
        floatOversamplers[i]->initProcessing (samples);
        doubleOversamplers[i] = std::make_unique<StereoOversampler<double>> ((int) i + 1);
        doubleOversamplers[i]->initProcessing (samples);
    }
    oversamplersReady = true;
}

// Audio thread, at the silent point of an oversampling switch: re-prepares everything at the new
// stage rate. Nothing here allocates: the stages keep their sizes.
// Every stage at the stage rate of an engine index; the engine oversamples the whole chain, so no
// stage runs an oversampler of its own. Sizes stay as they are, so nothing allocates.
void Velmar212Processor::prepareStagesAt (int engineIndex)
{
    const double stageRate = std::ldexp (hostSampleRate, engineIndex);
    const int subSteps = transformerSubSteps (engineIndex);
    // Always the 16x size, not that of the given index: a sub-block of 512 gives 8192 at every
    // factor, which is what keeps the sizes unchanged across a switch.
    const int maxStageBlock = 16 * juce::jmax (1, maxSubBlock);

    inputTransformer.prepare (stageRate, subSteps);
    outputTransformer.prepare (stageRate, subSteps);
    prepareFixedTransformer (stageRate, subSteps);
    // The decimation equals the oversampling factor, for example 4 at index 2, so it has to change
    // along with the stage rate.
    inputCircuit.setNoiseDecimation (1 << engineIndex);
    inputCircuit.prepare (stageRate, maxStageBlock);
    filter.prepare (stageRate);
    subComp.prepare (stageRate);
    hfComp.prepare (stageRate);
    hfSoftClip.prepare (stageRate);
    compressor.prepare (stageRate);
    eq.prepare (stageRate);
    width.prepare (stageRate);
    supplyRail.prepare (stageRate);
    crosstalk.prepare (stageRate);
    drift.prepare (stageRate);
    prepareShadows (stageRate, maxStageBlock, subSteps, 1 << engineIndex);
}

// Audio thread, at the silent point of an oversampling switch.
void Velmar212Processor::switchOversamplingFactor (int index)
{
    const double stageRate = std::ldexp (hostSampleRate, index);

    // Crossfades end first, because live stages and shadows are both prepared anew below and a
    // blend begun at the old rate has no meaning at the new one.
    inputTransformerFade.active = inputCircuitFade.active = false;
    fixedTransformerShadowActive = preTxSwitchActive = false;
    cancelStageCrossfades();
    prepareStagesAt (index);

    humCoefficient = 1.0 - std::exp (-31.41592653589793 / stageRate);
    // Resetting a smoother jumps it to its target. Making the current value the target first keeps
    // the gain where it stands, so a ramp cut short by the switch holds its level until a new
    // target is set.
    for (auto* smoother : { &circuitLevelSmoother, &outputGainSmoother })
        smoother->setCurrentAndTargetValue (smoother->getCurrentValue());
    circuitLevelSmoother.reset (stageRate, 0.025);
    outputGainSmoother.reset (stageRate, 0.02);

    // The fixed transformer's window and computeLatencySamples both read this index. The latency
    // itself is neither recomputed nor published here.
    activeOversamplingIndex = index;
}

// Pairs each stage's auto-gain memory with the hash of the settings it was gathered under, so that
// restoreDspSnapshot can tell whether the memory still applies. Both must pass the same argument
// to settingsHash, or the hashes would not be comparable.
Velmar212Processor::DspSnapshot Velmar212Processor::takeDspSnapshot() const
{
    DspSnapshot s;
    s.subComp = { subComp.autoGainMemory(), subComp.settingsHash (false) };
    s.hfComp = { hfComp.autoGainMemory(), hfComp.settingsHash (false) };
    s.hfSoftClip = { hfSoftClip.autoGainMemory(), hfSoftClip.settingsHash (false) };
    s.compressor = { compressor.autoGainMemory(), compressor.settingsHash (false) };
    s.eq = { eq.autoGainMemory(), eq.settingsHash (false) };
    s.width = { width.autoGainMemory(), width.settingsHash (false) };
    return s;
}

// Puts each stage's auto-gain memory back where its settings are unchanged; elsewhere clears it
// (when asked) or leaves it.
void Velmar212Processor::restoreDspSnapshot (const DspSnapshot& s, bool clearMismatched)
{
    const auto restore = [clearMismatched] (auto& stage, const auto& entry, auto cleared) {
        if (stage.settingsHash (false) == entry.hash)
            stage.setAutoGainMemory (entry.memory);
        else if (clearMismatched)
            stage.setAutoGainMemory (cleared);
    };
    restore (subComp, s.subComp, 0.0);
    restore (hfComp, s.hfComp, 0.0);
    restore (hfSoftClip, s.hfSoftClip, 0.0);
    restore (compressor, s.compressor, 0.0);
    // The memory of the equaliser and the width stage is a record, and its cleared state has 1.0
    // as the third value, not zero.
    restore (eq, s.eq, circuits::EQStage::AutoGainMemory { 0.0, 0.0, 1.0 });
    restore (width, s.width, circuits::WidthStage::AutoGainMemory { 0.0, 0.0, 1.0 });
}

int Velmar212Processor::computeLatencySamples() const
{
    // Zero is reported only when processing is inactive and the enable switch is off as well;
    // either one alone keeps the oversampler's latency.
    if (! MeterValues::load (meters.processingActive) && ! cachedSwitch (cached::inputEnable, true))
        return 0;

    double a = 0.0;
    if (oversamplersReady)
        if (auto* os = roadOversampler<double> (activeOversamplingIndex))
            a = os->getLatencyInSamples();

    // The input circuit's and the transformers' own oversamplers never run, so they add nothing.
    return (int) std::round (a);
}

void Velmar212Processor::publishLatency (int latency)
{
    setLatencySamples (latency);
    // Marks the value as already reported, so the notifier's timer does not announce it a second
    // time once it is also the pending one.
    if (latencyNotifier != nullptr)
        latencyNotifier->markReported (latency);
    publishedLatency = latency;
    pendingLatencySamples.store (latency);
}

// One second of near-silence through the double road settles cores, detectors and filters before
// the host hears anything. It runs through the road's own sub-block cutting, so a framework block
// size larger than the prepared one cannot overrun a buffer.
void Velmar212Processor::settleCircuitState()
{
    const int chunkSize = getBlockSize();
    if (! prepared || getSampleRate() <= 0.0 || chunkSize < 1)
        return;

    juce::ScopedNoDenormals noDenormals;
    // One second's worth of samples, taken in chunks: at 48000 Hz with blocks of 512 that is 93
    // full chunks and a last one of 384.
    int total = (int) std::lround (getSampleRate());
    if (total < 1)
        return;

    juce::AudioBuffer<double> buffer (juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels()), chunkSize);
    const auto snapshot = takeDspSnapshot();
    warmingUp = true;
    for (bool first = true; total > 0; first = false)
    {
        const int n = juce::jmin (chunkSize, total);
        // Refers to the memory of buffer without copying, with its length cut to n for a short
        // last chunk.
        juce::AudioBuffer<double> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, n);
        for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
        {
            auto* data = chunk.getWritePointer (ch);
            // Refilled for every chunk because processing overwrites the buffer. The alternating
            // sign keeps the mean near zero, and 1e-15 is far above the denormal range, so it is
            // not flushed to zero.
            for (int i = 0; i < n; ++i)
                data[i] = (i % 2 == 0) ? -1.0e-15 : 1.0e-15;
        }
        processBlockInternal (chunk);
        total -= n;
        // If the first chunk changed a stage's settings, its old memory no longer fits and is
        // cleared; the other stages get theirs back before the rest of the warm-up runs.
        if (first)
            restoreDspSnapshot (snapshot, true);
    }
    warmingUp = false;

    // The ratio is updated from a partly filled window, but not from an empty one. The sums are
    // then cleared so that the first real audio starts a new window.
    if (fixedTransformerActive && fixedSampleCount >= 1)
        updateMagnetisationRatio();
    fixedMagnetisationSum = fixedInputSum = 0.0;
    fixedSampleCount = 0;

    // The warm-up must not move the auto-gain memory of stages whose settings it did not change.
    restoreDspSnapshot (snapshot, false);
    meters.restLevels();
}

void Velmar212Processor::LatencyNotifier::timerCallback()
{
    // Runs before the pending latency is read, so a value stored by these changes is reported in
    // the same callback.
    owner->runPostedSwitchChanges();

    const int v = owner->pendingLatencySamples.load();
    if (v == lastReported.load())
        return;
    // The host is told only if the value differs from the one already set; either way it is then
    // recorded as reported.
    if (v != owner->getLatencySamples())
        owner->setLatencySamples (v);
    lastReported.store (v);
}
} // namespace velmar
