#pragma once

// One-pole coefficients and filters, smoothers, and the two biquad designs the stages share.

#include "circuits/core/Maths.h"
#include <cmath>

namespace velmar::circuits
{

// 1 - exp(-1 / (ms / 1000 x rate)); times below 0.01 ms count as 0.01 ms.
double timeConstantCoefficient (double ms, double sampleRate) noexcept;

// 1 - exp(-perSecond / rate): the stages' one-pole coefficients written as 1 - exp(-X / fs).
inline double onePoleCoefficient (double perSecond, double sampleRate) noexcept
{
    return 1.0 - std::exp (-perSecond / sampleRate);
}

// The corner form: 1 - exp(-2 pi f / rate).
inline double cornerCoefficient (double hz, double sampleRate) noexcept
{
    return onePoleCoefficient (kTwoPi * hz, sampleRate);
}

// state += (x - state) x coefficient: the low pass, and x minus it as the high pass.
struct OnePole
{
    double state = 0.0;

    double lowPass (double x, double coefficient) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }

    double highPass (double x, double coefficient) noexcept { return x - lowPass (x, coefficient); }

    void reset() noexcept { state = 0.0; }
};

// A setting that follows its target per sample through a one-pole; snap() jumps to the target.
struct OnePoleSmoother
{
    double current = 0.0;
    double target = 0.0;
    double coefficient = 1.0;

    void setTarget (double value) noexcept { target = value; }
    void snap() noexcept { current = target; }
    void snapTo (double value) noexcept { current = target = value; }

    double next() noexcept
    {
        current += (target - current) * coefficient;
        return current;
    }
};

//==============================================================================
// Biquad designs

// Second-order Butterworth low or high pass by the bilinear transform, normalised by a0:
// H(s) = wc^2 / (s^2 + sqrt2 wc s + wc^2), or s^2 / (...) for the high pass.
struct CrossoverCoefficients
{
    double sampleRate = 48000.0;
    double frequency = 1000.0;
    bool highPass = false;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

void crossoverBiquad (CrossoverCoefficients& c) noexcept;

// Cookbook low shelf (type 0), peaking EQ (type 1), high shelf (type 2); any other type passes.
struct ShelfPeakCoefficients
{
    double sampleRate = 48000.0;
    int type = 1;
    double frequency = 1000.0;
    double gainDb = 0.0;
    double q = 0.7071;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

void shelfPeakBiquad (ShelfPeakCoefficients& c) noexcept;

// Clamps to -24..24 dB, stores and redesigns.
void setShelfPeakGain (ShelfPeakCoefficients& c, double gainDb) noexcept;

// Direct-form-I state of one channel, run with either coefficient record.
struct BiquadState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    template <typename Coefficients>
    double process (const Coefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        push (x, y);
        return y;
    }

    // The two parts of a step, for a caller that sums the history (which does not wait on the
    // input) with more of its own: the history, then the state moved on by input x and output y.
    template <typename Coefficients>
    double history (const Coefficients& c) const noexcept
    {
        return c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    }

    void push (double x, double y) noexcept
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }
};

} // namespace velmar::circuits
