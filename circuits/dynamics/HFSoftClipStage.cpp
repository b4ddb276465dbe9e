/*
 * Derives a gain reduction from what a clipper model does to the high band, then has a shelf apply
 * it to the unclipped input. For each sample, processWith advances the controls, filters the
 * sidechain, runs the active clipper on it, smooths the band power before and after, and lets
 * measure turn those powers into dB. The clipped signal is measured and then dropped. Preparation
 * order matters: the rate is settled first, then the clippers and the band, and the threshold is
 * passed on afterwards because the limiter's own prepare overwrites it.
 */
#include "circuits/dynamics/HFSoftClipStage.h"
#include "circuits/core/Dispatch.h"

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
    // Both triodes get the same seed and salt, 23579 + 23793 = 47372 when called from the stage,
    // and are told apart by the index 0 or 1 alone.
    const int triodeSalt = static_cast<int> (salt + kTriodeSalt);
    triodeLeft.drawTolerances (seed, triodeSalt, 0, spread);
    triodeRight.drawTolerances (seed, triodeSalt, 1, spread);
}

void TubeClipPair::setThreshold (double dB) noexcept
{
    // At -4 dB the drive is 10 dB, or 3.16: the triodes take 2 and the pre-gain the other 1.58.
    // The limit of 8 is reached near -12 dB, so lower thresholds drive no harder.
    driveValue = clampTo (dbToGain (-clampTo (dB - 6.0, -44.0, 0.0)), 1.0, 8.0);
    const double inputGain = driveValue < 2.0 ? driveValue : 2.0;
    triodeLeft.setInputGain (inputGain);
    triodeRight.setInputGain (inputGain);
    preGain = driveValue / inputGain;
    inputScale = preGain / 60.0;
    // The pre-gain cancels between the two scales, whose product stays 225 / 60 = 3.75, so it
    // pushes the triodes further along their curve without raising small signals.
    triodeScale = 225.0 / preGain;
}

void TubeClipPair::setOutputGain (double dB) noexcept { output = dbToGain (clampTo (dB, -12.0, 12.0)); }

VELMAR_DISPATCH
void TubeClipPair::processSample (Lane2& io) noexcept
{
    const Lane2 t = TriodeStage::processPair (triodeLeft, triodeRight, io * inputScale);
    // The cubic needs the input as it arrived, so t is computed before io is overwritten.
    io = ((((0.14 * io) * io) * io) - t * triodeScale) * output;
}

//==============================================================================
// DPX limiter

void DpxSoftKneeLimiter::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    detectors.prepare (rate);
    detectors.configure (0.05, 50.0, detectors.getRmsWindow(), false);
    // This also puts the threshold back to -6 dB, so setThreshold has to follow each prepare.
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
    detectors.reset();
    reductionDb = 0.0;
}

void DpxSoftKneeLimiter::setThreshold (double dB) noexcept
{
    // The stage's -18..6 dB becomes -28..-4 dB here.
    gainComputer.setThreshold (clampTo (clampTo (dB - 10.0, -42.0, 6.0), -60.0, 12.0));
}

void DpxSoftKneeLimiter::setOutputGain (double dB) noexcept { output = dbToGain (clampTo (dB, -12.0, 12.0)); }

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

    // The first argument is a rate per second: 1000 gives 1 ms, 2.5 gives 400 ms and 200 gives 5
    // ms.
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
    wakeControls();
    prepared = false;
    tube.reset();
    dpx.reset();
    crossoverControl.jumpTo (crossoverValue);
    band.clear (crossoverValue);
    // Settings still waiting take effect now, so processing restarts on the requested model and
    // flags.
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
    // Any gain here would change the clipped power, and for "DPX" measure would read it as more or
    // less reduction.
    tube.setOutputGain (0.0);
    dpx.setOutputGain (0.0);
}

