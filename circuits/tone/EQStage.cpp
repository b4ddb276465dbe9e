/*
 * Runs a four-band stereo equaliser through one of five topologies, with smoothed settings, level
 * matching and a bypass fade. The gain and frequency setters only store clamped targets;
 * followSettings moves the smoothed values towards them sample by sample and sends them on once
 * they have moved far enough. All five topologies receive gains, frequencies and the sharp switch,
 * so a model switch finds them up to date, but only the selected one processes audio. processWith
 * is the per-sample path shared by process and the buffer calls.
 */
#include "circuits/tone/EQStage.h"
#include "circuits/core/Dispatch.h"

#include <algorithm>
#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kHighMin = 6000.0, kHighMax = 18000.0;
constexpr double kMidMin = 200.0, kMidMax = 12000.0;
constexpr double kLowMin = 40.0, kLowMax = 400.0;
constexpr double kGainLimit = 12.0;

double clampGain (double dB) noexcept { return std::clamp (dB, -kGainLimit, kGainLimit); }
} // namespace

EQStage::EQStage() noexcept
{
    prepareAtRate();
    reset(); // leaves the prepared flag clear, so the first prepare resets again
}

// What depends on the rate alone: the topologies, the ramp and the smoothing coefficients.
void EQStage::prepareAtRate() noexcept
{
    pulteyEq.prepare (rate);
    maneyEq.prepare (rate);
    nevyEq.prepare (rate);
    sllamokEq.prepare (rate);
    apyEq.prepare (rate);

    ramp.prepare (rate);
    // One-pole steps per sample. The level followers and the matching gain have a time constant of
    // 0.5 s; band gains and frequencies use 20 ms, which at 48 kHz is 960 samples and a
    // coefficient of about 0.00104.
    followerCoefficient = gainCoefficient = 1.0 - std::exp (-2.0 / rate);
    gainSmoothing = frequencySmoothing = 1.0 - std::exp (-1.0 / (0.02 * rate));
    smoothingSettled = false;

    applyRangesAndSharp();
}

//==============================================================================
void EQStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    prepareAtRate();

    if (! prepared)
    {
        // A release and re-preparation keeps the level matching when nothing changed meanwhile.
        const std::uint64_t before = settingsHash (false);
        // Copied before reset, which zeroes both levels and returns the gain to 1.
        const AutoGainMemory memory = autoGainMemory();
        reset();
        if (settingsHash (false) == before)
            setAutoGainMemory (memory);
        prepared = true;
    }
}

void EQStage::reset() noexcept
{
    prepared = false;
    pulteyEq.resetState();
    maneyEq.resetState();
    nevyEq.resetState();
    sllamokEq.resetState();
    apyEq.resetState();
    applyPendingChanges();
    ramp.snap (enabled);

    gainSmoothed = gainDesigned = gainTargets;
    frequencySmoothed = frequencyDesigned = frequencyTargets;
    // Left unsettled so that the next sample runs followSettings once, which brings fullLoad up to
    // date.
    smoothingSettled = false;
    inputLevel = outputLevel = 0.0;
    compensationGain = 1.0;

    // Coupled at once: the designed values equal the smoothed ones, so no later movement would.
    sendGains (gainTargets, frequencyTargets[mid], frequencyTargets[midLow]);
    sendFrequencies (frequencyTargets);
}

void EQStage::snapToTargets() noexcept
{
    // The designed values are left alone, so the next followSettings sees the jump and sends it if
    // it is at least 1 Hz or 0.02 dB. Unlike in reset, the levels and the topologies' states go
    // on, except that a model change clears the newly selected one.
    gainSmoothed = gainTargets;
    frequencySmoothed = frequencyTargets;
    smoothingSettled = false;
    applyPendingChanges();
    ramp.snap (enabled);
}

void EQStage::captureSettingsFingerprint() noexcept
{
    capturedFingerprint = settingsHash (true);
}

void EQStage::resetAutoGainIfSettingsChanged() noexcept
{
    // Compares with the last captureSettingsFingerprint, so a setting moved and put back in
    // between keeps the level matching.
    if (settingsHash (true) != capturedFingerprint)
        setAutoGainMemory ({});
}

void EQStage::setAutoGainMemory (const AutoGainMemory& memory) noexcept
{
    // The three belong together: with the levels at zero the target is 1, and a restored gain
    // would slide back to it.
    inputLevel = memory.inputLevel;
    outputLevel = memory.outputLevel;
    compensationGain = memory.gain;
}

