/*
 * Implements the distance-counting pathfinder. Count records each request, which then goes
 * unchanged to the inner pathfinder; this object owns the inner one and deletes it. The histogram
 * grows on demand. On destruction, when the PFStats category is enabled, it is printed once for
 * each nonzero class. It is saved after the inner reference.
 */
#include "zekPathStats.h"

#include "crDebug.h"
#include "crMath.h"
#include "crUtil.h"
#include "zekPathPersist.h"

#include <climits>

YOK::Debug::Category DbgCat_PFStats("PFStats", YOK::Debug::Category::FlagLog);

namespace ZEK
{

StatsPathfinder::~StatsPathfinder()
{
    PathLoadScope::Forget(this);
    if (!m_histogram.empty() && DbgCat_PFStats.IsEnabled())
    {
        int64_t total = 0;
        for (size_t i = 0; i < m_histogram.size(); ++i)
        {
            total += m_histogram[i];
            if (m_histogram[i] == 0)
                continue;
            // Saved histograms may be long: bounds past the 64-bit range saturate.
            auto bound = [](size_t k) { return k >= 59 ? LLONG_MAX : 10LL << k; };
            // Class i spans [bound(i-1), bound(i)), so class 1 is [10, 20) and class 2 is [20,
            // 40); class 0 starts at 0.
            const long long low = i == 0 ? 0 : bound(i - 1), high = bound(i);
            DbgCat_PFStats.Print("%d pathfinding requests in range [%lld,%lld)", int(m_histogram[i]), low, high);
        }
        DbgCat_PFStats.Print("TOTAL pathfinding requests: %lld", (long long)total);
    }
    delete m_inner;
}

// The quotient by 10 is grouped by its leftmost bit: 25 gives quotient 2 and class 2, the [20, 40)
// range, while 10 gives quotient 1 and class 1.
int StatsPathfinder::DistanceClass(uint32_t distance)
{
    return distance <= 9 ? 0 : YOK::LeftMost(distance / 10) + 1;
}

void StatsPathfinder::Count(const YOK::Point& from, const YOK::Point& to)
{
    const bool hasZ = from.z != YOK::kUnsetZ && to.z != YOK::kUnsetZ;
    const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y, dz = hasZ ? int64_t(to.z) - from.z : 0;
    // The squares are summed in 128 bits so that coordinates across the full int range cannot
    // overflow, then clamped to 64 bits for the root. Height counts only when both points have
    // one.
    const unsigned __int128 sq = (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy) +
                                 (unsigned __int128)(__int128(dz) * dz);
    const size_t c = size_t(DistanceClass(YOK::Sqrt64(sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq))));
    if (m_histogram.size() <= c)
        m_histogram.resize(c + 1, 0);
    ++m_histogram[c];
}

IPath* StatsPathfinder::GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration,
                                int radius, int pfClass, int range, int minRange)
{
    Count(from, to);
    return m_inner != nullptr
               ? m_inner->GetPath(from, to, stepLength, stepDuration, radius, pfClass, range, minRange)
               : nullptr;
}

IPath* StatsPathfinder::GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last,
                                int stepLength, int stepDuration, int radius, int pfClass, int range, int minRange)
{
    // Only the first destination is counted. A null or empty list counts nothing but is still
    // forwarded.
    if (first != nullptr && first < last)
        Count(from, *first);
    return m_inner != nullptr
               ? m_inner->GetPath(from, first, last, stepLength, stepDuration, radius, pfClass, range, minRange)
               : nullptr;
}

void StatsPathfinder::Invalidate(const YOK::Box& box)
{
    if (m_inner != nullptr)
        m_inner->Invalidate(box);
}

Realm* StatsPathfinder::GetRealm() const
{
    return m_inner != nullptr ? m_inner->GetRealm() : nullptr;
}

const char* StatsPathfinder::Persist(YOK::IPersistStream& s)
{
    PathLoadScope::Reading reading(this);
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    if (!read)
    {
        YOK::IPersistent* inner = m_inner;
        PATH_P(s.Persist(inner));
    }
    else
    {
        IPathfinder* inner = nullptr;
        PATH_P(PathPersist::ReadOwnedRef(s, inner));
        // The old inner pathfinder is freed only after the new one has been read and claimed, so a
        // failed read keeps it.
        delete m_inner;
        m_inner = inner;
    }
    uint32_t count = uint32_t(m_histogram.size());
    PATH_P(s.Persist(count));
    if (!read)
    {
        for (uint32_t& n : m_histogram)
            PATH_P(s.Persist(n));
        return nullptr;
    }
    // The count is not trusted: entries are read one at a time, so a count past the stream fails at its end.
    m_histogram.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t n = 0;
        PATH_P(s.Persist(n));
        m_histogram.push_back(n);
    }
    return nullptr;
}

} // namespace ZEK
