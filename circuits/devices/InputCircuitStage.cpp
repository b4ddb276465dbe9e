#include "circuits/devices/InputCircuitStage.h"
#include "circuits/core/Maths.h"

#include "circuits/context/DriftGenerator.h"
#include "circuits/context/SupplyRailModel.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kFourKT300 = 1.6567788e-20; // 4 k T at 300 K
constexpr double kNevyShelfGain = 1.0471285480508996; // +0.4 dB below 200 Hz
constexpr double kAmokVarnexGain = 0.9885530946569389;
constexpr double kAmokVarnexSlewRate = 1.5e6;
constexpr double kSlewScale = 0.07246376811594203;
constexpr int kToleranceSalt = 54046;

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

    std::uint64_t from (std::uint64_t seed) const noexcept { return seed == constant ? tag : seed ^ constant; }
};

constexpr NoiseSeed kTransistorNoiseSeeds[2] = { { 0xF2AE235BF4595C3DULL, 0x426A744E6F69734CULL },
                                                 { 0x81EB3228AF3A4FBCULL, 0x426A744E6F69735CULL } };
constexpr NoiseSeed kTriodeNoiseSeeds[2] = { { 0x9785CB041BB0736EULL, 0x5475624E6F69734CULL },
                                             { 0xA6B8E71889FD2D9FULL, 0x5475624E6F69735CULL } };
constexpr NoiseSeed kResistorNoiseSeeds[2] = { { 0x7FBA9FF886E332B7ULL, 0x5265734E6F69734CULL },
                                               { 0xE69B99B0276AFC6DULL, 0x5265734E6F69735CULL } };

constexpr double kTransistorPinkAmount = 0.6;
constexpr double kTriodePinkAmount = 0.9;

double stepFor (double samples) noexcept
{
    return samples > 1.0 ? 1.0 / samples : 1.0;
}

// The soft slew limit: a step beyond s is compressed, not cut.
double softSlew (double y, double& memory, double s) noexcept
{
    const double d = std::abs (y - memory);
    if (d > s)
        y = memory + (y - memory) / ((d / s - 1.0) * 0.7 + 1.0);
    memory = y;
    return y;
}
} // namespace

const InputCircuitConstants& InputCircuitConstants::forCircuit (int circuit) noexcept
{
    return kCircuits[circuit < 0 ? 0 : (circuit >= InputCircuitStage::numCircuits ? InputCircuitStage::numCircuits - 1 : circuit)];
}

//==============================================================================
InputCircuitStage::InputCircuitStage() noexcept
{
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
    newCircuit = newCircuit < 0 ? 0 : (newCircuit >= numCircuits ? numCircuits - 1 : newCircuit);
    if (circuitSet && newCircuit == circuit)
        return;
    applyCircuit (newCircuit);
}

void InputCircuitStage::applyCircuit (int newCircuit) noexcept
{
    circuit = newCircuit;
    circuitSet = true;
    triodeMode = circuit == amok;
    loadCircuitModels();

    const InputCircuitConstants& constants = InputCircuitConstants::forCircuit (circuit);
    couplingPole = std::exp (-kTwoPi * constants.couplingHz / fs);
    leakage = constants.leakage;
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
    slewStep = kSlewScale / (fs > 1.0 ? fs : 1.0) * slewRate;
}

void InputCircuitStage::loadCircuitModels() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        if (triodeMode)
            triodes[ch].setType (0);
        else
            transistors[ch].setType (0);
    }
    if (seeded)
        drawTolerances();
}

void InputCircuitStage::setVarnexMode (int mode) noexcept
{
    mode = mode < 0 ? 0 : (mode > 2 ? 2 : mode);
    if (mode == varnexMode)
        return;
    varnexMode = mode;
    circuitGain = (circuit == amok && varnexMode == 2) ? kAmokVarnexGain : 1.0;
}

void InputCircuitStage::setSeed (std::uint64_t newSeed, double newSpread) noexcept
{
    seed = newSeed;
    spread = newSpread;
    seeded = true;
    drawTolerances();
}

void InputCircuitStage::drawTolerances() noexcept
{
    const double betaFactor = circuit == apy ? 0.5 : 1.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        transistors[ch].betaDrawFactor = betaFactor;
        transistors[ch].drawTolerances (seed, kToleranceSalt, ch, spread);
        triodes[ch].drawTolerances (seed, kToleranceSalt, ch, spread);
        transistors[ch].noiseEnabled = transistorNoise;
        triodes[ch].noiseEnabled = triodeNoise;

        Channel& c = channels[ch];
        c.transistorGauss.reseed (kTransistorNoiseSeeds[ch].from (seed));
        c.triodeGauss.reseed (kTriodeNoiseSeeds[ch].from (seed));
        c.resistorGauss.reseed (kResistorNoiseSeeds[ch].from (seed));
        c.transistorPink.reset();
        c.triodePink.reset();
        c.transistorPink.setAmount (kTransistorPinkAmount);
        c.triodePink.setAmount (kTriodePinkAmount);
    }
}

