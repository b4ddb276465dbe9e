/*
 * Designs and runs the low and high cut filters, as scalar sections for one channel and as lanes
 * for two. A settings change goes through CutFilterSettings, which stores the clamped value and
 * calls the owner's design; that builds temporary sections and copies only their coefficients, so
 * running states survive. The audio passes the high-pass and then the low-pass, each blended with
 * its own input by the CutAmounts given to process.
 */
#include "circuits/tone/CutFilters.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
// At the cut-off a section's gain equals its Q, so the two give 0.5412 x 1.3066 = 0.7071, or -3
// dB; with the sharp Q it is 0.5412 x 1.6 = 0.866, about -1.25 dB.
constexpr double kQuadQ1 = 0.541196100146197;
constexpr double kQuadQ2 = 1.3065629648763766;
constexpr double kQuadSharpQ2 = 1.6;
constexpr double kRedesignStep = 0.000001; // Hz

bool moved (double a, double b) noexcept
{
    return std::abs (a - b) >= kRedesignStep;
}

// The sections of a 12 dB/oct pair and of a 24 dB/oct quad, one channel's design.
struct PairDesign
{
    SvfSection highPass, lowPass;

    PairDesign (double lowCut, double highCut, double rate, bool sharp, double normalQ, double sharpQ) noexcept
    {
        highPass.design (lowCut, rate, sharp ? sharpQ : normalQ);
        // The low-pass takes fixed Qs: the pair given to setQPair shapes the high-pass alone.
        lowPass.design (highCut, rate, sharp ? kCutSharpQ : kCutButterworthQ);
    }
};

struct QuadDesign
{
    SvfSection highPass1, highPass2, lowPass1, lowPass2;

    QuadDesign (double lowCut, double highCut, double rate, bool sharp) noexcept
    {
        const double q2 = sharp ? kQuadSharpQ2 : kQuadQ2;
        highPass1.design (lowCut, rate, kQuadQ1);
        highPass2.design (lowCut, rate, q2);
        lowPass1.design (highCut, rate, kQuadQ1);
        lowPass2.design (highCut, rate, q2);
    }
};

// Coefficients only: the states stay where they are.
void takeDesign (SvfSection& section, const SvfSection& design) noexcept
{
    section.g = design.g;
    section.k = design.k;
    section.a1 = design.a1;
    section.a2 = design.a2;
    section.a3 = design.a3;
}
} // namespace

//==============================================================================
void SvfSection::design (double frequency, double sampleRate, double q) noexcept
{
    // The upper limit keeps tan finite and positive: 22000 Hz at a rate of 44.1 kHz is designed at
    // 21609 Hz.
    g = std::tan (kPi * clampTo (frequency, 1.0, 0.49 * sampleRate) / sampleRate);
    k = 1.0 / (q > 0.001 ? q : 0.001);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * g * a1;
}

CutAmounts CutAmounts::at (double lowCut, double highCut) noexcept
{
    CutAmounts a;
    // The fade is 8 Hz wide, hence the slope of 1/8: 16 Hz gives 0.5.
    a.highPass = lowCut >= 20.0 ? 1.0 : (lowCut > 12.0 ? (lowCut - 12.0) * 0.125 : 0.0);
    if (highCut <= 20000.0)
        a.lowPass = 1.0;
    else if (highCut >= 21500.0)
        a.lowPass = 0.0;
    else
    {
        // The factors are 3 / 1500^2 and 2 / 1500^3; 20750 Hz gives x = 750 and an amount of 0.5.
        const double x = 21500.0 - highCut; // 3 t^2 - 2 t^3 with t = x / 1500
        a.lowPass = (0.0000013333333333333334 - x * 0.0000000005925925925925926) * x * x;
    }
    return a;
}

//==============================================================================
template <typename Owner>
void CutFilterSettings<Owner>::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    owner().design();
    if (! prepared)
    {
        owner().clear();
        prepared = true;
    }
}

