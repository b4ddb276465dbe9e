/*
 * Splits stereo into mid and side, reshapes the side and recombines them. Width and space pass
 * through two smoothers: followControls glides the percentages and hands them to the side
 * processor in steps of at least 0.1, and Side::process glides the gains derived from them. The
 * side loses its lows, passes the 3 kHz peak and is blended with a triode curve that adds noise
 * and loads the supply rail. WidthStage::process then applies the level-matching gain and fades
 * against the dry signal. Both smoothers stop when nothing changes, so code that moves a target
 * must clear controlsSettled or glidesSettled.
 */
#include "circuits/tone/WidthStage.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits
{

namespace
{
// The triode law of the side element: I = K (max(0, mu (Vg + B) + Vp / 25.4))^1.4 / 2276.
constexpr double kMu = 86.9;
constexpr double kPlateTerm = 9.84251968503937;
constexpr double kExponent = 1.4;
constexpr double kCurrentConstant = 0.0004393673110720562;
constexpr double kSlopeConstant = 121.66; // mu x exponent
constexpr double kInputScale = 0.032;

constexpr std::uint64_t kSeedSalt = 0xcc59d25a401f0a6eULL;
constexpr std::uint64_t kSeedFallback = 0x5a5a5a5a5a5a5a5aULL;
constexpr std::uint64_t kNoiseSalt = 0xc731e58f92a4bd16ULL;
constexpr std::uint64_t kNoiseFallback = 0x57494454484e5345ULL; // "WIDTHNSE"
} // namespace

//==============================================================================
void WidthStage::Side::prepare (double r) noexcept
{
    sampleRate = r;
    monoSum = std::clamp (monoSum, 20.0, 200.0);
    monoSumDesigned = monoSum;
    monoSumCoefficient = 1.0 - std::exp (-kTwoPi * std::min (monoSum, 0.45 * r) / r);
    spaceAmount = std::clamp (spaceAmount, -1.0, 1.0);
    recomputeTargets();
    smoothing = 1.0 - std::exp (-200.0 / r);
    // The 1.4 is twice the Q of 0.7; keeping the sine and cosine here leaves designSpaceFilter one
    // power and a few divisions per redesign.
    spaceCos = std::cos (kTwoPi * 3000.0 / r);
    spaceAlpha = std::sin (kTwoPi * 3000.0 / r) / 1.4;
    dcCoefficient = 1.0 - std::exp (-kTwoPi * 8.0 / r);
    noiseAmplitude = 1.7320508075688771e-6 * std::sqrt (r / 48000.0);
    glidesSettled = false;
    if (! prepared)
    {
        // reset copies the targets and designs the space filter, so recomputeTargets and the 3 kHz
        // terms must come before it.
        reset();
        prepared = true;
    }
}

void WidthStage::Side::reset() noexcept
{
    sideGain = sideGainTarget;
    triodeMix = triodeMixTarget;
    spaceDb = spaceDbTarget;
    sideLow = z1 = z2 = dcLevel = 0.0;
    designSpaceFilter (spaceDb);
    spaceDbDesigned = spaceDb;
    glidesSettled = false;
}

void WidthStage::Side::sendWidth (double percent) noexcept
{
    widthAmount = std::clamp (percent * 0.01, -1.0, 1.0);
    recomputeTargets();
}

void WidthStage::Side::sendSpace (double percent) noexcept
{
    spaceAmount = std::clamp (percent * 0.01, -1.0, 1.0);
    recomputeTargets();
}

void WidthStage::Side::recomputeTargets() noexcept
{
    limitedWidth = widthAmount;
    limitedSpace = spaceAmount;
    // Wide and spacious together would pile up the side: their product is held at 0.1.
    if (limitedWidth > 0.0 && limitedSpace > 0.0)
    {
        const double product = limitedWidth * limitedSpace;
        if (product > 0.1)
        {
            // The square root splits the cut evenly and keeps the ratio: at 100 % each, the
            // product of 1 gives a scale of 0.316, hence a side gain of 1.316, 0.95 dB of space
            // and a triode mix of 0.316.
            const double scale = std::sqrt (0.1 / product);
            limitedWidth *= scale;
            limitedSpace *= scale;
        }
    }
    // A width of -1 gives a side gain of 0, which is mono; the triode mix rises with the distance
    // from 0 in either direction.
    sideGainTarget = 1.0 + limitedWidth;
    spaceDbTarget = 3.0 * limitedSpace;
    triodeMixTarget = std::abs (limitedWidth);
    glidesSettled = false;
}

void WidthStage::Side::designSpaceFilter (double dB) noexcept
{
    spaceFilterActive = std::abs (dB) >= 0.001;
    if (! spaceFilterActive)
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
        return;
    }
    // Cookbook peak at 3 kHz, Q 0.7, normalised by a0.
    const double a = std::pow (10.0, dB * 0.025);
    // At 3 kHz the gain is a squared: 3 dB gives a = 1.1885 and a gain of 1.4125.
    const double n = 1.0 / (1.0 + spaceAlpha / a);
    b0 = (1.0 + spaceAlpha * a) * n;
    b1 = a1 = -2.0 * spaceCos * n;
    b2 = (1.0 - spaceAlpha * a) * n;
    a2 = (1.0 - spaceAlpha / a) * n;
}

