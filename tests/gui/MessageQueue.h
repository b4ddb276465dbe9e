#pragma once

// Running the messages a test has caused, without a message loop and without waiting.

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own step of its message loop; with true it returns at once when nothing is queued.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace velmar::guitest
{
/** Runs every message already queued (posted calls included) without waiting for more. */
inline void drainMessageQueue()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}
} // namespace velmar::guitest
