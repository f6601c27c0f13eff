#pragma once

// Blocks over memory: a growable block that owns its bytes, a block over the caller's bytes of fixed size,
// and a block over a caller's buffer of fixed capacity whose size can be set below it.

#include "blkBlock.h"

namespace YOK
{

class CMemBlock : public IBlock, public virtual CRefCounted
{
  public:
    explicit CMemBlock(uint32_t step);
    ~CMemBlock() override;

    const char* Read(uint32_t offset, void* dst, uint32_t len) const override;
    const char* Write(uint32_t offset, const void* src, uint32_t len) override;
    uint32_t GetSize() const override { return m_size; }
    // Grows to multiples of the step; memory is given back only by a size of 0.
    const char* SetSize(uint32_t size) override;
    const char* Flush() override { return nullptr; }
    void* GetMemoryAddress() override { return m_data; }

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetStep() const { return m_step; }

  protected:
    // Over the caller's memory: nothing is owned or allocated.
    CMemBlock(const void* data, uint32_t size);

    unsigned char* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_step = 256;
};

class CStaticMemBlock : public CMemBlock
{
  public:
    CStaticMemBlock(const void* data, uint32_t size) : CMemBlock(data, size) {}
    // Only the present size is accepted.
    const char* SetSize(uint32_t size) override;
};

class CStaticMemBlockSizeable : public CStaticMemBlock
{
  public:
    // The inherited size holds the capacity; reads and writes are bounded by it, not by the current size.
    CStaticMemBlockSizeable(const void* data, uint32_t capacity) : CStaticMemBlock(data, capacity) {}
    uint32_t GetSize() const override { return m_currentSize; }
    // Sizes below the capacity; the full capacity itself is refused.
    const char* SetSize(uint32_t size) override;

  private:
    uint32_t m_currentSize = 0;
};

// A new empty growable block allocating in multiples of step (a power of two).
RCPtr<IBlock> CreateDynamicMemBlock(uint32_t step);
// A block over the caller's bytes, not copied; the caller keeps them alive while the block lives.
RCPtr<IBlock> CreateStaticMemBlock(const void* data, uint32_t size);
// A block over a caller's buffer of the given capacity, with size 0.
RCPtr<IBlock> CreateStaticMemBlockSizeable(const void* data, uint32_t capacity);

} // namespace YOK
