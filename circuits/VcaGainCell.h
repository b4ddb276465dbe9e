#pragma once

#include "circuits/DspPrimitives.h"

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
        return controlVoltage;
    }

    // Each clamped to 0..1.
    void setDistortionAmount (double a) noexcept { distortionAmount = clampUnit (a); }
    void setSecondOrderAmount (double h) noexcept { secondOrderAmount = clampUnit (h); }
    void setWanderAmount (double w) noexcept { wanderAmount = clampUnit (w); }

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
        double wander = 1.0;
        if (wanderAmount > 0.0)
        {
            wanderPhase += wanderStep;
            if (wanderPhase >= kTwoPi)
                wanderPhase -= kTwoPi;
            wander = 1.0 + 0.015 * wanderAmount * std::sin (wanderPhase);
        }

        double dB = (controlVoltage - controlOffset) / (sensitivity * wander);
        dB = dB < -60.0 ? -60.0 : (dB > 40.0 ? 40.0 : dB);
        gain = fastExp (dB * 0.11512925464970229);

        const double absDb = dB < 0.0 ? -dB : dB;
        const double a = distortionAmount;
        const double f = distortionCoefficient * (0.01 + 0.02 * a)
                       + distortionCoefficient * absDb * (0.0013333333333333333 + 0.0026666666666666666 * a);

        const double absX = x < 0.0 ? -x : x;
        const double k = x >= 0.0 ? 1.0 : 0.85;
        const double step = fastTanh (x / zeroCrossingScale);
        const double s = x + f * k * x * absX + 0.7 * f * x * x * x + 0.0001 * secondOrderAmount * x * x
                       + zeroCrossingAmount * zeroCrossingScale * step * step * step;

        double ratio = dB / 15.0;
        ratio = ratio < -2.0 ? -2.0 : (ratio > 4.0 ? 4.0 : ratio);
        const double y = gain * s + 0.0001 * (feedthroughUnity + (feedthroughBoost - feedthroughUnity) * ratio);

        double n = noiseFloorDb;
        if (noiseModulation)
        {
            const double absY = y < 0.0 ? -y : y;
            const double m = 20.0 * absY;
            n += noiseModulationDepthDb * std::sqrt (m < 1.0 ? m : 1.0);
        }
        noiseLevelDb = n;
        const double level = fastExp (n * 0.11512925464970229);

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
    static constexpr double kTwoPi = 6.283185307179586;
    static constexpr double clampUnit (double v) noexcept { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

    void loadTypeConstants() noexcept;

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
};

} // namespace velmar::circuits
