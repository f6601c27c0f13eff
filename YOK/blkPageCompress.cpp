/*
 * Keeps a block's bytes compressed one page at a time inside a target block, decoding and caching
 * one page in a shared buffer. Load checks the header and page table and sizes the buffers from
 * the codec's worst case. Read and Write move through pages with SelectPage, which writes back a
 * dirty cached page before switching. WriteBack recompresses the page and resizes its slot,
 * shifting every later page and table entry. Save then moves all stored pages if the table changed
 * length and rewrites the header and table. The codec subclasses supply only label, parameters and
 * compression.
 */
#include "blkPageCompress.h"

#include "blkLZSS.h"
#include "blkZlib.h"
#include "blkLittleEndian.h"
#include "crError.h"
#include "FileSystems/fsWinFS.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace YOK
{

namespace
{

// Stores value as four little-endian bytes at offset; Save uses it for each header field and each
// table entry.
const char* WriteU32(IBlock& target, uint32_t offset, uint32_t value)
{
    unsigned char bytes[4];
    StoreLE32(bytes, value);
    return target.Write(offset, bytes, 4);
}

// Table capacity for n pages: n + 1 entries rounded to 16.
size_t TableCapacity(uint32_t n)
{
    // Adding 16 and clearing the low four bits rounds n + 1 up to a multiple of 16: n = 3 gives
    // 16, n = 15 gives 16, n = 16 gives 32; the 64-bit sum keeps n near the 32-bit limit from
    // wrapping.
    return size_t((uint64_t(n) + 16) & ~uint64_t(15));
}

} // namespace

// The page state is assigned only at the end, after every check and allocation has passed, so a
// failed Load leaves the cached page, table and target as they were; only the codec parameters are
// read earlier.
const char* CPageCompressBlock::Load(RCPtr<IBlock> target)
{
    if (!target)
        return ErrBlock;
    const uint32_t fileSize = target->GetSize();
    if (fileSize < HeaderSize)
        return ErrInvalidFormat;
    unsigned char header[HeaderSize];
    if (const char* err = target->Read(0, header, HeaderSize))
        return err;
    const uint32_t size = LoadLE32(header + 4);
    const uint32_t pageSize = LoadLE32(header + 8);
    // A page size of 0 would make the page count a division by zero, and one above MaxPageSize
    // would size the buffers from untrusted header data.
    if (LoadLE32(header) != GetEncodeLabel() || pageSize == 0 || pageSize > MaxPageSize)
        return ErrInvalidFormat;
    const uint64_t maxCompressed = GetMaxCompressedSize(pageSize);
    // The worst case becomes m_maxCompressed and the compressor's room, so it must fit a 32-bit
    // length.
    if (maxCompressed >= 0xFFFFFFFFu)
        return ErrInvalidFormat;
    const uint32_t paramsSize = GetEncodeParamsSize();
    const uint32_t tableStart = HeaderSize + paramsSize;
    if (tableStart > fileSize)
        return ErrInvalidFormat;
    if (const char* err = LoadEncodeParams(target, HeaderSize))
        return err;

    uint32_t count = 1;
    std::vector<uint32_t> table;
    if (size > 0)
    {
        // Ceiling division: size 10000 with page size 4096 gives 9999 / 4096 + 1 = 3 pages.
        count = (size - 1) / pageSize + 1;
        // The table must fit in the file before anything is allocated for it.
        if (uint64_t(tableStart) + 4 * uint64_t(count) > fileSize)
            return ErrInvalidFormat;
        std::vector<unsigned char> raw(size_t(count) * 4);
        if (const char* err = target->Read(tableStart, raw.data(), count * 4))
            return err;
        table.resize(TableCapacity(count));
        for (uint32_t i = 0; i < count; ++i)
            table[i] = LoadLE32(raw.data() + 4 * size_t(i));
        // Stored pages start right after the table: with tableStart 14 and 3 pages, table[0] must
        // be 14 + 12 = 26.
        if (table[0] != tableStart + 4 * count)
            return ErrInvalidFormat;
        // Entries may not decrease or pass the file end, so no slot length table[i + 1] - table[i]
        // is negative; equal entries mark a page with no stored bytes.
        for (uint32_t i = 1; i < count; ++i)
            if (table[i] > fileSize || table[i] < table[i - 1])
                return ErrInvalidFormat;
    }
    else
    {
        // An empty block still has one page, of length 0, whose empty slot begins at the table
        // start.
        table.resize(TableCapacity(count));
        table[0] = tableStart;
    }
    // The sentinel is never written to the file: the last page's slot always runs to the end of
    // the target.
    table[count] = fileSize;

    // Pages are decoded into page; scratch holds stored bytes being read and compressor output,
    // both sized from the codec's worst case.
    std::unique_ptr<unsigned char[]> page(new (std::nothrow) unsigned char[size_t(maxCompressed) + 1]);
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[size_t(maxCompressed)]);
    if (!page || !scratch)
        return ErrBlock;

    m_page = std::move(page);
    m_scratch = std::move(scratch);
    m_maxCompressed = uint32_t(maxCompressed);
    m_table = std::move(table);
    m_pageCount = count;
    m_size = size;
    m_pageSize = pageSize;
    m_currentPage = NoPage;
    m_pageDirty = false;
    m_headerDirty = false;
    m_target = target;
    return nullptr;
}