void InputCircuitStage::setAmount (double percent) noexcept
{
    amountPercent = clampTo (percent, 0.0, 200.0);
    amountTarget = amountPercent * 0.01;
}

void InputCircuitStage::setNoiseDecimation (int factor) noexcept
{
    noiseDecimationFactor = factor;
    if (prepared)
        applyDeviceRate();
}

void InputCircuitStage::setTransistorNoise (bool on) noexcept
{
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
    maxBlock = maxBlockSize < 1 ? 1 : maxBlockSize;
    ratioLog = -25600.0 / fs; // a 1024-sample window at 25 per second
    ratioCoefficient = 1.0 - std::exp (ratioLog);

    prepared = true;
    applyDeviceRate();

    amountCoefficient = 1.0 - std::exp (-33.333333333333336 / fs);
    gateAttack = stepFor (0.0018 * fs);
    gateRelease = std::exp (-5.0 / fs);
    peakDecay = std::exp (-4.0 / fs);
    ramp.prepare (fs);
    fadeStep = stepFor (0.005 * fs);

    applyCircuit (circuit); // its rate-dependent values follow fs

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
    transistorLowPassCoefficient = rd > 1.0 ? 1.0 - std::exp (-kTwoPi * 40000.0 / rd) : 0.0;
    triodeLowPassCoefficient = rd > 1.0 ? 1.0 - std::exp (-kTwoPi * 50000.0 / rd) : 0.0;
    slewStep = kSlewScale / (rd > 1.0 ? rd : 1.0) * slewRate;

    const int nd = noiseDecimationFactor > 1 ? noiseDecimationFactor : 1;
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
    amount = amountTarget;
    ramp.snap (enabled);
    silenceCounter = 0;
    signalSeen = false;
    holding = false;
    gate = 0.0;
    fade = 0.0;
    noiseCounter = 0;
    previousE = previousF = 1.0;
}

void InputCircuitStage::clearCircuitState() noexcept
{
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
    const double bandwidth = 0.5 * fs / nd;
    const double vR = std::sqrt (constants.noiseResistor * kFourKT300 * bandwidth);

    double referred;
    if (triodeMode)
    {
        // gm x vR: the triode's noise amplitude carries sqrt(gm fs 4kT) x sqrt3 / norm.
        const double norm = triodes[ch].outputCurrentNorm();
        const double p = noiseScale * triodes[ch].noiseAmplitude() * norm;
        referred = 8.047745017822136e18 / bandwidth * p * p * vR / norm;
    }
    else
    {
        const TransistorParams& tp = transistors[ch].params();
        referred = vR / ((1000.0 / tp.Ic * tp.Vt + tp.Re) * tp.outputNorm); // vR / (re + Re)
    }
    if (! std::isfinite (referred))
        referred = 0.0;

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
    const bool writeRight = right != nullptr;
    if (! writeRight)
        right = left; // mono: the channel with itself, only the left result kept

    currentCount = numSamples < traceCapacity ? numSamples : traceCapacity;
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int n = numSamples - offset < maxBlock ? numSamples - offset : maxBlock;
        processChunk (left + offset, right + offset, writeRight, offset, n);
    }
}

