/*
 * Defines rational media times and time ranges. A time is valid only with a positive timescale,
 * and its flags decide whether it is a number, an infinity or indefinite. A range is judged from
 * its start and its duration.
 */
#pragma once

#include <cmath>
#include <cstdint>

// A rational media time: value / timescale seconds.
struct CMTime
{
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static constexpr uint32_t kValid = 1u << 0;
    static constexpr uint32_t kPositiveInfinity = 1u << 2;
    static constexpr uint32_t kNegativeInfinity = 1u << 3;
    static constexpr uint32_t kIndefinite = 1u << 4;

    static CMTime Make(int64_t value, int32_t timescale)
    {
        CMTime time;
        time.value = value;
        time.timescale = timescale;
        // A timescale of 0 or less makes the time invalid.
        time.flags = timescale > 0 ? kValid : 0;
        return time;
    }
    static CMTime Zero() { return Make(0, 1); }
    // All fields are zero, so kValid is unset.
    static CMTime Invalid() { return CMTime(); }
    static CMTime PositiveInfinity()
    {
        // Valid but not numeric: IsValid is true, IsNumeric is false and GetSeconds gives
        // infinity.
        CMTime time = Make(0, 1);
        time.flags |= kPositiveInfinity;
        return time;
    }

    bool IsValid() const { return (flags & kValid) != 0 && timescale > 0; }
    bool IsNumeric() const
    {
        return IsValid() && (flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0;
    }
    double GetSeconds() const
    {
        if (!IsValid())
            return NAN;
        if ((flags & kPositiveInfinity) != 0)
            return INFINITY;
        if ((flags & kNegativeInfinity) != 0)
            return -INFINITY;
        if ((flags & kIndefinite) != 0)
            return NAN;
        // Example: a value of 1500 at timescale 600 is 2.5 s.
        return double(value) / double(timescale);
    }
    // The time nearest `seconds` at `timescale`.
    static CMTime MakeWithSeconds(double seconds, int32_t timescale)
    {
        if (!std::isfinite(seconds) || timescale <= 0)
            return Invalid();
        // Rounds to the nearest tick: 0.5 s at scale 600 gives 300.
        return Make(int64_t(std::llround(seconds * double(timescale))), timescale);
    }
};

struct CMTimeRange
{
    CMTime start;
    CMTime duration;

    static CMTimeRange Make(const CMTime& start, const CMTime& duration) { return CMTimeRange{start, duration}; }
    static CMTimeRange Invalid() { return CMTimeRange{}; }
    // A valid range: numeric start, valid non-negative duration (infinite allowed).
    bool IsValid() const
    {
        if (!start.IsNumeric() || !duration.IsValid())
            return false;
        // Positive infinity passes, so an open-ended range is valid and its end is infinite.
        return (duration.flags & (CMTime::kNegativeInfinity | CMTime::kIndefinite)) == 0 && duration.value >= 0;
    }
    // NaN when the start or the duration is invalid.
    double GetEndSeconds() const { return start.GetSeconds() + duration.GetSeconds(); }
};
