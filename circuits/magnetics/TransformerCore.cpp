/*
 * Turns an input sample into a magnetic field, integrates that to flux, drives a hysteresis step
 * with it in sub-steps and passes the magnetisation through distortion, filters and a
 * heat-dependent loss. The model row p, varied by drawn tolerances, feeds prepare, which derives
 * the coefficients; the scale setters then recompute only what depends on them. Two counters tie
 * this to the two-core path: revision moves when constants change and stateRevision when the
 * signal state does. The lane copies of two cores compare against these to know which side is
 * newer. Samples must run in order, because each one starts from the field target, energies and
 * filter histories that the last one left.
 */
#include "circuits/magnetics/TransformerCore.h"
#include "circuits/magnetics/TransformerCoreKernels.h"
#include "circuits/core/Dispatch.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr std::uint64_t kZeroStateFallback = 0xA5A5A5A5A5A5A5A5ULL;

// A NaN x fails the comparison and comes back as low, so the floor also replaces a NaN parameter.
constexpr double atLeast (double x, double low) noexcept { return x > low ? x : low; }

} // namespace

TransformerCore::TransformerCore() noexcept
{
    prepare (48000.0, 4); // the first preparation also resets
}

// Reloads the plain table row, so tolerances drawn earlier are gone and have to be drawn again
// afterwards. The explicit reset is needed because prepare keeps the signal state once the core
// has been prepared. Drive, role and the age scales stay as they were.
void TransformerCore::setModel (int model) noexcept
{
    modelIndex = model;
    p = transformerModelRow (model);
    prepare (fs, steps);
    reset();
}

// Varies the current model's row from one random stream, so the order of the draws is part of the
// result: moving or inserting one changes the values after it. Signal histories are kept, since
// the closing prepare does not reset a prepared core.
void TransformerCore::drawTolerances (std::uint64_t seed, int salt, int channel, double spread) noexcept
{
    toleranceSpread = spread;
    randomState = nonZeroOr (channelStreamSeed (seed, static_cast<std::uint32_t> (salt), static_cast<std::uint32_t> (channel)),
                             kZeroStateFallback);

    // Always from the table row, so repeated draws never accumulate.
    p = transformerModelRow (modelIndex);
    // Saved before the draw overwrites it, because the saturation thresholds must later move by
    // the same ratio.
    const double nominalSaturation = p.saturation;

    using W = TransformerToleranceWidths;
    // Scales a value around its nominal: a draw of 0.5 with spread 1 and width 0.1 multiplies by
    // 1.05. Spread 0 leaves the table value unchanged.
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
    // Drawn last and only when present, so a model without a constant cubic term does not shift
    // the other draws.
    if (p.cubicConstant != 0.0)
        draw (p.cubicConstant, W::cubicConstant);

    p.saturation = atLeast (p.saturation, 0.1);
    // Uses the floored saturation, so onset and full follow the value the core really runs with. A
    // nominal 1 drawn down to 0.05 is floored to 0.1, and both thresholds shrink to a tenth.
    const double r = p.saturation / nominalSaturation;
    p.saturationOnset *= r;
    p.saturationFull *= r;
    p.shape = atLeast (p.shape, 0.05);
    p.pinning = atLeast (p.pinning, 0.01);
    p.lowCornerHz = atLeast (p.lowCornerHz, 0.5);
    p.highCornerHz = atLeast (p.highCornerHz, 1000.0);

    prepare (fs, steps);
}

