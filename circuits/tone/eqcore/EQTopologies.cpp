#include "circuits/tone/eqcore/EQTopologies.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits::eqcore
{

namespace
{
// Qs in the order low, mid, high, mid-low; inductances likewise.
constexpr EQTopologyConstants kPultey { "circuit-eq-pultey", { 0.9, 0.6, 0.85, 0.6 }, { 2.2, 2.5, 2.2, 2.5 },
                                        { 0.05, 0.025, 0.22 }, 0.18, true, 0, { 0.1, 0.047, 0.022, 0.047 }, 1.0 };
constexpr EQTopologyConstants kManey { "circuit-eq-maney", { 0.75, 0.45, 0.75, 0.45 }, { 2.0, 2.5, 2.0, 2.5 },
                                       { 0.075, 0.04, 0.18 }, 0.18, true, 2, { 0.15, 0.068, 0.033, 0.068 }, 1.15 };
constexpr EQTopologyConstants kNevy { "circuit-eq-nevy", { 0.8, 1.1, 0.95, 1.1 }, { 2.5, 3.0, 2.5, 3.0 },
                                      { 0.025, 0.015, 0.1 }, 0.18, true, 1, { 0.12, 0.056, 0.027, 0.056 }, 0.3 };
// No inductors: type, values and drive are the base defaults and never used.
constexpr EQTopologyConstants kSllamok { "circuit-eq-sllamok", { 0.707, 0.85, 0.707, 0.85 }, { 2.2, 2.5, 2.2, 2.5 },
                                         { 0.0, 0.0, 0.0 }, 0.18, false, 0, { 0.1, 0.047, 0.022, 0.047 }, 1.0 };
// Band order after the low shelf and the cut band.
constexpr int kAfterCut[] = { midLowBand, midBand, highBand };

constexpr EQTopologyConstants kApy { "circuit-eq-apy", { 0.6, 0.62, 0.6, 0.62 }, { 1.6, 1.8, 1.6, 1.8 },
                                     { 0.018, 0.012, 0.08 }, 0.8, true, 1, { 0.1, 0.068, 0.033, 0.047 }, 0.28 };
} // namespace

ManeyEQ::ManeyEQ() noexcept : StandardEQTopology (kManey) {}
NevyEQ::NevyEQ() noexcept : StandardEQTopology (kNevy) {}
SllamokEQ::SllamokEQ() noexcept : StandardEQTopology (kSllamok) {}
ApyEQ::ApyEQ() noexcept : StandardEQTopology (kApy) {}

//==============================================================================
PulteyEQ::PulteyEQ() noexcept : EQTopologyBase (kPultey)
{
    for (auto& c : cutBands)
    {
        c.type = EqBand::lowShelf;
        c.frequency = 1000.0;
        c.gainDb = 0.0;
        c.q = 0.707;
        designEqBand (c);
    }
}

void PulteyEQ::prepare (double sampleRate) noexcept
{
    const bool first = prepareBands (sampleRate);

    for (auto& c : cutBands)
    {
        c.sampleRate = rate;
        designEqBand (c);
    }
    // From the cut actually set, so a re-preparation keeps the cut band's shape.
    setCutQ (cutGain());

    if (first)
    {
        resetState();
        setPrepared();
    }
}

void PulteyEQ::resetState() noexcept
{
    EQTopologyBase::resetState();
    for (auto& c : cutBands)
        c.clearState();
}

void PulteyEQ::setLowFrequency (double hz) noexcept
{
    EQTopologyBase::setLowFrequency (hz);
    for (auto& c : cutBands)
        setEqBandFrequency (c, hz);
}

void PulteyEQ::storeLowGain (double dB) noexcept
{
    const double boost = std::clamp (std::max (dB, 0.0), -24.0, 24.0);
    const double cut = std::clamp (std::min (dB, 0.0), -24.0, 24.0);
    storeBandGain (lowBand, boost);
    for (auto& c : cutBands)
        c.gainDb = cut;
    // The low inductor follows whichever of boost and cut is larger.
    setDriveGain (lowBand, std::abs (cut) > boost ? cut : boost);
}

void PulteyEQ::setLowGain (double dB) noexcept
{
    storeLowGain (dB);
    applyBandQs();
    setCutQ (cutGain());
}

void PulteyEQ::setGains (double high, double mid, double low, double midLow) noexcept
{
    storeBandGain (highBand, high);
    storeBandGain (midBand, mid);
    storeLowGain (low);
    storeBandGain (midLowBand, midLow);
    applyBandQs();
    setCutQ (cutGain());
}

void PulteyEQ::setSharp (bool newSharp) noexcept
{
    if (newSharp == isSharp())
        return;
    EQTopologyBase::setSharp (newSharp);
    setCutQ (cutGain());
}

void PulteyEQ::setCutQ (double cutDb) noexcept
{
    const double depth = std::abs (cutDb);
    const double q = std::clamp (isSharp() ? 3.0 + 0.09 * depth : 1.5 + 0.045 * depth, 0.1, 10.0);
    for (auto& c : cutBands)
    {
        c.q = q;
        designEqBand (c);
    }
}

void PulteyEQ::processSample (double& left, double& right) noexcept
{
    if (! inductorsOn) // not prepared yet: the cores have no type
    {
        left = processEqBand (records[recordOf (lowBand, 0)], left);
        right = processEqBand (records[recordOf (lowBand, 1)], right);
        left = processEqBand (cutBands[0], left);
        right = processEqBand (cutBands[1], right);
        for (int band : kAfterCut)
        {
            left = processEqBand (records[static_cast<std::size_t> (recordOf (band, 0))], left);
            right = processEqBand (records[static_cast<std::size_t> (recordOf (band, 1))], right);
        }
        return;
    }

    const double level = 0.16 * 0.05 * supplyFactor + 0.02;

    left = inductorBandSample (recordOf (lowBand, 0), left, level);
    right = inductorBandSample (recordOf (lowBand, 1), right, level);
    left = processEqBand (cutBands[0], left);
    right = processEqBand (cutBands[1], right);
    left = inductorBandSample (recordOf (midLowBand, 0), left, level);
    right = inductorBandSample (recordOf (midLowBand, 1), right, level);
    left = inductorBandSample (recordOf (midBand, 0), left, level);
    right = inductorBandSample (recordOf (midBand, 1), right, level);
    left = inductorBandSample (recordOf (highBand, 0), left, level);
    right = inductorBandSample (recordOf (highBand, 1), right, level);

    if (advanceRetune())
    {
        // The cut band sits on the low inductor too.
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            const double f = lastRetuned[static_cast<std::size_t> (recordOf (lowBand, static_cast<int> (channel)))];
            if (f != cutBands[channel].frequency)
                setEqBandFrequency (cutBands[channel], f);
        }
    }
}

} // namespace velmar::circuits::eqcore
