#pragma once

#include "circuits/dynamics/CompressorModels.h"
#include "circuits/dynamics/VcaGainCell.h"

#include <cstdint>

namespace velmar::circuits
{

// What the two VCA models add to the common core: a pair of VCA cells of one type, seeded with the
// model's salt, carrying the device age and the noise switch.
// Easy to get wrong: the cells' distortion amount is refreshed every sample from the sag factor and
// the ageing amount, and seeding the cells clears their ageing amounts (the owner re-applies them).
struct VcaCompressorCore : CompressorModelCore
{
    VcaCompressorCore (int cellType, std::uint32_t cellSalt, double attackMs, double releaseMs, GainComputer computer) noexcept;

    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;
    void setNoiseEnabled (bool on) noexcept { vcaCells.noiseEnabled = on; }
    void setNoiseGain (double g) noexcept { vcaCells.noiseGain = g; }
    void setAgeing (double amount, double secondOrder, double wander) noexcept;

    double ageingAmount() const noexcept { return ageing; }
    VcaGainCellPair& cells() noexcept { return vcaCells; }
    const VcaGainCellPair& cells() const noexcept { return vcaCells; }

protected:
    void prepareCells() noexcept;
    void resetCells() noexcept;

    // Both cells at minus their channel's smoothed reduction, distorting by sag and age.
    VELMAR_KERNEL_INLINE Lane2 applyCells (Lane2 x) noexcept
    {
        // A sagging rail (sag factor above 1) and ageing make the cells distort more.
        vcaCells.setDistortionAmount (clampTo (clampTo (sagFactor - 1.0, 0.0, 0.2) + ageing, 0.0, 0.32));
        vcaCells.setGainDb (-smoothedPair());
        return vcaCells.processSample (x);
    }

    double ageing = 0.0;
    bool prepared = false;
    std::uint32_t salt;
    VcaGainCellPair vcaCells;
};

// "SLL": a feed-forward VCA compressor with a soft rectifier and fast peak detection, acting
// through two type-1 VCA cells.
// Easy to get wrong: the cells are fed the incoming samples, not the high-passed sidechain.
class CompressorModel0 : public VcaCompressorCore, public PlainSampleCalls<CompressorModel0>
{
public:
    static constexpr bool sidechainHearsOutput = false;

    CompressorModel0() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (soft, soft ? 5.0 : 0.0); }

    VELMAR_KERNEL_INLINE void processSample (Lane2& io, double& gainReduction) noexcept
    {
        detect (io);
        io = applyCells (io);
        report (gainReduction);
    }

    void processSidechain (Lane2 in, double& gainReduction) noexcept
    {
        detect (in);
        report (gainReduction);
    }

    using PlainSampleCalls::processSample;
    using PlainSampleCalls::processSidechain;

private:
    // Soft rectifier: |h| - 0.0075 above 0.015, h^2 / 0.03 below; equal value and slope at 0.015.
    static Lane2 softRectify (Lane2 h) noexcept
    {
        const Lane2 a = abs (h);
        return select (a >= 0.015, a - 0.0075, (h * h) * 33.333333333333336);
    }

    void detect (Lane2 in) noexcept
    {
        const Lane2 envelope = detectors.processPeak (softRectify (sidechain.process (in)));
        if (link)
            followLinked (reductionAtLevel (mainComputer, largerLane (envelope)));
        else
        {
            const Lane2 target = reductionAtLevel (mainComputer, envelope);
            followUnlinked (target.left(), target.right());
        }
    }

    EnvelopeDetectorPair detectors;
};

// "Amok": an RMS VCA compressor whose level blends a fast and a slow RMS detector, with a fixed
// ratio-20 peak limiter 6 dB above the threshold and a reduction-driven saturation ahead of two
// type-0 VCA cells.
// Easy to get wrong: the limiter wins only where its reduction exceeds the main one, and its two
// peak detectors keep their fixed times whatever attack and release are set.
class CompressorModel2 : public VcaCompressorCore, public PlainSampleCalls<CompressorModel2>
{
public:
    static constexpr bool sidechainHearsOutput = false;

