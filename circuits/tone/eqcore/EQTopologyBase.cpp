/*
 * Runs four filter bands in series on a stereo pair and, where the design has inductors, lets
 * simulated cores shift the band frequencies. Settings go into one record per band and channel,
 * and each design is copied to the lanes that filter the audio. Each sample is filtered first; the
 * cores are then stepped on the band inputs, and at every eighth step their smoothed inductances
 * are turned into new frequencies. prepareBands must run before the cores are used, since it gives
 * them their type and sets inductorsOn.
 */
#include "circuits/tone/eqcore/EQTopologyBase.h"
#include "circuits/core/Dispatch.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits::eqcore
{

namespace
{
// Follows EqBandIndex, not the order of processing: the last bell is the mid-low band.
constexpr std::array<std::int32_t, numEqBands> kBandTypes { EqBand::lowShelf, EqBand::bell, EqBand::highShelf, EqBand::bell };

double clampGain (double dB) noexcept { return std::clamp (dB, -24.0, 24.0); }
} // namespace

EQTopologyBase::EQTopologyBase (const EQTopologyConstants& topologyConstants) noexcept
    : constants (topologyConstants)
{
    for (int band = 0; band < numEqBands; ++band)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto index = static_cast<std::size_t> (recordOf (band, channel));
            auto& r = records[index];
            r.type = kBandTypes[static_cast<std::size_t> (band)];
            r.frequency = userFrequencies[static_cast<std::size_t> (band)];
            r.q = constants.normalQ[static_cast<std::size_t> (band)];
            designRecord (index);
        }
        setDriveGain (band, 0.0);
    }
}

bool EQTopologyBase::prepareBands (double sampleRate) noexcept
{
    const bool first = ! prepared;
    // The comparison is written so that a NaN rate also ends up at 1000.
    rate = sampleRate > 1000.0 ? sampleRate : 1000.0;

    for (std::size_t index = 0; index < numRecords; ++index)
    {
        records[index].sampleRate = rate;
        designRecord (index);
    }
    applyBandQs();

    inductorsOn = constants.usesInductors;
    if (inductorsOn)
    {
        nominalInductances = constants.inductances;
        // Has to be set before the setDriveGain loop below: weights computed before preparation
        // used the default drive of 1.
        inductorDrive = constants.inductorDrive;
        // Only the first preparation types the cores and starts the smoothing at the nominal
        // values; later ones keep the magnetic state and the inductances reached so far.
        if (first)
            for (std::size_t band = 0; band < numEqBands; ++band)
            {
                InductorCore core;
                core.setType (constants.inductorType, nominalInductances[band]);
                inductors[band] = InductorCorePair::of (core, core);
                smoothedInductances[2 * band] = smoothedInductances[2 * band + 1] = nominalInductances[band];
            }
        // One-pole smoothing with a time constant of rate / 2000 samples, or 0.5 ms: at 48 kHz
        // that is 24 samples and a coefficient of about 0.041.
        inductanceSmoothing = 1.0 - std::exp (-2000.0 / rate);
        // The gains are unchanged; this recomputes the weights with the drive set above.
        for (int band = 0; band < numEqBands; ++band)
            setDriveGain (band, driveGains[static_cast<std::size_t> (band)]);
    }
    return first;
}

void EQTopologyBase::prepare (double sampleRate) noexcept
{
    if (prepareBands (sampleRate))
    {
        resetState();
        // Set here and not in prepareBands, so a topology with states of its own can reset them
        // before it counts as prepared.
        setPrepared();
    }
}

void EQTopologyBase::resetState() noexcept
{
    for (auto& r : records)
        r.clearState();
    for (auto& band : lanes)
        band.clearState();

    if (inductorsOn)
    {
        for (auto& pair : inductors)
            pair.clear();
        // Two records share a band, so index >> 1 finds it: records 6 and 7 belong to band 3.
        for (int index = 0; index < numRecords; ++index)
            smoothedInductances[static_cast<std::size_t> (index)] = nominalInductances[static_cast<std::size_t> (index >> 1)];
    }

    for (int index = 0; index < numRecords; ++index)
        lastRetuned[static_cast<std::size_t> (index)] = userFrequencies[static_cast<std::size_t> (index >> 1)];
    retuneCounter = 0;
}

void EQTopologyBase::setBandFrequency (int band, double hz) noexcept
{
    const auto b = static_cast<std::size_t> (band);
    userFrequencies[b] = hz;
    setRecordFrequency (b * 2, hz);
    setRecordFrequency (b * 2 + 1, hz);
    // The same gain again, because the weight also falls with frequency: its factor 100 / (f +
    // 100) is 0.5 at 100 Hz and 0.09 at 1000 Hz.
    setDriveGain (band, driveGains[b]);
}

// Stores the gain in both channels without designing anything; the caller must follow with
// applyBandQs, or the lanes keep filtering with the old gain. This lets setGains store four gains
// and design once.
void EQTopologyBase::storeBandGain (int band, double dB) noexcept
{
    const auto b = static_cast<std::size_t> (band);
    const double g = clampGain (dB);
    records[b * 2].gainDb = g;
    records[b * 2 + 1].gainDb = g;
    setDriveGain (band, g);
}

void EQTopologyBase::setLowGain (double dB) noexcept
{
    storeBandGain (lowBand, dB);
    applyBandQs();
}

void EQTopologyBase::setMidGain (double dB) noexcept
{
    storeBandGain (midBand, dB);
    applyBandQs();
}

