/*
 * Runs a stereo signal through one selected compressor model and blends the result with the dry
 * input, gliding its settings sample by sample. The setters clamp and store: attack, release and
 * ratio go to the model bank at once, while threshold and crossover only move a target that
 * processWith follows and hands on. Discrete settings wait as pending values until
 * applyPendingChanges copies them and updates the bank. Single samples and both buffer types end
 * in processWith, which also reads the supply rail for sag and then loads it with this stage's
 * current.
 */
#include "circuits/CompressorStage.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr std::uint32_t kSeedSalt = 24697;
// A compile-time reciprocal, so lowering the wet signal again costs a multiplication per channel
// and not a division.
constexpr double kInverseCalibration = 1.0 / CompressorStage::calibrationGain;

// Rail current per unit of signal, per dB of reduction and idle, per channel.
constexpr double kLevelCurrent = 0.01;
constexpr double kReductionCurrent = 0.025;
constexpr double kIdleCurrent = 0.005;
} // namespace

CompressorStage::CompressorStage() noexcept
{
    thresholdControl.jumpTo (thresholdValue);
    crossoverControl.jumpTo (crossoverValue);
    parallelControl.snapTo (0.5);

    models.prepare (rate);
    computeCoefficients();
    pushSettingsToModels();
    // The pending settings start with nothing pending, so apply() would return false and these
    // defaults would never reach the models; they are sent directly. The soft flag is already
    // covered by pushSettingsToModels.
    models.setLink (linkSetting.current);
    models.setNoiseEnabled (noiseSetting.current);
    models.amok.setLimiter (amokLimiterSetting.current);
    settleAfterFirstPreparation();
}

// Needs the final rate, so it runs after rate is set. The first argument of onePoleCoefficient is
// the reciprocal of the time in seconds: 200 means 5 ms, which at 48 kHz gives 1 - exp(-200 /
// 48000), about 0.00416 per sample.
void CompressorStage::computeCoefficients() noexcept
{
    amountSmoothing = onePoleCoefficient (33.333333333333336, rate);
    parallelControl.coefficient = amountSmoothing;
    autoGainFollower.prepare (rate);
    thresholdControl.coefficient = onePoleCoefficient (200.0, rate);
    crossoverControl.coefficient = onePoleCoefficient (50.0, rate);
    ramp.prepare (rate);
}

// Sends the stored values to the models without a glide. Each value is clamped first, so the
// target, the smoother and the models all receive the same number.
void CompressorStage::pushSettingsToModels() noexcept
{
    thresholdValue = clampTo (thresholdValue, -18.0, 6.0);
    thresholdControl.target = thresholdValue;
    crossoverValue = clampTo (crossoverValue, 20.0, 400.0);
    crossoverControl.target = crossoverValue;
    setAttack (attackValue);
    releaseValue = clampTo (releaseValue, 50.0, 8000.0);
    models.setRelease (releaseValue);
    ratioValue = clampTo (ratioValue, 1.0, 20.0);
    models.setRatio (ratioValue);
    models.setSoft (softSetting.current);
    models.setThreshold (thresholdControl.target);
    // Setting passed along with current records that the models already hold this threshold, so
    // the smoother does not set off from an older value.
    thresholdControl.current = thresholdControl.passed = thresholdControl.target;
    models.setSidechainHighPass (crossoverControl.target);
    crossoverControl.current = crossoverControl.passed = crossoverControl.target;
}

void CompressorStage::settleAfterFirstPreparation() noexcept
{
    models.reset();
    applyPendingChanges();
    makeupGainCurrent = fastDbToGain (makeupDb);
    parallelControl.snap();
    ramp.snap (enabled);
    currentReduction = 0.0;
    autoGainFollower.level = 0.0;
    prepared = true;
}

void CompressorStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    models.prepare (rate);
    computeCoefficients();
    pushSettingsToModels();
    if (! prepared)
        settleAfterFirstPreparation();
}

void CompressorStage::reset() noexcept
{
    models.reset();
    // The models' reset keeps their channel readings; a cleared stage reads 0.
    models.forEach ([] (auto& m) { m.clearReportedReductions(); });
    // Settings still pending are applied before the ramp and gains settle, so the cleared stage
    // starts with its effective settings.
    applyPendingChanges();
    // Only the running gain is set here. If makeupDb has moved since the last sample, processWith
    // recomputes makeupGainTarget before it smooths, so the gain does not drift back to an old
    // target.
    makeupGainCurrent = fastDbToGain (makeupDb);
    parallelControl.snap();
    ramp.snap (enabled);
    currentReduction = 0.0;
    autoGainFollower.level = 0.0;
}

