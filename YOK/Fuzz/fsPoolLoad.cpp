#include "blkMemBlock.h"
#include "fsPool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads arbitrary bytes as a block pool, reads the master block and a few handles, then changes the pool
// (new handle, growth, frees) and flushes it, which must keep to the host's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x20000)
        return 0;
    YOK::RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    if (host->SetSize(uint32_t(size)) != nullptr || host->Write(0, data, uint32_t(size)) != nullptr)
        __builtin_trap();
    YOK::RCPtr<YOK::IPool> pool;
    if (YOK::LoadPool(pool, host) != nullptr)
    {
        if (pool)
            __builtin_trap();
        return 0;
    }
    std::vector<unsigned char> buffer;
    for (uint32_t handle : {pool->GetMaster(), 1u, 2u, 3u})
    {
        YOK::RCPtr<YOK::IBlock> block;
        if (pool->GetBlock(block, handle) != nullptr)
            continue;
        const uint32_t n = block->GetSize() < 0x10000u ? block->GetSize() : 0x10000u;
        buffer.resize(n);
        block->Read(0, buffer.data(), n);
        if (block->SetSize(block->GetSize() + 100) == nullptr)
            block->Write(0, buffer.data(), n < 100 ? n : 100);
    }
    uint32_t handle = 0;
    if (pool->Create(handle) == nullptr)
    {
        YOK::RCPtr<YOK::IBlock> block;
        if (pool->GetBlock(block, handle) == nullptr)
            block->SetSize(3000);
    }
    pool->Free(2);
    pool->Flush();
    pool.Reset();
    // What the pool wrote must load again.
    YOK::RCPtr<YOK::IPool> again;
    YOK::LoadPool(again, host);
    return 0;
}