// Recomputes what depends on the rate, the sub-step count or p. It can run in mid-signal: only the
// first call resets, later ones keep the histories. Fewer than two sub-steps means one.
void TransformerCore::prepare (double sampleRate, int subSteps) noexcept
{
    const double previousRate = fs;
    fs = clampSampleRate (sampleRate);
    steps = subSteps > 1 ? subSteps : 1;
    inverseSteps = 1.0 / static_cast<double> (steps);
    // Duration of one sub-step, not of a sample: with fs at 48000 and 4 steps it is 1 / 192000 s.
    stepTime = 1.0 / (fs * static_cast<double> (steps));

    lowCornerCoefficient = cornerCoefficient (p.lowCornerHz, fs);
    fastEnergyCoefficient = cornerCoefficient (atLeast (p.fastHeatHz, 0.1), fs);
    slowEnergyCoefficient = cornerCoefficient (atLeast (p.slowHeatHz, 0.001), fs);
    updateHighCorner();

    integratorNormaliser = transformerIntegratorNormaliser (p.lowCornerHz);
    input30HzCoefficient = onePoleCoefficient (188.49555921538757, fs);
    integratorCoefficient = cornerCoefficient (p.lowCornerHz, fs);
    // Undoes the flux integrator. From flux += (h - flux) * c and Ht = n * flux follows h = (Ht -
    // (1 - c) * previous Ht) / (c * n), and this is the 1 / (c * n). It must therefore use the
    // same coefficient and normaliser as the forward path.
    inverseIntegratorGain = 1.0 / (integratorCoefficient * integratorNormaliser);

    // An empty or reversed onset-to-full range sets both thresholds to zero, which beginSample
    // reads as the low-frequency saturation being off.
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
        // Going from 48000 to 96000 with x1 = 1 and x2 = 0.5 gives x2 = 1 - 0.5 * 0.5 = 0.75,
        // halfway along the old slope. When the rate falls, the history stays as it is.
        s.x2 = s.x1 - (s.x1 - s.x2) * previousRate / fs;
        s.y2 = s.y1 - (s.y1 - s.y2) * previousRate / fs;
        // The history was edited outside the sample loop, so lanes holding a copy must reload it
        // instead of writing theirs back.
        ++stateRevision;
    }

    // evenNorm multiplies one factor and divides the other, so it cancels in their product; it
    // must not be zero.
    outputFactor = p.outputScale * p.evenNorm;
    evenFactor = p.evenScale / p.evenNorm;

    highResonance = designTransformerPeak (limitTransformerHighFrequency (p.highResonanceHz, fs),
                                           atLeast (p.highResonanceQ, 0.1), p.highResonanceGain, fs);

    // Computed from p without the age scales, so ageing is not compensated in the output level.
    levelNormaliser = transformerLevelNormaliser (p.saturation, p.shape, p.reversibility, p.reversibilityWeight);
    fieldPerInput = p.fieldScale / supply;
    // Has to follow the assignment of stepTime. Its revision increment, coming last, also covers
    // the coefficients that prepare writes directly.
    updateStepConstants();

    if (! prepared)
    {
        reset();
        prepared = true;
    }
}

// Clears the signal state only: coefficients, tolerances, drive and age scales survive. The
// stateRevision increment stops a lane copy from writing its old values over the cleared core.
void TransformerCore::reset() noexcept
{
    ++stateRevision;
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
    ++revision;
}

void TransformerCore::setDrive (double d) noexcept
{
    shapedDrive = shapeTransformerDrive (d);
    inverseDrive = 1.0 / (shapedDrive > 0.01 ? shapedDrive : 0.01);
}

// Changes under 1e-6 are ignored, which saves a filter redesign and a rebuild of the pair
// constants. The comparison is with the last applied scale, so a slow drift still takes effect
// once it adds up to that much.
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

// This scale also moves the low-frequency saturation thresholds, which beginSample multiplies by
// it directly and PairConstants stores already multiplied. The revision increment in
// updateStepConstants makes the stored ones stale.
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

// Starts from p each time, so repeated age changes do not accumulate. extraField and quiet are
// left out because beginSample sets them for each sample.
void TransformerCore::updateStepConstants() noexcept
{
    const double weight = p.reversibilityWeight;
    auto& k = stepConstants;
    k.Ms = p.saturation * saturationAge;
    k.a = p.shape * shapeAge;
    k.alpha = p.coupling;
    // The weight divides here and multiplies the reversibility below: at 0.5 the pinning doubles
    // and the reversibility halves. It must not be zero.
    k.pinning = p.pinning / weight * coercivityAge;
    k.reversibility = weight * p.reversibility * reversibilityAge;
    k.eddyLoss = p.eddyLoss;
    k.excessLoss = p.excessLoss;
    k.remanence = p.remanence * k.Ms;
    k.dt = stepTime;
    k.derive();
    ++revision;
}

