#pragma once

#include "circuits/dynamics/CompressorModels.h"

#include <cstdint>

namespace velmar::circuits
{

// Program-dependent release: while a reduction falls further than the hold window below its held
// peak, it is kept up by a curve of that peak over the elapsed release time.
// Easy to get wrong: the held peak only ever rises, so every new release starts from it, and the
// counter is in samples (a re-preparation at a new rate rescales it).
struct ReleaseShaper
{
    enum class Curve { nevy, maney };

    double peak = 0.0;     // dB
    double counter = 0.0;  // samples since the release began
    bool releasing = false;

    // One sample's share of the release time (1000 / (rate x release ms)): counter x this = d.
    static double elapsedScale (double sampleRate, double releaseMs) noexcept { return 1000.0 / (sampleRate * releaseMs); }

    void reset() noexcept
    {
        peak = 0.0;
        counter = 0.0;
        releasing = false;
    }

    void rescale (double ratio) noexcept
    {
        if (counter > 0.0)
            counter *= ratio;
    }

    double process (double g, double holdWindow, Curve curve, double scale) noexcept
    {
        if (g > peak + 0.01)
        {
            peak = g;
            releasing = false;
            counter = 0.0;
        }
        else if (g >= peak - holdWindow)
        {
            releasing = false;
            counter = 0.0;
        }
        else if (releasing)
            counter += 1.0;
        else
        {
            releasing = true;
            counter = 0.0;
        }

        if (! releasing || peak <= 0.1)
            return g;

        const double d = counter * scale;
        double held;
        if (curve == Curve::nevy)
            held = d < 1.0 ? peak / (1.0 + 2.0 * d) : (peak / 3.0) * fastExp (1.0 - d);
        else if (d < 1.7)
            held = peak / (1.0 + 1.35 * d);
        else if (d < 4.0)
            held = peak * 0.30349013657056145 * fastExp ((1.7 - d) * (1.0 / 1.1));
        else
            held = 0.0;
        return g > held ? g : held;
    }
};

// Nevy's soft ceiling on a computed reduction: above 18 dB it approaches 21 dB and never reaches it.
inline double nevyReductionCeiling (double g) noexcept
{
    return g > 18.0 ? 18.0 + 3.0 * (1.0 - fastExp ((18.0 - g) * (1.0 / 3.0))) : g;
}

// What "Nevy" and "Maney" share beyond the common core: the release shaping (a shared state and one
// per channel), the saturation tolerance and the Gaussian-driven pink noise of each channel.
// Easy to get wrong: linked, the per-channel release states follow the shared one; unlinked, the
// shared one copies the channel with the larger reduction (the left one when equal).
struct ShapedReleaseCore : CompressorModelCore
{
    ShapedReleaseCore (double attackMs, double releaseMs, double holdWindowDb, ReleaseShaper::Curve releaseCurve) noexcept
        : CompressorModelCore (attackMs, releaseMs, GainComputer { -6.0, 3.0, true, 8.0 }),
          holdWindow (holdWindowDb), curve (releaseCurve)
    {
    }

    void setNoiseEnabled (bool on) noexcept { noiseEnabled = on; }
    void setNoiseGain (double g) noexcept { noiseGain = g; }
    void setAgeing (double, double, double) noexcept {} // no VCA: the device age reaches only the noise gain

    double toleranceFactor() const noexcept { return saturationTolerance; }

    double noiseGain = 1.0;
    bool noiseEnabled = true;

protected:
    // After the core's preparation: true on the first call (the model then clears its state); a
    // later call at a new rate keeps each ongoing release's elapsed time in seconds.
    bool finishPreparation (double previousRate) noexcept
    {
        releaseScale = ReleaseShaper::elapsedScale (sampleRate, release);
        if (! prepared)
        {
            prepared = true;
            return true;
        }
        if (sampleRate != previousRate)
        {
            const double ratio = sampleRate / previousRate;
            sharedRelease.rescale (ratio);
            releaseLeft.rescale (ratio);
            releaseRight.rescale (ratio);
        }
        return false;
    }

    void storeRelease (double ms, double lo, double hi) noexcept
    {
        release = clampTo (ms, lo, hi);
        releaseScale = ReleaseShaper::elapsedScale (sampleRate, release);
    }

