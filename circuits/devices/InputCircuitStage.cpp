/*
 * Runs a mono or stereo buffer through a transistor or triode input circuit. processChannels cuts
 * the buffer into chunks of at most maxBlock samples; beginChunk fixes what a chunk shares
 * (silence hold, supply, drift, noise levels), a reference or lane kernel runs the samples, and
 * finishChunk updates the resting level. A sample passes device, low pass, slew limit, coupling,
 * noise, drift, DC offset and enable ramp, with the memories kept in channels from call to call.
 * Rate and circuit changes meet in applyCircuit, which also redraws tolerances and restarts the
 * noise once a seed has been given.
 */
#include "circuits/devices/InputCircuitStage.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include "circuits/context/DriftGenerator.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/core/NoiseLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace velmar::circuits
{

namespace
{
// GaussianNoise delivers deviates with an RMS of 1/sqrt(3), so a level worked out in volts RMS is
// multiplied by this to come out right.
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kFourKT300 = 1.6567788e-20; // 4 k T at 300 K
// The shelf adds (gain - 1) times a 200 Hz low pass, so DC is raised by the full 1.047 while
// frequencies far above 200 Hz keep a gain near 1.
constexpr double kNevyShelfGain = 1.0471285480508996; // +0.4 dB below 200 Hz
// About -0.1 dB; it applies to the amok circuit in varnex mode 2.
constexpr double kAmokVarnexGain = 0.9885530946569389;
constexpr double kAmokVarnexSlewRate = 1.5e6;
constexpr double kSlewScale = 0.07246376811594203;
// Transistors and triodes share this salt; the seed and the channel number passed beside it tell
// the draws apart.
constexpr int kToleranceSalt = 54046;

// The row position is the circuit number that forCircuit looks up, so rows must stay in the order
// of the circuit numbers.
constexpr InputCircuitConstants kCircuits[InputCircuitStage::numCircuits] = {
    { false, 0.3, 0.002, 12e6, 2e-6, 195.0 },    // "SLL"
    { false, 7.2, 0.05, 3e6, 200e-6, 395.0 },    // "Nevy"
    { true, 3.4, 0.008, 1.5e6, 800e-6, 91000.0 }, // "Amok"
    { false, 0.5, 0.01, 30e6, 5e-6, 78.0 },      // "APY"
};

// Each noise source: seed XOR its constant, or its tag when the seed equals the constant.
struct NoiseSeed
{
    std::uint64_t constant;
    std::uint64_t tag;

    // The XOR is 0 in exactly one case, seed equal to constant, and the tag then stands in for it.
    // A seed of 0 gives the constant itself.
    std::uint64_t from (std::uint64_t seed) const noexcept { return seed == constant ? tag : seed ^ constant; }
};

constexpr NoiseSeed kTransistorNoiseSeeds[2] = { { 0xF2AE235BF4595C3DULL, 0x426A744E6F69734CULL },
                                                 { 0x81EB3228AF3A4FBCULL, 0x426A744E6F69735CULL } };
constexpr NoiseSeed kTriodeNoiseSeeds[2] = { { 0x9785CB041BB0736EULL, 0x5475624E6F69734CULL },
                                             { 0xA6B8E71889FD2D9FULL, 0x5475624E6F69735CULL } };
constexpr NoiseSeed kResistorNoiseSeeds[2] = { { 0x7FBA9FF886E332B7ULL, 0x5265734E6F69734CULL },
                                               { 0xE69B99B0276AFC6DULL, 0x5265734E6F69735CULL } };

constexpr double kTransistorPinkAmount = 0.6;
// The triode path ends in -2 tanh(t / 2) times kInvGainMinus5dB, so dividing both factors out
// leaves the size of tanh(t / 2), apart from the low pass and slew limit in between.
constexpr double kTriodeSwingScale = 1.0 / (2.0 * kInvGainMinus5dB); // device output to the tanh argument q
constexpr double kTriodePinkAmount = 0.9;

double stepFor (double samples) noexcept
{
    // Step of a linear ramp over the given number of samples. 240 samples give 1/240; a length of
    // one sample or less, or NaN, gives 1, so the ramp finishes in a single step and nothing is
    // divided by 0.
    return samples > 1.0 ? 1.0 / samples : 1.0;
}

// The soft slew limit: a step beyond s is compressed, not cut.
double softSlew (double y, double& memory, double s) noexcept
{
    // The memory is the last limited output, not the last input, so a large jump is approached
    // over several samples.
    const double d = std::abs (y - memory);
    // At d = s the divisor is 1, so the curve joins the untouched range without a step. With s = 1
    // and d = 3 it is 2 x 0.7 + 1 = 2.4 and the move is 1.25; for very large d the move levels off
    // near s / 0.7.
    if (d > s)
        y = memory + (y - memory) / ((d / s - 1.0) * 0.7 + 1.0);
    memory = y;
    return y;
}

// A branch, not only a select: the limit rarely acts, and so the memory's chain from one sample
// to the next does not wait on the divisions.
Lane2 softSlewPair (Lane2 y, Lane2& memory, double s) noexcept
{
    // When one lane is over the limit the division runs for both, and select then gives the other
    // lane its plain y back, so each channel gets what softSlew would give it.
    const Lane2 d = abs (y - memory);
    const LaneMask limited = d > s;
    if (limited.any())
        y = select (limited, memory + (y - memory) / ((d / s - 1.0) * 0.7 + 1.0), y);
    memory = y;
    return y;
}
} // namespace

const InputCircuitConstants& InputCircuitConstants::forCircuit (int circuit) noexcept
{
    // Numbers outside the table take the nearest end: -1 reads the first row, a number past the
    // end the last. The returned reference points at static data and stays valid.
    return kCircuits[circuit < 0 ? 0 : (circuit >= InputCircuitStage::numCircuits ? InputCircuitStage::numCircuits - 1 : circuit)];
}

//==============================================================================
InputCircuitStage::InputCircuitStage() noexcept
{
    // The final prepare gives working coefficients for 48 kHz and performs the one automatic
    // reset, so the object can process before a host sets its own rate.
    for (auto& c : channels)
    {
        c.transistorPink.setAmount (kTransistorPinkAmount);
        c.triodePink.setAmount (kTriodePinkAmount);
    }
    loadCircuitModels();
    prepare (48000.0, 4096);
}

void InputCircuitStage::setCircuit (int newCircuit) noexcept
{
    // Clamping comes before the comparison, so an out-of-range request for the circuit already in
    // use also returns early and leaves tolerances and noise streams untouched.
    newCircuit = newCircuit < 0 ? 0 : (newCircuit >= numCircuits ? numCircuits - 1 : newCircuit);
    if (circuitSet && newCircuit == circuit)
        return;
    applyCircuit (newCircuit);
}

void InputCircuitStage::applyCircuit (int newCircuit) noexcept
{
    // The order matters: loadCircuitModels picks the device family from triodeMode, and the
    // tolerance draw it may start reads circuit. With a seed set, this call therefore also
    // restarts the noise sources, even when prepare is the caller.
    circuit = newCircuit;
    circuitSet = true;
    triodeMode = circuit == amok;
    loadCircuitModels();

    const InputCircuitConstants& constants = InputCircuitConstants::forCircuit (circuit);
    // Pole of a one-pole high-pass, exp(-2 pi f / fs). A corner of 1 Hz at 48 kHz gives about
    // 0.99987; closer to 1 means a lower corner.
    couplingPole = std::exp (-kTwoPi * constants.couplingHz / fs);
    leakage = constants.leakage;
    // Rates of 2 and 0.2 per second: the fast follower has a time constant of 0.5 s, the slow one
    // of 5 s.
    leakFastCoefficient = 1.0 - std::exp (-2.0 / fs);
    leakSlowCoefficient = 1.0 - std::exp (-0.2 / fs);
    nevyShelf = circuit == nevy;
    shelfCoefficient = 1.0 - std::exp (-1256.6370614359173 / fs); // 200 Hz

    if (circuit == amok && varnexMode == 2)
    {
        circuitGain = kAmokVarnexGain;
        slewRate = kAmokVarnexSlewRate;
    }
    else
    {
        circuitGain = 1.0;
        slewRate = constants.slewRate;
    }
    // applyDeviceRate computes the same value, but prepare calls it before the circuit's slewRate
    // is known, so it must be worked out again here.
    slewStep = kSlewScale / (fs > 1.0 ? fs : 1.0) * slewRate;
}

void InputCircuitStage::loadCircuitModels() noexcept
{
    // Just the family in use gets its type set; the other is set when a circuit change turns
    // triodeMode over.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (triodeMode)
            triodes[ch].setType (0);
        else
            transistors[ch].setType (0);
    }
    // The draw follows setType, and before the first setSeed there is no seed to draw from, so it
    // is left out.
    if (seeded)
        drawTolerances();
}

