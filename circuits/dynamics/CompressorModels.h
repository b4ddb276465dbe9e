#pragma once

// What the five compressor models share. The compressor stages hold all five as plain members and
// pick one per block with a switch, so the models agree on member names and signatures instead of
// deriving from a virtual interface (no virtual call per sample). Every model class provides:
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
//   processSample (Lane2& io, double& gainReduction)
//                                    both channels as the two lanes, in place
//   processSidechain (Lane2 in, double& gainReduction)
//                                    the same reduction (and readings) as processSample, for a stage
//                                    that throws the model's audio away: a feed-forward model skips its
//                                    audio path (gain element, saturation, noise), a feedback model runs
//                                    it since its detector hears it
//   (PlainSampleCalls adds the same two calls on a pair of doubles)
//   sidechainHearsOutput             true for the feedback models: only they need the sag factor (or
//                                    any other audio-path input) before processSidechain
//   gainReduction(), leftGainReduction(), rightGainReduction(), clearReportedReductions(),
//   attackSetting(), releaseSetting(), getSampleRate()   from CompressorModelCore below
//
// The models are plain value types (fixed members only), so copying a stage copies its models.

#include "circuits/core/DspPrimitives.h"
#include "circuits/dynamics/ChannelPairs.h"
#include "circuits/dynamics/GainComputer.h"

#include <cstdint>
#include <initializer_list>

namespace velmar::circuits
{

// ln(10) / 20: dB x this = the natural-log gain.
constexpr double kDbToNeper = 0.11512925464970229;

// 20 / ln(10): natural log x this = dB.
constexpr double kNeperToDb = 8.685889638065037;

// Detector levels in dB with the models' floor: anything below 1e-9 (and silence) reads -80 dB.
inline double compressorLevelDb (double v) noexcept
{
    const double a = std::fabs (v);
    if (! (a >= 1e-9))
        return -80.0;
    const double dB = kNeperToDb * fastLog (a);
    return dB > -80.0 ? dB : -80.0;
}

// The computer's reduction for a linear detector level with the models' -80 dB floor; a level
// below the knee gives 0 without taking the logarithm (every knee starts above -80 dB).
inline double reductionAtLevel (const GainComputer& computer, double level) noexcept
{
    const double a = std::fabs (level);
    return a > computer.kneeStartLevel() ? computer.softKneeGain (compressorLevelDb (a)) : 0.0;
}

// The same two lane by lane.
inline Lane2 compressorLevelDb (Lane2 v) noexcept
{
    const Lane2 a = abs (v);
    const LaneMask audible = a >= 1e-9;
    const Lane2 dB = kNeperToDb * lanes::fastLog (select (audible, a, Lane2::broadcast (1.0)));
    return select (audible && dB > -80.0, dB, Lane2::broadcast (-80.0));
}

inline Lane2 reductionAtLevel (const GainComputer& computer, Lane2 level) noexcept
{
    const Lane2 a = abs (level);
    const LaneMask above = a > computer.kneeStartLevel();
    if (! above.any())
        return Lane2();
    return select (above, computer.softKneeGain (compressorLevelDb (a)), Lane2());
}

// Linear gain of a reduction in dB: 10^(-r / 20).
inline double reductionToGain (double reductionDb) noexcept { return fastExp (-kDbToNeper * reductionDb); }

// The plain-double forms of a model's two sample calls, for callers that hold no lanes (tests,
// benchmarks); the stages call the lane forms, processSample (Lane2&, double&) and
// processSidechain (Lane2, double&), directly.
template <typename Model>
struct PlainSampleCalls
{
    void processSample (double& left, double& right, double& gainReduction) noexcept
    {
        Lane2 io (left, right);
        static_cast<Model&> (*this).processSample (io, gainReduction);
        left = io.left();
        right = io.right();
    }

    void processSidechain (double left, double right, double& gainReduction) noexcept
    {
        static_cast<Model&> (*this).processSidechain (Lane2 (left, right), gainReduction);
    }
};

// The SplitMix64 uniform in [-1, 1) of mix(z), the models' one-off tolerance draw.
constexpr double toleranceDraw (std::uint64_t z) noexcept { return bipolarFromBits (splitMix64Mix (z)); }

// The plumbing every model has in common: rate, the two sidechain high passes, the main gain
// computer, the smoothed and reported reductions and the stored times, with the readers and the
// setters whose rule is the same in all five. A model adds its detectors, its gain element and the
// setters of its own (a model with a limiter computer has its own setThreshold).
// Easy to get wrong: the reported readings are what the stage sees; zeroing them (bypass) must not
// touch the smoothed reductions the model runs on.
struct CompressorModelCore
{
    CompressorModelCore (double attackMs, double releaseMs, GainComputer computer) noexcept
        : mainComputer (computer), attack (attackMs), release (releaseMs)
    {
    }

    void setThreshold (double dB) noexcept { mainComputer.setThreshold (clampTo (dB, -60.0, 12.0)); }
    void setRatio (double r) noexcept { mainComputer.setRatio (r > 1.0 ? r : 1.0); }
    void setSidechainHighPass (double hz) noexcept
    {
        sidechain.setCutoff (clampTo (hz, 10.0, 1000.0));
    }

    double gainReduction() const noexcept { return overallReduction; }
    double leftGainReduction() const noexcept { return reportedLeft; }
    double rightGainReduction() const noexcept { return reportedRight; }
    void clearReportedReductions() noexcept { reportedLeft = reportedRight = 0.0; }

    double attackSetting() const noexcept { return attack; }
    double releaseSetting() const noexcept { return release; }
    double getSampleRate() const noexcept { return sampleRate; }
    const GainComputer& computer() const noexcept { return mainComputer; }

    bool link = true;
    double sagFactor = 1.0;

protected:
    // rate >= 1000 for the model and its sidechain; the default 120 Hz corner where the model restores it.
    void prepareCore (double rate, bool restoreCorner) noexcept
    {
        sampleRate = clampSampleRate (rate);
        sidechain.prepare (sampleRate);
        if (restoreCorner)
            sidechain.setCutoff (120.0);
    }

    // The soft switch on the main computer; the knee takes `width` where the model sets one.
    void setSoftKnee (bool soft, double width) noexcept
    {
        mainComputer.setSoft (soft);
        if (width > 0.0)
            mainComputer.setKneeWidth (width);
    }

    // One reduction for both channels.
    void followLinked (double target) noexcept
    {
        overallReduction += (target - overallReduction) * gainSmoothing;
        smoothedLeft = smoothedRight = overallReduction;
    }

    // Each channel its own; the overall reading is the larger.
    void followUnlinked (double targetLeft, double targetRight) noexcept
    {
        smoothedLeft += (targetLeft - smoothedLeft) * gainSmoothing;
        smoothedRight += (targetRight - smoothedRight) * gainSmoothing;
        overallReduction = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
    }

    Lane2 smoothedPair() const noexcept { return { smoothedLeft, smoothedRight }; }

    void report (double& gainReductionOut) noexcept
    {
        reportedLeft = smoothedLeft;
        reportedRight = smoothedRight;
        gainReductionOut = overallReduction;
    }

    double sampleRate = 48000.0;
    SidechainHighPassPair sidechain;
    GainComputer mainComputer;
    double overallReduction = 0.0;
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    double reportedLeft = 0.0, reportedRight = 0.0;
    double attack;
    double release;
    double gainSmoothing = 0.0;
};

} // namespace velmar::circuits
