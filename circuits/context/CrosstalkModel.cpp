/*
 * Turns circuit, sample rate and age into the coefficients that processSample reads, so they are
 * recomputed on a change of setting and not per sample.
 */
#include "circuits/context/CrosstalkModel.h"

#include <cmath>

namespace velmar::circuits
{

CrosstalkModel::CrosstalkModel() noexcept
{
    prepare (rate);
}

void CrosstalkModel::setCircuit (int circuit) noexcept
{
    static constexpr double kScale[] = { 0.35, 1.1, 0.7, 0.25 };
    static constexpr double kLoadFactor[] = { 4.0, 10.0, 6.0, 3.0 };

    currentCircuit = circuit;
    if (circuit >= 0 && circuit <= 3)
    {
        scale = kScale[circuit];
        loadFactor = kLoadFactor[circuit];
    }
    else
    {
        scale = 1.0;
        loadFactor = 0.0;
    }
    updateCoefficients();
}

void CrosstalkModel::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    const double corner = 0.45 * rate < kCornerHz ? 0.45 * rate : kCornerHz;
    lowPassCoefficient = cornerCoefficient (corner, rate);
    updateCoefficients();
}

void CrosstalkModel::reset() noexcept
{
    lowLeft.reset();
    lowRight.reset();
    // Gain and dB return together: setSupplyLoad skips its work while the new dB is within 0.0001
    // of loadDb, so clearing loadDb alone would leave the old gain in force at zero load.
    loadGain = 1.0;
    loadDb = 0.0;
}

} // namespace velmar::circuits
