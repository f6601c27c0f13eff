#include "blkMemBlock.h"
#include "blkPageCompress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads arbitrary bytes as each kind of paged compressed block and reads every page; a block that loads is
// also grown, written and saved over a copy of the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x40000)
        return 0;
    using Loader = const char* (*)(YOK::RCPtr<YOK::IBlock>&, YOK::RCPtr<YOK::IBlock>);
    const Loader loaders[] = {YOK::LoadLZISBlock, YOK::LoadLZSSBlock, YOK::LoadZLibBlock};
    for (Loader load : loaders)
    {
        YOK::RCPtr<YOK::IBlock> target = YOK::CreateDynamicMemBlock(256);
        if (target->SetSize(uint32_t(size)) != nullptr || target->Write(0, data, uint32_t(size)) != nullptr)
            __builtin_trap();
        YOK::RCPtr<YOK::IBlock> block;
        if (load(block, target) != nullptr)
        {
            if (block)
                __builtin_trap();
            continue;
        }
        const uint32_t blockSize = block->GetSize();
        // Large sizes with few stored pages read as zeros; keep the work per input small.
        const uint32_t readable = blockSize < 0x100000u ? blockSize : 0x100000u;
        std::vector<unsigned char> out(readable);
        for (uint32_t at = 0; at < readable; at += 4096)
        {
            const uint32_t n = readable - at < 4096 ? readable - at : 4096;
            block->Read(at, out.data() + at, n);
        }
        if (blockSize < 0x100000u)
        {
            const unsigned char bytes[3] = {1, 2, 3};
            if (block->SetSize(blockSize + 3) == nullptr)
                block->Write(blockSize, bytes, 3);
            block->Flush();
        }
    }
    return 0;
}