void InputCircuitStage::setVarnexMode (int mode) noexcept
{
    mode = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    if (mode == varnexMode)
        return;
    varnexMode = mode;
    // Modes 0 and 1 give the same gain of 1, and for the other circuits the mode has no effect on
    // it.
    circuitGain = (circuit == amok && varnexMode == 2) ? kAmokVarnexGain : 1.0;
}

void InputCircuitStage::setSeed (std::uint64_t newSeed, double newSpread) noexcept
{
    // There is no test for an unchanged seed: setting the same one again restarts the noise
    // streams from their beginning, which makes a render repeatable.
    seed = newSeed;
    spread = newSpread;
    seeded = true;
    drawTolerances();
}

void InputCircuitStage::drawTolerances() noexcept
{
    // The apy circuit halves the spread factor for beta. It has to be in place before
    // drawTolerances of the transistor runs below.
    const double betaFactor = circuit == apy ? 0.5 : 1.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        transistors[ch].betaDrawFactor = betaFactor;
        transistors[ch].drawTolerances (seed, kToleranceSalt, ch, spread);
        triodes[ch].drawTolerances (seed, kToleranceSalt, ch, spread);
        // The switches are written to the devices again after the draw, so both families follow
        // the stage's own flags.
        transistors[ch].noiseEnabled = transistorNoise;
        triodes[ch].noiseEnabled = triodeNoise;

        Channel& c = channels[ch];
        // Six streams with six different constants keep channels and sources apart from one seed.
        // reseed also drops a held spare, which would otherwise be the first value of the new
        // stream.
        c.transistorGauss.reseed (kTransistorNoiseSeeds[ch].from (seed));
        c.triodeGauss.reseed (kTriodeNoiseSeeds[ch].from (seed));
        c.resistorGauss.reseed (kResistorNoiseSeeds[ch].from (seed));
        // The filter memories still hold the old stream, so they are cleared together with it;
        // otherwise the same seed would not give the same first samples.
        c.transistorPink.reset();
        c.triodePink.reset();
        c.transistorPink.setAmount (kTransistorPinkAmount);
        c.triodePink.setAmount (kTriodePinkAmount);
    }
}

void InputCircuitStage::setAmount (double percent) noexcept
{
    // Only the target moves here; the kernels glide amount towards it sample by sample. 150
    // percent gives 1.5, and NaN becomes 0 through clampTo.
    amountPercent = clampTo (percent, 0.0, 200.0);
    amountTarget = amountPercent * 0.01;
}

void InputCircuitStage::setNoiseDecimation (int factor) noexcept
{
    // The factor is stored as given and raised to at least 1 in applyDeviceRate. Before prepare
    // there is no rate to work with, so it just waits.
    noiseDecimationFactor = factor;
    if (prepared)
        applyDeviceRate();
}

void InputCircuitStage::setTransistorNoise (bool on) noexcept
{
    // The stage keeps its own copy because beginChunk reads it and drawTolerances writes it back
    // to the devices.
    transistorNoise = on;
    transistors[0].noiseEnabled = transistors[1].noiseEnabled = on;
}

void InputCircuitStage::setTriodeNoise (bool on) noexcept
{
    triodeNoise = on;
    triodes[0].noiseEnabled = triodes[1].noiseEnabled = on;
}

