#pragma once

namespace velmar
{
/** Arms or extends the process-wide window (now + 250 ms) inside which parameter and state-tree
    notifications do not count as user edits. A later deadline set by another thread is never lowered. */
void suppressChangeNotifications() noexcept;

bool isSuppressingChangeNotifications() noexcept;

/** Arms the window when a load begins and again when it ends, so it covers the load and 250 ms after. */
struct ScopedChangeSuppression
{
    ScopedChangeSuppression() noexcept { suppressChangeNotifications(); }
    ~ScopedChangeSuppression() { suppressChangeNotifications(); }
    ScopedChangeSuppression (const ScopedChangeSuppression&) = delete;
    ScopedChangeSuppression& operator= (const ScopedChangeSuppression&) = delete;
};
} // namespace velmar
