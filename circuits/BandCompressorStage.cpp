/*
 * Compresses one frequency band by moving a shelf filter instead of splitting the signal. A
 * filtered, calibrated copy of the input drives the selected compressor model, and the reduction
 * it reports, together with makeup and auto-gain, sets the gain of the shelves that filter the
 * audio itself. Threshold, crossover, makeup and parallel amount glide to their targets in
 * processWith(); ratio, attack and release go straight to the models; switches and the model
 * choice pass through applyPendingChanges(). Both kinds of band share this code and differ through
 * their traits. prepare() keeps the running state unless it is the first one since a reset().
 */
#include "circuits/BandCompressorStage.h"

#include <cmath>

namespace velmar::circuits
{

BandCompressorTraits SubCompressorStage::defaultTraits() noexcept
{
    return {};
}

BandCompressorTraits HfCompressorStage::defaultTraits() noexcept
{
    BandCompressorTraits t;
    t.highBand = true;
    t.crossover = 14000.0;
    t.attack = 3.0;
    t.release = 150.0;
    t.ratio = 4.0;
    t.crossoverMin = 6000.0;
    t.crossoverMax = 20000.0;
    t.calibration = 3.548133892335755;       // +11 dB
    t.maneyCalibration = 3.9810717055349722; // +12 dB
    t.seedSalt = 45552;
    t.levelCurrent = 0.004;
    t.reductionCurrent = 0.0125;
    t.idleCurrent = 0.006;
    return t;
}

// Sets everything up at the rate member's initial value, so filters and models already agree with
// the settings before prepare() derives the rate-dependent parts again.
BandCompressorStage::BandCompressorStage (const BandCompressorTraits& traits) noexcept
    : band (traits),
      crossoverValue (traits.crossover),
      attackValue (traits.attack),
      attackForModels (traits.attack),
      releaseValue (traits.release),
      ratioValue (traits.ratio)
{
    thresholdControl.jumpTo (thresholdValue);
    crossoverControl.jumpTo (crossoverValue);
    makeupControl.snapTo (0.0);
    parallelControl.snapTo (0.5);

    thresholdControl.coefficient = onePoleCoefficient (200.0, rate);
    crossoverControl.coefficient = onePoleCoefficient (50.0, rate);
    makeupControl.coefficient = parallelControl.coefficient = onePoleCoefficient (33.333333333333336, rate);
    autoGainFollower.prepare (rate);
    ramp.prepare (rate);

    sidechain.design (rate, crossoverValue, band.highBand);
    shelves.construct (band.highBand ? 2 : 0, crossoverValue);
    calibration = calibrationFor (modelSetting.current);

    models.prepare (rate);
    pushSettingsToModels();
    models.setSidechainHighPass (cornerFor (crossoverValue));
    models.setLink (linkSetting.current);
    models.setNoiseEnabled (noiseSetting.current);
}

double BandCompressorStage::cornerFor (double crossoverHz) const noexcept
{
    // Half the crossover, capped at 400 Hz for the high band. A low band at 100 Hz gives 50 Hz;
    // the high band at 14 kHz would give 7 kHz and so gets 400 Hz, as it does over its whole 6 to
    // 20 kHz range.
    const double half = 0.5 * crossoverHz;
    return band.highBand && half > 400.0 ? 400.0 : half;
}

double BandCompressorStage::calibrationFor (int model) const noexcept
{
    // Model 3 has its own sidechain gain, so the calibration has to be looked up again whenever
    // the model changes.
    return model == 3 ? band.maneyCalibration : band.calibration;
}

// Clamps the stored settings again and sends them to all models. The crossover only gets its
// target, so a glide under way continues.
void BandCompressorStage::pushSettingsToModels() noexcept
{
    thresholdValue = clampTo (thresholdValue, -18.0, 6.0);
    thresholdControl.target = thresholdValue;
    crossoverValue = clampTo (crossoverValue, band.crossoverMin, band.crossoverMax);
    crossoverControl.target = crossoverValue;
    // Goes through the setter because the models need the mapped attack, not the stored one.
    setAttack (attackValue);
    releaseValue = clampTo (releaseValue, 50.0, 8000.0);
    models.setRelease (releaseValue);
    ratioValue = clampTo (ratioValue, 1.0, 20.0);
    models.setRatio (ratioValue);
    models.setSoft (softSetting.current);
    models.setThreshold (thresholdControl.target);
    // The models have just received the target itself, so the threshold glide ends here; otherwise
    // the next sample would resume from an older value.
    thresholdControl.current = thresholdControl.passed = thresholdControl.target;
}

void BandCompressorStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    models.prepare (rate);

