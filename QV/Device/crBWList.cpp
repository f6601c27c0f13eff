/*
 * Keeps a linear range of units as an ordered list of runs, each wholly free or used, together
 * with m_uTotal, m_uFree and the live allocation count m_uAllocated. Grow appends space, Allocate
 * takes the first free run that fits (optionally the tail run first) and splits off the rest, and
 * Free returns a used run and merges it with its free neighbours. Offsets are never stored; each
 * method sums run sizes from the front. Grow, Allocate, Free, Clear and GetRuns hold m_lock.
 */
#include "crBWList.h"

#include "reLogCategories.h"

#include <iterator>

namespace QV
{

BWList::BWList() = default;

BWList::~BWList()
{
    uint32_t used = 0;
    for (const Run& run : m_runs)
        used += run.used ? 1 : 0;
    if (m_uFree < m_uTotal || m_uAllocated != 0)
    {
        const uint32_t runs = uint32_t(m_runs.size());
        // With 200 total and 50 free, the result is 75; a zero total reports 100 without dividing.
        const int usedPercent = m_uTotal == 0 ? 100 : int(100 - uint64_t(m_uFree) * 100 / m_uTotal);
        QV_LOG(DbgCat_Core,
               "BWList: there are items leaked in the Black-White list - (%d used, %d free, %d total, %d%% used "
               "space)!\r\n",
               int(used), int(runs - used), int(runs), usedPercent);
    }
}

void BWList::Grow(unsigned size, bool used)
{
    YOK::CCriticalSectionGuard guard(m_lock);
    if (size == 0)
        return;
    m_uTotal += size;
    if (!used)
        m_uFree += size;
    // Free space joins a free tail run, so [free 10] grown by 5 becomes [free 15]; used space
    // always forms a new run.
    if (!m_runs.empty() && !used && !m_runs.back().used)
        m_runs.back().size += size;
    else
        m_runs.push_back({size, used});
}

bool BWList::Allocate(unsigned size, unsigned& start, bool tryTailFirst)
{
    YOK::CCriticalSectionGuard guard(m_lock);
    start = unsigned(-1);
    if (size == 0 || size > m_uFree)
        return false;
    auto it = m_runs.begin();
    uint32_t offset = 0;
    // The tail run starts at total minus its size. If it does not fit, the scan starts from the
    // front: [used 4][free 10] with size 3 gives [used 4][used 3][free 7] and start 4.
    if (tryTailFirst && !m_runs.empty() && !m_runs.back().used && m_runs.back().size >= size)
    {
        it = std::prev(m_runs.end());
        offset = m_uTotal - it->size;
    }
    for (; it != m_runs.end(); ++it)
    {
        if (!it->used && it->size >= size)
        {
            if (it->size > size)
                m_runs.insert(std::next(it), Run{it->size - size, false});
            it->size = size;
            it->used = true;
            m_uFree -= size;
            ++m_uAllocated;
            start = offset;
            return true;
        }
        offset += it->size;
    }
    return false;
}

void BWList::Free(unsigned start)
{
    YOK::CCriticalSectionGuard guard(m_lock);
    uint32_t offset = 0;
    auto it = m_runs.begin();
    // start must land exactly on a run boundary; Free(4) on [used 4][used 3][free 7] gives [used
    // 4][free 10].
    while (it != m_runs.end() && offset < start)
    {
        offset += it->size;
        ++it;
    }
    if (it == m_runs.end() || offset != start)
    {
        QV_LOG(DbgCat_Core, "BWList: can not find the item with start=%u to release!", start);
        return;
    }
    if (!it->used)
    {
        QV_LOG(DbgCat_Core, "BWList: trying to release item that is not allocated (start=%u)!", start);
        return;
    }
    it->used = false;
    m_uFree += it->size;
    --m_uAllocated;
    if (it != m_runs.begin())
    {
        auto before = std::prev(it);
        if (!before->used)
        {
            before->size += it->size;
            m_runs.erase(it);
            it = before;
        }
    }
    auto after = std::next(it);
    if (after != m_runs.end() && !after->used)
    {
        it->size += after->size;
        m_runs.erase(after);
    }
}

void BWList::Clear()
{
    // Resets the counters as well, so a destructor that runs after Clear reports no leak.
    YOK::CCriticalSectionGuard guard(m_lock);
    m_runs.clear();
    m_uTotal = m_uFree = m_uAllocated = 0;
}

std::list<BWList::Run> BWList::GetRuns() const
{
    YOK::CCriticalSectionGuard guard(m_lock);
    return m_runs;
}

} // namespace QV
