#pragma once

#include "NTimeUtilities.h"

// Seconds on the monotonic clock.
inline double Now()
{
    return NTimeUtilities::ClockToSeconds(NTimeUtilities::GetClockTime());
}
