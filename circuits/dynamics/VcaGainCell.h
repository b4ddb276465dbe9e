#pragma once

#include "circuits/core/Dispatch.h"
#include "circuits/core/DspPrimitives.h"
#include "circuits/dynamics/ChannelPairs.h"

#include <cstdint>

namespace velmar::circuits
{

// What a voltage-controlled gain cell is made of, before any audio: the constants of its type,
// its seeded tolerances, the ageing amounts, the noise switches and the slow wander of its control
// scale, with what the sample path derives from them. The one-channel cell and the two-channel
// pair both run on it.
// Easy to get wrong: seeding reloads the nominal constants, so the owner must apply the device age
// again after every seeding.
class VcaCellCore
{
public:
    int getType() const noexcept { return cellType; }

    // Each clamped to 0..1.
    void setDistortionAmount (double a) noexcept
    {
        distortionAmount = clampUnit (a);
        distortionBase = distortionCoefficient * (0.01 + 0.02 * distortionAmount);
        distortionPerDb = 0.0013333333333333333 + 0.0026666666666666666 * distortionAmount;
    }
    void setSecondOrderAmount (double h) noexcept
    {
        secondOrderAmount = clampUnit (h);
        secondOrderScale = 0.0001 * secondOrderAmount;
    }
    void setWanderAmount (double w) noexcept;

    double getDistortionAmount() const noexcept { return distortionAmount; }
    double getSecondOrderAmount() const noexcept { return secondOrderAmount; }
    double getWanderAmount() const noexcept { return wanderAmount; }
    double getSensitivity() const noexcept { return sensitivity; }
    double getFeedthroughUnity() const noexcept { return feedthroughUnity; }
    double getFeedthroughBoost() const noexcept { return feedthroughBoost; }
    double getNoiseFloorDb() const noexcept { return noiseFloorDb; }

    // Written directly by the owner: the noise switch, the level modulation, the device-age noise gain.
    bool noiseModulation = true;
    bool noiseEnabled = true;
    double noiseGain = 1.0;

protected:
    static constexpr double kDbToNeper = 0.11512925464970229; // ln 10 / 20
    static constexpr int kWanderResync = 4096;
    static constexpr double clampUnit (double v) noexcept { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

    VcaCellCore() noexcept;

    void loadTypeConstants() noexcept;
    void updateDerivedConstants() noexcept;
    void prepareWander (double rate) noexcept;
    void resetWander() noexcept;
    void resyncWander() noexcept;

    // The seeding rule: the channel's noise seed (returned) and the type's constants scaled by
    // three tolerance draws that do not depend on the channel.
    std::uint64_t seedConstants (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double spread, int channel) noexcept;

    // sin(wander phase): the phase advances as it always did, but its sine comes from a rotating
    // (sine, cosine) pair that is set from the phase itself every kWanderResync samples, so the
    // rotation's rounding never builds up.
    double nextWanderSine() noexcept
    {
        wanderPhase += wanderStep;
        if (wanderPhase >= kTwoPi)
            wanderPhase -= kTwoPi;
        if (--wanderCountdown <= 0)
        {
            resyncWander();
            return wanderSine;
        }
        const double s = wanderSine * wanderStepCosine + wanderCosine * wanderStepSine;
        wanderCosine = wanderCosine * wanderStepCosine - wanderSine * wanderStepSine;
        wanderSine = s;
        return wanderSine;
    }

    int cellType = 1;

    // The values the sample path reads are held for both lanes at once (SharedLaneValue reads as a
    // plain double in the one-channel code).
    double sensitivity = 0.0061;                 // V/dB
    SharedLaneValue distortionCoefficient = 0.01; // m
    double feedthroughUnity = 1.0;               // w
    double feedthroughBoost = 1.5;               // v, at +15 dB
    SharedLaneValue noiseFloorDb = -98.0;
    SharedLaneValue noiseModulationDepthDb = 4.0;
    double distortionAmount = 0.0;        // a
    double secondOrderAmount = 0.0;       // h
    double wanderAmount = 0.0;
    double zeroCrossingScale = 0.001;     // u
    double zeroCrossingAmount = 0.024;    // t

    double sensitivityTolerance = 0.005;
    double feedthroughTolerance = 0.1;

    std::uint64_t randomState = 0;
    double spread = 1.0;
    double sampleRate = 48000.0;
    double wanderPhase = 0.0;
    double wanderStep = 0.0;

    // Derived from the constants and amounts above, so the sample path only multiplies and adds.
    SharedLaneValue distortionBase = 0.0001;       // m (0.01 + 0.02 a)
    SharedLaneValue distortionPerDb = 0.0013333333333333333; // 1/750 + a 2/750
    SharedLaneValue secondOrderScale = 0.0;        // 0.0001 h
    SharedLaneValue inverseZeroCrossingScale = 1000.0;
    SharedLaneValue zeroCrossingStep = 0.000024;   // t u
    SharedLaneValue feedthroughBase = 0.0001;      // 0.0001 w
    SharedLaneValue feedthroughSlope = 0.00005;    // 0.0001 (v - w)
    SharedLaneValue floorLevel = 0.0, floorNeper = 0.0, depthNeper = 0.0;
    SharedLaneValue fullModulationDb = -94.0, fullModulationLevel = 0.0;
    double wanderDepth = 0.0;             // 0.015 x wander amount
    double wanderSine = 0.0, wanderCosine = 1.0;
    double wanderStepSine = 0.0, wanderStepCosine = 1.0;
    int wanderCountdown = 0;
};

// A voltage-controlled gain cell as a model sets it per sample: a dB request becomes a control
// voltage, and the cell applies the gain with its flaws (slow wander of the control scale,
// distortion that is stronger on positive half-waves and grows with |gain|, a zero-crossing step,
// gain-dependent control feedthrough, a level-modulated white/pink noise floor). This one-channel
// form is the reference the two-channel pair is held against.
// Easy to get wrong: the noise streams advance on every sample even with noise off.
class VcaGainCell : public VcaCellCore
{
public:
    VcaGainCell() noexcept;

