#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/tone/NoiseAhead.h"

#include <cstdint>

namespace velmar::circuits
{

// The stereo width section on the mid/side pair: the side below the mono-sum frequency is removed,
// the rest is scaled by the width, lifted or lowered around 3 kHz by the space control and passed
// in part (its share grows with the width) through a small triode whose drive follows the rail.
// The outer controls glide for 5 ms and reach the side processor only in steps of 0.1 %, where
// the side's own targets glide for another 5 ms; a glide's last step is the exact target. Easy to
// get wrong: the side processor only hears what was sent, so anything that marks a value as sent
// must really send it.
class WidthStage
{
public:
    // The level-matching memory the processor keeps across a release.
    struct AutoGainMemory
    {
        double inputLevel = 0.0;
        double outputLevel = 0.0;
        double gain = 1.0;
    };

    WidthStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Redraws the triode's bias and drive and reseeds its noise.
    void setSeed (std::uint64_t seed, double spread) noexcept;

    void setWidth (double percent) noexcept;          // -100..100
    void setSpace (double percent) noexcept;          // -100..100
    void setMonoSumFrequency (double hz) noexcept;    // 20..200
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    void setSupplyRail (SupplyRailModel* rail) noexcept { side.supplyRail = rail; }

    void snapToTargets() noexcept;
    void captureSettingsFingerprint() noexcept;
    void resetAutoGainIfSettingsChanged() noexcept;
    std::uint64_t settingsHash (bool withAutoGain) const noexcept;

    // One stereo sample, by value: in the processor's chain the next stage waits on it, and
    // registers hand it on where memory would add a store and a load.
    Lane2 process (Lane2 x) noexcept;
    void processSample (double& left, double& right) noexcept { process (Lane2 (left, right)).split (left, right); }
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    AutoGainMemory autoGainMemory() const noexcept { return { inputLevel, outputLevel, autoGain }; }
    void setAutoGainMemory (const AutoGainMemory& memory) noexcept;

    // Readers.
    double width() const noexcept { return widthTarget; }
    double space() const noexcept { return spaceTarget; }
    double monoSumFrequency() const noexcept { return monoSumSetting; }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double widthAmount() const noexcept { return side.widthAmount; }
    double spaceAmount() const noexcept { return side.spaceAmount; }
    double sideGain() const noexcept { return side.sideGain; }
    double sideGainTarget() const noexcept { return side.sideGainTarget; }
    double triodeMix() const noexcept { return side.triodeMix; }
    double triodeMixTarget() const noexcept { return side.triodeMixTarget; }
    double spaceDbTarget() const noexcept { return side.spaceDbTarget; }
    double gridBias() const noexcept { return side.gridBias; }
    double triodeGain() const noexcept { return side.triodeGain; }
    double sagFactor() const noexcept { return side.sagFactor; }

    // Written by the processor's parameter application.
    bool noiseEnabled = true;
    double noiseLevel = 1.0;     // device-age noise gain
    bool autoGainEnabled = false;

private:
    // The mid/side processor: mono-sum split, side gain, space filter, triode element and noise.
    struct Side
    {
        double sampleRate = 48000.0;
        bool prepared = false;
        double limitedWidth = 0.0, limitedSpace = 0.0;
        double widthAmount = 0.0, spaceAmount = 0.0;
        double monoSum = 100.0, monoSumCoefficient = 0.0, sideLow = 0.0;
        double monoSumTarget = 100.0, monoSumDesigned = -1.0;
        double smoothing = 0.0;
        double sideGain = 1.0, sideGainTarget = 1.0;
        double triodeMix = 0.0, triodeMixTarget = 0.0;
        double spaceDb = 0.0, spaceDbTarget = 0.0;
        double spaceCos = 1.0, spaceAlpha = 0.0;
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        bool spaceFilterActive = false;
        double spaceDbDesigned = 0.0;
        double gridBias = 0.15, triodeGain = 1.0;
        double triodeScale = 1.4695437681284802;
        double quiescentCurrent = 0.0, transconductance = 0.0;
        double sagFactor = 1.0;
        double dcLevel = 0.0, dcCoefficient = 0.0;
        double powerGuess = 0.0; // the triode law's last exponent integer (see fastExpGuessed)
        NoiseAhead noise;
        double noiseAmplitude = 0.0;
        SupplyRailModel* supplyRail = nullptr;

        // Set once a step of the four glides (side gain, triode share, space, mono-sum) changed
        // none of them: they are a fixed point, their designs are current, and the step can be
        // left out until a target, the coefficient or the values are set again.
        bool glidesSettled = false;

        void prepare (double rate) noexcept;
        void reset() noexcept;
        void sendWidth (double percent) noexcept;
        void sendSpace (double percent) noexcept;
        void recomputeTargets() noexcept;
        void designSpaceFilter (double dB) noexcept;
        void updateTriodeOperatingPoint() noexcept;
        Lane2 process (Lane2 x, double ramp, bool noiseOn, double noiseGain) noexcept;
    };

    // The control glides and what they send to the side processor, one sample's step.
    void followControls() noexcept;

    Side side;

    double rate = 48000.0;
    bool prepared = false;
    double widthTarget = 0.0, spaceTarget = 0.0;
    double monoSumSetting = 100.0;
    std::uint64_t fingerprint = 0;
    double widthSmoothed = 0.0, widthSent = 0.0;
    double spaceSmoothed = 0.0, spaceSent = 0.0;
    bool widthGliding = false, spaceGliding = false; // a step was sent and the target is not yet
    bool controlsUnsent = false; // set by prepare: the side processor still holds older amounts
    double controlSmoothing = 0.0;
    // As the side's glides: set once a step of the control glides changed and sent nothing.
    bool controlsSettled = false;
    bool enabled = true;
    EnableRamp ramp;
    double inputLevel = 0.0, outputLevel = 0.0, levelCoefficient = 0.0;
    double autoGain = 1.0, autoGainCoefficient = 0.0;
};

} // namespace velmar::circuits