    CompressorModel2() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setThreshold (double dB) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (soft, soft ? 8.0 : 0.0); }
    void setLimiter (bool on) noexcept { limiter = on; }

    void processSample (Lane2& io, double& gainReduction) noexcept;
    void processSidechain (Lane2 in, double& gainReduction) noexcept
    {
        detect (in);
        report (gainReduction);
    }

    using PlainSampleCalls::processSample;
    using PlainSampleCalls::processSidechain;

    const GainComputer& limiterComputer() const noexcept { return peakComputer; }

    bool limiter = true;

private:
    void detect (Lane2 in) noexcept;
    double chooseTarget (double level, double peak) const noexcept;
    Lane2 chooseTarget (Lane2 level, Lane2 peak) const noexcept;

    // Reduction-driven saturation ahead of the cells; untouched below 0.1 dB of reduction.
    static Lane2 saturate (Lane2 x, Lane2 reductionDb, double sag) noexcept;

    EnvelopeDetectorPair mainDetectors; // RMS: A left, B right
    EnvelopeDetectorPair slowDetectors; // RMS: C left, D right
    EnvelopeDetectorPair peakDetectors; // limiter peak: E left, F right
    GainComputer peakComputer { 0.0, 20.0, false, 0.0 };
};

//==============================================================================
// The per-sample paths, here so the stages that run them can inline them.

inline Lane2 CompressorModel2::saturate (Lane2 x, Lane2 reductionDb, double sag) noexcept
{
    const LaneMask active = reductionDb >= 0.1;
    if (! active.any())
        return x;
    const Lane2 k = clampOrdered (0.1 * reductionDb, 0.0, 1.5);
    const Lane2 k2 = k * k;
    const Lane2 bent = (x + (((k2 * 0.006) * sag) * x) * abs (x)) - ((((k2 * 0.0017) * sag) * x) * x) * x;
    return select (active, bent, x);
}

inline double CompressorModel2::chooseTarget (double level, double peak) const noexcept
{
    const double mainTarget = reductionAtLevel (mainComputer, level);
    const double limiterTarget = reductionAtLevel (peakComputer, peak);
    return limiter && limiterTarget > mainTarget ? limiterTarget : mainTarget;
}

inline Lane2 CompressorModel2::chooseTarget (Lane2 level, Lane2 peak) const noexcept
{
    const Lane2 mainTarget = reductionAtLevel (mainComputer, level);
    if (! limiter)
        return mainTarget;
    const Lane2 limiterTarget = reductionAtLevel (peakComputer, peak);
    return maxOf (limiterTarget, mainTarget);
}

inline void CompressorModel2::detect (Lane2 in) noexcept
{
    // Per channel e (left) and f (right): the main and slow RMS detectors and the limiter's peak.
    const Lane2 rectified = abs (sidechain.process (in));
    const Lane2 main = mainDetectors.processRms (rectified);
    const Lane2 slow = slowDetectors.processRms (rectified);
    const Lane2 peak = peakDetectors.processPeak (rectified);

    if (link)
    {
        const double m = largerLane (main);
        const double blended = 0.6 * largerLane (slow) + 0.4 * m;
        followLinked (chooseTarget (blended > m ? blended : m, largerLane (peak)));
    }
    else
    {
        // 0.4 A + 0.6 C on the left, 0.6 D + 0.4 B on the right (the sum is the same either way round).
        const Lane2 blended = 0.4 * main + 0.6 * slow;
        const Lane2 target = chooseTarget (maxOf (blended, main), peak);
        followUnlinked (target.left(), target.right());
    }
}

VELMAR_KERNEL_INLINE void CompressorModel2::processSample (Lane2& io, double& reduction) noexcept
{
    detect (io);
    io = applyCells (saturate (io, smoothedPair(), sagFactor));
    report (reduction);
}

} // namespace velmar::circuits
