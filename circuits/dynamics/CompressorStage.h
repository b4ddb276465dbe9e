#pragma once

#include "circuits/dynamics/DynamicsStageBase.h"

#include <cstdint>

namespace velmar::circuits
{

// The main, full-band compressor ("compressor-"): the signal, raised by a +7 dB calibration, runs
// through the selected compressor model (whose gain element and saturation colour it), is lowered
// again and mixed linearly with the dry signal by the parallel amount after make-up and auto-gain.
// The crossover is the corner of the models' sidechain high pass. A threshold at the top of the
// range (5.9 dB) bypasses the model; make-up still applies.
// Easy to get wrong: in bypass the model's last readings (and so the reduction part of the rail
// current) must not linger, while the level and idle current is still drawn; and the snapped
// parameter value of 5.9 dB is 5.89999962, so the bypass compares against 5.85.
class CompressorStage : public CompressorBankStage<CompressorStage>
{
public:
    static constexpr int numModels = CompressorModelBank::numModels;
    static constexpr double calibrationGain = 2.2387211385683394; // +7 dB
    static constexpr double bypassThreshold = 5.85;               // half a 0.1 dB step below 5.9

    CompressorStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;

    // The limiter flag belongs to the "Amok" model and takes effect there at once, whichever model
    // is active.
    void setAmokLimiter (bool limiter) noexcept { request (amokLimiterSetting, limiter); }
    void applyPendingChanges() noexcept;

    std::uint64_t settingsHash (bool withAutoGain) const noexcept
    {
        return compressorFingerprint (amokLimiterSetting.effective(), withAutoGain);
    }

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const CompressorStage& live) noexcept { copyKeepingSuppression (live); }

    void processSample (double& left, double& right, int = 0) noexcept { CompressorBankStage::processSample (left, right); }

    bool isAmokLimiterOn() const noexcept { return amokLimiterSetting.effective(); }
    bool isBypassed() const noexcept { return thresholdValue >= bypassThreshold; }
    double crossoverPassed() const noexcept { return crossoverControl.passed; } // the models' corner
    double makeupGain() const noexcept { return makeupGainCurrent; }

private:
    friend DynamicsStageBase<CompressorStage>;

    template <typename Model> Lane2 processWith (Model& model, Lane2 in) noexcept;
    void passCrossover (double hz) noexcept { models.setSidechainHighPass (hz); }
    bool advanceMakeup() noexcept;
    void pushSettings() noexcept;
    void settle() noexcept;

    // Make-up glides as a linear gain towards 10^(target / 20), recomputed when the target moves.
    double makeupDbOfGainTarget = 0.0;
    double makeupGainTarget = 1.0;
    double makeupGainCurrent = 1.0;

    PendingSetting<bool> amokLimiterSetting { true, true, false };
};

} // namespace velmar::circuits