    // A stage already running is redesigned at the frequency its filters last received, so a new
    // sample rate does not cut a crossover glide short.
    const double f = prepared ? crossoverControl.passed : crossoverValue;
    sidechain.design (rate, f, band.highBand);
    shelves.prepare (rate, f, prepared);

    makeupControl.coefficient = parallelControl.coefficient = onePoleCoefficient (33.333333333333336, rate);
    crossoverControl.coefficient = onePoleCoefficient (50.0, rate);
    thresholdControl.coefficient = onePoleCoefficient (200.0, rate);
    autoGainFollower.prepare (rate);
    ramp.prepare (rate);

    pushSettingsToModels();

    if (prepared)
    {
        models.setSidechainHighPass (cornerFor (crossoverControl.passed));
        return;
    }

    // A first preparation keeps the auto-gain memory only while the settings are the same.
    const double keptLevel = autoGainFollower.level;
    // Taken before reset(), which zeroes the follower's level; the saved level goes back only if
    // the hash is unchanged afterwards.
    const std::uint64_t before = settingsHash (false);
    reset();
    autoGainFollower.level = settingsHash (false) == before ? keptLevel : 0.0;
    // Has to follow reset(), which clears the flag.
    prepared = true;
}

// Sidechain filter, shelves and the models' high-pass all derive from the crossover, so they are
// retuned together.
void BandCompressorStage::applyCrossover (double hz) noexcept
{
    sidechain.setFrequency (hz);
    shelves.setFrequency (hz);
    models.setSidechainHighPass (cornerFor (hz));
}

void BandCompressorStage::reset() noexcept
{
    // Makes the next prepare() take the first-preparation path.
    prepared = false;
    models.reset();
    sidechain.clearState();
    shelves.clearState();
    applyPendingChanges();
    makeupControl.snap();
    parallelControl.snap();
    // Jumps to fully on or fully off, so a cleared stage does not start with a fade.
    ramp.snap (enabled);
    currentReduction = 0.0;
    autoGainFollower.level = 0.0;
    shelves.clearGains();
    crossoverControl.jumpTo (crossoverValue);
    applyCrossover (crossoverValue);
    // The models' reset keeps their channel readings; a cleared stage reads 0.
    models.forEach ([] (auto& m) { m.clearReportedReductions(); });
}

void BandCompressorStage::snapToTargets() noexcept
{
    makeupControl.snap();
    parallelControl.snap();
    // Only the current values jump here. Filters and models are not touched; they take new values
    // in processWith() when advance() reports a change.
    crossoverControl.current = crossoverControl.target;
    thresholdControl.current = thresholdControl.target;
    applyPendingChanges();
    ramp.snap (enabled);
}

void BandCompressorStage::setSeed (std::uint64_t seed, double spread) noexcept
{
    models.setSeed (seed, band.seedSalt, spread);
}

//==============================================================================
// Settings

void BandCompressorStage::setThreshold (double dB) noexcept
{
    thresholdValue = clampTo (dB, -18.0, 6.0);
    // Sets the target only; the models follow during processing, unlike release and ratio, which
    // they receive at once.
    thresholdControl.target = thresholdValue;
}

void BandCompressorStage::setCrossover (double hz) noexcept
{
    crossoverValue = clampTo (hz, band.crossoverMin, band.crossoverMax);
    crossoverControl.target = crossoverValue;
}

