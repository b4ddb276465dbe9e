/*
 * Derives a gain reduction from a filtered copy of a stereo signal and applies it to the original
 * as a shelf gain. Setters store targets; processWith moves the smoothers towards them, runs the
 * selected clipper on the copy, turns the smoothed powers into reductions and feeds these to the
 * shelves. The clipper's output is used only for measuring and is then dropped. The two clippers
 * take turns: both get every threshold change, but only the selected one processes samples, so its
 * state is cleared when it is switched in. The stage also reads sag from a supply rail it does not
 * own and adds its load to it.
 */
#include "circuits/HFSoftClipStage.h"

#include <cmath>
#include <type_traits>

namespace velmar::circuits
{

namespace
{
// The pair's setSeed adds the two salts, 23579 + 23793 = 47372. Changing either one changes the
// tolerances that a given seed draws.
constexpr std::uint32_t kTubeSalt = 23579;
constexpr std::uint32_t kTriodeSalt = 23793;
constexpr double kPowerToDb = 4.342944819032518; // 10 / ln 10

// Rail current per dB of reduction (both channels) and idle.
constexpr double kReductionCurrent = 0.0075;
constexpr double kIdleCurrent = 0.005;
} // namespace

//==============================================================================
// Tube pair

TubeClipPair::TubeClipPair() noexcept
{
    triodeLeft.setType (1);
    triodeRight.setType (1);
}

void TubeClipPair::prepare (double sampleRate, int subSteps) noexcept
{
    rate = clampSampleRate (sampleRate);
    for (auto* t : { &triodeLeft, &triodeRight })
    {
        t->prepare (rate, subSteps);
        t->setBiasScale (0.06);
    }
    // Only the first call clears the triodes; a later one, for instance at a new rate, leaves
    // their state as it is.
    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void TubeClipPair::reset() noexcept
{
    triodeLeft.clear();
    triodeRight.clear();
}

void TubeClipPair::setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
{
    const int triodeSalt = static_cast<int> (salt + kTriodeSalt);
    // Both triodes share the seed and salt, so the index 0 or 1 is what tells the channels apart.
    triodeLeft.drawTolerances (seed, triodeSalt, 0, spread);
    triodeRight.drawTolerances (seed, triodeSalt, 1, spread);
}

void TubeClipPair::setThreshold (double dB) noexcept
{
    // At a threshold of -6 dB the exponent is 12 / 20 and the drive 3.98: the triodes take 2 as
    // input gain and preGain keeps the remaining 1.99. At 0 dB the drive is 1.995, which the
    // triodes take whole, so preGain is 1. Below about -12 dB the drive stays at 8.
    driveValue = clampTo (std::pow (10.0, -clampTo (dB - 6.0, -44.0, 0.0) / 20.0), 1.0, 8.0);
    const double inputGain = driveValue < 2.0 ? driveValue : 2.0;
    triodeLeft.setInputGain (inputGain);
    triodeRight.setInputGain (inputGain);
    preGain = driveValue / inputGain;
}

void TubeClipPair::setOutputGain (double dB) noexcept { output = std::pow (10.0, clampTo (dB, -12.0, 12.0) / 20.0); }

void TubeClipPair::processSample (double& left, double& right) noexcept
{
    // preGain multiplies the triode input and divides its output, so it changes how hard the
    // triode is driven while cancelling out for small signals. The fixed scales leave 225 / 60 =
    // 3.75 on top of the triode's own gain.
    const double inputScale = preGain / 60.0;
    const double triodeScale = 225.0 / preGain;
    const double tLeft = triodeLeft.processSample (left * inputScale);
    const double tRight = triodeRight.processSample (right * inputScale);
    left = (0.14 * left * left * left - tLeft * triodeScale) * output;
    right = (0.14 * right * right * right - tRight * triodeScale) * output;
}

//==============================================================================
// DPX limiter

void DpxSoftKneeLimiter::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    for (auto* d : { &detectorLeft, &detectorRight })
    {
        d->prepare (rate);
        d->configure (0.05, 50.0, d->getRmsWindow(), false);
    }
    // This puts the threshold back to -6 dB on every prepare, so the owner has to call
    // setThreshold again afterwards, as HFSoftClipStage::prepare does.
    gainComputer.set (-6.0, 50.0, true, 3.0);
    // Fixed at the rate, so taken here rather than per sample.
    reductionSmoothing = 1.0 - std::exp (-3333.3333333333335 / rate);
    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void DpxSoftKneeLimiter::reset() noexcept
{
    detectorLeft.reset();
    detectorRight.reset();
    reductionDb = 0.0;
}

void DpxSoftKneeLimiter::setThreshold (double dB) noexcept
{
    // The stage's range of -18..6 dB becomes -28..-4 dB here, inside both clamps.
    gainComputer.setThreshold (clampTo (clampTo (dB - 10.0, -42.0, 6.0), -60.0, 12.0));
}

void DpxSoftKneeLimiter::setOutputGain (double dB) noexcept { output = std::pow (10.0, clampTo (dB, -12.0, 12.0) / 20.0); }

void DpxSoftKneeLimiter::processSample (double& left, double& right) noexcept
{
    const double envLeft = detectorLeft.process (std::fabs (left));
    const double envRight = detectorRight.process (std::fabs (right));
    // The louder envelope sets one reduction for both channels, whatever the stage's link setting,
    // which affects only the measurement and the shelves.
    const double h = gainComputer.softKneeGain (compressorLevelDb (envLeft > envRight ? envLeft : envRight));
    // At 48 kHz the factor is 1 - exp(-0.0694), about 0.067, so each sample closes roughly 7 % of
    // the remaining distance.
    reductionDb += reductionSmoothing * (h - reductionDb);
    const double g = reductionToGain (reductionDb) * output;
    // The squared term uses the input before the gain, so neither the reduction nor the output
    // gain scales it.
    left = left * g + 0.016 * left * left;
    right = right * g + 0.016 * right * right;
}

//==============================================================================
// Stage

HFSoftClipStage::HFSoftClipStage() noexcept
{
    thresholdControl.jumpTo (thresholdValue);
    crossoverControl.jumpTo (crossoverValue);
    makeupControl.snapTo (0.0);
    parallelControl.snapTo (0.5);
    sidechain.design (rate, crossoverValue, true);
    shelves.construct (2, crossoverValue);

    // Valid at 48 kHz from the start, but the first real preparation still clears the state.
    prepare (48000.0);
    prepared = false;
}

void HFSoftClipStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    tube.prepare (rate, 4);
    dpx.prepare (rate);

    // Once running, the filters are redesigned at the frequency they were last given rather than
    // at the target, so a crossover glide in progress carries on without a jump.
    const double f = prepared ? crossoverControl.passed : crossoverValue;
    sidechain.design (rate, f, true);
    shelves.prepare (rate, f, prepared);

    // The first argument is the reciprocal of the time constant in seconds: 33.33 gives 30 ms,
    // 1000 gives 1 ms and 2.5 gives 400 ms.
    makeupControl.coefficient = parallelControl.coefficient = onePoleCoefficient (33.333333333333336, rate);
    reductionAttack = onePoleCoefficient (1000.0, rate);
    reductionRelease = onePoleCoefficient (2.5, rate);
    powerSmoothing = onePoleCoefficient (200.0, rate);
    crossoverControl.coefficient = onePoleCoefficient (50.0, rate);
    thresholdControl.coefficient = onePoleCoefficient (200.0, rate);
    autoGainFollower.prepare (rate);
    ramp.prepare (rate);
    measurement.set (-4.0, 5.4, true, 7.0);

    thresholdValue = clampTo (thresholdValue, -18.0, 6.0);
    // Unlike the crossover, the threshold skips its glide on every prepare. Both models are set
    // here because dpx.prepare above has just reloaded its default threshold.
    thresholdControl.jumpTo (thresholdValue);
    tube.setThreshold (thresholdValue);
    dpx.setThreshold (thresholdValue);

    // A repeated prepare ends here and keeps the powers, reductions and auto-gain level running.
    if (prepared)
        return;

    // reset() zeroes the auto-gain level, so it is saved first and put back only if the settings
    // hash is the same afterwards. A level given through setAutoGainMemory before the first
    // prepare can survive that way.
    const double keptLevel = autoGainFollower.level;
    const std::uint64_t before = settingsHash (false);
    reset();
    autoGainFollower.level = settingsHash (false) == before ? keptLevel : 0.0;
    prepared = true;
}

void HFSoftClipStage::reset() noexcept
{
    // Clearing the flag makes the next prepare a full one again, with its own reset; isPrepared()
    // reads false until then.
    prepared = false;
    tube.reset();
    dpx.reset();
    sidechain.clearState();
    shelves.clearState();
    crossoverControl.jumpTo (crossoverValue);
    // Jumping the control does not reach the filters, so both get the frequency explicitly.
    sidechain.setFrequency (crossoverValue);
    shelves.setFrequency (crossoverValue);
    applyPendingChanges();
    makeupControl.snap();
    parallelControl.snap();
    ramp.snap (enabled);
    reductionOverall = reductionLeft = reductionRight = 0.0;
    inputPower = outputPower = 0.0;
    leftInputPower = leftOutputPower = rightInputPower = rightOutputPower = 0.0;
    autoGainFollower.level = 0.0;
    shelves.clearGains();
}

void HFSoftClipStage::snapToTargets() noexcept
{
    makeupControl.snap();
    parallelControl.snap();
    // Only current moves; passed stays, and handing the values on to the filters and models is
    // left to the advance calls in processWith.
    crossoverControl.current = crossoverControl.target;
    thresholdControl.current = thresholdControl.target;
    applyPendingChanges();
    ramp.snap (enabled);
}

void HFSoftClipStage::setSeed (std::uint64_t seed, double spread) noexcept
{
    tube.setSeed (seed, kTubeSalt, spread); // the limiter has no tolerances
}

//==============================================================================
// Settings

void HFSoftClipStage::setThreshold (double dB) noexcept
{
    thresholdValue = clampTo (dB, -18.0, 6.0);
    thresholdControl.target = thresholdValue;
}

void HFSoftClipStage::setCrossover (double hz) noexcept
{
    crossoverValue = clampTo (hz, 6000.0, 20000.0);
    crossoverControl.target = crossoverValue;
}

void HFSoftClipStage::setMakeup (double dB) noexcept
{
    makeupControl.target = clampTo (dB, -12.0, 12.0);
    // The make-up acts on the shelf; the models' own output stays at unity.
    tube.setOutputGain (0.0);
    dpx.setOutputGain (0.0);
}

void HFSoftClipStage::setParallel (double amount) noexcept { parallelControl.target = clampTo (amount, 0.0, 1.0); }

void HFSoftClipStage::setModel (int m) noexcept
{
    // Zero and below select model 0, anything above selects model 1.
    if (modelSetting.request (m <= 0 ? 0 : 1))
        applyPendingChanges();
}

void HFSoftClipStage::setSoft (bool soft) noexcept
{
    if (softSetting.request (soft))
        applyPendingChanges();
}

void HFSoftClipStage::setPostComp (bool postComp) noexcept
{
    if (postCompSetting.request (postComp))
        applyPendingChanges();
}

void HFSoftClipStage::setLink (bool link) noexcept
{
    if (linkSetting.request (link))
        applyPendingChanges();
}

void HFSoftClipStage::applyPendingChanges() noexcept
{
    // The model switched in has not run since it was last selected, so its old state is cleared
    // before it is heard in the measurement.
    if (modelSetting.apply())
    {
        if (modelSetting.current == 0)
            tube.reset();
        else
            dpx.reset();
    }
    softSetting.apply();
    postCompSetting.apply();
    linkSetting.apply();
}

//==============================================================================
// Fingerprints and shadows

std::uint64_t HFSoftClipStage::settingsHash (bool withAutoGain) const noexcept
{
    // Targets and effective values are hashed, so a glide in progress does not alter the result.
    // Make-up and parallel are left out: changing them keeps the hash the same.
    SettingsFingerprint f;
    f.add (thresholdControl.target)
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

void HFSoftClipStage::captureSettingsFingerprint() noexcept
{
    autoGainFollower.capture (settingsHash (true), reductionOverall);
}

void HFSoftClipStage::limitAutoGainAfterChange() noexcept
{
    autoGainFollower.limitAfterChange (settingsHash (true), reductionOverall);
}

void HFSoftClipStage::copyStateFrom (const HFSoftClipStage& live) noexcept
{
    // The assignment copies the rail pointer as well, so both stages refer to the same rail.
    // Keeping the own flag stops a shadow from loading it a second time.
    const bool ownSuppression = suppressCurrent;
    *this = live;
    suppressCurrent = ownSuppression;
}

//==============================================================================
// Processing

template <typename Clipper>
double HFSoftClipStage::measure (double pin, double pout, double channels, double offset) const noexcept
{
    // The tube branch ignores pout. The other needs a real loss: pin 0.02 and pout 0.01 give 3.01
    // dB, while a band at or below 1e-6, or one that came out no weaker, gives 0.
    if constexpr (std::is_same_v<Clipper, TubeClipPair>)
    {
        // "Tube" reads the band's input power alone through the fixed measurement curve.
        const double p = channels * pin;
        // The floor of 1e-12 keeps the logarithm finite, at -120 dB, on silence. With a power of
        // 0.01 and an offset of 15 dB the curve is read at -20 + 15 = -5 dB.
        const double d = kPowerToDb * fastLog (p > 1e-12 ? p : 1e-12) + offset;
        const double g = measurement.softKneeGain (d);
        return g < tubeReductionCap ? g : tubeReductionCap;
    }
    else
    {
        // "DPX" reads the power the limiter took out of the band.
        return pin > 1e-6 && pout > 0.0 && pin > pout ? kPowerToDb * fastLog (pin / pout) : 0.0;
    }
}

template <typename Clipper>
void HFSoftClipStage::processWith (Clipper& clipper, double& left, double& right) noexcept
{
    // The dry input is kept because the model works on a separate copy, while the shelves and the
    // crossfade at the end need the original.
    const double x = left;
    const double y = right;

    makeupControl.next();
    parallelControl.next();
    if (crossoverControl.advance (1.0))
    {
        sidechain.setFrequency (crossoverControl.passed);
        shelves.setFrequency (crossoverControl.passed);
    }
    // Both models follow the threshold, including the idle one, so a model switch finds it already
    // set.
    if (thresholdControl.advance (0.05))
    {
        tube.setThreshold (thresholdControl.passed);
        dpx.setThreshold (thresholdControl.passed);
    }
    const double e = ramp.advance (enabled);

    const double sL = sidechainCalibration * sidechain.left (x);
    const double sR = sidechainCalibration * sidechain.right (y);
    // The sag is read before this sample's own load is added at the end. It scales the model input
    // but not the measured input power, so in "DPX" a sag below 1 counts as reduction.
    const double sag = railSagCurve (rail, 0.95, 0.1);
    double oL = sag * sL;
    double oR = sag * sR;
    clipper.processSample (oL, oR);

    // Bypass tests the requested threshold and so acts at once, forcing the reductions to 0
    // without the release; the offset below uses the gliding value, -6 dB giving +15 dB.
    const bool bypassed = thresholdValue >= bypassThreshold;
    const double offset = std::is_same_v<Clipper, TubeClipPair> ? -2.5 * thresholdControl.current : 0.0;
    const double k = powerSmoothing;

    if (linkSetting.current)
    {
        // Linked power is the sum of both channels and is measured with a factor of 1. The
        // unlinked branch holds one channel each and passes 2, so equal channels read the same
        // either way.
        inputPower += (sL * sL + sR * sR - inputPower) * k;
        outputPower += (oL * oL + oR * oR - outputPower) * k;
        reductionOverall = bypassed ? 0.0 : follow (reductionOverall, measure<Clipper> (inputPower, outputPower, 1.0, offset));
        // The per-channel values are kept loaded so that unlinking continues from the present
        // level instead of from an old one.
        leftInputPower = rightInputPower = inputPower;
        leftOutputPower = rightOutputPower = outputPower;
        reductionLeft = reductionRight = reductionOverall;
    }
    else
    {
        leftInputPower += (sL * sL - leftInputPower) * k;
        leftOutputPower += (oL * oL - leftOutputPower) * k;
        rightInputPower += (sR * sR - rightInputPower) * k;
        rightOutputPower += (oR * oR - rightOutputPower) * k;
        reductionLeft = bypassed ? 0.0 : follow (reductionLeft, measure<Clipper> (leftInputPower, leftOutputPower, 2.0, offset));
        reductionRight = bypassed ? 0.0 : follow (reductionRight, measure<Clipper> (rightInputPower, rightOutputPower, 2.0, offset));
        reductionOverall = reductionLeft > reductionRight ? reductionLeft : reductionRight;
        // The overall powers come from the louder input, which need not be the channel with the
        // larger reduction.
        const bool leftLouder = leftInputPower >= rightInputPower;
        inputPower = leftLouder ? leftInputPower : rightInputPower;
        outputPower = leftLouder ? leftOutputPower : rightOutputPower;
    }

    // The follower runs even with autoGain off, so its level is current when the switch is turned
    // on.
    autoGainFollower.follow (reductionOverall);
    const double a = autoGain ? autoGainFollower.level : 0.0;
    const double makeup = makeupControl.current;
    const double parallel = parallelControl.current;
    // With no auto gain, 2 dB make-up, 6 dB reduction and parallel 0.5, the shelf is asked for (2
    // - 6) * 0.5 = -2 dB. In bypass the make-up still applies.
    if (linkSetting.current)
        shelves.followLinked ((a + makeup - reductionOverall) * parallel);
    else
        shelves.followUnlinked ((a + makeup - reductionLeft) * parallel, (a + makeup - reductionRight) * parallel);

    // The shelves run even at e = 0, so enabling the stage fades in filters that are already
    // settled.
    left = (1.0 - e) * x + e * shelves.processLeft (x);
    right = (1.0 - e) * y + e * shelves.processRight (y);

    // With 6 dB on both channels and e = 1 the load is 12 * 0.0075 + 0.005 = 0.095. A fully
    // faded-out stage draws nothing, not even the idle current.
    if (rail != nullptr && ! suppressCurrent && e > 0.0)
        rail->addLoad (((std::fabs (reductionLeft) + std::fabs (reductionRight)) * kReductionCurrent + kIdleCurrent) * e);
}

template <typename F>
void HFSoftClipStage::visitModel (F&& f) noexcept
{
    if (modelSetting.current == 0)
        f (tube);
    else
        f (dpx);
}

void HFSoftClipStage::processSample (double& left, double& right) noexcept
{
    visitModel ([&] (auto& clipper) { processWith (clipper, left, right); });
}

template <typename Sample>
void HFSoftClipStage::runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // The model is chosen once for the whole buffer, whereas processSample chooses on each call.
    // Samples reach processWith as double for either buffer type.
    visitModel ([&] (auto& clipper) {
        processStereoBufferWith (channels, numChannels, numSamples, [&] (double& l, double& r) { processWith (clipper, l, r); });
    });
}

void HFSoftClipStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

void HFSoftClipStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

} // namespace velmar::circuits
