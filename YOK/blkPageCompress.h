#pragma once

// Paged compressed blocks: a block whose bytes are kept compressed in another block, the target. The contents
// are cut into pages of a fixed size, each compressed on its own, so any offset is reached by decoding one
// page; one page at a time is held decoded. Target layout: label, size S, page size G, the codec's
// parameters, a table of page offsets, then the stored pages contiguous and in page order. A page whose
// compressed form is not shorter is stored raw; a page with no stored bytes reads as zeros.

#include "blkBlock.h"
#include "blkLZIS.h"
#include "FileSystems/fsFileSystem.h"

#include <memory>
#include <vector>

namespace YOK
{

class CPageCompressBlock : public IBlock
{
  public:
    static constexpr uint32_t HeaderSize = 12;
    static constexpr uint32_t NoPage = 0xFFFFFFFFu;
    // Larger pages are refused when a block is loaded: the page buffer is allocated from the header.
    static constexpr uint32_t MaxPageSize = 0x1000000u;

    ~CPageCompressBlock() override = default;

    const char* Read(uint32_t offset, void* dst, uint32_t len) const override;
    const char* Write(uint32_t offset, const void* src, uint32_t len) override;
    uint32_t GetSize() const override { return m_size; }
    const char* SetSize(uint32_t size) override { return SetFileSize(size); }
    // Save, then the target's Flush.
    const char* Flush() override;

    virtual const char* Load(RCPtr<IBlock> target);
    virtual const char* CreateEmpty(RCPtr<IBlock> target, uint32_t pageSize);
    virtual uint32_t GetEncodeLabel() const = 0;
    virtual uint32_t GetEncodeParamsSize() const = 0;
    virtual const char* LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset) = 0;
    virtual const char* SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const = 0;
    // Wide so that page sizes whose room does not fit in 32 bits can be refused.
    virtual uint64_t GetMaxCompressedSize(uint32_t pageSize) const = 0;
    virtual const char* Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const = 0;
    virtual const char* Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const = 0;
    // Writes back the current page and, when changed, the header and the page table.
    virtual const char* Save();
    virtual void SetPageCount(uint32_t count);
    virtual const char* SetFileSize(uint32_t size);
    virtual const char* SelectPage(uint32_t page, bool load) const;

    uint32_t GetPageSize() const { return m_pageSize; }
    uint32_t GetPageCount() const { return m_pageCount; }
    uint32_t GetCurrentPage() const { return m_currentPage; }
    // entry[i] for i up to the page count; entry[N] is the end of the stored pages.
    uint32_t GetPageEntry(uint32_t i) const { return m_table[i]; }

  protected:
    uint32_t PageLength(uint32_t page) const;
    const char* WriteBack() const;
    const char* ResizeSlot(uint32_t first, uint32_t oldEnd, uint32_t newEnd) const;

    RCPtr<IBlock> m_target;
    mutable bool m_headerDirty = false;
    uint32_t m_size = 0;
    uint32_t m_pageSize = 0;
    // The page cache changes in const reads.
    mutable bool m_pageDirty = false;
    mutable uint32_t m_currentPage = NoPage;
    uint32_t m_pageCount = 0;
    mutable std::vector<uint32_t> m_table;
    mutable std::unique_ptr<unsigned char[]> m_page;
    // Stored bytes and compressor output; kept apart from the page so decoding never reads what it wrote.
    mutable std::unique_ptr<unsigned char[]> m_scratch;
    uint32_t m_maxCompressed = 0;
};

// The three codecs. Each destructor saves (dropping an error) but does not flush the target.
class CLZISBlock : public CPageCompressBlock, public virtual CFSRefCounted
{
  public:
    explicit CLZISBlock(LZISCompressionMethod method = LZIS_NORMAL) : m_method(method) {}
    ~CLZISBlock() override;
    uint32_t GetEncodeLabel() const override;
    uint32_t GetEncodeParamsSize() const override;
    const char* LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset) override;
    const char* SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const override;
    uint64_t GetMaxCompressedSize(uint32_t pageSize) const override;
    const char* Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;
    const char* Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;

  private:
    LZISCompressionMethod m_method;
};

class CLZSSBlock : public CPageCompressBlock, public virtual CFSRefCounted
{
  public:
    explicit CLZSSBlock(uint8_t param = 0) : m_param(param) {}
    ~CLZSSBlock() override;
    uint32_t GetEncodeLabel() const override;
    uint32_t GetEncodeParamsSize() const override;
    const char* LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset) override;
    const char* SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const override;
    uint64_t GetMaxCompressedSize(uint32_t pageSize) const override;
    const char* Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;
    const char* Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;

  private:
    uint8_t m_param;
};

class CZlibBlock : public CPageCompressBlock, public virtual CFSRefCounted
{
  public:
    explicit CZlibBlock(int level = -1) : m_level(level) {}
    ~CZlibBlock() override;
    uint32_t GetEncodeLabel() const override;
    uint32_t GetEncodeParamsSize() const override;
    const char* LoadEncodeParams(RCPtr<IBlock> target, uint32_t offset) override;
    const char* SaveEncodeParams(RCPtr<IBlock> target, uint32_t offset) const override;
    uint64_t GetMaxCompressedSize(uint32_t pageSize) const override;
    const char* Compress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;
    const char* Decompress(const void* src, uint32_t srcLen, void* dst, uint32_t& dstLen) const override;

  private:
    int m_level;
};

// Each sets out to the new block on success and to null on failure.
const char* LoadLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);
const char* CreateLZISBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, LZISCompressionMethod method);
const char* LoadLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);
const char* CreateLZSSBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, unsigned char param);
const char* LoadZLibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target);
const char* CreateZLibBlock(RCPtr<IBlock>& out, RCPtr<IBlock> target, uint32_t pageSize, int level);

} // namespace YOK
