#include "zekEntityMoment.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace ZEK
{

namespace
{

EntityMoment Answer(const EntityMoment& moment, int64_t distance, int i, int* index)
{
    if (index)
        *index = i;
    EntityMoment result;
    result.type = moment.type;
    result.time = int32_t(distance);
    return result;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

constexpr int64_t kEndless = INT64_MAX;

// A looping search walks the moments in passes k = 0, 1, 2 ...; in pass k a moment qualifies when k x D is at
// least its threshold c (forward c = t - time, reversed c = time - t), at the distance k x D - c. Each moment
// so qualifies in one range of passes, which lets the answer's pass be found without walking the passes one
// by one.
struct PassRange
{
    int64_t first = 0, last = -1; // empty when last < first
    int64_t threshold = 0;
};

PassRange RangeOf(int64_t c, int64_t d)
{
    PassRange r;
    r.threshold = c;
    if (d > 0)
        r.first = std::max<int64_t>(0, CeilDiv(c, d)), r.last = kEndless;
    else if (d == 0)
        r.last = c <= 0 ? kEndless : -1;
    else
        r.last = FloorDiv(-c, -d);
    return r;
}

// Moments counted in passes 0..k, or a number above n once it passes n.
int64_t CountedUpTo(const std::vector<PassRange>& ranges, int64_t k, int64_t n)
{
    int64_t sum = 0;
    for (const PassRange& r : ranges)
    {
        const int64_t last = std::min(k, r.last);
        if (last >= r.first)
            sum += last - r.first + 1;
        if (sum > n)
            return n + 1;
    }
    return sum;
}

} // namespace

EntityMoment IterateMomentList(const EntityMoment* moments, int count, int duration, bool looping, int time,
                               bool reversed, int n, const YOK::StrID& type, int* index)
{
    EntityMoment none;
    none.time = -1;
    if (index)
        *index = -1;
    if (!moments || count <= 0 || n < 0)
        return none;
    const auto eligible = [&](int i) { return type == YOK::StrID() || moments[i].type == type; };
    const int64_t t = time;

    if (!looping)
    {
        int counted = 0;
        for (int j = 0; j < count; ++j)
        {
            const int i = reversed ? count - 1 - j : j;
            const int64_t distance = reversed ? t - moments[i].time : moments[i].time - t;
            if (eligible(i) && distance >= 0 && counted++ == n)
                return Answer(moments[i], distance, i, index);
        }
        return none;
    }

    const int64_t d = duration;
    std::vector<PassRange> ranges(static_cast<size_t>(count)); // empty for the moments of other types
    bool any = false;
    for (int i = 0; i < count; ++i)
        if (eligible(i))
        {
            PassRange& r = ranges[size_t(i)];
            r = RangeOf(reversed ? int64_t(moments[i].time) - t : t - moments[i].time, d);
            any = any || r.last >= r.first;
        }
    if (!any)
        return none;
    // The last pass that may hold the answer.
    int64_t upper = 0;
    if (d > 0)
    {
        int64_t firstCounting = kEndless, latestStart = 0;
        for (const PassRange& r : ranges)
            if (r.last >= r.first)
                firstCounting = std::min(firstCounting, r.first), latestStart = std::max(latestStart, r.first);
        // A pass that counts nothing ends the search once the walk has gone past the time (forward) or a whole
        // cycle beyond it (reversed).
        const int64_t giveUp = reversed ? CeilDiv(1 - t, d) + 1 : FloorDiv(t, d) + 1;
        if (std::max<int64_t>(giveUp, 0) < firstCounting)
            return none;
        upper = latestStart + n; // from latestStart on every pass counts every moment that ever qualifies
    }
    else
    {
        // Later passes see the same or fewer moments; the first pass that counts nothing ends the search.
        for (const PassRange& r : ranges)
            upper = std::max(upper, r.last == kEndless ? int64_t(n) : r.last);
    }
    if (CountedUpTo(ranges, upper, n) <= n)
        return none;
    int64_t lo = 0, hi = upper;
    while (lo < hi)
    {
        const int64_t mid = lo + (hi - lo) / 2;
        if (CountedUpTo(ranges, mid, n) > n)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int64_t pass = lo;
    int64_t counted = pass > 0 ? CountedUpTo(ranges, pass - 1, n) : 0;
    for (int j = 0; j < count; ++j)
    {
        const int i = reversed ? count - 1 - j : j;
        const PassRange& r = ranges[size_t(i)];
        if (pass < r.first || pass > r.last || counted++ != n)
            continue;
        const int64_t distance = pass * d - r.threshold;
        // A moment further away than a distance can tell is no answer.
        if (distance > INT32_MAX)
            return none;
        return Answer(moments[i], distance, i, index);
    }
    return none;
}

} // namespace ZEK
