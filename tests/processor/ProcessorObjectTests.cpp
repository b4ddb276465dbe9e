// Checks the processor's answers to the host: name, buses, accepted layouts, precision, tail, MIDI.
#include "processor/Velmar212Processor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a request with one input bus and one output bus, the same counts the processor reports,
// so the answer to it hangs on the two channel sets alone.
juce::AudioProcessor::BusesLayout layoutOf (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorObject, AnswersTheHost)
{
    velmar::Velmar212Processor p;
    EXPECT_EQ (p.getName(), juce::String ("Velmar 212"));
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_FALSE (p.supportsMPE());

    // The counts are asserted rather than expected because the lines below dereference getBus,
    // which returns null for an index with no bus.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

TEST (ProcessorObject, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    velmar::Velmar212Processor p;
    // The refused rows cover three reasons: unequal sides, one side disabled, and equal sides that
    // are wider than stereo.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        // The check is a query that leaves the current layout as it is, so one processor can
        // answer the whole table.
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }
}

TEST (ProcessorObject, FactoryFunctionBuildsTheProcessor)
{
    // The factory returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (dynamic_cast<velmar::Velmar212Processor*> (p.get()), nullptr);
    // Adding or removing a parameter must change this number too.
    EXPECT_EQ (p->getParameters().size(), 85);
}
