#pragma once

#include "circuits/DspPrimitives.h"
#include "circuits/DynamicsStageParts.h"
#include "circuits/SupplyRailModel.h"

#include <cstdint>

namespace velmar::circuits
{

// What tells the low-band and the high-band compressor apart.
struct BandCompressorTraits
{
    bool highBand = false;          // high-pass sidechain and high shelf, else low pass and low shelf
    double crossover = 100.0;       // defaults
    double attack = 30.0;
    double release = 300.0;
    double ratio = 3.0;
    double crossoverMin = 40.0;     // crossover clamp
    double crossoverMax = 250.0;
    double calibration = 2.2387211385683394;      // sidechain gain
    double maneyCalibration = 2.2387211385683394; // sidechain gain while model 3 ("Maney") is active
    std::uint32_t seedSalt = 20913;
    double levelCurrent = 0.006;    // rail current per unit of signal, of reduction (dB), idle
    double reductionCurrent = 0.015;
    double idleCurrent = 0.008;
};

// A band compressor that never splits the audio path: a band-limited, calibrated copy of the input
// drives one of the five compressor models, and the model's reduction (with make-up, auto-gain and
// the parallel amount, which scales the gain in dB) sets a shelf at the crossover through which the
// full band passes; the model's own audio is thrown away.
// Easy to get wrong: the models keep running while the stage is switched off (so a switch back on
// finds them settled), but then nothing reaches the output or the rail.
class BandCompressorStage
{
public:
    static constexpr int numModels = CompressorModelBank::numModels;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;
    void setSeed (std::uint64_t seed, double spread) noexcept;

    // Continuous settings, clamped: threshold -18..6 dB, crossover by band, attack 0.1..500 ms,
    // release 50..8000 ms, ratio 1..20, make-up -12..12 dB, parallel 0..1.
    void setThreshold (double dB) noexcept;
    void setCrossover (double hz) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setRatio (double ratio) noexcept;
    void setMakeup (double dB) noexcept;
    void setParallel (double amount) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    // Discrete settings: pending, then applied at once.
    void setModel (int model) noexcept; // 0 "SLL", 1 "Nevy", 2 "Amok", 3 "Maney", 4 "APY"
    void setSoft (bool soft) noexcept;
    void setPostComp (bool postComp) noexcept;
    void setLink (bool link) noexcept;
    void setNoiseEnabled (bool noise) noexcept;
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

    // The auto-gain state word the processor keeps across a warm-up or a release.
    double autoGainMemory() const noexcept { return autoGainFollower.level; }
    void setAutoGainMemory (double level) noexcept { autoGainFollower.level = level; }

    void processSample (double& left, double& right) noexcept;
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    // Readers (discrete settings as their effective values).
    int model() const noexcept { return modelSetting.effective(); }
    bool isSoft() const noexcept { return softSetting.effective(); }
    bool isPostComp() const noexcept { return postCompSetting.effective(); }
    bool isLinked() const noexcept { return linkSetting.effective(); }
    bool isNoiseEnabled() const noexcept { return noiseSetting.effective(); }
    bool isFastAttack() const noexcept { return fastAttack; }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double threshold() const noexcept { return thresholdValue; }
    double thresholdCurrent() const noexcept { return thresholdControl.current; }
    double crossover() const noexcept { return crossoverValue; }
    double crossoverTarget() const noexcept { return crossoverControl.target; }
    double crossoverApplied() const noexcept { return crossoverControl.passed; }
    double attack() const noexcept { return attackValue; }
    double modelAttack() const noexcept { return attackForModels; } // what the models were given
    double release() const noexcept { return releaseValue; }
    double ratio() const noexcept { return ratioValue; }
    double makeup() const noexcept { return makeupControl.target; }
    double parallel() const noexcept { return parallelControl.target; }
    double sidechainCalibration() const noexcept { return calibration; }
    double sidechainCorner() const noexcept { return cornerFor (crossoverControl.passed); }
    double leftShelfGain() const noexcept { return shelves.designedLeft; }
    double rightShelfGain() const noexcept { return shelves.designedRight; }
    const BandCompressorTraits& traits() const noexcept { return band; }
    const CompressorModelBank& modelBank() const noexcept { return models; }
    CompressorModelBank& modelBank() noexcept { return models; }

    // The reduction as last reported by the model (dB), and the active model's channel readings.
    double gainReduction() const noexcept { return currentReduction; }
    double leftGainReduction() const noexcept { return models.leftGainReduction (modelSetting.current); }
    double rightGainReduction() const noexcept { return models.rightGainReduction (modelSetting.current); }

    // Written by the processor: the level-matching switch ("output-autogain"), and the shadow's
    // "adds no current to the rail".
    bool autoGain = false;
    bool suppressCurrent = false;

protected:
    explicit BandCompressorStage (const BandCompressorTraits& traits) noexcept;

    // The whole state of the live stage, except this stage's own current suppression.
    void copyBandStateFrom (const BandCompressorStage& live) noexcept;

private:
    template <typename Model> void processWith (Model& model, double& left, double& right) noexcept;
    template <typename Sample> void runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept;

    double cornerFor (double crossoverHz) const noexcept;
    double calibrationFor (int model) const noexcept;
    void pushSettingsToModels() noexcept;
    void applyCrossover (double hz) noexcept;

    BandCompressorTraits band;
    CompressorModelBank models;
    SidechainFilterPair sidechain;
    ReductionShelves shelves;
    double rate = 48000.0;
    bool prepared = false;

    double thresholdValue = -6.0;
    SteppedSmoother thresholdControl;  // 5 ms, handed on in 0.05 dB steps
    double crossoverValue = 100.0;
    SteppedSmoother crossoverControl;  // 20 ms, handed on in 1 Hz steps
    double attackValue = 30.0;
    double attackForModels = 30.0;
    bool fastAttack = false;
    double releaseValue = 300.0;
    double ratioValue = 3.0;
    OnePoleSmoother makeupControl;     // 30 ms, dB
    OnePoleSmoother parallelControl;   // 30 ms

    bool enabled = true;
    EnableRamp ramp;

    PendingSetting<int> modelSetting { 0, 0, false };
    PendingSetting<bool> softSetting { true, true, false };
    PendingSetting<bool> postCompSetting { false, false, false };
    PendingSetting<bool> linkSetting { true, true, false };
    PendingSetting<bool> noiseSetting { true, true, false };

    double calibration = 2.2387211385683394;
    double currentReduction = 0.0;
    AutoGainFollower autoGainFollower;
    SupplyRailModel* rail = nullptr;
};

// The low-band compressor ("subcomp-"): low-pass sidechain and low shelf, 40..250 Hz.
class SubCompressorStage : public BandCompressorStage
{
public:
    static BandCompressorTraits defaultTraits() noexcept;

    SubCompressorStage() noexcept : BandCompressorStage (defaultTraits()) {}

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const SubCompressorStage& live) noexcept { copyBandStateFrom (live); }
};

// The high-band compressor ("hfcomp-"): high-pass sidechain and high shelf, 6..20 kHz; its attack
// is stretched (soft) or shortened (hard) before it reaches the models.
class HfCompressorStage : public BandCompressorStage
{
public:
    static BandCompressorTraits defaultTraits() noexcept;

    HfCompressorStage() noexcept : BandCompressorStage (defaultTraits()) {}

    void copyStateFrom (const HfCompressorStage& live) noexcept { copyBandStateFrom (live); }
};

} // namespace velmar::circuits
