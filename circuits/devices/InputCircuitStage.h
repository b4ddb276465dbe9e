#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/devices/TransistorStage.h"
#include "circuits/devices/TriodeStage.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace velmar::circuits
{

class DriftGenerator;
class SupplyRailModel;

// Calibration around the devices: the transistors see -3 dB and are made up by +3 dB, the triodes
// -5 / +5 dB.
inline constexpr double kGainMinus3dB = 0.7079457843841379;
inline constexpr double kInvGainMinus3dB = 1.0 / kGainMinus3dB;
inline constexpr double kGainMinus5dB = 0.5623413251903491;
inline constexpr double kInvGainMinus5dB = 1.0 / kGainMinus5dB;

// What sets one input circuit apart.
struct InputCircuitConstants
{
    bool triodes;           // devices: triodes ("Amok") or transistors
    double couplingHz;      // coupling high-pass corner
    double leakage;         // share of the removed low end that leaks back
    double slewRate;        // V/s
    double dcOffset;        // added to the output
    double noiseResistor;   // ohm

    // Circuits 0 "SLL", 1 "Nevy", 2 "Amok", 3 "APY"; others are clamped.
    static const InputCircuitConstants& forCircuit (int circuit) noexcept;
};

// The input circuit's value state: everything a model-switch shadow copies (all but the per-sample
// current trace of the last block).
class InputCircuitState
{
public:
    // Plain fields the processor writes between blocks.
    bool smoothSupply = false;   // glide the supply factors across each block
    bool transistorNoise = true; // noise switch of the transistor circuits (use setTransistorNoise)
    bool triodeNoise = true;     // noise switch of "Amok" (use setTriodeNoise)
    bool resistorNoise = true;   // the two noise kinds, both on
    bool deviceNoise = true;
    const SupplyRailModel* rail = nullptr;   // none: no supply dependence
    const DriftGenerator* drift = nullptr;   // none: no drift, no drift colour
    double ageHeater = 1.0; // triode emission factor
    double ageLeak = 1.0;   // coupling leakage
    double ageNoise = 1.0;  // noise gains
    double ageDrift = 1.0;  // heat sensitivity
    double ageGain = 1.0;   // curvature and the "APY" dip
    double magnetisationRatio = 0.0;          // of the fixed transformer, for "APY"
    double smoothedMagnetisationRatio = 0.0;

protected:
    struct Channel
    {
        double hpIn = 0.0, hpOut = 0.0;         // coupling high-pass memories (d_prev, h_prev)
        double leakFast = 0.0, leakSlow = 0.0;  // followers of the removed low end
        double shelf = 0.0;                     // "Nevy" low shelf follower
        double lowPass = 0.0;                   // device output low pass
        double held = 0.0;                      // device output level for the silence hold
        double slew = 0.0;                      // soft slew limit memory
        double peak = 0.0;                      // input peak for the "Amok" gate
        GaussianNoise transistorGauss, triodeGauss, resistorGauss;
        PinkNoiseFilter transistorPink, triodePink;
    };

    int circuit = 0;
    double previousE = 1.0, previousF = 1.0; // supply factors of the last block (drive, curve width)
    bool circuitSet = false;
    bool triodeMode = false;
    int varnexMode = 0;
    double circuitGain = 1.0;
    TransistorStage transistors[2];
    TriodeStage triodes[2];
    Channel channels[2];

    int noiseDecimationFactor = 1;
    int effectiveDecimation = 1; // n_d
    int noiseCounter = 0;
    double noiseScale = 1.0;     // G

    double fs = 48000.0;
    std::uint64_t seed = 0;
    double spread = 0.0;
    bool seeded = false;

    double amountPercent = 100.0, amountTarget = 1.0, amount = 1.0, amountCoefficient = 0.0;
    bool enabled = true;
    EnableRamp ramp;

    double couplingPole = 0.0;
    double leakFastCoefficient = 0.0, leakSlowCoefficient = 0.0;
    double ratioCoefficient = 0.0, ratioLog = 0.0;
    double leakage = 0.0;

    int silenceCounter = 0;
    bool signalSeen = false;
    bool holding = false;
    double slewRate = 0.0, slewStep = 1.0;

    bool preparedOnce = false;
    bool nevyShelf = false;
    double shelfCoefficient = 0.0;

    int maxBlock = 4096;
    bool prepared = false;

    double transistorLowPassCoefficient = 0.0, triodeLowPassCoefficient = 0.0;
    double peakDecay = 0.0, gate = 0.0, gateAttack = 1.0, gateRelease = 0.0;
    double fade = 0.0, fadeStep = 1.0;
};

// The first active stage: one of four input circuits around two transistor stages ("SLL", "Nevy",
// "APY") or two triode stages ("Amok"), with calibration gains, supply-dependent drive, a leaky
// coupling high-pass, circuit curvature, a soft slew limit, device / shot / resistor noise, drift,
// a DC offset, a silence hold and the current it draws from the supply, worked on whole blocks.
// Easy to get wrong: noise streams advance on every noise sample whether noise is on or off, and
// the per-sample current trace is read by the processor after each block (it adds the currents to
// the rail itself). The trace lives in buffers the owner hands in, so a shadow copy stays small.
class InputCircuitStage : public InputCircuitState
{
public:
    enum Circuit : int { sll = 0, nevy = 1, amok = 2, apy = 3 };
    static constexpr int numCircuits = 4;

    InputCircuitStage() noexcept;

    void setCircuit (int newCircuit) noexcept;   // clamped to 0..3
    void setVarnexMode (int mode) noexcept;       // clamped to 0..2
    void setSeed (std::uint64_t newSeed, double newSpread) noexcept;
    void setAmount (double percent) noexcept;     // 0..200 %
    void setEnabled (bool on) noexcept { enabled = on; }

    // The engine's oversampling factor: noise is produced on every n-th stage sample.
    void setNoiseDecimation (int factor) noexcept;

    // The noise switches, passed on to the devices' flags.
    void setTransistorNoise (bool on) noexcept;
    void setTriodeNoise (bool on) noexcept;

    // maxBlockSize is at least 1; longer blocks run as consecutive chunks.
    void prepare (double sampleRate, int maxBlockSize) noexcept;
    void reset() noexcept;
    void clearCircuitState() noexcept;

    // In place; one channel (or a null second pointer) runs with itself as the right channel.
    void processBuffers (double* const* channelData, int numChannels, int numSamples) noexcept;
    void processFloatBuffers (float* const* channelData, int numChannels, int numSamples) noexcept;
    void processBlock (double* left, double* right, int numSamples) noexcept;

    // A shadow continues exactly where the live stage is; it keeps its own trace buffers, and the
    // stage adds no rail current itself, so there is no flag to re-set.
    void copyStateFrom (const InputCircuitStage& live) noexcept { InputCircuitState::operator= (live); }

    // Per block: the resistor-noise gain of a channel (0 left, 1 right).
    double resistorNoiseGain (int channel) const noexcept;

    // The devices run at the stage rate (no own oversampling), so the stage adds no latency.
    int latencySamples() const noexcept { return 0; }

    TransistorStage& transistor (int channel) noexcept { return transistors[channel != 0 ? 1 : 0]; }
    const TransistorStage& transistor (int channel) const noexcept { return transistors[channel != 0 ? 1 : 0]; }
    TriodeStage& triode (int channel) noexcept { return triodes[channel != 0 ? 1 : 0]; }
    const TriodeStage& triode (int channel) const noexcept { return triodes[channel != 0 ? 1 : 0]; }

    int getCircuit() const noexcept { return circuit; }
    int getVarnexMode() const noexcept { return varnexMode; }
    bool isTriodeMode() const noexcept { return triodeMode; }
    double getCircuitGain() const noexcept { return circuitGain; }
    double getSlewRate() const noexcept { return slewRate; }
    double getAmount() const noexcept { return amountPercent; }
    double smoothedAmount() const noexcept { return amount; }
    bool isEnabled() const noexcept { return enabled; }
    bool isPrepared() const noexcept { return prepared; }
    double sampleRate() const noexcept { return fs; }
    int maximumBlockSize() const noexcept { return maxBlock; }
    int noiseDecimation() const noexcept { return noiseDecimationFactor; }
    int effectiveNoiseDecimation() const noexcept { return effectiveDecimation; }
    double supplyDriveFactor() const noexcept { return previousE; }
    double supplyCurveFactor() const noexcept { return previousF; }
    bool isHolding() const noexcept { return holding; }
    double gateLevel() const noexcept { return gate; }

    // Read by the processor when it updates the magnetisation ratio (window of 1024 samples).
    double ratioSmoothingCoefficient() const noexcept { return ratioCoefficient; }
    double ratioSmoothingLog() const noexcept { return ratioLog; }

    // Where the stage writes, per sample of each call, the current it draws and its signed part
    // (capacity: the largest stage block the owner runs; samples beyond it are not traced).
    void setCurrentTrace (double* current, double* signedCurrent, int capacity) noexcept
    {
        traceCurrent = current;
        traceSigned = signedCurrent;
        traceCapacity = current != nullptr && signedCurrent != nullptr && capacity > 0 ? capacity : 0;
    }

    const double* currentDraw() const noexcept { return traceCurrent; }
    const double* signedCurrentDraw() const noexcept { return traceSigned; }
    int currentSamples() const noexcept { return currentCount; }

    // Runs the chunks through the readable one-channel-at-a-time form instead of the two-lane
    // kernel; the two give the same results to the bit (the tests hold them to it).
    void setScalarReference (bool on) noexcept { scalarReference = on; }

private:
    double* traceCurrent = nullptr;
    double* traceSigned = nullptr;
    int traceCapacity = 0;
    bool scalarReference = false;

    struct ChunkSetup;

    void applyCircuit (int newCircuit) noexcept;
    void loadCircuitModels() noexcept;
    void drawTolerances() noexcept;
    void applyDeviceRate() noexcept;

    template <typename Sample>
    void processChannels (Sample* const* channelData, int numChannels, int numSamples) noexcept;

    template <typename Sample>
    void processChunk (Sample* left, Sample* right, bool writeRight, int offset, int n) noexcept;

    template <typename Sample>
    ChunkSetup beginChunk (const Sample* left, const Sample* right, int offset, int n) noexcept;
    void finishChunk (const ChunkSetup& setup, const double* deviceSum, int n) noexcept;

    template <typename Sample>
    void runChunkReference (Sample* left, Sample* right, bool writeRight, int offset, int n,
                            const ChunkSetup& setup, double* deviceSum) noexcept;

    template <int circuitIndex, typename Sample>
    void runChunkLanes (Sample* left, Sample* right, bool writeRight, int offset, int n,
                        const ChunkSetup& setup, double* deviceSum) noexcept;

    // The current drawn at one sample (smoothed: the amount at that sample), into the owner's trace.
    void traceSample (int index, double xLeft, double xRight, double r, double smoothed, double baseCurrent) noexcept
    {
        if (index >= traceCapacity)
            return;
        if (r > 0.0)
        {
            traceCurrent[index] = ((std::abs (xLeft) + std::abs (xRight)) * smoothed * 0.03 + baseCurrent) * r;
            traceSigned[index] = (xLeft + xRight) * 0.03 * r * smoothed;
        }
        else
        {
            traceCurrent[index] = 0.0;
            traceSigned[index] = 0.0;
        }
    }

    int currentCount = 0;
};

} // namespace velmar::circuits
