/*
 * Runs two stereo VCA compressors that share one signal path. Each sample goes through a sidechain
 * high pass, a rectifier and level detectors, a gain computer turns the level into a reduction in
 * dB, and a one-pole smooths that reduction. Its negative then becomes the gain of two cells that
 * process the incoming audio. The setters rescale user times into detector times, while prepare
 * writes default detector times, corners and curves, so settings have to be applied again after
 * it. Constructors already call prepare, and only that first call resets the running state.
 */
#include "circuits/CompressorModelSllAmok.h"

#include <initializer_list>

namespace velmar::circuits
{

namespace
{
// Added to the stage's salt, so the two models pass different salts for the same seed and stage;
// the unsigned sum may wrap harmlessly.
constexpr std::uint32_t kSllCellSalt = 20752;
constexpr std::uint32_t kAmokCellSalt = 42764;

// Both VCA models: a sagging rail (sag factor above 1) and ageing make the cells distort more.
inline double cellDistortionAmount (double sagFactor, double ageing) noexcept
{
    // A sag factor below 1 adds nothing, and sag alone gives at most 0.2. For example, sag 1.1
    // with ageing 0.05 gives 0.15, while sag 1.5 with ageing 0.2 would give 0.4 and is held at
    // 0.32.
    return clampTo (clampTo (sagFactor - 1.0, 0.0, 0.2) + ageing, 0.0, 0.32);
}

// Soft rectifier: |h| - 0.0075 above 0.015, h^2 / 0.03 below; equal value and slope at 0.015.
inline double softRectify (double h) noexcept
{
    const double a = std::fabs (h);
    // The constant is 1 / 0.03. An input of 0.1 gives 0.0925, and 0.003 gives about 0.0003, so
    // quiet signals are pushed down much further than loud ones.
    return a >= 0.015 ? a - 0.0075 : h * h * 33.333333333333336;
}

// Reduction-driven saturation ahead of an Amok cell; untouched below 0.1 dB of reduction.
inline double amokSaturate (double x, double reductionDb, double sag) noexcept
{
    // Written as a negated test so that a NaN reduction also returns the input unchanged.
    if (! (reductionDb >= 0.1))
        return x;
    // Reaches its cap at 15 dB of reduction, so the squared factor below never exceeds 2.25 and
    // deeper reduction adds no more saturation.
    const double k = clampTo (0.1 * reductionDb, 0.0, 1.5);
    const double k2 = k * k;
    // Both terms are odd in x, so positive and negative half-waves are shaped alike. At 10 dB and
    // sag 1, x = 0.5 becomes 0.5 + 0.0015 - 0.0002125 = 0.5012875.
    return x + k2 * 0.006 * sag * x * std::fabs (x) - k2 * 0.0017 * sag * x * x * x;
}
} // namespace

//==============================================================================
// SLL

CompressorModel0::CompressorModel0() noexcept
{
    cellLeft.setType (1);
    cellRight.setType (1);
    prepare (48000.0);
}

void CompressorModel0::updateGainSmoothing() noexcept
{
    // A quarter of the attack, held between 0.05 and 1 ms: a 1 ms attack smooths over 0.25 ms, and
    // 4 ms or more over 1 ms. It depends on both attack and rate, so it must be recomputed when
    // either changes.
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.05, 1.0), sampleRate);
}

