#pragma once

// The transformer pair's per-sample kernels, for the files that run them sample by sample
// (TransformerCore's processPair and TransformerStage's phases): included there, they are compiled
// into each version of their callers rather than called through another dispatched function per
// phase.

#include "circuits/magnetics/TransformerCore.h"

namespace velmar::circuits
{

// processSample for two cores, phase by phase and operation by operation (see beginSample,
// magnetise and finishSample for the reasons), on the state held as lanes. The runaway guard and
// the low-frequency saturation term read what the last output side left, and only the output
// side uses them, so they run there: the input side and the sub-steps of a sample never wait on
// the last sample's output side.
VELMAR_KERNEL_INLINE void TransformerCore::beginPair (TransformerCore& l, TransformerCore& r, PairConstants& c, PairState& s,
                                                       double xLeft, double xRight, PairWork& w) noexcept
{
    c.refresh (l, r);
    const auto both = [&l, &r] (double TransformerCore::*field) { return Lane2 (l.*field, r.*field); };

    const Lane2 x (xLeft, xRight);
    const Lane2 drive = both (&TransformerCore::shapedDrive);
    w.drive = select (drive > 0.01, drive, Lane2::broadcast (0.01));
    w.fieldPerInput = both (&TransformerCore::fieldPerInput);
    w.inverseDrive = both (&TransformerCore::inverseDrive);

    const Lane2 h = w.fieldPerInput * w.drive * x;
    s.input30Hz += (x - s.input30Hz) * c.input30HzCoefficient;
    w.q = 16.0 * s.input30Hz * s.input30Hz;
    s.slowInput += (h - s.slowInput) * c.slowInputCoefficient;

    const Lane2 level = abs (h);
    s.envelope += (level - s.envelope) * select (level > s.envelope, c.envelopeAttack, c.envelopeRelease);
    s.flux += (h - s.flux) * c.integratorCoefficient;
    w.Ht = c.integratorNormaliser * s.flux;
    w.Hp = s.previousTargetField;
    s.previousTargetField = w.Ht;

    c.step.extraField = 4.0 * s.slowInput + both (&TransformerCore::biasField);
    c.step.quiet = s.envelope < c.relaxationThreshold;
    w.span = w.Ht - w.Hp;
}

VELMAR_KERNEL_INLINE void TransformerCore::subStepPair (TransformerCore& l, TransformerCore& r, const PairConstants& c,
                                                         PairState& s, PairWork& w, int j) noexcept
{
    jilesAthertonStep (s.ja, c.step, w.Hp + (static_cast<double> (j) * l.inverseSteps) * w.span);
    if (j == l.steps)
    {
        w.M = s.ja.M;
        l.ja.M = w.M.left(); // magnetisation() stays current while the rest of the state is held here
        r.ja.M = w.M.right();
        w.relaxationCorrection = s.ja.relaxationCorrection;
        s.ja.relaxationCorrection = Lane2();
    }
}

VELMAR_KERNEL_INLINE void TransformerCore::magnetisePair (TransformerCore& l, TransformerCore& r, const PairConstants& c,
                                                           PairState& s, PairWork& w, int first, int last) noexcept
{
    for (int j = first; j <= last; ++j)
        subStepPair (l, r, c, s, w, j);
}

VELMAR_KERNEL_INLINE void TransformerCore::finishPair (const TransformerCore& l, const PairConstants& c, PairState& s,
                                                        const PairWork& w, double& yLeft, double& yRight) noexcept
{
    // One runaway output must not heat the core for seconds.
    const LaneMask runaway = s.lastOutputMagnitude > 10.0;
    if (runaway.any())
    {
        s.slowEnergy = select (runaway, s.previousSlowEnergy, s.slowEnergy);
        s.fastEnergy = select (runaway, select (s.fastEnergy < 1e6, s.fastEnergy, Lane2::broadcast (1e6)), s.fastEnergy);
    }

    Lane2 sat;
    if (c.saturationTermOn.any())
    {
        const Lane2 v = abs (w.fieldPerInput * s.lowHighPass1 * w.drive * c.integratorNormaliser);
        sat = keepWhere (c.saturationTermOn, lowFrequencySaturation (v, c.saturationOnset, c.saturationSpan) * s.lowHighPass1);
    }

    const Lane2 M = w.M;
    const Lane2 Ht = w.Ht;
    Lane2 out = M, g;
    if (l.role == 1)
    {
        s.outputRoleState += w.relaxationCorrection;
        const Lane2 an = 0.923 * langevin (Ht, c.step.Ms, c.shape);
        const Lane2 irreversible = M - an;
        const Lane2 highPassed = (irreversible - s.outputRoleState) * c.outputRoleKeep;
        g = c.dcOutputRoleKeep * M + c.dcKeep * ((an - c.outputRoleKeep * (an + s.outputRoleState)) - s.dcBlock);
        s.outputRoleState = irreversible - highPassed;
        out = an + highPassed;
    }
    else
    {
        s.dcBlock += w.relaxationCorrection;
        g = c.dcKeep * M - c.dcKeep * s.dcBlock;
    }
    s.dcBlock = out - g;

    const Lane2 q = w.q;
    const Lane2 k3 = c.cubicLowFreq * q + c.cubicConstant;
    const Lane2 cubic = softCubic (g, k3);
    const Lane2 linear = c.cubicLinear * g + c.cubicField * Ht;
    const Lane2 vFlux = (c.inverseIntegratorGain * (c.outputFactor * k3)) * cubic
                        + (c.cubicLinearOut * g + c.inverseIntegratorGain * (c.cubicField * Ht - c.integratorKeep * s.previousFluxOutput));
    s.previousFluxOutput = (c.outputFactor * k3) * cubic + linear;
    const Lane2 y = evenOrderTerm (vFlux, c.outputFactor, c.evenFactor, c.evenAmount, 1.0 + q);

    const Lane2 lowHistory = s.lowResonance.history (c.lowB1, c.lowB2, c.lowA1, c.lowA2);
    const Lane2 highHistory = s.highResonance.history (c.highB1, c.highB2, c.highA1, c.highA2);
    const Lane2 rest = c.highB0
                           * (c.highCornerCoefficient * (lowHistory - c.lowB0 * (c.lowCornerKeepSquared * s.lowHighPass1 + c.lowCornerKeep * s.lowHighPass2))
                              + c.highCornerKeep * s.highLowPass)
                       + highHistory;
    const Lane2 z = (c.cascadeGain * w.inverseDrive) * y + (rest - c.cascadeGain * sat);

    const Lane2 u = y * w.inverseDrive - sat;
    const Lane2 u1 = (u - s.lowHighPass1) * c.lowCornerKeep;
    s.lowHighPass1 = u - u1;
    const Lane2 u2 = (u1 - s.lowHighPass2) * c.lowCornerKeep;
    s.lowHighPass2 = u1 - u2;
    const Lane2 v = c.lowB0 * u2 + lowHistory;
    s.lowResonance.push (u2, v);
    s.highLowPass = v * c.highCornerCoefficient + s.highLowPass * c.highCornerKeep;
    s.highResonance.push (s.highLowPass, z);

    s.lastOutputMagnitude = abs (z);
    const Lane2 z2 = z * z;
    const Lane2 fastBefore = s.fastEnergy, slowBefore = s.slowEnergy;
    s.previousSlowEnergy = slowBefore;
    s.fastEnergy = z2 * c.fastEnergyCoefficient + fastBefore * c.fastEnergyKeep;
    s.slowEnergy = z2 * c.slowEnergyCoefficient + slowBefore * c.slowEnergyKeep;
    const Lane2 before = slowBefore * c.slowEnergyKeep * c.slowHeatWeight + fastBefore * c.fastEnergyKeep;
    const Lane2 lossGain = select (z2 * c.heatWeightOfSample + before > c.heatCap, c.heatCapGain,
                                  (1.0 - c.heatLoss * before) - c.heatLossOfSample * z2);

    const Lane2 result = lossGain * (z * c.outputScale);
    yLeft = result.left();
    yRight = result.right();
}

} // namespace velmar::circuits
