// The block road: host entry points, the input guard, sub-block cutting and one sub-block's way
// through trim, meters, whole-chain oversampling, the stage chain, the switch fade and the on/off
// crossfade. One template serves the float and the double road; nothing here allocates or locks.
#include "processor/CachedParameters.h"
#include "processor/Velmar212Processor.h"

#include <cmath>

namespace velmar
{
namespace
{

    float peakToDb (double peak) noexcept
    {
        return peak > 0.0 ? (float) (20.0 * std::log10 (peak)) : MeterValues::silenceDb;
    }

    template <typename Sample>
    double channelPeak (const juce::AudioBuffer<Sample>& buffer, int channel, int n) noexcept
    {
        if (channel >= buffer.getNumChannels() || buffer.hasBeenCleared() || n < 1)
            return 0.0;
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), n);
        return (double) juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    template <typename Sample>
    float channelPeakDb (const juce::AudioBuffer<Sample>& buffer, int channel, int n) noexcept
    {
        return peakToDb (channelPeak (buffer, channel, n));
    }

    // Geometric when both gains are positive and differ (a smooth dB ramp), otherwise linear.
    template <typename Sample>
    void applyGainRampAllChannels (juce::AudioBuffer<Sample>& buffer, int numChannels, int n, double start, double end) noexcept
    {
        if (n < 1)
            return;
        const bool geometric = start > 0.0 && end > 0.0 && start != end;
        if (! geometric && buffer.hasBeenCleared())
            return;

        // The kind of ramp is chosen once, outside the sample loops.
        const double ratio = geometric ? std::pow (end / start, 1.0 / n) : 1.0;
        const double step = (end - start) / n;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            if (geometric)
            {
                double g = start;
                for (int j = 0; j < n; ++j)
                {
                    data[j] = (Sample) (data[j] * g);
                    g *= ratio;
                }
            }
            else if (step == 0.0) // a trim that holds still: one factor
            {
                for (int j = 0; j < n; ++j)
                    data[j] = (Sample) (data[j] * start);
            }
            else
            {
                for (int j = 0; j < n; ++j)
                    data[j] = (Sample) (data[j] * (start + step * j));
            }
        }
    }

    template <typename Sample>
    bool holdsBrokenSample (const juce::AudioBuffer<Sample>& buffer) noexcept
    {
        if (buffer.hasBeenCleared())
            return false;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! (std::abs (data[i]) <= (Sample) 32)) // also NaN
                    return true;
        }
        return false;
    }
} // namespace

//==============================================================================
void Velmar212Processor::processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { processBlockEntry (b, false); }
void Velmar212Processor::processBlock (juce::AudioBuffer<double>& b, juce::MidiBuffer&) { processBlockEntry (b, false); }
void Velmar212Processor::processBlockBypassed (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { processBlockEntry (b, true); }
void Velmar212Processor::processBlockBypassed (juce::AudioBuffer<double>& b, juce::MidiBuffer&) { processBlockEntry (b, true); }

template <typename Sample>
void Velmar212Processor::processBlockEntry (juce::AudioBuffer<Sample>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
    {
        // Before preparation a bypassed block is the host's own audio; an active one is silenced.
        if (! bypassed)
            buffer.clear();
        return;
    }

    hostBypassed = bypassed;
    processBlockInternal (buffer);
}

template <typename Sample>
StereoOversampler<Sample>* Velmar212Processor::roadOversampler (int index) const noexcept
{
    if (index < 1 || index > 4)
        return nullptr;
    if constexpr (std::is_same_v<Sample, float>)
        return floatOversamplers[(size_t) index - 1].get();
    else
        return doubleOversamplers[(size_t) index - 1].get();
}

float Velmar212Processor::readRaw (const char* id, float fallback) const noexcept
{
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return fallback;
}

bool Velmar212Processor::readSwitch (const char* id, bool fallback) const noexcept
{
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed) > 0.5f;
    return fallback;
}

