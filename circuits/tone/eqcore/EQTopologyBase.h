#pragma once

#include "circuits/magnetics/InductorCore.h"
#include "circuits/tone/eqcore/EqBand.h"

#include <array>
#include <cstdint>

namespace velmar::circuits::eqcore
{

// Band order of the settings: low shelf, mid bell, high shelf, mid-low bell.
enum EqBandIndex : int { lowBand = 0, midBand = 1, highBand = 2, midLowBand = 3, numEqBands = 4 };

// What tells one topology from another: its Qs, gain-to-Q coupling and inductors.
struct EQTopologyConstants
{
    const char* id;
    std::array<double, numEqBands> normalQ;   // low, mid, high, mid-low
    std::array<double, numEqBands> sharpQ;
    std::array<double, 3> nonlinearity;       // the first drives the inductors and the Q coupling
    double gainQCoupling;
    bool usesInductors;
    std::int32_t inductorType;
    std::array<double, numEqBands> inductances; // henries: low, mid, high, mid-low
    double inductorDrive;
};

// The shared body of the five equaliser topologies: four SVF bands per channel whose Qs widen with
// their gain, and (in four of them) one inductor core per band and channel whose effective
// inductance retunes the band every 8 samples. A plain, non-virtual base: the topologies differ by
// their constants, and the one with its own band layout ("Pultey") replaces the members it changes
// (the base keeps those protected, so they are only reached through a concrete topology).
// The records hold each band's design per channel; the two channels of a band run as the two lanes
// of one vector (EqBandLanes, with processEqBand as its scalar reference), which holds the states.
// Easy to get wrong: retuning moves the band records' frequencies only; the user frequency stays
// the reference of every retune. Every design of a record must reach its lane (designRecord).
class EQTopologyBase
{
public:
    static constexpr int numRecords = 2 * numEqBands;
    static constexpr int retunePeriod = 8;

    // Record index of a band's channel (0 left, 1 right).
    static constexpr int recordOf (int band, int channel) noexcept { return 2 * band + channel; }

    void setMidFrequency (double hz) noexcept { setBandFrequency (midBand, hz); }
    void setHighFrequency (double hz) noexcept { setBandFrequency (highBand, hz); }
    void setMidLowFrequency (double hz) noexcept { setBandFrequency (midLowBand, hz); }

    // Each clamped to -24..24 dB; the Qs follow.
    void setMidGain (double dB) noexcept;
    void setHighGain (double dB) noexcept;
    void setMidLowGain (double dB) noexcept;

    // Rail factor of the inductor drive, written per sample by the owner.
    void setSupplyFactor (double factor) noexcept { supplyFactor = factor; }

    // The topology's constants.
    const char* getId() const noexcept { return constants.id; }
    double getGainQCoupling() const noexcept { return constants.gainQCoupling; }
    const std::array<double, numEqBands>& getBandQs (bool sharpQs) const noexcept
    {
        return sharpQs ? constants.sharpQ : constants.normalQ;
    }
    const std::array<double, 3>& getNonlinearity() const noexcept { return constants.nonlinearity; }
    bool usesInductors() const noexcept { return constants.usesInductors; }
    int getInductorType() const noexcept { return constants.inductorType; }
    const std::array<double, numEqBands>& getInductorValues() const noexcept { return constants.inductances; }
    double getInductorDrive() const noexcept { return constants.inductorDrive; }

    // Readers.
    bool isPrepared() const noexcept { return prepared; }
    bool isSharp() const noexcept { return sharp; }
    double sampleRate() const noexcept { return rate; }
    double supply() const noexcept { return supplyFactor; }
    double userFrequency (int band) const noexcept { return userFrequencies[static_cast<std::size_t> (band)]; }
    const EqBand& record (int index) const noexcept { return records[static_cast<std::size_t> (index)]; }
    const EqBandLanes& bandLanes (int band) const noexcept { return lanes[static_cast<std::size_t> (band)]; }
    double smoothedInductance (int index) const noexcept { return smoothedInductances[static_cast<std::size_t> (index)]; }
    double lastRetunedFrequency (int index) const noexcept { return lastRetuned[static_cast<std::size_t> (index)]; }

protected:
    explicit EQTopologyBase (const EQTopologyConstants& topologyConstants) noexcept;