    void followShapedLinked (double g) noexcept
    {
        followLinked (sharedRelease.process (g, holdWindow, curve, releaseScale));
        releaseLeft = releaseRight = sharedRelease;
    }

    void followShapedUnlinked (double gLeft, double gRight) noexcept
    {
        const double sLeft = releaseLeft.process (gLeft, holdWindow, curve, releaseScale);
        const double sRight = releaseRight.process (gRight, holdWindow, curve, releaseScale);
        followUnlinked (sLeft, sRight);
        sharedRelease = smoothedLeft >= smoothedRight ? releaseLeft : releaseRight;
    }

    // Noise seeds from two salt multipliers (with their fallbacks for a zero XOR); pink filters
    // cleared and set to the model's mix.
    void seedNoise (std::uint64_t seed, std::uint32_t salt, std::uint64_t leftMultiplier, std::uint64_t leftFallback,
                    std::uint64_t rightMultiplier, std::uint64_t rightFallback, double pinkMix) noexcept;

    // Both streams run every sample so the noise switch never shifts a later sequence; the level is
    // floor + modulation x sqrt(min(2 |z|, 1)).
    Lane2 addNoise (Lane2 z, double floor, double modulation) noexcept
    {
        const Lane2 q = noise.next();
        if (! noiseEnabled)
            return z;
        const Lane2 m = 2.0 * abs (z);
        return z + (q * (floor + modulation * sqrt (select (m < 1.0, m, Lane2::broadcast (1.0))))) * noiseGain;
    }

    double holdWindow;
    ReleaseShaper::Curve curve;
    double releaseScale = 0.0;
    bool prepared = false;
    ReleaseShaper sharedRelease, releaseLeft, releaseRight;
    double saturationTolerance = 1.0;
    PinkNoiseStreamPair noise;
};

// "Nevy": feed-forward peak compressor that applies its gain directly, caps the reduction softly
// at 21 dB, shapes its release from the held peak and saturates asymmetrically with the reduction.
// Easy to get wrong: the reduction is capped before the release shaping, not after.
class CompressorModel1 : public ShapedReleaseCore, public PlainSampleCalls<CompressorModel1>
{
public:
    static constexpr bool sidechainHearsOutput = false;

    CompressorModel1() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (soft, soft ? 8.0 : 0.0); }

    void processSample (Lane2& io, double& gainReduction) noexcept;
    void processSidechain (Lane2 in, double& gainReduction) noexcept
    {
        detect (in);
        report (gainReduction);
    }

    using PlainSampleCalls::processSample;
    using PlainSampleCalls::processSidechain;

    double asymmetry() const noexcept { return saturationAsymmetry; }

private:
    void detect (Lane2 in) noexcept;
    Lane2 saturate (Lane2 z, Lane2 reductionDb) const noexcept;

    EnvelopeDetectorPair detectors;
    double saturationAsymmetry = 0.0;
    double inversePositiveBend = 1.0, inverseNegativeBend = 1.0; // 1 / (1 + a), 1 / (1 - a)
};

// The feedback detector of "Maney": a power-law response (drive^1.5) into a load, followed by its
// own attack/release one-pole.
// Easy to get wrong: its coefficients are decay factors (exp(-1/(t fs))), the reverse of the other
// detectors' 1 - exp form, and are recomputed only when the times or the rate change.
class ManeyDetectorCell
{
public:
    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        prepared = true;
    }

    void reset() noexcept { output = 0.0; }
    void setSeed (std::uint64_t seed, std::uint32_t salt, int channel, double spread) noexcept;

    double process (double u, double attackMs, double releaseMs) noexcept
    {
        // min(u, limit)^1.5 as u sqrt(u): the power law without a logarithm.
        u = std::fabs (u);
        const double v = u < inputLimit ? u : inputLimit;
        const double p = responsivity * v * std::sqrt (v);

        if (attackMs != lastAttack || releaseMs != lastRelease || sampleRate != lastRate)
        {
            attackCoefficient = decayCoefficient (attackMs, sampleRate);
            releaseCoefficient = decayCoefficient (releaseMs, sampleRate);
            lastAttack = attackMs;
            lastRelease = releaseMs;
            lastRate = sampleRate;
        }

        const double target = p * load;
        const double k = target > output ? attackCoefficient : releaseCoefficient;
        output = (1.0 - k) * target + k * output;
        return output;
    }

    double value() const noexcept { return output; }
    double getResponsivity() const noexcept { return responsivity; }
    double getLoad() const noexcept { return load; }

    // exp(-1 / (t fs)), the time floored at 0.01 ms.
    static double decayCoefficient (double ms, double rate) noexcept
    {
        return fastExp (-1.0 / ((ms > 0.01 ? ms : 0.01) * 0.001 * rate));
    }

    // The seeded responsivity and load of one channel's cell.
    struct Tolerances
    {
        double responsivity, load;
    };
    static Tolerances drawTolerances (std::uint64_t seed, std::uint32_t salt, int channel, double spread) noexcept;

