#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace velmar
{

// The whole chain's oversampler: the same filters, latency and fractional-delay compensation as a
// two-channel juce::dsp::Oversampling with half-band polyphase IIR stages at maximum quality and
// integer latency, and the same output to the bit. Each two-times stage runs the two channels and
// the two branches of its polyphase pair as the four lanes of one vector, so a sample goes through
// one all-pass cascade instead of four, with the cascade's states held in registers.
// Easy to get wrong: the branches have cascades of different lengths when a stage has an odd
// number of sections; the longer (direct) one's last section must leave the delayed lanes alone.
template <typename Sample>
class StereoOversampler
{
public:
    // `order` two-times stages (1..4): factor 2^order. Designs the filters (allocates).
    explicit StereoOversampler (int order);
    ~StereoOversampler();

    // Sizes the stages' buffers for blocks of up to this many host samples (allocates).
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // In host samples, with the fractional delay that makes it a whole number.
    Sample getLatencyInSamples() const noexcept;
    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stages.size(); }

    // The stage block, valid until the next call. Blocks of one or two channels.
    juce::dsp::AudioBlock<Sample> processSamplesUp (const juce::dsp::AudioBlock<const Sample>& inputBlock) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<Sample>& outputBlock) noexcept;

    struct Stage;

private:
    Sample uncompensatedLatency() const noexcept;

    // The framework's first-order Thiran fractional delay at the end of the way down, for a delay
    // in [0.618, 1.618), where it reads the current and the previous input: y = x[n - 1] +
    // alpha (x[n] - y[n - 1]).
    void applyFractionalDelay (juce::dsp::AudioBlock<Sample>& block) noexcept;

    std::vector<std::unique_ptr<Stage>> stages;
    Sample fractionalDelay = 0, thiranAlpha = 0;
    Sample previousInput[2] = { 0, 0 }, previousOutput[2] = { 0, 0 };
    bool ready = false;
};

} // namespace velmar