    // 0 (Amok), 1 (SLL, default) or 2; other values keep type 1 with their own zero-crossing step.
    void setType (int type) noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double spread, int channel) noexcept;

    // Requests a gain; returns the control voltage (volts).
    double setGainDb (double dB) noexcept
    {
        controlVoltage = dB * sensitivity;
        controlOffset = 0.0;
        requestedDb = dB;
        return controlVoltage;
    }

    // The linear gain and the noise level (dB) of the last sample.
    double lastGain() const noexcept { return gain; }
    double lastNoiseLevelDb() const noexcept { return noiseLevelDb; }

    double processSample (double x) noexcept
    {
        // The control voltage over the sensitivity is the requested dB; the wander scales it.
        double dB = requestedDb;
        if (wanderAmount > 0.0)
            dB /= 1.0 + wanderDepth * nextWanderSine();
        dB = dB < -60.0 ? -60.0 : (dB > 40.0 ? 40.0 : dB);

        // A model holds its gain for long stretches: the exponential runs only when it moves.
        if (dB != gainDb)
        {
            gainDb = dB;
            gain = fastExp (dB * kDbToNeper);
        }

        const double a = distortionAmount;
        const double f = distortionCoefficient * (0.01 + 0.02 * a)
                       + distortionCoefficient * (dB < 0.0 ? -dB : dB) * (0.0013333333333333333 + 0.0026666666666666666 * a);
        const double absX = x < 0.0 ? -x : x;
        const double x2 = x * x;
        const double v = x * inverseZeroCrossingScale;
        const double step = v > 18.0 ? 1.0 : (v < -18.0 ? -1.0 : 1.0 - 2.0 / (fastExp (2.0 * v) + 1.0));
        const double s = x + (x >= 0.0 ? f : 0.85 * f) * x * absX + 0.7 * f * x2 * x + secondOrderScale * x2
                       + zeroCrossingStep * step * step * step;

        const double ratio = dB * (1.0 / 15.0);
        const double y = gain * s + feedthroughBase + feedthroughSlope * (ratio < -2.0 ? -2.0 : (ratio > 4.0 ? 4.0 : ratio));

        // The floor rises by depth x sqrt(min(20 |y|, 1)): the full depth (and its fixed level)
        // from |y| >= 0.05 on, which is most of the time.
        double n = noiseFloorDb;
        double level = floorLevel;
        if (noiseModulation)
        {
            const double m = 20.0 * (y < 0.0 ? -y : y);
            if (m < 1.0)
            {
                const double q = std::sqrt (m);
                n += noiseModulationDepthDb * q;
                level = noiseEnabled ? fastExp (floorNeper + depthNeper * q) : 0.0;
            }
            else
            {
                n = fullModulationDb;
                level = fullModulationLevel;
            }
        }
        noiseLevelDb = n;

        // Both streams run whether or not noise is heard, so switching it on shifts nothing.
        const double white = gaussian.next();
        const double mixed = pink.process (white);
        return noiseEnabled ? y + mixed * level * noiseGain : y;
    }

private:
    GaussianNoise gaussian;
    double controlVoltage = 0.0;
    double controlOffset = 0.0;
    double gain = 1.0;
    double noiseLevelDb = -98.0;
    PinkNoiseFilter pink;
    double requestedDb = 0.0;             // (control voltage - offset) / sensitivity
    double gainDb = 0.0;                  // the dB the gain was computed from
};

// The left and right cells of a model as two lanes: one set of constants (the two channels'
// tolerances are drawn alike), one wander, and per channel the requested gain, the noise streams
// and the pink filter. Each lane gives what a one-channel cell seeded for that channel gives, to
// the bit.
// Easy to get wrong: the pair stands for two cells that are set, seeded, reset and run together,
// with a gain requested before every sample, as a model runs them; the noise streams advance on
// every sample even with noise off.
class VcaGainCellPair : public VcaCellCore
{
public:
    VcaGainCellPair() noexcept;

