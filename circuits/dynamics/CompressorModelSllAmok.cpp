#include "circuits/dynamics/CompressorModelSllAmok.h"

#include <initializer_list>

namespace velmar::circuits
{

namespace
{
// Soft rectifier: |h| - 0.0075 above 0.015, h^2 / 0.03 below; equal value and slope at 0.015.
inline double softRectify (double h) noexcept
{
    const double a = std::fabs (h);
    return a >= 0.015 ? a - 0.0075 : h * h * 33.333333333333336;
}

// Reduction-driven saturation ahead of an Amok cell; untouched below 0.1 dB of reduction.
inline double amokSaturate (double x, double reductionDb, double sag) noexcept
{
    if (! (reductionDb >= 0.1))
        return x;
    const double k = clampTo (0.1 * reductionDb, 0.0, 1.5);
    const double k2 = k * k;
    return x + k2 * 0.006 * sag * x * std::fabs (x) - k2 * 0.0017 * sag * x * x * x;
}
} // namespace

//==============================================================================
// The VCA pair

VcaCompressorCore::VcaCompressorCore (int cellType, std::uint32_t cellSalt, double attackMs, double releaseMs,
                                      GainComputer computer) noexcept
    : CompressorModelCore (attackMs, releaseMs, computer), salt (cellSalt)
{
    cellLeft.setType (cellType);
    cellRight.setType (cellType);
}

void VcaCompressorCore::setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept
{
    cellLeft.setSeed (seed, stageSalt + salt, 0, spread, 0);
    cellRight.setSeed (seed, stageSalt + salt, 0, spread, 1);
}

void VcaCompressorCore::setAgeing (double amount, double secondOrder, double wander) noexcept
{
    ageing = amount;
    for (auto* c : { &cellLeft, &cellRight })
    {
        c->setSecondOrderAmount (secondOrder);
        c->setWanderAmount (wander);
    }
}

void VcaCompressorCore::prepareCells() noexcept
{
    cellLeft.prepare (sampleRate);
    cellRight.prepare (sampleRate);
}

void VcaCompressorCore::resetCells() noexcept
{
    cellLeft.reset();
    cellRight.reset();
}

void VcaCompressorCore::applyCells (double& left, double& right) noexcept
{
    // A sagging rail (sag factor above 1) and ageing make the cells distort more.
    const double distortion = clampTo (clampTo (sagFactor - 1.0, 0.0, 0.2) + ageing, 0.0, 0.32);
    cellLeft.setDistortionAmount (distortion);
    cellRight.setDistortionAmount (distortion);
    cellLeft.setGainDb (-smoothedLeft);
    cellRight.setGainDb (-smoothedRight);
    left = cellLeft.processSample (left);
    right = cellRight.processSample (right);
}

//==============================================================================
// SLL

CompressorModel0::CompressorModel0() noexcept
    : VcaCompressorCore (1, 20752, 1.0, 200.0, GainComputer { -6.0, 4.0, true, 5.0 })
{
    prepare (48000.0);
}

void CompressorModel0::prepare (double rate) noexcept
{
    prepareCore (rate, true);
    for (auto* d : { &detectorLeft, &detectorRight })
    {
        d->prepare (sampleRate);
        d->configure (1.0, 200.0, d->getRmsWindow(), false);
    }
    mainComputer.set (-6.0, 4.0, true, 5.0);
    prepareCells();
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.05, 1.0), sampleRate);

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
    resetCells();
}

void CompressorModel0::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.1, 30.0);
    detectorLeft.setAttack (0.442 * attack);
    detectorRight.setAttack (0.442 * attack);
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.05, 1.0), sampleRate);
}

void CompressorModel0::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    detectorLeft.setRelease (0.24 * release);
    detectorRight.setRelease (0.24 * release);
}