//==============================================================================
void InputCircuitStage::prepare (double sampleRate, int maxBlockSize) noexcept
{
    fs = clampSampleRate (sampleRate);
    // processChannels advances by maxBlock, so a value of 0 would keep its loop from ever ending.
    maxBlock = maxBlockSize < 1 ? 1 : maxBlockSize;
    ratioLog = -25600.0 / fs; // a 1024-sample window at 25 per second
    ratioCoefficient = 1.0 - std::exp (ratioLog);

    prepared = true;
    applyDeviceRate();

    // A rate of 33.3 per second is a 30 ms time constant for the glide of amount.
    amountCoefficient = 1.0 - std::exp (-33.333333333333336 / fs);
    // The gate opens along a straight line in 1.8 ms, 86.4 samples at 48 kHz, and closes
    // exponentially with a 200 ms time constant; the peak it watches decays with 250 ms.
    gateAttack = stepFor (0.0018 * fs);
    gateRelease = std::exp (-5.0 / fs);
    peakDecay = std::exp (-4.0 / fs);
    ramp.prepare (fs);
    fadeStep = stepFor (0.005 * fs);

    applyCircuit (circuit); // its rate-dependent values follow fs

    // The constructor already passes through here, so a later prepare keeps filter memories, gate
    // and ramp position. A caller who wants a clean start has to call reset itself.
    if (! preparedOnce)
    {
        reset();
        preparedOnce = true;
    }
}

// The devices run at the stage rate: the processor keeps the stage inside the engine's oversampling.
void InputCircuitStage::applyDeviceRate() noexcept
{
    const double rd = fs;
    for (int ch = 0; ch < 2; ++ch)
    {
        transistors[ch].prepare (rd);
        triodes[ch].prepare (rd, 1);
    }
    // One-pole low passes at 40 and 50 kHz. At 48 kHz the first coefficient is about 0.995, almost
    // no filtering; at 192 kHz it is about 0.73.
    transistorLowPassCoefficient = rd > 1.0 ? 1.0 - std::exp (-kTwoPi * 40000.0 / rd) : 0.0;
    triodeLowPassCoefficient = rd > 1.0 ? 1.0 - std::exp (-kTwoPi * 50000.0 / rd) : 0.0;
    slewStep = kSlewScale / (rd > 1.0 ? rd : 1.0) * slewRate;

    const int nd = noiseDecimationFactor > 1 ? noiseDecimationFactor : 1;
    // The counter restarts only on a real change, so repeating the same factor does not move the
    // samples on which noise falls.
    if (nd != effectiveDecimation)
    {
        effectiveDecimation = nd;
        noiseCounter = 0;
    }
    noiseScale = std::sqrt (1.0 / static_cast<double> (nd));
}

void InputCircuitStage::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        transistors[ch].clear();
        triodes[ch].clear();
        Channel& c = channels[ch];
        c.hpIn = c.hpOut = c.leakFast = c.leakSlow = 0.0;
        c.held = c.slew = c.shelf = c.lowPass = c.peak = 0.0;
    }
    // Amount and ramp jump to their targets, so the first block after a reset has no glide. The
    // noise generators and pink filters are left running; drawTolerances is what restarts them.
    amount = amountTarget;
    ramp.snap (enabled);
    silenceCounter = 0;
    // With no signal seen, a silent first block needs no waiting time and rests at once at the
    // held level of 0.
    signalSeen = false;
    holding = false;
    gate = 0.0;
    fade = 0.0;
    noiseCounter = 0;
    previousE = previousF = 1.0;
}

void InputCircuitStage::clearCircuitState() noexcept
{
    // Narrower than reset: held level, peak, gate, fade, amount and enable ramp survive, so the
    // circuit's memories can be emptied without restarting those.
    for (int ch = 0; ch < 2; ++ch)
    {
        transistors[ch].clear();
        triodes[ch].clear();
        Channel& c = channels[ch];
        c.hpIn = c.hpOut = c.leakFast = c.leakSlow = 0.0;
        c.slew = c.shelf = c.lowPass = 0.0;
    }
}

double InputCircuitStage::resistorNoiseGain (int channel) const noexcept
{
    const int ch = channel != 0 ? 1 : 0;
    const InputCircuitConstants& constants = InputCircuitConstants::forCircuit (circuit);
    const double nd = static_cast<double> (effectiveDecimation > 1 ? effectiveDecimation : 1);
    // With decimation, fresh noise arrives every nd-th sample, so the band it covers is half of fs
    // / nd.
    const double bandwidth = 0.5 * fs / nd;
    // Thermal noise voltage, sqrt(4kT R B). For 1000 ohms at 48 kHz without decimation B is 24000
    // and the result about 0.63 microvolts.
    const double vR = std::sqrt (constants.noiseResistor * kFourKT300 * bandwidth);

    double referred;
    if (triodeMode)
    {
        // gm x vR: the triode's noise amplitude carries sqrt(gm fs 4kT) x sqrt3 / norm.
        const double norm = triodes[ch].outputCurrentNorm();
        const double p = noiseScale * triodes[ch].noiseAmplitude() * norm;
        // With the amplitude as described above, squaring p and dividing by the bandwidth cancels
        // both sample rate and decimation, which leaves a value proportional to gm.
        referred = 8.047745017822136e18 / bandwidth * p * p * vR / norm;
    }
    else
    {
        const TransistorParams& tp = transistors[ch].params();
        referred = vR / ((1000.0 / tp.Ic * tp.Vt + tp.Re) * tp.outputNorm); // vR / (re + Re)
    }
    // A zero norm or operating current can give infinity or NaN; the resistor noise then falls
    // silent instead of spoiling the output.
    if (! std::isfinite (referred))
        referred = 0.0;

    // The closing factor matches the level the signal path gives its device: 11.4 x circuitGain
    // for the triode, 0.956 for the transistor.
    return referred * (triodeMode ? kInvGainMinus5dB : kInvGainMinus3dB) * kSqrt3 * ageNoise
           * (triodeMode ? 11.4 * circuitGain : 0.956);
}

//==============================================================================
void InputCircuitStage::processBuffers (double* const* channelData, int numChannels, int numSamples) noexcept
{
    processChannels (channelData, numChannels, numSamples);
}

void InputCircuitStage::processFloatBuffers (float* const* channelData, int numChannels, int numSamples) noexcept
{
    processChannels (channelData, numChannels, numSamples);
}

void InputCircuitStage::processBlock (double* left, double* right, int numSamples) noexcept
{
    // A null right pointer runs as mono and a null left pointer returns without work, by the
    // checks in processChannels.
    double* pair[2] = { left, right };
    processChannels (pair, 2, numSamples);
}

