#include "circuits/context/SupplyRailModel.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
double onePoleFromTime (double seconds, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}
} // namespace

RailParameters RailParameters::forCircuit (int circuit) noexcept
{
    RailParameters p;
    switch (circuit)
    {
        case 0: // SLL
            p = { 18.5, -18.5, 0.092, 0.005, 0.0055, 0.0003, 100.0, 0.0, 0.75, 10.0, 0.015, 0.0001, 0.0001, 0.001, 0.2 };
            break;
        case 1: // Nevy: single supply
            p = { 24.0, 0.0, 0.238, 0.008, 0.022, 0.006, 100.0, 1.0, 0.85, 10.0, 0.3, 0.006, 0.0, 0.005, 0.2 };
            break;
        case 2: // Amok
            p = { 17.5, -17.5, 0.363, 0.006, 0.0105, 0.002, 100.0, 0.0, 0.9, 10.0, 0.1, 0.03, 0.03, 0.01, 0.4 };
            break;
        case 3: // APY
            p = { 16.0, -16.0, 0.08, 0.004, 0.0045, 0.00025, 100.0, 0.0, 0.75, 10.0, 0.01, 0.0001, 0.0001, 0.001, 0.25 };
            break;
        default:
            break;
    }
    return p;
}

SupplyRailModel::SupplyRailModel() noexcept
{
    setCircuit (0);
    prepare (48000.0);
}

// Called wherever the rails or the supply's character change (setCircuit, setCircuitGliding, reset,
// processSample), so that the stages read the curve and the factor of exactly the voltages they
// would read themselves.
VELMAR_KERNEL_INLINE void SupplyRailModel::updateSagCurve() noexcept
{
    // The nominals move only with the supply's character (a glide, a new circuit): their
    // reciprocals are kept, so the curve of every sample multiplies where it would divide, on the
    // way from the stages' currents to their next sample.
    if (parameters.positiveNominal != reciprocalsOf[0])
    {
        reciprocalsOf[0] = parameters.positiveNominal;
        inverseNominals[0] = parameters.positiveNominal != 0.0 ? 1.0 / parameters.positiveNominal : 0.0;
    }
    if (parameters.negativeNominal != reciprocalsOf[1])
    {
        reciprocalsOf[1] = parameters.negativeNominal;
        inverseNominals[1] = parameters.negativeNominal != 0.0 ? 1.0 / parameters.negativeNominal : 0.0;
    }

    double factor = 1.0;
    if (parameters.positiveNominal != 0.0)
        factor += (positive - parameters.positiveNominal) * inverseNominals[0] * parameters.positiveWeight;
    if (! isSingleSupply() && parameters.negativeNominal != 0.0)
        factor += (negative - parameters.negativeNominal) * inverseNominals[1] * parameters.negativeWeight;
    railSagFactor = factor;

    sagQ = 0.0;
    sagExponential = 1.0;
    if (! (parameters.positiveNominal > 0.0))
        return;
    sagQ = (positive * inverseNominals[0] - 1.0) * 24.99999999999998;
    if (! (sagQ > 18.0) && ! (sagQ < -18.0))
        sagExponential = fastExpGuessed (2.0 * sagQ, sagExponentGuess); // the voltage moves slowly
}

double SupplyRailModel::phaseForSeed (std::uint64_t s) noexcept
{
    return kTwoPi * uniformFromBits (splitMix64Mix (s ^ kSplitMixGamma));
}

void SupplyRailModel::setPhase (double newPhase) noexcept
{
    phase = newPhase;
    sine = std::sin (phase);
    cosine = std::cos (phase);
}

void SupplyRailModel::setSeed (std::uint64_t newSeed) noexcept
{
    seed = newSeed;
    setPhase (phaseForSeed (seed));
}

void SupplyRailModel::setMains60Hz (bool sixtyHz) noexcept
{
    if (sixtyHz == mains60Hz)
        return;
    mains60Hz = sixtyHz;
    updatePhaseStep();
}

void SupplyRailModel::setAgeFactor (double factor) noexcept
{
    age = factor < 0.5 ? 0.5 : (factor > 2.5 ? 2.5 : factor);
}

void SupplyRailModel::updatePhaseStep() noexcept
{
    phaseStep = (mains60Hz ? 1.2 * kPi : kPi) * parameters.mainsScale / rate;
    stepCosine = std::cos (phaseStep);
    stepSine = std::sin (phaseStep);
}