void WidthStage::Side::updateTriodeOperatingPoint() noexcept
{
    // Resting current and slope are what process subtracts and divides by, so they must be taken
    // again after a change of gridBias or triodeScale. With a bias of 0.15, u0 is 22.88, and a
    // scale of 1.4695 gives a current of 0.0517 and a slope of 0.2747.
    const double u0 = std::max (0.0, kMu * gridBias + kPlateTerm);
    quiescentCurrent = fastPow (u0, kExponent) * kCurrentConstant * triodeScale;
    transconductance = fastPow (u0, kExponent - 1.0) * kSlopeConstant * kCurrentConstant * triodeScale;
}

VELMAR_KERNEL_INLINE Lane2 WidthStage::Side::process (Lane2 x, double p, bool noiseOn, double noiseGain) noexcept
{
    const double left = x.left(), right = x.right();
    const double mid = (left + right) * 0.5;
    const double s = (left - right) * 0.5;

    // sideLow follows the side below the mono-sum frequency; subtracting it further down leaves
    // the lows to the mid.
    sideLow += (s - sideLow) * monoSumCoefficient;

    if (! glidesSettled)
    {
        const double newSideGain = sideGain + (sideGainTarget - sideGain) * smoothing;
        const double newTriodeMix = triodeMix + (triodeMixTarget - triodeMix) * smoothing;
        const double newSpaceDb = spaceDb + (spaceDbTarget - spaceDb) * smoothing;
        const double newMonoSum = monoSum + (monoSumTarget - monoSum) * smoothing;
        glidesSettled = newSideGain == sideGain && newTriodeMix == triodeMix && newSpaceDb == spaceDb
                        && newMonoSum == monoSum;
        sideGain = newSideGain;
        triodeMix = newTriodeMix;
        spaceDb = newSpaceDb;
        monoSum = newMonoSum;

        if (std::abs (monoSum - monoSumDesigned) >= 1.0)
        {
            monoSumCoefficient = 1.0 - std::exp (-kTwoPi * std::min (0.45 * sampleRate, monoSum) / sampleRate);
            monoSumDesigned = monoSum;
        }
        if (std::abs (spaceDb - spaceDbDesigned) > 0.002)
        {
            designSpaceFilter (spaceDb);
            spaceDbDesigned = spaceDb;
        }
    }

    if (supplyRail != nullptr && supplyRail->positiveNominal() > 0.0)
        sagFactor = railSagCurve (supplyRail, 0.9, 0.2);

    double hs = s - sideLow;

    if (spaceFilterActive)
    {
        const double y = b0 * hs + z1;
        z1 = b1 * hs - a1 * y + z2;
        z2 = b2 * hs - a2 * y;
        hs = y;
    }

    // At a width of 0 this block is left out, and the noise stream, the DC follower and the rail
    // load stand still with it.
    if (triodeMix > 0.0001)
    {
        // Everything but hs is known before hs arrives: the products of the settings are taken
        // beside the chain from hs, which then runs through one product and one sum per step.
        const double drive = triodeGain * kInputScale * sagFactor;
        // The floor at 0 is the triode's cut-off: with a bias of 0.15 and a gain and sag factor of
        // 1, it is reached at a side of about -8.23.
        const double u = std::max (0.0, hs * (drive * kMu) + (gridBias * kMu + kPlateTerm));
        const double i = u > 0.0 ? fastPowGuessed (u, kExponent, powerGuess) : 0.0;

        // Unity small-signal gain; the reciprocal is taken beside the chain from hs.
        const double slope = drive * transconductance;
        const double inverseSlope = slope > 1e-12 ? 1.0 / slope : 1.0;
        // Removing the resting current makes silence give 0. With a bias of 0.15 and a gain and
        // sag factor of 1, a side of 1 becomes about 1.024 and -1 about -0.975, a lopsided curve
        // that adds even harmonics.
        double e = (i * (kCurrentConstant * triodeScale) - quiescentCurrent) * inverseSlope;

        // The streams advance whether or not the noise is heard.
        const double pink = noise.next();
        if (noiseOn)
        {
            // The noise rises with the signal by up to half: from an e of 0.5 in size the root is
            // 1, which gives 1.5 times the level in silence.
            const double noiseScale = noiseAmplitude * pink * noiseGain;
            e += std::sqrt (std::min (std::abs (e) + std::abs (e), 1.0)) * (0.5 * noiseScale) + noiseScale;
        }

        // The uneven curve shifts the mean with the signal level; this 8 Hz follower takes that
        // offset out.
        dcLevel += (e - dcLevel) * dcCoefficient;
        e -= dcLevel;

        // hs is still the triode's input here, so the load must be booked before the blend below.
        // At a p and a mix of 1, a side of 0.5 draws 0.03 x 0.5 + 0.04 = 0.055.
        if (supplyRail != nullptr && p > 0.0)
            supplyRail->addCurrent ((0.03 * triodeMix * std::abs (hs) + 0.04 * triodeMix) * p,
                                    0.03 * triodeMix * hs * p);

        hs = e * triodeMix + (1.0 - triodeMix) * hs;
    }

    // Adding and subtracting the same side keeps left plus right equal to the input's sum,
    // whatever the width.
    return { mid + hs * sideGain, mid - hs * sideGain };
}

