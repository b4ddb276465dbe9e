/*
 * Supplies the constants that set the five equaliser designs apart, and the processing of the one
 * design with an extra band. Four of them only hand their constants to the shared body. PulteyEQ
 * splits the low gain into a boost for the low shelf and a cut for the band run right after it,
 * whose settings sit in per-channel records while the lanes process the audio. Its gain setters
 * store first and then call applyBandQs and setCutQ, which redesign; a stored gain is not heard
 * before that.
 */
#include "circuits/tone/eqcore/EQTopologies.h"
#include "circuits/core/Dispatch.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits::eqcore
{

namespace
{
// Qs in the order low, mid, high, mid-low; inductances likewise.
constexpr EQTopologyConstants kPultey { "circuit-eq-pultey", { 0.9, 0.6, 0.85, 0.6 }, { 2.2, 2.5, 2.2, 2.5 },
                                        { 0.05, 0.025, 0.22 }, 0.18, true, 0, { 0.1, 0.047, 0.022, 0.047 }, 1.0 };
// At +12 dB the low Q becomes 0.75 x (1 + 12 / 6 x 0.18) = 1.02. The first nonlinearity gives a
// drive level of 0.16 x 0.075 + 0.02 = 0.032 at a supply factor of 1.
constexpr EQTopologyConstants kManey { "circuit-eq-maney", { 0.75, 0.45, 0.75, 0.45 }, { 2.0, 2.5, 2.0, 2.5 },
                                       { 0.075, 0.04, 0.18 }, 0.18, true, 2, { 0.15, 0.068, 0.033, 0.068 }, 1.15 };
constexpr EQTopologyConstants kNevy { "circuit-eq-nevy", { 0.8, 1.1, 0.95, 1.1 }, { 2.5, 3.0, 2.5, 3.0 },
                                      { 0.025, 0.015, 0.1 }, 0.18, true, 1, { 0.12, 0.056, 0.027, 0.056 }, 0.3 };
// No inductors: type, values and drive are the base defaults and never used.
constexpr EQTopologyConstants kSllamok { "circuit-eq-sllamok", { 0.707, 0.85, 0.707, 0.85 }, { 2.2, 2.5, 2.2, 2.5 },
                                         { 0.0, 0.0, 0.0 }, 0.18, false, 0, { 0.1, 0.047, 0.022, 0.047 }, 1.0 };
// Band order after the low shelf and the cut band.
constexpr int kAfterCut[] = { midLowBand, midBand, highBand };

// The first nonlinearity only has to exceed 1e-6 to switch the Q coupling on; its size does not
// scale the Q. At 12 dB the mid Q goes from 0.62 to 0.62 x (1 + 2 x 0.8) = 1.612.
constexpr EQTopologyConstants kApy { "circuit-eq-apy", { 0.6, 0.62, 0.6, 0.62 }, { 1.6, 1.8, 1.6, 1.8 },
                                     { 0.018, 0.012, 0.08 }, 0.8, true, 1, { 0.1, 0.068, 0.033, 0.047 }, 0.28 };
} // namespace

ManeyEQ::ManeyEQ() noexcept : StandardEQTopology (kManey) {}
NevyEQ::NevyEQ() noexcept : StandardEQTopology (kNevy) {}
// Without inductors the base's process takes its short path and never retunes, and the zero first
// nonlinearity disables the Q coupling whatever gainQCoupling says.
SllamokEQ::SllamokEQ() noexcept : StandardEQTopology (kSllamok) {}
ApyEQ::ApyEQ() noexcept : StandardEQTopology (kApy) {}

//==============================================================================
PulteyEQ::PulteyEQ() noexcept : EQTopologyBase (kPultey)
{
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        auto& c = cutBands[channel];
        c.type = EqBand::lowShelf;
        c.frequency = 1000.0;
        c.gainDb = 0.0;
        // Holds until the first setCutQ: with no cut, prepare turns it into 1.5, or 3 when sharp.
        c.q = 0.707;
        designCut (channel);
    }
}

