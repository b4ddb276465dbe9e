#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/magnetics/TransformerMaths.h"
#include "circuits/magnetics/TransformerModels.h"

#include <cstdint>

namespace velmar::circuits
{

// One channel of a transformer: a Jiles-Atherton core driven through a flux integrator (so the
// core sees the integral of the input and saturates first at low frequencies), an inverse
// integrator that restores a flat response, the low and high resonances and couplings of a real
// transformer, slow heating, and a quiet core that relaxes towards its remanence.
// Easy to get wrong: everything the magnetisation moves by on its own (relaxation) must be taken
// out again in the DC blocker or the output-role high-pass, or a quiet core would leak its slow
// relaxation into the output.
class TransformerCore
{
public:
    TransformerCore() noexcept;

    // Loads a model's row as it stands (0..4; any other index gives the default column), prepares
    // at the current rate and resets the magnetic state. Tolerances are drawn afterwards.
    void setModel (int model) noexcept;

    // Redraws this channel's component values from the row: seed XOR salt and channel mixes, spread
    // x each column's width. Prepares again; the magnetic state stays.
    void drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept;

    // Rate at least 1000 Hz, sub-steps at least 1. A higher rate than before keeps the state and
    // stretches the low resonance's history to the new rate.
    void prepare (double sampleRate, int subSteps) noexcept;
    void reset() noexcept;

    // The output role high-passes the irreversible part of the magnetisation at 25 Hz.
    void setRole (bool output) noexcept;

    // 0..4, shaped (see shapeTransformerDrive).
    void setDrive (double drive) noexcept;
    // 0.5..2; the field is divided by it, so a sagging supply saturates sooner. Set per sample by
    // the stage, so it is here to be inlined.
    void setSupplyFactor (double factor) noexcept
    {
        factor = factor > 2.0 ? 2.0 : (factor > 0.5 ? factor : 0.5);
        if (factor != supply)
        {
            supply = factor;
            fieldPerInput = p.fieldScale / supply;
        }
    }
    // 0.1..4, on the low resonance's boost; redesigns it when it moves.
    void setResonanceScale (double scale) noexcept;
    // 0.25..4, on the high corner; recomputes it when it moves.
    void setHighCornerScale (double scale) noexcept;
    // Device age and heating, 0.9..1.1 each, taking effect on the next sample.
    void setSaturationScale (double scale) noexcept;
    void setCoercivityScale (double scale) noexcept;
    void setShapeScale (double scale) noexcept;
    void setReversibilityScale (double scale) noexcept;

    double processSample (double x) noexcept;

    // Both cores of a stereo transformer at once, in place; the same result as two processSample
    // calls, interleaved so the two cores' independent sub-steps overlap.
    static void processPair (TransformerCore& left, TransformerCore& right, double& xLeft, double& xRight) noexcept;

    // Written by the processor before a sample: a field added to the core's own (the output
    // transformer is biased by the input transformer's magnetisation).
    double biasField = 0.0;

    // Readers.
    double magnetisation() const noexcept { return ja.M; }
    double field() const noexcept { return ja.lastField; }
    int model() const noexcept { return modelIndex; }
    const TransformerModelParams& parameters() const noexcept { return p; }
    bool isOutputRole() const noexcept { return role == 1; }
    double drive() const noexcept { return shapedDrive; }
    double supplyFactor() const noexcept { return supply; }
    double resonanceScale() const noexcept { return resonance; }
    double highCornerScale() const noexcept { return highCorner; }
    double saturationScale() const noexcept { return saturationAge; }
    double coercivityScale() const noexcept { return coercivityAge; }
    double shapeScale() const noexcept { return shapeAge; }
    double reversibilityScale() const noexcept { return reversibilityAge; }
    double spread() const noexcept { return toleranceSpread; }
    double sampleRate() const noexcept { return fs; }
    int subSteps() const noexcept { return steps; }
    bool isPrepared() const noexcept { return prepared; }

private:
    // What one sample carries from one phase of the solver to the next.
    struct SampleWork
    {
        double sat = 0.0; // low-frequency saturation term
        double q = 0.0;   // 16 x the 30 Hz input squared
        double Ht = 0.0;  // this sample's target field
        double Hp = 0.0;  // last sample's
    };

    void beginSample (double x, SampleWork& w) noexcept;
    void magnetise (int j, SampleWork& w) noexcept;
    double finishSample (SampleWork& w) noexcept;
    void designLowResonance() noexcept;
    void updateHighCorner() noexcept;
    void updateStepConstants() noexcept;

    int modelIndex = 0;
    TransformerModelParams p = transformerModelRow (0);

    std::uint64_t randomState = 0;
    double toleranceSpread = 1.0;

    // Magnetic state.
    JilesAthertonState ja;
    double previousTargetField = 0.0; // Hp: the flux integrator's field at the end of the last sample
    double levelNormaliser = 1.0;
    double slowInput = 0.0;           // the field low-passed at 0.318 Hz, a slow bias on the core
    double slowInputCoefficient = 0.0;

    // Frequency shaping states.
    double lowHighPass1 = 0.0, lowHighPass2 = 0.0; // S1, S2
    double highLowPass = 0.0;
    double input30Hz = 0.0;

    double outputFactor = 1.0; // K = outputScale x evenNorm
    double evenFactor = 1.0;   // L = evenScale / evenNorm

    // Flux integrator and its inverse.
    double flux = 0.0;            // F
    double previousFluxOutput = 0.0;
    double integratorCoefficient = 0.0;
    double integratorNormaliser = 1.0; // N
    double inverseIntegratorGain = 1.0; // 1 / (cInt x N), for the inverse integrator

    double saturationThreshold1 = 0.0, saturationThreshold2 = 0.0; // T1, T2

    double dcBlock = 0.0, dcCoefficient = 0.0;
    double outputRoleState = 0.0, outputRoleCoefficient = 0.0; // R, 25 Hz

    int role = 0;

    BiquadState lowResonanceState, highResonanceState;

    // Heating.
    double previousSlowEnergy = 0.0, lastOutputMagnitude = 0.0;
    double fastEnergy = 0.0, fastEnergyCoefficient = 0.0;
    double slowEnergy = 0.0, slowEnergyCoefficient = 0.0;

    double fs = 48000.0;
    int steps = 4;
    double inverseSteps = 0.25;
    double stepTime = 1.0 / (48000.0 * 4.0); // dt of one sub-step
    double shapedDrive = 1.0;
    double inverseDrive = 1.0;   // 1 / max(drive, 0.01), for the division after the flux step
    double fieldPerInput = 0.22; // fieldScale / supply factor

    // The step's constants with the age scales folded in, derived when a setting moves; only the
    // extra field and the quiet flag change per sample.
    JilesAthertonConstants stepConstants;

    double supply = 1.0;
    double saturationAge = 1.0, coercivityAge = 1.0, shapeAge = 1.0, reversibilityAge = 1.0;
    double resonance = 1.0, highCorner = 1.0;

    double lowCornerCoefficient = 0.0, highCornerCoefficient = 1.0;
    TransformerPeakCoefficients lowResonance, highResonance;
    double input30HzCoefficient = 0.0;

    double envelope = 0.0, envelopeAttack = 0.0, envelopeRelease = 0.0;
    double relaxationThreshold = 0.0;

    bool prepared = false;
};

} // namespace velmar::circuits