void TransformerCore::designLowResonance() noexcept
{
    // Scales the peak's distance from unity rather than the gain itself: a gain of 1.5 at scale 2
    // becomes 2, and a gain of 1 stays 1 at every scale.
    const double gain = (p.lowResonanceGain - 1.0) * resonance + 1.0;
    lowResonance = designTransformerPeak (atLeast (p.lowResonanceHz, 1.0), atLeast (p.lowResonanceQ, 0.1), gain, fs);
    ++revision;
}

void TransformerCore::updateHighCorner() noexcept
{
    // The scale goes in ahead of the limit, so a corner that has been scaled up is still subject
    // to it.
    highCornerCoefficient = cornerCoefficient (limitTransformerHighFrequency (p.highCornerHz * highCorner, fs), fs);
    ++revision;
}

// A sample runs in three phases: the input side and the field, the magnetisation sub-steps (the
// one long chain, each step waiting on the last), and the output side, which nothing in the next
// sample's chain waits on. processPair runs the same phases on two cores as lanes.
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
        // lowHighPass1 was stored after the division by the drive. Multiplying by the drive, the
        // field scale and the integrator normaliser brings it back to the field units of the
        // thresholds.
        const double v = std::abs (fieldPerInput * lowHighPass1 * dr * integratorNormaliser);
        const double span = (saturationThreshold2 - saturationThreshold1) * saturationAge;
        w.sat = lowFrequencySaturation (v, saturationThreshold1 * saturationAge, span) * lowHighPass1;
    }

    const double h = fieldPerInput * dr * x;
    input30Hz += (x - input30Hz) * input30HzCoefficient;
    // The square of four times the low-passed input: 0.25 gives q = 1. It raises the cubic
    // coefficient and the even-order term's last argument in finishSample.
    w.q = 16.0 * input30Hz * input30Hz;
    slowInput += (h - slowInput) * slowInputCoefficient;

    // Flux step: the envelope that decides relaxation, then the integrated field.
    const double level = std::abs (h);
    // Rises at the attack rate and falls at the much slower release rate, so short gaps between
    // peaks do not count as quiet.
    envelope += (level - envelope) * (level > envelope ? envelopeAttack : envelopeRelease);
    flux += (h - flux) * integratorCoefficient;
    w.Ht = integratorNormaliser * flux;
    w.Hp = previousTargetField;

    // Both values hold for all sub-steps of this sample. They follow the signal, not the settings,
    // so revision does not move.
    stepConstants.extraField = 4.0 * slowInput + biasField;
    stepConstants.quiet = envelope < relaxationThreshold;
}

// Sub-step j of m: the field moves linearly from last sample's target to this one's. (j x 1/m is
// j / m to the bit for the power-of-two step counts the processor runs.)
inline void TransformerCore::magnetise (int j, SampleWork& w) noexcept
{
    // With 4 steps from 0 to 1 the fields are 0.25, 0.5, 0.75 and 1; the last sub-step lands on
    // the target from which the next sample starts.
    jilesAthertonStep (ja, stepConstants, w.Hp + static_cast<double> (j) * inverseSteps * (w.Ht - w.Hp));
}

