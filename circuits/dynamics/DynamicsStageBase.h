#pragma once

// The controls and plumbing the compressor-type stages share, written once for the low- and
// high-band compressors, the main compressor and the HF soft clipper. Each stage derives from the
// base of its kind with itself as the template argument (no virtual call), and provides:
//
//   static int clampModel (int)          the model index range
//   applyPendingChanges ()               the discrete settings of its own, after the shared ones
//   settingsHash (bool), gainReduction() for the fingerprints around load transitions
//   visitActive (f)                      f (active model), chosen once per sample or per buffer
//   processWith (model, x)               one stereo sample through that model, returned
//   passThreshold (dB), passCrossover (Hz)  where a glided setting goes when it has moved enough
//
// Everything here is a plain value, so a stage stays trivially copyable (a shadow copy is an
// assignment).

#include "circuits/core/DspPrimitives.h"
#include "circuits/dynamics/DynamicsStageParts.h"
#include "circuits/context/SupplyRailModel.h"

#include <cstdint>

namespace velmar::circuits
{

//==============================================================================
// Threshold, crossover, make-up and parallel targets with their glides, the enable ramp, the model,
// soft and link settings, auto-gain memory, the rail and the shadow's current suppression.
// Easy to get wrong: the threshold and crossover reach their consumers only in steps (0.05 dB,
// 1 Hz), so a reader of what a consumer holds must look at `passed`, not at `current`.
template <typename Stage>
class DynamicsStageBase
{
public:
    // Continuous settings, clamped: threshold -18..6 dB, crossover to the stage's range, make-up
    // -12..12 dB, parallel 0..1.
    void setThreshold (double dB) noexcept
    {
        thresholdValue = clampTo (dB, -18.0, 6.0);
        thresholdControl.target = thresholdValue;
        wakeControls();
    }
    void setCrossover (double hz) noexcept
    {
        crossoverValue = clampTo (hz, crossoverMin, crossoverMax);
        crossoverControl.target = crossoverValue;
        wakeControls();
    }
    void setMakeup (double dB) noexcept
    {
        makeupControl.target = clampTo (dB, -12.0, 12.0);
        wakeControls();
    }
    void setParallel (double amount) noexcept
    {
        parallelControl.target = clampTo (amount, 0.0, 1.0);
        wakeControls();
    }
    void setEnabled (bool shouldBeEnabled) noexcept
    {
        enabled = shouldBeEnabled;
        wakeControls();
    }

    // Discrete settings: pending, then applied at once.
    void setModel (int model) noexcept { request (modelSetting, Stage::clampModel (model)); }
    void setSoft (bool soft) noexcept { request (softSetting, soft); }
    void setLink (bool link) noexcept { request (linkSetting, link); }

    void setSupplyRail (SupplyRailModel* newRail) noexcept { rail = newRail; }

    // Around a load transition: remember the fingerprint and the reduction, then limit the
    // auto-gain memory if the settings moved.
    void captureSettingsFingerprint() noexcept
    {
        autoGainFollower.capture (self().settingsHash (true), self().gainReduction());
    }
    void limitAutoGainAfterChange() noexcept
    {
        autoGainFollower.limitAfterChange (self().settingsHash (true), self().gainReduction());
    }

    // The auto-gain state word the processor keeps across a warm-up or a release.
    double autoGainMemory() const noexcept { return autoGainFollower.level; }
    void setAutoGainMemory (double level) noexcept { autoGainFollower.level = level; }

    // One stereo sample through the active model. The sample goes in and comes out by value: in
    // the processor's chain every stage waits on the last, and registers pass it on at once where
    // memory would add a store and a load to every stage.
    Lane2 process (Lane2 x) noexcept
    {
        return self().visitActive ([this] (auto& model, Lane2 in) { return self().processWith (model, in); }, x);
    }
    void processSample (double& left, double& right) noexcept { process (Lane2 (left, right)).split (left, right); }
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept { runBuffer (channels, numChannels, numSamples); }
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept { runBuffer (channels, numChannels, numSamples); }

