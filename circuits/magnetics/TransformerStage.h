#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/core/Maths.h"
#include "circuits/magnetics/TransformerCore.h"

#include <cmath>
#include <cstdint>

namespace velmar::circuits
{

// A stereo transformer: two cores (left, right) with the role (input or output), model, smoothed
// drive, the input circuit's resonance and bandwidth, the output termination, the supply-rail
// coupling, the enable ramp with its dry path and the current drawn from the rail.
// Easy to get wrong: the cores run whether the stage is enabled or not (so switching back on has
// no state jump), and a model change resets them while circuit, termination, drive and seed changes
// keep their magnetic state.
class TransformerStage
{
public:
    TransformerStage() noexcept;

    // 0 input transformer, 1 output transformer (any other value counts as 0).
    void setRole (int role) noexcept;

    // Rate at least 1000 Hz, sub-steps per sample at least 1.
    void prepare (double sampleRate, int subSteps) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, double spread) noexcept;

    // 0..4 "M1166", "C9049", "K1166", "L1544", "A2503"; other indexes run the default row.
    void setModel (int model) noexcept;
    // Percent, 0..200.
    void setDrive (double percent) noexcept;
    // The input circuit 0..3 "SLL", "Nevy", "Amok", "APY"; other indexes scale by 1.
    void setCircuit (int circuit) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    // 0 "600", 1 "150", 2 "OPEN", clamped.
    void setTermination (int termination) noexcept;
    void applyPendingChanges() noexcept;

    void processSample (double& left, double& right) noexcept;

    // The part of a sample that reads or feeds the rail, for a caller that runs the cores later:
    // drawFromRail takes what the rail gives (the supply), draws the current and advances the
    // drive's glide and the enable ramp; startCores (below) then begins the cores on what it
    // returned. Samples go through the two parts in the same order, and nothing else runs the
    // stage in between.
    struct RailSide
    {
        double inLeft = 0.0, inRight = 0.0, ramp = 1.0;
        double coreDrive = 1.0;
        double supplyLeft = 1.0, supplyRight = 1.0;
        bool supplied = false; // the supply factors above are to be given to the cores
    };
    RailSide drawFromRail (double left, double right) noexcept;

    // processSample in phases, for a caller that runs other work between them: startSample (the
    // drive, supply, enable ramp, rail current and the cores' input side), the sub-steps in order
    // (1..subSteps()), then finishSample. The next sample may start before this one finishes (see
    // TransformerCore::beginPair), so each sample in flight keeps its own record; the rail current
    // is drawn at the start.
    struct SampleInFlight
    {
        double inLeft = 0.0, inRight = 0.0, ramp = 1.0;
        double coreLeft = 0.0, coreRight = 0.0; // the cores' output where they could not run as a pair
        bool paired = false;
        TransformerCore::PairWork work;
    };
    void startSample (double left, double right, SampleInFlight& sample) noexcept;
    // startSample's part after drawFromRail (see above).
    void startCores (const RailSide& side, SampleInFlight& sample) noexcept;
    void magnetise (SampleInFlight& sample, int first, int last) noexcept;
    void finishSample (SampleInFlight& sample, double& left, double& right) noexcept;

    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    // The cores run at the stage rate (no internal oversampling), so this adds no latency.
    double getLatencySamples() const noexcept { return 0.0; }

    // A model-switch shadow takes the live stage's whole state. The shadow then defers its rail
    // current, so the rail never counts one transformer twice.
    void copyStateFrom (const TransformerStage& live) noexcept;

    // Plain fields the processor writes and reads between samples.
    SupplyRailModel* rail = nullptr;       // not owned; null: no supply coupling, no current
    bool smoothSupply = false;             // glide the supply ratios (1 ms) instead of following
    bool deferCurrent = false;             // store the current below instead of adding it to the rail
    double deferredCurrent = 0.0;          // magnitude of this sample's current
    double deferredSignedCurrent = 0.0;    // its signed part

    // While the stage runs, the cores' running state is held by the stage as lanes: their settings,
    // bias fields and magnetisation are current in them, the rest after syncCores() (and after
    // prepare, reset and model changes). Changes made on a core itself (a reset, a sample) are
    // taken over at the next sample.
    TransformerCore& leftCore() noexcept { return cores[0]; }
    TransformerCore& rightCore() noexcept { return cores[1]; }
    const TransformerCore& leftCore() const noexcept { return cores[0]; }
    const TransformerCore& rightCore() const noexcept { return cores[1]; }
    void syncCores() noexcept;

