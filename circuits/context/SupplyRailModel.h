#pragma once

#include "circuits/core/DspPrimitives.h"

#include <cstdint>

namespace velmar::circuits
{

// The supply's character for one input circuit.
struct RailParameters
{
    double positiveNominal = 18.0;   // V
    double negativeNominal = -18.0;  // V
    double sourceResistance = 0.05;  // V per unit of load
    double loadAttackTime = 0.005;   // s
    double loadReleaseTime = 0.005;  // s
    double rippleScale = 0.0003;     // V
    double mainsScale = 100.0;       // x pi rad/s: 100 is 2 pi x 50 Hz
    double singleSupply = 0.0;       // 1.0 = single supply
    double rectifierThreshold = 0.75; // of the mains sine
    double rippleGain = 10.0;
    double modulationGain = 0.05;    // of the signed current
    double positiveWeight = 0.0;     // in the sag factor
    double negativeWeight = 0.0;
    double regulationTime = 0.0;     // s; 0 = no regulation
    double regulationAmount = 0.0;   // fraction of the drop made up

    // Circuits 0 "SLL", 1 "Nevy", 2 "Amok", 3 "APY"; any other index gives the defaults above.
    static RailParameters forCircuit (int circuit) noexcept;
};

// The shared power supply: every stage adds its current per sample, the rail sags under the
// smoothed load (partly made up by a slow regulation), carries a full-wave mains ripple drained by
// the load, splits slightly between the channels, and can glide between circuits.
// Easy to get wrong: the ripple oscillator is a rotating (sine, cosine) pair, so wherever the
// mains phase is set the pair must be set from it too, or the ripple runs from a stale phase.
class SupplyRailModel
{
public:
    SupplyRailModel() noexcept;

    void setCircuit (int circuit) noexcept;
    void setCircuitGliding (int circuit, double seconds) noexcept;
    void setSeed (std::uint64_t seed) noexcept;
    void setMains60Hz (bool sixtyHz) noexcept;
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Device age: clamped to 0.5..2.5, scales the ripple.
    void setAgeFactor (double factor) noexcept;
    void setRippleOn (bool on) noexcept { rippleOn = on; }

    // Current drawn this sample: the magnitude loads both channels equally, the signed part feeds
    // the supply modulation.
    void addCurrent (double magnitude, double signedCurrent) noexcept
    {
        loadAccumulator += magnitude;
        leftLoadAccumulator += magnitude * 0.5;
        rightLoadAccumulator += magnitude * 0.5;
        signedAccumulator += signedCurrent;
    }

    void addLoad (double magnitude) noexcept { addCurrent (magnitude, 0.0); }

    void addStereoCurrent (double left, double right, double signed1, double signed2) noexcept
    {
        leftLoadAccumulator += left;
        rightLoadAccumulator += right;
        loadAccumulator += left + right;
        signedAccumulator += signed1 + signed2;
    }

    // Once per engine sample, after every stage has added its current.
    void processSample() noexcept;

    // 1 + relative rail deviations x weights; a zero nominal and a single supply's negative side add
    // nothing. Taken whenever the rails or the supply's character change (updateSagCurve).
    double sagFactor() const noexcept { return railSagFactor; }

    // Read by the stages and the block road.
    double positiveRail() const noexcept { return positive; }
    double negativeRail() const noexcept { return negative; }
    double positiveRailLeft() const noexcept { return positiveLeft; }
    double positiveRailRight() const noexcept { return positiveRight; }
    double negativeRailLeft() const noexcept { return negativeLeft; }
    double negativeRailRight() const noexcept { return negativeRight; }
    double positiveNominal() const noexcept { return parameters.positiveNominal; }
    double negativeNominal() const noexcept { return parameters.negativeNominal; }
    double smoothedLoad() const noexcept { return load; }
    double supplyModulation() const noexcept { return modulation; }
    bool isSingleSupply() const noexcept { return parameters.singleSupply != 0.0; }

    int circuit() const noexcept { return currentCircuit; }
    const RailParameters& currentParameters() const noexcept { return parameters; }
    bool isGliding() const noexcept { return glideRemaining > 0; }
    double sampleRate() const noexcept { return rate; }
    double mainsPhase() const noexcept { return phase; }
    double mainsPhaseStep() const noexcept { return phaseStep; }
    double ageFactor() const noexcept { return age; }

    // The mains phase a seed starts from: 2 pi x top 53 bits of mix(seed XOR gamma) x 2^-53.
    static double phaseForSeed (std::uint64_t seed) noexcept;

    // The stages' sag curves share q = 25 (V / V nominal - 1) and e^(2q): the rail takes them once
    // whenever its voltage or nominal moves, so a stage's curve costs one division (railSagCurve).
    double sagCurveQ() const noexcept { return sagQ; }
    double sagCurveExponential() const noexcept { return sagExponential; }

private:
    void updateCoefficients() noexcept;
    void updateSagCurve() noexcept;
    void updatePhaseStep() noexcept;
    void setPhase (double newPhase) noexcept;

    int currentCircuit = 0;
    RailParameters parameters, glideStart, glideEnd;
    int glideLength = 0;
    int glideRemaining = 0;
    bool rippleOn = true;
    double age = 1.0;
    bool mains60Hz = false;
    bool initialised = false;
    double rate = 48000.0;
    double attackCoefficient = 1.0, releaseCoefficient = 1.0;

    double loadAccumulator = 0.0, signedAccumulator = 0.0, leftLoadAccumulator = 0.0, rightLoadAccumulator = 0.0;
    double load = 0.0, leftLoad = 0.0, rightLoad = 0.0;
    double regulation = 0.0, regulationCoefficient = 0.0;

    double positive = 0.0, negative = 0.0, modulation = 0.0;
    double positiveLeft = 0.0, positiveRight = 0.0, negativeLeft = 0.0, negativeRight = 0.0;

    std::uint64_t seed = 0;
    double phase = 0.0, phaseStep = 0.0;
    double sine = 0.0, cosine = 1.0;
    double stepCosine = 1.0, stepSine = 0.0;

    double reservoir = 0.0, rippleMean = 0.0;
    double rippleMeanCoefficient = 0.0, drainRate = 0.0, chargeRate = 0.0;

    double sagQ = 0.0, sagExponential = 1.0; // q and e^(2q) of the present voltage (1 outside |q| <= 18)
    double reciprocalsOf[2] = { 0.0, 0.0 }, inverseNominals[2] = { 0.0, 0.0 }; // the nominals (positive, negative) and their reciprocals
    double sagExponentGuess = 0.0; // the last e^(2q)'s exponent integer (see fastExpGuessed)
    double railSagFactor = 1.0;
};

// A stage's sag curve of the rail: low + span / (e^(2q) + 1) with q = 25 (V / V nominal - 1), i.e.
// low for q > 18 and low + span for q < -18; 1 without a rail or with a nominal of 0 or less.
// q and e^(2q) come from the rail, which takes them once per sample for every stage.
inline double railSagCurve (const SupplyRailModel* rail, double low, double span) noexcept
{
    if (rail == nullptr || ! (rail->positiveNominal() > 0.0))
        return 1.0;
    const double q = rail->sagCurveQ();
    if (q > 18.0)
        return low;
    if (q < -18.0)
        return low + span;
    return span / (rail->sagCurveExponential() + 1.0) + low;
}

} // namespace velmar::circuits
