/*
 * Runs stereo samples through two transformer cores and blends the result with a dry path under
 * the enable ramp. For each sample, drawFromRail moves the drive and ramp and reads the supply,
 * applyRailSide hands these to the cores, and finishStageSample mixes the output. Cores that can
 * pair run together on shared lanes in pairState, which then hold newer state than the cores
 * themselves. Code that changes a core or runs it alone therefore calls syncCores first. Setters
 * may come between samples, but not while a sample is in flight.
 */
#include "circuits/magnetics/TransformerStage.h"
#include "circuits/magnetics/TransformerCoreKernels.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

TransformerStage::TransformerStage() noexcept
{
    prepare (48000.0, 4); // the first preparation also clears the state and sets the ramp
}

// Writes the lanes back and gives up the hold, so the next paired sample loads from the cores
// again. A second call in a row does nothing.
void TransformerStage::syncCores() noexcept
{
    if (pairStateHeld)
        pairState.store (cores[0], cores[1]);
    pairStateHeld = false;
}

void TransformerStage::setRole (int newRole) noexcept
{
    newRole = newRole == 1 ? 1 : 0;
    if (newRole == stageRole)
        return;
    // The cores must have their latest state back before they are changed, or the next paired
    // sample would carry on from lanes that predate the change.
    syncCores();
    stageRole = newRole;
    for (auto& core : cores)
        core.setRole (stageRole == 1);
    if (seeded)
        redrawTolerances(); // the salt follows the role
}

