/*
 * Keeps a sorted list of free byte ranges inside a host block and stores it in the host as a table
 * of 8-byte little-endian (offset, size) entries. The table is read lazily by Load, which NewSpan,
 * FreeSpan and GetFreeSpanSize each call first. Allocation takes from the first free span that is
 * large enough, or else extends the data area at its end through GrowAtEnd. Freeing merges a range
 * with its neighbours and shrinks the host when the last span reaches the data end. Every change
 * sets m_dirty, and Flush then writes the table again and reports its new offset and count.
 */
#include "blkLittleEndian.h"
#include "crError.h"
#include "fsBlockPool.h"

#include <algorithm>

namespace YOK
{

namespace
{

using Span = CBlockPool::Span;

} // namespace

// Only records where the stored table lies; nothing is read from the host until Load runs.
CBlockPool::SpanManager::SpanManager(IBlock* host, uint32_t storedOffset, uint32_t storedCount, uint32_t dataStart)
    : m_storedCount(storedCount), m_storedOffset(storedOffset), m_host(host), m_dataStart(dataStart)
{
}

const char* CBlockPool::SpanManager::Load()
{
    // A failed Load leaves m_loaded false, so every later call tries the table again.
    if (m_loaded)
        return nullptr;
    const uint32_t hostSize = m_host->GetSize();
    uint32_t dataEnd = hostSize;
    std::vector<Span> list;
    if (m_storedCount != 0)
    {
        // Each entry holds a 32-bit offset followed by a 32-bit size; the 64-bit product cannot
        // overflow for any count.
        const uint64_t tableBytes = 8 * uint64_t(m_storedCount);
        if (uint64_t(m_storedOffset) + tableBytes > hostSize)
            return ErrInvalidFormat;
        // A table stored at the end of the host lies outside the data area.
        if (m_storedOffset + tableBytes == hostSize)
            dataEnd = m_storedOffset;
        std::vector<unsigned char> raw(static_cast<size_t>(tableBytes));
        if (const char* err = m_host->Read(m_storedOffset, raw.data(), uint32_t(tableBytes)))
            return err;
        list.resize(m_storedCount);
        for (uint32_t i = 0; i < m_storedCount; ++i)
            list[i] = Span{LoadLE32(raw.data() + 8 * size_t(i)), LoadLE32(raw.data() + 8 * size_t(i) + 4)};
    }
    // Sorted, disjoint, not touching (touching ranges are always merged), inside the data area and never
    // reaching its end.
    uint64_t previousEnd = m_dataStart;
    for (const Span& span : list)
    {
        // Only the first span may start exactly at m_dataStart. Example with m_dataStart 16:
        // {16,4},{24,8} pass, but {16,4},{20,4} fails because the two touch, and any span ending
        // at dataEnd fails.
        if (span.size == 0 || span.offset < previousEnd || (span.offset == previousEnd && previousEnd != m_dataStart) ||
            SpanEnd(span) >= dataEnd)
            return ErrInvalidFormat;
        previousEnd = SpanEnd(span);
    }
    // State is taken over only after every span has passed, so a bad table leaves the manager as
    // it was.
    m_free = std::move(list);
    m_dataEnd = dataEnd;
    m_hostEnd = hostSize;
    m_loaded = true;
    return nullptr;
}

// Does not call Load; it relies on its callers having done so.
const char* CBlockPool::SpanManager::GrowAtEnd(uint32_t size)
{
    const uint32_t start = m_dataEnd;
    // Slack between the data end and the host end (where a stored table may sit) is used before
    // the host is resized: with hostEnd 120, dataEnd 100 and size 16, dataEnd becomes 116 with no
    // SetSize.
    if (m_hostEnd - m_dataEnd >= size)
    {
        m_dataEnd += size;
    }
    else
    {
        // The host size is a 32-bit value.
        if (uint64_t(m_dataEnd) + size > 0xFFFFFFFFu)
            return ErrPool;
        if (const char* err = m_host->SetSize(m_dataEnd + size))
            return err;
        m_dataEnd += size;
        m_hostEnd = m_dataEnd;
    }
    // Growing over the stored table means it must be written again.
    if (!m_dirty && m_storedCount != 0 && start < uint64_t(m_storedOffset) + 8 * uint64_t(m_storedCount) &&
        m_storedOffset < uint64_t(start) + size)
        m_dirty = true;
    return nullptr;
}

// First fit: with free spans {40,10} and a size of 4, offset becomes 40 and the span shrinks to
// {44,6}.
const char* CBlockPool::SpanManager::NewSpan(uint32_t& offset, uint32_t size)
{
    if (const char* err = Load())
        return err;
    if (size == 0)
        return ErrPool;
    for (size_t i = 0; i < m_free.size(); ++i)
    {
        Span& span = m_free[i];
        if (span.size < size)
            continue;
        offset = span.offset;
        if (span.size == size)
            m_free.erase(m_free.begin() + ptrdiff_t(i));
        else
        {
            span.offset += size;
            span.size -= size;
        }
        m_dirty = true;
        return nullptr;
    }
    // The free list is unchanged here, so m_dirty is set only if GrowAtEnd covers the stored
    // table.
    const uint32_t start = m_dataEnd;
    if (const char* err = GrowAtEnd(size))
        return err;
    offset = start;
    return nullptr;
}

// Claims exactly [offset, offset+size); done reports whether it was claimed, and a null result
// with done false means that space is not free.
const char* CBlockPool::SpanManager::NewSpan(uint32_t offset, uint32_t size, bool& done)
{
    done = false;
    if (const char* err = Load())
        return err;
    if (size == 0 || offset > m_dataEnd)
        return ErrPool;
    if (offset == m_dataEnd)
    {
        if (const char* err = GrowAtEnd(size))
            return err;
        done = true;
        return nullptr;
    }
    const auto it = std::lower_bound(m_free.begin(), m_free.end(), offset,
                                     [](const Span& span, uint32_t at) { return span.offset < at; });
    // Only a free span starting exactly at offset is used, even if an earlier span covers offset.
    if (it == m_free.end() || it->offset != offset || it->size < size)
        return nullptr;
    if (it->size == size)
        m_free.erase(it);
    else
    {
        it->offset += size;
        it->size -= size;
    }
    m_dirty = true;
    done = true;
    return nullptr;
}

const char* CBlockPool::SpanManager::FreeSpan(uint32_t offset, uint32_t size)
{
    if (const char* err = Load())
        return err;
    if (uint64_t(offset) + size > m_dataEnd)
        return ErrPool;
    if (size == 0)
        return nullptr;
    m_dirty = true;
    auto it = std::lower_bound(m_free.begin(), m_free.end(), offset,
                               [](const Span& span, uint32_t at) { return span.offset < at; });
    const bool hasPrev = it != m_free.begin();
    // A range overlapping a free span is refused, including a range that is freed twice.
    if ((hasPrev && SpanEnd(*(it - 1)) > offset) || (it != m_free.end() && it->offset < uint64_t(offset) + size))
        return ErrPool;
    // Example: with free spans {10,5} and {20,5}, freeing (15,5) grows the first span to {10,10},
    // then joins the second to give {10,15}.
    if (hasPrev && SpanEnd(*(it - 1)) == offset)
    {
        Span& prev = *(it - 1);
        prev.size += size;
        if (it != m_free.end() && SpanEnd(prev) == it->offset)
        {
            prev.size += it->size;
            m_free.erase(it);
        }
    }
    else if (it != m_free.end() && it->offset == uint64_t(offset) + size)
    {
        it->offset = offset;
        it->size += size;
    }
    else
    {
        m_free.insert(it, Span{offset, size});
    }
    // Free space at the end goes back to the host.
    const Span last = m_free.back();
    if (SpanEnd(last) == m_dataEnd)
    {
        // The host is cut at the start of the trailing span, which also drops any table that was
        // stored after the data; m_dirty is already set, so Flush writes the table again.
        if (const char* err = m_host->SetSize(last.offset))
            return err;
        m_dataEnd = last.offset;
        m_hostEnd = last.offset;
        m_free.pop_back();
    }
    return nullptr;
}

uint32_t CBlockPool::SpanManager::GetFreeSpanSize(uint32_t offset)
{
    // Nothing can be taken when the stored table cannot be read.
    if (Load() != nullptr || offset > m_dataEnd)
        return 0;
    // At the data end the area can grow, so there is no limit.
    if (offset == m_dataEnd)
        return 0xFFFFFFFFu;
    const auto it = std::lower_bound(m_free.begin(), m_free.end(), offset,
                                     [](const Span& span, uint32_t at) { return span.offset < at; });
    // An offset inside a free span, rather than at its start, gives 0.
    return it != m_free.end() && it->offset == offset ? it->size : 0;
}

const char* CBlockPool::SpanManager::Flush(uint32_t& offset, uint32_t& count)
{
    // With no changes, the table already stored still holds.
    if (!m_dirty)
    {
        offset = m_storedOffset;
        count = m_storedCount;
        return nullptr;
    }
    // With nothing free no table is kept, and offset and count become 0.
    if (m_free.empty())
    {
        // A table left at the end of the host goes with it.
        if (m_hostEnd != m_dataEnd)
        {
            if (const char* err = m_host->SetSize(m_dataEnd))
                return err;
            m_hostEnd = m_dataEnd;
        }
        m_dirty = false;
        m_storedOffset = 0;
        m_storedCount = 0;
        offset = 0;
        count = 0;
        return nullptr;
    }
    const uint64_t tableBytes = 8 * uint64_t(m_free.size());
    uint32_t at = 0;
    bool inFreeSpace = false;
    // The table goes into the first free span that can hold it; that span stays listed as free,
    // and each later take from the list sets m_dirty so the table is written again.
    for (const Span& span : m_free)
    {
        if (span.size >= tableBytes)
        {
            at = span.offset;
            inFreeSpace = true;
            break;
        }
    }
    if (inFreeSpace)
    {
        if (m_hostEnd != m_dataEnd)
        {
            if (const char* err = m_host->SetSize(m_dataEnd))
                return err;
            m_hostEnd = m_dataEnd;
        }
    }
    else
    {
        // With no span big enough, the table is appended after the data area, so m_hostEnd ends up
        // past m_dataEnd.
        if (uint64_t(m_dataEnd) + tableBytes > 0xFFFFFFFFu)
            return ErrPool;
        if (const char* err = m_host->SetSize(uint32_t(m_dataEnd + tableBytes)))
            return err;
        m_hostEnd = uint32_t(m_dataEnd + tableBytes);
        at = m_dataEnd;
    }
    // Same layout that Load reads.
    std::vector<unsigned char> raw(static_cast<size_t>(tableBytes));
    for (size_t i = 0; i < m_free.size(); ++i)
    {
        StoreLE32(raw.data() + 8 * i, m_free[i].offset);
        StoreLE32(raw.data() + 8 * i + 4, m_free[i].size);
    }
    if (const char* err = m_host->Write(at, raw.data(), uint32_t(tableBytes)))
        return err;
    m_dirty = false;
    m_storedOffset = at;
    m_storedCount = uint32_t(m_free.size());
    offset = at;
    count = m_storedCount;
    return nullptr;
}

} // namespace YOK