// Writes a header for an empty block plus the codec's parameters, sizing the target to just these,
// then reopens it with Load so the page size is checked like any stored one.
const char* CPageCompressBlock::CreateEmpty(RCPtr<IBlock> target, uint32_t pageSize)
{
    if (!target)
        return ErrBlock;
    if (const char* err = target->SetSize(HeaderSize + GetEncodeParamsSize()))
        return err;
    unsigned char header[HeaderSize];
    StoreLE32(header, GetEncodeLabel());
    StoreLE32(header + 4, 0);
    StoreLE32(header + 8, pageSize);
    if (const char* err = target->Write(0, header, HeaderSize))
        return err;
    if (const char* err = SaveEncodeParams(target, HeaderSize))
        return err;
    return Load(target);
}

uint32_t CPageCompressBlock::PageLength(uint32_t page) const
{
    // Every page but the last is full; with size 10000 and page size 4096 the last page holds
    // 10000 - 8192 = 1808 bytes, and with size 0 the single page has length 0.
    return page + 1 == m_pageCount ? m_size - m_pageSize * (m_pageCount - 1) : m_pageSize;
}

// Growing gives each new page an empty slot at the current end of the stored data, so it reads as
// zeros until written; shrinking leaves the old entry at index count as the new sentinel.
void CPageCompressBlock::SetPageCount(uint32_t count)
{
    if (count == m_pageCount)
        return;
    const size_t capacity = TableCapacity(count);
    if (capacity != m_table.size())
        m_table.resize(capacity);
    if (m_pageCount == 0)
        m_table[0] = HeaderSize + GetEncodeParamsSize();
    for (uint32_t i = m_pageCount + 1; i <= count; ++i)
        m_table[i] = m_table[m_pageCount];
    m_pageCount = count;
}

// Gives the stored bytes from oldEnd on the room they need when page first's slot ends at newEnd.
const char* CPageCompressBlock::ResizeSlot(uint32_t first, uint32_t oldEnd, uint32_t newEnd) const
{
    const uint32_t end = m_table[m_pageCount];
    const int64_t delta = int64_t(newEnd) - int64_t(oldEnd);
    // Growing extends the target before the move so the shifted bytes have room; shrinking moves
    // first and truncates after, so no stored page is cut off.
    if (delta > 0)
    {
        if (uint64_t(end) + uint64_t(delta) > 0xFFFFFFFFu)
            return ErrBlock;
        if (const char* err = m_target->SetSize(uint32_t(end + delta)))
            return err;
    }
    if (const char* err = m_target->Move(newEnd, oldEnd, end - oldEnd))
        return err;
    if (delta < 0)
        if (const char* err = m_target->SetSize(uint32_t(end + delta)))
            return err;
    // Every later boundary, the sentinel included, shifts by delta, and Save is told to rewrite
    // the table.
    for (uint32_t k = first; k <= m_pageCount; ++k)
        m_table[k] = uint32_t(m_table[k] + delta);
    m_headerDirty = true;
    return nullptr;
}

// Recompresses the cached page into scratch and stores whichever form is shorter in the page's
// slot, resizing the slot when its stored length changed.
const char* CPageCompressBlock::WriteBack() const
{
    const uint32_t page = m_currentPage;
    const uint32_t length = PageLength(page);
    const unsigned char* data = m_page.get();
    uint32_t stored = length;
    if (length > 0)
    {
        // packed carries the scratch room in and the compressed length out.
        uint32_t packed = m_maxCompressed;
        if (const char* err = Compress(m_page.get(), length, m_scratch.get(), packed))
            return err;
        // Raw whenever the compressor does not win.
        if (packed < length)
        {
            data = m_scratch.get();
            stored = packed;
        }
    }
    const uint32_t start = m_table[page];
    // A 500-byte slot that now needs 620 grows by 120, and every later page and table entry moves
    // 120 bytes further out.
    if (start + stored != m_table[page + 1])
        if (const char* err = ResizeSlot(page + 1, m_table[page + 1], start + stored))
            return err;
    // A page of length 0 stores nothing; its empty slot reads back as zeros.
    if (stored > 0)
        if (const char* err = m_target->Write(start, data, stored))
            return err;
    m_pageDirty = false;
    return nullptr;
}

