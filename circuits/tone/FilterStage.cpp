/*
 * Filters a stereo signal with the chosen cut filters, scales it by a make-up gain and fades it
 * against the dry input. The cut-off setters store targets; process moves the cut-offs towards
 * them through followCutoffs, which redesigns both filters and refreshes the values that depend on
 * the cut-offs. Once a glide step changes nothing, that work is skipped until a new target, a
 * snap, a reset or the auto-gain switch wakes it. Model and sharp changes do not glide and reach
 * the filters through applyPendingChanges.
 */
#include "circuits/tone/FilterStage.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

//==============================================================================
FilterStage::FilterStage() noexcept
{
    // The coefficients are taken for the default rate, as the glide coefficient starts at 0 and
    // would hold the cut-offs still before the first prepare.
    updateCoefficients();
}

void FilterStage::qPairForModel (int model, double& normal, double& sharpened) noexcept
{
    switch (model)
    {
        case maney: normal = 0.4; sharpened = 0.65; break;
        case nevy: normal = 1.4; sharpened = 1.8; break;
        case apy: normal = 0.55; sharpened = 0.9; break;
        default: normal = kCutButterworthQ; sharpened = kCutSharpQ; break;
    }
}

void FilterStage::updateCoefficients() noexcept
{
    cutoffCoefficient = 1.0 - std::exp (-16.666666666666668 / rate); // 60 ms
    levelCoefficient = 1.0 - std::exp (-2.0 / rate);                // 0.5 s
    ramp.prepare (rate);
}

void FilterStage::clearFilters() noexcept
{
    pairs.clear();
    quads.clear();
}

void FilterStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    pairs.prepare (rate);
    quads.prepare (rate);

    double normal, sharpened;
    qPairForModel (modelSetting.current, normal, sharpened);
    // Sent straight from the current model, since applyPendingChanges touches the Qs only when a
    // model change is waiting.
    pairs.setQPair (normal, sharpened);
    updateCoefficients();

    if (! prepared)
    {
        clearFilters();
        highCutHz = highCutTargetHz;
        lowCutHz = lowCutTargetHz;
        cutoffsSettled = false;
        applyPendingChanges();
        ramp.snap (enabled);
        prepared = true;
    }
}

void FilterStage::reset() noexcept
{
    prepared = false;
    clearFilters();
    highCutHz = highCutTargetHz;
    lowCutHz = lowCutTargetHz;
    cutoffsSettled = false;
    applyPendingChanges();
    // The next process call then starts the level at its target instead of gliding there from 1
    // over half a second.
    levelStarted = false;
    ramp.snap (enabled);
    level = 1.0;
}

void FilterStage::snapToTargets() noexcept
{
    highCutHz = highCutTargetHz;
    lowCutHz = lowCutTargetHz;
    cutoffsSettled = false;
    applyPendingChanges();
    ramp.snap (enabled);
    // Taken after the cut-offs have jumped, because targetLevel reads the present cut-offs and not
    // their targets.
    level = targetLevel();
}

void FilterStage::setModel (int newModel) noexcept
{
    newModel = newModel < 0 ? 0 : (newModel >= numModels ? numModels - 1 : newModel);
    if (modelSetting.request (newModel))
        applyPendingChanges();
}

void FilterStage::setSharp (bool on) noexcept
{
    if (sharpSetting.request (on))
        applyPendingChanges();
}

void FilterStage::setPreTransformer (bool on) noexcept
{
    if (preTransformerSetting.request (on))
        applyPendingChanges();
}

void FilterStage::applyPendingChanges() noexcept
{
    if (modelSetting.apply())
    {
        double normal, sharpened;
        qPairForModel (modelSetting.current, normal, sharpened);
        pairs.setQPair (normal, sharpened);
    }
    if (sharpSetting.apply())
    {
        pairs.setSharp (sharpSetting.current);
        quads.setSharp (sharpSetting.current);
    }
    preTransformerSetting.apply();
}