bool Velmar212Processor::canSwitchOversamplingNow() const noexcept
{
    const int requested = requestedOversamplingIndex.load (std::memory_order_relaxed);
    return ! warmingUp && ! transition.isPending() && ! transition.preRollSettles() && ! reapplyOwed && prepared
           && oversamplersReady && requested != activeOversamplingIndex && requested >= 1 && requested <= 4;
}

bool Velmar212Processor::oversamplingSwitchDue() const noexcept
{
    return oversamplingSwitch.isFadingOut() || (oversamplingSwitch.isIdle() && canSwitchOversamplingNow());
}

void Velmar212Processor::resetRoadOversamplers (int index)
{
    if (auto* os = roadOversampler<double> (index))
        os->reset();
    if (auto* os = roadOversampler<float> (index))
        os->reset();
}

void Velmar212Processor::completeOversamplingSwitchAtOnce()
{
    if (const int index = oversamplingSwitch.target(); index >= 1 && index <= 4)
    {
        resetRoadOversamplers (index);
        switchOversamplingFactor (index);
    }
    oversamplingSwitch.drop();
}

// While the host bypasses, the dry signal is delayed by the latency the host still compensates.
int Velmar212Processor::dryDelaySamples() const noexcept
{
    return hostBypassed ? juce::jmax (0, publishedLatency) : 0;
}

//==============================================================================
// The host block: guard, load transition, on/off side, then sub-blocks cut at every event that
// must fall between two of them.
template <typename Sample>
void Velmar212Processor::processBlockInternal (juce::AudioBuffer<Sample>& buffer)
{
    const int n = buffer.getNumSamples();

    if (holdsBrokenSample (buffer))
    {
        buffer.clear();
        return;
    }

    const int s = juce::jmax (1, maxSubBlock);
    takeSeedRequest();
    startTransitionIfNeeded();
    updateOnOffSide();

    if (n <= s && ! transition.isPending() && ! transition.preRollSettles() && ! oversamplingSwitchDue()
        && ! (onOff.samplesToFlip() > 0 && onOff.samplesToFlip() < n))
    {
        processChain (buffer);
        return;
    }

    transition.beginHostBlock (n);
    const int channels = juce::jmin (buffer.getNumChannels(), 32);

    for (int p = 0; p < n;)
    {
        if (transition.reRenderDue (pendingPresetLoads.load() > 0))
            runDueReRender<Sample>();
        updateOnOffSide();

        const int length = subBlockLength (juce::jmin (n - p, s));
        const bool waitingForLoads = transition.phase() == LoadTransition::Phase::waitingForLoads;
        juce::AudioBuffer<Sample> subBlock (buffer.getArrayOfWritePointers(), channels, p, length);
        processChain (subBlock);

        if (waitingForLoads)
            transition.countLoadWait (length);
        if (transition.phase() == LoadTransition::Phase::settling)
            advanceTransition (length);
        p += length;
    }
}

// A sub-block ends where the load's fade-out or settling ends, where an oversampling switch's
// fade-out ends (the switch and the re-render happen between sub-blocks) and where the on/off side
// flips: switching on, the chain must run through the whole dry hold before the fade-in meets it.
int Velmar212Processor::subBlockLength (int length) const noexcept
{
    length = transition.limitSubBlock (length);
    if (oversamplingSwitch.isFadingOut())
        length = juce::jmin (length, oversamplingSwitch.samplesToFadeOutEnd());
    else if (oversamplingSwitch.isIdle() && canSwitchOversamplingNow())
        length = juce::jmin (length, oversamplingSwitch.fadeOutSamples());
    if (const int toFlip = onOff.samplesToFlip(); toFlip > 0)
        length = juce::jmin (length, toFlip);
    return juce::jmax (1, length);
}