//==============================================================================
// The processor calls every setter once per block with mostly unchanged values: only a real change
// wakes the smoothing.
namespace
{
void setTarget (double& target, double value, bool& settled) noexcept
{
    // The value arrives clamped, so repeated requests for a high frequency of 20000 Hz compare
    // 18000 with 18000 and leave the smoothing settled.
    if (value != target)
    {
        target = value;
        settled = false;
    }
}
} // namespace

void EQStage::setHighFrequency (double hz) noexcept { setTarget (frequencyTargets[high], std::clamp (hz, kHighMin, kHighMax), smoothingSettled); }
void EQStage::setMidFrequency (double hz) noexcept { setTarget (frequencyTargets[mid], std::clamp (hz, kMidMin, kMidMax), smoothingSettled); }
void EQStage::setMidLowFrequency (double hz) noexcept { setTarget (frequencyTargets[midLow], std::clamp (hz, kMidMin, kMidMax), smoothingSettled); }
void EQStage::setLowFrequency (double hz) noexcept { setTarget (frequencyTargets[low], std::clamp (hz, kLowMin, kLowMax), smoothingSettled); }
void EQStage::setHighGain (double dB) noexcept { setTarget (gainTargets[high], clampGain (dB), smoothingSettled); }
void EQStage::setMidGain (double dB) noexcept { setTarget (gainTargets[mid], clampGain (dB), smoothingSettled); }
void EQStage::setMidLowGain (double dB) noexcept { setTarget (gainTargets[midLow], clampGain (dB), smoothingSettled); }
void EQStage::setLowGain (double dB) noexcept { setTarget (gainTargets[low], clampGain (dB), smoothingSettled); }

void EQStage::setModel (int newModel) noexcept
{
    if (modelSetting.request (newModel))
        applyPendingChanges();
}

void EQStage::setSharp (bool newSharp) noexcept
{
    if (sharpSetting.request (newSharp))
        applyPendingChanges();
}

void EQStage::setPreComp (bool newPreComp) noexcept
{
    if (preCompSetting.request (newPreComp))
        applyPendingChanges();
}

void EQStage::applyPendingChanges() noexcept
{
    // The newly selected topology was idle and may hold old filter state, so it is cleared before
    // it is heard. apply comes first because resetActiveTopology reads the current model.
    if (modelSetting.apply())
        resetActiveTopology();
    if (sharpSetting.apply())
        passSharp();
    preCompSetting.apply();
}

void EQStage::passSharp() noexcept
{
    const bool s = sharpSetting.current;
    pulteyEq.setSharp (s);
    maneyEq.setSharp (s);
    nevyEq.setSharp (s);
    sllamokEq.setSharp (s);
    apyEq.setSharp (s);
}

void EQStage::applyRangesAndSharp() noexcept
{
    frequencyTargets[high] = std::clamp (frequencyTargets[high], kHighMin, kHighMax);
    frequencyTargets[mid] = std::clamp (frequencyTargets[mid], kMidMin, kMidMax);
    frequencyTargets[low] = std::clamp (frequencyTargets[low], kLowMin, kLowMax);
    passSharp();
}

void EQStage::resetActiveTopology() noexcept
{
    // process and runBuffer choose by the same cases with the same default; a new model must go
    // into all three, or one would clear a topology while another plays a different one.
    switch (modelSetting.current)
    {
        case pultey: pulteyEq.resetState(); break;
        case maney: maneyEq.resetState(); break;
        case nevy: nevyEq.resetState(); break;
        case apy: apyEq.resetState(); break;
        default: sllamokEq.resetState(); break;
    }
}