template <typename Sample>
void InputCircuitStage::processChunk (Sample* left, Sample* right, bool writeRight, int offset, int n) noexcept
{
    // Silence hold: after a quarter second of exact zeros the devices rest at their held level.
    bool anyNonZero = false;
    double blockPeak = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double a = std::abs (static_cast<double> (left[k]));
        const double b = std::abs (static_cast<double> (right[k]));
        if (a != 0.0 || b != 0.0)
            anyNonZero = true;
        blockPeak = a > blockPeak ? a : blockPeak;
        blockPeak = b > blockPeak ? b : blockPeak;
    }

    bool runDevices = true;
    if (anyNonZero)
    {
        silenceCounter = 0;
        if (blockPeak >= 1e-6)
            signalSeen = true;
    }
    else
    {
        const int needed = signalSeen ? static_cast<int> (0.25 * fs) : 0;
        const int counted = silenceCounter;
        const long long next = static_cast<long long> (counted) + n;
        silenceCounter = static_cast<int> (next < needed ? next : needed);
        runDevices = counted < needed;
        if (! runDevices)
            signalSeen = false;
    }
    holding = ! runDevices;

    // Supply factors: drive E and curve width F from the rail's sag, per block.
    double E = previousE, F = previousF, E0 = previousE, F0 = previousF;
    if (runDevices)
    {
        E = railSagCurve (rail, 0.8999999999999999, 0.20000000000000018);
        F = railSagCurve (rail, 0.95, 0.10000000000000009);
        if (! smoothSupply)
        {
            E0 = E;
            F0 = F;
        }
        previousE = E;
        previousF = F;
    }

    double warmUp = 0.0, thermal = 0.0;
    double driftStart[2] = { 0.0, 0.0 }, driftEnd[2] = { 0.0, 0.0 };
    double driftWeight = 0.0;
    if (drift != nullptr)
    {
        warmUp = drift->warmUpEnvelope();
        thermal = drift->thermalLoad();
        if (runDevices)
        {
            const double heat = warmUp * thermal * ageDrift;
            for (int ch = 0; ch < 2; ++ch)
            {
                transistors[ch].setBiasOffset (-0.00026 * heat);
                triodes[ch].setEmission ((1.0 - 0.01 * heat) * ageHeater);
            }
        }
        driftWeight = (1.0 + 0.5 * thermal) * (0.7 + 0.30000000000000004 * warmUp);
        for (int ch = 0; ch < 2; ++ch)
        {
            driftStart[ch] = drift->driftValue (ch, offset);
            driftEnd[ch] = drift->driftValue (ch, offset + n);
        }
    }
    // Interpolated over n - 1 steps; a one-sample block takes the start value.
    const double driftSteps = n > 1 ? static_cast<double> (n - 1) : 1.0;
    const double driftPositionStep = 1.0 / driftSteps;

    // The supply factors glide across the block in steps of 1 / n (none without smoothing).
    const double eStep = (E - E0) / n;
    const double fStep = (F - F0) / n;
    const double driftColour = triodeMode ? 0.006 : 0.005;

    const InputCircuitConstants& constants = InputCircuitConstants::forCircuit (circuit);
    const int nd = effectiveDecimation;
    const double ndScale = static_cast<double> (nd);
    const double resistorGain[2] = { resistorNoiseGain (0), resistorNoiseGain (1) };
    const double deviceGain = triodeMode
                                  ? 11.4 * circuitGain * kInvGainMinus5dB * noiseScale * ageNoise * 2.732411252557
                                  : 0.956 * kInvGainMinus3dB * noiseScale * ageNoise * 1.864814134342;
    const bool noiseOn = triodeMode ? triodeNoise : transistorNoise;
    const double baseCurrent = triodeMode ? 0.04 : 0.02;
    const double apyDip = 0.02 * ageGain * (1.0 + 400.0 * smoothedMagnetisationRatio);

    if (runDevices)
        fade = 1.0;
    double deviceSum[2] = { 0.0, 0.0 };

    for (int k = 0; k < n; ++k)
    {
        const double x[2] = { static_cast<double> (left[k]), static_cast<double> (right[k]) };
        amount += (amountTarget - amount) * amountCoefficient;

        double d[2];
        if (runDevices)
        {
            const double Ek = E0 + static_cast<double> (k + 1) * eStep;
            const double Fk = F0 + static_cast<double> (k + 1) * fStep;

            if (triodeMode)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    triodes[ch].setInputGain (Ek * amount);
                    const double t = triodes[ch].processSample (kGainMinus5dB * x[ch]) * circuitGain * 11.4;
                    const double halfTanh = std::abs (t * 0.5) > 18.0 ? (t > 0.0 ? 1.0 : -1.0) : 1.0 - 2.0 / (fastExp (t) + 1.0);
                    const double u = -2.0 * halfTanh;
                    Channel& c = channels[ch];
                    c.lowPass += (u - c.lowPass) * triodeLowPassCoefficient;
                    d[ch] = softSlew (c.lowPass * kInvGainMinus5dB, c.slew, slewStep);
                }
            }
            else
            {
                const double drive = amount * clampTo (amount * 0.5, 0.4, 1.0) * Ek;
                const double inverseFk = 1.0 / Fk; // one division for both channels
                double device[2] = { kGainMinus3dB * x[0], kGainMinus3dB * x[1] };
                transistors[0].setInputGain (drive);
                transistors[1].setInputGain (drive);
                TransistorStage::processPair (transistors[0], transistors[1], device[0], device[1]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    double t = device[ch] * 0.956;
                    if (circuit == sll)
                        t *= 1.0 - 0.03 * fastExp (-50.0 * std::abs (t) * inverseFk); // low-level gain dip
                    else if (circuit == apy)
                        t *= 1.0 - apyDip * fastExp (-83.33333333333333 * std::abs (t - 0.014) * inverseFk);
                    Channel& c = channels[ch];
                    c.lowPass += (t - c.lowPass) * transistorLowPassCoefficient;
                    double y = c.lowPass * kInvGainMinus3dB;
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
                channels[ch].slew = channels[ch].held;
            }
            fade = fade + fadeStep < 1.0 ? fade + fadeStep : 1.0;
        }

        double gateGain = 1.0;
        if (triodeMode)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const double decayed = channels[ch].peak * peakDecay;
                const double a = std::abs (x[ch]);
                channels[ch].peak = a > decayed ? a : decayed;
            }
            if (channels[0].peak > 1e-4 || channels[1].peak > 1e-4)
                gate = gate + gateAttack < 1.0 ? gate + gateAttack : 1.0;
            else
                gate *= gateRelease;
            gateGain = 0.7 * gate + 0.3;
        }

        const bool noiseSample = noiseCounter == 0;
        if (++noiseCounter >= nd)
            noiseCounter = 0;

        const double driftPosition = static_cast<double> (k) * driftPositionStep;
        const double r = ramp.advance (enabled);
        double out[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            Channel& c = channels[ch];

            // Coupling high-pass; a little of what it removes leaks back through two followers.
            const double h = couplingPole * (c.hpOut + d[ch] - c.hpIn);
            c.hpIn = d[ch];
            c.hpOut = h;
            const double removed = d[ch] - h;
            c.leakFast += (removed - c.leakFast) * leakFastCoefficient;
            c.leakSlow += (removed - c.leakSlow) * leakSlowCoefficient;
            double y = h + (0.6 * c.leakFast + 0.4 * c.leakSlow) * ageLeak * leakage;

            if (nevyShelf)
            {
                c.shelf += (y - c.shelf) * shelfCoefficient;
                y = y + (kNevyShelfGain - 1.0) * c.shelf;
            }

            y *= gateGain;

            if (noiseSample)
            {
                // The sources are drawn whether noise is on or not, so the switch never shifts them.
                const double a = std::abs (d[ch]);
                double nD, nR;
                if (triodeMode)
                {
                    const double q0 = a / (2.0 * kInvGainMinus5dB);
                    const double q = q0 < 0.999999 ? q0 : 0.999999;
                    const double level = std::abs (fastLog ((1.0 + q) / (1.0 - q)) / (11.4 * circuitGain));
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
                    nD = (1.0 + 0.5 * std::sqrt (a2 < 1.0 ? a2 : 1.0)) * transistors[ch].noiseAmplitude() * pink;
                    nR = c.resistorGauss.next();
                }
                if (noiseOn)
                {
                    if (deviceNoise)
                        y += deviceGain * nD * ndScale;
                    if (resistorNoise)
                        y += resistorGain[ch] * nR * ndScale;
                }
            }

            double driftNow = 0.0;
            if (drift != nullptr)
            {
                driftNow = driftStart[ch] + (driftEnd[ch] - driftStart[ch]) * driftPosition;
                y *= 1.0 + driftNow * driftColour * driftWeight;
            }

            y += constants.dcOffset * (1.0 + 0.1 * driftNow) * fade;
            out[ch] = (1.0 - r) * x[ch] + r * y;
        }

        left[k] = static_cast<Sample> (out[0]);
        if (writeRight)
            right[k] = static_cast<Sample> (out[1]);

        const int index = offset + k;
        if (index < traceCapacity)
        {
            if (r > 0.0)
            {
                traceCurrent[index] = ((std::abs (x[0]) + std::abs (x[1])) * amount * 0.03 + baseCurrent) * r;
                traceSigned[index] = (x[0] + x[1]) * 0.03 * r * amount;
            }
            else
            {
                traceCurrent[index] = 0.0;
                traceSigned[index] = 0.0;
            }
        }
    }

    if (runDevices)
    {
        const double a = std::exp (-27.027027027027028 * n / fs); // 37 ms
        for (int ch = 0; ch < 2; ++ch)
            channels[ch].held += (deviceSum[ch] / n - channels[ch].held) * (1.0 - a);
    }
}

} // namespace velmar::circuits
