// The built VST3 as a host runs it: loaded through JUCE's VST3 hosting, default settings, stereo,
// 48 kHz, 512-sample blocks, at each oversampling factor; reports the real-time factor.
#include "../ProcessorProgramme.h"

#include <memory>

namespace
{
constexpr double sampleRate = velmar::bench::processorRate;
constexpr int blockSize = velmar::bench::processorBlock;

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

    velmar::bench::playProgramme (state, *plugin, blockSize, [] (std::int64_t) {});
    plugin->releaseResources();
}
} // namespace

BENCHMARK (hostedVst3)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->UseRealTime();
