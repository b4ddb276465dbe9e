#pragma once

// The two time-dependent readings a widget makes: the millisecond counter (wheel bursts) and the
// process-wide change-suppression window (nothing pops up or opens while a load is landing).
// Both are injectable so tests can step time without sleeping.

#include "processor/ChangeSuppression.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace velmar::gui
{
struct WidgetClock
{
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
    std::function<bool()> changesSuppressed = [] { return velmar::isSuppressingChangeNotifications(); };

    juce::uint32 now() const { return millisecondCounter != nullptr ? millisecondCounter() : 0u; }
    bool suppressed() const { return changesSuppressed != nullptr && changesSuppressed(); }
};
} // namespace velmar::gui