void EQTopologyBase::setHighGain (double dB) noexcept
{
    storeBandGain (highBand, dB);
    applyBandQs();
}

void EQTopologyBase::setMidLowGain (double dB) noexcept
{
    storeBandGain (midLowBand, dB);
    applyBandQs();
}

void EQTopologyBase::setGains (double high, double mid, double low, double midLow) noexcept
{
    storeBandGain (highBand, high);
    storeBandGain (midBand, mid);
    storeBandGain (lowBand, low);
    storeBandGain (midLowBand, midLow);
    applyBandQs();
}

void EQTopologyBase::setSharp (bool newSharp) noexcept
{
    if (newSharp == sharp)
        return;
    sharp = newSharp;
    applyBandQs();
}

void EQTopologyBase::applyBandQs() noexcept
{
    const auto& qs = getBandQs (sharp);
    const bool coupled = constants.nonlinearity[0] > 1e-6;

    for (std::size_t b = 0; b < numEqBands; ++b)
    {
        double q = qs[b];
        // Reads the left record only, as both channels hold the same gain. With a coupling of
        // 0.18, a normal Q of 0.6 at +6 dB becomes 0.6 x 1.18 = 0.708.
        if (coupled)
            q *= 1.0 + std::abs (records[b * 2].gainDb) * 0.16666666666666666 * constants.gainQCoupling;
        q = std::clamp (q, 0.1, 10.0);
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            records[b * 2 + channel].q = q;
            // Needed even when the Q comes out unchanged, since this is where a newly stored gain
            // reaches the lanes.
            designRecord (b * 2 + channel);
        }
    }
}

// Boost and cut drive the cores alike, as only the size of the gain counts. The cubic in d fades
// the drive in from zero over the first dB. For -6 dB at 100 Hz with an inductor drive of 1 the
// weight is 1 x 0.5 x 6 / 12 = 0.25.
void EQTopologyBase::setDriveGain (int band, double dB) noexcept
{
    const auto b = static_cast<std::size_t> (band);
    driveGains[b] = dB;
    const double magnitude = std::abs (dB);
    const double d = std::min (magnitude, 1.0);
    const double f = userFrequencies[b];
    driveWeights[b] = (3.0 - 2.0 * d) * d * d * inductorDrive * (100.0 / (std::max (f, 20.0) + 100.0))
                      * magnitude * 0.08333333333333333;
}

void EQTopologyBase::retune() noexcept
{
    // Both channels of a band at once: the same operations as one record at a time, lane by lane
    // (std::max and std::clamp written out as their comparisons, NaN included).
    for (std::size_t band = 0; band < numEqBands; ++band)
    {
        const double l0 = nominalInductances[band];
        if (l0 <= 1e-12)
            continue;
        const double f = userFrequencies[band];
        const Lane2 smoothed = Lane2::load (&smoothedInductances[2 * band]);
        const Lane2 smallest = Lane2::broadcast (1e-9);
        // The floor keeps the division below finite when an inductance falls to zero or under it.
        const Lane2 floored = select (smoothed < smallest, smallest, smoothed);
        // An LC resonance goes with 1 / sqrt(L): at 0.81 of the nominal inductance, 1000 Hz
        // becomes about 1111 Hz. Starting from the user frequency each time keeps shifts from
        // piling up.
        const Lane2 free = sqrt (Lane2::broadcast (l0) / floored) * f;
        const Lane2 lowest = Lane2::broadcast (0.5 * f), highest = Lane2::broadcast (3.0 * f);
        const Lane2 retuned = select (free < lowest, lowest, select (highest < free, highest, free));

        const Lane2 last = Lane2::load (&lastRetuned[2 * band]);
        const Lane2 one = Lane2::broadcast (1.0);
        // The change is relative, with the divisor kept at 1 Hz or more: from 1000 Hz, a shift of
        // 0.1 Hz triggers a redesign. A NaN fails the comparison, so that channel keeps its last
        // frequency.
        const Lane2 reference = select (last < one, one, last);
        const LaneMask moved = abs (retuned - last) / reference >= Lane2::broadcast (1e-4);
        if (! moved.any())
            continue;

        alignas (16) double hz[2], movedLanes[2];
        retuned.store (hz);
        select (moved, one, Lane2()).store (movedLanes);
        for (std::size_t channel = 0; channel < 2; ++channel)
            if (movedLanes[channel] != 0.0)
            {
                setRecordFrequency (2 * band + channel, hz[channel]);
                // Updated only for a channel that moved, so slow drift adds up against the last
                // applied frequency until it crosses the threshold.
                lastRetuned[2 * band + channel] = hz[channel];
            }
    }
}

VELMAR_DISPATCH
Lane2 EQTopologyBase::process (Lane2 x) noexcept
{
    constexpr int order[numEqBands] = { lowBand, midLowBand, midBand, highBand };

    if (! inductorsOn)
    {
        for (int band : order)
            x = lanes[static_cast<std::size_t> (band)].process (x);
        return x;
    }

    // The bands first, so the audio is out before the cores are stepped on the band inputs.
    Lane2 inputs[numEqBands];
    for (int band : order)
    {
        // Kept per band because x is overwritten as it passes down the chain, and each core is
        // driven by what its own band received.
        inputs[band] = x;
        x = lanes[static_cast<std::size_t> (band)].process (x);
    }

    const double level = driveLevel();
    for (int band : order)
        stepInductors (band, inputs[band], level);
    // Last, so new coefficients take effect from the next sample on and this sample's output is
    // finished with the old ones.
    advanceRetune();
    return x;
}

} // namespace velmar::circuits::eqcore
