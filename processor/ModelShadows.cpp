// Model-switch shadows: a model, circuit, placement or component-draw change while audio runs is
// not switched hard. The old state continues in a shadow copy, is heard alone for a hold while the
// new model settles in the live stage, then blends into it with a raised cosine.
#include "processor/Velmar212Processor.h"

#include <cmath>

namespace velmar
{
namespace
{
    ShadowFade startedFade (int hold, int length) noexcept
    {
        return { true, juce::jmax (0, hold), 0, juce::jmax (1, length) };
    }

    int atLeastOne (double samples) { return juce::jmax (1, (int) std::lround (samples)); }
} // namespace

void Velmar212Processor::startCircuitShadows (int hold)
{
    const auto fade = startedFade (hold <= 0 ? circuitSwitchHold : hold, circuitSwitchFade);
    inputTransformerShadow.copyStateFrom (inputTransformer);
    inputTransformerFade = fade;
    inputCircuitShadow.copyStateFrom (inputCircuit);
    inputCircuitFade = fade;
    fixedTransformerShadow.copyStateFrom (fixedTransformer);
    fixedTransformerShadowActive = fixedTransformerActive;
}

void Velmar212Processor::startOutputTransformerShadow (int hold, int length)
{
    outputTransformerShadow.copyStateFrom (outputTransformer);
    outputTransformerFade = startedFade (hold, length);
}

// The shadow takes the live state and adds no current to the rail; a compressor's live stage
// attacks fast while the new model settles (released when the hold is over).
template <typename Stage>
void Velmar212Processor::startStageShadow (Stage& live, Stage& shadow, ShadowFade& fade)
{
    shadow.copyStateFrom (live);
    fade = startedFade (stageSwitchHold, stageSwitchFade);

    if constexpr (std::is_same_v<Stage, circuits::TransformerStage>)
        shadow.deferCurrent = true;
    else if constexpr (! std::is_same_v<Stage, circuits::FilterStage>)
        shadow.suppressCurrent = true;

    if constexpr (std::is_same_v<Stage, circuits::SubCompressorStage>)
        subCompFastAttackPending = true;
    if constexpr (std::is_same_v<Stage, circuits::HfCompressorStage>)
        hfCompFastAttackPending = true;
    if constexpr (std::is_same_v<Stage, circuits::CompressorStage>)
        compressorFastAttackPending = true;
    if constexpr (std::is_same_v<Stage, circuits::SubCompressorStage> || std::is_same_v<Stage, circuits::HfCompressorStage>
                  || std::is_same_v<Stage, circuits::CompressorStage>)
        live.setFastAttack (true);
}

template void Velmar212Processor::startStageShadow (circuits::FilterStage&, circuits::FilterStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::SubCompressorStage&, circuits::SubCompressorStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::HfCompressorStage&, circuits::HfCompressorStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::HFSoftClipStage&, circuits::HFSoftClipStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::CompressorStage&, circuits::CompressorStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::EQStage&, circuits::EQStage&, ShadowFade&);
template void Velmar212Processor::startStageShadow (circuits::TransformerStage&, circuits::TransformerStage&, ShadowFade&);

void Velmar212Processor::cancelStageCrossfades()
{
    for (auto* fade : { &filterFade, &subCompFade, &hfCompFade, &hfSoftClipFade, &compressorFade, &eqFade, &outputTransformerFade })
        fade->active = false;

    if (subCompFastAttackPending)
    {
        subComp.setFastAttack (false);
        subCompFastAttackPending = false;
    }
    if (hfCompFastAttackPending)
    {
        hfComp.setFastAttack (false);
        hfCompFastAttackPending = false;
    }
    if (compressorFastAttackPending)
    {
        compressor.setFastAttack (false);
        compressorFastAttackPending = false;
    }
}

void Velmar212Processor::prepareShadows (double stageRate, int maxStageBlock, int subSteps, int factor)
{
    inputTransformerShadow.prepare (stageRate, subSteps);
    outputTransformerShadow.prepare (stageRate, subSteps);
    fixedTransformerShadow.prepare (stageRate, subSteps);
    inputCircuitShadow.setNoiseDecimation (factor);
    inputCircuitShadow.prepare (stageRate, juce::jmax (1, maxStageBlock));
    filterShadow.prepare (stageRate);
    preTxFilterShadow.prepare (stageRate);
    subCompShadow.prepare (stageRate);
    hfCompShadow.prepare (stageRate);
    hfSoftClipShadow.prepare (stageRate);
    compressorShadow.prepare (stageRate);
    eqShadow.prepare (stageRate);

    circuitSwitchHold = atLeastOne (0.02 * stageRate);
    circuitSwitchFade = atLeastOne (0.02 * stageRate);
    stageSwitchHold = atLeastOne (0.02 * stageRate);
    stageSwitchFade = atLeastOne (0.02 * stageRate);
    preTxSwitchHold = atLeastOne (0.06 * stageRate);
    circuitSettleHold = atLeastOne (0.03 * stageRate);
    circuitSettleRemaining = 0;
}

void Velmar212Processor::prepareFixedTransformer (double stageRate, int subSteps)
{
    if (! fixedTransformerConfigured)
    {
        fixedTransformer.setRole (1);
        fixedTransformer.setCircuit (3);
        fixedTransformer.setModel (4);
        fixedTransformer.setDrive (100.0);
        fixedTransformer.setEnabled (true);
        fixedTransformerConfigured = true;
    }
    fixedTransformer.prepare (stageRate, subSteps);
}

// Once per stage block: while the circuit crossfades or the rail glides to a new circuit (and for
// a short hold after), the transformers and input circuits smooth the supply instead of following it.
void Velmar212Processor::updateCircuitSettling (int stageBlockLength)
{
    const bool shadowPathRuns = inputCircuitFade.active && inputTransformerFade.active;
    if (shadowPathRuns || supplyRail.isGliding())
    {
        circuitSettleRemaining = circuitSettleHold;
        circuitSettling = true;
    }
    else
    {
        circuitSettleRemaining = juce::jmax (0, circuitSettleRemaining - stageBlockLength);
        circuitSettling = circuitSettleRemaining > 0;
    }

    for (auto* stage : { &inputTransformer, &fixedTransformer, &outputTransformer, &inputTransformerShadow,
                         &fixedTransformerShadow, &outputTransformerShadow })
        stage->smoothSupply = circuitSettling;
    inputCircuit.smoothSupply = inputCircuitShadow.smoothSupply = circuitSettling;
}

// The ratio of the fixed transformer's magnetisation to its input over the last window; the input
// circuit deepens its "APY" dip with it.
void Velmar212Processor::updateMagnetisationRatio()
{
    const int n = fixedSampleCount;
    const double ratio = fixedInputSum > n * 0.0002 ? fixedMagnetisationSum / fixedInputSum : 0.0;
    const double stageRate = std::ldexp (hostSampleRate, activeOversamplingIndex);
    const double k = n == 1024 ? inputCircuit.ratioSmoothingCoefficient() : 1.0 - std::exp (-25.0 * n / stageRate);
    inputCircuit.magnetisationRatio = ratio;
    inputCircuit.smoothedMagnetisationRatio += (ratio - inputCircuit.smoothedMagnetisationRatio) * k;
    fixedMagnetisationSum = fixedInputSum = 0.0;
    fixedSampleCount = 0;
}
} // namespace velmar
