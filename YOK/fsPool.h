#pragma once

// Block pools: many independent, resizable blocks named by 32-bit handles inside one host block, the "BPUL"
// file under every pack file system (data packs, save files, the shader cache).

#include "blkBlock.h"

namespace YOK
{

// A pool's own faults: bad handles, refused spans, a table that cannot grow.
extern const char* const ErrPool;

class IPool : public virtual IRefCounted
{
  public:
    ~IPool() override = default;
    // The block the pool's owner starts from; 0 when none.
    virtual uint32_t GetMaster() = 0;
    virtual void SetMaster(uint32_t handle) = 0;
    // A new handle whose block is empty; freed handles are reused newest first.
    virtual const char* Create(uint32_t& handle) = 0;
    // Gives the block's space back; refused while the block is open.
    virtual const char* Free(uint32_t handle) = 0;
    // One block object per handle while it is referenced.
    virtual const char* GetBlock(RCPtr<IBlock>& block, uint32_t handle) = 0;
    // 0 for null, for a foreign block and for a block of another pool.
    virtual uint32_t GetHandle(RCPtr<IBlock> block) = 0;
    // Writes the allocation table, the free-span table and the header when they changed; never flushes the host.
    virtual const char* Flush() = 0;
};

// Makes host an empty pool with spansPerBlock span records per block and loads it.
const char* CreatePool(RCPtr<IPool>& pool, RCPtr<IBlock> host, uint32_t spansPerBlock);
// Loads the pool stored in host; the host is outside data and is checked before it is used.
const char* LoadPool(RCPtr<IPool>& pool, RCPtr<IBlock> host);

} // namespace YOK