// Samples are converted one at a time, so the float entry needs no conversion buffer and runs the
// same blocks as the double entry.
template <typename Sample>
void InputCircuitStage::processChannels (Sample* const* channelData, int numChannels, int numSamples) noexcept
{
    if (channelData == nullptr || numChannels < 1 || numSamples < 1 || channelData[0] == nullptr)
        return;

    Sample* left = channelData[0];
    Sample* right = numChannels >= 2 ? channelData[1] : nullptr;
    // In mono both channels still run, with their own tolerances and noise, and the right state
    // keeps moving. The kernels read both inputs before writing left, which is what lets the two
    // pointers be the same.
    const bool writeRight = right != nullptr;
    if (! writeRight)
        right = left; // mono: the channel with itself, only the left result kept

    // Counts the whole call, not one chunk, in line with the offset passed to traceSample.
    currentCount = numSamples < traceCapacity ? numSamples : traceCapacity;
    // Supply, drift and hold are settled once per chunk, so maxBlock sets how finely they follow
    // changes inside a long buffer.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int n = numSamples - offset < maxBlock ? numSamples - offset : maxBlock;
        processChunk (left + offset, right + offset, writeRight, offset, n);
    }
}

// What every sample of one chunk shares, worked out before its loop.
struct InputCircuitStage::ChunkSetup
{
    // False during silence hold: the kernels then output the held level in place of the device
    // result.
    bool runDevices = true;
    double E0 = 1.0, F0 = 1.0, eStep = 0.0, fStep = 0.0;  // supply factors, gliding in steps of 1 / n
    double driftStart[2] = { 0.0, 0.0 }, driftEnd[2] = { 0.0, 0.0 };
    double driftWeight = 0.0, driftPositionStep = 1.0, driftColour = 0.0;
    double resistorGain[2] = { 0.0, 0.0 };
    double deviceGain = 0.0;
    int nd = 1;                // noise every nd-th sample
    double ndScale = 1.0;
    bool noiseOn = true;
    double baseCurrent = 0.0, apyDip = 0.0, dcOffset = 0.0;
    double inverseTriodeGain = 1.0; // 1 / (11.4 x circuit gain), for the triode noise's level
};

template <typename Sample>
InputCircuitStage::ChunkSetup InputCircuitStage::beginChunk (const Sample* left, const Sample* right, int offset, int n) noexcept
{
    ChunkSetup cs;

    // Silence hold: after a quarter second of exact zeros the devices rest at their held level.
    bool anyNonZero = false;
    double blockPeak = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double a = std::abs (static_cast<double> (left[k]));
        const double b = std::abs (static_cast<double> (right[k]));
        if (a != 0.0 || b != 0.0)
            anyNonZero = true;
        // NaN fails this comparison and leaves the peak alone, yet it counts as non-zero above, so
        // it keeps the devices running.
        blockPeak = a > blockPeak ? a : blockPeak;
        blockPeak = b > blockPeak ? b : blockPeak;
    }

    if (anyNonZero)
    {
        // Input below 1e-6 runs the devices but does not count as signal: if zeros follow and
        // nothing louder came before, the hold begins without the quarter second.
        silenceCounter = 0;
        if (blockPeak >= 1e-6)
            signalSeen = true;
    }
    else
    {
        // At 48 kHz 12000 zeros are needed. The count before this block decides: with blocks of
        // 512, the 24th still runs (11776 counted) and the 25th holds. signalSeen then turns
        // false, needed drops to 0 and later silent blocks stay held.
        const int needed = signalSeen ? static_cast<int> (0.25 * fs) : 0;
        const int counted = silenceCounter;
        // The sum is formed in 64 bits so that a huge block cannot overflow it, then capped at
        // needed.
        const long long next = static_cast<long long> (counted) + n;
        silenceCounter = static_cast<int> (next < needed ? next : needed);
        cs.runDevices = counted < needed;
        if (! cs.runDevices)
            signalSeen = false;
    }
    holding = ! cs.runDevices;

    // Supply factors: drive E and curve width F from the rail's sag, per block.
    double E = previousE, F = previousF;
    cs.E0 = previousE;
    cs.F0 = previousF;
    // While held, the previous factors stay as both start and end, so the steps are 0 and the
    // glide resumes from there on waking.
    if (cs.runDevices)
    {
        E = railSagCurve (rail, 0.8999999999999999, 0.20000000000000018);
        F = railSagCurve (rail, 0.95, 0.10000000000000009);
        // Without smoothing the chunk starts at its new value and the steps become 0; with it, the
        // chunk starts where the last one ended.
        if (! smoothSupply)
        {
            cs.E0 = E;
            cs.F0 = F;
        }
        previousE = E;
        previousF = F;
    }
    cs.eStep = (E - cs.E0) / n;
    cs.fStep = (F - cs.F0) / n;

    if (drift != nullptr)
    {
        const double warmUp = drift->warmUpEnvelope();
        const double thermal = drift->thermalLoad();
        if (cs.runDevices)
        {
            // Bias and emission are set once per chunk and left alone during hold. A heat of 0.5
            // with ageHeater 1 gives an emission of 0.995.
            const double heat = warmUp * thermal * ageDrift;
            for (int ch = 0; ch < 2; ++ch)
            {
                transistors[ch].setBiasOffset (-0.00026 * heat);
                triodes[ch].setEmission ((1.0 - 0.01 * heat) * ageHeater);
            }
        }
        // A cold circuit (warmUp 0) drifts at 0.7 of the warm depth, and a thermal load of 1 adds
        // half again.
        cs.driftWeight = (1.0 + 0.5 * thermal) * (0.7 + 0.30000000000000004 * warmUp);
        for (int ch = 0; ch < 2; ++ch)
        {
            cs.driftStart[ch] = drift->driftValue (ch, offset);
            cs.driftEnd[ch] = drift->driftValue (ch, offset + n);
        }
    }
    // Interpolated over n - 1 steps; a one-sample block takes the start value.
    cs.driftPositionStep = 1.0 / (n > 1 ? static_cast<double> (n - 1) : 1.0);
    cs.driftColour = triodeMode ? 0.006 : 0.005;

    cs.nd = effectiveDecimation;
    // noiseScale is 1 / sqrt(nd), so together with this factor a noise sample grows by sqrt(nd).
    // For nd = 4 it is twice as large on one sample in four, which keeps the mean noise power the
    // same.
    cs.ndScale = static_cast<double> (cs.nd);
    cs.resistorGain[0] = resistorNoiseGain (0);
    cs.resistorGain[1] = resistorNoiseGain (1);
    cs.deviceGain = triodeMode ? 11.4 * circuitGain * kInvGainMinus5dB * noiseScale * ageNoise * 2.732411252557
                               : 0.956 * kInvGainMinus3dB * noiseScale * ageNoise * 1.864814134342;
    cs.noiseOn = triodeMode ? triodeNoise : transistorNoise;
    cs.baseCurrent = triodeMode ? 0.04 : 0.02;
    // The dip deepens with the magnetisation ratio: 0.0025 doubles it, from 0.02 to 0.04 at
    // ageGain 1.
    cs.apyDip = 0.02 * ageGain * (1.0 + 400.0 * smoothedMagnetisationRatio);
    cs.dcOffset = InputCircuitConstants::forCircuit (circuit).dcOffset;
    cs.inverseTriodeGain = 1.0 / (11.4 * circuitGain);

    // The DC offset is at full level whenever the devices run. The fade-in therefore acts in a
    // hold that follows a reset, climbing from 0 in 5 ms.
    if (cs.runDevices)
        fade = 1.0;
    return cs;
}