//==============================================================================
WidthStage::WidthStage() noexcept
{
    side.updateTriodeOperatingPoint();
    prepare (48000.0);
    prepared = false; // the first real preparation does its first-time work again
}

void WidthStage::prepare (double sampleRate) noexcept
{
    const double r = clampSampleRate (sampleRate);
    rate = r;
    side.prepare (r);

    ramp.prepare (r);
    levelCoefficient = autoGainCoefficient = 1.0 - std::exp (-2.0 / r);
    controlSmoothing = 1.0 - std::exp (-200.0 / r);

    const double widthOnEntry = widthTarget, spaceOnEntry = spaceTarget;
    widthTarget = std::clamp (widthTarget, -100.0, 100.0);
    spaceTarget = std::clamp (spaceTarget, -100.0, 100.0);
    // A control glide under way ends here at its target instead of running on at the new rate.
    widthSmoothed = widthSent = widthOnEntry;
    spaceSmoothed = spaceSent = spaceOnEntry;
    // Marked as sent, but the side processor may still hold amounts from before (a glide cut
    // short, or settings given before the first preparation): the next sample sends them.
    controlsUnsent = true;
    controlsSettled = false;

    monoSumSetting = std::clamp (monoSumSetting, 20.0, 200.0);
    side.monoSumTarget = monoSumSetting;
    side.glidesSettled = false;

    if (! prepared)
    {
        side.reset();
        ramp.snap (enabled);
        prepared = true;
    }
}

void WidthStage::reset() noexcept
{
    prepared = false;
    side.reset();
    inputLevel = outputLevel = 0.0;
    autoGain = 1.0;
    ramp.snap (enabled);
}

void WidthStage::setSeed (std::uint64_t seed, double spread) noexcept
{
    const std::uint64_t s0 = saltedSeed (seed, kSeedSalt, kSeedFallback);
    const double u1 = uniformFromBits (splitMix64Mix (s0 + kSplitMixGamma));
    const double u2 = uniformFromBits (splitMix64Mix (s0 + 2 * kSplitMixGamma));
    // A spread of 0 gives exactly the centre values; a spread of 1 lets the bias vary by 0.02 and
    // the gain by 0.05 either way, for uniform values from 0 to 1.
    side.gridBias = 0.15 + (0.04 * u1 - 0.02) * spread;
    side.triodeGain = 1.0 + (0.1 * u2 - 0.05) * spread;
    side.triodeScale = 1.4695437681284802;
    side.updateTriodeOperatingPoint();

    side.noise.reseed (nonZeroOr ((s0 + 2 * kSplitMixGamma) ^ kNoiseSalt, kNoiseFallback), 0.9);
}

// The processor calls the setters once per block with mostly unchanged values: only a real change
// wakes the glides.
void WidthStage::setWidth (double percent) noexcept
{
    const double value = std::clamp (percent, -100.0, 100.0);
    if (value != widthTarget)
    {
        widthTarget = value;
        controlsSettled = false;
    }
}

void WidthStage::setSpace (double percent) noexcept
{
    const double value = std::clamp (percent, -100.0, 100.0);
    if (value != spaceTarget)
    {
        spaceTarget = value;
        controlsSettled = false;
    }
}