// The side the processor should play ("input-enable", and the host's bypass outside the warm-up);
// a change starts, reverses or keeps the on/off crossfade. Loads and re-renders hold it back.
void Velmar212Processor::updateOnOffSide()
{
    const bool target = cachedSwitch (cached::inputEnable, true) && (! hostBypassed || warmingUp);

    if (firstBlockAfterPrepare && ! warmingUp)
    {
        firstBlockAfterPrepare = false;
        if (! target && processorOn && onOff.isIdle())
            processorOn = false; // the first block plays dry at once
    }

    if (! transition.isPending() && ! transition.preRollSettles() && ! reRendering)
        onOff.follow (target, processorOn);
}

//==============================================================================
template <typename Sample>
void Velmar212Processor::processChain (juce::AudioBuffer<Sample>& buffer)
{
    const int n = buffer.getNumSamples();
    const int inputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int c = juce::jmin (inputs, 2);

    for (int ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (! reRendering && ! history.isEmpty() && c > 0)
        history.write (buffer.getReadPointer (0), buffer.getReadPointer (c > 1 ? 1 : 0), n);

    if (! warmingUp && noBlockProcessedSincePrepare.load (std::memory_order_relaxed))
        noBlockProcessedSincePrepare.store (false);

    const bool pending = transition.isPending();
    advanceOversamplingSwitch (pending);
    computedLatency = computeLatencySamples();

    MeterValues::store (meters.processingActive, processorOn);
    if (! processorOn)
    {
        cancelStageCrossfades();
        if (! oversamplingSwitch.isIdle() && ! warmingUp && oversamplersReady)
            completeOversamplingSwitchAtOnce();
    }
    publishComputedLatency();

    if (processorOn && prepared && c >= 1)
        runChain (buffer, c, pending);
    else
        meterWithoutChain (buffer, inputs);

    if (transition.isActive() && n > 0 && ! reRendering)
        applyTransitionGain (buffer, buffer.getNumChannels(), n);

    if (! onOff.isIdle() && n > 0 && ! reRendering)
        applyOnOffCrossfade (buffer, buffer.getNumChannels(), n);

    if (! processorOn && c >= 1)
    {
        const auto* l = buffer.getReadPointer (0);
        const auto* r = buffer.getReadPointer (c > 1 ? 1 : 0);
        for (int j = 0; j < n; ++j)
        {
            outputVuLeft.process ((double) l[j]);
            outputVuRight.process ((double) r[j]);
        }
        MeterValues::store (meters.outputPeakDb[0], channelPeakDb (buffer, 0, n));
        MeterValues::store (meters.outputPeakDb[1], c > 1 ? channelPeakDb (buffer, 1, n) : MeterValues::silenceDb);
    }

    MeterValues::store (meters.outputCorrelation,
                        c == 2 && n >= 1 ? circuits::correlationReading (buffer.getArrayOfReadPointers(), 2, n)
                                         : MeterValues::noCorrelation);
    MeterValues::store (meters.inputVuLevel, (float) juce::jmax (inputVuLeft.getLevelDb(), inputVuRight.getLevelDb()));
    MeterValues::store (meters.outputVuLevel, (float) juce::jmax (outputVuLeft.getLevelDb(), outputVuRight.getLevelDb()));
}

// Starts the fade-out of a requested factor change, or switches at its silent point.
void Velmar212Processor::advanceOversamplingSwitch (bool pending)
{
    if (warmingUp || ! oversamplersReady)
        return;

    const int requested = requestedOversamplingIndex.load (std::memory_order_relaxed);
    if (requested != activeOversamplingIndex && requested >= 1 && requested <= 4 && oversamplingSwitch.isIdle() && ! pending)
        oversamplingSwitch.begin (requested);

    if (oversamplingSwitch.state() == OversamplingSwitch::State::switchDue)
    {
        if (const int index = oversamplingSwitch.takeDueTarget(); index >= 1 && index <= 4)
        {
            resetRoadOversamplers (index);
            switchOversamplingFactor (index);
        }
        cancelStageCrossfades();
    }
}

// The latency of the active factor (one more at 16x) goes to the notifier; the warm-up keeps the
// value preparation published.
void Velmar212Processor::publishComputedLatency()
{
    int v = computedLatency;
    if (v > 0 && activeOversamplingIndex == 4)
        ++v;
    if (v != publishedLatency && ! warmingUp)
    {
        publishedLatency = v;
        pendingLatencySamples.store (v);
    }
}

// The processor plays: trim, input meters, parameters, the stage chain between the whole-chain
// oversamplers, the switch fade, output meters and the once-per-block updates.
template <typename Sample>
void Velmar212Processor::runChain (juce::AudioBuffer<Sample>& buffer, int c, bool pending)
{
    const int n = buffer.getNumSamples();

    // Trim
    if (! pending)
        inputTrimSmoother.setTargetValue (circuits::dbToGain (cachedRaw (cached::inputGain, 0.0f)));
    const double a = inputTrimSmoother.getCurrentValue();
    const double b = inputTrimSmoother.skip (n);
    if (std::abs (a - 1.0) > 1.0e-9 || std::abs (b - 1.0) > 1.0e-9)
        applyGainRampAllChannels (buffer, c, n, a, b);

    // Input meters and mean input power
    double power = 0.0;
    {
        const auto* l = buffer.getReadPointer (0);
        const auto* r = buffer.getReadPointer (c > 1 ? 1 : 0);
        for (int j = 0; j < n; ++j)
        {
            inputVuLeft.process ((double) l[j]);
            inputVuRight.process ((double) r[j]);
            power += (double) l[j] * l[j] + (double) r[j] * r[j];
        }
        power = n > 0 ? 0.5 * power / n : 0.0;
    }
    MeterValues::store (meters.inputPeakDb[0], channelPeakDb (buffer, 0, n));
    MeterValues::store (meters.inputPeakDb[1], channelPeakDb (buffer, 1, n));

    if (! pending)
    {
        applyBlockLength = n;
        applyParametersToDsp();
        applyBlockLength = 512;
    }
    releaseFastAttacks();

    // Whole-chain oversampling: a two-channel block always (mono runs through a scratch pair).
    const bool monoInput = c < 2;
    const int k = activeOversamplingIndex;
    auto* os = oversamplersReady ? roadOversampler<Sample> (k) : nullptr;

    juce::dsp::AudioBlock<Sample> hostBlock;
    if (monoInput && os != nullptr)
    {
        auto& scratch = [this]() -> juce::AudioBuffer<Sample>& {
            if constexpr (std::is_same_v<Sample, float>) return monoScratchFloat; else return monoScratchDouble;
        }();
        scratch.copyFrom (0, 0, buffer, 0, 0, n);
        scratch.copyFrom (1, 0, buffer, 0, 0, n);
        hostBlock = juce::dsp::AudioBlock<Sample> (scratch).getSubBlock (0, (size_t) n);
    }
    else
    {
        hostBlock = juce::dsp::AudioBlock<Sample> (buffer).getSubsetChannelBlock (0, (size_t) c).getSubBlock (0, (size_t) n);
    }

    juce::dsp::AudioBlock<Sample> stageBlock = os != nullptr ? os->processSamplesUp (hostBlock) : hostBlock;
    const int h = (int) stageBlock.getNumSamples();

    if (! pending)
        outputGainSmoother.setTargetValue (circuits::dbToGain (cachedRaw (cached::outputGain, 0.0f)));
    runStageChain (stageBlock, monoInput);

    if (os != nullptr)
    {
        os->processSamplesDown (hostBlock);
        if (monoInput)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (0), hostBlock.getChannelPointer (0), n);
    }

    if (! oversamplingSwitch.isIdle())
        oversamplingSwitch.applyGain (buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : nullptr, n);

    // Output meters
    double outPeak[2] = { 0.0, 0.0 };
    {
        const auto* l = buffer.getReadPointer (0);
        const auto* r = buffer.getReadPointer (c > 1 ? 1 : 0);
        for (int j = 0; j < n; ++j)
        {
            outputVuLeft.process ((double) l[j]);
            outputVuRight.process ((double) r[j]);
            outPeak[0] = juce::jmax (outPeak[0], (double) std::abs (l[j]));
            outPeak[1] = juce::jmax (outPeak[1], (double) std::abs (r[j]));
        }
    }

    for (size_t i = 0; i < stagePeakLanes.size(); ++i)
        MeterValues::store (meters.stageInputPeakDb[i], peakToDb (juce::jmax (stagePeakLanes[i].left(), stagePeakLanes[i].right())));

    drift.advance (h);
    drift.advanceThermalLoad (power, h);
    applyAgeDrift();

    MeterValues::store (meters.outputPeakDb[0], peakToDb (outPeak[0]));
    MeterValues::store (meters.outputPeakDb[1], peakToDb (outPeak[1]));
    storeGainReductions();
}

