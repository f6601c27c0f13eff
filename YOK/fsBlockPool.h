#pragma once

// The block pool behind IPool: the free-space manager of the host, the pool blocks laid over spans of the
// host, and the allocation table of handles (itself a pool block without a handle).
//
// File layout (little-endian u32): "BPUL", header size 28 + 8n, n, free-handle head, free-span table offset,
// free-span table count, master handle, then the allocation table's n span records. The table holds one
// entry of n span records per handle: (0, 0) first is an empty block, (next, 0) a free handle.

#include "FileSystems/fsFileSystem.h"
#include "crSync.h"
#include "fsPool.h"

#include <vector>

namespace YOK
{

struct BlockPoolSpans
{
    int32_t index;
    uint32_t weight; // the bytes a join would move
};

class CBlockPool : public virtual IPool, public virtual CFSRefCounted
{
  public:
    static constexpr uint32_t Magic = 0x4C555042u; // "BPUL"
    static constexpr uint32_t HeaderBytes = 28;
    static constexpr uint32_t Step = 1024;

    struct Span
    {
        uint32_t offset;
        uint32_t size;
    };

    // Knows the free ranges of the host: hands them out first fit, merges what is given back, grows the host
    // when nothing fits and shrinks it when the free space reaches its end.
    class SpanManager
    {
      public:
        // dataStart: where the pool's data area begins (no free range may lie below it).
        SpanManager(IBlock* host, uint32_t storedOffset, uint32_t storedCount, uint32_t dataStart = 0);

        const char* NewSpan(uint32_t& offset, uint32_t size);
        // Takes exactly [offset, offset + size) when it is free or starts at the data end.
        const char* NewSpan(uint32_t offset, uint32_t size, bool& done);
        const char* FreeSpan(uint32_t offset, uint32_t size);
        // Bytes that may be taken at offset; 0xFFFFFFFF at the data end.
        uint32_t GetFreeSpanSize(uint32_t offset);
        // Stores the list when it changed; answers where it lies.
        const char* Flush(uint32_t& offset, uint32_t& count);

        // Reads and checks the stored table once, at the first allocation or release: sorted, disjoint spans
        // inside the data area. A damaged table is "Invalid Format" and is read again on the next call.
        const char* Load();
        const std::vector<Span>& GetFreeList() const { return m_free; }
        uint32_t GetDataEnd() const { return m_dataEnd; }
        bool IsLoaded() const { return m_loaded; }
        // The host's size as the pool last read or set it (once loaded): the host changes size only through
        // the pool.
        uint32_t GetHostEnd() const { return m_hostEnd; }
        bool IsDirty() const { return m_dirty; }

      private:
        const char* GrowAtEnd(uint32_t size);

        bool m_loaded = false;
        bool m_dirty = false;
        std::vector<Span> m_free;
        uint32_t m_storedCount;
        uint32_t m_storedOffset;
        IBlock* m_host;
        uint32_t m_dataStart;
        uint32_t m_dataEnd = 0;
        uint32_t m_hostEnd = 0;
    };

    // The contents of one handle, laid over up to n spans of the host, with one step of spare room kept at
    // the end of the last span while it is open.
    class Block : public IBlock, public virtual CFSRefCounted
    {
      public:
        // err is set when the entry is not a usable block.
        Block(CBlockPool* pool, uint32_t handle, uint32_t step, std::vector<Span> entry, const char*& err);
        ~Block() override;

        uint32_t Release() override;
        const char* Read(uint32_t offset, void* dst, uint32_t len) const override;
        const char* Write(uint32_t offset, const void* src, uint32_t len) override;
        uint32_t GetSize() const override { return m_size; }
        const char* SetSize(uint32_t size) override;
        // Gives back the spare room and stores the span table in the allocation table.
        const char* Flush() override;
        void* GetMemoryAddress() override;

        uint32_t GetHandle() const { return m_handle; }
        CBlockPool* GetPool() const { return m_pool.Get(); }
        const std::vector<Span>& GetSpans() const { return m_spans; }
        int32_t GetSpanCount() const { return m_spanCount; }
        uint32_t GetCapacity() const { return m_capacity; }
        bool IsDirty() const { return m_dirty; }

