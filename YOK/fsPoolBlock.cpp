/*
 * Maps a handle's bytes onto up to n host spans in record order, with capacity minus size as spare
 * room at the end of the last span. Read and Write cut a range into per-span pieces with
 * ForEachPiece. SetSize shrinks by freeing trailing spans and trimming the spare room; it grows by
 * trying, in order, to extend the last span in place, to add a span in a free record, to join two
 * spans to free a record and then retry both, and finally to move the last span into a larger
 * range. Flush returns the spare room and stores the records in the table; the table itself is a
 * Block with handle 0.
 */
#include "crError.h"
#include "fsBlockPool.h"
#include "FileSystems/fsFacade.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace YOK
{

namespace
{

// Hands each piece of [offset, offset + len) of a block to transfer(host offset, bytes done before it,
// length), in order over the first count spans; stops at the first error.
template <typename Transfer>
const char* ForEachPiece(const std::vector<CBlockPool::Span>& spans, int32_t count, uint32_t offset,
                         uint32_t len, Transfer transfer)
{
    // Example: spans of 100 and 50 bytes, offset 120, len 20: the first span is skipped (at
    // becomes 20) and 20 bytes are moved at the second span's offset + 20.
    uint32_t at = offset, done = 0;
    for (int32_t i = 0; i < count && len > 0; ++i)
    {
        const CBlockPool::Span& span = spans[size_t(i)];
        if (at >= span.size)
        {
            at -= span.size;
            continue;
        }
        const uint32_t n = std::min(len, span.size - at);
        if (const char* err = transfer(span.offset + at, done, n))
            return err;
        done += n;
        len -= n;
        at = 0;
    }
    return nullptr;
}

} // namespace

CBlockPool::Block::Block(CBlockPool* pool, uint32_t handle, uint32_t step, std::vector<Span> entry,
                         const char*& err)
    : m_pool(pool), m_handle(handle), m_spans(std::move(entry)), m_step(step)
{
    err = nullptr;
    const uint32_t slots = pool->GetSpansPerBlock();
    m_spanSlots = int32_t(slots);
    m_entrySize = int32_t(8 * slots);
    m_spans.resize(slots, Span{0, 0});
    // On error every record is zeroed and size stays 0, so the destructor's flush has nothing to
    // do.
    if (slots == 0 || (m_spans[0].offset == 0) != (m_spans[0].size == 0))
    {
        err = ErrPool;
        m_spans.assign(slots, Span{0, 0});
        return;
    }
    const uint64_t dataStart = HeaderBytes + 8 * uint64_t(slots);
    // Checked against the size the pool keeps: asking a host file would cost a system call per open.
    const uint64_t hostSize = pool->GetHostSize();
    uint64_t total = 0;
    int32_t used = 0;
    while (used < m_spanSlots && m_spans[size_t(used)].size != 0)
    {
        const Span& span = m_spans[size_t(used)];
        total += span.size;
        // Spans lie in the host's data area.
        if (span.offset < dataStart || SpanEnd(span) > hostSize || total > hostSize)
        {
            err = ErrPool;
            m_spans.assign(slots, Span{0, 0});
            return;
        }
        ++used;
    }
    // Records after the first empty one are cleared, so later code can count on zeros past
    // m_spanCount.
    std::memset(static_cast<void*>(m_spans.data() + used), 0, (m_spans.size() - size_t(used)) * sizeof(Span));
    m_spanCount = used;
    // Stored blocks carry no spare room, because Flush gives it back, so capacity starts equal to
    // size.
    m_size = uint32_t(total);
    m_capacity = uint32_t(total);
}

CBlockPool::Block::~Block()
{
    if (Block::Flush() != nullptr)
        ErrorReport(__FILE__, __LINE__);
}

uint32_t CBlockPool::Block::Release()
{
    CFSLockGuard fs;
    // Handle 0 is the table, never on the open list; a count of 1 means this call drops the last
    // reference.
    if (m_handle != 0 && GetRC() == 1)
    {
        CCriticalSectionGuard guard(m_pool->GetLock());
        // Tested again under the lock: GetBlock may have handed the block out meanwhile.
        if (GetRC() == 1 && m_linked && !m_pool->Unlink(this))
            ErrorReport(__FILE__, __LINE__);
    }
    return CFSRefCounted::Release();
}

const char* CBlockPool::Block::Read(uint32_t offset, void* dst, uint32_t len) const
{
    // Ranges are checked against the size, not the capacity, so spare bytes are never read or
    // written.
    if (!BlockRangeInside(offset, len, m_size))
        return ErrPool;
    auto* out = static_cast<unsigned char*>(dst);
    IBlock* host = m_pool->GetHost();
    return ForEachPiece(m_spans, m_spanCount, offset, len,
                        [&](uint32_t at, uint32_t done, uint32_t n)
                        { return host->Read(at, out + done, n); });
}

const char* CBlockPool::Block::Write(uint32_t offset, const void* src, uint32_t len)
{
    if (!BlockRangeInside(offset, len, m_size))
        return ErrPool;
    const auto* in = static_cast<const unsigned char*>(src);
    IBlock* host = m_pool->GetHost();
    return ForEachPiece(m_spans, m_spanCount, offset, len,
                        [&](uint32_t at, uint32_t done, uint32_t n)
                        { return host->Write(at, in + done, n); });
}

void* CBlockPool::Block::GetMemoryAddress()
{
    // Only a block in a single span is contiguous in the host.
    if (m_spanCount != 1)
        return nullptr;
    auto* base = static_cast<unsigned char*>(m_pool->GetHost()->GetMemoryAddress());
    return base != nullptr ? base + m_spans[0].offset : nullptr;
}

// Bytes of the last span holding data. Example: last span 2000, capacity 5000, size 4200: 2000 -
// 800 = 1200.
uint32_t CBlockPool::Block::LastUsed() const
{
    if (m_spanCount == 0)
        return 0;
    return m_spans[size_t(m_spanCount - 1)].size - (m_capacity - m_size);
}

// Shifts the later records down and zeroes the freed one; the vector keeps its n records.
void CBlockPool::Block::RemoveRecord(int32_t index)
{
    for (int32_t i = index; i + 1 < m_spanCount; ++i)
        m_spans[size_t(i)] = m_spans[size_t(i + 1)];
    m_spans[size_t(m_spanCount - 1)] = Span{0, 0};
    --m_spanCount;
}

const char* CBlockPool::Block::GiveBackSpare()
{
    const uint32_t spare = m_capacity - m_size;
    if (spare == 0 || m_spanCount == 0)
        return nullptr;
    Span& last = m_spans[size_t(m_spanCount - 1)];
    // The spare room is the tail of the last span.
    if (const char* err = m_pool->GetSpanManager()->FreeSpan(last.offset + last.size - spare, spare))
        return err;
    last.size -= spare;
    m_capacity = m_size;
    return nullptr;
}

const char* CBlockPool::Block::Flush()
{
    if (!m_dirty)
        return nullptr;
    if (const char* err = GiveBackSpare())
        return err;
    // The table (handle 0) stores its records in the header during FAT::Flush instead.
    if (m_handle != 0)
    {
        FAT* fat = m_pool->GetFAT();
        if (fat == nullptr)
            return ErrPool;
        fat->SetEntry(m_handle, m_spans);
    }
    m_dirty = false;
    return nullptr;
}

const char* CBlockPool::Block::SetSize(uint32_t newSize)
{
    if (newSize == m_size)
        return nullptr;
    SpanManager* spans = m_pool->GetSpanManager();
    if (newSize <= m_capacity)
    {
        m_dirty = true;
        // Frees whole trailing spans that lie inside the unneeded room. Example: spans 3000 and
        // 2000, capacity 5000, newSize 1000: the 2000-byte span goes (capacity 3000), and the
        // 3000-byte span stays because it holds data.
        while (m_spanCount > 0 && m_spans[size_t(m_spanCount - 1)].size <= m_capacity - newSize)
        {
            Span& last = m_spans[size_t(m_spanCount - 1)];
            if (const char* err = spans->FreeSpan(last.offset, last.size))
                return err;
            m_capacity -= last.size;
            last = Span{0, 0};
            --m_spanCount;
        }
        // Keep exactly one step of spare room when more than two are left.
        if (m_capacity - newSize > 2 * m_step)
        {
            Span& last = m_spans[size_t(m_spanCount - 1)];
            const uint32_t cut = m_capacity - newSize - m_step;
            if (const char* err = spans->FreeSpan(last.offset + last.size - cut, cut))
                return err;
            last.size -= cut;
            m_capacity -= cut;
        }
        m_size = newSize;
        return nullptr;
    }
    // The spare room must fit in 32 bits too.
    if (uint64_t(newSize) + m_step > 0xFFFFFFFFu)
        return ErrPool;
    m_dirty = true;
    bool done = false;
    if (const char* err = ExtendLastSpan(newSize, done); err != nullptr || done)
        return err;
    if (const char* err = AddInNewSpan(newSize, done); err != nullptr || done)
        return err;
    // Joining frees a record; then the extend and add steps are tried again, since the last span
    // or a free record may now allow them.
    if (const char* err = JoinTwoSpansByMaxSize(LastUsed(), done); err != nullptr)
        return err;
    if (done)
    {
        if (const char* err = ExtendLastSpan(newSize, done); err != nullptr || done)
            return err;
        if (const char* err = AddInNewSpan(newSize, done); err != nullptr || done)
            return err;
    }
    // Only when nothing else worked does the last span move.
    return MoveLastSpan(newSize);
}

const char* CBlockPool::Block::ExtendLastSpan(uint32_t newSize, bool& done)
{
    done = false;
    if (m_spanCount == 0)
        return nullptr;
    Span& last = m_spans[size_t(m_spanCount - 1)];
    const uint64_t end = SpanEnd(last);
    if (end > 0xFFFFFFFFu)
        return nullptr;
    SpanManager* spans = m_pool->GetSpanManager();
    // The room is 0xFFFFFFFF when the span ends at the data end, where the host can grow.
    const uint32_t room = spans->GetFreeSpanSize(uint32_t(end));
    const uint32_t need = newSize - m_capacity;
    if (need > room)
        return nullptr;
    // Example with step 1024 and need 300: room 500 gives take 500 (spare 200); unlimited room
    // gives take 1324.
    const uint32_t take = uint32_t(std::min<uint64_t>(uint64_t(need) + m_step, room));
    bool taken = false;
    if (const char* err = spans->NewSpan(uint32_t(end), take, taken))
        return err;
    if (!taken)
        return nullptr;
    last.size += take;
    m_capacity += take;
    m_size = newSize;
    done = true;
    return nullptr;
}

const char* CBlockPool::Block::AddInNewSpan(uint32_t newSize, bool& done)
{
    done = false;
    if (m_spanCount >= m_spanSlots)
        return nullptr;
    // The spare room goes back first, so the new span starts right after the data and the old last
    // span holds no spare.
    if (const char* err = GiveBackSpare())
        return err;
    // Example: size 1000 growing to 1500 with step 1024 takes a 1524-byte span, leaving capacity
    // 2524.
    const uint32_t length = newSize - m_size + m_step;
    uint32_t offset = 0;
    if (const char* err = m_pool->GetSpanManager()->NewSpan(offset, length))
        return err;
    m_spans[size_t(m_spanCount)] = Span{offset, length};
    ++m_spanCount;
    m_size = newSize;
    m_capacity = newSize + m_step;
    done = true;
    return nullptr;
}

const char* CBlockPool::Block::JoinTwoSpansByMaxSize(uint32_t limit, bool& done)
{
    done = false;
    if (m_spanCount < 2)
        return nullptr;
    uint64_t bound = limit;
    int32_t best = -1;
    // Only pairs before the last span count, and a pair wins only when it is smaller than the last
    // span's used bytes. Example: 100, 200, then 5000 used: pair 0 wins with bound 300.
    for (int32_t j = 0; j + 1 <= m_spanCount - 2; ++j)
    {
        const uint64_t combined = uint64_t(m_spans[size_t(j)].size) + m_spans[size_t(j + 1)].size;
        if (combined < bound)
        {
            best = j;
            bound = combined;
        }
    }
    std::vector<BlockPoolSpans> candidates;
    // Candidates are spans no larger than the bound, weighed by the bytes their move would copy;
    // the last span counts by its used bytes only.
    for (int32_t i = 0; i < m_spanCount - 1; ++i)
        if (m_spans[size_t(i)].size <= bound)
            candidates.push_back({i, m_spans[size_t(i)].size});
    if (LastUsed() <= bound)
        candidates.push_back({m_spanCount - 1, LastUsed()});
    // The stable sort keeps lower indices first among equal weights.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BlockPoolSpans& a, const BlockPoolSpans& b) { return a.weight < b.weight; });
    for (const BlockPoolSpans& candidate : candidates)
    {
        // Each candidate tries first to join the span before it, then the span after it; the first
        // success ends the search.
        if (candidate.index >= 1)
        {
            if (const char* err = AttachToPrevSpan(candidate.index, done); err != nullptr || done)
                return err;
        }
        if (candidate.index <= m_spanCount - 2)
        {
            if (const char* err = AttachToNextSpan(candidate.index, done); err != nullptr || done)
                return err;
        }
    }
    // No single span could move, so the cheapest pair is copied into one new span; with no pair
    // nothing changes and done stays false.
    if (best >= 0)
        return JoinTwoSpansInNewSpan(best, done);
    return nullptr;
}

const char* CBlockPool::Block::AttachToPrevSpan(int32_t index, bool& done)
{
    done = false;
    // The last span moves only its used bytes and so drops its spare room.
    const bool isLast = index == m_spanCount - 1;
    const Span old = m_spans[size_t(index)];
    const uint32_t length = isLast ? LastUsed() : old.size;
    const uint64_t target = SpanEnd(m_spans[size_t(index - 1)]);
    if (target + length > 0xFFFFFFFFu)
        return nullptr;
    // When the target range runs into the span's own start only the gap is claimed.
    const uint32_t claim =
        old.offset > target && old.offset - target < length ? uint32_t(old.offset - target) : length;
    SpanManager* spans = m_pool->GetSpanManager();
    bool taken = false;
    if (const char* err = spans->NewSpan(uint32_t(target), claim, taken))
        return err;
    if (!taken)
        return nullptr;
    // A failed move gives back the claimed range and leaves the records unchanged.
    if (const char* err = m_pool->GetHost()->Move(uint32_t(target), old.offset, length))
    {
        spans->FreeSpan(uint32_t(target), claim);
        return err;
    }
    m_spans[size_t(index - 1)].size += length;
    if (isLast)
        m_capacity = m_size;
    RemoveRecord(index);
    m_dirty = true;
    done = true;
    // Example: the previous span ends at 1000 and a 300-byte span starts at 1100; the claim is the
    // 100-byte gap, and the first 200 old bytes stay in use as the merged span's tail.
    const uint32_t kept = length - claim;
    if (old.size > kept)
        return spans->FreeSpan(old.offset + kept, old.size - kept);
    return nullptr;
}

const char* CBlockPool::Block::AttachToNextSpan(int32_t index, bool& done)
{
    done = false;
    const Span old = m_spans[size_t(index)];
    const Span next = m_spans[size_t(index + 1)];
    // The span would have to start below offset 0.
    if (next.offset < old.size)
        return nullptr;
    const uint32_t target = next.offset - old.size;
    SpanManager* spans = m_pool->GetSpanManager();
    bool taken = false;
    if (const char* err = spans->NewSpan(target, old.size, taken))
        return err;
    if (!taken)
        return nullptr;
    if (const char* err = m_pool->GetHost()->Move(target, old.offset, old.size))
    {
        spans->FreeSpan(target, old.size);
        return err;
    }
    // The moved bytes now lie directly before the next span, so the two records merge into one.
    m_spans[size_t(index)] = Span{target, old.size + next.size};
    RemoveRecord(index + 1);
    m_dirty = true;
    done = true;
    return spans->FreeSpan(old.offset, old.size);
}

const char* CBlockPool::Block::JoinTwoSpansInNewSpan(int32_t index, bool& done)
{
    done = false;
    const Span first = m_spans[size_t(index)];
    const Span second = m_spans[size_t(index + 1)];
    const uint64_t total = uint64_t(first.size) + second.size;
    if (total > 0xFFFFFFFFu)
        return nullptr;
    SpanManager* spans = m_pool->GetSpanManager();
    uint32_t offset = 0;
    // The joined span comes from the manager's first-fit search, which may grow the host.
    if (const char* err = spans->NewSpan(offset, uint32_t(total)))
        return err;
    IBlock* host = m_pool->GetHost();
    const char* err = host->Move(offset, first.offset, first.size);
    if (err == nullptr)
        err = host->Move(offset + first.size, second.offset, second.size);
    if (err != nullptr)
    {
        spans->FreeSpan(offset, uint32_t(total));
        return err;
    }
    m_spans[size_t(index)] = Span{offset, uint32_t(total)};
    RemoveRecord(index + 1);
    m_dirty = true;
    done = true;
    if (const char* freeErr = spans->FreeSpan(first.offset, first.size))
        return freeErr;
    return spans->FreeSpan(second.offset, second.size);
}

// The last resort of SetSize. Example: used 400 of the last span, size 1400 growing to 2000, step
// 1024: a 2024-byte span, and capacity becomes 3024.
const char* CBlockPool::Block::MoveLastSpan(uint32_t newSize)
{
    if (m_spanCount == 0)
        return ErrPool;
    const Span old = m_spans[size_t(m_spanCount - 1)];
    const uint32_t used = LastUsed();
    const uint64_t length = uint64_t(used) + (newSize - m_size) + m_step;
    if (length > 0xFFFFFFFFu)
        return ErrPool;
    SpanManager* spans = m_pool->GetSpanManager();
    uint32_t offset = 0;
    if (const char* err = spans->NewSpan(offset, uint32_t(length)))
        return err;
    // Only the used bytes are copied; the old span, spare room included, goes back after the
    // records change.
    if (const char* err = m_pool->GetHost()->Move(offset, old.offset, used))
    {
        spans->FreeSpan(offset, uint32_t(length));
        return err;
    }
    m_spans[size_t(m_spanCount - 1)] = Span{offset, uint32_t(length)};
    m_size = newSize;
    m_capacity = newSize + m_step;
    return spans->FreeSpan(old.offset, old.size);
}

} // namespace YOK
