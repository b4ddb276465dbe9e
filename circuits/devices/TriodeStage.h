#pragma once

#include <cstdint>

namespace velmar::circuits
{

// Koren's triode constants plus the stage around the tube.
struct TriodeParams
{
    double mu = 35.0;
    double Ex = 1.4;
    double Kg1 = 780.0;
    double Kp = 320.0;
    double Kvb = 50.0;
    double Bplus = 250.0;      // plate supply, V
    double Rp = 27000.0;       // plate resistor, ohm
    double Vbias = -2.0;       // grid bias, V
    double inputScale = 2.5;   // input sample to grid volts
    double outputNorm = 0.08;  // A

    // Type 0 (input circuit "Amok") and type 1 (soft clipper tube); others are clamped to the table.
    static TriodeParams forType (int type) noexcept;
};

// ln(1 + x): the atanh series for |x| < 0.5, fastLog otherwise.
double log1pSeries (double x) noexcept;

// Koren: E1 = Vp / Kp ln(1 + e^(Kp (1/mu + Vg / sqrt(Kvb + Vp^2)))), Ip = E1^Ex / Kg1 (0 for E1 <= 0).
double korenPlateCurrent (double Vp, double Vg, const TriodeParams& p) noexcept;

// One triode gain stage of one channel: grid bias with grid-current blocking (a charge that builds
// while the grid swings positive and decays in 0.1 s), Koren's plate current at the quiescent
// plate voltage, plate clipping, a 20 Hz coupling capacitor and a tanh output.
// Easy to get wrong: the output is inverted (a positive grid swing gives a negative output), and a
// tolerance draw keeps the drawn tube's gain within +-0.2 dB of the nominal one through outputNorm.
class TriodeStage
{
public:
    static constexpr int numTypes = 2;

    TriodeStage() noexcept;

    // Loads the nominal row of the type (clamped to the table); tolerances are lost.
    void setType (int newType) noexcept;
    int type() const noexcept { return triodeType; }

    // Restarts from the nominal row; a shared part (weight spread) and a per-channel part.
    void drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept;

    // The sub-step count is accepted for the callers' symmetry and not used.
    void prepare (double sampleRate, int subSteps = 1) noexcept;

    // Clears the coupling high-pass and the grid charge.
    void clear() noexcept;

    void setInputGain (double gain) noexcept;  // 0..2
    void setBiasScale (double scale) noexcept; // 0..1: extra bias of scale x 0.1 x Vbias
    void setEmission (double emission) noexcept; // 0.9..1.1: cathode emission (heater, age)

    // Returns -1..1, inverted.
    double processSample (double x) noexcept;

    // The plate voltage where the load line B+ - Ip Rp meets the tube at the bias (bisection).
    static void solveOperatingPoint (const TriodeParams& row, double& Vq, double& Iq) noexcept;

    // dIp/dVg at the plate voltage Vq and the bias, by a +-50 mV difference.
    static double transconductance (const TriodeParams& row, double Vq) noexcept;

    const TriodeParams& params() const noexcept { return p; }
    double outputCurrentNorm() const noexcept { return p.outputNorm; }
    double noiseAmplitude() const noexcept { return noiseAmp; }
    double quiescentPlateVoltage() const noexcept { return Vq; }
    double quiescentPlateCurrent() const noexcept { return Iq; }
    double gridCharge() const noexcept { return q; }
    double inputGain() const noexcept { return gainIn; }
    double biasScale() const noexcept { return biasScaleValue; }
    double emission() const noexcept { return emissionValue; }
    double spread() const noexcept { return drawnSpread; }
    double sampleRate() const noexcept { return fs; }

    // Written by the input circuit.
    bool noiseEnabled = true;

private:
    void updateNoise() noexcept;
    void updateRateCoefficients() noexcept;

    int triodeType = 0;
    TriodeParams p;
    bool typeSet = false;
    std::uint64_t sharedStream = 0, channelStream = 0;
    double drawnSpread = 1.0;
    double fs = 48000.0;

    double gainIn = 1.0;
    double biasScaleValue = 0.0;
    double emissionValue = 1.0;

    double Vq = 0.0, Iq = 0.0;

    double previousOut = 0.0, y = 0.0, pole = 0.0;

    double noiseAmp = 0.0, baseNoiseAmp = 0.0, sqrtEmission = 1.0;

    double q = 0.0;          // grid charge, V
    double qDecay = 0.0;     // exp(-10 / fs)
    double qRate = 0.0;      // 1 - exp(-1000 / fs)
};

} // namespace velmar::circuits