        Block* m_next = nullptr; // the pool's open-block list
        bool m_linked = false;

      protected:
        const char* FlushSpans();
        uint32_t LastUsed() const;
        void RemoveRecord(int32_t index);
        const char* GiveBackSpare();
        const char* ExtendLastSpan(uint32_t newSize, bool& done);
        const char* AddInNewSpan(uint32_t newSize, bool& done);
        const char* JoinTwoSpansByMaxSize(uint32_t limit, bool& done);
        const char* AttachToPrevSpan(int32_t index, bool& done);
        const char* AttachToNextSpan(int32_t index, bool& done);
        const char* JoinTwoSpansInNewSpan(int32_t index, bool& done);
        const char* MoveLastSpan(uint32_t newSize);

        RCPtr<CBlockPool> m_pool;
        uint32_t m_handle;
        std::vector<Span> m_spans;
        int32_t m_spanCount = 0;
        int32_t m_spanSlots;
        int32_t m_entrySize;
        bool m_dirty = false;
        uint32_t m_size = 0;
        uint32_t m_capacity = 0;
        uint32_t m_step;
    };

    // The allocation table: the whole table is kept in memory and written over its own spans at a flush.
    class FAT : public Block
    {
      public:
        FAT(CBlockPool* pool, const std::vector<Span>& spans, const char*& err);
        ~FAT() override;
        // Writes the table when it changed (the table's own flush; the pool's comes after it).
        const char* Flush() override;
        const char* NewHandle(uint32_t& handle);
        const char* FreeHandle(uint32_t handle);
        // Reads the table through its spans and checks the free-handle list.
        const char* LoadTable(uint32_t freeHead);

        uint32_t GetEntryCount() const { return uint32_t(m_table.size() / size_t(m_entrySize)); }
        // The n records of a handle's entry, those after the first empty one read as empty; the handle must exist.
        std::vector<Span> GetEntry(uint32_t handle) const;
        void SetEntry(uint32_t handle, const std::vector<Span>& spans);
        int32_t GetFreeHead() const { return m_freeHead; }
        bool IsTableDirty() const { return m_tableDirty; }

      private:
        int32_t m_freeHead = -1;
        std::vector<unsigned char> m_table;
        bool m_tableDirty = false;
    };

    CBlockPool();
    ~CBlockPool() override;

    uint32_t Release() override;
    uint32_t GetMaster() override { return m_header[6]; }
    void SetMaster(uint32_t handle) override;
    const char* Create(uint32_t& handle) override;
    const char* Free(uint32_t handle) override;
    const char* GetBlock(RCPtr<IBlock>& block, uint32_t handle) override;
    uint32_t GetHandle(RCPtr<IBlock> block) override;
    const char* Flush() override;
    virtual const char* CreatePool(RCPtr<IBlock> host, uint32_t spansPerBlock);
    virtual const char* LoadPool(RCPtr<IBlock> host);

    uint32_t GetSpansPerBlock() const { return m_header[2]; }
    IBlock* GetHost() const { return m_host.Get(); }
    SpanManager* GetSpanManager() const { return m_spans; }
    // The host's size as the pool keeps it: read at load, then as the free-space manager sets it (every change
    // of the host's size goes through it).
    uint32_t GetHostSize() const
    {
        return m_spans != nullptr && m_spans->IsLoaded() ? m_spans->GetHostEnd() : m_hostSize;
    }
    FAT* GetFAT() const { return m_fat.Get(); }
    const CCriticalSection& GetLock() const { return m_lock; }
    // Takes a block out of the open-block list at its last release; false when it was not there.
    bool Unlink(Block* block);

  private:
    RCPtr<IBlock> m_host;
    bool m_loaded = false;
    uint32_t m_hostSize = 0;
    uint32_t m_header[7] = {};
    bool m_headerDirty = false;
    SpanManager* m_spans = nullptr;
    RCPtr<FAT> m_fat;
    Block* m_open = nullptr;
    CCriticalSection m_lock{"block pool"};
};

// The end of a span, past its last byte.
inline uint64_t SpanEnd(const CBlockPool::Span& span)
{
    return uint64_t(span.offset) + span.size;
}

} // namespace YOK