    void setType (int type) noexcept;
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // The left cell as channel 0, the right as channel 1.
    void setSeed (std::uint64_t seed, std::uint32_t salt1, std::uint32_t salt2, double spread) noexcept;

    void setGainDb (Lane2 dB) noexcept { dB.store (requestedDb); }

    // The linear gain and the noise level (dB) of the last sample, per lane (0 left, 1 right).
    double lastGain (int lane) const noexcept { return gain[lane]; }
    double lastNoiseLevelDb (int lane) const noexcept { return noiseLevelDb[lane]; }

    VELMAR_KERNEL_INLINE Lane2 processSample (Lane2 x) noexcept
    {
        Lane2 dB = Lane2::load (requestedDb);
        if (wanderAmount > 0.0)
            dB = dB / (1.0 + wanderDepth * nextWanderSine());
        dB = clampBetween (dB, -60.0, 40.0);

        // The gain moves smoothly, so the last sample's exponent is a good guess for this one's.
        Lane2 guess = Lane2::load (gainExponentGuess);
        const Lane2 g = lanes::fastExpGuessed (dB * kDbToNeper, guess);
        guess.store (gainExponentGuess);
        g.store (gain);

        const Lane2 magnitudeDb = select (dB < 0.0, -dB, dB);
        const Lane2 f = distortionBase.lanes() + (distortionCoefficient.lanes() * magnitudeDb) * distortionPerDb.lanes();
        const Lane2 absX = select (x < 0.0, -x, x);
        const Lane2 x2 = x * x;
        const Lane2 step = zeroCrossingShape (x * inverseZeroCrossingScale.lanes());
        const Lane2 s = x + (select (x >= 0.0, f, 0.85 * f) * x) * absX + ((0.7 * f) * x2) * x + secondOrderScale.lanes() * x2
                      + ((zeroCrossingStep.lanes() * step) * step) * step;

        const Lane2 ratio = dB * (1.0 / 15.0);
        const Lane2 y = (g * s + feedthroughBase.lanes()) + feedthroughSlope.lanes() * clampBetween (ratio, -2.0, 4.0);

        Lane2 level = floorLevel.lanes();
        if (noiseModulation)
            level = modulatedNoise (y);
        else
            noiseFloorDb.lanes().store (noiseLevelDb);

        const Lane2 mixed = noise.next();
        return noiseEnabled ? y + (mixed * level) * noiseGain : y;
    }

private:
    // tanh (x / u) of the zero-crossing step, saturated beyond |x / u| > 18 (most samples, which
    // then need no exponential).
    static Lane2 zeroCrossingShape (Lane2 v) noexcept
    {
        const Lane2 saturated = select (v > 18.0, Lane2::broadcast (1.0), Lane2::broadcast (-1.0));
        const LaneMask inside = (v <= 18.0) && (v >= -18.0);
        if (! inside.any())
            return saturated;
        const Lane2 t = 1.0 - 2.0 / (lanes::fastExp (2.0 * clampOrdered (v, -18.0, 18.0)) + 1.0);
        return select (inside, t, saturated);
    }

    // The noise level of each lane (stored in dB, returned linear); the exponential only where a
    // lane sits below the full depth and noise is heard.
    Lane2 modulatedNoise (Lane2 y) noexcept
    {
        const Lane2 m = 20.0 * select (y < 0.0, -y, y);
        const LaneMask below = m < 1.0;
        if (! below.any())
        {
            fullModulationDb.lanes().store (noiseLevelDb);
            return fullModulationLevel.lanes();
        }
        const Lane2 q = sqrt (select (below, m, Lane2::broadcast (1.0)));
        select (below, noiseFloorDb.lanes() + noiseModulationDepthDb.lanes() * q, fullModulationDb.lanes()).store (noiseLevelDb);
        if (! noiseEnabled)
            return Lane2();
        return select (below, lanes::fastExp (floorNeper.lanes() + depthNeper.lanes() * q), fullModulationLevel.lanes());
    }

    PinkNoiseStreamPair noise;
    alignas (16) double requestedDb[2] = { 0.0, 0.0 };
    alignas (16) double gain[2] = { 1.0, 1.0 };
    alignas (16) double gainExponentGuess[2] = { 0.0, 0.0 }; // see lanes::fastExpGuessed
    alignas (16) double noiseLevelDb[2] = { -98.0, -98.0 };
};

} // namespace velmar::circuits