template <typename Owner>
void CutFilterSettings<Owner>::setCutoffs (double high, double low) noexcept
{
    high = clampTo (high, 4000.0, 22000.0);
    low = clampTo (low, 15.0, 200.0);
    // The stored values move only with a redesign, so tiny steps add up: of successive steps of
    // 0.0000004 Hz the third triggers one.
    if (! moved (high, highCut) && ! moved (low, lowCut))
        return;
    highCut = high;
    lowCut = low;
    owner().design();
}

template <typename Owner>
void CutFilterSettings<Owner>::setSharp (bool on) noexcept
{
    if (on == sharp)
        return;
    sharp = on;
    owner().design();
}

// The member templates are defined in this source file, so each owner needs an instantiation here
// or its calls fail to link.
template struct CutFilterSettings<CutFilterPair>;
template struct CutFilterSettings<CutFilterQuad>;
template struct CutFilterSettings<CutFilterPairLanes>;
template struct CutFilterSettings<CutFilterQuadLanes>;

//==============================================================================
void CutFilterPair::setQPair (double normal, double sharpened) noexcept
{
    // The comparison is written so that NaN, zero and negative values all end at 0.001. Each call
    // redesigns, changed or not.
    normalQ = normal > 0.001 ? normal : 0.001;
    sharpQ = sharpened > 0.001 ? sharpened : 0.001;
    design();
}

void CutFilterPair::clear() noexcept
{
    highPass.clear();
    lowPass.clear();
}

void CutFilterPair::design() noexcept
{
    const PairDesign d (lowCut, highCut, rate, sharp, normalQ, sharpQ);
    takeDesign (highPass, d.highPass);
    takeDesign (lowPass, d.lowPass);
}

double CutFilterPair::process (double x, const CutAmounts& amounts) noexcept
{
    // Both sections run even at an amount of 0, which keeps their states current for when a cut
    // fades in.
    double y = highPass.highPass (x);
    y = amounts.highPass * y + (1.0 - amounts.highPass) * x;
    const double z = lowPass.lowPass (y);
    return amounts.lowPass * z + (1.0 - amounts.lowPass) * y;
}

//==============================================================================
void CutFilterQuad::clear() noexcept
{
    highPass1.clear();
    highPass2.clear();
    lowPass1.clear();
    lowPass2.clear();
}

void CutFilterQuad::design() noexcept
{
    const QuadDesign d (lowCut, highCut, rate, sharp);
    takeDesign (highPass1, d.highPass1);
    takeDesign (highPass2, d.highPass2);
    takeDesign (lowPass1, d.lowPass1);
    takeDesign (lowPass2, d.lowPass2);
}

double CutFilterQuad::process (double x, const CutAmounts& amounts) noexcept
{
    double y = highPass2.highPass (highPass1.highPass (x));
    // The dry part is the input of the whole cascade, so one blend covers both sections; blending
    // after each would give another response in mid-fade.
    y = amounts.highPass * y + (1.0 - amounts.highPass) * x;
    const double z = lowPass2.lowPass (lowPass1.lowPass (y));
    return amounts.lowPass * z + (1.0 - amounts.lowPass) * y;
}

//==============================================================================
void CutFilterPairLanes::setQPair (double normal, double sharpened) noexcept
{
    normalQ = normal > 0.001 ? normal : 0.001;
    sharpQ = sharpened > 0.001 ? sharpened : 0.001;
    design();
}

void CutFilterPairLanes::clear() noexcept
{
    highPass.clear();
    lowPass.clear();
}

void CutFilterPairLanes::design() noexcept
{
    const PairDesign d (lowCut, highCut, rate, sharp, normalQ, sharpQ);
    // The scalar design is broadcast, so both lanes get identical coefficients while keeping their
    // own states.
    highPass.setDesign (d.highPass);
    lowPass.setDesign (d.lowPass);
}

void CutFilterQuadLanes::clear() noexcept
{
    highPass1.clear();
    highPass2.clear();
    lowPass1.clear();
    lowPass2.clear();
}

void CutFilterQuadLanes::design() noexcept
{
    const QuadDesign d (lowCut, highCut, rate, sharp);
    highPass1.setDesign (d.highPass1);
    highPass2.setDesign (d.highPass2);
    lowPass1.setDesign (d.lowPass1);
    lowPass2.setDesign (d.lowPass2);
}

} // namespace velmar::circuits