void CompressorModel0::prepare (double rate) noexcept
{
    sampleRate = clampSampleRate (rate);

    for (auto* f : { &sidechainLeft, &sidechainRight })
    {
        f->prepare (sampleRate);
        f->setCutoff (120.0);
    }
    for (auto* d : { &detectorLeft, &detectorRight })
    {
        d->prepare (sampleRate);
        // These are direct detector times, not scaled like those from setAttack and setRelease.
        // The stored attack and release stay as they were, and the RMS window is passed back to
        // keep it unchanged.
        d->configure (1.0, 200.0, d->getRmsWindow(), false);
    }
    gainComputer.set (-6.0, 4.0, true, 5.0);
    cellLeft.prepare (sampleRate);
    cellRight.prepare (sampleRate);
    updateGainSmoothing();

    // The constructor uses up this first-time reset, so a later rate change keeps the running
    // state; a caller who wants a fresh start must call reset.
    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void CompressorModel0::reset() noexcept
{
    sidechainLeft.reset();
    sidechainRight.reset();
    detectorLeft.reset();
    detectorRight.reset();
    overallReduction = 0.0;
    cellLeft.reset();
    cellRight.reset();
}

void CompressorModel0::setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept
{
    cellLeft.setSeed (seed, stageSalt + kSllCellSalt, 0, spread, 0);
    cellRight.setSeed (seed, stageSalt + kSllCellSalt, 0, spread, 1);
}

void CompressorModel0::setThreshold (double dB) noexcept { gainComputer.setThreshold (clampTo (dB, -60.0, 12.0)); }

// Also turns a NaN ratio into 1, because the comparison is then false.
void CompressorModel0::setRatio (double r) noexcept { gainComputer.setRatio (r > 1.0 ? r : 1.0); }

void CompressorModel0::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.1, 30.0);
    // The detector gets a fixed share of the setting, so 10 ms becomes 4.42 ms, while
    // attackSetting still reports 10.
    detectorLeft.setAttack (0.442 * attack);
    detectorRight.setAttack (0.442 * attack);
    updateGainSmoothing();
}

void CompressorModel0::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    // 200 ms becomes 48 ms in the detector. Gain smoothing depends on attack alone, so it needs no
    // update here.
    detectorLeft.setRelease (0.24 * release);
    detectorRight.setRelease (0.24 * release);
}

void CompressorModel0::setSidechainHighPass (double hz) noexcept
{
    const double f = clampTo (hz, 10.0, 1000.0);
    sidechainLeft.setCutoff (f);
    sidechainRight.setCutoff (f);
}

void CompressorModel0::setSoft (bool soft) noexcept
{
    gainComputer.setSoft (soft);
    if (soft)
        gainComputer.setKneeWidth (5.0);
}

void CompressorModel0::setNoiseEnabled (bool on) noexcept { cellLeft.noiseEnabled = cellRight.noiseEnabled = on; }

void CompressorModel0::setNoiseGain (double g) noexcept { cellLeft.noiseGain = cellRight.noiseGain = g; }

void CompressorModel0::setAgeing (double amount, double secondOrder, double wander) noexcept
{
    // Kept here because it is combined with the sag factor on every sample; the other two amounts
    // go straight to the cells.
    ageing = amount;
    for (auto* c : { &cellLeft, &cellRight })
    {
        c->setSecondOrderAmount (secondOrder);
        c->setWanderAmount (wander);
    }
}

void CompressorModel0::processSample (double& left, double& right, double& reduction) noexcept
{
    const double envLeft = detectorLeft.process (softRectify (sidechainLeft.process (left)));
    const double envRight = detectorRight.process (softRectify (sidechainRight.process (right)));

    const double distortion = cellDistortionAmount (sagFactor, ageing);
    cellLeft.setDistortionAmount (distortion);
    cellRight.setDistortionAmount (distortion);

    if (link)
    {
        // The louder channel sets one reduction for both, which keeps the stereo image from
        // shifting.
        const double target = gainComputer.softKneeGain (compressorLevelDb (envLeft > envRight ? envLeft : envRight));
        overallReduction += (target - overallReduction) * gainSmoothing;
        // Keeping the channel states equal to the shared one lets a switch to unlinked mode
        // continue from the current reduction.
        smoothedLeft = smoothedRight = overallReduction;
    }
    else
    {
        smoothedLeft += (gainComputer.softKneeGain (compressorLevelDb (envLeft)) - smoothedLeft) * gainSmoothing;
        smoothedRight += (gainComputer.softKneeGain (compressorLevelDb (envRight)) - smoothedRight) * gainSmoothing;
        // The larger reduction is the overall reading, and also the value from which smoothing
        // continues if linking is turned on again.
        overallReduction = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
    }

    // Reductions are positive dB and the cells take a gain, hence the sign: 6 dB of reduction is a
    // gain of -6 dB. Set it before processing so it applies to this same sample.
    cellLeft.setGainDb (-smoothedLeft);
    cellRight.setGainDb (-smoothedRight);
    left = cellLeft.processSample (left);
    right = cellRight.processSample (right);

    reportedLeft = smoothedLeft;
    reportedRight = smoothedRight;
    reduction = overallReduction;
}

