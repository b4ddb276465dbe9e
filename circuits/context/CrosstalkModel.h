#pragma once

#include "circuits/core/DspPrimitives.h"

namespace velmar::circuits
{

// Leakage between the two channels: a flat path (-70 dB before the circuit's scale) plus a path
// high-passed at 2 kHz, both raised by the supply load (up to +12 dB).
// Easy to get wrong: each channel leaks the other's input, not its own, and the high-pass state
// belongs to the channel being leaked.
class CrosstalkModel
{
public:
    static constexpr double kFlatCoupling = 0.000316;
    static constexpr double kHighFrequencyCoupling = 0.00147;
    static constexpr double kCornerHz = 2000.0;

    CrosstalkModel() noexcept;

    void setCircuit (int circuit) noexcept;
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Device age: stores the factor and recomputes the coupling.
    void setAgeFactor (double factor) noexcept
    {
        age = factor;
        updateCoefficients();
    }

    void updateCoefficients() noexcept
    {
        flatCoefficient = scale * kFlatCoupling * age;
        highFrequencyCoefficient = scale * kHighFrequencyCoupling * age;
    }

    // dB = |load| x load factor, held to 0..12; the gain is recomputed only when it moves.
    void setSupplyLoad (double supplyLoad) noexcept
    {
        double dB = std::abs (supplyLoad) * loadFactor;
        dB = dB < 0.0 ? 0.0 : (dB > 12.0 ? 12.0 : dB);
        if (std::abs (dB - loadDb) > 0.0001)
        {
            loadDb = dB;
            loadGain = fastDbToGain (dB);
        }
    }

    void processSample (double& left, double& right) noexcept
    {
        const double l = left, r = right;
        const double lowL = lowLeft.lowPass (l, lowPassCoefficient);
        const double lowR = lowRight.lowPass (r, lowPassCoefficient);
        left = l + ((r - lowR) * highFrequencyCoefficient + r * flatCoefficient) * loadGain;
        right = r + ((l - lowL) * highFrequencyCoefficient + l * flatCoefficient) * loadGain;
    }

    int circuit() const noexcept { return currentCircuit; }
    double loadGainFactor() const noexcept { return loadGain; }
    double loadInDb() const noexcept { return loadDb; }
    double flatCoupling() const noexcept { return flatCoefficient; }
    double highFrequencyCoupling() const noexcept { return highFrequencyCoefficient; }
    double lowPassCoupling() const noexcept { return lowPassCoefficient; }

private:
    double rate = 48000.0;
    int currentCircuit = 0;
    double scale = 0.35;
    double loadFactor = 4.0;
    OnePole lowLeft, lowRight;
    double lowPassCoefficient = 0.0;
    double flatCoefficient = 0.0;
    double highFrequencyCoefficient = 0.0;
    double age = 1.0;
    double loadGain = 1.0;
    double loadDb = 0.0;
};

} // namespace velmar::circuits