// From the magnetisation to the output is one long chain that the rest of the channel waits on.
// Its linear parts are taken together: the DC blocker (with the output role's high-pass) is one
// product and one sum from M, the inverse integrator folds into the cubic's coefficients, and the
// two low corners, the low resonance, the high corner and the high resonance are one product and
// one sum from the even-order term, their histories summed beside the chain. The filters' states
// then follow from the same values, off the chain.
inline double TransformerCore::finishSample (SampleWork& w) noexcept
{
    const double Ht = w.Ht;
    previousTargetField = Ht;

    // The output absorbs what relaxation moved, so a relaxing core stays silent.
    if (role == 1)
        outputRoleState += ja.relaxationCorrection;
    else
        dcBlock += ja.relaxationCorrection;
    // Cleared once absorbed, or the next sample would shift the blocker's state by the same amount
    // again.
    ja.relaxationCorrection = 0.0;

    const double M = ja.M;
    const double dcKeep = 1.0 - dcCoefficient;
    double out = M, g;
    if (role == 1)
    {
        // Only the irreversible part (M - Man) is high-passed at 25 Hz.
        const double an = 0.923 * langevin (Ht, stepConstants.Ms, stepConstants.a);
        const double roleKeep = 1.0 - outputRoleCoefficient;
        const double irreversible = M - an;
        const double highPassed = (irreversible - outputRoleState) * roleKeep;
        // The expanded form of dcKeep * (out - dcBlock), with M pulled out so that only one
        // product waits on it. Any change to out below must be repeated here.
        g = (dcKeep * roleKeep) * M + dcKeep * ((an - roleKeep * (an + outputRoleState)) - dcBlock);
        outputRoleState = irreversible - highPassed;
        out = an + highPassed;
    }
    else
    {
        g = dcKeep * M - dcKeep * dcBlock;
    }
    // Since g is dcKeep * (out - dcBlock), the difference equals dcBlock + dcCoefficient * (out -
    // dcBlock), an ordinary one-pole low-pass update. The output role state and both low corners
    // use the same identity.
    dcBlock = out - g;

    // The flux output and, from it, the inverse integrator's output.
    const double K = outputFactor;
    const double inverseGain = inverseIntegratorGain;
    const double k3 = p.cubicLowFreq * w.q + p.cubicConstant;
    const double cubic = softCubic (g, k3);
    const double linear = (0.85 * K) * g + (0.15 * K) * Ht;
    const double integratorKeep = 1.0 - integratorCoefficient;
    // Equals inverseGain * (F - integratorKeep * previous F), where F is the flux output stored
    // just below. The two expressions must keep the same terms, or the inverse no longer matches
    // the integrator.
    const double vFlux = (inverseGain * (K * k3)) * cubic
                         + ((inverseGain * (0.85 * K)) * g + inverseGain * ((0.15 * K) * Ht - integratorKeep * previousFluxOutput));
    previousFluxOutput = (K * k3) * cubic + linear;
    const double y = evenOrderTerm (vFlux, K, evenFactor, p.evenAmount, 1.0 + w.q);

    // u = y / drive - sat, through the two low corners, the low resonance, the high corner and the
    // high resonance: z = gain u + the filters' histories.
    const double lowKeep = 1.0 - lowCornerCoefficient;
    const double highKeep = 1.0 - highCornerCoefficient;
    // Both histories, like the corner states used in rest, must be read before the updates further
    // down overwrite them.
    const double lowHistory = lowResonanceState.history (lowResonance);
    const double highHistory = highResonanceState.history (highResonance);
    const double gain = (lowKeep * lowKeep) * (lowResonance.b0 * (highCornerCoefficient * highResonance.b0));
    const double rest = highResonance.b0
                            * (highCornerCoefficient * (lowHistory - lowResonance.b0 * ((lowKeep * lowKeep) * lowHighPass1 + lowKeep * lowHighPass2))
                               + highKeep * highLowPass)
                        + highHistory;
    // The step-by-step filters below, solved for z. As u contains -sat, the saturation term enters
    // as -gain * sat. A change to the filter chain has to be made in gain, in rest, in the state
    // updates and in the pair constants.
    const double z = (gain * inverseDrive) * y + (rest - gain * w.sat);

    const double u = y * inverseDrive - w.sat;
    const double u1 = (u - lowHighPass1) * lowKeep;
    lowHighPass1 = u - u1;
    const double u2 = (u1 - lowHighPass2) * lowKeep;
    lowHighPass2 = u1 - u2;
    const double v = lowResonance.b0 * u2 + lowHistory;
    lowResonanceState.push (u2, v);
    highLowPass = v * highCornerCoefficient + highLowPass * highKeep;
    // Stores the z already computed above, so the recursion continues from exactly the value the
    // output uses.
    highResonanceState.push (highLowPass, z);

    // Heating: E = slow x weight + fast, taken from z^2 and the energies before this sample.
    // Capped at 1 / (3 r), E leaves a loss gain of at least 2/3 (r = 0: no cap, no loss).
    lastOutputMagnitude = std::abs (z);
    const double z2 = z * z;
    const double fastBefore = fastEnergy, slowBefore = slowEnergy;
    const double fastKeep = 1.0 - fastEnergyCoefficient, slowKeep = 1.0 - slowEnergyCoefficient;
    previousSlowEnergy = slowBefore;
    fastEnergy = z2 * fastEnergyCoefficient + fastBefore * fastKeep;
    slowEnergy = z2 * slowEnergyCoefficient + slowBefore * slowKeep;
    const double r = p.heatLoss;
    const double weightOfSample = slowEnergyCoefficient * p.slowHeatWeight + fastEnergyCoefficient;
    const double before = slowBefore * slowKeep * p.slowHeatWeight + fastBefore * fastKeep;
    // With r = 0 the division gives infinity, so the capped branch is not taken. With r = 0.5 the
    // cap is 2/3 and the gain stops at 1 - 1/3, while E = 0.2 gives 0.9.
    const double cap = 1.0 / (3.0 * r);
    const double lossGain = z2 * weightOfSample + before > cap ? 1.0 - r * cap : (1.0 - r * before) - (r * weightOfSample) * z2;

    return lossGain * (z * (p.outputGain * levelNormaliser));
}