// With load false the buffer is claimed without decoding, for a caller that overwrites the whole
// page; any dirty page is written back first in both cases.
const char* CPageCompressBlock::SelectPage(uint32_t page, bool load) const
{
    if (m_currentPage != NoPage && m_pageDirty)
        if (const char* err = WriteBack())
            return err;
    if (!load)
    {
        m_currentPage = page;
        return nullptr;
    }
    const uint32_t stored = m_table[page + 1] - m_table[page];
    if (stored == 0)
    {
        std::memset(m_page.get(), 0, m_pageSize);
        m_currentPage = page;
        return nullptr;
    }
    // A compressed form is kept only when shorter than the page and a raw one is the page length,
    // so a longer slot cannot be valid.
    if (stored > m_pageSize)
        return ErrInvalidFormat;
    const uint32_t length = PageLength(page);
    // The buffer is overwritten from here on: it holds no page until the load succeeds.
    m_currentPage = NoPage;
    uint32_t produced = length;
    // A slot at least as long as the page is raw, the same test WriteBack uses when choosing;
    // anything shorter is compressed.
    if (stored >= length)
    {
        if (const char* err = m_target->Read(m_table[page], m_page.get(), length))
            return err;
    }
    else
    {
        if (const char* err = m_target->Read(m_table[page], m_scratch.get(), stored))
            return err;
        // The decoder gets a whole page of room and its reported length is clamped to the page, so
        // the zero fill below cannot run past the buffer.
        produced = m_pageSize;
        if (const char* err = Decompress(m_scratch.get(), stored, m_page.get(), produced))
            return err;
        produced = std::min(produced, m_pageSize);
    }
    // Zeroing past the decoded bytes makes the tail beyond a short last page read as zeros.
    std::memset(m_page.get() + produced, 0, m_pageSize - produced);
    m_currentPage = page;
    return nullptr;
}

const char* CPageCompressBlock::Read(uint32_t offset, void* dst, uint32_t len) const
{
    if (!BlockRangeInside(offset, len, m_size))
        return ErrBlock;
    // g_csDVD is held for the whole read, since switching pages changes the cache and may write a
    // dirty page back to the target.
    CCriticalSectionGuard dvd(g_csDVD);
    auto* out = static_cast<unsigned char*>(dst);
    // Offset 5000 with page size 4096 starts at page 1, position 904; after the first page each
    // copy starts at position 0.
    uint32_t page = offset / m_pageSize;
    uint32_t position = offset % m_pageSize;
    while (len > 0)
    {
        if (page != m_currentPage)
            if (const char* err = SelectPage(page, true))
                return err;
        const uint32_t n = std::min(len, m_pageSize - position);
        std::memcpy(out, m_page.get() + position, n);
        out += n;
        len -= n;
        ++page;
        position = 0;
    }
    return nullptr;
}

const char* CPageCompressBlock::Write(uint32_t offset, const void* src, uint32_t len)
{
    if (!BlockRangeInside(offset, len, m_size))
        return ErrBlock;
    const auto* in = static_cast<const unsigned char*>(src);
    // Offset 4096, length 8192, page size 4096: pages 1 and 2 are each written whole, so neither
    // is decoded before being overwritten.
    uint32_t page = offset / m_pageSize;
    uint32_t position = offset % m_pageSize;
    while (len > 0)
    {
        if (page != m_currentPage)
        {
            // A page written whole need not be decoded first.
            const bool load = position != 0 || len < m_pageSize;
            if (const char* err = SelectPage(page, load))
                return err;
        }
        const uint32_t n = std::min(len, m_pageSize - position);
        std::memcpy(m_page.get() + position, in, n);
        // Marking dirty makes the next page switch or Save write this page back.
        m_pageDirty = true;
        in += n;
        len -= n;
        ++page;
        position = 0;
    }
    return nullptr;
}