void InputCircuitStage::finishChunk (const ChunkSetup& cs, const double* deviceSum, int n) noexcept
{
    if (cs.runDevices)
    {
        // One exponential step for n samples at once, so the smoothing time does not depend on
        // chunk length. A chunk of 1776 samples at 48 kHz, 37 ms, moves held 63 percent of the way
        // to the chunk's mean. During hold it stays put.
        const double a = std::exp (-27.027027027027028 * n / fs); // 37 ms
        for (int ch = 0; ch < 2; ++ch)
            channels[ch].held += (deviceSum[ch] / n - channels[ch].held) * (1.0 - a);
    }
}

template <typename Sample>
void InputCircuitStage::processChunk (Sample* left, Sample* right, bool writeRight, int offset, int n) noexcept
{
    // beginChunk has to come first: it may change device bias and emission, and the lane kernel
    // takes its copies of the devices afterwards.
    const ChunkSetup cs = beginChunk (left, right, offset, n);
    double deviceSum[2] = { 0.0, 0.0 };
    if (scalarReference)
        runChunkReference (left, right, writeRight, offset, n, cs, deviceSum);
    else
        switch (circuit)
        {
            case sll:  runChunkLanes<sll> (left, right, writeRight, offset, n, cs, deviceSum); break;
            case nevy: runChunkLanes<nevy> (left, right, writeRight, offset, n, cs, deviceSum); break;
            case amok: runChunkLanes<amok> (left, right, writeRight, offset, n, cs, deviceSum); break;
            default:   runChunkLanes<apy> (left, right, writeRight, offset, n, cs, deviceSum); break;
        }
    finishChunk (cs, deviceSum, n);
}