private:
    double responsivity = 0.00177;
    double inputLimit = 50.0;
    double load = 100000.0;
    double spread = 1.0;
    double sampleRate = 48000.0;
    double lastAttack = -1.0, lastRelease = -1.0, lastRate = -1.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double output = 0.0;
    bool prepared = false;
};

// Both channels' detector cells as two lanes (the left one alone where the model is linked). The
// coefficients are taken when the times or the rate are set, not looked after per sample.
class ManeyDetectorCellPair
{
public:
    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        updateCoefficients();
    }

    void setTimes (double attackMs, double releaseMs) noexcept
    {
        attack = attackMs;
        release = releaseMs;
        updateCoefficients();
    }

    void reset() noexcept { Lane2().store (output); }
    void setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept;

    double processLeft (double u) noexcept
    {
        u = std::fabs (u);
        const double v = u < kInputLimit ? u : kInputLimit;
        const double target = responsivity[0] * v * std::sqrt (v) * load[0];
        const double k = target > output[0] ? attackCoefficient : releaseCoefficient;
        output[0] = (1.0 - k) * target + k * output[0];
        return output[0];
    }

    Lane2 process (Lane2 u) noexcept
    {
        u = abs (u);
        const Lane2 v = minOf (u, Lane2::broadcast (kInputLimit));
        const Lane2 target = ((Lane2::load (responsivity) * v) * sqrt (v)) * Lane2::load (load);
        const Lane2 previous = Lane2::load (output);
        const Lane2 k = select (target > previous, Lane2::broadcast (attackCoefficient), Lane2::broadcast (releaseCoefficient));
        const Lane2 next = (1.0 - k) * target + k * previous;
        next.store (output);
        return next;
    }

    double responsivityOf (int lane) const noexcept { return responsivity[lane]; }
    double loadOf (int lane) const noexcept { return load[lane]; }

private:
    static constexpr double kInputLimit = 50.0;

    void updateCoefficients() noexcept
    {
        attackCoefficient = ManeyDetectorCell::decayCoefficient (attack, sampleRate);
        releaseCoefficient = ManeyDetectorCell::decayCoefficient (release, sampleRate);
    }

    alignas (16) double responsivity[2] = { 0.00177, 0.00177 };
    alignas (16) double load[2] = { 100000.0, 100000.0 };
    alignas (16) double output[2] = { 0.0, 0.0 };
    double sampleRate = 48000.0;
    double attack = 25.0, release = 400.0;
    double attackCoefficient = 0.0, releaseCoefficient = 0.0;
};

// "Maney": feed-forward plus feedback compressor; a detector cell hears both the input and the
// model's previous output, and the gain is applied directly after a saturation of negative
// half-waves.
// Easy to get wrong: linked, only the left cell runs (on the louder drives of both channels); the
// knee stays soft with the soft switch off, only narrower.
class CompressorModel3 : public ShapedReleaseCore, public PlainSampleCalls<CompressorModel3>
{
public:
    static constexpr bool sidechainHearsOutput = true;

