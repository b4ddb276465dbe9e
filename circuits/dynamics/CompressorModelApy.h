#pragma once

#include "circuits/dynamics/CompressorModels.h"

#include <cstdint>
#include <limits>

namespace velmar::circuits
{

// "APY": a feedback RMS compressor. The detector hears the model's own previous output through a
// fixed tilt (minus 0.4377 of two low passes at 90 and 360 Hz); a ratio-20 computer 6 dB above the
// threshold joins from ratio 10 on; the gain is followed by an odd-order saturation that grows
// with the reduction.
// Easy to get wrong: the constructor does not prepare (the stage does, and preparation applies the
// stored attack and release to the detectors), and its levels floor at 1e-9 instead of reading
// -80 dB like the other models'.
class CompressorModel4 : public CompressorModelCore, public PlainSampleCalls<CompressorModel4>
{
public:
    static constexpr bool sidechainHearsOutput = true;

    CompressorModel4() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setThreshold (double dB) noexcept;
    void setRatio (double ratio) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (soft, 0.0); }

    // No noise and no VCA of its own.
    void setNoiseEnabled (bool) noexcept {}
    void setNoiseGain (double) noexcept {}
    void setAgeing (double, double, double) noexcept {}

    void processSample (Lane2& io, double& gainReduction) noexcept;

    // The detector hears the model's own output, so the audio path runs here too.
    void processSidechain (Lane2 in, double& gainReduction) noexcept { processSample (in, gainReduction); }

    using PlainSampleCalls::processSample;
    using PlainSampleCalls::processSidechain;

    double ratioSetting() const noexcept { return ratio; }
    bool isLimiterActive() const noexcept { return limiterActive; }
    const GainComputer& limiterComputer() const noexcept { return peakComputer; }
    double leftTolerance() const noexcept { return tolerance[0]; }
    double rightTolerance() const noexcept { return tolerance[1]; }

private:
    static constexpr double kTiltDepth = 0.4377;

    void updateCoefficients() noexcept;
    double targetFor (double level) const noexcept;
    Lane2 targetFor (Lane2 level) const noexcept;

    EnvelopeDetectorPair detectors { 10.0, 150.0, 5.0, true };
    GainComputer peakComputer { -6.0, 20.0, false, 6.0 };
    alignas (16) double tiltLow90[2] = { 0.0, 0.0 };  // one-pole low-pass states at 90 Hz
    alignas (16) double tiltLow360[2] = { 0.0, 0.0 }; // and at 360 Hz
    double tilt90Coefficient = 0.0;
    double tilt360Coefficient = 0.0;
    alignas (16) double previous[2] = { 0.0, 0.0 };
    double ratio = 4.0;
    bool limiterActive = false;
    alignas (16) double tolerance[2] = { 1.0, 1.0 };
};

//==============================================================================
// The per-sample paths, here so the stages that run them can inline them.

inline double CompressorModel4::targetFor (double level) const noexcept
{
    // Below both knees there is nothing to take the logarithm for.
    const bool limiting = limiterActive && level > peakComputer.kneeStartLevel();
    if (! limiting && ! (level > mainComputer.kneeStartLevel()))
        return 0.0;
    const double dB = kNeperToDb * fastLog (level > 1e-9 ? level : 1e-9); // no -80 dB floor here
    const double g = mainComputer.softKneeGain (dB);
    if (! limiting)
        return g;
    const double limited = peakComputer.softKneeGain (dB);
    return limited > g ? limited : g;
}

inline Lane2 CompressorModel4::targetFor (Lane2 level) const noexcept
{
    // An inactive limiter's knee is out of reach of every level.
    const double limiterKnee = limiterActive ? peakComputer.kneeStartLevel() : std::numeric_limits<double>::infinity();
    const LaneMask limiting = level > limiterKnee;
    const LaneMask audible = limiting || level > mainComputer.kneeStartLevel();
    if (! audible.any())
        return Lane2();
    const Lane2 dB = kNeperToDb * lanes::fastLog (maxOf (level, Lane2::broadcast (1e-9))); // no -80 dB floor here
    const Lane2 g = mainComputer.softKneeGain (dB);
    const Lane2 target = select (limiting, maxOf (peakComputer.softKneeGain (dB), g), g);
    return select (audible, target, Lane2());
}

inline void CompressorModel4::processSample (Lane2& io, double& reduction) noexcept
{
    // The detector listens to what the model put out one sample before, through the tilt.
    const Lane2 p = Lane2::load (previous);
    Lane2 low90 = Lane2::load (tiltLow90), low360 = Lane2::load (tiltLow360);
    low90 += (p - low90) * tilt90Coefficient;
    low360 += (p - low360) * tilt360Coefficient;
    low90.store (tiltLow90);
    low360.store (tiltLow360);
    const Lane2 q = (p - kTiltDepth * low90) - kTiltDepth * low360;
    const Lane2 envelope = detectors.processRms (abs (sidechain.process (q)));

    // Linked, both channels follow the louder envelope; each channel is smoothed on its own.
    if (link)
    {
        const double target = targetFor (largerLane (envelope));
        followUnlinked (target, target);
    }
    else
    {
        const Lane2 target = targetFor (envelope);
        followUnlinked (target.left(), target.right());
    }

    // Gain, then an odd-order bend that grows with the reduction.
    const Lane2 g = lanes::fastExp (-kDbToNeper * smoothedPair());
    const Lane2 z = g * io;
    io = z + ((((Lane2::load (tolerance) * sagFactor) * 0.02) * (1.0 - g)) * z * z * z) / (z * z + 1.0);
    io.store (previous);
    report (reduction);
}

} // namespace velmar::circuits