// The readable form of the chunk, one channel after the other; the lane kernel below must give its
// results to the bit.
template <typename Sample>
void InputCircuitStage::runChunkReference (Sample* left, Sample* right, bool writeRight, int offset, int n,
                                           const ChunkSetup& cs, double* deviceSum) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const double x[2] = { static_cast<double> (left[k]), static_cast<double> (right[k]) };
        // The glide runs during hold too, so the amount is up to date when the devices wake.
        amount += (amountTarget - amount) * amountCoefficient;

        double d[2];
        if (cs.runDevices)
        {
            // Counting from k + 1 makes the last sample reach the new value: for n = 4 the glide
            // stands at 1/4, 2/4, 3/4 and 4/4, and the next chunk goes on from there.
            const double Ek = cs.E0 + static_cast<double> (k + 1) * cs.eStep;
            const double Fk = cs.F0 + static_cast<double> (k + 1) * cs.fStep;

            if (triodeMode)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    triodes[ch].setInputGain (Ek * amount);
                    const double t = triodes[ch].processSample (kGainMinus5dB * x[ch]) * circuitGain * 11.4;
                    // tanh(t / 2) written as 1 - 2 / (e^t + 1); t = 2 gives 0.762. Beyond |t| = 36
                    // the result is 1 or -1 to double precision, so the exponential is avoided.
                    // The next line doubles it and turns the sign.
                    const double halfTanh = std::abs (t * 0.5) > 18.0 ? (t > 0.0 ? 1.0 : -1.0) : 1.0 - 2.0 / (fastExp (t) + 1.0);
                    const double u = -2.0 * halfTanh;
                    Channel& c = channels[ch];
                    c.lowPass += (u - c.lowPass) * triodeLowPassCoefficient;
                    d[ch] = softSlew (c.lowPass * kInvGainMinus5dB, c.slew, slewStep);
                }
            }
            else
            {
                // The drive grows linearly up to an amount of 0.8 and with its square from there
                // to 2: 0.5 gives 0.2, 1 gives 0.5, 2 gives 2, before the supply factor.
                const double drive = amount * clampTo (amount * 0.5, 0.4, 1.0) * Ek;
                const double inverseFk = 1.0 / Fk;
                for (int ch = 0; ch < 2; ++ch)
                {
                    transistors[ch].setInputGain (drive);
                    double t = transistors[ch].processSample (kGainMinus3dB * x[ch]) * 0.956;
                    // Both dips are exponentials whose width scales with Fk. For sll the gain is
                    // 0.97 at t = 0 and about 0.989 at |t| = 0.02 with Fk = 1; for apy the dip is
                    // centred on t = 0.014, which makes it unequal for the two polarities.
                    if (circuit == sll)
                        t *= 1.0 - 0.03 * fastExp (-50.0 * std::abs (t) * inverseFk); // low-level gain dip
                    else if (circuit == apy)
                        t *= 1.0 - cs.apyDip * fastExp (-83.33333333333333 * std::abs (t - 0.014) * inverseFk);
                    Channel& c = channels[ch];
                    c.lowPass += (t - c.lowPass) * transistorLowPassCoefficient;
                    double y = c.lowPass * kInvGainMinus3dB;
                    // A small square term bends the two half-waves differently: with ageGain 1 on
                    // nevy, 0.5 becomes 0.502 and -0.5 becomes -0.498.
                    if (circuit == nevy)
                        y *= 1.0 + 0.008 * ageGain * y;
                    else if (circuit == sll)
                        y *= 1.0 + 0.006 * ageGain * y;
                    d[ch] = softSlew (y, c.slew, slewStep);
                }
            }
            deviceSum[0] += d[0];
            deviceSum[1] += d[1];
        }
        else
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                d[ch] = channels[ch].held;
                // The slew memory follows the held level, so on waking the limiter starts from
                // what was last put out and softens the step to the live device.
                channels[ch].slew = channels[ch].held;
            }
            fade = fade + fadeStep < 1.0 ? fade + fadeStep : 1.0;
        }

        double gateGain = 1.0;
        if (triodeMode)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // The follower rises at once and falls slowly. It watches the dry input, so the
                // gate does not react to device offset or noise.
                const double decayed = channels[ch].peak * peakDecay;
                const double a = std::abs (x[ch]);
                channels[ch].peak = a > decayed ? a : decayed;
            }
            // One gate serves both channels and a peak in either opens it, so the stereo image
            // does not shift. It scales the signal between 0.3 when closed and 1 when open.
            if (channels[0].peak > 1e-4 || channels[1].peak > 1e-4)
                gate = gate + gateAttack < 1.0 ? gate + gateAttack : 1.0;
            else
                gate *= gateRelease;
            gateGain = 0.7 * gate + 0.3;
        }

        // With nd = 4, noise falls on samples 0, 4, 8 and so on. The counter outlives the chunk,
        // so the spacing carries across block borders.
        const bool noiseSample = noiseCounter == 0;
        if (++noiseCounter >= cs.nd)
            noiseCounter = 0;

        const double driftPosition = static_cast<double> (k) * cs.driftPositionStep;
        // The ramp moves once per sample for both channels. The circuit keeps running while
        // disabled, so its memories are current when it is switched back in.
        const double r = ramp.advance (enabled);
        double out[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            Channel& c = channels[ch];

            // Coupling high-pass; a little of what it removes leaks back through two followers.
            const double h = couplingPole * (c.hpOut + d[ch] - c.hpIn);
            c.hpIn = d[ch];
            c.hpOut = h;
            // What the high-pass took away, the slow part of the device output including its DC;
            // the followers below build the leak from it.
            const double removed = d[ch] - h;
            c.leakFast += (removed - c.leakFast) * leakFastCoefficient;
            c.leakSlow += (removed - c.leakSlow) * leakSlowCoefficient;
            double y = h + (0.6 * c.leakFast + 0.4 * c.leakSlow) * ageLeak * leakage;

            if (nevyShelf)
            {
                c.shelf += (y - c.shelf) * shelfCoefficient;
                y = y + (kNevyShelfGain - 1.0) * c.shelf;
            }

            // The gate comes before the noise is added, so a closed gate lowers the signal but
            // leaves the noise at its level.
            y *= gateGain;

            if (noiseSample)
            {
                // The sources are drawn whether noise is on or not, so the switch never shifts them.
                const double a = std::abs (d[ch]);
                double nD, nR;
                if (triodeMode)
                {
                    // ln((1 + q) / (1 - q)) inverts the tanh curve and recovers |t|; q = 0.5 gives
                    // 1.0986. The cap below 1 keeps the logarithm finite. 1 - q x q is the slope
                    // of the curve, 0.75 here, so noise shrinks as the triode saturates.
                    const double q0 = a * kTriodeSwingScale;
                    const double q = q0 < 0.999999 ? q0 : 0.999999;
                    const double level = std::abs (fastLog ((1.0 + q) / (1.0 - q)) * cs.inverseTriodeGain);
                    const double shaping = 1.0 - q * q;
                    const double pink = c.triodePink.process (c.triodeGauss.next());
                    const double l2 = 2.0 * level;
                    nD = (1.0 + 0.5 * std::sqrt (l2 < 1.0 ? l2 : 1.0)) * triodes[ch].noiseAmplitude() * pink * shaping;
                    nR = c.resistorGauss.next() * shaping;
                }
                else
                {
                    const double pink = c.transistorPink.process (c.transistorGauss.next());
                    const double a2 = 2.0 * a;
                    // Signal level raises the noise by up to half: a = 0.125 gives a factor of
                    // 1.25, and from a = 0.5 on it stays at 1.5.
                    nD = (1.0 + 0.5 * std::sqrt (a2 < 1.0 ? a2 : 1.0)) * transistors[ch].noiseAmplitude() * pink;
                    nR = c.resistorGauss.next();
                }
                if (cs.noiseOn)
                {
                    if (deviceNoise)
                        y += cs.deviceGain * nD * cs.ndScale;
                    if (resistorNoise)
                        y += cs.resistorGain[ch] * nR * cs.ndScale;
                }
            }

            double driftNow = 0.0;
            if (drift != nullptr)
            {
                driftNow = cs.driftStart[ch] + (cs.driftEnd[ch] - cs.driftStart[ch]) * driftPosition;
                y *= 1.0 + driftNow * cs.driftColour * cs.driftWeight;
            }

            // The offset is added behind the coupling high-pass, which would otherwise remove it.
            // Without a drift generator driftNow is 0 and the offset is steady.
            y += cs.dcOffset * (1.0 + 0.1 * driftNow) * fade;
            out[ch] = (1.0 - r) * x[ch] + r * y;
        }

        left[k] = static_cast<Sample> (out[0]);
        if (writeRight)
            right[k] = static_cast<Sample> (out[1]);
        traceSample (offset + k, x[0], x[1], r, amount, cs.baseCurrent);
    }
}

