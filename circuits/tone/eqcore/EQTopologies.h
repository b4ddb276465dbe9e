#pragma once

#include "circuits/tone/eqcore/EQTopologyBase.h"

namespace velmar::circuits::eqcore
{

// Passive LC design: low boosts go to the shelf and low cuts to a separate cut band (a resonant
// low shelf) whose Q grows with the cut depth, giving the dip-and-bump of the classic circuit.
// Easy to get wrong: every path that touches the cut band's design (low gain, sharp, preparation)
// must set its Q from the actual cut depth, and its frequency follows the low shelf's retuning.
class PulteyEQ : public EQTopologyBase
{
public:
    PulteyEQ() noexcept;

    // Its own versions of the members the base keeps protected.
    void prepare (double sampleRate) noexcept;
    void resetState() noexcept;
    void setLowFrequency (double hz) noexcept;
    void setLowGain (double dB) noexcept;
    void setGains (double high, double mid, double low, double midLow) noexcept;
    void setSharp (bool sharp) noexcept;
    Lane2 process (Lane2 x) noexcept;
    void processSample (double& left, double& right) noexcept { process (Lane2 (left, right)).split (left, right); }

    // Q of the cut band for a cut of e dB: 1.5 + 0.045 |e| (3 + 0.09 |e| sharp), within 0.1..10.
    void setCutQ (double cutDb) noexcept;

    double cutGain() const noexcept { return cutBands[0].gainDb; }
    const EqBand& cutBand (int channel) const noexcept { return cutBands[static_cast<std::size_t> (channel)]; }
    const EqBandLanes& cutBandLanes() const noexcept { return cutLanes; }

private:
    void storeLowGain (double dB) noexcept;
    void designCut (std::size_t channel) noexcept;

    std::array<EqBand, 2> cutBands {};
    EqBandLanes cutLanes;
};

// Inductor bells with broad normal Qs and the strongest band interaction of the five.
class ManeyEQ : public StandardEQTopology
{
public:
    ManeyEQ() noexcept;
};

// Narrow, light-drive inductor bands.
class NevyEQ : public StandardEQTopology
{
public:
    NevyEQ() noexcept;
};

// Active, inductorless design: its Qs do not depend on the gains.
class SllamokEQ : public StandardEQTopology
{
public:
    SllamokEQ() noexcept;
};

// Proportional-Q design: the bands narrow by 0.8 / 6 per dB of gain.
class ApyEQ : public StandardEQTopology
{
public:
    ApyEQ() noexcept;
};

} // namespace velmar::circuits::eqcore

namespace velmar::circuits
{
using eqcore::ApyEQ;
using eqcore::ManeyEQ;
using eqcore::NevyEQ;
using eqcore::PulteyEQ;
using eqcore::SllamokEQ;
} // namespace velmar::circuits