// The processor is off (or has no input): only the input meters move; while the host bypasses,
// the input is delayed by the latency it still compensates.
template <typename Sample>
void Velmar212Processor::meterWithoutChain (juce::AudioBuffer<Sample>& buffer, int inputs)
{
    const int n = buffer.getNumSamples();
    const int c = juce::jmin (inputs, 2);
    const auto* l = buffer.getReadPointer (0);
    const auto* r = buffer.getReadPointer (c > 1 ? 1 : 0);
    if (c >= 1)
        for (int j = 0; j < n; ++j)
        {
            inputVuLeft.process ((double) l[j]);
            inputVuRight.process ((double) r[j]);
        }
    MeterValues::store (meters.inputPeakDb[0], channelPeakDb (buffer, 0, n));
    MeterValues::store (meters.inputPeakDb[1], channelPeakDb (buffer, 1, n));
    meters.clearGainReductions();

    if (! processorOn && dryDelaySamples() > 0)
        replaceWithDelayedDry (buffer, inputs, 0, n);
}

//==============================================================================
template <typename Sample>
void Velmar212Processor::replaceWithDelayedDry (juce::AudioBuffer<Sample>& buffer, int numChannels, int from, int n)
{
    const int delay = dryDelaySamples();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int j = from; j < n; ++j)
            data[j] = (Sample) history.dry (ch, j, delay);
    }
}

