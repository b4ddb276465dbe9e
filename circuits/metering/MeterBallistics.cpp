/*
 * Works out, for a given sample rate, the numbers that VuBallistics::process runs on. prepare
 * derives the low-pass pre-filter by the bilinear transform, and the needle's integrator gain from
 * the rise time that riseTimeTau solves for. It ends by clearing the state, so the needle starts
 * from zero after each rate change.
 */
#include "circuits/metering/MeterBallistics.h"
#include "circuits/core/Maths.h"

namespace velmar::circuits
{

namespace
{
constexpr double kSqrt2 = 1.4142135623730951;
// 1 / (2 x 0.3 s x sqrt(1 - zeta^2)): puts the 1 % settling point of a step at 0.3 s.
constexpr double kTauToNaturalFrequency = 2.8604512653839866;
} // namespace

double VuBallistics::riseTimeTau() noexcept
{
    constexpr double amplitude = 1.7162707592303919; // 1 / sqrt(1 - zeta^2)
    constexpr double decay = 1.3948423993373824;     // zeta / sqrt(1 - zeta^2)
    constexpr double phase = 0.6219961777569991;     // acos zeta

    double tau = 2.0;
    for (int i = 0; i < 60; ++i)
    {
        const double envelope = amplitude * std::exp (-decay * tau);
        const double f = envelope * std::sin (tau + phase) - 0.01;
        const double slope = envelope * (std::cos (tau + phase) - decay * std::sin (tau + phase));
        if (std::abs (slope) < 1e-12)
            break;
        const double step = f / slope;
        tau -= step;
        if (std::abs (step) < 1e-9)
            break;
    }
    return tau;
}

double VuBallistics::prepare (double sampleRate) noexcept
{
    reference = kReference;
    ceiling = kCeiling;
    const double rate = sampleRate >= 1.0 ? sampleRate : 48000.0; // also NaN

    // The corner stays at 0.45 of the rate, short of half the rate, where tan runs to infinity:
    // 21600 Hz at 48 kHz, while at 96 kHz the 33900 Hz cap takes over.
    const double fc = 0.45 * rate < 33900.0 ? 0.45 * rate : 33900.0;
    const double kk = std::tan (kPi * fc / rate);
    const double n = 1.0 + kSqrt2 * kk + kk * kk;
    b0 = b2 = kk * kk / n;
    b1 = 2.0 * kk * kk / n;
    a1 = 2.0 * (kk * kk - 1.0) / n;
    a2 = (1.0 - kSqrt2 * kk + kk * kk) / n;

    g = std::tan (riseTimeTau() * kTauToNaturalFrequency / rate);
    k = kDampingTerm;
    d = 1.0 + g * (g + k);
    gOverD = g / d;
    inverseReference = 1.0 / reference;

    reset();
    return rate;
}

} // namespace velmar::circuits
