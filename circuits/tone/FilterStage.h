#pragma once

#include "circuits/core/DspPrimitives.h"

namespace velmar::circuits
{

// A topology-preserving (trapezoidal) state-variable section: H_lp(s) = 1 / (s^2 + k s + 1),
// H_hp(s) = s^2 / (s^2 + k s + 1) at the prewarped g = tan(pi f / fs), k = 1 / Q.
struct SvfSection
{
    double g = 0.0, k = 1.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double ic1 = 0.0, ic2 = 0.0;

    void design (double frequency, double sampleRate, double q) noexcept;
    void clear() noexcept { ic1 = ic2 = 0.0; }

    // One step; writes the band-pass and low-pass outputs.
    void tick (double x, double& bp, double& lp) noexcept
    {
        const double d = x - ic2;
        bp = a1 * ic1 + a2 * d;
        lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * bp - ic1;
        ic2 = 2.0 * lp - ic2;
    }

    double lowPass (double x) noexcept
    {
        double bp, lp;
        tick (x, bp, lp);
        return lp;
    }

    double highPass (double x) noexcept
    {
        double bp, lp;
        tick (x, bp, lp);
        return x - k * bp - lp;
    }
};

// The amounts by which the cuts are in the path: the low cut fades in from 12 to 20 Hz, the high
// cut fades out from 20 to 21.5 kHz (smoothstep), so the extremes of the knobs are truly flat.
struct CutAmounts
{
    double highPass = 1.0;
    double lowPass = 1.0;

    static CutAmounts at (double lowCut, double highCut) noexcept;
};

// What both cut filters share: the rate, the clamped cut-offs (4..22 kHz, 15..200 Hz) and the sharp
// switch. Every change redesigns the owner's sections; only the first preparation clears them, so a
// re-preparation keeps the filters warm.
template <typename Owner>
struct CutFilterSettings
{
    double rate = 48000.0;
    bool prepared = false;
    double highCut = 22000.0, lowCut = 15.0;
    bool sharp = false;

    void prepare (double sampleRate) noexcept;
    void setCutoffs (double high, double low) noexcept;
    void setSharp (bool on) noexcept;

private:
    Owner& owner() noexcept { return static_cast<Owner&> (*this); }
};

// 12 dB/oct high and low cut of one channel: one high-pass and one low-pass section.
struct CutFilterPair : CutFilterSettings<CutFilterPair>
{
    double normalQ = 0.7071, sharpQ = 1.2;
    SvfSection highPass, lowPass;

    CutFilterPair() noexcept { design(); }

    void setQPair (double normal, double sharpened) noexcept;
    void clear() noexcept;
    void design() noexcept;

    double process (double x, const CutAmounts& amounts) noexcept;
};

// 24 dB/oct high and low cut of one channel: two sections of each (fourth-order Butterworth Qs).
struct CutFilterQuad : CutFilterSettings<CutFilterQuad>
{
    SvfSection highPass1, highPass2, lowPass1, lowPass2;

    CutFilterQuad() noexcept { design(); }

    void clear() noexcept;
    void design() noexcept;

    double process (double x, const CutAmounts& amounts) noexcept;
};

// The channel's high- and low-cut filter, five models ("Pultey", "Maney", "SllAmok", "Nevy", "APY"):
// the models set the Qs of a 12 dB/oct pair, except "SllAmok", which takes a 24 dB/oct quad. Both run
// all the time so a model switch finds warm filters; the cut-offs glide (60 ms) and with auto-gain
// the stage makes up the level its cuts remove.
// Easy to get wrong: unlike most stages, reset() clears the prepared flag, so the next prepare()
// clears the state again; prepare() on a prepared stage keeps the filter states.
class FilterStage
{
public:
    enum Model : int { pultey = 0, maney = 1, sllAmok = 2, nevy = 3, apy = 4 };
    static constexpr int numModels = 5;

    FilterStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;

    // Discrete settings: pending, then applied at once.
    void setModel (int newModel) noexcept; // clamped to 0..4
    void setSharp (bool on) noexcept;
    void setPreTransformer (bool on) noexcept;
    void applyPendingChanges() noexcept;

    void setHighCut (double hz) noexcept; // 4000..22000
    void setLowCut (double hz) noexcept;  // 15..200
    void setEnabled (bool on) noexcept { enabled = on; }

    void processSample (double& left, double& right, int ignored = 0) noexcept;
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    // A shadow continues exactly where the live stage is (the filter adds no rail current).
    void copyStateFrom (const FilterStage& live) noexcept { *this = live; }

    // The auto-gain make-up in dB for the given cut-offs, capped at 4 dB.
    static double filterLevelCompensation (double lowCut, double highCut) noexcept;

    // Normal and sharp Q of the pair's high-pass section by model.
    static void qPairForModel (int model, double& normal, double& sharpened) noexcept;

    int model() const noexcept { return modelSetting.current; }
    bool isSharp() const noexcept { return sharpSetting.current; }
    bool isPreTransformer() const noexcept { return preTransformerSetting.effective(); }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return rate; }
    double highCutTarget() const noexcept { return highCutTargetHz; }
    double lowCutTarget() const noexcept { return lowCutTargetHz; }
    double highCutCurrent() const noexcept { return highCutHz; }
    double lowCutCurrent() const noexcept { return lowCutHz; }
    double levelGain() const noexcept { return level; }
    double rampPosition() const noexcept { return ramp.position; }

    // Written directly by the processor.
    bool autoGain = false;

private:
    void updateCoefficients() noexcept;
    void clearFilters() noexcept;
    double targetLevel() const noexcept;

    PendingSetting<int> modelSetting;
    CutFilterPair pairLeft, pairRight;
    CutFilterQuad quadLeft, quadRight;
    double rate = 48000.0;
    bool prepared = false;
    double highCutTargetHz = 22000.0, lowCutTargetHz = 15.0;
    double highCutHz = 22000.0, lowCutHz = 15.0;
    double cutoffCoefficient = 0.0;
    PendingSetting<bool> sharpSetting, preTransformerSetting;
    bool enabled = true;
    EnableRamp ramp;
    double level = 1.0;
    double levelCoefficient = 0.0;
    bool levelStarted = false;
};

} // namespace velmar::circuits