//==============================================================================
// Amok

CompressorModel2::CompressorModel2() noexcept
{
    cellLeft.setType (0);
    cellRight.setType (0);
    prepare (48000.0);
}

void CompressorModel2::updateGainSmoothing() noexcept
{
    // Attacks of 0.5 to 3.2 ms smooth over 0.125 to 0.8 ms; longer ones stay at 0.8 ms.
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.1, 0.8), sampleRate);
}

void CompressorModel2::prepare (double rate) noexcept
{
    sampleRate = clampSampleRate (rate);

    for (auto* f : { &sidechainLeft, &sidechainRight })
    {
        f->prepare (sampleRate);
        f->setCutoff (120.0);
    }
    for (auto* d : { &detectorA, &detectorB, &detectorC, &detectorD, &detectorE, &detectorF })
        d->prepare (sampleRate);
    detectorA.configure (10.0, 150.0, 100.0, true);
    detectorB.configure (10.0, 150.0, 100.0, true);
    // The releases match setRelease at 300 ms: 0.5 x 300 = 150 for the main pair and 1.8 x 300 =
    // 540 for the slow pair.
    detectorC.configure (10.0, 540.0, 100.0, true);
    detectorD.configure (10.0, 540.0, 100.0, true);
    detectorE.configure (0.197, 80.0, detectorE.getRmsWindow(), false);
    detectorF.configure (0.197, 80.0, detectorF.getRmsWindow(), false);
    mainComputer.set (-6.0, 4.0, true, 8.0);
    // The 0 dB threshold keeps the limiter 6 dB above the main default of -6.
    peakComputer.set (0.0, 20.0, false, 0.0);
    cellLeft.prepare (sampleRate);
    cellRight.prepare (sampleRate);
    updateGainSmoothing();

    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void CompressorModel2::reset() noexcept
{
    sidechainLeft.reset();
    sidechainRight.reset();
    for (auto* d : { &detectorA, &detectorB, &detectorC, &detectorD, &detectorE, &detectorF })
        d->reset();
    overallReduction = 0.0;
    cellLeft.reset();
    cellRight.reset();
}

void CompressorModel2::setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept
{
    cellLeft.setSeed (seed, stageSalt + kAmokCellSalt, 0, spread, 0);
    cellRight.setSeed (seed, stageSalt + kAmokCellSalt, 0, spread, 1);
}

void CompressorModel2::setThreshold (double dB) noexcept
{
    mainComputer.setThreshold (clampTo (dB, -60.0, 12.0));
    // The 6 dB gap shrinks once the main threshold passes 6 dB, since both share the same upper
    // limit: 10 dB gives 10 and 12.
    peakComputer.setThreshold (clampTo (dB + 6.0, -60.0, 12.0));
}

void CompressorModel2::setRatio (double r) noexcept { mainComputer.setRatio (r > 1.0 ? r : 1.0); }

void CompressorModel2::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.5, 100.0);
    for (auto* d : { &detectorA, &detectorB, &detectorC, &detectorD })
        d->setAttack (1.4 * attack);
    updateGainSmoothing();
}

void CompressorModel2::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    // A 1000 ms setting gives 500 ms here and 1800 ms in the slow pair, which therefore holds the
    // level up after the main pair has fallen.
    detectorA.setRelease (0.5 * release);
    detectorB.setRelease (0.5 * release);
    detectorC.setRelease (1.8 * release);
    detectorD.setRelease (1.8 * release);
}