// The processor calls the setters once per block with mostly unchanged values: only a real change
// wakes the glide.
void FilterStage::setHighCut (double hz) noexcept
{
    const double target = clampTo (hz, 4000.0, 22000.0);
    // Repeating the same value leaves a running glide running and a settled one settled.
    cutoffsSettled = cutoffsSettled && target == highCutTargetHz;
    highCutTargetHz = target;
}

void FilterStage::setLowCut (double hz) noexcept
{
    const double target = clampTo (hz, 15.0, 200.0);
    cutoffsSettled = cutoffsSettled && target == lowCutTargetHz;
    lowCutTargetHz = target;
}

// The two cuts add up: at 200 Hz and 4000 Hz the low cut gives about 1.46 dB and the high cut,
// 2.46 octaves under 22000 Hz, about 1.85 dB, together 3.31 dB. The 4 dB cap therefore acts only
// on arguments outside the setters' ranges.
double FilterStage::filterLevelCompensation (double lowCut, double highCut) noexcept
{
    double a = 0.0;
    if (lowCut > 15.5)
    {
        const double l = fastLog (lowCut / 15.0);
        a = 0.08407785980039335 * l * l * l;
    }
    double b = 0.0;
    if (highCut < 19499.5)
    {
        const double octaves = fastLog (22000.0 / highCut) * 1.4426950408889634;
        b = 0.4 * fastPow (octaves, 1.7);
    }
    const double c = a + b;
    return c < 4.0 ? c : 4.0;
}

double FilterStage::targetLevel() const noexcept
{
    return autoGain ? fastDbToGain (filterLevelCompensation (lowCutHz, highCutHz)) : 1.0;
}

void FilterStage::followCutoffs() noexcept
{
    const double high = highCutHz + (highCutTargetHz - highCutHz) * cutoffCoefficient;
    const double low = lowCutHz + (lowCutTargetHz - lowCutHz) * cutoffCoefficient;
    // Exact equality is meant: the glide ends when a step is too small to change the stored
    // doubles, which can be slightly short of the target.
    cutoffsSettled = high == highCutHz && low == lowCutHz;
    highCutHz = high;
    lowCutHz = low;
    if (highCutHz == dependents.highCut && lowCutHz == dependents.lowCut && autoGain == dependents.autoGain)
        return;

    // The filters redesign only when a cut-off moved by 0.000001 Hz or more since their last design.
    pairs.setCutoffs (highCutHz, lowCutHz);
    quads.setCutoffs (highCutHz, lowCutHz);
    dependents.highCut = highCutHz;
    dependents.lowCut = lowCutHz;
    dependents.autoGain = autoGain;
    dependents.amounts = CutAmountLanes (CutAmounts::at (lowCutHz, highCutHz));
    dependents.targetLevel = targetLevel();
}

VELMAR_DISPATCH
Lane2 FilterStage::process (Lane2 x) noexcept
{
    // The auto-gain switch is a public field with no setter to wake the glide, so it is compared
    // here.
    if (! cutoffsSettled || autoGain != dependents.autoGain)
        followCutoffs();

    // Both paths run on every sample so a model switch finds the other one warm.
    const Lane2 pair = pairs.process (x, dependents.amounts);
    const Lane2 quad = quads.process (x, dependents.amounts);
    const Lane2 filtered = modelSetting.current == sllAmok ? quad : pair;

    const double u = dependents.targetLevel;
    if (! levelStarted)
    {
        level = u;
        levelStarted = true;
    }
    level += (u - level) * levelCoefficient;

    const double r = ramp.advance (enabled);
    // The filters and the level run at a ramp of 0 too, so enabling the stage fades in a signal
    // that is already running.
    return (1.0 - r) * x + filtered * level * r;
}

void FilterStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

void FilterStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

} // namespace velmar::circuits
