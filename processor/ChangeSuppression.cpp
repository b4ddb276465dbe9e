/*
 * Keeps one atomic deadline for the whole process on the steady clock, which wall-clock changes
 * cannot move.
 */
#include "processor/ChangeSuppression.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmar
{
namespace
{
    std::atomic<std::int64_t> changeSuppressionDeadline { 0 };

    std::int64_t nowNanoseconds() noexcept
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count();
    }
} // namespace

void suppressChangeNotifications() noexcept
{
    const std::int64_t target = nowNanoseconds() + 250000000;
    auto deadline = changeSuppressionDeadline.load();
    // A failed exchange reloads deadline, so the loop ends without storing once another thread has
    // set one at or past target.
    while (deadline < target && ! changeSuppressionDeadline.compare_exchange_weak (deadline, target))
    {
    }
}

bool isSuppressingChangeNotifications() noexcept
{
    return nowNanoseconds() < changeSuppressionDeadline.load();
}
} // namespace velmar
