// The chain's oversampler alone, up and down around nothing, beside the framework's oversampler it
// gives the same samples as: stereo float blocks of 512 host samples at 48 kHz, per factor index
// (0: 2x .. 3: 16x).
#include "processor/StereoOversampler.h"

#include "StageBench.h"

namespace
{
template <typename Oversampler>
void runOversampler (benchmark::State& state, Oversampler& os)
{
    using velmar::bench::kBlock;
    constexpr double rate = 48000.0;
    const auto x = velmar::bench::programme (rate, { { 110.0, 0.4 }, { 3100.0, 0.2 } });
    juce::AudioBuffer<float> buffer (2, kBlock);
    size_t position = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            buffer.setSample (0, i, (float) x[position]);
            buffer.setSample (1, i, (float) (0.8 * x[position]));
            position = position + 1 < x.size() ? position + 1 : 0;
        }
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = os.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (block);
        benchmark::ClobberMemory();
    }
    velmar::bench::reportRealTime (state, kBlock, rate);
}

void stereoOversampler (benchmark::State& state)
{
    velmar::StereoOversampler<float> os ((int) state.range (0) + 1);
    os.initProcessing (velmar::bench::kBlock);
    runOversampler (state, os);
}

void frameworkOversampler (benchmark::State& state)
{
    juce::dsp::Oversampling<float> os (2, (size_t) state.range (0) + 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    os.initProcessing (velmar::bench::kBlock);
    runOversampler (state, os);
}
} // namespace

BENCHMARK (stereoOversampler)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (frameworkOversampler)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
