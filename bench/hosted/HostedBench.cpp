// The built VST3 as a host runs it: loaded through JUCE's VST3 hosting, default settings, stereo,
// 48 kHz, 512-sample blocks, at each oversampling factor; reports the real-time factor.
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// VELMAR_VST3 names another bundle, so two builds can be measured in one run.
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    const auto other = juce::SystemStats::getEnvironmentVariable ("VELMAR_VST3", {});
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, other.isNotEmpty() ? other : juce::String (VELMAR_VST3_BUNDLE));
    if (found.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

void hostedVst3 (benchmark::State& state)
{
    auto plugin = loadVst3();
    if (plugin == nullptr)
    {
        state.SkipWithError ("the built VST3 did not load");
        return;
    }

    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "Oversampling")
            p->setValueNotifyingHost ((float) state.range (0) / 3.0f);

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // The same programme as the in-process benchmark: 110 Hz and 3.3 kHz, the right channel lower.
    juce::AudioBuffer<float> programme (2, (int) sampleRate);
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const auto x = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3300.0 * t));
        programme.setSample (0, i, x);
        programme.setSample (1, i, 0.9f * x);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > programme.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, programme, ch, position, blockSize);
        position += blockSize;
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel (std::to_string (2 << state.range (0)) + "x; audio_s_per_s is the real-time factor");
    plugin->releaseResources();
}
} // namespace

BENCHMARK (hostedVst3)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->UseRealTime();

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