// The chunk with both channels as the two lanes of each operation and the circuit chosen once:
// the reference's operations in the reference's order, so its results to the bit. Each run of
// samples goes through short passes (input and drive, devices, circuit shaping, noise, the output
// chain), so that the long per-sample chains of one pass overlap from sample to sample and only the
// short recurrences (filters, slew limit, gate) stay in sequence.
template <int C, typename Sample>
VELMAR_DISPATCH
void InputCircuitStage::runChunkLanes (Sample* left, Sample* right, bool writeRight, int offset, int n,
                                       const ChunkSetup& cs, double* deviceSum) noexcept
{
    constexpr bool triode = C == amok;
    // Length of the local arrays and upper bound of m; longer chunks go through the passes in runs
    // of this size.
    constexpr int kRun = 64;
    Channel& c0 = channels[0];
    Channel& c1 = channels[1];

    // The memories live in local lanes while the chunk runs, and the members in channels are stale
    // until the store at the end.
    Lane2 hpIn (c0.hpIn, c1.hpIn), hpOut (c0.hpOut, c1.hpOut);
    Lane2 leakFast (c0.leakFast, c1.leakFast), leakSlow (c0.leakSlow, c1.leakSlow);
    Lane2 shelf (c0.shelf, c1.shelf), lowPass (c0.lowPass, c1.lowPass), slew (c0.slew, c1.slew), peak (c0.peak, c1.peak);
    const Lane2 held (c0.held, c1.held);
    lanes::PinkPair pink = triode ? lanes::PinkPair (c0.triodePink, c1.triodePink)
                                  : lanes::PinkPair (c0.transistorPink, c1.transistorPink);
    // These are references, unlike the pink filters and devices, so the draws advance the real
    // sources and need no store.
    GaussianNoise& deviceGaussLeft = triode ? c0.triodeGauss : c0.transistorGauss;
    GaussianNoise& deviceGaussRight = triode ? c1.triodeGauss : c1.transistorGauss;

    auto& deviceStages = [this]() -> auto& {
        if constexpr (triode)
            return triodes;
        else
            return transistors;
    }();
    std::conditional_t<triode, TriodeStage::Pair, TransistorStage::Pair> devices (deviceStages[0], deviceStages[1]);

    // Read once per chunk where the reference reads it per sample, so the two agree as long as
    // processing does not alter the amplitude.
    const Lane2 noiseAmplitude (deviceStages[0].noiseAmplitude(), deviceStages[1].noiseAmplitude());
    const Lane2 resistorGain (cs.resistorGain[0], cs.resistorGain[1]);
    const Lane2 driftStart (cs.driftStart[0], cs.driftStart[1]);
    const Lane2 driftChange = Lane2 (cs.driftEnd[0], cs.driftEnd[1]) - driftStart;
    // The product is formed in the reference's order, (constant x ageGain) x y, since another
    // grouping could round differently. The triode and apy paths do not use it.
    const double curve = (C == nevy ? 0.008 : 0.006) * ageGain;
    const double inputGain = triode ? kGainMinus5dB : kGainMinus3dB;
    Lane2 sum (deviceSum[0], deviceSum[1]);

    // The two white arrays are filled by draw number, the others by sample number. The term arrays
    // are written just for noise samples, and noiseSamples guards their reading.
    Lane2 x[kRun], d[kRun], deviceTerm[kRun], resistorTerm[kRun], deviceWhite[kRun], resistorWhite[kRun];
    double amounts[kRun], gains[kRun], inverseF[kRun];
    bool noiseSamples[kRun];

    for (int base = 0; base < n; base += kRun)
    {
        const int m = n - base < kRun ? n - base : kRun;

        // Input and amount. Once the amount has settled (a step no longer moves it) it stays, and
        // the recurrence need not run.
        for (int k = 0; k < m; ++k)
            x[k] = Lane2 (static_cast<double> (left[base + k]), static_cast<double> (right[base + k]));
        if (amount + (amountTarget - amount) * amountCoefficient == amount)
            std::fill (amounts, amounts + m, amount);
        else
            for (int k = 0; k < m; ++k)
            {
                amount += (amountTarget - amount) * amountCoefficient;
                amounts[k] = amount;
            }

        if (cs.runDevices)
        {
            // The drive, and for the transistor circuits the curve width; each is the same for the
            // whole chunk unless the supply glides.
            for (int k = 0; k < m; ++k)
            {
                // The position is counted from the start of the chunk, not of the run, and
                // multiplied out rather than summed, so rounding matches the reference.
                const double step = static_cast<double> (base + k + 1);
                const double Ek = cs.E0 + step * cs.eStep;
                if constexpr (triode)
                    gains[k] = Ek * amounts[k];
                else
                    gains[k] = amounts[k] * clampTo (amounts[k] * 0.5, 0.4, 1.0) * Ek;
                d[k] = inputGain * x[k];
            }
            if constexpr (C == sll || C == apy)
            {
                if (cs.fStep == 0.0)
                    std::fill (inverseF, inverseF + m, 1.0 / (cs.F0 + static_cast<double> (base + 1) * cs.fStep));
                else
                    for (int k = 0; k < m; ++k)
                        inverseF[k] = 1.0 / (cs.F0 + static_cast<double> (base + k + 1) * cs.fStep);
            }

            // Works in place: d goes in as scaled input and comes out as device output, with
            // gains[k] as the input gain of sample k.
            devices.processBlock (d, gains, m);

            // Calibration, the circuit's own curve, the output low pass and the soft slew limit.
            for (int k = 0; k < m; ++k)
            {
                if constexpr (triode)
                {
                    const Lane2 t = d[k] * circuitGain * 11.4;
                    const Lane2 halfTanh = select (abs (t * 0.5) > 18.0, select (t > 0.0, 1.0, -1.0),
                                                   1.0 - 2.0 / (lanes::fastExp (t) + 1.0));
                    lowPass += (-2.0 * halfTanh - lowPass) * triodeLowPassCoefficient;
                    d[k] = softSlewPair (lowPass * kInvGainMinus5dB, slew, slewStep);
                }
                else
                {
                    Lane2 t = d[k] * 0.956;
                    if constexpr (C == sll)
                        t *= 1.0 - 0.03 * lanes::fastExp (-50.0 * abs (t) * inverseF[k]); // low-level gain dip
                    if constexpr (C == apy)
                        t *= 1.0 - cs.apyDip * lanes::fastExp (-83.33333333333333 * abs (t - 0.014) * inverseF[k]);
                    lowPass += (t - lowPass) * transistorLowPassCoefficient;
                    Lane2 y = lowPass * kInvGainMinus3dB;
                    if constexpr (C == nevy || C == sll)
                        y *= 1.0 + curve * y;
                    d[k] = softSlewPair (y, slew, slewStep);
                }
                // Added in sample order, because a floating-point sum depends on its order and
                // finishChunk derives the held level from it.
                sum += d[k];
            }
        }
        else
        {
            for (int k = 0; k < m; ++k)
                d[k] = held;
            slew = held;
        }

        // Noise: the sources are drawn whether noise is on or not, so the switch never shifts them.
        // The samples that take noise are known first, and each source's values for them are drawn
        // at once.
        int noiseCount = 0;
        // For nd = 3, a full run and a counter at 0, samples 0, 3, up to 63 take noise: 22 draws,
        // with the counter left at 1 for the next run.
        for (int k = 0; k < m; ++k)
        {
            noiseSamples[k] = noiseCounter == 0;
            if (++noiseCounter >= cs.nd)
                noiseCounter = 0;
            noiseCount += noiseSamples[k] ? 1 : 0;
        }
        // Device and resistor noise come from separate streams, so drawing each in a batch yields
        // the values the reference gets by alternating between them.
        lanes::gaussianPairs (deviceGaussLeft, deviceGaussRight, deviceWhite, noiseCount);
        lanes::gaussianPairs (c0.resistorGauss, c1.resistorGauss, resistorWhite, noiseCount);
        for (int k = 0, j = 0; k < m; ++k)
        {
            if (! noiseSamples[k])
                continue;
            const Lane2 deviceValue = deviceWhite[j], resistorValue = resistorWhite[j];
            ++j;

            const Lane2 a = abs (d[k]);
            Lane2 nD, nR;
            if constexpr (triode)
            {
                const Lane2 q0 = a * kTriodeSwingScale;
                const Lane2 q = select (q0 < 0.999999, q0, Lane2::broadcast (0.999999));
                const Lane2 level = abs (lanes::fastLog ((1.0 + q) / (1.0 - q)) * cs.inverseTriodeGain);
                const Lane2 shaping = 1.0 - q * q;
                // The pink filter has to see each drawn value even when noise is off, or its
                // memory would fall out of step with the stream.
                const Lane2 pinkValue = pink.process (deviceValue);
                const Lane2 l2 = 2.0 * level;
                nD = (1.0 + 0.5 * sqrt (select (l2 < 1.0, l2, Lane2::broadcast (1.0)))) * noiseAmplitude * pinkValue * shaping;
                nR = resistorValue * shaping;
            }
            else
            {
                const Lane2 pinkValue = pink.process (deviceValue);
                const Lane2 a2 = 2.0 * a;
                nD = (1.0 + 0.5 * sqrt (select (a2 < 1.0, a2, Lane2::broadcast (1.0)))) * noiseAmplitude * pinkValue;
                nR = resistorValue;
            }
            deviceTerm[k] = cs.deviceGain * nD * cs.ndScale;
            resistorTerm[k] = resistorGain * nR * cs.ndScale;
        }
        const bool addDeviceNoise = cs.noiseOn && deviceNoise;
        const bool addResistorNoise = cs.noiseOn && resistorNoise;

        // Coupling with leakage, shelf, gate, noise, drift colour, DC offset, enable ramp.
        for (int k = 0; k < m; ++k)
        {
            double gateGain = 1.0;
            if constexpr (triode)
            {
                const Lane2 decayed = peak * peakDecay;
                const Lane2 a = abs (x[k]);
                peak = select (a > decayed, a, decayed);
                if ((peak > 1e-4).any())
                    gate = gate + gateAttack < 1.0 ? gate + gateAttack : 1.0;
                else
                    gate *= gateRelease;
                gateGain = 0.7 * gate + 0.3;
            }
            // The reference advances the fade in its device branch; nothing reads it in between,
            // so moving it to this pass changes no value.
            if (! cs.runDevices)
                fade = fade + fadeStep < 1.0 ? fade + fadeStep : 1.0;
            const double r = ramp.advance (enabled);

            const Lane2 h = couplingPole * (hpOut + d[k] - hpIn);
            hpIn = d[k];
            hpOut = h;
            const Lane2 removed = d[k] - h;
            leakFast += (removed - leakFast) * leakFastCoefficient;
            leakSlow += (removed - leakSlow) * leakSlowCoefficient;
            Lane2 y = h + (0.6 * leakFast + 0.4 * leakSlow) * ageLeak * leakage;

            if constexpr (C == nevy)
            {
                shelf += (y - shelf) * shelfCoefficient;
                y = y + (kNevyShelfGain - 1.0) * shelf;
            }
            // The transistor circuits have a gate gain of exactly 1, so leaving the multiplication
            // out gives the same bits.
            if constexpr (triode)
                y = y * gateGain;

            if (noiseSamples[k])
            {
                if (addDeviceNoise)
                    y += deviceTerm[k];
                if (addResistorNoise)
                    y += resistorTerm[k];
            }

            Lane2 driftNow;
            if (drift != nullptr)
            {
                driftNow = driftStart + driftChange * (static_cast<double> (base + k) * cs.driftPositionStep);
                y *= 1.0 + driftNow * cs.driftColour * cs.driftWeight;
            }

            y += cs.dcOffset * (1.0 + 0.1 * driftNow) * fade;
            const Lane2 out = (1.0 - r) * x[k] + r * y;

            // The whole run was copied into x beforehand, so writing here cannot disturb an input
            // still to be read, even when left and right are the same buffer.
            left[base + k] = static_cast<Sample> (out.left());
            if (writeRight)
                right[base + k] = static_cast<Sample> (out.right());
            traceSample (offset + base + k, x[k].left(), x[k].right(), r, amounts[k], cs.baseCurrent);
        }
    }

    // The device pair works on its own state, so without this call the next chunk would start from
    // the old one.
    devices.store();
    // The lists from and to are matched by position; a new memory has to be added at the same
    // place in both and to the loop count. held is missing because finishChunk alone moves it.
    const Lane2* const from[] = { &hpIn, &hpOut, &leakFast, &leakSlow, &shelf, &lowPass, &slew, &peak };
    for (int ch = 0; ch < 2; ++ch)
    {
        Channel& c = channels[ch];
        double* const to[] = { &c.hpIn, &c.hpOut, &c.leakFast, &c.leakSlow, &c.shelf, &c.lowPass, &c.slew, &c.peak };
        for (int i = 0; i < 8; ++i)
            *to[i] = from[i]->lane (ch);
    }
    // The filters go back to the family they were loaded from; those of the other family stay as
    // they were.
    if constexpr (triode)
        pink.storeTo (c0.triodePink, c1.triodePink);
    else
        pink.storeTo (c0.transistorPink, c1.transistorPink);
    deviceSum[0] = sum.left();
    deviceSum[1] = sum.right();
}

} // namespace velmar::circuits
