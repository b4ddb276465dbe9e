#pragma once

// The second clearing of the modified flag after a load: parameter values that the framework copies
// into its state tree late can still mark the preset once the suppression window has closed, so the
// flag is cleared again 300 ms after the load. Polled with a clock reading, so it needs no timer of
// its own and tests can pass the time in.

namespace velmar::gui
{
class DelayedModifiedReset
{
public:
    static constexpr double delayMilliseconds = 300.0;

    void arm (double nowMilliseconds) noexcept
    {
        armed = true;
        dueAt = nowMilliseconds + delayMilliseconds;
    }

    void cancel() noexcept { armed = false; }

    /** True once, at the first poll at or after the due time. */
    bool poll (double nowMilliseconds) noexcept
    {
        if (! armed || nowMilliseconds < dueAt)
            return false;
        armed = false;
        return true;
    }

private:
    bool armed = false;
    double dueAt = 0.0;
};
} // namespace velmar::gui