// Resizes by changing the page count and reworking the one page at the boundary, which is loaded,
// zero-filled past the relevant end and marked dirty so WriteBack stores it with its new length.
const char* CPageCompressBlock::SetFileSize(uint32_t size)
{
    if (!m_target)
        return ErrBlock;
    if (size == m_size)
        return nullptr;
    const uint32_t oldSize = m_size;
    const uint32_t oldCount = m_pageCount;
    const uint32_t count = size == 0 ? 1 : (size - 1) / m_pageSize + 1;
    // Growing keeps the old last page, whose length grows; shrinking keeps the new last page,
    // whose length shrinks.
    const uint32_t keep = size > oldSize ? oldCount - 1 : count - 1;
    if (keep != m_currentPage)
        if (const char* err = SelectPage(keep, true))
            return err;
    SetPageCount(count);
    m_pageDirty = true;
    m_size = size;
    m_headerDirty = true;
    // The kept page reads as zeros past its old (growing) or new (shrinking) end.
    const uint64_t pageStart = uint64_t(keep) * m_pageSize;
    const uint32_t end = size > oldSize ? oldSize : size;
    // Shrinking 10000 to 5000 with page size 4096: keep is 1, pageStart 4096 and from 904, so
    // bytes 904 to 4095 of that page become zeros.
    const uint32_t from = end > pageStart ? uint32_t(end - pageStart) : 0;
    if (from < m_pageSize)
        std::memset(m_page.get() + from, 0, m_pageSize - from);
    // After shrinking, the sentinel is the start of the first dropped page's slot and the target
    // is cut there; growing adds only empty slots and needs no room.
    if (size < oldSize)
        return m_target->SetSize(m_table[m_pageCount]);
    return nullptr;
}

// Writes back the dirty page and then, only if the header changed, rewrites the header fields, the
// codec parameters and one table entry per page.
const char* CPageCompressBlock::Save()
{
    if (!m_target)
        return nullptr;
    if (m_currentPage != NoPage && m_pageDirty)
        if (const char* err = WriteBack())
            return err;
    if (!m_headerDirty)
        return nullptr;
    const uint32_t paramsSize = GetEncodeParamsSize();
    const uint64_t dataStart = uint64_t(HeaderSize) + paramsSize + 4 * uint64_t(m_pageCount);
    if (dataStart > 0xFFFFFFFFu)
        return ErrBlock;
    // The table's length fixes where stored pages start: growing from 3 to 5 pages with tableStart
    // 14 needs dataStart 34 instead of 26, so all stored pages move 8 bytes out.
    if (m_table[0] != dataStart)
    {
        const uint32_t end = m_table[m_pageCount];
        const int64_t delta = int64_t(dataStart) - int64_t(m_table[0]);
        // Same order as ResizeSlot: extend before moving outward, truncate after moving inward.
        if (delta > 0)
        {
            if (uint64_t(end) + uint64_t(delta) > 0xFFFFFFFFu)
                return ErrBlock;
            if (const char* err = m_target->SetSize(uint32_t(end + delta)))
                return err;
        }
        if (const char* err = m_target->Move(uint32_t(dataStart), m_table[0], end - m_table[0]))
            return err;
        if (delta < 0)
            if (const char* err = m_target->SetSize(uint32_t(end + delta)))
                return err;
        for (uint32_t k = 0; k <= m_pageCount; ++k)
            m_table[k] = uint32_t(m_table[k] + delta);
    }
    if (const char* err = WriteU32(*m_target, 0, GetEncodeLabel()))
        return err;
    if (const char* err = WriteU32(*m_target, 4, m_size))
        return err;
    if (const char* err = WriteU32(*m_target, 8, m_pageSize))
        return err;
    if (const char* err = SaveEncodeParams(m_target, HeaderSize))
        return err;
    // Only the page starts are written; Load rebuilds the sentinel from the file size.
    for (uint32_t i = 0; i < m_pageCount; ++i)
        if (const char* err = WriteU32(*m_target, HeaderSize + paramsSize + 4 * i, m_table[i]))
            return err;
    m_headerDirty = false;
    return nullptr;
}

const char* CPageCompressBlock::Flush()
{
    if (const char* err = Save())
        return err;
    return m_target ? m_target->Flush() : nullptr;
}

// LZIS

CLZISBlock::~CLZISBlock()
{
    Save();
}

uint32_t CLZISBlock::GetEncodeLabel() const
{
    return LZIS::Label;
}

uint32_t CLZISBlock::GetEncodeParamsSize() const
{
    return LZIS::ParamsSize;
}

// The first byte is the method and must lie from LZIS_FAST to LZIS_BEST; the second byte is not
// checked.
const char* CLZISBlock::LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset)
{
    unsigned char params[2];
    if (const char* err = target->Read(offset, params, 2))
        return err;
    if (params[0] < LZIS_FAST || params[0] > LZIS_BEST)
        return ErrInvalidFormat;
    m_method = LZISCompressionMethod(params[0]);
    return nullptr;
}

