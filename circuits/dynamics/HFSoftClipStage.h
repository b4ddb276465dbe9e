#pragma once

#include "circuits/dynamics/DynamicsStageBase.h"
#include "circuits/dynamics/GainComputer.h"
#include "circuits/devices/TriodeStage.h"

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

    void processSample (Lane2& io) noexcept;
    void processSample (double& left, double& right) noexcept
    {
        Lane2 io (left, right);
        processSample (io);
        left = io.left();
        right = io.right();
    }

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
    double inputScale = 1.0 / 60.0;  // pre-gain / 60, into the triodes
    double triodeScale = 225.0;      // 225 / pre-gain, out of them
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

    void processSample (Lane2& io) noexcept
    {
        const Lane2 envelope = detectors.processPeak (abs (io));
        const double h = reductionAtLevel (gainComputer, largerLane (envelope));
        reductionDb += reductionSmoothing * (h - reductionDb);
        const double g = reductionToGain (reductionDb) * output;
        io = io * g + (0.016 * io) * io;
    }
    void processSample (double& left, double& right) noexcept
    {
        Lane2 io (left, right);
        processSample (io);
        left = io.left();
        right = io.right();
    }

    double reduction() const noexcept { return reductionDb; }
    double outputGain() const noexcept { return output; }
    const GainComputer& computer() const noexcept { return gainComputer; }

private:
    double rate = 48000.0;
    bool prepared = false;
    EnvelopeDetectorPair detectors { 0.05, 50.0, 10.0, false };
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
class HFSoftClipStage : public DynamicsStageBase<HFSoftClipStage>
{
public:
    static constexpr int numModels = 2; // 0 "Tube", 1 "DPX"
    static constexpr double sidechainCalibration = 1.1220184543019633; // +1 dB
    static constexpr double bypassThreshold = 5.85;                    // half a 0.1 dB step below 5.9
    static constexpr double tubeReductionCap = 10.4;                   // dB

    static int clampModel (int model) noexcept { return model <= 0 ? 0 : 1; }

    HFSoftClipStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept { snapControls(); }
    void setSeed (std::uint64_t seed, double spread) noexcept;

    // The make-up acts on the shelf; the models' own output stays at unity.
    void setMakeup (double dB) noexcept;

    // Soft is kept and fingerprinted only; post-comp places the stage.
    void setPostComp (bool postComp) noexcept { request (postCompSetting, postComp); }
    void applyPendingChanges() noexcept;

    std::uint64_t settingsHash (bool withAutoGain) const noexcept;

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const HFSoftClipStage& live) noexcept { copyKeepingSuppression (live); }

    bool isPostComp() const noexcept { return postCompSetting.effective(); }
    bool isBypassed() const noexcept { return thresholdValue >= bypassThreshold; }
    double leftShelfGain() const noexcept { return band.shelves.designedLeft; }
    double rightShelfGain() const noexcept { return band.shelves.designedRight; }
    const TubeClipPair& tubePair() const noexcept { return tube; }
    const DpxSoftKneeLimiter& limiter() const noexcept { return dpx; }
    const GainComputer& measurementComputer() const noexcept { return measurement; }

    // The reported reductions (dB, 0 in bypass).
    double gainReduction() const noexcept { return reductionOverall; }
    double leftGainReduction() const noexcept { return reductionLeft; }
    double rightGainReduction() const noexcept { return reductionRight; }

private:
    friend DynamicsStageBase<HFSoftClipStage>;

    template <typename Clipper> Lane2 processWith (Clipper& clipper, Lane2 in) noexcept;
    template <typename Clipper> double measure (double inputPower, double outputPower, double channels, double offset) const noexcept;

    template <typename F, typename... Args>
    decltype (auto) visitActive (F&& f, Args... args) noexcept
    {
        if (modelSetting.current == 0)
            return f (tube, args...);
        return f (dpx, args...);
    }

    void passThreshold (double dB) noexcept
    {
        tube.setThreshold (dB);
        dpx.setThreshold (dB);
    }
    void passCrossover (double hz) noexcept { band.setFrequency (hz); }

    double follow (double reduction, double target) const noexcept
    {
        return reduction + (target - reduction) * (target > reduction ? reductionAttack : reductionRelease);
    }

    TubeClipPair tube;
    DpxSoftKneeLimiter dpx;
    ShelvedBand band;
    PendingSetting<bool> postCompSetting { false, false, false };

    // Smoothed (and reported) reductions, dB: 1 ms attack, 400 ms release.
    double reductionOverall = 0.0, reductionLeft = 0.0, reductionRight = 0.0;
    double reductionAttack = 0.0, reductionRelease = 0.0;
    GainComputer measurement { -6.0, 4.0, true, 6.0 };

    // Band power before and after the model: linked, then per channel (5 ms).
    double inputPower = 0.0, outputPower = 0.0;
    double leftInputPower = 0.0, leftOutputPower = 0.0, rightInputPower = 0.0, rightOutputPower = 0.0;
    double powerSmoothing = 0.0;
};

} // namespace velmar::circuits
