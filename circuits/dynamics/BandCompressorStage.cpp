/*
 * Compresses one band of a stereo signal with one of five interchangeable models. For each sample
 * the controls advance, the band's sidechain is scaled and handed to the model, and the model's
 * reduction drives both the band gain and the current drawn from the supply rail. The prepared
 * flag decides whether a new sample rate continues from the present crossover or starts with a
 * reset. The band filter and the models' sidechain high-pass are given the same crossover
 * frequency, so they move together.
 */
#include "circuits/dynamics/BandCompressorStage.h"
#include "circuits/core/Dispatch.h"

#include <cmath>

namespace velmar::circuits
{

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
    t.attackScaleSoft = 3.0;
    t.attackScaleHard = 0.15;
    // Calibrations are linear factors, 10^(dB / 20), because they multiply the sidechain sample
    // directly.
    t.calibration = 3.548133892335755;       // +11 dB
    t.maneyCalibration = 3.9810717055349722; // +12 dB
    t.seedSalt = 45552;
    t.levelCurrent = 0.004;
    t.reductionCurrent = 0.0125;
    t.idleCurrent = 0.006;
    return t;
}

BandCompressorStage::BandCompressorStage (const BandCompressorTraits& traits) noexcept
    : CompressorBankStage ({ traits.crossover, traits.crossoverMin, traits.crossoverMax, traits.attack, traits.release,
                             traits.ratio, traits.attackScaleSoft, traits.attackScaleHard, traits.seedSalt }),
      bandTraits (traits),
      calibration (traits.calibration)
{
    prepareControls (rate);
    band.construct (bandTraits.highBand, rate, crossoverValue);

    models.prepare (rate);
    pushSettingsToModels();
    models.setSidechainHighPass (cornerFor (crossoverValue));
    models.setLink (linkSetting.current);
    models.setNoiseEnabled (noiseSetting.current);
}

void BandCompressorStage::prepare (double sampleRate) noexcept
{
    // Goes first, since the calls below use the member rate and not the argument.
    prepareControls (sampleRate);
    models.prepare (rate);
    // A stage already running keeps the frequency its crossover glide has reached; a fresh one
    // starts at the set value.
    band.prepare (rate, prepared ? crossoverControl.passed : crossoverValue, prepared);
    pushSettingsToModels();

    if (prepared)
        models.setSidechainHighPass (cornerFor (crossoverControl.passed));
    else
        resetKeepingAutoGain();
}

void BandCompressorStage::reset() noexcept
{
    wakeControls();
    prepared = false;
    models.reset();
    // Pending settings are applied before the controls snap, and the ramp snaps to the enabled
    // state, so no fade is left over from before the reset.
    applyPendingChanges();
    makeupControl.snap();
    parallelControl.snap();
    ramp.snap (enabled);
    currentReduction = 0.0;
    autoGainFollower.level = 0.0;
    crossoverControl.jumpTo (crossoverValue);
    band.clear (crossoverValue);
    models.setSidechainHighPass (cornerFor (crossoverValue));
}

void BandCompressorStage::applyPendingChanges() noexcept
{
    applyBankChanges();
    postCompSetting.apply();
    // The choice is a level step into the detector: with the high-band traits model 3 gets 3.98
    // instead of 3.55, 1 dB more.
    calibration = modelSetting.current == 3 ? bandTraits.maneyCalibration : bandTraits.calibration;
    // The band stages never touch the "Amok" limiter: it stays on.
}

void BandCompressorStage::passCrossover (double hz) noexcept
{
    band.setFrequency (hz);
    models.setSidechainHighPass (cornerFor (hz));
}

template <typename Model>
VELMAR_DISPATCH
Lane2 BandCompressorStage::processWith (Model& model, Lane2 in) noexcept
{
    const double x = in.left();
    const double y = in.right();

    // Runs before anything else reads a control. The returned e goes to band.apply() and also
    // scales the rail current, so a stage at e = 0 draws none.
    const double e = advanceControls();

    // A sagging rail raises the factor: 1 - 0.025 tanh q. Only the reduction is used, and only a
    // model whose detector hears its own output lets the sag reach it.
    if constexpr (Model::sidechainHearsOutput)
        model.sagFactor = railSagCurve (rail, 0.975, 0.05);
    double r = 0.0;
    model.processSidechain (calibration * band.sidechain.process (in), r);
    const double reductionLeft = model.leftGainReduction();
    const double reductionRight = model.rightGainReduction();

    // The follower runs even with auto gain off, so switching it on picks up a tracked level
    // instead of starting from zero.
    autoGainFollower.follow (r);
    currentReduction = r;
    const double a = autoGain ? autoGainFollower.level : 0.0;
    band.follow (linkSetting.current, a + makeupControl.current, parallelControl.current, r, reductionLeft, reductionRight);

    const Lane2 out = band.apply (in, e);

    if (rail != nullptr && ! suppressCurrent && e > 0.0)
    {
        // With the high-band traits, 0.5 on both inputs, no reduction and e = 1, this is 1.0 *
        // 0.004 + 0.006 = 0.010.
        const double current = ((std::fabs (x) + std::fabs (y)) * bandTraits.levelCurrent
                                + (std::fabs (reductionLeft) + std::fabs (reductionRight)) * bandTraits.reductionCurrent
                                + bandTraits.idleCurrent) * e;
        // The second argument keeps the sign of the sum, so opposite channels cancel there while
        // still counting fully in the first.
        rail->addCurrent (current, (x + y) * bandTraits.levelCurrent * e);
    }
    return out;
}

// The shared sample and buffer loops call processWith with each of the five models.
template Lane2 BandCompressorStage::processWith (CompressorModel0&, Lane2) noexcept;
// The template body is in this source file, so a further model needs its own line here or its
// callers will not link.
template Lane2 BandCompressorStage::processWith (CompressorModel1&, Lane2) noexcept;
template Lane2 BandCompressorStage::processWith (CompressorModel2&, Lane2) noexcept;
template Lane2 BandCompressorStage::processWith (CompressorModel3&, Lane2) noexcept;
template Lane2 BandCompressorStage::processWith (CompressorModel4&, Lane2) noexcept;

} // namespace velmar::circuits
