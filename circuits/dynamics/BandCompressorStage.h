#pragma once

#include "circuits/dynamics/DynamicsStageBase.h"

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
    double attackScaleSoft = 1.0;   // the attack the models get, by the soft switch
    double attackScaleHard = 1.0;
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
// full band passes; the model's own audio is thrown away (feed-forward models do not even make it).
// Easy to get wrong: the models keep running while the stage is switched off (so a switch back on
// finds them settled), but then nothing reaches the output or the rail.
class BandCompressorStage : public CompressorBankStage<BandCompressorStage>
{
public:
    static constexpr int numModels = CompressorModelBank::numModels;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept { snapControls(); }

    void setPostComp (bool postComp) noexcept { request (postCompSetting, postComp); }
    void applyPendingChanges() noexcept;

    std::uint64_t settingsHash (bool withAutoGain) const noexcept
    {
        return compressorFingerprint (postCompSetting.effective(), withAutoGain);
    }

    bool isPostComp() const noexcept { return postCompSetting.effective(); }
    double sidechainCalibration() const noexcept { return calibration; }
    double sidechainCorner() const noexcept { return cornerFor (crossoverControl.passed); }
    double leftShelfGain() const noexcept { return band.shelves.designedLeft; }
    double rightShelfGain() const noexcept { return band.shelves.designedRight; }
    const BandCompressorTraits& traits() const noexcept { return bandTraits; }

protected:
    explicit BandCompressorStage (const BandCompressorTraits& traits) noexcept;

private:
    friend DynamicsStageBase<BandCompressorStage>;

    template <typename Model> Lane2 processWith (Model& model, Lane2 in) noexcept;
    void passCrossover (double hz) noexcept;

    // The models' sidechain high pass: half the crossover, at most 400 Hz in the high band.
    double cornerFor (double crossoverHz) const noexcept
    {
        const double half = 0.5 * crossoverHz;
        return bandTraits.highBand && half > 400.0 ? 400.0 : half;
    }

    BandCompressorTraits bandTraits;
    ShelvedBand band;
    PendingSetting<bool> postCompSetting { false, false, false };
    double calibration = 2.2387211385683394;
};

// The low-band compressor ("subcomp-"): low-pass sidechain and low shelf, 40..250 Hz.
class SubCompressorStage : public BandCompressorStage
{
public:
    static BandCompressorTraits defaultTraits() noexcept { return {}; }

    SubCompressorStage() noexcept : BandCompressorStage (defaultTraits()) {}

    // A shadow continues exactly where the live stage is but keeps its own current suppression.
    void copyStateFrom (const SubCompressorStage& live) noexcept { copyKeepingSuppression (live); }
};

// The high-band compressor ("hfcomp-"): high-pass sidechain and high shelf, 6..20 kHz; its attack
// is stretched (soft) or shortened (hard) before it reaches the models.
class HfCompressorStage : public BandCompressorStage
{
public:
    static BandCompressorTraits defaultTraits() noexcept;

    HfCompressorStage() noexcept : BandCompressorStage (defaultTraits()) {}

    void copyStateFrom (const HfCompressorStage& live) noexcept { copyKeepingSuppression (live); }
};

} // namespace velmar::circuits
