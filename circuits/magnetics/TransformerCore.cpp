#include "circuits/magnetics/TransformerCore.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr std::uint64_t kZeroStateFallback = 0xA5A5A5A5A5A5A5A5ULL;

constexpr double atLeast (double x, double low) noexcept { return x > low ? x : low; }

// A direct-form-I biquad step with the input term added last: the history part does not wait on
// the input, so the output follows the input after one multiply and one add.
inline double biquadInputLast (BiquadState& s, const TransformerPeakCoefficients& c, double x) noexcept
{
    const double history = c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    const double y = c.b0 * x + history;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}
} // namespace

TransformerCore::TransformerCore() noexcept
{
    prepare (48000.0, 4); // the first preparation also resets
}

void TransformerCore::setModel (int model) noexcept
{
    modelIndex = model;
    p = transformerModelRow (model);
    prepare (fs, steps);
    reset();
}

void TransformerCore::drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept
{
    toleranceSpread = spread;
    randomState = nonZeroOr (channelStreamSeed (seed, static_cast<std::uint32_t> (salt), static_cast<std::uint32_t> (channel)),
                             kZeroStateFallback);

    // Always from the table row, so repeated draws never accumulate.
    p = transformerModelRow (modelIndex);
    const double nominalSaturation = p.saturation;

    using W = TransformerToleranceWidths;
    const auto draw = [this, spread] (double& value, double width) {
        value *= 1.0 + nextBipolar (randomState) * spread * width;
    };
    draw (p.saturation, W::saturation);
    draw (p.shape, W::shape);
    draw (p.pinning, W::pinning);
    draw (p.lowCornerHz, W::lowCornerHz);
    draw (p.highCornerHz, W::highCornerHz);
    draw (p.outputGain, W::outputGain);
    draw (p.evenAmount, W::evenAmount);
    if (p.cubicConstant != 0.0)
        draw (p.cubicConstant, W::cubicConstant);

    p.saturation = atLeast (p.saturation, 0.1);
    const double r = p.saturation / nominalSaturation;
    p.saturationOnset *= r;
    p.saturationFull *= r;
    p.shape = atLeast (p.shape, 0.05);
    p.pinning = atLeast (p.pinning, 0.01);
    p.lowCornerHz = atLeast (p.lowCornerHz, 0.5);
    p.highCornerHz = atLeast (p.highCornerHz, 1000.0);

    prepare (fs, steps);
}