void CompressorModel0::detect (double left, double right) noexcept
{
    const double envLeft = detectorLeft.process (softRectify (sidechainLeft.process (left)));
    const double envRight = detectorRight.process (softRectify (sidechainRight.process (right)));
    if (link)
        followLinked (reductionAtLevel (mainComputer, envLeft > envRight ? envLeft : envRight));
    else
        followUnlinked (reductionAtLevel (mainComputer, envLeft),
                        reductionAtLevel (mainComputer, envRight));
}

//==============================================================================
// Amok

CompressorModel2::CompressorModel2() noexcept
    : VcaCompressorCore (0, 42764, 10.0, 300.0, GainComputer { -6.0, 4.0, true, 8.0 })
{
    prepare (48000.0);
}

void CompressorModel2::prepare (double rate) noexcept
{
    prepareCore (rate, true);
    for (auto* d : { &detectorA, &detectorB, &detectorC, &detectorD, &detectorE, &detectorF })
        d->prepare (sampleRate);
    detectorA.configure (10.0, 150.0, 100.0, true);
    detectorB.configure (10.0, 150.0, 100.0, true);
    detectorC.configure (10.0, 540.0, 100.0, true);
    detectorD.configure (10.0, 540.0, 100.0, true);
    detectorE.configure (0.197, 80.0, detectorE.getRmsWindow(), false);
    detectorF.configure (0.197, 80.0, detectorF.getRmsWindow(), false);
    mainComputer.set (-6.0, 4.0, true, 8.0);
    peakComputer.set (0.0, 20.0, false, 0.0);
    prepareCells();
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.1, 0.8), sampleRate);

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
    resetCells();
}

void CompressorModel2::setThreshold (double dB) noexcept
{
    CompressorModelCore::setThreshold (dB);
    peakComputer.setThreshold (clampTo (dB + 6.0, -60.0, 12.0));
}

void CompressorModel2::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.5, 100.0);
    for (auto* d : { &detectorA, &detectorB, &detectorC, &detectorD })
        d->setAttack (1.4 * attack);
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.1, 0.8), sampleRate);
}

void CompressorModel2::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    detectorA.setRelease (0.5 * release);
    detectorB.setRelease (0.5 * release);
    detectorC.setRelease (1.8 * release);
    detectorD.setRelease (1.8 * release);
}

double CompressorModel2::chooseTarget (double level, double peak) const noexcept
{
    const double mainTarget = reductionAtLevel (mainComputer, level);
    const double limiterTarget = reductionAtLevel (peakComputer, peak);
    return limiter && limiterTarget > mainTarget ? limiterTarget : mainTarget;
}

void CompressorModel2::detect (double left, double right) noexcept
{
    const double e = std::fabs (sidechainLeft.process (left));
    const double f = std::fabs (sidechainRight.process (right));
    const double a = detectorA.process (e);
    const double c = detectorC.process (e);
    const double b = detectorB.process (f);
    const double d = detectorD.process (f);
    const double peakLeft = detectorE.process (e);
    const double peakRight = detectorF.process (f);

    if (link)
    {
        const double m = a > b ? a : b;
        const double slow = 0.6 * (c > d ? c : d) + 0.4 * m;
        followLinked (chooseTarget (slow > m ? slow : m, peakLeft > peakRight ? peakLeft : peakRight));
    }
    else
    {
        const double levelLeft = 0.4 * a + 0.6 * c;
        const double levelRight = 0.6 * d + 0.4 * b;
        followUnlinked (chooseTarget (levelLeft > a ? levelLeft : a, peakLeft),
                        chooseTarget (levelRight > b ? levelRight : b, peakRight));
    }
}

void CompressorModel2::processSample (double& left, double& right, double& reduction) noexcept
{
    detect (left, right);
    left = amokSaturate (left, smoothedLeft, sagFactor);
    right = amokSaturate (right, smoothedRight, sagFactor);
    applyCells (left, right);
    report (reduction);
}

} // namespace velmar::circuits
