#pragma once

#include "circuits/core/Lanes.h"
#include "circuits/core/Maths.h"

#include <cmath>
#include <cstdint>

namespace velmar::circuits
{

// One transistor type's component values (the program uses type 0 only).
struct TransistorParams
{
    double Is = 1e-14;        // saturation current, A
    double Vt = 0.02585;      // thermal voltage, V
    double beta = 500.0;      // nominal current gain
    double Ic = 2.0;          // design collector current, mA
    double Vcc = 24.0;        // supply, V
    double Rc = 4700.0;       // collector resistor, ohm
    double Re = 1000.0;       // emitter resistor, ohm
    double Vbe = 0.673;       // design base-emitter voltage, V
    double inputScale = 0.25; // input sample to volts at the base
    double outputNorm = 0.000125; // A: output = collector current change / this
    double VcMin = 0.2;       // minimum collector voltage, V

    // Types out of range are clamped to the table.
    static TransistorParams forType (int type) noexcept;
};

// How far a spread moves a component: 25 s^2 up to spread 0.2, then linear towards a 1.5 cap.
inline double toleranceAmount (double spread) noexcept
{
    const double s = spread > 0.0 ? spread : 0.0;
    if (5.0 * s > 1.0)
    {
        const double a = 1.0 + (5.0 * s - 1.0) / 2.0;
        return a < 1.5 ? a : 1.5;
    }
    return 25.0 * s * s;
}

// A common-emitter stage of one channel: base bias network, Shockley junction with emitter
// degeneration (Ie Re + Vbe = Vb + u), a current gain that follows log10 of the collector current,
// collector clipping between VcMin and Vcc, a 20 Hz output coupling capacitor and a soft limit at 1.5.
// Easy to get wrong: the drawn gain change is normalised away through outputNorm and replaced by a
// separate random gain error, so tolerances move the curvature and bias but not the calibrated gain.
class TransistorStage
{
public:
    static constexpr int numTypes = 1;

    // Each sample's solve starts from the root kPhases samples back, so that kPhases solves in a row
    // are independent chains that the two-lane kernel runs side by side.
    static constexpr int kPhases = 2;

    TransistorStage() noexcept;

    // Loads the nominal row of the type (clamped to the table); tolerances are lost.
    void setType (int newType) noexcept;
    int type() const noexcept { return transistorType; }

    // Restarts from the nominal row and draws a shared and a per-channel part of each tolerance.
    void drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept;

    void prepare (double sampleRate) noexcept;

    // Clears the coupling high-pass only.
    void clear() noexcept;

    void setInputGain (double gain) noexcept;       // 0..2
    void setBiasOffset (double volts) noexcept;     // -0.04..0.04 V of junction shift
    void setGainScale (double scale) noexcept;      // 0.5..2, device age
    void setCouplingScale (double scale) noexcept;  // 0.5..2, device age

    double processSample (double x) noexcept;

    // Both channels' stages at once as two lanes, in place; bit for bit the result of a
    // processSample call on each (processSample is the readable reference of this kernel).
    static Lane2 processPair (TransistorStage& left, TransistorStage& right, Lane2 x) noexcept;

    // The same kernel for a run of samples: the two stages' settings and state are taken into lanes
    // once, and store() hands the state (and the last input gain) back. No setter of either stage
    // may be called between construction and store().
    class Pair
    {
    public:
        Pair (TransistorStage& left, TransistorStage& right) noexcept;

        // setInputGain on both stages.
        void setInputGain (double gain) noexcept { gainIn = Lane2::broadcast (clampGain (gain)); }

        Lane2 process (Lane2 x) noexcept;

        // n samples at once, in place, the k-th with setInputGain (gains[k]): the junction solves
        // a group of consecutive samples at a time (one chain per warm-start phase), then the
        // collector, coupling and soft limit.
        void processBlock (Lane2* x, const double* gains, int n) noexcept;

        void store() noexcept;

    private:
        // A warm start of both lanes, and one sample's solve in progress.
        struct Warm
        {
            Lane2 v, target, inverseSlope, curvature;
            LaneMask valid;
        };
        struct Solve
        {
            Lane2 u, target, designStart, change, inverseChange, v, inverseSlope;
            LaneMask settled;
        };

        Solve begin (Lane2 x, const Warm& w) const noexcept;
        void step (Solve& s) const noexcept;
        Lane2 finish (Solve& s, Warm& w) noexcept;
        Lane2 solve (Lane2 x) noexcept; // the collector current
        void solveGroup (Lane2* x, const double* gains) noexcept; // kPhases samples
        Lane2 output (Lane2 L) noexcept;

        // The settings of both stages side by side (the beta curve's bounds are -2 and 2 in every stage).
        struct Constants
        {
            Lane2 invVt, IsEffective, logIs1000, zFast, centre, A, B, eps, o, h, betaLo, betaHi, beta0, invBeta0, Re, invRe;
            Lane2 stepLimit, halfVt, Vbe, startScale, biasVoltage, inputScale, Vcc, Rc, VcMin, Vq, outputScale, pole;

            Constants (const TransistorStage& l, const TransistorStage& r) noexcept;
        };

