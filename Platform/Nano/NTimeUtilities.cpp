/*
 * Reads the POSIX clocks: realtime for absolute times, boottime once for the boot instant,
 * monotonic for tick counts, and the steady clock for deadlines. A failed clock read produces 0
 * instead of a time.
 */
#include "NTimeUtilities.h"

#include <cmath>
#include <time.h>

namespace
{
bool ReadClock(clockid_t clock, double& seconds)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return false;
    // For example, 5 seconds and 250000000 nanoseconds give 5.25.
    seconds = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    return true;
}

// Wall-clock time of the boot: realtime minus the time since boot (suspend included).
double GetBootTime()
{
    // Computed only on the first call. If either clock read fails, the stored value is 0.
    static const double sBootTime = []
    {
        double now = 0.0, sinceBoot = 0.0;
        if (!ReadClock(CLOCK_REALTIME, now) || !ReadClock(CLOCK_BOOTTIME, sinceBoot))
            return 0.0;
        return now - sinceBoot;
    }();
    return sBootTime;
}
} // namespace

NTime NTimeUtilities::GetUpTime()
{
    double bootTime = GetBootTime();
    double now = 0.0;
    if (!ReadClock(CLOCK_REALTIME, now))
        return 0.0;
    return now - bootTime;
}

NTime NTimeUtilities::GetTime()
{
    double now = 0.0;
    if (!ReadClock(CLOCK_REALTIME, now))
        return 0.0;
    // Moves the origin from 1970 to 2001, so a realtime of 978307260 gives 60.
    return now - kNTimeSince1970;
}

bool NTimeUtilities::HasReached(NTime theTime)
{
    return GetTime() >= theTime;
}

uint64_t NTimeUtilities::GetClockTime()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    // Counts nanoseconds, which matches the frequency of 1e9 returned below.
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t NTimeUtilities::GetClockFrequency()
{
    return 1000000000ull;
}

NInterval NTimeUtilities::ClockToSeconds(uint64_t ticks)
{
    return double(ticks) / double(GetClockFrequency());
}

std::chrono::steady_clock::time_point NTimeUtilities::GetDeadline(NInterval seconds)
{
    using namespace std::chrono;
    if (std::isnan(seconds))
        return steady_clock::now(); // nonsense limit: a single try
    // Waits longer than 1e9 seconds, and +infinity, are treated as forever. This keeps the
    // conversion and the sum within the steady clock's range.
    if (seconds < 0.0 || seconds > 1.0e9)
        return steady_clock::time_point::max();
    return steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
}
