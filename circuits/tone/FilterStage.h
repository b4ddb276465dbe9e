#pragma once

#include "circuits/tone/CutFilters.h"

namespace velmar::circuits
{

// The channel's high- and low-cut filter, five models ("Pultey", "Maney", "SllAmok", "Nevy", "APY"):
// the models set the Qs of a 12 dB/oct pair, except "SllAmok", which takes a 24 dB/oct quad. Both run
// all the time so a model switch finds warm filters; the cut-offs glide (60 ms) and with auto-gain
// the stage makes up the level its cuts remove. The two channels run as the two lanes of one vector
// (CutFilterPairLanes, CutFilterQuadLanes), with the scalar CutFilterPair and CutFilterQuad as their
// reference.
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

    // One stereo sample, by value: in the processor's chain the next stage waits on it, and
    // registers hand it on where memory would add a store and a load.
    Lane2 process (Lane2 x) noexcept;
    void processSample (double& left, double& right, int = 0) noexcept { process (Lane2 (left, right)).split (left, right); }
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
    void followCutoffs() noexcept;

    PendingSetting<int> modelSetting;
    CutFilterPairLanes pairs;
    CutFilterQuadLanes quads;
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

    // Set once a glide step left both cut-offs as they were: they are a fixed point of the glide,
    // so the step can be left out until a target or the cut-offs themselves are set again.
    bool cutoffsSettled = false;

    // What depends only on the present cut-offs (and the auto-gain switch), taken again only when
    // one of them moves: the gliding cut-offs settle, so most samples reuse it.
    struct CutoffDependents
    {
        double lowCut = -1.0, highCut = -1.0; // the values it was taken for (none yet)
        bool autoGain = false;
        CutAmountLanes amounts;
        double targetLevel = 1.0;
    } dependents;
};

} // namespace velmar::circuits