        static Lane2 collectorCurrent (const Constants& c, Lane2 v, Lane2* slope) noexcept;
        static Lane2 collectorCurrentAnywhere (const Constants& c, Lane2 v, Lane2* slope) noexcept;

        TransistorStage& left;
        TransistorStage& right;
        const Constants c;
        Lane2 gainIn, y, previousOut;
        Warm slots[kPhases]; // the next sample's warm start, then the following ones
        int processed = 0;   // samples since the last store, modulo kPhases
    };

    // Emitter current of the bias network with the saturation current scaled by f.
    static double solveJunction (const TransistorParams& row, double f) noexcept;

    // Transconductance with degeneration at the operating point, A/V.
    static double smallSignalGain (const TransistorParams& row) noexcept;

    // Current gain at x = log10(Ic / mA); slope receives dbeta/dx when not null. Here, so the
    // per-sample Newton step inlines it.
    double betaAt (double x, double* slope = nullptr) const noexcept
    {
        if (x <= lo || x >= hi)
        {
            if (slope != nullptr)
                *slope = 0.0;
            return x <= lo ? betaLo : betaHi;
        }
        const double t = x - centre;
        const double r = std::sqrt (t * t + eps);
        if (slope != nullptr)
            *slope = (A - B * t / r) * h;
        return (A * t - r * B + o) * h + p.beta;
    }

    const TransistorParams& params() const noexcept { return p; }
    double noiseAmplitude() const noexcept { return noiseAmp; }
    double quiescentCollectorVoltage() const noexcept { return Vq; }
    double couplingFactor() const noexcept { return coupling; }
    double couplingPole() const noexcept { return pole; }
    double inputGain() const noexcept { return gainIn; }
    double biasOffset() const noexcept { return bias; }
    double saturationFactor() const noexcept { return IsFactor; }
    double gainScale() const noexcept { return h; }
    double couplingScale() const noexcept { return couplingScaleValue; }
    double spread() const noexcept { return drawnSpread; }
    double sampleRate() const noexcept { return fs; }

    // Written by the input circuit.
    bool noiseEnabled = true;
    double betaDrawFactor = 1.0; // 0.5 for "APY"

private:
    void updateBetaCurve() noexcept;
    void updateQuiescent() noexcept;
    void updatePole() noexcept;
    void updateNoise() noexcept;
    double collectorCurrent (double v, double* slope) const noexcept;
    double solveFromDesignStart (double u, double target, double& v, double& inverseSlope) const noexcept;

    // The last root of one warm-start phase, from which the next solve of that phase starts.
    struct WarmStart
    {
        bool valid = false;
        double v = 0.0, target = 0.0;
        double inverseSlope = 0.0; // dv/dtarget at the root
        double curvature = 0.0;    // the change of dv/dtarget per volt of target
    };

    // What one sample's solve carries from one phase to the next.
    struct Solve
    {
        double u = 0.0;            // the input at the base, V
        double target = 0.0;       // Vb + u
        double change = 0.0;       // of the target since the warm start's root
        double inverseChange = 0.0; // its reciprocal, 0 without a usable change
        double v = 0.0;            // the junction voltage of the present step
        double inverseSlope = 1.0; // 1 / (M Re + 1) of the last step
        bool settled = false;      // the last step was below 1e-8 V
    };

    void beginSolve (double x, const WarmStart& w, Solve& s) const noexcept;
    void newtonStep (Solve& s) const noexcept;
    double finishSolve (Solve& s, WarmStart& w) const noexcept;
    double collectorOutput (double L) noexcept;

    static double clampGain (double gain) noexcept { return clampTo (gain, 0.0, 2.0); }

    int transistorType = 0;
    TransistorParams p;
    double drawnSpread = 0.0;
    bool typeSet = false;
    double fs = 48000.0;

    double gainIn = 1.0;
    double bias = 0.0;
    double IsFactor = 1.0;
    double Vq = 12.0;

    // Beta curve: beta(t) = (A t - sqrt(t^2 + eps) B + o) h + beta0, t = x - centre.
    double centre = 0.0;
    double lo = -2.0, hi = 2.0;
    double A = 0.0, B = 0.0;
    double eps = 6.25e-8;
    double o = 0.0;
    double betaLo = 200.0, betaHi = 300.0;
    double h = 1.0;

    double previousOut = 0.0, y = 0.0;
    double pole = 0.0;
    double coupling = 1.0;
    double couplingScaleValue = 1.0;

    double noiseAmp = 0.0;

    // Derived from the settings with the beta curve, for the per-sample solve.
    double invVt = 1.0 / 0.02585, invBeta0 = 1.0 / 500.0, IsEffective = 1e-14;
    double logIs1000 = std::log (1e-11), zFast = 23.0; // ln(1000 Is); the junction's v / Vt from which it is used
    double biasVoltage = 2.673, startScale = 1.0;
    double invRe = 1.0 / 1000.0, outputScale = 1.0 / (4700.0 * 0.000125);

    // The warm starts of the phases (cleared with the high-pass), and which the next sample uses.
    WarmStart warmStarts[kPhases];
    int phase = 0;
};

} // namespace velmar::circuits
