/*
 * Floors the three detector times before deriving their coefficients, so a zero or negative time
 * never reaches the formula.
 */
#include "circuits/dynamics/GainComputer.h"

namespace velmar::circuits
{

void EnvelopeDetectorSettings::updateCoefficients() noexcept
{
    // A NaN fails the comparison too and takes the floor.
    attack = attack > 0.05 ? attack : 0.05;
    release = release > 5.0 ? release : 5.0;
    rmsWindow = rmsWindow > 1.0 ? rmsWindow : 1.0;
    attackCoefficient = timeConstantCoefficient (attack, sampleRate);
    releaseCoefficient = timeConstantCoefficient (release, sampleRate);
    rmsCoefficient = timeConstantCoefficient (rmsWindow, sampleRate);
}

} // namespace velmar::circuits
