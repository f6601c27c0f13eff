/*
 * Implements the pool and its allocation table. LoadPool checks the header and the table's own
 * span records, then builds the free-space manager and the FAT, which reads every entry into
 * memory; entry h (h from 1) starts at byte (h - 1) * 8n of the table. Open blocks sit on a singly
 * linked list under the pool lock, so GetBlock returns the same object for a handle while it is
 * referenced. The pool's Flush writes the table first, then the free-span list and the header,
 * because resizing the table takes and returns spans.
 */
#include "crDebug.h"
#include "blkLittleEndian.h"
#include "crError.h"
#include "fsBlockPool.h"
#include "FileSystems/fsFacade.h"

#include <cstring>

YOK::Debug::Category DbgCat_fsPool("fsPool", 5);

namespace YOK
{

// LoadPool compares error results with this pointer by address, so code that means this error must
// return this exact pointer.
const char* const ErrPool = "Pool Error";

namespace
{

using Span = CBlockPool::Span;

// Decodes count 8-byte little-endian (offset, size) records; p must hold 8 * count bytes.
std::vector<Span> LoadSpans(const unsigned char* p, uint32_t count)
{
    std::vector<Span> spans(count);
    for (uint32_t i = 0; i < count; ++i)
        spans[i] = Span{LoadLE32(p + 8 * size_t(i)), LoadLE32(p + 8 * size_t(i) + 4)};
    return spans;
}

// Writes every record of the vector, so the buffer must hold 8 * spans.size() bytes.
void StoreSpans(unsigned char* p, const std::vector<Span>& spans)
{
    for (size_t i = 0; i < spans.size(); ++i)
    {
        StoreLE32(p + 8 * i, spans[i].offset);
        StoreLE32(p + 8 * i + 4, spans[i].size);
    }
}

// Ends the free-handle chain both in header word 3 and in a free entry's first record; held in
// m_freeHead as -1.
constexpr uint32_t NoFreeHandle = 0xFFFFFFFFu;

} // namespace

// The allocation table

CBlockPool::FAT::FAT(CBlockPool* pool, const std::vector<Span>& spans, const char*& err)
    : Block(pool, 0, Step, spans, err)
{
}

// Flushes the table while the derived object still exists; after a successful flush the base
// destructor's flush finds nothing dirty.
CBlockPool::FAT::~FAT()
{
    if (FAT::Flush() != nullptr)
        ErrorReport(__FILE__, __LINE__);
}

// Replaces the in-memory table only after the whole read succeeds; a free head of 0 or
// NoFreeHandle means no free handles.
const char* CBlockPool::FAT::LoadTable(uint32_t freeHead)
{
    // The table must hold whole entries: with n = 4 an entry is 32 bytes, so a 100-byte table is
    // rejected.
    if (m_size % uint32_t(m_entrySize) != 0)
        return ErrInvalidFormat;
    std::vector<unsigned char> table(m_size);
    if (const char* err = Block::Read(0, table.data(), m_size))
        return err;
    m_table = std::move(table);
    m_freeHead = -1;
    if (freeHead == 0 || freeHead == NoFreeHandle)
        return nullptr;
    // The free-handle list visits free entries only, each at most once.
    const uint32_t entries = GetEntryCount();
    uint32_t steps = 0;
    for (uint32_t handle = freeHead; handle != NoFreeHandle;)
    {
        // Counting steps catches a cycle: with 3 entries, a fourth visit can only come from a
        // loop.
        if (handle == 0 || handle > entries || steps++ >= entries)
            return ErrInvalidFormat;
        const unsigned char* first = m_table.data() + size_t(handle - 1) * size_t(m_entrySize);
        const uint32_t next = LoadLE32(first);
        // A free entry's first record is (next, 0) with next nonzero; anything else is not on the
        // free list.
        if (next == 0 || LoadLE32(first + 4) != 0)
            return ErrInvalidFormat;
        handle = next;
    }
    m_freeHead = int32_t(freeHead);
    return nullptr;
}

std::vector<Span> CBlockPool::FAT::GetEntry(uint32_t handle) const
{
    // Read up to the first empty record: every user stops there, and the records after it read as empty.
    const unsigned char* p = m_table.data() + size_t(handle - 1) * size_t(m_entrySize);
    // Always returns n records, so callers can index [0] and store the whole vector back with
    // SetEntry.
    std::vector<Span> spans(size_t(m_spanSlots), Span{0, 0});
    for (size_t i = 0; i < spans.size(); ++i)
    {
        spans[i] = Span{LoadLE32(p + 8 * i), LoadLE32(p + 8 * i + 4)};
        if (spans[i].size == 0)
            break;
    }
    return spans;
}

// Changes only the in-memory table; the bytes reach the host at FAT::Flush.
void CBlockPool::FAT::SetEntry(uint32_t handle, const std::vector<Span>& spans)
{
    StoreSpans(m_table.data() + size_t(handle - 1) * size_t(m_entrySize), spans);
    m_tableDirty = true;
}

// Reuses the newest freed handle before growing the table. Example: chain 5 -> 2 -> end hands out
// 5 and leaves 2 as head.
const char* CBlockPool::FAT::NewHandle(uint32_t& handle)
{
    if (m_freeHead != -1)
    {
        handle = uint32_t(m_freeHead);
        unsigned char* first = m_table.data() + size_t(handle - 1) * size_t(m_entrySize);
        const uint32_t offset = LoadLE32(first);
        const uint32_t size = LoadLE32(first + 4);
        // A stored NoFreeHandle also passes this test, and its int32_t cast gives -1, the empty
        // head.
        const uint32_t next = size == 0 && offset != 0 ? offset : NoFreeHandle;
        // Only the first record needs clearing: FreeHandle already zeroed the other records of a
        // free entry.
        std::memset(first, 0, 8);
        m_freeHead = int32_t(next);
        m_tableDirty = true;
        return nullptr;
    }
    const uint64_t newHandle = uint64_t(GetEntryCount()) + 1;
    // The handle must stay below NoFreeHandle and the table's bytes must fit the u32 size of a
    // block.
    if (newHandle >= NoFreeHandle || m_table.size() + size_t(m_entrySize) > 0xFFFFFFFFu)
        return ErrPool;
    m_table.resize(m_table.size() + size_t(m_entrySize), 0);
    m_tableDirty = true;
    handle = uint32_t(newHandle);
    return nullptr;
}

// A free entry's first record (next, 0) fails the first-record test, so a free handle cannot be
// freed a second time.
const char* CBlockPool::FAT::FreeHandle(uint32_t handle)
{
    if (handle == 0 || handle > GetEntryCount())
        return ErrPool;
    const std::vector<Span> entry = GetEntry(handle);
    if ((entry[0].offset == 0) != (entry[0].size == 0))
        return ErrPool;
    SpanManager* spans = m_pool->GetSpanManager();
    // Every used span goes back to the free-space manager; an empty block's (0, 0) record stops
    // the loop at once.
    for (const Span& span : entry)
    {
        if (span.offset == 0 || span.size == 0)
            break;
        if (const char* err = spans->FreeSpan(span.offset, span.size))
            return err;
    }
    std::vector<Span> freed(entry.size(), Span{0, 0});
    // The freed entry becomes the new head and points at the old one, which is why handles are
    // reused newest first.
    freed[0] = Span{m_freeHead == -1 ? NoFreeHandle : uint32_t(m_freeHead), 0};
    SetEntry(handle, freed);
    m_freeHead = int32_t(handle);
    return nullptr;
}

// SetSize may take or free spans for the table itself; Block::Flush then returns the spare room,
// storing no entry because the table has handle 0.
const char* CBlockPool::FAT::Flush()
{
    if (!m_tableDirty)
        return nullptr;
    if (const char* err = Block::SetSize(uint32_t(m_table.size())))
        return err;
    if (const char* err = Block::Write(0, m_table.data(), uint32_t(m_table.size())))
        return err;
    if (const char* err = Block::Flush())
        return err;
    // The table cannot hold its own entry, so its n span records go straight into the header area
    // at offset 28.
    std::vector<unsigned char> records(static_cast<size_t>(m_entrySize));
    StoreSpans(records.data(), m_spans);
    if (const char* err = m_pool->GetHost()->Write(HeaderBytes, records.data(), uint32_t(records.size())))
        return err;
    // Only header word 3 is changed here; the header itself is written by the pool's Flush.
    const uint32_t head = m_freeHead == -1 ? NoFreeHandle : uint32_t(m_freeHead);
    if (m_pool->m_header[3] != head)
    {
        m_pool->m_header[3] = head;
        m_pool->m_headerDirty = true;
    }
    m_tableDirty = false;
    return nullptr;
}

// The pool

CBlockPool::CBlockPool() = default;

CBlockPool::~CBlockPool()
{
    // Flush does nothing on a pool that never loaded, and the manager is deleted only after it has
    // stored its list.
    if (Flush() != nullptr)
        ErrorReport(__FILE__, __LINE__);
    delete m_spans;
}

uint32_t CBlockPool::Release()
{
    const uint32_t left = CFSRefCounted::Release();
    // Only the allocation table's reference is left: the table goes, writing itself, and takes the pool along.
    if (left == 1 && m_fat)
    {
        RCPtr<FAT> table = std::move(m_fat);
        table.Reset();
    }
    return left;
}

void CBlockPool::SetMaster(uint32_t handle)
{
    // The header is marked dirty only on a real change; it is written at the next Flush.
    if (m_header[6] != handle)
    {
        m_header[6] = handle;
        m_headerDirty = true;
    }
}

const char* CBlockPool::Create(uint32_t& handle)
{
    if (!m_fat)
        return ErrPool;
    return m_fat->NewHandle(handle);
}

const char* CBlockPool::Free(uint32_t handle)
{
    {
        // The open-block check runs under the pool lock, which is released before the handle is
        // freed.
        CCriticalSectionGuard guard(m_lock);
        for (Block* block = m_open; block != nullptr; block = block->m_next)
            if (block->GetHandle() == handle)
                return ErrPool;
    }
    if (!m_fat)
        return ErrPool;
    return m_fat->FreeHandle(handle);
}

const char* CBlockPool::GetBlock(RCPtr<IBlock>& block, uint32_t handle)
{
    // Facade lock first, then the pool's: a block found in the list cannot be in its last Release meanwhile.
    CFSLockGuard fs;
    CCriticalSectionGuard guard(m_lock);
    for (Block* open = m_open; open != nullptr; open = open->m_next)
    {
        if (open->GetHandle() == handle)
        {
            block = open;
            return nullptr;
        }
    }
    // Valid handles run from 1 to the entry count.
    if (!m_fat || handle == 0 || handle > m_fat->GetEntryCount())
    {
        block.Reset();
        return ErrPool;
    }
    const char* err = nullptr;
    // Handed straight to the caller: a second reference would cost a lock pair and a Release on every open.
    Block* made = new Block(this, handle, Step, m_fat->GetEntry(handle), err);
    // The new object's only reference goes to the caller; on error the Reset destroys it before it
    // is ever linked.
    block = made;
    if (err != nullptr)
    {
        block.Reset();
        return err;
    }
    // Linked at the list head; Block::Release unlinks it at its last release.
    made->m_next = m_open;
    made->m_linked = true;
    m_open = made;
    return nullptr;
}

bool CBlockPool::Unlink(Block* block)
{
    // Walking the link pointers removes the head with no special case; the caller holds the pool
    // lock.
    for (Block** link = &m_open; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == block)
        {
            *link = block->m_next;
            block->m_next = nullptr;
            block->m_linked = false;
            return true;
        }
    }
    return false;
}

