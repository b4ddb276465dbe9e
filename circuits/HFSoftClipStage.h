#pragma once

#include "circuits/DspPrimitives.h"
#include "circuits/DynamicsStageParts.h"
#include "circuits/GainComputer.h"
#include "circuits/SupplyRailModel.h"
#include "circuits/TriodeStage.h"

#include <cstdint>

namespace velmar::circuits
{

// The "Tube" clipper: a pair of type-1 triodes, driven harder as the threshold falls (drive
// 10^((6 - T) / 20), 1..8), the drive beyond the triodes' input gain of 2 applied ahead of them.
// Easy to get wrong: the output combines a cubic of the input with the (inverted) triode output
// divided by the pre-gain ratio, so a hotter drive does not simply raise the level.
class TubeClipPair
{
public:
    TubeClipPair() noexcept;

    void prepare (double sampleRate, int subSteps) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept;
    void setThreshold (double dB) noexcept;
    void setOutputGain (double dB) noexcept; // -12..12

    void processSample (double& left, double& right) noexcept;

    double drive() const noexcept { return driveValue; }
    double preGainRatio() const noexcept { return preGain; }
    double outputGain() const noexcept { return output; }
    const TriodeStage& leftTriode() const noexcept { return triodeLeft; }
    const TriodeStage& rightTriode() const noexcept { return triodeRight; }

private:
    TriodeStage triodeLeft, triodeRight;
    double rate = 48000.0;
    bool prepared = false;
    double driveValue = 1.0;
    double preGain = 1.0; // drive / triode input gain
    double output = 1.0;
};

// The "DPX" clipper: a fast soft-knee peak limiter (0.05 ms attack, 50 ms release, ratio 50, 3 dB
// knee, 10 dB below the stage threshold) with a small even-order colour.
// Easy to get wrong: the reduction follows the computed one through its own 0.3 ms smoothing, so a
// transient passes its first fraction of a millisecond almost untouched.
class DpxSoftKneeLimiter
{
public:
    DpxSoftKneeLimiter() noexcept { prepare (48000.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setThreshold (double dB) noexcept;
    void setOutputGain (double dB) noexcept; // -12..12

    void processSample (double& left, double& right) noexcept;

    double reduction() const noexcept { return reductionDb; }
    double outputGain() const noexcept { return output; }
    const GainComputer& computer() const noexcept { return gainComputer; }

private:
    double rate = 48000.0;
    bool prepared = false;
    EnvelopeDetector detectorLeft { 0.05, 50.0, 10.0, false };
    EnvelopeDetector detectorRight { 0.05, 50.0, 10.0, false };
    GainComputer gainComputer { -6.0, 50.0, true, 3.0 };
    double output = 1.0;
    double reductionDb = 0.0;
    double reductionSmoothing = 0.0; // about 0.3 ms
};

// The high-frequency soft clipper ("hfsoftclip-"): it never clips the audio path. A high-passed,
// +1 dB copy of the input runs through a clipper model; the band's power before and after it (or,
// for "Tube", the band's input power through a fixed measurement curve) gives a reduction in dB,
// and a high shelf at the crossover applies make-up minus that reduction, scaled by the parallel
// amount, to the full band.
// Easy to get wrong: the model runs even in bypass (threshold 5.9 dB and up), only the measurement
// reads 0; and the snapped parameter value of 5.9 dB is 5.89999962, so the bypass compares
// against 5.85.
class HFSoftClipStage
{
public:
    static constexpr int numModels = 2; // 0 "Tube", 1 "DPX"
    static constexpr double sidechainCalibration = 1.1220184543019633; // +1 dB
    static constexpr double bypassThreshold = 5.85;                    // half a 0.1 dB step below 5.9
    static constexpr double tubeReductionCap = 10.4;                   // dB

    HFSoftClipStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;
    void setSeed (std::uint64_t seed, double spread) noexcept;

    // Continuous settings, clamped: threshold -18..6 dB, crossover 6000..20000 Hz, make-up
    // -12..12 dB, parallel 0..1.
    void setThreshold (double dB) noexcept;
    void setCrossover (double hz) noexcept;
    void setMakeup (double dB) noexcept;
    void setParallel (double amount) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    // Discrete settings: pending, then applied at once. Soft is kept and fingerprinted only.
    void setModel (int model) noexcept;
    void setSoft (bool soft) noexcept;
    void setPostComp (bool postComp) noexcept;
    void setLink (bool link) noexcept;
    void applyPendingChanges() noexcept;

    void setSupplyRail (SupplyRailModel* newRail) noexcept { rail = newRail; }

    void captureSettingsFingerprint() noexcept;
    void limitAutoGainAfterChange() noexcept;
    std::uint64_t settingsHash (bool withAutoGain) const noexcept;

    double autoGainMemory() const noexcept { return autoGainFollower.level; }
    void setAutoGainMemory (double level) noexcept { autoGainFollower.level = level; }

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const HFSoftClipStage& live) noexcept;

    void processSample (double& left, double& right) noexcept;
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    // Readers (discrete settings as their effective values).
    int model() const noexcept { return modelSetting.effective(); }
    bool isSoft() const noexcept { return softSetting.effective(); }
    bool isPostComp() const noexcept { return postCompSetting.effective(); }
    bool isLinked() const noexcept { return linkSetting.effective(); }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    bool isBypassed() const noexcept { return thresholdValue >= bypassThreshold; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double threshold() const noexcept { return thresholdValue; }
    double crossover() const noexcept { return crossoverValue; }
    double crossoverApplied() const noexcept { return crossoverControl.passed; }
    double makeup() const noexcept { return makeupControl.target; }
    double parallel() const noexcept { return parallelControl.target; }
    double leftShelfGain() const noexcept { return shelves.designedLeft; }
    double rightShelfGain() const noexcept { return shelves.designedRight; }
    const TubeClipPair& tubePair() const noexcept { return tube; }
    const DpxSoftKneeLimiter& limiter() const noexcept { return dpx; }
    const GainComputer& measurementComputer() const noexcept { return measurement; }

    // The reported reductions (dB, 0 in bypass).
    double gainReduction() const noexcept { return reductionOverall; }
    double leftGainReduction() const noexcept { return reductionLeft; }
    double rightGainReduction() const noexcept { return reductionRight; }

    // Written by the processor: the level-matching switch ("output-autogain"), and the shadow's
    // "adds no current to the rail".
    bool autoGain = false;
    bool suppressCurrent = false;

private:
    template <typename Clipper> void processWith (Clipper& clipper, double& left, double& right) noexcept;
    template <typename Clipper> double measure (double inputPower, double outputPower, double channels, double offset) const noexcept;
    template <typename F> void visitModel (F&& f) noexcept;
    template <typename Sample> void runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept;

    double follow (double reduction, double target) const noexcept
    {
        return reduction + (target - reduction) * (target > reduction ? reductionAttack : reductionRelease);
    }

    TubeClipPair tube;
    DpxSoftKneeLimiter dpx;
    SidechainFilterPair sidechain;
    ReductionShelves shelves;
    double rate = 48000.0;
    bool prepared = false;

    double thresholdValue = -6.0;
    SteppedSmoother thresholdControl; // 5 ms, handed on in 0.05 dB steps
    double crossoverValue = 8000.0;
    SteppedSmoother crossoverControl; // 20 ms, handed on in 1 Hz steps
    OnePoleSmoother makeupControl;    // 30 ms, dB
    OnePoleSmoother parallelControl;  // 30 ms

    bool enabled = true;
    EnableRamp ramp;

    PendingSetting<int> modelSetting { 0, 0, false };
    PendingSetting<bool> softSetting { true, true, false };
    PendingSetting<bool> postCompSetting { false, false, false };
    PendingSetting<bool> linkSetting { true, true, false };

    // Smoothed (and reported) reductions, dB: 1 ms attack, 400 ms release.
    double reductionOverall = 0.0, reductionLeft = 0.0, reductionRight = 0.0;
    double reductionAttack = 0.0, reductionRelease = 0.0;
    GainComputer measurement { -6.0, 4.0, true, 6.0 };

    // Band power before and after the model: linked, then per channel (5 ms).
    double inputPower = 0.0, outputPower = 0.0;
    double leftInputPower = 0.0, leftOutputPower = 0.0, rightInputPower = 0.0, rightOutputPower = 0.0;
    double powerSmoothing = 0.0;

    AutoGainFollower autoGainFollower;
    SupplyRailModel* rail = nullptr;
};

} // namespace velmar::circuits
