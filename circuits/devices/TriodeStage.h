#pragma once

#include "circuits/core/Lanes.h"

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

    // Both channels' stages at once as two lanes; bit for bit a processSample call on each
    // (processSample is the readable reference of this kernel).
    static Lane2 processPair (TriodeStage& left, TriodeStage& right, Lane2 x) noexcept;

    // The same kernel for a run of samples: the two stages' settings and state are taken into lanes
    // once, and store() hands the state (and the last input gain) back. No setter of either stage
    // may be called between construction and store().
    class Pair
    {
    public:
        Pair (TriodeStage& left, TriodeStage& right) noexcept;

        // setInputGain on both stages.
        void setInputGain (double gain) noexcept { gainIn = Lane2::broadcast (clampGain (gain)); }

        Lane2 process (Lane2 x) noexcept;

        // n samples at once, in place, the k-th with setInputGain (gains[k]): the charge's
        // recurrence first, then the plate currents (independent from sample to sample, so their
        // long chains overlap), then the coupling and the output.
        void processBlock (Lane2* x, const double* gains, int n) noexcept;

        void store() noexcept;

    private:
        Lane2 gridVoltage (Lane2 x) noexcept;
        Lane2 plateSignal (Lane2 Vg) const noexcept;
        Lane2 couple (Lane2 r) noexcept;

        TriodeStage& left;
        TriodeStage& right;
        Lane2 gainIn, q, y, previousOut;
        Lane2 inputScale, Vbias, extraBias, qDecay, qRate, Kp, inverseMu, inversePlateRoot, plateOverKp, Ex, inverseKg1;
        Lane2 Bplus, Rp, Vq, inversePlateNorm, pole;
        LaneMask live;
    };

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
    static double clampGain (double gain) noexcept { return gain < 0.0 ? 0.0 : (gain > 2.0 ? 2.0 : gain); }

    void updateNoise() noexcept;
    void updateRateCoefficients() noexcept;
    void updatePlateConstants() noexcept;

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

    // The per-sample plate current runs at the fixed plate voltage Vq: what depends only on the
    // settings is taken once, the divisions by it as reciprocals.
    bool plateLive = true;              // Kvb + Vq^2 > 0
    double inversePlateRoot = 1.0;      // 1 / sqrt(Kvb + Vq^2), the root as fastExp(0.5 fastLog(.))
    double inverseMu = 1.0 / 35.0;
    double plateOverKp = 0.0;           // Vq / Kp
    double inverseKg1 = 1.0 / 780.0;    // 1 / (Kg1 / emission)
    double extraBias = 0.0;             // bias scale x 0.1 x Vbias
    double inversePlateNorm = 1.0;      // 1 / (Rp x output norm)
};

} // namespace velmar::circuits
