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
    void setNoiseEnabled (bool on) noexcept { cellLeft.noiseEnabled = cellRight.noiseEnabled = on; }
    void setNoiseGain (double g) noexcept { cellLeft.noiseGain = cellRight.noiseGain = g; }
    void setAgeing (double amount, double secondOrder, double wander) noexcept;

    double ageingAmount() const noexcept { return ageing; }
    VcaGainCell& leftCell() noexcept { return cellLeft; }
    VcaGainCell& rightCell() noexcept { return cellRight; }
    const VcaGainCell& leftCell() const noexcept { return cellLeft; }
    const VcaGainCell& rightCell() const noexcept { return cellRight; }

protected:
    void prepareCells() noexcept;
    void resetCells() noexcept;

    // Both cells at minus their channel's smoothed reduction, distorting by sag and age.
    void applyCells (double& left, double& right) noexcept;

    double ageing = 0.0;
    bool prepared = false;
    std::uint32_t salt;
    VcaGainCell cellLeft, cellRight;
};

// "SLL": a feed-forward VCA compressor with a soft rectifier and fast peak detection, acting
// through two type-1 VCA cells.
// Easy to get wrong: the cells are fed the incoming samples, not the high-passed sidechain.
class CompressorModel0 : public VcaCompressorCore
{
public:
    static constexpr bool sidechainHearsOutput = false;

    CompressorModel0() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSoft (bool soft) noexcept { setSoftKnee (soft, soft ? 5.0 : 0.0); }

    void processSample (double& left, double& right, double& gainReduction) noexcept
    {
        detect (left, right);
        applyCells (left, right);
        report (gainReduction);
    }

    void processSidechain (double left, double right, double& gainReduction) noexcept
    {
        detect (left, right);
        report (gainReduction);
    }

private:
    void detect (double left, double right) noexcept;

    EnvelopeDetector detectorLeft, detectorRight;
};

// "Amok": an RMS VCA compressor whose level blends a fast and a slow RMS detector, with a fixed
// ratio-20 peak limiter 6 dB above the threshold and a reduction-driven saturation ahead of two
// type-0 VCA cells.
// Easy to get wrong: the limiter wins only where its reduction exceeds the main one, and its two
// peak detectors keep their fixed times whatever attack and release are set.
class CompressorModel2 : public VcaCompressorCore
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

    void processSample (double& left, double& right, double& gainReduction) noexcept;
    void processSidechain (double left, double right, double& gainReduction) noexcept
    {
        detect (left, right);
        report (gainReduction);
    }

    const GainComputer& limiterComputer() const noexcept { return peakComputer; }

    bool limiter = true;

private:
    void detect (double left, double right) noexcept;
    double chooseTarget (double level, double peak) const noexcept;

    EnvelopeDetector detectorA, detectorB; // main RMS, left and right
    EnvelopeDetector detectorC, detectorD; // slow RMS, left and right
    EnvelopeDetector detectorE, detectorF; // limiter peak, left and right
    GainComputer peakComputer { 0.0, 20.0, false, 0.0 };
};

} // namespace velmar::circuits