uint32_t CBlockPool::GetHandle(RCPtr<IBlock> block)
{
    // The table is a Block with handle 0, so it too reads as 0 here.
    const auto* poolBlock = dynamic_cast<const Block*>(block.Get());
    if (poolBlock == nullptr || poolBlock->GetPool() != this)
        return 0;
    return poolBlock->GetHandle();
}

const char* CBlockPool::Flush()
{
    if (!m_loaded)
        return nullptr;
    // Table first: its resize changes the free list, and its flush sets the free-handle head in
    // the header.
    if (m_fat)
        if (const char* err = m_fat->Flush())
            return err;
    uint32_t offset = 0;
    uint32_t count = 0;
    if (const char* err = m_spans->Flush(offset, count))
        return err;
    // The free-span table may have moved, so its location is copied into header words 4 and 5.
    if (offset != m_header[4] || count != m_header[5])
    {
        m_header[4] = offset;
        m_header[5] = count;
        m_headerDirty = true;
    }
    if (m_headerDirty)
    {
        unsigned char bytes[HeaderBytes];
        for (uint32_t i = 0; i < 7; ++i)
            StoreLE32(bytes + 4 * i, m_header[i]);
        if (const char* err = m_host->Write(0, bytes, HeaderBytes))
            return err;
        m_headerDirty = false;
    }
    return nullptr;
}

