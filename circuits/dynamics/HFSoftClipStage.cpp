#include "circuits/dynamics/HFSoftClipStage.h"

#include <cmath>
#include <type_traits>

namespace velmar::circuits
{

namespace
{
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
    triodeLeft.drawTolerances (seed, triodeSalt, 0, spread);
    triodeRight.drawTolerances (seed, triodeSalt, 1, spread);
}

void TubeClipPair::setThreshold (double dB) noexcept
{
    driveValue = clampTo (dbToGain (-clampTo (dB - 6.0, -44.0, 0.0)), 1.0, 8.0);
    const double inputGain = driveValue < 2.0 ? driveValue : 2.0;
    triodeLeft.setInputGain (inputGain);
    triodeRight.setInputGain (inputGain);
    preGain = driveValue / inputGain;
    inputScale = preGain / 60.0;
    triodeScale = 225.0 / preGain;
}

void TubeClipPair::setOutputGain (double dB) noexcept { output = dbToGain (clampTo (dB, -12.0, 12.0)); }

void TubeClipPair::processSample (double& left, double& right) noexcept
{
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
    gainComputer.setThreshold (clampTo (clampTo (dB - 10.0, -42.0, 6.0), -60.0, 12.0));
}

void DpxSoftKneeLimiter::setOutputGain (double dB) noexcept { output = dbToGain (clampTo (dB, -12.0, 12.0)); }

void DpxSoftKneeLimiter::processSample (double& left, double& right) noexcept
{
    const double envLeft = detectorLeft.process (std::fabs (left));
    const double envRight = detectorRight.process (std::fabs (right));
    const double h = reductionAtLevel (gainComputer, envLeft > envRight ? envLeft : envRight);
    reductionDb += reductionSmoothing * (h - reductionDb);
    const double g = reductionToGain (reductionDb) * output;
    left = left * g + 0.016 * left * left;
    right = right * g + 0.016 * right * right;
}

//==============================================================================
// Stage

HFSoftClipStage::HFSoftClipStage() noexcept
    : DynamicsStageBase (8000.0, 6000.0, 20000.0)
{
    band.construct (true, rate, crossoverValue);

    // Valid at 48 kHz from the start, but the first real preparation still clears the state.
    prepare (48000.0);
    prepared = false;
}

void HFSoftClipStage::prepare (double sampleRate) noexcept
{
    prepareControls (sampleRate);
    tube.prepare (rate, 4);
    dpx.prepare (rate);
    band.prepare (rate, prepared ? crossoverControl.passed : crossoverValue, prepared);

    reductionAttack = onePoleCoefficient (1000.0, rate);
    reductionRelease = onePoleCoefficient (2.5, rate);
    powerSmoothing = onePoleCoefficient (200.0, rate);
    measurement.set (-4.0, 5.4, true, 7.0);

    thresholdValue = clampTo (thresholdValue, -18.0, 6.0);
    thresholdControl.jumpTo (thresholdValue);
    passThreshold (thresholdValue);

    if (! prepared)
        resetKeepingAutoGain();
}

void HFSoftClipStage::reset() noexcept
{
    prepared = false;
    tube.reset();
    dpx.reset();
    crossoverControl.jumpTo (crossoverValue);
    band.clear (crossoverValue);
    applyPendingChanges();
    makeupControl.snap();
    parallelControl.snap();
    ramp.snap (enabled);
    reductionOverall = reductionLeft = reductionRight = 0.0;
    inputPower = outputPower = 0.0;
    leftInputPower = leftOutputPower = rightInputPower = rightOutputPower = 0.0;
    autoGainFollower.level = 0.0;
}

void HFSoftClipStage::setSeed (std::uint64_t seed, double spread) noexcept
{
    tube.setSeed (seed, kTubeSalt, spread); // the limiter has no tolerances
}

void HFSoftClipStage::setMakeup (double dB) noexcept
{
    DynamicsStageBase::setMakeup (dB);
    tube.setOutputGain (0.0);
    dpx.setOutputGain (0.0);
}

void HFSoftClipStage::applyPendingChanges() noexcept
{
    // The newly active clipper starts from rest.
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

std::uint64_t HFSoftClipStage::settingsHash (bool withAutoGain) const noexcept
{
    SettingsFingerprint f;
    f.add (thresholdControl.target)
        .add (crossoverControl.target)
        .add (modelSetting.effective())
        .add (softSetting.effective())
        .add (linkSetting.effective())
        .add (postCompSetting.effective());
    return sealFingerprint (f, withAutoGain);
}

template <typename Clipper>
double HFSoftClipStage::measure (double pin, double pout, double channels, double offset) const noexcept
{
    if constexpr (std::is_same_v<Clipper, TubeClipPair>)
    {
        // "Tube" reads the band's input power alone through the fixed measurement curve.
        const double p = channels * pin;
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
    const double x = left;
    const double y = right;

    makeupControl.next();
    const double e = advanceControls();

    const double sL = sidechainCalibration * band.sidechain.left (x);
    const double sR = sidechainCalibration * band.sidechain.right (y);
    const double sag = railSagCurve (rail, 0.95, 0.1);
    double oL = sag * sL;
    double oR = sag * sR;
    clipper.processSample (oL, oR);

    const bool bypassed = thresholdValue >= bypassThreshold;
    const double offset = std::is_same_v<Clipper, TubeClipPair> ? -2.5 * thresholdControl.current : 0.0;
    const double k = powerSmoothing;

    if (linkSetting.current)
    {
        inputPower += (sL * sL + sR * sR - inputPower) * k;
        outputPower += (oL * oL + oR * oR - outputPower) * k;
        reductionOverall = bypassed ? 0.0 : follow (reductionOverall, measure<Clipper> (inputPower, outputPower, 1.0, offset));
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
        const bool leftLouder = leftInputPower >= rightInputPower;
        inputPower = leftLouder ? leftInputPower : rightInputPower;
        outputPower = leftLouder ? leftOutputPower : rightOutputPower;
    }

    autoGainFollower.follow (reductionOverall);
    const double a = autoGain ? autoGainFollower.level : 0.0;
    band.follow (linkSetting.current, a + makeupControl.current, parallelControl.current, reductionOverall, reductionLeft, reductionRight);

    band.apply (x, y, e, left, right);

    if (rail != nullptr && ! suppressCurrent && e > 0.0)
        rail->addLoad (((std::fabs (reductionLeft) + std::fabs (reductionRight)) * kReductionCurrent + kIdleCurrent) * e);
}

// The shared sample and buffer loops call processWith with either clipper.
template void HFSoftClipStage::processWith (TubeClipPair&, double&, double&) noexcept;
template void HFSoftClipStage::processWith (DpxSoftKneeLimiter&, double&, double&) noexcept;

} // namespace velmar::circuits
