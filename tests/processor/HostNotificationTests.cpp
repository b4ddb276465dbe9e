// Checks what a host hears after a load: every parameter takes the loaded value, and the host is told
// every value on the message thread, whichever thread the load ran on.
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace velmar::test;

namespace
{
// The host's side of the processor: the last value it was told for each parameter on the message
// thread, which is where the VST3 wrapper passes values on to its controller.
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (juce::AudioProcessor& p) : processor (p), told ((size_t) p.getParameters().size())
    {
        processor.addListener (this);
    }
    ~HostView() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() && index >= 0 && index < (int) told.size())
            told[(size_t) index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    bool agreesWithThePlugin() const
    {
        for (auto* p : processor.getParameters())
            if (told[(size_t) p->getParameterIndex()] != p->getValue())
                return false;
        return true;
    }

    void forget() { std::fill (told.begin(), told.end(), std::nullopt); }

    juce::AudioProcessor& processor;
    std::vector<std::optional<float>> told;
};

std::vector<float> normalisedValues (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
}

// Moves every parameter away from the value a load will bring, as a host's automation may: a switch
// to a position between its two legal values on the same side (0.27 for off, 0.73 for on), anything
// else well away. The oversampling factor is left alone: a program load keeps it.
void moveAwayFrom (velmar::Velmar212Processor& p, const std::vector<float>& target)
{
    for (auto* param : p.getParameters())
    {
        if (idOf (param) == "output-oversampling")
            continue;
        const float t = target[(size_t) param->getParameterIndex()];
        const float away = param->isBoolean() ? (t > 0.5f ? 0.73f : 0.27f) : (t < 0.5f ? t + 0.4f : t - 0.4f);
        param->setValueNotifyingHost (away);
    }
}

void onHostThread (const std::function<void()>& call)
{
    std::thread host (call);
    host.join();
}

// A source of loaded values away from the defaults, with the master and section switches on so that
// moving them around keeps the master switch out of the way.
ProcessorHarness& withSettings (ProcessorHarness& a)
{
    a.set ("input-gain", -3.4f);
    a.set ("compressor-model", 3.0f);
    a.set ("eq-sharp", 1.0f);
    a.set ("filter-pretx", 1.0f);
    a.set ("subcomp-soft", 0.0f);
    a.set ("width-width", -40.0f);
    a.set ("subcomp-ratio", 7.3f);
    return a;
}
} // namespace

TEST (HostNotification, EveryLoadSetsEveryParameterAndTellsTheHostEveryValue)
{
    ProcessorHarness source;
    withSettings (source);
    juce::MemoryBlock chunk;
    source.processor.getStateInformation (chunk);
    const auto sourceState = source.processor.getValueTreeState().copyState();

    ProcessorHarness programmed;
    programmed.processor.setCurrentProgram (5);

    struct Load
    {
        const char* name;
        std::function<void (velmar::Velmar212Processor&)> run;
        std::vector<float> expected;
    };
    const Load loads[] = {
        { "state restore from a host thread",
          [&] (auto& p) { onHostThread ([&] { p.setStateInformation (chunk.getData(), (int) chunk.getSize()); }); },
          normalisedValues (source.processor) },
        { "program change from a host thread", [&] (auto& p) { onHostThread ([&] { p.setCurrentProgram (5); }); },
          normalisedValues (programmed.processor) },
        { "preset or favourite replacing the tree on the message thread",
          [&] (auto& p) { p.getValueTreeState().replaceState (sourceState.createCopy()); },
          normalisedValues (source.processor) },
    };

    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.name);
        ProcessorHarness h;
        HostView host (h.processor);
        moveAwayFrom (h.processor, load.expected);
        host.forget();

        load.run (h.processor);
        ProcessorHarness::pumpUntil ([&] { return host.agreesWithThePlugin(); });

        juce::StringArray notLoaded, notTold;
        for (auto* p : h.processor.getParameters())
        {
            const auto i = (size_t) p->getParameterIndex();
            if (std::abs (p->getValue() - load.expected[i]) > 1.0e-6f)
                notLoaded.add (idOf (p) + " " + juce::String (p->getValue()));
            if (host.told[i] != p->getValue())
                notTold.add (idOf (p));
        }
        EXPECT_TRUE (notLoaded.isEmpty()) << notLoaded.joinIntoString (", ");
        EXPECT_TRUE (notTold.isEmpty()) << notTold.joinIntoString (", ");
    }
}

// The announcement repeats values; it is no edit, so it neither changes a value nor marks the preset
// modified (the parameter tree passes each parameter's first notification on even when unchanged).
TEST (HostNotification, AnLv2InstanceTellsItsHostEveryValueOnceItRuns)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    ProcessorHarness h;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    HostView host (h.processor); // the wrapper starts listening once it has built the instance
    const auto before = normalisedValues (h.processor);

    EXPECT_TRUE (ProcessorHarness::pumpUntil ([&] { return host.agreesWithThePlugin(); }));
    EXPECT_EQ (normalisedValues (h.processor), before);
    EXPECT_FALSE (h.processor.isPresetModified());
}
