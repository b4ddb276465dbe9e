#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/core/Lanes.h"

#include <type_traits>

namespace velmar::circuits
{

// The 12 dB/oct sections' Qs: Butterworth, and the sharp mode's resonance.
constexpr double kCutButterworthQ = 0.7071;
constexpr double kCutSharpQ = 1.2;

// The kernel of a topology-preserving (trapezoidal) state-variable section, for one channel
// (double) or for both as lanes (Lane2): the lanes run the scalar operations in their order, so
// each gives the scalar section's result to the bit.
template <typename Value>
struct SvfKernel
{
    static Value all (double x) noexcept
    {
        if constexpr (std::is_same_v<Value, double>)
            return x;
        else
            return Value::broadcast (x);
    }

    Value k = all (1.0), a1 = all (1.0), a2 = all (0.0), a3 = all (0.0);
    Value ic1 = all (0.0), ic2 = all (0.0);

    void clear() noexcept { ic1 = ic2 = all (0.0); }

    // One step; writes the band-pass and low-pass outputs.
    void tick (Value x, Value& bp, Value& lp) noexcept
    {
        const Value d = x - ic2;
        bp = a1 * ic1 + a2 * d;
        lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * bp - ic1;
        ic2 = 2.0 * lp - ic2;
    }

    Value lowPass (Value x) noexcept
    {
        Value bp, lp;
        tick (x, bp, lp);
        return lp;
    }

    Value highPass (Value x) noexcept
    {
        Value bp, lp;
        tick (x, bp, lp);
        return x - k * bp - lp;
    }
};

// One channel's section: H_lp(s) = 1 / (s^2 + k s + 1), H_hp(s) = s^2 / (s^2 + k s + 1) at the
// prewarped g = tan(pi f / fs), k = 1 / Q.
struct SvfSection : SvfKernel<double>
{
    double g = 0.0;

    void design (double frequency, double sampleRate, double q) noexcept;
};

// The same section for both channels at once: one design in both lanes, a state per lane.
struct SvfSectionLanes : SvfKernel<Lane2>
{
    void setDesign (const SvfSection& s) noexcept
    {
        k = Lane2::broadcast (s.k);
        a1 = Lane2::broadcast (s.a1);
        a2 = Lane2::broadcast (s.a2);
        a3 = Lane2::broadcast (s.a3);
    }
};

// The amounts by which the cuts are in the path: the low cut fades in from 12 to 20 Hz, the high
// cut fades out from 20 to 21.5 kHz (smoothstep), so the extremes of the knobs are truly flat.
struct CutAmounts
{
    double highPass = 1.0;
    double lowPass = 1.0;

    static CutAmounts at (double lowCut, double highCut) noexcept;
};

// The amounts and their complements in both lanes, as the lane filters mix with them.
struct CutAmountLanes
{
    Lane2 highPass, dryBeforeHighPass, lowPass, dryBeforeLowPass;

    explicit CutAmountLanes (const CutAmounts& a = {}) noexcept
        : highPass (Lane2::broadcast (a.highPass)), dryBeforeHighPass (Lane2::broadcast (1.0 - a.highPass)),
          lowPass (Lane2::broadcast (a.lowPass)), dryBeforeLowPass (Lane2::broadcast (1.0 - a.lowPass))
    {
    }
};

// What the cut filters share: the rate, the clamped cut-offs (4..22 kHz, 15..200 Hz) and the sharp
// switch. Every change redesigns the owner's sections; only the first preparation clears them, so a
// re-preparation keeps the filters warm.
template <typename Owner>
struct CutFilterSettings
{
    double rate = 48000.0;
    bool prepared = false;
    double highCut = 22000.0, lowCut = 15.0;
    bool sharp = false;

    void prepare (double sampleRate) noexcept;
    void setCutoffs (double high, double low) noexcept;
    void setSharp (bool on) noexcept;

private:
    Owner& owner() noexcept { return static_cast<Owner&> (*this); }
};

// 12 dB/oct high and low cut of one channel: one high-pass and one low-pass section. The scalar
// form of CutFilterPairLanes (tests hold the two against each other).
struct CutFilterPair : CutFilterSettings<CutFilterPair>
{
    double normalQ = kCutButterworthQ, sharpQ = kCutSharpQ;
    SvfSection highPass, lowPass;

    CutFilterPair() noexcept { design(); }

    void setQPair (double normal, double sharpened) noexcept;
    void clear() noexcept;
    void design() noexcept;

    double process (double x, const CutAmounts& amounts) noexcept;
};

// 24 dB/oct high and low cut of one channel: two sections of each (fourth-order Butterworth Qs).
// The scalar form of CutFilterQuadLanes.
struct CutFilterQuad : CutFilterSettings<CutFilterQuad>
{
    SvfSection highPass1, highPass2, lowPass1, lowPass2;

    CutFilterQuad() noexcept { design(); }

    void clear() noexcept;
    void design() noexcept;

    double process (double x, const CutAmounts& amounts) noexcept;
};

// CutFilterPair for both channels at once (the channels always share their settings).
struct CutFilterPairLanes : CutFilterSettings<CutFilterPairLanes>
{
    double normalQ = kCutButterworthQ, sharpQ = kCutSharpQ;
    SvfSectionLanes highPass, lowPass;

    CutFilterPairLanes() noexcept { design(); }

    void setQPair (double normal, double sharpened) noexcept;
    void clear() noexcept;
    void design() noexcept;

    Lane2 process (Lane2 x, const CutAmountLanes& amounts) noexcept
    {
        Lane2 y = highPass.highPass (x);
        y = amounts.highPass * y + amounts.dryBeforeHighPass * x;
        const Lane2 z = lowPass.lowPass (y);
        return amounts.lowPass * z + amounts.dryBeforeLowPass * y;
    }
};

// CutFilterQuad for both channels at once.
struct CutFilterQuadLanes : CutFilterSettings<CutFilterQuadLanes>
{
    SvfSectionLanes highPass1, highPass2, lowPass1, lowPass2;

    CutFilterQuadLanes() noexcept { design(); }

    void clear() noexcept;
    void design() noexcept;

    Lane2 process (Lane2 x, const CutAmountLanes& amounts) noexcept
    {
        Lane2 y = highPass2.highPass (highPass1.highPass (x));
        y = amounts.highPass * y + amounts.dryBeforeHighPass * x;
        const Lane2 z = lowPass2.lowPass (lowPass1.lowPass (y));
        return amounts.lowPass * z + amounts.dryBeforeLowPass * y;
    }
};

} // namespace velmar::circuits