// Advances stateRevision, so a lane copy of this core loaded earlier counts as outdated and will
// not overwrite the result.
double TransformerCore::processSample (double x) noexcept
{
    ++stateRevision;
    SampleWork w;
    beginSample (x, w);
    for (int j = 1; j <= steps; ++j)
        magnetise (j, w);
    return finishSample (w);
}

// Takes a snapshot of both cores' constants and notes the revisions it was built from; once either
// core's revision differs, the snapshot is stale.
void TransformerCore::PairConstants::rebuild (const TransformerCore& l, const TransformerCore& r) noexcept
{
    built = true;
    leftRevision = l.revision;
    rightRevision = r.revision;

    step = JilesAthertonLaneConstants::of (l.stepConstants, r.stepConstants);
    threshold1 = Lane2 (l.saturationThreshold1, r.saturationThreshold1);
    threshold2 = Lane2 (l.saturationThreshold2, r.saturationThreshold2);
    saturationTermOn = threshold2 > 0.0;
    saturationAge = Lane2 (l.saturationAge, r.saturationAge);
    integratorNormaliser = Lane2 (l.integratorNormaliser, r.integratorNormaliser);
    input30HzCoefficient = Lane2 (l.input30HzCoefficient, r.input30HzCoefficient);
    slowInputCoefficient = Lane2 (l.slowInputCoefficient, r.slowInputCoefficient);
    envelopeAttack = Lane2 (l.envelopeAttack, r.envelopeAttack);
    envelopeRelease = Lane2 (l.envelopeRelease, r.envelopeRelease);
    integratorCoefficient = Lane2 (l.integratorCoefficient, r.integratorCoefficient);
    relaxationThreshold = Lane2 (l.relaxationThreshold, r.relaxationThreshold);

    shape = Lane2 (l.stepConstants.a, r.stepConstants.a);
    outputRoleCoefficient = Lane2 (l.outputRoleCoefficient, r.outputRoleCoefficient);
    dcCoefficient = Lane2 (l.dcCoefficient, r.dcCoefficient);
    cubicLowFreq = Lane2 (l.p.cubicLowFreq, r.p.cubicLowFreq);
    cubicConstant = Lane2 (l.p.cubicConstant, r.p.cubicConstant);
    outputFactor = Lane2 (l.outputFactor, r.outputFactor);
    inverseIntegratorGain = Lane2 (l.inverseIntegratorGain, r.inverseIntegratorGain);
    evenFactor = Lane2 (l.evenFactor, r.evenFactor);
    evenAmount = Lane2 (l.p.evenAmount, r.p.evenAmount);
    lowCornerCoefficient = Lane2 (l.lowCornerCoefficient, r.lowCornerCoefficient);
    highCornerCoefficient = Lane2 (l.highCornerCoefficient, r.highCornerCoefficient);
    fastEnergyCoefficient = Lane2 (l.fastEnergyCoefficient, r.fastEnergyCoefficient);
    slowEnergyCoefficient = Lane2 (l.slowEnergyCoefficient, r.slowEnergyCoefficient);
    heatLoss = Lane2 (l.p.heatLoss, r.p.heatLoss);
    slowHeatWeight = Lane2 (l.p.slowHeatWeight, r.p.slowHeatWeight);
    outputGain = Lane2 (l.p.outputGain, r.p.outputGain);
    levelNormaliser = Lane2 (l.levelNormaliser, r.levelNormaliser);

    // The derived values keep the grouping of the single-core code. Floating-point products depend
    // on their order in the last bit, so regrouping one here could make the lanes differ from
    // processSample.
    saturationOnset = threshold1 * saturationAge;
    saturationSpan = (threshold2 - threshold1) * saturationAge;
    integratorKeep = 1.0 - integratorCoefficient;
    heatCap = 1.0 / (3.0 * heatLoss);
    outputRoleKeep = 1.0 - outputRoleCoefficient;
    dcKeep = 1.0 - dcCoefficient;
    cubicLinear = 0.85 * outputFactor;
    cubicField = 0.15 * outputFactor;
    lowCornerKeep = 1.0 - lowCornerCoefficient;
    highCornerKeep = 1.0 - highCornerCoefficient;
    fastEnergyKeep = 1.0 - fastEnergyCoefficient;
    slowEnergyKeep = 1.0 - slowEnergyCoefficient;
    heatWeightOfSample = slowEnergyCoefficient * slowHeatWeight + fastEnergyCoefficient;
    outputScale = outputGain * levelNormaliser;
    dcOutputRoleKeep = dcKeep * outputRoleKeep;
    cubicLinearOut = inverseIntegratorGain * cubicLinear;
    // Means something only where the energy exceeds heatCap. In a lane without heat loss the cap
    // is infinite and this is NaN, but no finite energy selects it.
    heatCapGain = 1.0 - heatLoss * heatCap;
    heatLossOfSample = heatLoss * heatWeightOfSample;

    lowB0 = Lane2 (l.lowResonance.b0, r.lowResonance.b0);
    lowB1 = Lane2 (l.lowResonance.b1, r.lowResonance.b1);
    lowB2 = Lane2 (l.lowResonance.b2, r.lowResonance.b2);
    lowA1 = Lane2 (l.lowResonance.a1, r.lowResonance.a1);
    lowA2 = Lane2 (l.lowResonance.a2, r.lowResonance.a2);
    highB0 = Lane2 (l.highResonance.b0, r.highResonance.b0);
    highB1 = Lane2 (l.highResonance.b1, r.highResonance.b1);
    highB2 = Lane2 (l.highResonance.b2, r.highResonance.b2);
    highA1 = Lane2 (l.highResonance.a1, r.highResonance.a1);
    highA2 = Lane2 (l.highResonance.a2, r.highResonance.a2);
    lowCornerKeepSquared = lowCornerKeep * lowCornerKeep;
    cascadeGain = lowCornerKeepSquared * (lowB0 * (highCornerCoefficient * highB0));
}