void SupplyRailModel::updateCoefficients() noexcept
{
    attackCoefficient = onePoleFromTime (parameters.loadAttackTime, rate);
    releaseCoefficient = onePoleFromTime (parameters.loadReleaseTime, rate);
    regulationCoefficient = parameters.regulationTime > 0.0 ? onePoleFromTime (parameters.regulationTime, rate) : 0.0;
    rippleMeanCoefficient = 1.0 - std::exp (-5.0 / rate);
    drainRate = 96.0 / rate;
    chargeRate = 2880.0 / rate;
    updatePhaseStep();
}

void SupplyRailModel::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    updateCoefficients();
}

void SupplyRailModel::reset() noexcept
{
    if (glideRemaining > 0)
    {
        glideRemaining = 0;
        parameters = glideEnd;
        updateCoefficients();
    }

    loadAccumulator = signedAccumulator = leftLoadAccumulator = rightLoadAccumulator = 0.0;
    load = leftLoad = rightLoad = 0.0;
    regulation = 0.0;

    positive = positiveLeft = positiveRight = parameters.positiveNominal;
    negative = negativeLeft = negativeRight = parameters.negativeNominal;
    modulation = 0.0;

    setPhase (phaseForSeed (seed));
    reservoir = rippleMean = 0.0;
    updateSagCurve();
}

void SupplyRailModel::setCircuit (int circuit) noexcept
{
    if (initialised && circuit == currentCircuit && glideRemaining == 0)
        return;

    const double oldPositive = parameters.positiveNominal;
    const double oldNegative = parameters.negativeNominal;
    const bool wasInitialised = initialised;

    initialised = true;
    currentCircuit = circuit;
    glideRemaining = 0;
    parameters = glideStart = glideEnd = RailParameters::forCircuit (circuit);
    prepare (rate);

    // Present voltages keep their relative position on the new supply.
    if (! wasInitialised || oldPositive == 0.0)
        positive = positiveLeft = positiveRight = parameters.positiveNominal;
    else
    {
        const double k = parameters.positiveNominal / oldPositive;
        positive *= k;
        positiveLeft *= k;
        positiveRight *= k;
    }

    if (! wasInitialised || oldNegative == 0.0)
        negative = negativeLeft = negativeRight = parameters.negativeNominal;
    else
    {
        const double k = parameters.negativeNominal / oldNegative;
        negative *= k;
        negativeLeft *= k;
        negativeRight *= k;
    }
    updateSagCurve();
}

void SupplyRailModel::setCircuitGliding (int circuit, double seconds) noexcept
{
    if (! initialised || ! (seconds > 0.0))
    {
        setCircuit (circuit);
        return;
    }

    if (circuit == currentCircuit && glideRemaining == 0)
        return;

    glideStart = parameters;
    currentCircuit = circuit;
    glideEnd = RailParameters::forCircuit (circuit);

    // The time constants and the mains frequency switch at once; only voltages and gains glide.
    parameters.loadAttackTime = glideEnd.loadAttackTime;
    parameters.loadReleaseTime = glideEnd.loadReleaseTime;
    parameters.mainsScale = glideEnd.mainsScale;
    parameters.regulationTime = glideEnd.regulationTime;
    if (glideEnd.singleSupply == 0.0)
        parameters.singleSupply = 0.0;
    if (parameters.singleSupply != 0.0)
        glideStart.negativeNominal = 0.0;

    prepare (rate);
    updateSagCurve(); // the single-supply flag may have changed

    const double samples = std::round (seconds * rate); // half away from zero
    const double limited = samples < 1.0 ? 1.0 : (samples > 2147483647.0 ? 2147483647.0 : samples);
    glideLength = glideRemaining = static_cast<int> (limited);
}