void CompressorStage::snapToTargets() noexcept
{
    makeupGainTarget = makeupGainCurrent = fastDbToGain (makeupDb);
    makeupDbOfGainTarget = makeupDb;
    parallelControl.snap();
    // passed stays as it is because nothing is sent to the models here; it must keep describing
    // the value they really hold.
    thresholdControl.current = thresholdControl.target;
    crossoverControl.current = crossoverControl.target;
    applyPendingChanges();
    ramp.snap (enabled);
}

void CompressorStage::setSeed (std::uint64_t seed, double spread) noexcept
{
    models.setSeed (seed, kSeedSalt, spread);
}

//==============================================================================
// Settings

void CompressorStage::setThreshold (double dB) noexcept
{
    thresholdValue = clampTo (dB, -18.0, 6.0);
    thresholdControl.target = thresholdValue;
}

void CompressorStage::setCrossover (double hz) noexcept
{
    crossoverValue = clampTo (hz, 20.0, 400.0);
    crossoverControl.target = crossoverValue;
}

// attackValue keeps the requested time and only attackForModels is capped. With fast attack on, 10
// ms reaches the models as 1 ms, while 0.5 ms passes unchanged.
void CompressorStage::setAttack (double ms) noexcept
{
    attackValue = clampTo (ms, 0.1, 500.0);
    attackForModels = fastAttack && attackValue > 1.0 ? 1.0 : attackValue;
    models.setAttack (attackForModels);
}

void CompressorStage::setRelease (double ms) noexcept
{
    releaseValue = clampTo (ms, 50.0, 8000.0);
    models.setRelease (releaseValue);
}

void CompressorStage::setRatio (double r) noexcept
{
    ratioValue = clampTo (r, 1.0, 20.0);
    models.setRatio (ratioValue);
}

// Stores decibels only; processWith converts them to a linear gain when it next runs and smooths
// towards it.
void CompressorStage::setMakeup (double dB) noexcept { makeupDb = clampTo (dB, -12.0, 12.0); }

void CompressorStage::setParallel (double amount) noexcept { parallelControl.target = clampTo (amount, 0.0, 1.0); }

void CompressorStage::setModel (int m) noexcept
{
    // The index is clamped before the comparison, so an out-of-range request that lands on the
    // model already in use is no change and does not reset that model.
    if (modelSetting.request (CompressorModelBank::clampIndex (m)))
        applyPendingChanges();
}

void CompressorStage::setSoft (bool soft) noexcept
{
    if (softSetting.request (soft))
        applyPendingChanges();
}

void CompressorStage::setLink (bool link) noexcept
{
    if (linkSetting.request (link))
        applyPendingChanges();
}

void CompressorStage::setNoiseEnabled (bool noise) noexcept
{
    if (noiseSetting.request (noise))
        applyPendingChanges();
}

void CompressorStage::setAmokLimiter (bool limiter) noexcept
{
    if (amokLimiterSetting.request (limiter))
        applyPendingChanges();
}

void CompressorStage::applyPendingChanges() noexcept
{
    // Each apply() returns true once per accepted request, so calling this again does nothing. A
    // newly chosen model is reset so that it does not resume from state left over from its last
    // use.
    if (modelSetting.apply())
        models.resetModel (modelSetting.current);
    if (softSetting.apply())
        models.setSoft (softSetting.current);
    if (linkSetting.apply())
        models.setLink (linkSetting.current);
    if (noiseSetting.apply())
        models.setNoiseEnabled (noiseSetting.current);
    if (amokLimiterSetting.apply())
        models.amok.setLimiter (amokLimiterSetting.current);
}

void CompressorStage::setFastAttack (bool fast) noexcept
{
    if (fast == fastAttack)
        return;
    fastAttack = fast;
    // Passing the stored time through setAttack again applies the cap or lifts it, so a 10 ms
    // setting returns to 10 ms when fast attack ends.
    setAttack (attackValue);
}

//==============================================================================
// Fingerprints and shadows

std::uint64_t CompressorStage::settingsHash (bool withAutoGain) const noexcept
{
    // Hashes targets and effective values, not the gliding ones, so the result stays the same
    // while a smoother is still moving. The mix depends on order, so moving an add() changes every
    // hash. Make-up, parallel, noise and fast attack are left out, so changing them leaves the
    // hash as it was.
    SettingsFingerprint f;
    f.add (thresholdControl.target)
        .add (ratioValue)
        .add (attackValue)
        .add (releaseValue)
        .add (crossoverControl.target)
        .add (modelSetting.effective())
        .add (softSetting.effective())
        .add (linkSetting.effective())
        .add (amokLimiterSetting.effective())
        .add (enabled);
    if (withAutoGain)
        f.add (autoGain);
    return f.value();
}

void CompressorStage::captureSettingsFingerprint() noexcept
{
    autoGainFollower.capture (settingsHash (true), currentReduction);
}

