// The termination pill's parameter listener runs on whatever thread automates the parameter (the audio
// thread in VST3 hosts): it must neither allocate nor post to the message queue, which allocates too.
#include "presets/PresetBarPills.h"
#include "presets/PresetBarStyle.h"
#include "processor/Velmar212Processor.h"
#include "tests/processor/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmar::test
{
TEST (ChoicePillListener, AutomationFromAnotherThreadAllocatesNothingAndWaitsForThePoll)
{
    Velmar212Processor processor;
    gui::ChoicePill pill (processor.getValueTreeState(), "output-termination", { "600", "150", "OPEN" }, "OHM: ",
                          { gui::barColours::accent, gui::barColours::linkBlue, gui::barColours::buttonFill });
    ASSERT_EQ (pill.getCurrentIndex(), 0);

    long allocations = -1;
    const juce::String id ("output-termination"); // the framework passes its own id string
    std::thread audio ([&]
    {
        AllocationCounter counter;
        for (float v : { 1.0f, 2.0f, 1.4f, 0.6f, 2.0f })
            pill.parameterChanged (id, v);
        allocations = counter.allocations();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (pill.getCurrentIndex(), 2);
    EXPECT_TRUE (pill.pollParameter());
    EXPECT_FALSE (pill.pollParameter());
}

TEST (ChoicePillListener, StartsFromTheParameterAndIgnoresAMissingOne)
{
    Velmar212Processor processor;
    auto* p = processor.getValueTreeState().getParameter ("output-termination");
    p->setValueNotifyingHost (p->convertTo0to1 (1.0f));
    gui::ChoicePill pill (processor.getValueTreeState(), "output-termination", { "600", "150", "OPEN" }, "OHM: ", {});
    EXPECT_EQ (pill.getCurrentIndex(), 1);
    EXPECT_EQ (pill.getLook (false).outline, gui::barColours::accent); // no colour for the index: the accent

    gui::ChoicePill orphan (processor.getValueTreeState(), "no-such-parameter", { "A", "B" }, "X: ", {});
    EXPECT_EQ (orphan.getCurrentIndex(), 0);
    orphan.clicked(); // nothing to set
    EXPECT_EQ (orphan.getCurrentIndex(), 0);
    EXPECT_EQ (orphan.getShownText(), "X: A");

    gui::ChoicePill single (processor.getValueTreeState(), "output-termination", { "ONLY" }, "", {});
    single.clicked(); // one label cannot step
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), 1.0f);
    EXPECT_EQ (single.getShownText(), ""); // index 1 has no label: only the prefix shows
}
} // namespace velmar::test