//==============================================================================
EQStage::Settings EQStage::coupledGains (int topology, const Settings& g, double midHz, double midLowHz) noexcept
{
    const double h = g[high], m = g[mid], lo = g[low], ml = g[midLow];

    double interaction = 0.0;
    switch (topology)
    {
        case nevy: interaction = 0.2; break;
        case pultey: interaction = 0.1; break;
        case maney: interaction = 0.4; break;
        default: return g;
    }

    // Overlap of the two mid bells: their smaller gain, less two thirds per octave between them
    // (gone at 1.5 octaves), and only while both boost or both cut.
    double overlap = 0.0;
    if (m * ml > 0.0)
    {
        // Example for nevy: 6 dB at 1000 Hz and 4 dB at 500 Hz are one octave apart, so the
        // overlap is 4 x 1/3 = 1.333, and 0.2 x 1.333 = 0.267 comes off each: 5.733 and 3.733. The
        // floor of 1 Hz keeps the logarithm finite.
        const double octaves = std::abs (std::log2 (std::max (midLowHz, 1.0) / std::max (midHz, 1.0)));
        overlap = std::min (std::abs (m), std::abs (ml)) * std::max (1.0 - (2.0 / 3.0) * octaves, 0.0);
    }
    // With both bells cutting, shared turns negative, so subtracting it still brings both gains
    // closer to zero.
    const double sign = m >= 0.0 ? 1.0 : -1.0;
    const double shared = interaction * sign * overlap;

    if (topology == nevy)
        return { h, m - shared, lo, ml - shared };

    // Bands leak 8 % of their gain into others: mid alone at 10 dB gives 0.8, 10, 0.8 and 0. The
    // factor min (|ml|, 1) keeps a midLow of 0 dB at 0 and fades its share in up to 1 dB. The sums
    // are not clamped again: high and mid at 12 dB, with the rest flat, both become 12.96.
    return { h + 0.08 * m,
             m + 0.08 * (h + lo + ml) - shared,
             lo + 0.08 * (m + ml),
             ml + 0.08 * (lo + m) * std::min (std::abs (ml), 1.0) - shared };
}

void EQStage::sendGains (const Settings& g, double midHz, double midLowHz) noexcept
{
    const auto nevyGains = coupledGains (nevy, g, midHz, midLowHz);
    const auto pulteyGains = coupledGains (pultey, g, midHz, midLowHz);
    const auto maneyGains = coupledGains (maney, g, midHz, midLowHz);

    nevyEq.setGains (nevyGains[high], nevyGains[mid], nevyGains[low], nevyGains[midLow]);
    sllamokEq.setGains (g[high], g[mid], g[low], g[midLow]);
    apyEq.setGains (g[high], g[mid], g[low], g[midLow]);
    pulteyEq.setGains (pulteyGains[high], pulteyGains[mid], pulteyGains[low], pulteyGains[midLow]);
    maneyEq.setGains (maneyGains[high], maneyGains[mid], maneyGains[low], maneyGains[midLow]);
}

void EQStage::sendFrequencies (const Settings& hz) noexcept
{
    auto send = [&hz] (auto& topology)
    {
        topology.setHighFrequency (hz[high]);
        topology.setMidFrequency (hz[mid]);
        topology.setLowFrequency (hz[low]);
        topology.setMidLowFrequency (hz[midLow]);
    };
    send (pulteyEq);
    send (maneyEq);
    send (nevyEq);
    send (sllamokEq);
    send (apyEq);
}

//==============================================================================
void EQStage::followSettings() noexcept
{
    bool frequencyMoved = false, gainMoved = false, changed = false;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double g = gainSmoothed[i] + (gainTargets[i] - gainSmoothed[i]) * gainSmoothing;
        const double f = frequencySmoothed[i] + (frequencyTargets[i] - frequencySmoothed[i]) * frequencySmoothing;
        changed = changed || g != gainSmoothed[i] || f != frequencySmoothed[i];
        gainSmoothed[i] = g;
        frequencySmoothed[i] = f;
        // Distance is measured from the last values sent, so slow glides still add up to a
        // redesign. A gain step from 0 to 12 dB at 48 kHz reaches 0.0125 dB on the first sample
        // and 0.025 dB on the second, which is the first to be sent.
        frequencyMoved = frequencyMoved || std::abs (frequencySmoothed[i] - frequencyDesigned[i]) >= 1.0;
        gainMoved = gainMoved || std::abs (gainSmoothed[i] - gainDesigned[i]) >= 0.02;
    }

    if (frequencyMoved)
    {
        sendFrequencies (frequencySmoothed);
        frequencyDesigned = frequencySmoothed;
    }
    if (gainMoved)
    {
        sendGains (gainSmoothed, frequencySmoothed[mid], frequencySmoothed[midLow]);
        gainDesigned = gainSmoothed;
    }

    // Uses the targets, so the load steps at once while the gains glide: flat gives 0.005, all
    // four at 12 dB give 48 x 0.004 + 0.005 = 0.197.
    const double gainSum = std::abs (gainTargets[low]) + std::abs (gainTargets[midLow])
                           + std::abs (gainTargets[mid]) + std::abs (gainTargets[high]);
    fullLoad = gainSum * 0.004 + 0.005;
    smoothingSettled = ! changed;
}

