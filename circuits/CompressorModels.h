#pragma once

// What the five compressor models share. The compressor stages hold all five as plain members and
// pick one per block with a switch, so the models agree on member names and signatures instead of
// deriving from a base class (no virtual call per sample). Every model class provides:
//
//   prepare (double rate)            rate >= 1000; coefficients at that rate (all but APY restore their
//                                    default times and computers, and clear the state on the first call)
//   reset ()                         clears the running state; settings, tolerances, noise streams stay
//   setSeed (uint64 seed, uint32 stageSalt, double spread)
//   setThreshold (dB), setRatio (r), setAttack (ms), setRelease (ms), setSidechainHighPass (Hz),
//   setSoft (bool)                   clamping setters, mapped to the model's own ranges
//   setNoiseEnabled (bool), setNoiseGain (double), setAgeing (amount, secondOrder, wander)
//                                    routed to wherever the model keeps them (no-ops where it has none)
//   link, sagFactor                  plain fields the stage writes directly
//   processSample (double& left, double& right, double& gainReduction)
//   gainReduction(), leftGainReduction(), rightGainReduction()
//                                    the overall and the reported per-channel readings (dB, >= 0)
//   clearReportedReductions ()       zeroes the per-channel readings without touching the running
//                                    state, for a stage that stops running the model (bypass)
//   attackSetting(), releaseSetting() the stored (clamped) times; getSampleRate()
//
// The models are plain value types (fixed members only), so copying a stage copies its models.

#include "circuits/DspPrimitives.h"
#include "circuits/GainComputer.h"

#include <cstdint>

namespace velmar::circuits
{

// ln(10) / 20: dB x this = the natural-log gain.
constexpr double kDbToNeper = 0.11512925464970229;

// 20 / ln(10): natural log x this = dB.
constexpr double kNeperToDb = 8.685889638065037;

inline double clampTo (double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Detector levels in dB with the models' floor: anything below 1e-9 (and silence) reads -80 dB.
inline double compressorLevelDb (double v) noexcept
{
    const double a = std::fabs (v);
    if (! (a >= 1e-9))
        return -80.0;
    const double dB = kNeperToDb * fastLog (a);
    return dB > -80.0 ? dB : -80.0;
}

// Linear gain of a reduction in dB: 10^(-r / 20).
inline double reductionToGain (double reductionDb) noexcept { return fastExp (-kDbToNeper * reductionDb); }

// One-pole high pass of a model's sidechain (x minus its low-passed copy).
// Easy to get wrong: the corner is capped at 0.45 of the rate before the coefficient is taken,
// so a high corner at a low rate stays a working filter.
struct SidechainHighPass
{
    double sampleRate = 48000.0;
    double cutoff = 120.0;
    double coefficient = 0.0;
    double state = 0.0;

    SidechainHighPass() noexcept { update(); }

    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        update();
    }

    void setCutoff (double hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void reset() noexcept { state = 0.0; }

    double process (double x) noexcept
    {
        state += (x - state) * coefficient;
        return x - state;
    }

private:
    void update() noexcept
    {
        const double f = cutoff < 0.45 * sampleRate ? cutoff : 0.45 * sampleRate;
        coefficient = cornerCoefficient (f, sampleRate);
    }
};

// The SplitMix64 uniform in [-1, 1) of mix(z), the models' one-off tolerance draw.
constexpr double toleranceDraw (std::uint64_t z) noexcept { return bipolarFromBits (splitMix64Mix (z)); }

} // namespace velmar::circuits