    // Readers (discrete settings as their effective values).
    int model() const noexcept { return modelSetting.effective(); }
    bool isSoft() const noexcept { return softSetting.effective(); }
    bool isLinked() const noexcept { return linkSetting.effective(); }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double threshold() const noexcept { return thresholdValue; }
    double thresholdCurrent() const noexcept { return thresholdControl.current; }
    double crossover() const noexcept { return crossoverValue; }
    double crossoverTarget() const noexcept { return crossoverControl.target; }
    double crossoverApplied() const noexcept { return crossoverControl.passed; } // what the consumers hold
    double makeup() const noexcept { return makeupControl.target; }
    double parallel() const noexcept { return parallelControl.target; }
    bool glidesResting() const noexcept { return controlsResting; } // none moved on the last sample

    // Written by the processor: the level-matching switch ("output-autogain"), and the shadow's
    // "adds no current to the rail".
    bool autoGain = false;
    bool suppressCurrent = false;

protected:
    DynamicsStageBase (double crossoverHz, double crossoverLow, double crossoverHigh) noexcept
        : crossoverValue (crossoverHz), crossoverMin (crossoverLow), crossoverMax (crossoverHigh)
    {
        thresholdControl.jumpTo (thresholdValue);
        crossoverControl.jumpTo (crossoverValue);
        makeupControl.snapTo (0.0);
        parallelControl.snapTo (0.5);
    }

    Stage& self() noexcept { return static_cast<Stage&> (*this); }
    const Stage& self() const noexcept { return static_cast<const Stage&> (*this); }

    template <typename T>
    void request (PendingSetting<T>& setting, const T& value) noexcept
    {
        if (setting.request (value))
            self().applyPendingChanges();
    }

    // The whole state of the live stage, except this stage's own current suppression.
    void copyKeepingSuppression (const Stage& live) noexcept
    {
        const bool ownSuppression = suppressCurrent;
        self() = live;
        suppressCurrent = ownSuppression;
    }

    // Whatever moves a glide's target, value or coefficient outside the sample path calls this.
    void wakeControls() noexcept { controlsResting = false; }

    // rate >= 1000, and the shared coefficients: threshold 5 ms, crossover 20 ms, make-up and
    // parallel 30 ms, auto-gain 6 s, the enable ramp.
    void prepareControls (double sampleRate) noexcept
    {
        wakeControls();
        rate = clampSampleRate (sampleRate);
        thresholdControl.coefficient = onePoleCoefficient (200.0, rate);
        crossoverControl.coefficient = onePoleCoefficient (50.0, rate);
        makeupControl.coefficient = parallelControl.coefficient = onePoleCoefficient (33.333333333333336, rate);
        autoGainFollower.prepare (rate);
        ramp.prepare (rate);
    }

    // The glides jump to their targets, pending settings apply, the ramp follows `enabled`.
    void snapControls() noexcept
    {
        wakeControls();
        makeupControl.snap();
        parallelControl.snap();
        crossoverControl.current = crossoverControl.target;
        thresholdControl.current = thresholdControl.target;
        self().applyPendingChanges();
        ramp.snap (enabled);
    }

    // A first preparation clears the state but keeps the auto-gain memory while the settings are
    // those it was made under.
    void resetKeepingAutoGain() noexcept
    {
        const double keptLevel = autoGainFollower.level;
        const std::uint64_t before = self().settingsHash (false);
        self().reset();
        autoGainFollower.level = self().settingsHash (false) == before ? keptLevel : 0.0;
        prepared = true;
    }

    // The fingerprint's common end: the enable flag, and the auto-gain flag when asked for.
    std::uint64_t sealFingerprint (SettingsFingerprint f, bool withAutoGain) const noexcept
    {
        f.add (enabled);
        if (withAutoGain)
            f.add (autoGain);
        return f.value();
    }