// process reads only the lanes, so a design left in the record alone would not be heard.
void PulteyEQ::designCut (std::size_t channel) noexcept
{
    designEqBand (cutBands[channel]);
    cutLanes.take (static_cast<int> (channel), cutBands[channel]);
}

void PulteyEQ::prepare (double sampleRate) noexcept
{
    const bool first = prepareBands (sampleRate);

    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        // Uses the base's rate, which prepareBands has just set and floored at 1000 Hz, so the cut
        // band and the shelf share one rate.
        cutBands[channel].sampleRate = rate;
        designCut (channel);
    }
    // From the cut actually set, so a re-preparation keeps the cut band's shape.
    setCutQ (cutGain());

    // A later preparation keeps the filter states and the cores. The reset comes after
    // prepareBands because it needs inductorsOn and the nominal inductances.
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
    cutLanes.clearState();
}

void PulteyEQ::setLowFrequency (double hz) noexcept
{
    EQTopologyBase::setLowFrequency (hz);
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        setEqBandFrequency (cutBands[channel], hz);
        cutLanes.take (static_cast<int> (channel), cutBands[channel]);
    }
}

void PulteyEQ::storeLowGain (double dB) noexcept
{
    // Exactly one side can be nonzero: -6 dB gives boost 0 and cut -6, +6 dB gives boost 6 and cut
    // 0. A cut therefore leaves the low shelf flat and at its uncoupled Q.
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
    // Must come before setCutQ, which picks its formula by isSharp().
    EQTopologyBase::setSharp (newSharp);
    setCutQ (cutGain());
}

void PulteyEQ::setCutQ (double cutDb) noexcept
{
    // A cut of -12 dB gives 1.5 + 0.54 = 2.04, or 3 + 1.08 = 4.08 when sharp. The design below
    // also carries a newly stored cut gain to the lanes, so it is needed even if the Q stays the
    // same.
    const double depth = std::abs (cutDb);
    const double q = std::clamp (isSharp() ? 3.0 + 0.09 * depth : 1.5 + 0.045 * depth, 0.1, 10.0);
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        cutBands[channel].q = q;
        designCut (channel);
    }
}

VELMAR_DISPATCH
Lane2 PulteyEQ::process (Lane2 x) noexcept
{
    if (! inductorsOn) // not prepared yet: the cores have no type
    {
        x = lanes[lowBand].process (x);
        x = cutLanes.process (x);
        for (int band : kAfterCut)
            x = lanes[static_cast<std::size_t> (band)].process (x);
        return x;
    }

    // The bands first, so the audio is out before the cores are stepped on the band inputs.
    Lane2 inputs[numEqBands];
    inputs[lowBand] = x;
    x = lanes[lowBand].process (x);
    x = cutLanes.process (x);
    for (int band : kAfterCut)
    {
        inputs[band] = x;
        x = lanes[static_cast<std::size_t> (band)].process (x);
    }

    // The base's driveLevel with this design's first nonlinearity, 0.05, written in: 0.028 at a
    // supply factor of 1. If that constant changes in kPultey, this line must change with it.
    const double level = 0.16 * 0.05 * supplyFactor + 0.02;
    stepInductors (lowBand, inputs[lowBand], level);
    for (int band : kAfterCut)
        stepInductors (band, inputs[band], level);

    if (advanceRetune())
    {
        // The cut band sits on the low inductor too.
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            const double f = lastRetuned[static_cast<std::size_t> (recordOf (lowBand, static_cast<int> (channel)))];
            // The exact comparison skips the redesign while the low record has not moved, and also
            // catches a user frequency that retune has since replaced.
            if (f != cutBands[channel].frequency)
            {
                setEqBandFrequency (cutBands[channel], f);
                cutLanes.take (static_cast<int> (channel), cutBands[channel]);
            }
        }
    }
    return x;
}

} // namespace velmar::circuits::eqcore