void WidthStage::setMonoSumFrequency (double hz) noexcept
{
    monoSumSetting = std::clamp (hz, 20.0, 200.0);
    if (side.monoSumTarget != monoSumSetting)
    {
        side.monoSumTarget = monoSumSetting;
        side.glidesSettled = false;
    }
}

void WidthStage::snapToTargets() noexcept
{
    // The sent values stay behind. If they are 0.1 or more away, the next followControls call
    // sends the target and ends the glide at once, while the side gains still take their own glide
    // to it.
    widthSmoothed = widthTarget;
    spaceSmoothed = spaceTarget;
    controlsSettled = false;
    ramp.snap (enabled);
}

void WidthStage::captureSettingsFingerprint() noexcept { fingerprint = settingsHash (true); }

void WidthStage::resetAutoGainIfSettingsChanged() noexcept
{
    if (settingsHash (true) != fingerprint)
        setAutoGainMemory ({});
}

void WidthStage::setAutoGainMemory (const AutoGainMemory& memory) noexcept
{
    inputLevel = memory.inputLevel;
    outputLevel = memory.outputLevel;
    autoGain = memory.gain;
}

std::uint64_t WidthStage::settingsHash (bool withAutoGain) const noexcept
{
    SettingsFingerprint f;
    f.add (widthTarget).add (spaceTarget).add (monoSumSetting).add (enabled);
    if (withAutoGain)
        f.add (autoGainEnabled);
    return f.value();
}

//==============================================================================
void WidthStage::followControls() noexcept
{
    const bool unsent = controlsUnsent;
    if (controlsUnsent)
    {
        side.sendWidth (widthSent);
        side.sendSpace (spaceSent);
        controlsUnsent = false;
    }

    const double newSpace = spaceSmoothed + (spaceTarget - spaceSmoothed) * controlSmoothing;
    const double newWidth = widthSmoothed + (widthTarget - widthSmoothed) * controlSmoothing;
    bool changed = unsent || newSpace != spaceSmoothed || newWidth != widthSmoothed;
    spaceSmoothed = newSpace;
    widthSmoothed = newWidth;

    if (std::abs (widthSmoothed - widthSent) >= 0.1)
    {
        widthSent = widthSmoothed;
        side.sendWidth (widthSent);
        widthGliding = true;
        changed = true;
    }
    if (std::abs (spaceSmoothed - spaceSent) >= 0.1)
    {
        spaceSent = spaceSmoothed;
        side.sendSpace (spaceSent);
        spaceGliding = true;
        changed = true;
    }

    // The glide never gets a whole step from its end, so its last step is the target itself:
    // -100 % must reach a side gain of exactly 0. A change that never made a step is not sent.
    if (widthGliding && std::abs (widthTarget - widthSmoothed) < 0.1)
    {
        widthSent = widthTarget;
        side.sendWidth (widthSent);
        // Clearing the flag stops the target from being sent again on each later sample.
        widthGliding = false;
        changed = true;
    }
    if (spaceGliding && std::abs (spaceTarget - spaceSmoothed) < 0.1)
    {
        spaceSent = spaceTarget;
        side.sendSpace (spaceSent);
        spaceGliding = false;
        changed = true;
    }
    controlsSettled = ! changed;
}

VELMAR_DISPATCH
Lane2 WidthStage::process (Lane2 x) noexcept
{
    if (! controlsSettled)
        followControls();

    const double dl = x.left(), dr = x.right();
    const Lane2 wide = side.process (x, ramp.position, noiseEnabled, noiseLevel);
    double left = wide.left(), right = wide.right();

    // Output is measured before the matching gain, so the gain does not feed back into its own
    // measurement.
    outputLevel += (std::abs (left) + std::abs (right) - outputLevel) * levelCoefficient;
    inputLevel += (std::abs (dl) + std::abs (dr) - inputLevel) * levelCoefficient;
    double t = 1.0;
    if (autoGainEnabled && inputLevel > 1e-7 && outputLevel > 1e-7)
    {
        t = inputLevel / outputLevel;
        // Ratios within about 0.3 dB count as equal and the rest is held to about 1.5 dB: levels
        // of 0.4 in and 0.5 out give 0.8, clamped to 0.8414.
        if (t >= 0.9661 && t <= 1.0351)
            t = 1.0;
        t = std::clamp (t, 0.8414, 1.1885);
    }
    // Runs with auto-gain off as well, so switching it off glides the gain back to 1.
    autoGain += (t - autoGain) * autoGainCoefficient;
    left *= autoGain;
    right *= autoGain;

    ramp.advance (enabled);
    return { ramp.mix (dl, left), ramp.mix (dr, right) };
}

void WidthStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

void WidthStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

} // namespace velmar::circuits