    // One sample of the glides (the stage's make-up, parallel, threshold, crossover) and the ramp;
    // returns the ramp position. A one-pole step that leaves its value where it was leaves it there
    // on every later step too, so once a whole sample moved nothing the glides rest until woken.
    double advanceControls() noexcept
    {
        if (controlsResting)
            return ramp.position;
        const double parallelBefore = parallelControl.current;
        const double thresholdBefore = thresholdControl.current;
        const double crossoverBefore = crossoverControl.current;
        const double rampBefore = ramp.position;
        const bool makeupMoved = self().advanceMakeup();
        parallelControl.next();
        if (thresholdControl.advance (0.05))
            self().passThreshold (thresholdControl.passed);
        if (crossoverControl.advance (1.0))
            self().passCrossover (crossoverControl.passed);
        const double e = ramp.advance (enabled);
        controlsResting = ! makeupMoved && parallelControl.current == parallelBefore && thresholdControl.current == thresholdBefore
                          && crossoverControl.current == crossoverBefore && e == rampBefore;
        return e;
    }

    // The band stages glide make-up in dB (the main compressor has its own linear glide).
    bool advanceMakeup() noexcept
    {
        const double before = makeupControl.current;
        return makeupControl.next() != before;
    }

    double rate = 48000.0;
    bool prepared = false;

    double thresholdValue = -6.0;
    SteppedSmoother thresholdControl;  // 5 ms, handed on in 0.05 dB steps
    double crossoverValue;
    double crossoverMin, crossoverMax;
    SteppedSmoother crossoverControl;  // 20 ms, handed on in 1 Hz steps
    OnePoleSmoother makeupControl;     // 30 ms, dB (the target alone where a stage glides a linear gain)
    OnePoleSmoother parallelControl;   // 30 ms

    bool enabled = true;
    EnableRamp ramp;

    PendingSetting<int> modelSetting { 0, 0, false };
    PendingSetting<bool> softSetting { true, true, false };
    PendingSetting<bool> linkSetting { true, true, false };

    AutoGainFollower autoGainFollower;
    SupplyRailModel* rail = nullptr;
    bool controlsResting = false;

private:
    template <typename Sample>
    void runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept
    {
        // The model is chosen once for the whole buffer.
        self().visitActive ([&] (auto& model) {
            processStereoBufferWith (channels, numChannels, numSamples,
                                     [&] (double& left, double& right) {
                                         self().processWith (model, Lane2 (left, right)).split (left, right);
                                     });
        });
    }
};

//==============================================================================
// What the band compressors and the main compressor add: the bank of five models with the
// attack, release, ratio and noise settings every model receives.
// Easy to get wrong: the attack the models get is mapped (`attackScaleSoft` or `attackScaleHard`
// by the soft switch, then capped at 1 ms under fast attack), so it is passed again whenever the
// soft switch or the fast-attack flag changes.
template <typename Stage>
class CompressorBankStage : public DynamicsStageBase<Stage>
{
    using Base = DynamicsStageBase<Stage>;

public:
    static int clampModel (int model) noexcept { return CompressorModelBank::clampIndex (model); }

    // Clamped: attack 0.1..500 ms, release 50..8000 ms, ratio 1..20 (the models clamp further).
    void setAttack (double ms) noexcept
    {
        attackValue = clampTo (ms, 0.1, 500.0);
        double value = clampTo (attackValue * (this->softSetting.current ? attackScaleSoft : attackScaleHard), 0.1, 1500.0);
        if (fastAttack && value > 1.0)
            value = 1.0;
        attackForModels = value;
        models.setAttack (value);
    }
    void setRelease (double ms) noexcept
    {
        releaseValue = clampTo (ms, 50.0, 8000.0);
        models.setRelease (releaseValue);
    }
    void setRatio (double r) noexcept
    {
        ratioValue = clampTo (r, 1.0, 20.0);
        models.setRatio (ratioValue);
    }
    void setNoiseEnabled (bool noise) noexcept { this->request (noiseSetting, noise); }

    // Caps the models' attack at 1 ms while a model switch or a load transition settles.
    void setFastAttack (bool fast) noexcept
    {
        if (fast == fastAttack)
            return;
        fastAttack = fast;
        setAttack (attackValue);
    }

    void setSeed (std::uint64_t seed, double spread) noexcept { models.setSeed (seed, seedSalt, spread); }

    // Device age, routed to the models that have VCA cells or noise.
    void setNoiseGain (double gain) noexcept { models.setNoiseGain (gain); }
    void setAgeing (double amount, double secondOrder, double wander) noexcept { models.setAgeing (amount, secondOrder, wander); }

