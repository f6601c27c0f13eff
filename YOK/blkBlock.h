#pragma once

// The byte block: every store of bytes in the engine (files, memory, pool blocks, compressed blocks) is read
// and written at explicit offsets through this interface. Operations return null on success or a constant
// error text; errors of a lower block are passed up unchanged.

#include "crRefCounted.h"

#include <cstdint>

namespace YOK
{

// A block's own faults: ranges outside the block, failed allocations.
extern const char* const ErrBlock;
// A memory block that cannot change its size.
extern const char* const ErrMemBlockNotSizable;

class IBlock : public virtual IRefCounted
{
  public:
    ~IBlock() override = default;
    // A range that does not lie inside the block fails and copies nothing.
    virtual const char* Read(uint32_t offset, void* dst, uint32_t len) const = 0;
    // Writing never grows a block.
    virtual const char* Write(uint32_t offset, const void* src, uint32_t len) = 0;
    virtual uint32_t GetSize() const = 0;
    virtual const char* SetSize(uint32_t size) = 0;
    virtual const char* Flush() = 0;
    // Copies inside the block through Read and Write in chunks of at most 64 KiB, right for overlapping ranges.
    virtual const char* Move(uint32_t dst, uint32_t src, uint32_t len);
    // The bytes when they lie contiguously in memory, else null.
    virtual void* GetMemoryAddress() { return nullptr; }
};

// Whether [offset, offset + len) lies inside [0, bound), in unsigned arithmetic that cannot wrap.
inline bool BlockRangeInside(uint32_t offset, uint32_t len, uint32_t bound)
{
    return offset <= bound && bound - offset >= len;
}

// Makes dst an exact copy of src, moving at most chunk bytes at a time (chunk at least 1).
const char* CopyBlock(RCPtr<IBlock> src, RCPtr<IBlock> dst, uint32_t chunk);

} // namespace YOK