// Copies the whole running state of both cores. A new state field has to be added here, in
// storeSides and in reset, or it is lost when the lanes hand over.
void TransformerCore::PairState::load (const TransformerCore& l, const TransformerCore& r) noexcept
{
    const auto both = [&l, &r] (double TransformerCore::*field) { return Lane2 (l.*field, r.*field); };
    ja = JilesAthertonLanes::load (l.ja, r.ja);
    previousTargetField = both (&TransformerCore::previousTargetField);
    slowInput = both (&TransformerCore::slowInput);
    lowHighPass1 = both (&TransformerCore::lowHighPass1);
    lowHighPass2 = both (&TransformerCore::lowHighPass2);
    highLowPass = both (&TransformerCore::highLowPass);
    input30Hz = both (&TransformerCore::input30Hz);
    flux = both (&TransformerCore::flux);
    previousFluxOutput = both (&TransformerCore::previousFluxOutput);
    dcBlock = both (&TransformerCore::dcBlock);
    outputRoleState = both (&TransformerCore::outputRoleState);
    previousSlowEnergy = both (&TransformerCore::previousSlowEnergy);
    lastOutputMagnitude = both (&TransformerCore::lastOutputMagnitude);
    fastEnergy = both (&TransformerCore::fastEnergy);
    slowEnergy = both (&TransformerCore::slowEnergy);
    envelope = both (&TransformerCore::envelope);
    lowResonance = BiquadLanes::load (l.lowResonanceState, r.lowResonanceState);
    highResonance = BiquadLanes::load (l.highResonanceState, r.highResonanceState);
    // The stored counters mark the core states this copy was taken from, which takeOver compares
    // later.
    leftRevision = l.stateRevision;
    rightRevision = r.stateRevision;
}

// Writes both sides without looking at the revisions, so changes made to the cores since load are
// overwritten.
void TransformerCore::PairState::store (TransformerCore& l, TransformerCore& r) const noexcept
{
    storeSides (l, r, true, true);
}