void HFSoftClipStage::applyPendingChanges() noexcept
{
    // The newly active clipper starts from rest.
    if (modelSetting.apply())
    {
        // The idle clipper is not run by processWith, so its state dates from when it was last
        // active.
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
    // The two smoothed controls go in as targets, so they add the same values during a glide as
    // after it.
    f.add (thresholdControl.target)
        .add (crossoverControl.target)
        .add (modelSetting.effective())
        .add (softSetting.effective())
        .add (linkSetting.effective())
        .add (postCompSetting.effective());
    return sealFingerprint (f, withAutoGain);
}

// For "DPX", 0.1 in and 0.05 out read 3.01 dB. Input power of 1e-6 or less, or an output no
// smaller than the input, reads 0, which keeps the division and the logarithm in range and the
// result non-negative.
template <typename Clipper>
double HFSoftClipStage::measure (double pin, double pout, double channels, double offset) const noexcept
{
    if constexpr (std::is_same_v<Clipper, TubeClipPair>)
    {
        // "Tube" reads the band's input power alone through the fixed measurement curve.
        const double p = channels * pin;
        // The floor of 1e-12 holds silence at -120 dB. With the threshold at -4 dB the offset is
        // 10, so a power of 0.1 gives d = 0 dB; that is 4 dB over the curve's own threshold, past
        // the knee, and reads about 3.26 dB.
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
VELMAR_DISPATCH
Lane2 HFSoftClipStage::processWith (Clipper& clipper, Lane2 in) noexcept
{
    // Runs first, because the threshold offset, make-up and parallel amount below read the
    // controls' current values.
    const double e = advanceControls();

    const Lane2 sidechain = sidechainCalibration * band.sidechain.process (in);
    // The sag factor scales the clipper's input but not the measured sidechain power, so for "DPX"
    // a factor below 1 counts towards the reduction.
    Lane2 clipped = railSagCurve (rail, 0.95, 0.1) * sidechain;
    clipper.processSample (clipped);
    const Lane2 sidechainPower = sidechain * sidechain;
    const Lane2 clippedPower = clipped * clipped;

    const bool bypassed = thresholdValue >= bypassThreshold;
    const double offset = std::is_same_v<Clipper, TubeClipPair> ? -2.5 * thresholdControl.current : 0.0;
    const double k = powerSmoothing;

    if (linkSetting.current)
    {
        // Linked power is the sum of both channels, hence the channel factor 1; a single channel
        // passes 2 instead. With 0.05 on each side both ways give measure 0.1.
        inputPower += (sidechainPower.left() + sidechainPower.right() - inputPower) * k;
        outputPower += (clippedPower.left() + clippedPower.right() - outputPower) * k;
        // Bypass drops the reduction to 0 at once, without the release, while the powers keep
        // tracking the signal.
        reductionOverall = bypassed ? 0.0 : follow (reductionOverall, measure<Clipper> (inputPower, outputPower, 1.0, offset));
        leftInputPower = rightInputPower = inputPower;
        leftOutputPower = rightOutputPower = outputPower;
        // Keeps the channel reductions in step, so unlinking carries on from the linked value and
        // the load below still counts two channels.
        reductionLeft = reductionRight = reductionOverall;
    }
    else
    {
        leftInputPower += (sidechainPower.left() - leftInputPower) * k;
        leftOutputPower += (clippedPower.left() - leftOutputPower) * k;
        rightInputPower += (sidechainPower.right() - rightInputPower) * k;
        rightOutputPower += (clippedPower.right() - rightOutputPower) * k;
        reductionLeft = bypassed ? 0.0 : follow (reductionLeft, measure<Clipper> (leftInputPower, leftOutputPower, 2.0, offset));
        reductionRight = bypassed ? 0.0 : follow (reductionRight, measure<Clipper> (rightInputPower, rightOutputPower, 2.0, offset));
        // The larger reduction stands for the stage when unlinked, and it is what the auto gain
        // follows.
        reductionOverall = reductionLeft > reductionRight ? reductionLeft : reductionRight;
        const bool leftLouder = leftInputPower >= rightInputPower;
        inputPower = leftLouder ? leftInputPower : rightInputPower;
        outputPower = leftLouder ? leftOutputPower : rightOutputPower;
    }

    // Followed even with auto gain off, so the level is current when it is switched on.
    autoGainFollower.follow (reductionOverall);
    const double a = autoGain ? autoGainFollower.level : 0.0;
    band.follow (linkSetting.current, a + makeupControl.current, parallelControl.current, reductionOverall, reductionLeft, reductionRight);

    const Lane2 out = band.apply (in, e);

    // Reductions of 4 dB on each side at e = 1 load the rail with 8 * 0.0075 + 0.005 = 0.065. The
    // load scales with e, and a stage with its current suppressed adds none.
    if (rail != nullptr && ! suppressCurrent && e > 0.0)
        rail->addLoad (((std::fabs (reductionLeft) + std::fabs (reductionRight)) * kReductionCurrent + kIdleCurrent) * e);
    return out;
}

// The shared sample and buffer loops call processWith with either clipper.
template Lane2 HFSoftClipStage::processWith (TubeClipPair&, Lane2) noexcept;
// The template's body is visible in this translation unit alone, so a further clipper type would
// need its own line here to link.
template Lane2 HFSoftClipStage::processWith (DpxSoftKneeLimiter&, Lane2) noexcept;

} // namespace velmar::circuits
