#include "circuits/dynamics/CompressorStage.h"
#include "circuits/core/Dispatch.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kInverseCalibration = 1.0 / CompressorStage::calibrationGain;

// Rail current per unit of signal, per dB of reduction and idle, per channel.
constexpr double kLevelCurrent = 0.01;
constexpr double kReductionCurrent = 0.025;
constexpr double kIdleCurrent = 0.005;
} // namespace

CompressorStage::CompressorStage() noexcept
    : CompressorBankStage ({ 120.0, 20.0, 400.0, 10.0, 200.0, 4.0, 1.0, 1.0, 24697 })
{
    prepareControls (rate);
    models.prepare (rate);
    pushSettings();
    models.setLink (linkSetting.current);
    models.setNoiseEnabled (noiseSetting.current);
    models.amok.setLimiter (amokLimiterSetting.current);
    settle();
}

void CompressorStage::pushSettings() noexcept
{
    pushSettingsToModels();
    // The crossover is the models' own sidechain corner, not halved.
    models.setSidechainHighPass (crossoverControl.target);
    crossoverControl.current = crossoverControl.passed = crossoverControl.target;
    wakeControls();
}

bool CompressorStage::advanceMakeup() noexcept
{
    // Make-up glides as a linear gain towards 10^(target / 20).
    if (makeupControl.target != makeupDbOfGainTarget)
    {
        makeupGainTarget = fastDbToGain (makeupControl.target);
        makeupDbOfGainTarget = makeupControl.target;
    }
    const double before = makeupGainCurrent;
    makeupGainCurrent += (makeupGainTarget - makeupGainCurrent) * makeupControl.coefficient;
    return makeupGainCurrent != before;
}

// Unlike the band stages, the main compressor is ready from construction on and stays prepared
// through a reset.
void CompressorStage::settle() noexcept
{
    reset();
    prepared = true;
}

void CompressorStage::prepare (double sampleRate) noexcept
{
    prepareControls (sampleRate);
    models.prepare (rate);
    pushSettings();
    if (! prepared)
        settle();
}

void CompressorStage::reset() noexcept
{
    wakeControls();
    models.reset();
    applyPendingChanges();
    makeupGainCurrent = fastDbToGain (makeupControl.target);
    parallelControl.snap();
    ramp.snap (enabled);
    currentReduction = 0.0;
    autoGainFollower.level = 0.0;
}

void CompressorStage::snapToTargets() noexcept
{
    makeupGainTarget = makeupGainCurrent = fastDbToGain (makeupControl.target);
    makeupDbOfGainTarget = makeupControl.target;
    snapControls();
}

void CompressorStage::applyPendingChanges() noexcept
{
    applyBankChanges();
    if (amokLimiterSetting.apply())
        models.amok.setLimiter (amokLimiterSetting.current);
}

template <typename Model>
VELMAR_DISPATCH
Lane2 CompressorStage::processWith (Model& model, Lane2 in) noexcept
{
    const double x = in.left();
    const double y = in.right();

    const double e = advanceControls();
    Lane2 wet = in;
    const bool bypassed = thresholdValue >= bypassThreshold;

    if (! bypassed)
    {
        // A sagging rail raises the factor: 1 - 0.05 tanh q.
        model.sagFactor = railSagCurve (rail, 0.95, 0.1);
        Lane2 io = calibrationGain * in;
        double reduction = 0.0;
        model.processSample (io, reduction);
        wet = io * kInverseCalibration;
        currentReduction = reduction;
        autoGainFollower.follow (reduction);
    }
    else
    {
        // The model stands still; its readings must not keep the meters lit.
        currentReduction = 0.0;
        autoGainFollower.level = 0.0;
        model.clearReportedReductions();
    }

    if (autoGain)
        wet *= Lane2::broadcast (fastDbToGain (autoGainFollower.level));

    const double u = makeupGainCurrent;
    const double p = parallelControl.current;
    const Lane2 out = e * ((u * p) * wet + (1.0 - p) * in) + (1.0 - e) * in;

    // The stage's circuit draws its level and idle current whether or not the model runs; in bypass
    // the model's readings are cleared above, so its reduction term falls away with them.
    if (rail != nullptr && ! suppressCurrent && e > 0.0)
    {
        const double currentLeft = (kLevelCurrent * std::fabs (x) + kReductionCurrent * std::fabs (model.leftGainReduction()) + kIdleCurrent) * e;
        const double currentRight = (kLevelCurrent * std::fabs (y) + kReductionCurrent * std::fabs (model.rightGainReduction()) + kIdleCurrent) * e;
        rail->addStereoCurrent (currentLeft, currentRight, kLevelCurrent * e * x, kLevelCurrent * e * y);
    }
    return out;
}

// The shared sample and buffer loops call processWith with each of the five models.
template Lane2 CompressorStage::processWith (CompressorModel0&, Lane2) noexcept;
template Lane2 CompressorStage::processWith (CompressorModel1&, Lane2) noexcept;
template Lane2 CompressorStage::processWith (CompressorModel2&, Lane2) noexcept;
template Lane2 CompressorStage::processWith (CompressorModel3&, Lane2) noexcept;
template Lane2 CompressorStage::processWith (CompressorModel4&, Lane2) noexcept;

} // namespace velmar::circuits