    // The members a topology may replace: published by StandardEQTopology or replaced by the
    // topology itself, so no caller can reach the wrong one through the base.
    void prepare (double sampleRate) noexcept;
    void resetState() noexcept;
    void setLowFrequency (double hz) noexcept { setBandFrequency (lowBand, hz); }
    void setLowGain (double dB) noexcept; // clamped to -24..24 dB; the Qs follow
    // The four gain setters at once, one Q pass: the same end state.
    void setGains (double high, double mid, double low, double midLow) noexcept;
    void setSharp (bool sharp) noexcept;
    Lane2 process (Lane2 x) noexcept;
    void processSample (double& left, double& right) noexcept { process (Lane2 (left, right)).split (left, right); }

    // The rate, designs, Qs and inductors of a preparation; true on the first one.
    bool prepareBands (double sampleRate) noexcept;
    void setPrepared() noexcept { prepared = true; }

    void setBandFrequency (int band, double hz) noexcept;
    void storeBandGain (int band, double dB) noexcept;
    void applyBandQs() noexcept;

    // The gain whose size drives a band's inductors, and the drive factor derived from it.
    void setDriveGain (int band, double dB) noexcept;

    // The inductor drive level of this sample: (0.16 n + 0.02), n = the first nonlinearity x supply.
    double driveLevel() const noexcept { return 0.16 * constants.nonlinearity[0] * supplyFactor + 0.02; }

    // Designs a record from its settings and hands the coefficients to its band's lane.
    void designRecord (std::size_t index) noexcept
    {
        designEqBand (records[index]);
        lanes[index >> 1].take (static_cast<int> (index & 1), records[index]);
    }
    void setRecordFrequency (std::size_t index, double hz) noexcept
    {
        setEqBandFrequency (records[index], hz);
        lanes[index >> 1].take (static_cast<int> (index & 1), records[index]);
    }

    // Steps a band's two inductor cores on the band input x (both channels, as one pair of lanes)
    // and lets the smoothed inductances follow. The cores only retune the bands, so the audio does
    // not wait for them.
    VELMAR_KERNEL_INLINE void stepInductors (int band, Lane2 x, double level) noexcept
    {
        const auto b = static_cast<std::size_t> (band);
        const Lane2 u = Lane2::broadcast (driveWeights[b] * level) * x;
        const Lane2 inductance = inductors[b].process (u);
        Lane2 smoothed = Lane2::load (&smoothedInductances[2 * b]);
        smoothed += (inductance - smoothed) * inductanceSmoothing;
        smoothed.store (&smoothedInductances[2 * b]);
    }

    // Advances the retune counter; at the period retunes every record and returns true.
    bool advanceRetune() noexcept
    {
        if (++retuneCounter < retunePeriod)
            return false;
        retuneCounter = 0;
        retune();
        return true;
    }
    void retune() noexcept;

    EQTopologyConstants constants;

    double rate = 48000.0;
    bool prepared = false;
    bool sharp = false;

    // low L/R, mid L/R, high L/R, mid-low L/R
    std::array<EqBand, numRecords> records {};
    std::array<EqBandLanes, numEqBands> lanes {}; // low, mid, high, mid-low
    std::array<InductorCorePair, numEqBands> inductors {}; // each band's left and right core
    std::array<double, numRecords> smoothedInductances { 0.1, 0.1, 0.047, 0.047, 0.022, 0.022, 0.047, 0.047 };
    double inductanceSmoothing = 0.0;

    std::int32_t retuneCounter = 0;
    std::array<double, numRecords> lastRetuned { 120.0, 120.0, 1000.0, 1000.0, 12000.0, 12000.0, 630.0, 630.0 };

    bool inductorsOn = false;
    std::array<double, numEqBands> nominalInductances { 0.1, 0.047, 0.022, 0.047 };
    double inductorDrive = 1.0;

    double supplyFactor = 1.0;

    std::array<double, numEqBands> userFrequencies { 120.0, 1000.0, 12000.0, 630.0 };

    // Per band: the gain (dB) that sets the inductor drive, and
    // (3 - 2d) d^2 x inductor drive x 100 / (max(f, 20) + 100) x |g| / 12 with d = min(|g|, 1).
    std::array<double, numEqBands> driveGains {};
    std::array<double, numEqBands> driveWeights {};
};

// The topologies that run the shared body as it is.
class StandardEQTopology : public EQTopologyBase
{
public:
    using EQTopologyBase::prepare;
    using EQTopologyBase::process;
    using EQTopologyBase::processSample;
    using EQTopologyBase::resetState;
    using EQTopologyBase::setGains;
    using EQTopologyBase::setLowFrequency;
    using EQTopologyBase::setLowGain;
    using EQTopologyBase::setSharp;

protected:
    explicit StandardEQTopology (const EQTopologyConstants& topologyConstants) noexcept
        : EQTopologyBase (topologyConstants) {}
};

} // namespace velmar::circuits::eqcore
