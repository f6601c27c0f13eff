#pragma once

#include <cstddef>
#include <functional>

// The delays after which a failed checksum request is sent again: one position in one table for the whole
// process, advanced by the failures of any pack and reset by any pack's answer.
class CVodirRemoteResourceRetry
{
  public:
    using Task = std::function<void()>;
    // Runs `task` once after `seconds`.
    using Scheduler = std::function<void(double seconds, Task task)>;

    static constexpr size_t kTableSize = 10;
    static constexpr double kTable[kTableSize] = {0, 2, 5, 10, 30, 60, 300, 900, 1800, 3600};

    // The table value at the current position varied by up to 5 % either way; the position then moves on,
    // staying on the last entry once there.
    static double NextDelay();
    static void Reset();
    static size_t GetPosition();

    // Runs the task through the scheduler: by default once on the main run loop after the delay. Tests
    // install their own clock here; an empty function restores the default.
    static void Schedule(double seconds, Task task);
    static void SetScheduler(Scheduler scheduler);
};