void TransformerCore::prepare (double sampleRate, int subSteps) noexcept
{
    const double previousRate = fs;
    fs = clampSampleRate (sampleRate);
    steps = subSteps > 1 ? subSteps : 1;
    inverseSteps = 1.0 / static_cast<double> (steps);
    stepTime = 1.0 / (fs * static_cast<double> (steps));

    lowCornerCoefficient = cornerCoefficient (p.lowCornerHz, fs);
    fastEnergyCoefficient = cornerCoefficient (atLeast (p.fastHeatHz, 0.1), fs);
    slowEnergyCoefficient = cornerCoefficient (atLeast (p.slowHeatHz, 0.001), fs);
    updateHighCorner();

    integratorNormaliser = transformerIntegratorNormaliser (p.lowCornerHz);
    input30HzCoefficient = onePoleCoefficient (188.49555921538757, fs);
    integratorCoefficient = cornerCoefficient (p.lowCornerHz, fs);
    inverseIntegratorGain = 1.0 / (integratorCoefficient * integratorNormaliser);

    if (p.saturationFull > p.saturationOnset)
    {
        saturationThreshold1 = 1.1694 * p.fieldScale * p.saturationOnset;
        saturationThreshold2 = 1.1694 * p.fieldScale * p.saturationFull;
    }
    else
    {
        saturationThreshold1 = saturationThreshold2 = 0.0;
    }

    slowInputCoefficient = onePoleCoefficient (1.9999999999761824, fs);

    envelopeAttack = onePoleCoefficient (200.0, fs);
    envelopeRelease = onePoleCoefficient (5.0, fs);
    relaxationThreshold = p.fieldScale * 0.0004545454545454546;
    dcCoefficient = onePoleCoefficient (kPi, fs);
    outputRoleCoefficient = onePoleCoefficient (157.07963267948966, fs);

    designLowResonance();
    if (prepared && fs > previousRate)
    {
        // The second history value is one sample older than the first: at a higher rate that
        // sample lies closer, so the filter continues on the same curve.
        auto& s = lowResonanceState;
        s.x2 = s.x1 - (s.x1 - s.x2) * previousRate / fs;
        s.y2 = s.y1 - (s.y1 - s.y2) * previousRate / fs;
    }

    outputFactor = p.outputScale * p.evenNorm;
    evenFactor = p.evenScale / p.evenNorm;

    highResonance = designTransformerPeak (limitTransformerHighFrequency (p.highResonanceHz, fs),
                                           atLeast (p.highResonanceQ, 0.1), p.highResonanceGain, fs);

    levelNormaliser = transformerLevelNormaliser (p.saturation, p.shape, p.reversibility, p.reversibilityWeight);
    fieldPerInput = p.fieldScale / supply;
    updateStepConstants();

    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

void TransformerCore::reset() noexcept
{
    ja.reset();
    previousTargetField = 0.0;
    lowHighPass1 = lowHighPass2 = 0.0;
    lowResonanceState.reset();
    highResonanceState.reset();
    highLowPass = 0.0;
    fastEnergy = slowEnergy = previousSlowEnergy = 0.0;
    lastOutputMagnitude = 0.0;
    input30Hz = slowInput = 0.0;
    flux = previousFluxOutput = 0.0;
    dcBlock = outputRoleState = 0.0;
    envelope = 0.0;
}

void TransformerCore::setRole (bool output) noexcept
{
    role = output ? 1 : 0;
    dcCoefficient = onePoleCoefficient (kPi, fs);
}

void TransformerCore::setDrive (double d) noexcept
{
    shapedDrive = shapeTransformerDrive (d);
    inverseDrive = 1.0 / (shapedDrive > 0.01 ? shapedDrive : 0.01);
}

void TransformerCore::setResonanceScale (double scale) noexcept
{
    scale = clampTo (scale, 0.1, 4.0);
    if (std::abs (scale - resonance) >= 1e-6)
    {
        resonance = scale;
        designLowResonance();
    }
}

void TransformerCore::setHighCornerScale (double scale) noexcept
{
    scale = clampTo (scale, 0.25, 4.0);
    if (std::abs (scale - highCorner) >= 1e-6)
    {
        highCorner = scale;
        updateHighCorner();
    }
}

void TransformerCore::setSaturationScale (double scale) noexcept
{
    saturationAge = clampTo (scale, 0.9, 1.1);
    updateStepConstants();
}

void TransformerCore::setCoercivityScale (double scale) noexcept
{
    coercivityAge = clampTo (scale, 0.9, 1.1);
    updateStepConstants();
}

void TransformerCore::setShapeScale (double scale) noexcept
{
    shapeAge = clampTo (scale, 0.9, 1.1);
    updateStepConstants();
}

void TransformerCore::setReversibilityScale (double scale) noexcept
{
    reversibilityAge = clampTo (scale, 0.9, 1.1);
    updateStepConstants();
}

void TransformerCore::updateStepConstants() noexcept
{
    const double weight = p.reversibilityWeight;
    auto& k = stepConstants;
    k.Ms = p.saturation * saturationAge;
    k.a = p.shape * shapeAge;
    k.alpha = p.coupling;
    k.pinning = p.pinning / weight * coercivityAge;
    k.reversibility = weight * p.reversibility * reversibilityAge;
    k.eddyLoss = p.eddyLoss;
    k.excessLoss = p.excessLoss;
    k.remanence = p.remanence * k.Ms;
    k.dt = stepTime;
    k.derive();
}

void TransformerCore::designLowResonance() noexcept
{
    const double gain = (p.lowResonanceGain - 1.0) * resonance + 1.0;
    lowResonance = designTransformerPeak (atLeast (p.lowResonanceHz, 1.0), atLeast (p.lowResonanceQ, 0.1), gain, fs);
}

void TransformerCore::updateHighCorner() noexcept
{
    highCornerCoefficient = cornerCoefficient (limitTransformerHighFrequency (p.highCornerHz * highCorner, fs), fs);
}

// A sample runs in three phases (input side and field, the magnetisation sub-steps, output side),
// so that processPair can interleave two independent cores and keep the processor busy while one
// core's sub-step waits on its divisions.
inline void TransformerCore::beginSample (double x, SampleWork& w) noexcept
{
    const double dr = shapedDrive > 0.01 ? shapedDrive : 0.01;

    // One runaway output must not heat the core for seconds.
    if (lastOutputMagnitude > 10.0)
    {
        slowEnergy = previousSlowEnergy;
        fastEnergy = fastEnergy < 1e6 ? fastEnergy : 1e6;
        lastOutputMagnitude = 0.0;
    }

    // Low-frequency saturation, from the low band (S1) the previous sample left.
    w.sat = 0.0;
    if (saturationThreshold2 > 0.0)
    {
        const double v = std::abs (fieldPerInput * lowHighPass1 * dr * integratorNormaliser);
        const double span = (saturationThreshold2 - saturationThreshold1) * saturationAge;
        w.sat = lowFrequencySaturation (v, saturationThreshold1 * saturationAge, span) * lowHighPass1;
    }

    const double h = fieldPerInput * dr * x;
    input30Hz += (x - input30Hz) * input30HzCoefficient;
    w.q = 16.0 * input30Hz * input30Hz;
    slowInput += (h - slowInput) * slowInputCoefficient;

    // Flux step: the envelope that decides relaxation, then the integrated field.
    const double level = std::abs (h);
    envelope += (level - envelope) * (level > envelope ? envelopeAttack : envelopeRelease);
    flux += (h - flux) * integratorCoefficient;
    w.Ht = integratorNormaliser * flux;
    w.Hp = previousTargetField;

    stepConstants.extraField = 4.0 * slowInput + biasField;
    stepConstants.quiet = envelope < relaxationThreshold;
}

// Sub-step j of m: the field moves linearly from last sample's target to this one's. (j x 1/m is
// j / m to the bit for the power-of-two step counts the processor runs.)
inline void TransformerCore::magnetise (int j, SampleWork& w) noexcept
{
    jilesAthertonStep (ja, stepConstants, w.Hp + static_cast<double> (j) * inverseSteps * (w.Ht - w.Hp));
}

inline double TransformerCore::finishSample (SampleWork& w) noexcept
{
    const double Ht = w.Ht;
    previousTargetField = Ht;

    // The output absorbs what relaxation moved, so a relaxing core stays silent.
    if (role == 1)
        outputRoleState += ja.relaxationCorrection;
    else
        dcBlock += ja.relaxationCorrection;
    ja.relaxationCorrection = 0.0;

    const double M = ja.M;
    double out = M;
    if (role == 1)
    {
        // Only the irreversible part (M - Man) is high-passed at 25 Hz.
        const double an = 0.923 * langevin (Ht, stepConstants.Ms, stepConstants.a);
        outputRoleState += ((M - an) - outputRoleState) * outputRoleCoefficient;
        out = an + (M - an) - outputRoleState;
    }

    dcBlock += (out - dcBlock) * dcCoefficient;
    const double g = out - dcBlock;

    const double k3 = p.cubicLowFreq * w.q + p.cubicConstant;
    const double yFlux = (cubicTerm (g, k3) + 0.85 * g + 0.15 * Ht) * outputFactor;

    // The inverse of the flux integrator brings the response back to flat.
    const double vFlux = (yFlux - (1.0 - integratorCoefficient) * previousFluxOutput) * inverseIntegratorGain;
    previousFluxOutput = yFlux;
    const double y = evenOrderTerm (vFlux, outputFactor, evenFactor, p.evenAmount, 1.0 + w.q);

    const double u = y * inverseDrive - w.sat;

    lowHighPass1 += (u - lowHighPass1) * lowCornerCoefficient;
    const double u1 = u - lowHighPass1;
    lowHighPass2 += (u1 - lowHighPass2) * lowCornerCoefficient;
    const double u2 = u1 - lowHighPass2;

    const double v = biquadInputLast (lowResonanceState, lowResonance, u2);
    highLowPass += (v - highLowPass) * highCornerCoefficient;
    const double z = biquadInputLast (highResonanceState, highResonance, highLowPass);

    lastOutputMagnitude = std::abs (z);
    previousSlowEnergy = slowEnergy;
    fastEnergy += (z * z - fastEnergy) * fastEnergyCoefficient;
    slowEnergy += (z * z - slowEnergy) * slowEnergyCoefficient;

    const double r = p.heatLoss;
    double E = slowEnergy * p.slowHeatWeight + fastEnergy;
    if (3.0 * r * E > 1.0)
        E = 1.0 / (3.0 * r);
    const double lossGain = 1.0 - r * E > 0.0 ? 1.0 - r * E : 0.0;

    return lossGain * p.outputGain * z * levelNormaliser;
}

double TransformerCore::processSample (double x) noexcept
{
    SampleWork w;
    beginSample (x, w);
    for (int j = 1; j <= steps; ++j)
        magnetise (j, w);
    return finishSample (w);
}

void TransformerCore::processPair (TransformerCore& left, TransformerCore& right, double& xLeft, double& xRight) noexcept
{
    if (left.steps != right.steps)
    {
        xLeft = left.processSample (xLeft);
        xRight = right.processSample (xRight);
        return;
    }

    SampleWork wLeft, wRight;
    left.beginSample (xLeft, wLeft);
    right.beginSample (xRight, wRight);
    for (int j = 1; j <= left.steps; ++j)
    {
        left.magnetise (j, wLeft);
        right.magnetise (j, wRight);
    }
    xLeft = left.finishSample (wLeft);
    xRight = right.finishSample (wRight);
}

} // namespace velmar::circuits