VELMAR_DISPATCH
void SupplyRailModel::processSample() noexcept
{
    // 1. Glide of the voltages and gains.
    if (glideRemaining > 0)
    {
        const double t = 1.0 - static_cast<double> (glideRemaining - 1) / static_cast<double> (glideLength);
        auto lerp = [t] (double a, double b) { return a + (b - a) * t; };
        parameters.positiveNominal = lerp (glideStart.positiveNominal, glideEnd.positiveNominal);
        parameters.negativeNominal = lerp (glideStart.negativeNominal, glideEnd.negativeNominal);
        parameters.sourceResistance = lerp (glideStart.sourceResistance, glideEnd.sourceResistance);
        parameters.rippleScale = lerp (glideStart.rippleScale, glideEnd.rippleScale);
        parameters.rectifierThreshold = lerp (glideStart.rectifierThreshold, glideEnd.rectifierThreshold);
        parameters.rippleGain = lerp (glideStart.rippleGain, glideEnd.rippleGain);
        parameters.modulationGain = lerp (glideStart.modulationGain, glideEnd.modulationGain);
        parameters.positiveWeight = lerp (glideStart.positiveWeight, glideEnd.positiveWeight);
        parameters.negativeWeight = lerp (glideStart.negativeWeight, glideEnd.negativeWeight);
        parameters.regulationAmount = lerp (glideStart.regulationAmount, glideEnd.regulationAmount);

        if (--glideRemaining == 0)
        {
            parameters = glideEnd;
            prepare (rate);
        }
    }

    // 2. Load smoothing: attack while the load grows, release while it falls.
    auto follow = [this] (double& smoothed, double target) {
        const double c = std::abs (target) > std::abs (smoothed) ? attackCoefficient : releaseCoefficient;
        smoothed += (target - smoothed) * c;
    };
    follow (load, loadAccumulator);
    follow (leftLoad, leftLoadAccumulator);
    follow (rightLoad, rightLoadAccumulator);
    const double signedCurrent = signedAccumulator;
    loadAccumulator = signedAccumulator = leftLoadAccumulator = rightLoadAccumulator = 0.0;

    // The way from the load to the rails leads on to the stages' next sample, so each filter below
    // is taken as a product from the load and sums of what the last sample left; their states
    // follow beside it.
    const double magnitude = std::abs (load);

    // 3. Full-wave ripple: the reservoir charges near the mains peaks and the load drains it:
    // r' = (1 - (3 |load| + 1) drain) r + charge, and the hum is r' less its mean after the mean's
    // step, (r' - mean) (1 - c).
    double hum = 0.0;
    if (rippleOn)
    {
        const double charge = std::abs (sine) - parameters.rectifierThreshold;
        const double kept = reservoir * (1.0 - drainRate) + (charge > 0.0 ? charge : 0.0) * chargeRate;
        reservoir = kept - (3.0 * drainRate * magnitude) * reservoir;
        const double fromMean = reservoir - rippleMean;
        rippleMean += fromMean * rippleMeanCoefficient;
        hum = fromMean * ((1.0 - rippleMeanCoefficient) * (age * parameters.rippleGain * parameters.rippleScale));
    }

    // 4. Sag, partly made up by the regulation: the drop less the regulation after its step.
    const double rawDrop = magnitude * parameters.sourceResistance;
    const double drop = magnitude * (parameters.sourceResistance * (1.0 - regulationCoefficient * parameters.regulationAmount))
                        - regulation * ((1.0 - regulationCoefficient) * parameters.regulationAmount);
    regulation += (rawDrop - regulation) * regulationCoefficient;

    // 5. Rails, split by the channel imbalance.
    positive = parameters.positiveNominal - drop + hum;
    const double e = (leftLoad - rightLoad) * parameters.sourceResistance * 0.1;
    positiveLeft = positive - e;
    positiveRight = positive + e;
    if (isSingleSupply())
        negative = negativeLeft = negativeRight = 0.0;
    else
    {
        negative = parameters.negativeNominal + drop - hum;
        negativeLeft = negative + e;
        negativeRight = negative - e;
    }
    updateSagCurve();

    // 6. Supply modulation.
    modulation = signedCurrent * parameters.modulationGain;

    // 7. Mains oscillator: one rotation per sample, renormalised once per cycle.
    phase += phaseStep;
    const bool wrapped = phase > kTwoPi;
    if (wrapped)
        phase -= kTwoPi;
    const double s = sine * stepCosine + cosine * stepSine;
    const double c = cosine * stepCosine - sine * stepSine;
    sine = s;
    cosine = c;
    if (wrapped)
    {
        const double k = 1.5 - (sine * sine + cosine * cosine) * 0.5;
        sine *= k;
        cosine *= k;
    }
}

} // namespace velmar::circuits
