#pragma once

#include <cmath>

namespace velmar::circuits
{

// A VU meter movement: a Butterworth anti-alias pre-filter, a full-wave rectifier calibrated to a
// sine's RMS, and a second-order needle (zero-delay-feedback low pass) that overshoots a step by
// 1.25 % and reaches 99 % of a step in 300 ms. 0 dB is an RMS of -6 dBFS; the needle stops at +3 dB.
// Easy to get wrong: the needle can undershoot below zero, so the dB reading rests at -60 and is
// held there, never below it.
struct VuBallistics
{
    static constexpr double kDampingTerm = 1.625433972857355;      // 2 zeta
    static constexpr double kReference = 0.5011872336272722;       // 10^(-6/20)
    static constexpr double kCeiling = 0.7079457843841379;         // 10^(-3/20)
    static constexpr double kRectifierFactor = 1.1107207345395915; // pi / (2 sqrt 2)
    static constexpr double kFloorDb = -60.0;

    // Pre-filter state and coefficients (pass-through until prepared).
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // Needle integrators and coefficients.
    double s1 = 0.0, s2 = 0.0;
    double g = 0.0;
    double k = kDampingTerm;
    double d = 1.0;
    double reference = kReference;
    double ceiling = kCeiling;
    double reading = 0.0;
    // g / d and 1 / reference, set with them: the needle runs on every host sample of four meters,
    // and its divisions would sit on its own recursion.
    double gOverD = 0.0;
    double inverseReference = 1.0 / kReference;

    // Computes every coefficient for the rate (below 1 Hz: 48 kHz), clears the state and returns
    // the rate used.
    double prepare (double sampleRate) noexcept;

    // Clears the state; the coefficients stay.
    void reset() noexcept
    {
        x1 = x2 = y1 = y2 = 0.0;
        s1 = s2 = 0.0;
        reading = 0.0;
    }

    // One sample; returns the needle position relative to the reference without the end stop.
    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        const double r = std::abs (y) * kRectifierFactor;

        const double v = (r - (g + k) * s1 - s2) * gOverD;
        const double band = v + s1;
        s1 = v + band;
        const double low = g * band + s2;
        s2 = g * band + low;

        reading = (low < ceiling ? low : ceiling) * inverseReference;
        return low * inverseReference;
    }

    // The reading in dB, held at the -60 floor.
    double getLevelDb() const noexcept
    {
        if (! (reading > 1e-10))
            return kFloorDb;
        const double dB = 20.0 * std::log10 (reading);
        return dB > kFloorDb ? dB : kFloorDb;
    }

    // The normalised time (damped frequency x t) at which the needle's step response comes within
    // 1 % of its final value on the way up (Newton's method; about 2.3618). It sets g for 0.3 s.
    static double riseTimeTau() noexcept;
};

// Correlation of the output pair over one stretch: -2 (no reading) with fewer than two channels,
// no samples or a practically silent pair (RMS below 1e-6); 1 when one channel alone is silent;
// else sum(LR) / sqrt(sum(L^2) sum(R^2)) limited to -1..1. Sums are taken in double precision.
template <typename Sample>
float correlationReading (const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 2 || numSamples < 1 || channels[0] == nullptr || channels[1] == nullptr)
        return -2.0f;

    double sll = 0.0, srr = 0.0, slr = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = static_cast<double> (channels[0][i]);
        const double r = static_cast<double> (channels[1][i]);
        sll += l * l;
        srr += r * r;
        slr += l * r;
    }

    if (std::sqrt ((sll + srr) * 0.5 / numSamples) < 1e-6)
        return -2.0f;

    const double t = std::sqrt (sll * srr);
    if (! (t > 1e-18))
        return 1.0f;

    const double c = slr / t;
    return static_cast<float> (c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c));
}

} // namespace velmar::circuits
