/*
 * Builds and tears down the processor and ties it to its parameter tree. Construction caches the
 * parameter pointers, starts the latency timer, registers the listeners and then records the
 * previous values; destruction stops the timer before it unregisters the listeners. Between the
 * two, a new instance seed is only posted here, for takeSeedRequest to install later.
 */
#include "processor/Velmar212Processor.h"

#include "gui/Skin.h"
#include "processor/DebugLog.h"
#include "processor/ParameterLayout.h"

#include <cmath>
#include <unordered_set>

namespace velmar
{
namespace
{
    // Registered first and in this order: the master switch and the section switches, then the
    // oversampling choice; every other ranged parameter follows in host order.
    const char* const switchAndOversamplingIds[] = {
        "input-enable",   "inputtransformer-enable", "filter-enable",        "subcomp-enable",
        "hfcomp-enable",  "hfsoftclip-enable",       "compressor-enable",    "eq-enable",
        "width-enable",   "outputtransformer-enable", "output-oversampling",
    };

    // Gives an empty string for a parameter that is not ranged, which both listener loops skip.
    juce::String idOf (juce::AudioProcessorParameter* p)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            return ranged->getParameterID();
        return {};
    }
} // namespace

Velmar212Processor::BusesProperties Velmar212Processor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

Velmar212Processor::Velmar212Processor()
    : juce::AudioProcessor (makeBuses()),
      parameters (*this, nullptr, "VELMAR_STATE", createParameterLayout()),
      skinCache (gui::SkinCache::getShared())
{
    cacheParameterPointers();
    latencyNotifier = std::make_unique<LatencyNotifier> (*this);
    latencyNotifier->startTimer (33);
    DebugLog::getInstance().logStartupWith ([this]
        { return "Velmar212Processor constructed (instance=" + juce::String ((juce::int64) (juce::pointer_sized_int) this) + ")"; });
    addListeners();
    snapshotPreviousValues();
}

Velmar212Processor::~Velmar212Processor()
{
    // The notifier holds a raw pointer to this processor, so its timer goes first, while the
    // members it reads still exist.
    latencyNotifier.reset();
    removeListeners();
}

void Velmar212Processor::addListeners()
{
    // Remembers what the first loop registered, so that the loop in host order passes over those
    // ids.
    std::unordered_set<std::string> firstIds;
    for (auto* id : switchAndOversamplingIds)
    {
        parameters.addParameterListener (id, this);
        firstIds.insert (id);
    }

    parameters.state.addListener (this);

    for (auto* p : getParameters())
    {
        const auto id = idOf (p);
        if (id.isNotEmpty() && firstIds.count (id.toStdString()) == 0)
            parameters.addParameterListener (id, this);
    }
}

void Velmar212Processor::removeListeners()
{
    // One pass is enough here: the switches and the oversampling choice are among the host's
    // parameters too.
    for (auto* p : getParameters())
    {
        const auto id = idOf (p);
        if (id.isNotEmpty())
            parameters.removeParameterListener (id, this);
    }
    parameters.state.removeListener (this);
}

void Velmar212Processor::setInstanceSeed (std::uint64_t seed)
{
    // Zero in seedRequest means that nothing is waiting, so a zero seed stored as it is would
    // never be installed.
    const auto installed = seed != 0 ? seed : circuits::InstanceVariation::kRestoredZeroSeed;
    instanceSeed.store (installed);
    seedRequest.store (installed); // taken by takeSeedRequest
}

bool Velmar212Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || out.isDisabled() || in != out)
        return false;

    // Input and output are equal by now, so mono to mono and stereo to stereo pass, while mono to
    // stereo was refused above.
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

} // namespace velmar

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velmar::Velmar212Processor();
}