const char* CLZISBlock::SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const
{
    // The method and a zero byte, the layout LoadEncodeParams reads back.
    const unsigned char params[2] = {uint8_t(m_method), 0};
    return target->Write(offset, params, 2);
}

uint64_t CLZISBlock::GetMaxCompressedSize(uint32_t pageSize) const
{
    return LZIS::GetMaxCompressedSize(pageSize);
}

const char* CLZISBlock::Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return LZIS::Compress(src, srcLen, dst, dstLen, m_method);
}

const char* CLZISBlock::Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return LZIS::Decompress(src, srcLen, dst, dstLen);
}

// LZSS

CLZSSBlock::~CLZSSBlock()
{
    Save();
}

uint32_t CLZSSBlock::GetEncodeLabel() const
{
    return LZSS::Label;
}

uint32_t CLZSSBlock::GetEncodeParamsSize() const
{
    return LZSS::ParamsSize;
}

// Only the first byte is used; LZSS::IsValidParam decides which values load, and the same value
// drives both compression and decompression.
const char* CLZSSBlock::LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset)
{
    unsigned char params[2];
    if (const char* err = target->Read(offset, params, 2))
        return err;
    if (!LZSS::IsValidParam(params[0]))
        return ErrInvalidFormat;
    m_param = params[0];
    return nullptr;
}

const char* CLZSSBlock::SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const
{
    const unsigned char params[2] = {m_param, 0};
    return target->Write(offset, params, 2);
}

uint64_t CLZSSBlock::GetMaxCompressedSize(uint32_t pageSize) const
{
    return LZSS::GetMaxCompressedSize(pageSize);
}

const char* CLZSSBlock::Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return LZSS::Compress(src, srcLen, dst, dstLen, m_param);
}

const char* CLZSSBlock::Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return LZSS::Decompress(src, srcLen, dst, dstLen, m_param);
}

// ZLIB

CZlibBlock::~CZlibBlock()
{
    Save();
}

uint32_t CZlibBlock::GetEncodeLabel() const
{
    return Zlib::Label;
}

uint32_t CZlibBlock::GetEncodeParamsSize() const
{
    return Zlib::ParamsSize;
}

// The zlib layout has no parameter area, so the level is not stored: a block opened through
// LoadZLibBlock compresses with the constructor's default level.
const char* CZlibBlock::LoadEncodeParams(RCPtr<IBlock>, uint32_t)
{
    return nullptr;
}

const char* CZlibBlock::SaveEncodeParams(RCPtr<IBlock>, uint32_t) const
{
    return nullptr;
}

uint64_t CZlibBlock::GetMaxCompressedSize(uint32_t pageSize) const
{
    return Zlib::GetMaxCompressedSize(pageSize);
}

const char* CZlibBlock::Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return Zlib::Compress(src, srcLen, dst, dstLen, m_level);
}

const char* CZlibBlock::Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const
{
    return Zlib::Decompress(src, srcLen, dst, dstLen);
}

// Entry points

namespace
{

// Hands the block to out only when err is null; otherwise out is reset and the error returned.
const char* Finish(RCPtr<IBlock>& out, RCPtr<CPageCompressBlock> block, const char* err)
{
    if (err != nullptr)
    {
        out.Reset();
        return err;
    }
    out = block.Get();
    return nullptr;
}

} // namespace

// Each entry point builds its codec's block and either loads an existing target or formats it
// through CreateEmpty, returning through Finish.
const char* LoadLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
    RCPtr<CPageCompressBlock> block = new CLZISBlock();
    return Finish(out, block, block->Load(target));
}

const char* CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, LZISCompressionMethod method)
{
    RCPtr<CPageCompressBlock> block = new CLZISBlock(method);
    return Finish(out, block, block->CreateEmpty(target, pageSize));
}

const char* LoadLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
    RCPtr<CPageCompressBlock> block = new CLZSSBlock();
    return Finish(out, block, block->Load(target));
}

const char* CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, unsigned char param)
{
    RCPtr<CPageCompressBlock> block = new CLZSSBlock(param);
    return Finish(out, block, block->CreateEmpty(target, pageSize));
}

const char* LoadZLibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target)
{
    RCPtr<CPageCompressBlock> block = new CZlibBlock();
    return Finish(out, block, block->Load(target));
}

const char* CreateZLibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, int level)
{
    RCPtr<CPageCompressBlock> block = new CZlibBlock(level);
    return Finish(out, block, block->CreateEmpty(target, pageSize));
}

} // namespace YOK
