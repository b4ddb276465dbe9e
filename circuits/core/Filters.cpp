/*
 * Turns filter settings into coefficients for the per-sample code in the header. Each biquad
 * design reads its settings from the record it is given and writes b0 to a2 back, already divided
 * by a0, for BiquadState to run. No filter history is touched, so a redesign takes effect on the
 * running state. Editing a setting field changes nothing until the design function is called
 * again.
 */
#include "circuits/core/Filters.h"
#include "circuits/core/Maths.h"

namespace velmar::circuits
{

namespace
{
}

double timeConstantCoefficient (double ms, double sampleRate) noexcept
{
    // A NaN time also fails this comparison and takes the floor, which at 48 kHz is 0.48 samples
    // and gives about 0.88.
    const double seconds = ms * 0.001 > 0.00001 ? ms * 0.001 : 0.00001;
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

void crossoverBiquad (CrossoverCoefficients& c) noexcept
{
    const double w = kTwoPi * c.frequency / c.sampleRate;
    const double s = std::sin (w);
    const double cw = std::cos (w);
    const double alpha = s * 0.7071067811865475;
    const double n = 1.0 / (1.0 + alpha);

    if (c.highPass)
    {
        c.b0 = c.b2 = n * (1.0 + cw) * 0.5;
        c.b1 = -n * (1.0 + cw);
    }
    else
    {
        // At 0 Hz both the b sum and 1 + a1 + a2 come to 2n(1 - cw), so the low pass has unity
        // gain there.
        c.b0 = c.b2 = n * (1.0 - cw) * 0.5;
        c.b1 = n * (1.0 - cw);
    }

    c.a1 = -2.0 * cw * n;
    c.a2 = (1.0 - alpha) * n;
}

void shelfPeakBiquad (ShelfPeakCoefficients& c) noexcept
{
    if (c.type < 0 || c.type > 2)
    {
        c.b0 = 1.0;
        c.b1 = c.b2 = c.a1 = c.a2 = 0.0;
        return;
    }

    // The square root of the linear gain, because the designs reach a x a: +12 dB gives a = 1.995
    // and a gain of 3.98.
    const double a = std::pow (10.0, c.gainDb * 0.025);
    const double w = kTwoPi * c.frequency / c.sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) * 0.5 / c.q;
    const double shelfTerm = 2.0 * std::sqrt (a) * alpha;

    double b0, b1, b2, a0, a1, a2;

    if (c.type == 0) // low shelf
    {
        b0 = a * ((a + 1.0) - (a - 1.0) * cw + shelfTerm);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
        b2 = a * ((a + 1.0) - (a - 1.0) * cw - shelfTerm);
        a0 = (a + 1.0) + (a - 1.0) * cw + shelfTerm;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
        a2 = (a + 1.0) + (a - 1.0) * cw - shelfTerm;
    }
    else if (c.type == 1) // peaking EQ
    {
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / a;
    }
    else // high shelf
    {
        b0 = a * ((a + 1.0) + (a - 1.0) * cw + shelfTerm);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
        b2 = a * ((a + 1.0) + (a - 1.0) * cw - shelfTerm);
        a0 = (a + 1.0) - (a - 1.0) * cw + shelfTerm;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
        a2 = (a + 1.0) - (a - 1.0) * cw - shelfTerm;
    }

    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
}

void setShelfPeakGain (ShelfPeakCoefficients& c, double gainDb) noexcept
{
    c.gainDb = gainDb < -24.0 ? -24.0 : (gainDb > 24.0 ? 24.0 : gainDb);
    shelfPeakBiquad (c);
}

} // namespace velmar::circuits