    CompressorModel3() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setAttack (double ms) noexcept
    {
        attack = clampTo (ms, 6.0, 200.0);
        detectorCells.setTimes (attack, release);
    }
    void setRelease (double ms) noexcept
    {
        storeRelease (ms, 200.0, 8000.0);
        detectorCells.setTimes (attack, release);
    }
    void setSidechainHighPass (double hz) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (true, soft ? 7.0 : 2.0); }

    void processSample (Lane2& io, double& gainReduction) noexcept;

    // The detector hears the model's own output, so the audio path runs here too.
    void processSidechain (Lane2 in, double& gainReduction) noexcept { processSample (in, gainReduction); }

    using PlainSampleCalls::processSample;
    using PlainSampleCalls::processSidechain;

    const ManeyDetectorCellPair& detectorCellPair() const noexcept { return detectorCells; }

private:
    static constexpr double kCellSensitivity = 7.15e-4;

    Lane2 applyGain (Lane2 x, Lane2 reductionDb) const noexcept;

    SidechainHighPassPair feedback; // the core's pair hears the inputs, this one the previous outputs
    ManeyDetectorCellPair detectorCells;
    alignas (16) double previous[2] = { 0.0, 0.0 };
};

//==============================================================================
// The per-sample paths, here so the stages that run them can inline them.

inline Lane2 CompressorModel1::saturate (Lane2 z, Lane2 r) const noexcept
{
    // Bends only from 0.05 dB of reduction and a measurable amount on.
    const Lane2 c = ((clampOrdered (0.1 * r, 0.0, 1.5) * sagFactor) * 0.2) * saturationTolerance;
    const LaneMask active = (r >= 0.05) && (c >= 1e-7);
    if (! active.any())
        return z;
    const LaneMask positive = z >= 0.0;
    const Lane2 k = select (positive, 1.0 + saturationAsymmetry, 1.0 - saturationAsymmetry);
    const Lane2 bent = z - c * (z - lanes::fastTanh (k * z) * select (positive, inversePositiveBend, inverseNegativeBend));
    return select (active, bent, z);
}

inline void CompressorModel1::detect (Lane2 in) noexcept
{
    const Lane2 envelope = detectors.processPeak (abs (sidechain.process (in)));
    if (link)
        followShapedLinked (nevyReductionCeiling (reductionAtLevel (mainComputer, largerLane (envelope))));
    else
    {
        const Lane2 target = reductionAtLevel (mainComputer, envelope);
        followShapedUnlinked (nevyReductionCeiling (target.left()), nevyReductionCeiling (target.right()));
    }
}

inline void CompressorModel1::processSample (Lane2& io, double& reduction) noexcept
{
    detect (io);
    const Lane2 r = smoothedPair();
    io = addNoise (saturate (io * lanes::fastExp (-kDbToNeper * r), r), 4.4668e-8, 2.2334e-8); // about -147 dB
    report (reduction);
}

inline Lane2 CompressorModel3::applyGain (Lane2 x, Lane2 r) const noexcept
{
    // x|x| - x^2 is 0 for positive samples: only negative half-waves are bent.
    const Lane2 k = (saturationTolerance * sagFactor) * (clampOrdered (0.1 * r, 0.0, 1.5) * 0.017 + 0.005);
    const Lane2 bent = x + (x * abs (x) - x * x) * k;
    return bent * lanes::fastExp (-kDbToNeper * r);
}

inline void CompressorModel3::processSample (Lane2& io, double& reduction) noexcept
{
    // The core's sidechain pair hears the inputs (a, b), the feedback pair the previous outputs (c, d).
    const Lane2 input = abs (sidechain.process (io));
    const Lane2 fed = abs (feedback.process (Lane2::load (previous)));

    if (link)
    {
        const double drive = 2.1 * largerLane (input) + 2.9 * largerLane (fed);
        followShapedLinked (reductionAtLevel (mainComputer, kCellSensitivity * std::fabs (detectorCells.processLeft (drive))));
    }
    else
    {
        const Lane2 cells = detectorCells.process (2.1 * input + 2.9 * fed);
        const Lane2 target = reductionAtLevel (mainComputer, kCellSensitivity * abs (cells));
        followShapedUnlinked (target.left(), target.right());
    }

    io = addNoise (applyGain (io, smoothedPair()), 1.2589e-6, 6.2945e-7); // about -118 dB
    io.store (previous);
    report (reduction);
}

} // namespace velmar::circuits