void TransformerStage::prepare (double sampleRate, int subSteps) noexcept
{
    fs = clampSampleRate (sampleRate);
    steps = subSteps > 1 ? subSteps : 1;
    syncCores();
    for (auto& core : cores)
        core.prepare (fs, steps);

    // The rates are in radians per second: 1 / 0.03 s = 33.33, 2 pi x 5 Hz = 31.416 and 1 / 0.001
    // s = 1000. They use fs without the sub-steps because these filters advance once per sample.
    driveCoefficient = onePoleCoefficient (33.333333333333336, fs);   // 30 ms
    dryCoefficient = onePoleCoefficient (31.41592653589793, fs);      // 5 Hz
    supplyCoefficient = onePoleCoefficient (1000.0, fs);              // 1 ms
    ramp.prepare (fs);

    applyCircuitScales();

    // Later calls skip the reset, so a new rate keeps the glided drive, the dry path's low-pass
    // state and the supply ratios.
    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void TransformerStage::reset() noexcept
{
    syncCores();
    // Waiting changes go in first, so the cores are reset with the model they will run next.
    applyPendingChanges();
    for (auto& core : cores)
        core.reset();
    driveNow = driveGoal;
    ramp.snap (enabled);
    dryLowLeft = dryLowRight = 0.0;
    // Makes the next supplied sample take the rail's ratio directly, even with smoothSupply on,
    // instead of gliding from an old one.
    supplyInitialised = false;
}

void TransformerStage::setSeed (std::uint64_t newSeed, double spread) noexcept
{
    seedValue = newSeed;
    spreadValue = spread;
    // From now on a role or model change repeats the draw with this seed and spread.
    seeded = true;
    redrawTolerances();
}

void TransformerStage::setModel (int model) noexcept
{
    if (modelSetting.request (model))
        applyPendingChanges();
}

void TransformerStage::setDrive (double newPercent) noexcept
{
    // Only the goal moves here and drawFromRail glides towards it. 150 gives a goal of 1.5, and
    // 250 is held at 200 and gives 2.0.
    percent = clampTo (newPercent, 0.0, 200.0);
    driveGoal = percent * 0.01;
}

void TransformerStage::setCircuit (int circuit) noexcept
{
    // circuitIndex starts at 2, so without circuitSet a first call with 2 would look unchanged and
    // its scales would never reach the cores.
    if (circuitSet && circuit == circuitIndex)
        return;
    circuitIndex = circuit;
    circuitSet = true;
    applyCircuitScales();
}

void TransformerStage::setTermination (int termination) noexcept
{
    termination = termination < 0 ? 0 : (termination > 2 ? 2 : termination);
    if (! terminationSetting.request (termination))
        return;

    if (circuitSet)
    {
        // This also applies a model change that is still waiting.
        applyPendingChanges();
    }
    else
    {
        // No circuit yet: the scales follow at the first setCircuit.
        terminationSetting.apply();
        terminationGain = transformerTerminationFactor (termination);
    }
}

void TransformerStage::applyPendingChanges() noexcept
{
    if (modelSetting.apply())
    {
        syncCores();
        modelGain = transformerModelGain (modelSetting.current);
        for (auto& core : cores)
            core.setModel (modelSetting.current);
        // Must follow setModel, since the draw depends on the model: cubicConstant, for one, is
        // drawn only where it is not 0.
        if (seeded)
            redrawTolerances();
        applyCircuitScales();
    }

    // Comes after the model, so if both were waiting the cores end up with scales that use the new
    // termination.
    if (terminationSetting.apply())
    {
        terminationGain = transformerTerminationFactor (terminationSetting.current);
        applyCircuitScales();
    }
}

void TransformerStage::applyCircuitScales() noexcept
{
    if (! circuitSet)
        return;
    const auto scales = transformerCircuitScales (circuitIndex);
    for (auto& core : cores)
    {
        // Circuit and termination multiply: circuit 0 with termination 1 gives 0.8 x 1.4 = 1.12.
        // The high corner depends on the circuit alone.
        core.setResonanceScale (scales.resonance * terminationGain);
        core.setHighCornerScale (scales.highCorner);
    }
}

void TransformerStage::redrawTolerances() noexcept
{
    syncCores();
    // Separate salts let an input and an output stage share a seed without sharing a draw. The
    // channel number does the same for left and right.
    const int salt = stageRole == 1 ? kOutputTransformerSalt : kInputTransformerSalt;
    cores[0].drawTolerances (seedValue, salt, 0, spreadValue);
    cores[1].drawTolerances (seedValue, salt, 1, spreadValue);
}

// The rest of a sample before the cores: the drive and supply given to them (the drive's shaping
// only runs while it moves), and whether they run as a pair (then with their lane state taken over).
inline void TransformerStage::applyRailSide (const RailSide& side, SampleInFlight& sample) noexcept
{
    sample.inLeft = side.inLeft;
    sample.inRight = side.inRight;
    sample.ramp = side.ramp;

    // coreDriveSent starts at -1.0, outside the range of drive goals, so the first sample sends
    // its drive. A role change also shows up here, as the factor in coreDrive differs between
    // roles.
    if (side.coreDrive != coreDriveSent)
    {
        coreDriveSent = side.coreDrive;
        cores[0].setDrive (side.coreDrive);
        cores[1].setDrive (side.coreDrive);
    }
    if (side.supplied)
    {
        cores[0].setSupplyFactor (side.supplyLeft);
        cores[1].setSupplyFactor (side.supplyRight);
    }

    sample.paired = TransformerCore::canPair (cores[0], cores[1]);
    if (sample.paired)
    {
        // Lanes not held are loaded from the cores. Lanes that are held carry on as they are,
        // unless a core was changed directly, in which case that change is taken over first.
        if (! pairStateHeld)
            pairState.load (cores[0], cores[1]);
        else if (! pairState.isCurrentFor (cores[0], cores[1]))
            pairState.takeOver (cores[0], cores[1]);
        pairStateHeld = true;
    }
}

inline void TransformerStage::beginStageSample (double inLeft, double inRight, SampleInFlight& sample) noexcept
{
    applyRailSide (drawFromRail (inLeft, inRight), sample);
}

void TransformerStage::runUnpaired (SampleInFlight& sample) noexcept
{
    // The cores' own processSample works on state inside the cores, so the lanes have to be
    // written back first.
    syncCores();
    sample.coreLeft = cores[0].processSample (sample.inLeft);
    sample.coreRight = cores[1].processSample (sample.inRight);
}

// The dry path and the enable ramp's mix of the cores' output yL, yR.
inline void TransformerStage::finishStageSample (const SampleInFlight& sample, double yL, double yR, double& left,
                                                 double& right) noexcept
{
    const double inLeft = sample.inLeft;
    const double inRight = sample.inRight;
    double dryLeft = inLeft;
    double dryRight = inRight;
    // Subtracting the 5 Hz low-pass leaves a high-pass, so a constant offset fades from the dry
    // signal. It runs at any ramp position and is already settled when the stage is switched off.
    if (stageRole == 1)
    {
        dryLowLeft += (inLeft - dryLowLeft) * dryCoefficient;
        dryLowRight += (inRight - dryLowRight) * dryCoefficient;
        dryLeft = inLeft - dryLowLeft;
        dryRight = inRight - dryLowRight;
    }

    // The model gain applies to the core output only. With r = 0.5 and a gain of 1.479, the output
    // is 0.5 of the dry signal plus 0.7395 of the core's.
    const double r = sample.ramp;
    left = (1.0 - r) * dryLeft + r * modelGain * yL;
    right = (1.0 - r) * dryRight + r * modelGain * yR;
}

VELMAR_DISPATCH
void TransformerStage::processSample (double& left, double& right) noexcept
{
    SampleInFlight sample;
    beginStageSample (left, right, sample);
    // processPair takes its input and returns its output through yL and yR, so they start as the
    // input.
    double yL = left, yR = right;
    if (sample.paired)
        TransformerCore::processPair (cores[0], cores[1], pairConstants, pairState, yL, yR);
    else
    {
        runUnpaired (sample);
        yL = sample.coreLeft;
        yR = sample.coreRight;
    }
    finishStageSample (sample, yL, yR, left, right);
}

inline void TransformerStage::beginCores (SampleInFlight& sample) noexcept
{
    if (sample.paired)
        TransformerCore::beginPair (cores[0], cores[1], pairConstants, pairState, sample.inLeft, sample.inRight, sample.work);
    else
        runUnpaired (sample);
}

VELMAR_DISPATCH
void TransformerStage::startSample (double inLeft, double inRight, SampleInFlight& sample) noexcept
{
    beginStageSample (inLeft, inRight, sample);
    beginCores (sample);
}

VELMAR_DISPATCH
void TransformerStage::startCores (const RailSide& side, SampleInFlight& sample) noexcept
{
    // drawFromRail has already advanced the drive and ramp for this sample, so startSample must
    // not be called for it as well.
    applyRailSide (side, sample);
    beginCores (sample);
}

VELMAR_DISPATCH
void TransformerStage::magnetise (SampleInFlight& sample, int first, int last) noexcept
{
    if (sample.paired)
        TransformerCore::magnetisePair (cores[0], cores[1], pairConstants, pairState, sample.work, first, last);
}

VELMAR_DISPATCH
void TransformerStage::finishSample (SampleInFlight& sample, double& left, double& right) noexcept
{
    // These values stand for unpaired cores; finishPair replaces them for a pair. Samples must
    // finish in order, because the dry path's low-pass carries over from one to the next.
    double yL = sample.coreLeft, yR = sample.coreRight;
    if (sample.paired)
        TransformerCore::finishPair (cores[0], pairConstants, pairState, sample.work, yL, yR);
    finishStageSample (sample, yL, yR, left, right);
}

void TransformerStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

void TransformerStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

void TransformerStage::copyStateFrom (const TransformerStage& live) noexcept
{
    *this = live;
    // Set after the assignment, which would otherwise overwrite it with the live stage's flag. The
    // rail pointer is copied too, so the shadow still reads the same supply.
    deferCurrent = true;
}

} // namespace velmar::circuits