template <typename Topology>
VELMAR_KERNEL_INLINE Lane2 EQStage::processWith (Topology& topology, Lane2 x) noexcept
{
    const double xL = x.left(), xR = x.right();

    if (! smoothingSettled)
        followSettings();

    // Read before this stage adds its own load below, so a sample's load cannot enter its own
    // supply factor.
    supply = railSagCurve (rail, 0.95, 0.10000000000000009);
    topology.setSupplyFactor (supply);

    const Lane2 y = topology.process (x);

    double target = 1.0;
    if (autoGain)
    {
        // The louder channel drives one gain for both, which keeps the stereo balance. Both
        // followers share a coefficient, so their ratio is usable while they are still rising.
        inputLevel += (std::max (std::abs (xL), std::abs (xR)) - inputLevel) * followerCoefficient;
        outputLevel += (std::max (std::abs (y.left()), std::abs (y.right())) - outputLevel) * followerCoefficient;
        if (inputLevel > 1e-7 && outputLevel > 1e-7)
        {
            double r = inputLevel / outputLevel;
            // Differences within about 0.3 dB count as matched, and the correction stops at about
            // 2 dB: levels of 0.1 in and 0.2 out give 0.5, limited to 0.7943.
            if (r >= 0.9661 && r <= 1.0351)
                r = 1.0;
            target = std::clamp (r, 0.7943, 1.2589);
        }
    }
    else
    {
        inputLevel = outputLevel = 0.0;
    }
    compensationGain += (target - compensationGain) * gainCoefficient;

    // At p = 0 the output is x alone, yet the topology above has still run, so its state is
    // current when the fade returns.
    const double p = ramp.advance (enabled);
    const Lane2 out = compensationGain * y * p + (1.0 - p) * x;

    if (rail != nullptr && ! suppressCurrent && p > 0.0)
        rail->addLoad (fullLoad * p);
    return out;
}

VELMAR_DISPATCH
Lane2 EQStage::process (Lane2 x) noexcept
{
    switch (modelSetting.current)
    {
        case pultey: return processWith (pulteyEq, x);
        case maney: return processWith (maneyEq, x);
        case nevy: return processWith (nevyEq, x);
        case apy: return processWith (apyEq, x);
        default: return processWith (sllamokEq, x);
    }
}

template <typename Sample>
void EQStage::runBuffer (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // The model cannot change inside a block, so the topology is chosen once for all its samples.
    auto run = [&] (auto& topology)
    {
        struct Runner
        {
            EQStage& stage;
            decltype (topology)& active;
            // split writes the result back into the references it was fed from, so l and r carry
            // both input and output.
            void processSample (double& l, double& r) noexcept { stage.processWith (active, Lane2 (l, r)).split (l, r); }
        } runner { *this, topology };
        processStereoBuffer (runner, channels, numChannels, numSamples);
    };

    switch (modelSetting.current)
    {
        case pultey: run (pulteyEq); break;
        case maney: run (maneyEq); break;
        case nevy: run (nevyEq); break;
        case apy: run (apyEq); break;
        default: run (sllamokEq); break;
    }
}

void EQStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

void EQStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    runBuffer (channels, numChannels, numSamples);
}

//==============================================================================
std::uint64_t EQStage::settingsHash (bool withAutoGain) const noexcept
{
    // Built from targets, not smoothed values, so a glide in progress does not count as a change.
    // Both sides of a comparison must use the same withAutoGain.
    SettingsFingerprint f;
    f.add (gainTargets[high]).add (gainTargets[mid]).add (gainTargets[low]).add (gainTargets[midLow]);
    f.add (frequencyTargets[high]).add (frequencyTargets[mid]).add (frequencyTargets[low]).add (frequencyTargets[midLow]);
    f.add (modelSetting.effective()).add (sharpSetting.effective()).add (preCompSetting.effective()).add (enabled);
    if (withAutoGain)
        f.add (autoGain);
    return f.value();
}

void EQStage::copyStateFrom (const EQStage& live) noexcept
{
    // Kept across the assignment, so an instance set to add no load to the rail stays that way.
    const bool ownSuppression = suppressCurrent;
    *this = live;
    suppressCurrent = ownSuppression;
}

} // namespace velmar::circuits
