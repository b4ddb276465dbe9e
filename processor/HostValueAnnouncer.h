#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace velmar
{
/** Tells the host every parameter's current value again, from the message thread.

    Host wrappers pass on only some changes: the VST3 wrapper updates its controller only for changes
    made on the plug-in's message thread (a host's program change or state arrives on another one),
    and an LV2 host learns a value only when the plug-in sends it. After a load, and when an LV2
    instance starts, the host would otherwise keep values the plug-in no longer has. The request is a
    flag, so any thread may raise it; a timer on the message thread takes it up. */
class HostValueAnnouncer : private juce::Timer
{
public:
    explicit HostValueAnnouncer (juce::AudioProcessor& owner);
    ~HostValueAnnouncer() override;

    /** Any thread, allocation-free: the next tick on the message thread announces every value. */
    void requestAnnouncement() noexcept { owed.store (true); }

    /** True while an announcement runs (on the message thread): the values it repeats are no
        changes, so the processor's own listeners ignore them there (they would mark the preset
        modified or run the master switch on values a load has already settled). An atomic, not a
        thread-local: the audio thread reads it, and a thread-local in a loaded plug-in may allocate
        on a thread's first access. */
    bool isAnnouncing() const noexcept { return announcing.load(); }

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
    std::atomic<bool> owed { false };
    std::atomic<bool> announcing { false };

    JUCE_DECLARE_NON_COPYABLE (HostValueAnnouncer)
};
} // namespace velmar
