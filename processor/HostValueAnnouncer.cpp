#include "processor/HostValueAnnouncer.h"

namespace velmar
{
HostValueAnnouncer::HostValueAnnouncer (juce::AudioProcessor& owner) : processor (owner)
{
    // An LV2 host starts every control at a value of its own and asks the plug-in, which the
    // wrapper does not answer: the first values it sees are the ones sent here. The first tick
    // comes after the wrapper has finished building the instance and listens to it.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        requestAnnouncement();
    startTimer (25);
}

HostValueAnnouncer::~HostValueAnnouncer()
{
    stopTimer();
}

void HostValueAnnouncer::timerCallback()
{
    if (! owed.exchange (false))
        return;

    // The host wrappers take each value as a change made on the message thread.
    announcing.store (true);
    for (auto* p : processor.getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
    announcing.store (false);
}
} // namespace velmar
