#pragma once

#include "circuits/DspPrimitives.h"
#include "circuits/DynamicsStageParts.h"
#include "circuits/SupplyRailModel.h"

#include <cstdint>

namespace velmar::circuits
{

// The main, full-band compressor ("compressor-"): the signal, raised by a +7 dB calibration, runs
// through the selected compressor model (whose gain element and saturation colour it), is lowered
// again and mixed linearly with the dry signal by the parallel amount after make-up and auto-gain.
// The crossover is the corner of the models' sidechain high pass. A threshold at the top of the
// range (5.9 dB) bypasses the model; make-up still applies.
// Easy to get wrong: in bypass the model's last readings and its rail current must not linger, and
// the snapped parameter value of 5.9 dB is 5.89999962, so the bypass compares against 5.85.
class CompressorStage
{
public:
    static constexpr int numModels = CompressorModelBank::numModels;
    static constexpr double calibrationGain = 2.2387211385683394; // +7 dB
    static constexpr double bypassThreshold = 5.85;               // half a 0.1 dB step below 5.9

    CompressorStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;
    void setSeed (std::uint64_t seed, double spread) noexcept;

    // Continuous settings, clamped: threshold -18..6 dB, crossover 20..400 Hz, attack 0.1..500 ms,
    // release 50..8000 ms, ratio 1..20, make-up -12..12 dB, parallel 0..1.
    void setThreshold (double dB) noexcept;
    void setCrossover (double hz) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setRatio (double ratio) noexcept;
    void setMakeup (double dB) noexcept;
    void setParallel (double amount) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    // Discrete settings: pending, then applied at once. The limiter flag belongs to the "Amok"
    // model and takes effect there at once, whichever model is active.
    void setModel (int model) noexcept; // 0 "SLL", 1 "Nevy", 2 "Amok", 3 "Maney", 4 "APY"
    void setSoft (bool soft) noexcept;
    void setLink (bool link) noexcept;
    void setNoiseEnabled (bool noise) noexcept;
    void setAmokLimiter (bool limiter) noexcept;
    void applyPendingChanges() noexcept;

    // Caps the models' attack at 1 ms while a model switch or a load transition settles.
    void setFastAttack (bool fast) noexcept;

    void setSupplyRail (SupplyRailModel* newRail) noexcept { rail = newRail; }

    // Device age, routed to the models that have VCA cells or noise.
    void setNoiseGain (double gain) noexcept { models.setNoiseGain (gain); }
    void setAgeing (double amount, double secondOrder, double wander) noexcept { models.setAgeing (amount, secondOrder, wander); }

    void captureSettingsFingerprint() noexcept;
    void limitAutoGainAfterChange() noexcept;
    std::uint64_t settingsHash (bool withAutoGain) const noexcept;

    double autoGainMemory() const noexcept { return autoGainFollower.level; }
    void setAutoGainMemory (double level) noexcept { autoGainFollower.level = level; }

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const CompressorStage& live) noexcept;

    void processSample (double& left, double& right, int ignored = 0) noexcept;
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    // Readers (discrete settings as their effective values).
    int model() const noexcept { return modelSetting.effective(); }
    bool isSoft() const noexcept { return softSetting.effective(); }
    bool isLinked() const noexcept { return linkSetting.effective(); }
    bool isNoiseEnabled() const noexcept { return noiseSetting.effective(); }
    bool isAmokLimiterOn() const noexcept { return amokLimiterSetting.effective(); }
    bool isFastAttack() const noexcept { return fastAttack; }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    bool isBypassed() const noexcept { return thresholdValue >= bypassThreshold; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double threshold() const noexcept { return thresholdValue; }
    double thresholdCurrent() const noexcept { return thresholdControl.current; }
    double crossover() const noexcept { return crossoverValue; }
    double crossoverPassed() const noexcept { return crossoverControl.passed; } // the models' corner
    double attack() const noexcept { return attackValue; }
    double modelAttack() const noexcept { return attackForModels; }
    double release() const noexcept { return releaseValue; }
    double ratio() const noexcept { return ratioValue; }
    double makeup() const noexcept { return makeupDb; }
    double makeupGain() const noexcept { return makeupGainCurrent; }
    double parallel() const noexcept { return parallelControl.target; }
    const CompressorModelBank& modelBank() const noexcept { return models; }
    CompressorModelBank& modelBank() noexcept { return models; }

    // The reduction (dB, 0 in bypass), and the active model's channel readings.
    double gainReduction() const noexcept { return currentReduction; }
    double leftGainReduction() const noexcept { return models.leftGainReduction (modelSetting.current); }
    double rightGainReduction() const noexcept { return models.rightGainReduction (modelSetting.current); }

    // Written by the processor: the level-matching switch ("output-autogain"), and the shadow's
    // "adds no current to the rail".
    bool autoGain = false;
    bool suppressCurrent = false;

private:
    template <typename Model> void processWith (Model& model, double& left, double& right) noexcept;
    template <typename Sample> void runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept;

    void computeCoefficients() noexcept;
    void pushSettingsToModels() noexcept;
    void settleAfterFirstPreparation() noexcept;

    CompressorModelBank models;
    double rate = 48000.0;

    double thresholdValue = -6.0;
    double crossoverValue = 120.0;
    double attackValue = 10.0;
    double attackForModels = 10.0;
    bool fastAttack = false;
    double releaseValue = 200.0;
    double ratioValue = 4.0;

    double makeupDb = 0.0;            // the target
    double makeupDbOfGainTarget = 0.0; // the dB value the linear target was computed for
    double makeupGainTarget = 1.0;
    double makeupGainCurrent = 1.0;   // smoothed as a linear gain
    OnePoleSmoother parallelControl;  // 30 ms, shares the make-up coefficient
    double amountSmoothing = 0.0;

    SteppedSmoother thresholdControl; // 5 ms, handed on in 0.05 dB steps
    SteppedSmoother crossoverControl; // 20 ms, handed on in 1 Hz steps

    bool enabled = true;
    EnableRamp ramp;

    PendingSetting<int> modelSetting { 0, 0, false };
    PendingSetting<bool> softSetting { true, true, false };
    PendingSetting<bool> linkSetting { true, true, false };
    PendingSetting<bool> noiseSetting { true, true, false };
    PendingSetting<bool> amokLimiterSetting { true, true, false };

    double currentReduction = 0.0;
    AutoGainFollower autoGainFollower;
    bool prepared = false;
    SupplyRailModel* rail = nullptr;
};

} // namespace velmar::circuits
