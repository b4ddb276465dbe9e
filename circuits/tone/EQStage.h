#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/tone/eqcore/EQTopologies.h"

#include <array>
#include <cstdint>

namespace velmar::circuits
{

// The four-band equaliser section: smooths the band settings, couples the band gains the way each
// circuit's bands interact, keeps all five topologies designed with the same settings (so a model
// switch needs no redesign) and runs the active one, with an optional level-matching gain, the
// enable ramp and a load on the supply rail. The topologies are plain members; the active one is
// chosen by a switch once per call (once per block in processBuffer), never by a virtual call.
// Easy to get wrong: the coupled gains, not the plain targets, are what the topologies must hold,
// also straight after a reset.
class EQStage
{
public:
    // Internal model index; any other value runs Sllamok.
    enum Model : int { pultey = 0, maney = 1, nevy = 2, sllamok = 3, apy = 4 };

    // The level-matching memory the processor keeps across a release.
    struct AutoGainMemory
    {
        double inputLevel = 0.0;
        double outputLevel = 0.0;
        double gain = 1.0;
    };

    EQStage() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void snapToTargets() noexcept;
    void captureSettingsFingerprint() noexcept;
    void resetAutoGainIfSettingsChanged() noexcept;

    // The equaliser has no tolerances.
    void setSeed (std::uint64_t, double = 0.0) noexcept {}

    // Continuous settings, clamped: high 6000..18000 Hz, mid and mid-low 200..12000 Hz,
    // low 40..400 Hz, every gain -12..12 dB.
    void setHighFrequency (double hz) noexcept;
    void setMidFrequency (double hz) noexcept;
    void setMidLowFrequency (double hz) noexcept;
    void setLowFrequency (double hz) noexcept;
    void setHighGain (double dB) noexcept;
    void setMidGain (double dB) noexcept;
    void setMidLowGain (double dB) noexcept;
    void setLowGain (double dB) noexcept;

    // Discrete settings, applied at once.
    void setModel (int model) noexcept;
    void setSharp (bool sharp) noexcept;
    void setPreComp (bool preComp) noexcept;
    void applyPendingChanges() noexcept;

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    void setSupplyRail (SupplyRailModel* newRail) noexcept { rail = newRail; }

    // One stereo sample, by value: in the processor's chain the next stage waits on it, and
    // registers hand it on where memory would add a store and a load.
    Lane2 process (Lane2 x) noexcept;
    void processSample (double& left, double& right) noexcept { process (Lane2 (left, right)).split (left, right); }
    void processBuffer (float* const* channels, int numChannels, int numSamples) noexcept;
    void processBuffer (double* const* channels, int numChannels, int numSamples) noexcept;

    std::uint64_t settingsHash (bool withAutoGain) const noexcept;

    // The shadow takes the live stage's whole state but keeps its own current suppression.
    void copyStateFrom (const EQStage& live) noexcept;

    AutoGainMemory autoGainMemory() const noexcept { return { inputLevel, outputLevel, compensationGain }; }
    void setAutoGainMemory (const AutoGainMemory& memory) noexcept;

    // Readers (effective values of the discrete settings).
    int model() const noexcept { return modelSetting.effective(); }
    bool sharp() const noexcept { return sharpSetting.effective(); }
    bool preComp() const noexcept { return preCompSetting.effective(); }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return rate; }
    double rampPosition() const noexcept { return ramp.position; }
    double highFrequency() const noexcept { return frequencyTargets[high]; }
    double midFrequency() const noexcept { return frequencyTargets[mid]; }
    double lowFrequency() const noexcept { return frequencyTargets[low]; }
    double midLowFrequency() const noexcept { return frequencyTargets[midLow]; }
    double highGain() const noexcept { return gainTargets[high]; }
    double midGain() const noexcept { return gainTargets[mid]; }
    double lowGain() const noexcept { return gainTargets[low]; }
    double midLowGain() const noexcept { return gainTargets[midLow]; }
    double supplyFactor() const noexcept { return supply; }
    const eqcore::PulteyEQ& pulteyTopology() const noexcept { return pulteyEq; }
    const eqcore::ManeyEQ& maneyTopology() const noexcept { return maneyEq; }
    const eqcore::NevyEQ& nevyTopology() const noexcept { return nevyEq; }
    const eqcore::SllamokEQ& sllamokTopology() const noexcept { return sllamokEq; }
    const eqcore::ApyEQ& apyTopology() const noexcept { return apyEq; }

    // Written by the processor: the level-matching switch, and the shadow's "adds no current".
    bool autoGain = false;
    bool suppressCurrent = false;

private:
    // Settings order of the gain and frequency arrays.
    enum Setting : std::size_t { high = 0, mid = 1, low = 2, midLow = 3 };
    using Settings = std::array<double, 4>;

    template <typename Topology> Lane2 processWith (Topology& topology, Lane2 x) noexcept;
    void followSettings() noexcept;
    template <typename Sample> void runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept;

    // Gains (high, mid, low, mid-low) as a topology with the given coupling receives them.
    static Settings coupledGains (int model, const Settings& gains, double midHz, double midLowHz) noexcept;
    void sendGains (const Settings& gains, double midHz, double midLowHz) noexcept;
    void sendFrequencies (const Settings& hz) noexcept;
    void prepareAtRate() noexcept;
    void applyRangesAndSharp() noexcept;
    void passSharp() noexcept;
    void resetActiveTopology() noexcept;

    eqcore::PulteyEQ pulteyEq;
    eqcore::ManeyEQ maneyEq;
    eqcore::NevyEQ nevyEq;
    eqcore::SllamokEQ sllamokEq;
    eqcore::ApyEQ apyEq;

    double rate = 48000.0;
    bool prepared = false;

    std::uint64_t capturedFingerprint = 0;

    Settings gainTargets { 0.0, 0.0, 0.0, 0.0 };
    Settings gainSmoothed { 0.0, 0.0, 0.0, 0.0 };
    Settings gainDesigned { 0.0, 0.0, 0.0, 0.0 };
    double gainSmoothing = 0.0;

    Settings frequencyTargets { 12000.0, 4000.0, 120.0, 630.0 };
    Settings frequencySmoothed { 12000.0, 4000.0, 120.0, 630.0 };
    Settings frequencyDesigned { 12000.0, 4000.0, 120.0, 630.0 };
    double frequencySmoothing = 0.0;

    // Set once a smoothing step changed none of the smoothed values: they are then a fixed point of
    // the smoothing and the designs are current, so the step can be left out until a target, a
    // coefficient or the smoothed values themselves are set again.
    bool smoothingSettled = false;
    double fullLoad = 0.005; // the rail load at a ramp of 1, from the gain targets

    bool enabled = true;
    EnableRamp ramp;

    PendingSetting<int> modelSetting { sllamok, sllamok, false };
    PendingSetting<bool> sharpSetting;
    PendingSetting<bool> preCompSetting;

    double inputLevel = 0.0, outputLevel = 0.0, followerCoefficient = 0.0;
    double compensationGain = 1.0, gainCoefficient = 0.0;
    double supply = 1.0;

    SupplyRailModel* rail = nullptr;
};

} // namespace velmar::circuits
