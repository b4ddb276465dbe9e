#pragma once

#include "circuits/CompressorModels.h"
#include "circuits/VcaGainCell.h"

#include <cstdint>

namespace velmar::circuits
{

// "SLL": a feed-forward VCA compressor with a soft rectifier and fast peak detection, acting
// through two type-1 VCA cells.
// Easy to get wrong: the cells are fed the incoming samples, not the high-passed sidechain, and
// the VCA distortion amount is refreshed every sample from the sag factor and the ageing amount.
class CompressorModel0
{
public:
    CompressorModel0() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setThreshold (double dB) noexcept;
    void setRatio (double ratio) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSidechainHighPass (double hz) noexcept;
    void setSoft (bool soft) noexcept;

    void setNoiseEnabled (bool on) noexcept;
    void setNoiseGain (double g) noexcept;
    void setAgeing (double amount, double secondOrder, double wander) noexcept;

    void processSample (double& left, double& right, double& gainReduction) noexcept;

    double gainReduction() const noexcept { return overallReduction; }
    double leftGainReduction() const noexcept { return reportedLeft; }
    double rightGainReduction() const noexcept { return reportedRight; }
    void clearReportedReductions() noexcept { reportedLeft = reportedRight = 0.0; }

    double attackSetting() const noexcept { return attack; }
    double releaseSetting() const noexcept { return release; }
    double getSampleRate() const noexcept { return sampleRate; }
    double ageingAmount() const noexcept { return ageing; }
    const GainComputer& computer() const noexcept { return gainComputer; }
    VcaGainCell& leftCell() noexcept { return cellLeft; }
    VcaGainCell& rightCell() noexcept { return cellRight; }
    const VcaGainCell& leftCell() const noexcept { return cellLeft; }
    const VcaGainCell& rightCell() const noexcept { return cellRight; }

    bool link = true;
    double sagFactor = 1.0;

private:
    void updateGainSmoothing() noexcept;

    double ageing = 0.0;
    double sampleRate = 48000.0;
    bool prepared = false;
    SidechainHighPass sidechainLeft, sidechainRight;
    EnvelopeDetector detectorLeft, detectorRight;
    GainComputer gainComputer { -6.0, 4.0, true, 5.0 };
    VcaGainCell cellLeft, cellRight;
    double overallReduction = 0.0;
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    double reportedLeft = 0.0, reportedRight = 0.0;
    double attack = 1.0;
    double release = 200.0;
    double gainSmoothing = 0.0;
};

// "Amok": an RMS VCA compressor whose level blends a fast and a slow RMS detector, with a fixed
// ratio-20 peak limiter 6 dB above the threshold and a reduction-driven saturation ahead of two
// type-0 VCA cells.
// Easy to get wrong: the limiter wins only where its reduction exceeds the main one, and its two
// peak detectors keep their fixed times whatever attack and release are set.
class CompressorModel2
{
public:
    CompressorModel2() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setThreshold (double dB) noexcept;
    void setRatio (double ratio) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSidechainHighPass (double hz) noexcept;
    void setSoft (bool soft) noexcept;
    void setLimiter (bool on) noexcept { limiter = on; }

    void setNoiseEnabled (bool on) noexcept;
    void setNoiseGain (double g) noexcept;
    void setAgeing (double amount, double secondOrder, double wander) noexcept;

    void processSample (double& left, double& right, double& gainReduction) noexcept;

    double gainReduction() const noexcept { return overallReduction; }
    double leftGainReduction() const noexcept { return reportedLeft; }
    double rightGainReduction() const noexcept { return reportedRight; }
    void clearReportedReductions() noexcept { reportedLeft = reportedRight = 0.0; }

    double attackSetting() const noexcept { return attack; }
    double releaseSetting() const noexcept { return release; }
    double getSampleRate() const noexcept { return sampleRate; }
    double ageingAmount() const noexcept { return ageing; }
    const GainComputer& computer() const noexcept { return mainComputer; }
    const GainComputer& limiterComputer() const noexcept { return peakComputer; }
    VcaGainCell& leftCell() noexcept { return cellLeft; }
    VcaGainCell& rightCell() noexcept { return cellRight; }
    const VcaGainCell& leftCell() const noexcept { return cellLeft; }
    const VcaGainCell& rightCell() const noexcept { return cellRight; }

    bool link = true;
    bool limiter = true;
    double sagFactor = 1.0;

private:
    void updateGainSmoothing() noexcept;
    double chooseTarget (double level, double peak) const noexcept;

    double ageing = 0.0;
    double sampleRate = 48000.0;
    bool prepared = false;
    SidechainHighPass sidechainLeft, sidechainRight;
    EnvelopeDetector detectorA, detectorB; // main RMS, left and right
    EnvelopeDetector detectorC, detectorD; // slow RMS, left and right
    EnvelopeDetector detectorE, detectorF; // limiter peak, left and right
    GainComputer mainComputer { -6.0, 4.0, true, 8.0 };
    GainComputer peakComputer { 0.0, 20.0, false, 0.0 };
    VcaGainCell cellLeft, cellRight;
    double overallReduction = 0.0;
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    double reportedLeft = 0.0, reportedRight = 0.0;
    double attack = 10.0;
    double release = 300.0; // the setting whose mapping gives the default detector releases
    double gainSmoothing = 0.0;
};

} // namespace velmar::circuits