void BandCompressorStage::setAttack (double ms) noexcept
{
    // attackValue keeps the time as set, so the mapping can be redone when the soft or fast switch
    // changes. In the high band 3 ms becomes 9 ms with soft on and 0.45 ms with it off; fast
    // attack then cuts the 9 ms to 1 ms and leaves the 0.45 ms alone. The lower clamp matters for
    // short times: 0.1 ms times 0.15 would be 0.015 ms and stays at 0.1 ms.
    attackValue = clampTo (ms, 0.1, 500.0);
    double value = attackValue;
    if (band.highBand)
        value = clampTo (attackValue * (softSetting.current ? 3.0 : 0.15), 0.1, 1500.0);
    if (fastAttack && value > 1.0)
        value = 1.0;
    attackForModels = value;
    models.setAttack (value);
}

void BandCompressorStage::setRelease (double ms) noexcept
{
    releaseValue = clampTo (ms, 50.0, 8000.0);
    models.setRelease (releaseValue);
}

void BandCompressorStage::setRatio (double r) noexcept
{
    ratioValue = clampTo (r, 1.0, 20.0);
    models.setRatio (ratioValue);
}

void BandCompressorStage::setMakeup (double dB) noexcept { makeupControl.target = clampTo (dB, -12.0, 12.0); }

void BandCompressorStage::setParallel (double amount) noexcept { parallelControl.target = clampTo (amount, 0.0, 1.0); }

void BandCompressorStage::setModel (int m) noexcept
{
    // Out-of-range indices are clamped first. When request() returns false nothing is applied
    // here; reset() and snapToTargets() also take up whatever is pending.
    if (modelSetting.request (CompressorModelBank::clampIndex (m)))
        applyPendingChanges();
}

void BandCompressorStage::setSoft (bool soft) noexcept
{
    if (softSetting.request (soft))
        applyPendingChanges();
}

void BandCompressorStage::setPostComp (bool postComp) noexcept
{
    if (postCompSetting.request (postComp))
        applyPendingChanges();
}

void BandCompressorStage::setLink (bool link) noexcept
{
    if (linkSetting.request (link))
        applyPendingChanges();
}

void BandCompressorStage::setNoiseEnabled (bool noise) noexcept
{
    if (noiseSetting.request (noise))
        applyPendingChanges();
}

void BandCompressorStage::applyPendingChanges() noexcept
{
    if (modelSetting.apply())
    {
        // The incoming model is reset before it processes anything, so it does not carry on from
        // the state of its last use.
        models.resetModel (modelSetting.current);
        calibration = calibrationFor (modelSetting.current);
    }
    if (softSetting.apply())
    {
        models.setSoft (softSetting.current);
        if (band.highBand)
            setAttack (attackValue); // the high band's attack mapping follows the soft switch
    }
    postCompSetting.apply();
    if (linkSetting.apply())
        models.setLink (linkSetting.current);
    if (noiseSetting.apply())
        models.setNoiseEnabled (noiseSetting.current);
    // The band stages never touch the "Amok" limiter: it stays on.
}

void BandCompressorStage::setFastAttack (bool fast) noexcept
{
    if (fast == fastAttack)
        return;
    // The flag has to change before setAttack(), which reads it to decide on the 1 ms limit.
    fastAttack = fast;
    setAttack (attackValue);
}

//==============================================================================
// Fingerprints

std::uint64_t BandCompressorStage::settingsHash (bool withAutoGain) const noexcept
{
    // Uses targets and effective values rather than gliding ones, so the hash holds still while a
    // control moves. Makeup and parallel amount are left out: changing them does not count as a
    // change of settings.
    SettingsFingerprint f;
    f.add (thresholdControl.target)
        .add (ratioValue)
        .add (attackValue)
        .add (releaseValue)
        .add (crossoverControl.target)
        .add (modelSetting.effective())
        .add (softSetting.effective())
        .add (linkSetting.effective())
        .add (postCompSetting.effective())
        .add (enabled);
    if (withAutoGain)
        f.add (autoGain);
    return f.value();
}

void BandCompressorStage::captureSettingsFingerprint() noexcept
{
    // One half of a pair: capture before settings change, then call limitAutoGainAfterChange().
    // Both must hash with the auto-gain switch included, or the comparison would fail on its own.
    autoGainFollower.capture (settingsHash (true), currentReduction);
}

