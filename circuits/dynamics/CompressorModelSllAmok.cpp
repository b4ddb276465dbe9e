/*
 * Computes the coefficients and clears the running state for two feed-forward VCA compressors,
 * whose per-sample paths are inline in the header. There the input feeds a high pass, level
 * detectors and a gain computer, and the smoothed reduction then drives a pair of VCA cells. Both
 * models share the cell and ageing plumbing of the base. Each prepare puts detector times,
 * thresholds, ratios and knees back to defaults, so the owner must apply its settings again
 * afterwards.
 */
#include "circuits/dynamics/CompressorModelSllAmok.h"

#include <initializer_list>

namespace velmar::circuits
{

//==============================================================================
// The VCA pair

VcaCompressorCore::VcaCompressorCore (int cellType, std::uint32_t cellSalt, double attackMs, double releaseMs,
                                      GainComputer computer) noexcept
    : CompressorModelCore (attackMs, releaseMs, computer), salt (cellSalt)
{
    vcaCells.setType (cellType);
}

void VcaCompressorCore::setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept
{
    // Adding the model's own salt gives the two models different salts for the same seed and
    // stage.
    vcaCells.setSeed (seed, stageSalt + salt, 0, spread);
}

void VcaCompressorCore::setAgeing (double amount, double secondOrder, double wander) noexcept
{
    // Only stored here: applyCells adds it to the sag term on every sample, whereas the other two
    // amounts go straight to the cells.
    ageing = amount;
    vcaCells.setSecondOrderAmount (secondOrder);
    vcaCells.setWanderAmount (wander);
}

void VcaCompressorCore::prepareCells() noexcept { vcaCells.prepare (sampleRate); }

void VcaCompressorCore::resetCells() noexcept { vcaCells.reset(); }

//==============================================================================
// SLL

CompressorModel0::CompressorModel0() noexcept
    : VcaCompressorCore (1, 20752, 1.0, 200.0, GainComputer { -6.0, 4.0, true, 5.0 })
{
    prepare (48000.0);
}

void CompressorModel0::prepare (double rate) noexcept
{
    // prepareCore clamps the rate, so the lines below use the sampleRate member, not the argument.
    prepareCore (rate, true);
    detectors.prepare (sampleRate);
    detectors.configure (1.0, 200.0, detectors.getRmsWindow(), false);
    mainComputer.set (-6.0, 4.0, true, 5.0);
    prepareCells();
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.05, 1.0), sampleRate);

    // The constructor's prepare call uses up this one-time reset, so a later prepare keeps the
    // running reduction; call reset for a clean start.
    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void CompressorModel0::reset() noexcept
{
    sidechain.reset();
    detectors.reset();
    overallReduction = 0.0;
    resetCells();
}

void CompressorModel0::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.1, 30.0);
    detectors.setAttack (0.442 * attack);
    // The clamp stops the smoothing from growing once attack passes 4 ms: 30 / 4 = 7.5 becomes
    // 1.0.
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.05, 1.0), sampleRate);
}

void CompressorModel0::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    detectors.setRelease (0.24 * release);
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
    for (auto* d : { &mainDetectors, &slowDetectors, &peakDetectors })
        d->prepare (sampleRate);
    mainDetectors.configure (10.0, 150.0, 100.0, true);
    slowDetectors.configure (10.0, 540.0, 100.0, true);
    peakDetectors.configure (0.197, 80.0, peakDetectors.getRmsWindow(), false);
    mainComputer.set (-6.0, 4.0, true, 8.0);
    // The limiter starts 6 dB above the main -6 dB. setRatio and setSoft change only mainComputer,
    // so its ratio and hard knee stay as set here.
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
    sidechain.reset();
    for (auto* d : { &mainDetectors, &slowDetectors, &peakDetectors })
        d->reset();
    overallReduction = 0.0;
    resetCells();
}

void CompressorModel2::setThreshold (double dB) noexcept
{
    CompressorModelCore::setThreshold (dB);
    // The offset shrinks near the top of the range: 8 dB gives a limiter threshold of 12, not 14.
    peakComputer.setThreshold (clampTo (dB + 6.0, -60.0, 12.0));
}

void CompressorModel2::setAttack (double ms) noexcept
{
    attack = clampTo (ms, 0.5, 100.0);
    mainDetectors.setAttack (1.4 * attack);
    slowDetectors.setAttack (1.4 * attack);
    gainSmoothing = timeConstantCoefficient (clampTo (attack / 4.0, 0.1, 0.8), sampleRate);
}

void CompressorModel2::setRelease (double ms) noexcept
{
    release = clampTo (ms, 50.0, 2000.0);
    // A release of 300 ms gives 150 here and 540 for the slow pair, the same times prepare sets.
    mainDetectors.setRelease (0.5 * release);
    slowDetectors.setRelease (1.8 * release);
}

} // namespace velmar::circuits
