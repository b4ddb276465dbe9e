// Checks the master switch over the section switches, the modified flag and the change-suppression
// window, and the hand-over of switch changes made off the message thread.
#include "processor/ChangeSuppression.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmar::test;

namespace
{
const char* const sections[] = { "inputtransformer-enable", "filter-enable", "subcomp-enable", "hfcomp-enable",
                                 "hfsoftclip-enable", "compressor-enable", "eq-enable", "width-enable",
                                 "outputtransformer-enable" };

bool isOn (ProcessorHarness& h, const char* id) { return *h.processor.getValueTreeState().getRawParameterValue (id) > 0.5f; }

std::vector<bool> sectionPattern (ProcessorHarness& h)
{
    std::vector<bool> pattern;
    for (auto* id : sections)
        pattern.push_back (isOn (h, id));
    return pattern;
}

// Waits until the change-suppression window armed by earlier tests has closed.
void waitForWindowToClose()
{
    while (velmar::isSuppressingChangeNotifications())
        juce::Thread::sleep (10);
}
} // namespace

TEST (MasterSwitch, OffSavesAndClearsTheSectionsAndOnRestoresThem)
{
    ProcessorHarness h;
    h.set ("filter-enable", 0.0f);
    h.set ("eq-enable", 0.0f);
    const auto saved = sectionPattern (h);

    h.set ("input-enable", 0.0f);
    EXPECT_EQ (sectionPattern (h), std::vector<bool> (9, false));

    h.set ("input-enable", 1.0f);
    EXPECT_EQ (sectionPattern (h), saved);
}

TEST (MasterSwitch, TwoOffsInARowSaveTheAllOffPattern)
{
    ProcessorHarness h;
    h.set ("input-enable", 0.0f);
    // A second "off" (the tree reports no change for an equal value, so call the listener itself).
    h.processor.parameterChanged ("input-enable", 0.0f);
    h.set ("input-enable", 1.0f);
    EXPECT_EQ (sectionPattern (h), std::vector<bool> (9, false));
}

TEST (MasterSwitch, ASectionSwitchedOnWhileTheMasterIsOffSwitchesTheMasterOn)
{
    ProcessorHarness h;
    h.set ("input-enable", 0.0f);
    h.set ("eq-enable", 1.0f);
    EXPECT_TRUE (isOn (h, "input-enable"));
    auto pattern = sectionPattern (h);
    EXPECT_EQ (std::count (pattern.begin(), pattern.end(), true), 1) << "only the equaliser is on";
}

TEST (MasterSwitch, AChangeFromAnotherThreadTakesEffectOnTheMessageThread)
{
    ProcessorHarness h;
    std::thread audio ([&] {
        h.processor.getValueTreeState().getParameter ("input-enable")->setValueNotifyingHost (0.0f);
    });
    audio.join();
    EXPECT_TRUE (isOn (h, "eq-enable")) << "not yet: it runs on the message thread";
    EXPECT_TRUE (ProcessorHarness::pumpUntil ([&] { return ! isOn (h, "eq-enable"); }));
    EXPECT_EQ (sectionPattern (h), std::vector<bool> (9, false));
}

TEST (MasterSwitch, DeletingAnInstanceRightAfterAutomationIsSafe)
{
    for (int i = 0; i < 8; ++i)
    {
        auto h = std::make_unique<ProcessorHarness>();
        std::thread audio ([&] {
            h->processor.getValueTreeState().getParameter ("input-enable")->setValueNotifyingHost (0.0f);
        });
        audio.join();
        h.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    }
}

TEST (ModifiedFlag, EditsMarkThePresetModifiedExceptOversamplingAndInsideTheWindow)
{
    waitForWindowToClose();
    ProcessorHarness h;
    h.processor.setPresetModified (false);

    h.set ("output-oversampling", 2.0f);
    EXPECT_FALSE (h.processor.isPresetModified()) << "a personal preference";

    velmar::suppressChangeNotifications();
    h.set ("compressor-ratio", 6.0f);
    EXPECT_FALSE (h.processor.isPresetModified()) << "inside the window";

    waitForWindowToClose();
    h.set ("compressor-ratio", 7.0f);
    EXPECT_TRUE (h.processor.isPresetModified());
}

TEST (ModifiedFlag, TheStateTreeEchoOfALoadDoesNotCountAsAnEdit)
{
    waitForWindowToClose();
    ProcessorHarness h;
    {
        velmar::ScopedChangeSuppression load;
        h.set ("eq-hi-gain", 4.0f);
    }
    waitForWindowToClose();
    h.processor.setPresetModified (false);
    // The parameter tree's timer copies the value into the state tree later.
    ProcessorHarness::pumpUntil ([&] {
        auto param = h.processor.getValueTreeState().state.getChildWithProperty ("id", "eq-hi-gain");
        return (float) param.getProperty ("value") == 4.0f;
    });
    EXPECT_FALSE (h.processor.isPresetModified());
}

TEST (ChangeSuppression, TheWindowIsProcessWideAndNeverShortened)
{
    velmar::suppressChangeNotifications();
    EXPECT_TRUE (velmar::isSuppressingChangeNotifications());
    waitForWindowToClose();
    EXPECT_FALSE (velmar::isSuppressingChangeNotifications());
}