void BandCompressorStage::limitAutoGainAfterChange() noexcept
{
    autoGainFollower.limitAfterChange (settingsHash (true), currentReduction);
}

void BandCompressorStage::copyBandStateFrom (const BandCompressorStage& live) noexcept
{
    // The assignment overwrites this flag too. It belongs to the copy, not to the live stage,
    // because it decides whether processWith() loads the rail.
    const bool ownSuppression = suppressCurrent;
    *this = live;
    suppressCurrent = ownSuppression;
}

//==============================================================================
// Processing

template <typename Model>
void BandCompressorStage::processWith (Model& model, double& left, double& right) noexcept
{
    // The inputs are kept because left and right are overwritten below, while the dry mix and the
    // rail current still need them.
    const double x = left;
    const double y = right;

    makeupControl.next();
    parallelControl.next();
    // The filters are retuned only when advance() reports a step, not on every sample.
    if (crossoverControl.advance (1.0))
        applyCrossover (crossoverControl.passed);
    if (thresholdControl.advance (0.05))
        models.setThreshold (thresholdControl.passed);
    // Blend from 0 (dry) to 1 (processed). Model, follower and shelves keep running at 0, so
    // switching on fades into a stage that is already settled.
    const double e = ramp.advance (enabled);

    double sidechainLeft = calibration * sidechain.left (x);
    double sidechainRight = calibration * sidechain.right (y);

    // A sagging rail raises the factor: 1 - 0.025 tanh q.
    model.sagFactor = railSagCurve (rail, 0.975, 0.05);
    double r = 0.0;
    // Only the reductions are used from this call; the sidechain signals it works on never reach
    // the output.
    model.processSample (sidechainLeft, sidechainRight, r);
    const double reductionLeft = model.leftGainReduction();
    const double reductionRight = model.rightGainReduction();

    // Follows even with auto-gain off, so the level is current when it is switched on.
    autoGainFollower.follow (r);
    const double a = autoGain ? autoGainFollower.level : 0.0;
    currentReduction = r;

    const double makeup = makeupControl.current;
    const double parallel = parallelControl.current;
    // The shelf gain is in dB: makeup 2, reduction 6, no auto-gain and parallel 0.5 give (2 - 6) *
    // 0.5 = -2 dB. Parallel scales this gain instead of mixing signals, so 0 leaves the shelf
    // flat. Unlinked channels share makeup and auto-gain and differ in their reduction.
    if (linkSetting.current)
        shelves.followLinked ((a + makeup - r) * parallel);
    else
        shelves.followUnlinked ((a + makeup - reductionLeft) * parallel, (a + makeup - reductionRight) * parallel);

    const double wetLeft = shelves.processLeft (x);
    const double wetRight = shelves.processRight (y);
    left = (1.0 - e) * x + e * wetLeft;
    right = (1.0 - e) * y + e * wetRight;

    if (rail != nullptr && ! suppressCurrent && e > 0.0)
    {
        // With the high band's traits, both inputs at 0.5 and reductions of 4 give 0.004 + 0.1 +
        // 0.006 = 0.11. Scaling by e means a switched-off stage draws nothing, not even its idle
        // current.
        const double current = ((std::fabs (x) + std::fabs (y)) * band.levelCurrent
                                + (std::fabs (reductionLeft) + std::fabs (reductionRight)) * band.reductionCurrent
                                + band.idleCurrent) * e;
        // The second argument keeps the sign of the sum, so channels in opposite phase cancel
        // there but not in the first.
        rail->addCurrent (current, (x + y) * band.levelCurrent * e);
    }
}

void BandCompressorStage::processSample (double& left, double& right) noexcept
{
    models.visit (modelSetting.current, [&] (auto& m) { processWith (m, left, right); });
}

template <typename Sample>
void BandCompressorStage::runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // The model is picked once per buffer rather than once per sample, so the inner loop runs on a
    // concrete model type.
    models.visit (modelSetting.current, [&] (auto& m) {
        processStereoBufferWith (channels, numChannels, numSamples, [&] (double& l, double& r) { processWith (m, l, r); });
    });
}

void BandCompressorStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

void BandCompressorStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

} // namespace velmar::circuits