void CompressorStage::limitAutoGainAfterChange() noexcept
{
    // Hashes with the auto-gain flag included, as captureSettingsFingerprint does, so that both
    // values are built from the same fields.
    autoGainFollower.limitAfterChange (settingsHash (true), currentReduction);
}

void CompressorStage::copyStateFrom (const CompressorStage& live) noexcept
{
    // The assignment copies every member, including the rail pointer, so both stages then refer to
    // the same rail. Keeping the own flag lets a shadow go on processing without loading that rail
    // a second time.
    const bool ownSuppression = suppressCurrent;
    *this = live;
    suppressCurrent = ownSuppression;
}

//==============================================================================
// Processing

template <typename Model>
void CompressorStage::processWith (Model& model, double& left, double& right) noexcept
{
    // The inputs are kept because left and right are overwritten before the rail current is worked
    // out from the dry level.
    const double x = left;
    const double y = right;

    // The exponential runs only when the decibel value has changed; on other samples the cached
    // linear target is reused.
    if (makeupDb != makeupDbOfGainTarget)
    {
        makeupGainTarget = fastDbToGain (makeupDb);
        makeupDbOfGainTarget = makeupDb;
    }
    makeupGainCurrent += (makeupGainTarget - makeupGainCurrent) * amountSmoothing;
    parallelControl.next();
    if (thresholdControl.advance (0.05))
        models.setThreshold (thresholdControl.passed);
    if (crossoverControl.advance (1.0))
        models.setSidechainHighPass (crossoverControl.passed);
    const double e = ramp.advance (enabled);

    double wetLeft = x;
    double wetRight = y;
    // Tests the stored threshold, not the gliding one, so bypass starts or ends on the next
    // sample. The smoothers and the ramp above advance in either case.
    const bool bypassed = thresholdValue >= bypassThreshold;

    if (! bypassed)
    {
        // A sagging rail raises the factor: 1 - 0.05 tanh q.
        model.sagFactor = railSagCurve (rail, 0.95, 0.1);
        double l = calibrationGain * x;
        double r = calibrationGain * y;
        double reduction = 0.0;
        model.processSample (l, r, reduction);
        wetLeft = l * kInverseCalibration;
        wetRight = r * kInverseCalibration;
        currentReduction = reduction;
        autoGainFollower.follow (reduction);
    }
    else
    {
        // The model stands still; its readings must not keep the meters lit.
        currentReduction = 0.0;
        // A level of 0 dB makes the auto-gain factor below exactly 1, so a bypassed stage is not
        // raised by earlier compression.
        autoGainFollower.level = 0.0;
        model.clearReportedReductions();
    }

    if (autoGain)
    {
        const double g = fastDbToGain (autoGainFollower.level);
        wetLeft *= g;
        wetRight *= g;
    }

    const double u = makeupGainCurrent;
    const double p = parallelControl.current;
    // Make-up scales the wet part only, and the enable ramp then fades between this mix and the
    // input. With e = 1, u = 2, p = 0.5 and both wet and dry at 0.4, the result is 0.4 + 0.2 =
    // 0.6. At e = 0 the finite input comes out unchanged.
    left = e * (u * p * wetLeft + (1.0 - p) * x) + (1.0 - e) * x;
    right = e * (u * p * wetRight + (1.0 - p) * y) + (1.0 - e) * y;

    // A bypassed model draws nothing: the rail keeps no phantom load.
    if (! bypassed && rail != nullptr && ! suppressCurrent && e > 0.0)
    {
        // At x = 0.5 with 6 dB of reduction and e = 1 this is 0.005 + 0.15 + 0.005 = 0.16. Scaling
        // by e fades the load along with the sound, idle current included.
        const double currentLeft = (kLevelCurrent * std::fabs (x) + kReductionCurrent * std::fabs (model.leftGainReduction()) + kIdleCurrent) * e;
        const double currentRight = (kLevelCurrent * std::fabs (y) + kReductionCurrent * std::fabs (model.rightGainReduction()) + kIdleCurrent) * e;
        // The first two values are built from magnitudes; the last two keep the sign of the input.
        rail->addStereoCurrent (currentLeft, currentRight, kLevelCurrent * e * x, kLevelCurrent * e * y);
    }
}

void CompressorStage::processSample (double& left, double& right, int) noexcept
{
    models.visit (modelSetting.current, [&] (auto& m) { processWith (m, left, right); });
}

template <typename Sample>
void CompressorStage::runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // The model is looked up once per buffer, outside the sample loop, and each sample then runs
    // the same processWith as processSample.
    models.visit (modelSetting.current, [&] (auto& m) {
        processStereoBufferWith (channels, numChannels, numSamples, [&] (double& l, double& r) { processWith (m, l, r); });
    });
}

void CompressorStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

void CompressorStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

} // namespace velmar::circuits