const char* CBlockPool::CreatePool(RCPtr<IBlock> host, uint32_t spansPerBlock)
{
    if (!host)
        return ErrBlock;
    // The bound keeps 28 + 8n within u32: n may be at most (0xFFFFFFFF - 28) / 8.
    if (spansPerBlock == 0 || spansPerBlock > (0xFFFFFFFFu - HeaderBytes) / 8)
        return ErrPool;
    // Words 3 to 6 stay zero (no free handle, no free-span table, no master) and every table
    // record is empty; the host ends where the data area begins.
    const uint32_t headerSize = HeaderBytes + 8 * spansPerBlock;
    std::vector<unsigned char> bytes(headerSize, 0);
    StoreLE32(bytes.data(), Magic);
    StoreLE32(bytes.data() + 4, headerSize);
    StoreLE32(bytes.data() + 8, spansPerBlock);
    if (const char* err = host->SetSize(headerSize))
        return err;
    if (const char* err = host->Write(0, bytes.data(), headerSize))
        return err;
    return LoadPool(host);
}

const char* CBlockPool::LoadPool(RCPtr<IBlock> host)
{
    // A pool object loads once; a failed load leaves it unloaded.
    if (!host || m_loaded)
        return ErrBlock;
    unsigned char bytes[HeaderBytes];
    if (const char* err = host->Read(0, bytes, HeaderBytes))
        return err;
    uint32_t header[7];
    for (uint32_t i = 0; i < 7; ++i)
        header[i] = LoadLE32(bytes + 4 * i);
    if (header[0] != Magic)
        return ErrInvalidFormat;
    const uint32_t hostSize = host->GetSize();
    const uint32_t slots = header[2];
    // Computed in 64 bits so a huge slot count cannot wrap past the host size.
    const uint64_t dataStart = HeaderBytes + 8 * uint64_t(slots);
    if (slots == 0 || dataStart > hostSize)
        return ErrInvalidFormat;

    std::vector<unsigned char> records(size_t(8) * slots);
    if (const char* err = host->Read(HeaderBytes, records.data(), 8 * slots))
        return err;
    const std::vector<Span> tableSpans = LoadSpans(records.data(), slots);
    // The table's own spans: a valid first record, every used span inside the host, no more bytes than it has.
    if ((tableSpans[0].offset == 0) != (tableSpans[0].size == 0))
        return ErrInvalidFormat;
    uint64_t total = 0;
    for (const Span& span : tableSpans)
    {
        if (span.size == 0)
            break;
        total += span.size;
        if (span.offset < dataStart || uint64_t(span.offset) + span.size > hostSize || total > hostSize)
            return ErrInvalidFormat;
    }

    // Pool state is set only after the header checks, and it is undone if the table fails.
    m_host = host;
    std::memcpy(m_header, header, sizeof(m_header));
    m_headerDirty = false;
    m_hostSize = hostSize;
    // The free-span table is read at the first allocation or release: a pack that is only read never reads it.
    m_spans = new SpanManager(host.Get(), header[4], header[5], uint32_t(dataStart));
    const char* err = nullptr;
    // The table's Block constructor checks its spans against GetHostSize, which still returns
    // m_hostSize because the manager is not loaded yet.
    m_fat = new FAT(this, tableSpans, err);
    if (err == nullptr)
        err = m_fat->LoadTable(header[3]);
    if (err != nullptr)
    {
        m_fat.Reset();
        delete m_spans;
        m_spans = nullptr;
        m_host.Reset();
        // ErrPool from the block or table checks is reported as a damaged file.
        return err == ErrPool ? ErrInvalidFormat : err;
    }
    m_loaded = true;
    return nullptr;
}

namespace
{

// The caller's pointer is set only on success and emptied on failure.
const char* FinishPool(RCPtr<IPool>& pool, RCPtr<CBlockPool> made, const char* err)
{
    if (err != nullptr)
    {
        pool.Reset();
        return err;
    }
    pool = made.Get();
    return nullptr;
}

} // namespace

// Builds a new pool object and creates the pool in host; pool is set only on success.
const char* CreatePool(RCPtr<IPool>& pool, RCPtr<IBlock> host, uint32_t spansPerBlock)
{
    RCPtr<CBlockPool> made = new CBlockPool();
    return FinishPool(pool, made, made->CreatePool(host, spansPerBlock));
}

// Builds a new pool object and loads the pool in host; pool is set only on success.
const char* LoadPool(RCPtr<IPool>& pool, RCPtr<IBlock> host)
{
    RCPtr<CBlockPool> made = new CBlockPool();
    return FinishPool(pool, made, made->LoadPool(host));
}

} // namespace YOK
