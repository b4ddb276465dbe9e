#pragma once

#include "circuits/dynamics/CompressorModels.h"

#include <cstdint>

namespace velmar::circuits
{

// "APY": a feedback RMS compressor. The detector hears the model's own previous output through a
// fixed tilt (minus 0.4377 of two low passes at 90 and 360 Hz); a ratio-20 computer 6 dB above the
// threshold joins from ratio 10 on; the gain is followed by an odd-order saturation that grows
// with the reduction.
// Easy to get wrong: the constructor does not prepare (the stage does, and preparation applies the
// stored attack and release to the detectors), and its levels floor at 1e-9 instead of reading
// -80 dB like the other models'.
class CompressorModel4 : public CompressorModelCore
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

    void processSample (double& left, double& right, double& gainReduction) noexcept;

    // The detector hears the model's own output, so the audio path runs here too.
    void processSidechain (double left, double right, double& gainReduction) noexcept { processSample (left, right, gainReduction); }

    double ratioSetting() const noexcept { return ratio; }
    bool isLimiterActive() const noexcept { return limiterActive; }
    const GainComputer& limiterComputer() const noexcept { return peakComputer; }
    double leftTolerance() const noexcept { return toleranceLeft; }
    double rightTolerance() const noexcept { return toleranceRight; }

private:
    static constexpr double kTiltDepth = 0.4377;

    void updateCoefficients() noexcept;
    double targetFor (double level) const noexcept;
    double saturate (double x, double reductionDb, double tolerance) const noexcept;

    EnvelopeDetector detectorLeft { 10.0, 150.0, 5.0, true };
    EnvelopeDetector detectorRight { 10.0, 150.0, 5.0, true };
    GainComputer peakComputer { -6.0, 20.0, false, 6.0 };
    OnePole tiltLow90Left, tiltLow90Right, tiltLow360Left, tiltLow360Right;
    double tilt90Coefficient = 0.0;
    double tilt360Coefficient = 0.0;
    double previousLeft = 0.0, previousRight = 0.0;
    double ratio = 4.0;
    bool limiterActive = false;
    double toleranceLeft = 1.0, toleranceRight = 1.0;
};

} // namespace velmar::circuits
