#pragma once

#include "NanoTypes.h"

#include <chrono>
#include <cstdint>

inline constexpr NInterval kNTimeMillisecond = 0.001;
inline constexpr NInterval kNTimeMicrosecond = 0.000001;
inline constexpr NInterval kNTimeNanosecond = 0.000000001;

// Seconds from 1970-01-01 to 2001-01-01, the origin of the kit's absolute times.
inline constexpr NTime kNTimeSince1970 = 978307200.0;

// Clocks of the kit.
class NTimeUtilities
{
  public:
    // Seconds since the system booted, as wall-clock time minus the kernel's boot time (read once), so it
    // keeps counting while the machine sleeps. 0 when the wall clock cannot be read.
    static NTime GetUpTime();

    // Seconds since 2001-01-01 00:00:00 UTC.
    static NTime GetTime();

    // Whether the current time (GetTime) has reached `theTime`.
    static bool HasReached(NTime theTime);

    // Ticks of the monotonic clock, and their number per second.
    static uint64_t GetClockTime();
    static uint64_t GetClockFrequency();

    // Converts a clock interval to seconds.
    static NInterval ClockToSeconds(uint64_t ticks);

    // Deadline on the steady clock for a wait of `seconds` (negative: forever, returned as
    // time_point::max()).
    static std::chrono::steady_clock::time_point GetDeadline(NInterval seconds);
};
