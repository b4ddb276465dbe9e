/*
 * Turns a band's settings into the coefficients that processEqBand and EqBandLanes run on. A
 * frequency change goes through the clamp and then a full design. The filter states stay
 * untouched, so a retune carries on from the current signal.
 */
#include "circuits/tone/eqcore/EqBand.h"
#include "circuits/core/Maths.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits::eqcore
{

void designEqBand (EqBand& b) noexcept
{
    // NaN equals nothing, so a fresh record takes its roots on the first design.
    if (b.gainDb != b.gainOfRoots)
    {
        b.gainA = dbToGain (b.gainDb);
        b.gainSqrt = std::sqrt (b.gainA);
        b.gainFourthRoot = std::sqrt (b.gainSqrt);
        b.gainOfRoots = b.gainDb;
    }
    const double a = b.gainA;
    const double s = b.gainSqrt;
    const double r = b.gainFourthRoot;
    double g = std::tan (kPi * b.frequency / b.sampleRate);
    double k = 0.0;

    switch (b.type)
    {
        case EqBand::lowShelf:
            k = 1.0 / b.q;
            b.m0 = 1.0;
            b.m1 = (s - 1.0) * k;
            b.m2 = a - 1.0;
            g /= r;
            break;
        case EqBand::bell:
            k = 1.0 / (s * b.q);
            b.m0 = 1.0;
            b.m1 = (a - 1.0) * k;
            b.m2 = 0.0;
            break;
        case EqBand::highShelf:
            k = 1.0 / b.q;
            b.m0 = a;
            b.m1 = (s - a) * k;
            b.m2 = 1.0 - a;
            g *= r;
            break;
        default:
            g = 0.0;
            break;
    }

    b.a1 = 1.0 / (1.0 + g * (g + k));
    b.a2 = g * b.a1;
    b.a3 = g * b.a2;
}

void setEqBandFrequency (EqBand& b, double hz) noexcept
{
    // At 48000 Hz the ceiling is 21600 Hz, which keeps the tangent's argument at 0.45 pi, below
    // its pole at pi / 2.
    b.frequency = std::clamp (hz, 10.0, 0.45 * b.sampleRate);
    designEqBand (b);
}

} // namespace velmar::circuits::eqcore