// If the right core was reset since the load, its counter has moved: only the left core receives
// lane values, then both are loaded afresh. The counters are plain numbers, so l and r must be the
// cores loaded before.
void TransformerCore::PairState::takeOver (TransformerCore& l, TransformerCore& r) noexcept
{
    // The side whose core has not moved keeps what the lanes hold; the other starts from its core.
    storeSides (l, r, leftRevision == l.stateRevision, rightRevision == r.stateRevision);
    load (l, r);
}

void TransformerCore::PairState::storeSides (TransformerCore& l, TransformerCore& r, bool leftSide, bool rightSide) const noexcept
{
    const auto keep = [&] (double TransformerCore::*field, Lane2 value) {
        if (leftSide)
            l.*field = value.left();
        if (rightSide)
            r.*field = value.right();
    };
    // The lane store writes both sides at once, so it goes to copies, of which only the chosen
    // sides are kept. Starting from the cores' own state preserves whatever the lanes do not
    // write.
    JilesAthertonState jaLeft = l.ja, jaRight = r.ja;
    ja.store (jaLeft, jaRight);
    if (leftSide)
        l.ja = jaLeft;
    if (rightSide)
        r.ja = jaRight;
    keep (&TransformerCore::previousTargetField, previousTargetField);
    keep (&TransformerCore::slowInput, slowInput);
    keep (&TransformerCore::lowHighPass1, lowHighPass1);
    keep (&TransformerCore::lowHighPass2, lowHighPass2);
    keep (&TransformerCore::highLowPass, highLowPass);
    keep (&TransformerCore::input30Hz, input30Hz);
    keep (&TransformerCore::flux, flux);
    keep (&TransformerCore::previousFluxOutput, previousFluxOutput);
    keep (&TransformerCore::dcBlock, dcBlock);
    keep (&TransformerCore::outputRoleState, outputRoleState);
    keep (&TransformerCore::previousSlowEnergy, previousSlowEnergy);
    keep (&TransformerCore::lastOutputMagnitude, lastOutputMagnitude);
    keep (&TransformerCore::fastEnergy, fastEnergy);
    keep (&TransformerCore::slowEnergy, slowEnergy);
    keep (&TransformerCore::envelope, envelope);
    // The filter histories take the same detour through copies, so an unchosen side stays
    // untouched.
    BiquadState lowLeft = l.lowResonanceState, lowRight = r.lowResonanceState;
    BiquadState highLeft = l.highResonanceState, highRight = r.highResonanceState;
    lowResonance.store (lowLeft, lowRight);
    highResonance.store (highLeft, highRight);
    if (leftSide)
    {
        l.lowResonanceState = lowLeft;
        l.highResonanceState = highLeft;
    }
    if (rightSide)
    {
        r.lowResonanceState = lowRight;
        r.highResonanceState = highRight;
    }
}

// Runs one sample on both cores, replacing the inputs with the outputs. The loop uses the left
// core's step count for both, so the counts must be equal. The caller keeps c and s between
// samples and brings the cores up to date with store or takeOver.
VELMAR_DISPATCH
void TransformerCore::processPair (TransformerCore& l, TransformerCore& r, PairConstants& c, PairState& s,
                                   double& xLeft, double& xRight) noexcept
{
    PairWork w;
    beginPair (l, r, c, s, xLeft, xRight, w);
    for (int j = 1; j <= l.steps; ++j)
        subStepPair (l, r, c, s, w, j);
    finishPair (l, c, s, w, xLeft, xRight);
}

// Stands alone for a single sample: it loads and stores the full state of both cores every time, a
// cost the overload with kept constants and state avoids.
void TransformerCore::processPair (TransformerCore& left, TransformerCore& right, double& xLeft, double& xRight) noexcept
{
    // Cores that cannot share lanes run one after the other through the single-core path, each
    // with its own step count and role.
    if (! canPair (left, right))
    {
        xLeft = left.processSample (xLeft);
        xRight = right.processSample (xRight);
        return;
    }
    PairConstants constants;
    PairState state;
    state.load (left, right);
    processPair (left, right, constants, state, xLeft, xRight);
    state.store (left, right);
}

} // namespace velmar::circuits