void CompressorModel2::setSidechainHighPass (double hz) noexcept
{
    const double f = clampTo (hz, 10.0, 1000.0);
    sidechainLeft.setCutoff (f);
    sidechainRight.setCutoff (f);
}

void CompressorModel2::setSoft (bool soft) noexcept
{
    // Only the main curve follows the switch; the limiter keeps its hard knee.
    mainComputer.setSoft (soft);
    if (soft)
        mainComputer.setKneeWidth (8.0);
}

void CompressorModel2::setNoiseEnabled (bool on) noexcept { cellLeft.noiseEnabled = cellRight.noiseEnabled = on; }

void CompressorModel2::setNoiseGain (double g) noexcept { cellLeft.noiseGain = cellRight.noiseGain = g; }

void CompressorModel2::setAgeing (double amount, double secondOrder, double wander) noexcept
{
    ageing = amount;
    for (auto* c : { &cellLeft, &cellRight })
    {
        c->setSecondOrderAmount (secondOrder);
        c->setWanderAmount (wander);
    }
}

double CompressorModel2::chooseTarget (double level, double peak) const noexcept
{
    const double mainTarget = mainComputer.softKneeGain (compressorLevelDb (level));
    const double limiterTarget = peakComputer.softKneeGain (compressorLevelDb (peak));
    // The larger reduction wins and the two are never added: 4 dB from the main curve and 7 dB
    // from the limiter give 7 dB.
    return limiter && limiterTarget > mainTarget ? limiterTarget : mainTarget;
}

void CompressorModel2::processSample (double& left, double& right, double& reduction) noexcept
{
    const double e = std::fabs (sidechainLeft.process (left));
    const double f = std::fabs (sidechainRight.process (right));
    const double a = detectorA.process (e);
    const double c = detectorC.process (e);
    const double b = detectorB.process (f);
    const double d = detectorD.process (f);
    const double peakLeft = detectorE.process (e);
    const double peakRight = detectorF.process (f);

    const double distortion = cellDistortionAmount (sagFactor, ageing);
    cellLeft.setDistortionAmount (distortion);
    cellRight.setDistortionAmount (distortion);

    if (link)
    {
        const double m = a > b ? a : b;
        // The blend can exceed the main level only while the slow one is higher. With m = 0.5 and
        // a slow level of 0.8 it is 0.48 + 0.2 = 0.68; once the slow level is below m, the
        // comparison in the next step picks m.
        const double slow = 0.6 * (c > d ? c : d) + 0.4 * m;
        const double target = chooseTarget (slow > m ? slow : m, peakLeft > peakRight ? peakLeft : peakRight);
        overallReduction += (target - overallReduction) * gainSmoothing;
        smoothedLeft = smoothedRight = overallReduction;
    }
    else
    {
        const double levelLeft = 0.4 * a + 0.6 * c;
        const double levelRight = 0.6 * d + 0.4 * b;
        // Same blend as in linked mode, but from this channel's own detectors: a = 0.2 and c = 0.5
        // give 0.38, which replaces a as the level.
        smoothedLeft += (chooseTarget (levelLeft > a ? levelLeft : a, peakLeft) - smoothedLeft) * gainSmoothing;
        smoothedRight += (chooseTarget (levelRight > b ? levelRight : b, peakRight) - smoothedRight) * gainSmoothing;
        overallReduction = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
    }

    cellLeft.setGainDb (-smoothedLeft);
    cellRight.setGainDb (-smoothedRight);
    // Saturation comes before the cell, so it works on the sample at its level ahead of the gain
    // change, with its strength set by the reduction just smoothed.
    left = cellLeft.processSample (amokSaturate (left, smoothedLeft, sagFactor));
    right = cellRight.processSample (amokSaturate (right, smoothedRight, sagFactor));

    reportedLeft = smoothedLeft;
    reportedRight = smoothedRight;
    reduction = overallReduction;
}

} // namespace velmar::circuits
