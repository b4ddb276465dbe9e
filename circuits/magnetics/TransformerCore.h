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

    // The two cores' settings-rate constants as lanes, kept by whoever runs a pair and rebuilt
    // when either core's settings move (each core counts its changes).
    class PairConstants;
    // The two cores' running state as lanes. While a caller holds it, it is the cores' state
    // (only their magnetisation is kept current in them); store hands it back.
    class PairState;

    // Cores that can run as the two lanes of one vector: the same sub-steps and role.
    static bool canPair (const TransformerCore& left, const TransformerCore& right) noexcept;

    // One sample of both cores, in place, as lanes on the state held in `state`: the same results
    // as two processSample calls, to the bit. The cores must be able to pair.
    static void processPair (TransformerCore& left, TransformerCore& right, PairConstants& constants, PairState& state,
                             double& xLeft, double& xRight) noexcept;
    // The same with the state taken from the cores and handed back (any two cores; those that
    // cannot pair run one after the other).
    static void processPair (TransformerCore& left, TransformerCore& right, double& xLeft, double& xRight) noexcept;

    // processPair in its three phases, for a caller that runs other work between them: the input
    // side, the sub-steps, then the output side. One sample's output side may come after the next
    // sample's input side and first sub-steps (the sub-step chain is the long one, and nothing in
    // it waits on the output side), so what it needs of its own sample travels in PairWork. They
    // are defined in TransformerCoreKernels.h, to be compiled into the loops that run them.
    struct PairWork
    {
        Lane2 Ht, Hp, span, q, drive, fieldPerInput, inverseDrive;
        Lane2 M, relaxationCorrection; // left by the last sub-step
    };
    static void beginPair (TransformerCore& left, TransformerCore& right, PairConstants& constants, PairState& state,
                           double xLeft, double xRight, PairWork& work) noexcept;
    // Sub-steps first..last of 1..subSteps(), in order.
    static void magnetisePair (TransformerCore& left, TransformerCore& right, const PairConstants& constants,
                               PairState& state, PairWork& work, int first, int last) noexcept;
    static void finishPair (const TransformerCore& left, const PairConstants& constants, PairState& state,
                            const PairWork& work, double& yLeft, double& yRight) noexcept;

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
    // Counts every change of what a sample reads beyond drive, supply factor and bias field.
    std::uint32_t settingsRevision() const noexcept { return revision; }
    // Counts every change of the running state made here (samples, resets, rate changes), so a
    // holder of a PairState can tell when its copy is no longer the cores' state.
    std::uint32_t stateRevisionCount() const noexcept { return stateRevision; }

private:
    friend class PairConstants;
    friend class PairState;

    // What one sample carries from one phase of the solver to the next.
    struct SampleWork
    {
        double sat = 0.0; // low-frequency saturation term
        double q = 0.0;   // 16 x the 30 Hz input squared
        double Ht = 0.0;  // this sample's target field
        double Hp = 0.0;  // last sample's
    };

    // One sub-step of a pair; the last one hands the magnetisation and what relaxation moved to
    // the work.
    static void subStepPair (TransformerCore& left, TransformerCore& right, const PairConstants& constants,
                             PairState& state, PairWork& work, int step) noexcept;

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
    std::uint32_t revision = 0;
    std::uint32_t stateRevision = 0;
};

class TransformerCore::PairConstants
{
public:
    // Rebuilds the lanes when either core has moved since the last call. Asked every sample, so
    // the question is inlined and the answer is not.
    void refresh (const TransformerCore& left, const TransformerCore& right) noexcept
    {
        if (! built || leftRevision != left.revision || rightRevision != right.revision)
            rebuild (left, right);
    }

private:
    friend class TransformerCore;

    void rebuild (const TransformerCore& left, const TransformerCore& right) noexcept;

    std::uint32_t leftRevision = 0, rightRevision = 0;
    bool built = false;

    JilesAthertonLaneConstants step;
    Lane2 threshold1, threshold2, saturationAge, integratorNormaliser, input30HzCoefficient, slowInputCoefficient;
    Lane2 envelopeAttack, envelopeRelease, integratorCoefficient, relaxationThreshold;
    Lane2 shape, outputRoleCoefficient, dcCoefficient, cubicLowFreq, cubicConstant, outputFactor, inverseIntegratorGain;
    Lane2 evenFactor, evenAmount, lowCornerCoefficient, highCornerCoefficient, fastEnergyCoefficient, slowEnergyCoefficient;
    Lane2 heatLoss, slowHeatWeight, outputGain, levelNormaliser;
    // Products of the above that a sample would otherwise form each time.
    Lane2 saturationOnset, saturationSpan, integratorKeep, heatCap;
    Lane2 outputRoleKeep, dcKeep, cubicLinear, cubicField, lowCornerKeep, highCornerKeep;
    Lane2 fastEnergyKeep, slowEnergyKeep, heatWeightOfSample, outputScale;
    Lane2 lowB0, lowB1, lowB2, lowA1, lowA2, highB0, highB1, highB2, highA1, highA2;
    // The output side's linear parts taken together (see finishSample).
    Lane2 dcOutputRoleKeep, cubicLinearOut, lowCornerKeepSquared, cascadeGain, heatCapGain, heatLossOfSample;
    LaneMask saturationTermOn;
};

class TransformerCore::PairState
{
public:
    void load (const TransformerCore& left, const TransformerCore& right) noexcept;
    void store (TransformerCore& left, TransformerCore& right) const noexcept;
    // False once either core's own state has moved since the load (a reset, a model change, a
    // sample run on the core itself): the cores' state is then the one to take.
    bool isCurrentFor (const TransformerCore& left, const TransformerCore& right) const noexcept;
    // Hands back the side whose core has not moved and loads both again.
    void takeOver (TransformerCore& left, TransformerCore& right) noexcept;

private:
    friend class TransformerCore;

    void storeSides (TransformerCore& left, TransformerCore& right, bool leftSide, bool rightSide) const noexcept;

    JilesAthertonLanes ja;
    Lane2 previousTargetField, slowInput, lowHighPass1, lowHighPass2, highLowPass, input30Hz, flux, previousFluxOutput;
    Lane2 dcBlock, outputRoleState, previousSlowEnergy, lastOutputMagnitude, fastEnergy, slowEnergy, envelope;
    BiquadLanes lowResonance, highResonance;
    std::uint32_t leftRevision = 0, rightRevision = 0;
};

// Asked every sample by the stage, so here to be inlined.
inline bool TransformerCore::canPair (const TransformerCore& left, const TransformerCore& right) noexcept
{
    return left.steps == right.steps && left.role == right.role;
}

inline bool TransformerCore::PairState::isCurrentFor (const TransformerCore& l, const TransformerCore& r) const noexcept
{
    return leftRevision == l.stateRevision && rightRevision == r.stateRevision;
}

} // namespace velmar::circuits