    // Readers.
    int role() const noexcept { return stageRole; }
    int model() const noexcept { return modelSetting.current; }
    int circuit() const noexcept { return circuitIndex; }
    bool hasCircuit() const noexcept { return circuitSet; }
    int termination() const noexcept { return terminationSetting.current; }
    double terminationFactor() const noexcept { return terminationGain; }
    double drivePercent() const noexcept { return percent; }
    double driveTarget() const noexcept { return driveGoal; }
    double smoothedDrive() const noexcept { return driveNow; }
    bool isEnabled() const noexcept { return enabled; }
    double rampPosition() const noexcept { return ramp.position; }
    double sampleRate() const noexcept { return fs; }
    int subSteps() const noexcept { return steps; }
    std::uint64_t seed() const noexcept { return seedValue; }
    double spread() const noexcept { return spreadValue; }
    bool isSeeded() const noexcept { return seeded; }
    bool isPrepared() const noexcept { return prepared; }

private:
    void beginStageSample (double left, double right, SampleInFlight& sample) noexcept;
    void applyRailSide (const RailSide& side, SampleInFlight& sample) noexcept;
    void beginCores (SampleInFlight& sample) noexcept;
    void runUnpaired (SampleInFlight& sample) noexcept;
    void finishStageSample (const SampleInFlight& sample, double yL, double yR, double& left, double& right) noexcept;
    void applyCircuitScales() noexcept;
    void redrawTolerances() noexcept;

    int stageRole = 0;
    PendingSetting<int> modelSetting;
    int circuitIndex = 2;
    bool circuitSet = false;
    PendingSetting<int> terminationSetting;
    double terminationGain = 1.0;
    double modelGain = transformerModelGain (0);

    TransformerCore cores[2];
    TransformerCore::PairConstants pairConstants;
    TransformerCore::PairState pairState;
    bool pairStateHeld = false;

    double fs = 48000.0;
    int steps = 4;

    std::uint64_t seedValue = 0;
    double spreadValue = 1.0;
    bool seeded = false;

    double percent = 100.0;
    double driveGoal = 1.0;
    double driveNow = 1.0;
    double driveCoefficient = 1.0;
    double coreDriveSent = -1.0; // the drive last given to the cores (they keep it)

    bool prepared = false;
    bool enabled = true;
    EnableRamp ramp;

    double dryLowLeft = 0.0, dryLowRight = 0.0; // the 5 Hz high-pass of an output transformer's dry path
    double dryCoefficient = 0.0;

    double supplyRatioLeft = 1.0, supplyRatioRight = 1.0;
    double supplyCoefficient = 1.0;
    bool supplyInitialised = false;
};

// Everything of a sample before the cores that reads or feeds the rail: the drive's glide, the
// supply, the ramp and the current. Run in the caller's per-sample loop, so here to be inlined.
VELMAR_KERNEL_INLINE TransformerStage::RailSide TransformerStage::drawFromRail (double inLeft, double inRight) noexcept
{
    RailSide side;
    side.inLeft = inLeft;
    side.inRight = inRight;

    driveNow += (driveGoal - driveNow) * driveCoefficient;
    side.coreDrive = driveNow * (stageRole == 1 ? 0.88 : 1.14);

    side.supplied = rail != nullptr && rail->positiveNominal() > 0.0;
    if (side.supplied)
    {
        const double inverseNominal = 1.0 / rail->positiveNominal();
        const double rL = rail->positiveRailLeft() * inverseNominal;
        const double rR = rail->positiveRailRight() * inverseNominal;
        if (smoothSupply && supplyInitialised)
        {
            supplyRatioLeft += (rL - supplyRatioLeft) * supplyCoefficient;
            supplyRatioRight += (rR - supplyRatioRight) * supplyCoefficient;
        }
        else
        {
            supplyRatioLeft = rL;
            supplyRatioRight = rR;
            supplyInitialised = true;
        }
        side.supplyLeft = (clampTo (supplyRatioLeft, 0.9, 1.05) - 1.0) * 12.0 + 1.0;
        side.supplyRight = (clampTo (supplyRatioRight, 0.9, 1.05) - 1.0) * 12.0 + 1.0;
    }

    const double r = ramp.advance (enabled);
    side.ramp = r;
    if (r > 0.0)
    {
        const double magnitude = ((std::abs (inLeft) + std::abs (inRight)) * driveNow * 0.02 + 0.01) * r;
        const double signedCurrent = (inLeft + inRight) * driveNow * r * 0.02;
        if (deferCurrent)
        {
            deferredCurrent = magnitude;
            deferredSignedCurrent = signedCurrent;
        }
        else if (side.supplied)
        {
            rail->addCurrent (magnitude, signedCurrent);
        }
    }
    else
    {
        deferredCurrent = deferredSignedCurrent = 0.0;
    }
    return side;
}

} // namespace velmar::circuits
