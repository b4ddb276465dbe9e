#pragma once

#include "circuits/core/DspPrimitives.h"

#include <cstdint>

namespace velmar::circuits
{

// A voltage-controlled gain cell as a model sets it per sample: a dB request becomes a control
// voltage, and the cell applies the gain with its flaws (slow wander of the control scale,
// distortion that is stronger on positive half-waves and grows with |gain|, a zero-crossing step,
// gain-dependent control feedthrough, a level-modulated white/pink noise floor).
// Easy to get wrong: the noise streams advance on every sample even with noise off, and seeding
// reloads the nominal constants, so the owner must apply the device age again after every seeding.
class VcaGainCell
{
public:
    VcaGainCell() noexcept;

    // 0 (Amok), 1 (SLL, default) or 2; other values keep type 1 with their own zero-crossing step.
    void setType (int type) noexcept;
    int getType() const noexcept { return cellType; }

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

    // Each clamped to 0..1.
    void setDistortionAmount (double a) noexcept { distortionAmount = clampUnit (a); }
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

    // Written directly by the owner: the noise switch, the level modulation, the device-age noise gain.
    bool noiseModulation = true;
    bool noiseEnabled = true;
    double noiseGain = 1.0;

private:
    static constexpr double kDbToNeper = 0.11512925464970229; // ln 10 / 20
    static constexpr int kWanderResync = 4096;
    static constexpr double clampUnit (double v) noexcept { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

    void loadTypeConstants() noexcept;
    void updateDerivedConstants() noexcept;
    void resyncWander() noexcept;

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

    double sensitivity = 0.0061;          // V/dB
    double distortionCoefficient = 0.01;  // m
    double feedthroughUnity = 1.0;        // w
    double feedthroughBoost = 1.5;        // v, at +15 dB
    double noiseFloorDb = -98.0;
    double noiseModulationDepthDb = 4.0;
    double distortionAmount = 0.0;        // a
    double secondOrderAmount = 0.0;       // h
    double wanderAmount = 0.0;
    double zeroCrossingScale = 0.001;     // u
    double zeroCrossingAmount = 0.024;    // t

    double sensitivityTolerance = 0.005;
    double feedthroughTolerance = 0.1;

    std::uint64_t randomState = 0;
    GaussianNoise gaussian;
    double spread = 1.0;
    double sampleRate = 48000.0;

    double controlVoltage = 0.0;
    double controlOffset = 0.0;
    double gain = 1.0;
    double noiseLevelDb = -98.0;
    double wanderPhase = 0.0;
    double wanderStep = 0.0;

    PinkNoiseFilter pink;

    // Derived from the constants and amounts above, so the sample path only multiplies and adds.
    double requestedDb = 0.0;             // (control voltage - offset) / sensitivity
    double gainDb = 0.0;                  // the dB the gain was computed from
    double secondOrderScale = 0.0;        // 0.0001 h
    double inverseZeroCrossingScale = 1000.0;
    double zeroCrossingStep = 0.000024;   // t u
    double feedthroughBase = 0.0001;      // 0.0001 w
    double feedthroughSlope = 0.00005;    // 0.0001 (v - w)
    double floorLevel = 0.0, floorNeper = 0.0, depthNeper = 0.0;
    double fullModulationDb = -94.0, fullModulationLevel = 0.0;
    double wanderDepth = 0.0;             // 0.015 x wander amount
    double wanderSine = 0.0, wanderCosine = 1.0;
    double wanderStepSine = 0.0, wanderStepCosine = 1.0;
    int wanderCountdown = 0;
};

} // namespace velmar::circuits