    bool isNoiseEnabled() const noexcept { return noiseSetting.effective(); }
    bool isFastAttack() const noexcept { return fastAttack; }
    double attack() const noexcept { return attackValue; }
    double modelAttack() const noexcept { return attackForModels; } // what the models were given
    double release() const noexcept { return releaseValue; }
    double ratio() const noexcept { return ratioValue; }
    const CompressorModelBank& modelBank() const noexcept { return models; }
    CompressorModelBank& modelBank() noexcept { return models; }

    // The reduction as last reported by the model (dB), and the active model's channel readings.
    double gainReduction() const noexcept { return currentReduction; }
    double leftGainReduction() const noexcept { return models.leftGainReduction (this->modelSetting.current); }
    double rightGainReduction() const noexcept { return models.rightGainReduction (this->modelSetting.current); }

protected:
    friend Base;

    template <typename F, typename... Args>
    decltype (auto) visitActive (F&& f, Args... args) noexcept
    {
        return models.visit (this->modelSetting.current, f, args...);
    }

    void passThreshold (double dB) noexcept { models.setThreshold (dB); }

    struct Defaults
    {
        double crossover, crossoverMin, crossoverMax, attack, release, ratio;
        double attackScaleSoft, attackScaleHard;
        std::uint32_t seedSalt;
    };

    explicit CompressorBankStage (const Defaults& d) noexcept
        : Base (d.crossover, d.crossoverMin, d.crossoverMax),
          attackValue (d.attack), attackForModels (d.attack), releaseValue (d.release), ratioValue (d.ratio),
          attackScaleSoft (d.attackScaleSoft), attackScaleHard (d.attackScaleHard), seedSalt (d.seedSalt)
    {
    }

    // Every setting clamped again and pushed to the models (whose prepare restores their own
    // defaults); the threshold glide restarts at its target.
    void pushSettingsToModels() noexcept
    {
        this->thresholdValue = clampTo (this->thresholdValue, -18.0, 6.0);
        this->thresholdControl.target = this->thresholdValue;
        this->crossoverValue = clampTo (this->crossoverValue, this->crossoverMin, this->crossoverMax);
        this->crossoverControl.target = this->crossoverValue;
        setAttack (attackValue);
        setRelease (releaseValue);
        setRatio (ratioValue);
        models.setSoft (this->softSetting.current);
        models.setThreshold (this->thresholdControl.target);
        this->thresholdControl.current = this->thresholdControl.passed = this->thresholdControl.target;
        this->wakeControls();
    }

    // model (the newly selected one starts from rest), soft (and the attack mapping that follows
    // it), link and noise; the stage applies its own settings after these.
    void applyBankChanges() noexcept
    {
        if (this->modelSetting.apply())
            models.resetModel (this->modelSetting.current);
        if (this->softSetting.apply())
        {
            models.setSoft (this->softSetting.current);
            setAttack (attackValue);
        }
        if (this->linkSetting.apply())
            models.setLink (this->linkSetting.current);
        if (noiseSetting.apply())
            models.setNoiseEnabled (noiseSetting.current);
    }

    // threshold, ratio, attack, release, crossover, model, soft, link, the stage's own flag, enable.
    std::uint64_t compressorFingerprint (bool ownFlag, bool withAutoGain) const noexcept
    {
        SettingsFingerprint f;
        f.add (this->thresholdControl.target)
            .add (ratioValue)
            .add (attackValue)
            .add (releaseValue)
            .add (this->crossoverControl.target)
            .add (this->modelSetting.effective())
            .add (this->softSetting.effective())
            .add (this->linkSetting.effective())
            .add (ownFlag);
        return this->sealFingerprint (f, withAutoGain);
    }

    CompressorModelBank models;
    double attackValue;
    double attackForModels;
    bool fastAttack = false;
    double releaseValue;
    double ratioValue;
    double attackScaleSoft, attackScaleHard;
    std::uint32_t seedSalt;
    PendingSetting<bool> noiseSetting { true, true, false };
    double currentReduction = 0.0;
};

} // namespace velmar::circuits