// Each sample becomes dry * (1 - wet) + wet * processed. At the flip the rest of the sub-block,
// processed for the old side, becomes dry, and the crossfade (with the dry hold of switching on)
// goes on from the next sub-block, the first in which the new side has run.
template <typename Sample>
void Velmar212Processor::applyOnOffCrossfade (juce::AudioBuffer<Sample>& buffer, int numChannels, int n)
{
    const int delay = dryDelaySamples();
    for (int j = 0; j < n; ++j)
    {
        const auto step = onOff.next (processorOn);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            data[j] = (Sample) (history.dry (ch, j, delay) * (1.0 - step.wet) + step.wet * (double) data[j]);
        }

        if (step.flipped)
        {
            processorOn = ! processorOn;
            replaceWithDelayedDry (buffer, numChannels, j + 1, n);
            return;
        }
        if (step.ended)
            return;
    }
}

template void Velmar212Processor::processChain (juce::AudioBuffer<float>&);
template void Velmar212Processor::processChain (juce::AudioBuffer<double>&);
template void Velmar212Processor::processBlockInternal (juce::AudioBuffer<float>&);
template void Velmar212Processor::processBlockInternal (juce::AudioBuffer<double>&);
template StereoOversampler<float>* Velmar212Processor::roadOversampler<float> (int) const noexcept;
template StereoOversampler<double>* Velmar212Processor::roadOversampler<double> (int) const noexcept;
template void Velmar212Processor::processBlockEntry (juce::AudioBuffer<float>&, bool);
template void Velmar212Processor::processBlockEntry (juce::AudioBuffer<double>&, bool);
} // namespace velmar
