// Reads the exporter's mesh stream from arbitrary bytes. Nothing may crash, read past the bytes or allocate
// for counts the bytes cannot back.
#include "qvMeshLoader.h"

#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    QV::MeshLoader loader;
    if (loader.Load(stream) && (loader.m_Flags & QV::MeshLoader::FlagIndices))
    {
        volatile uint32_t sum = 0;
        for (uint32_t index : loader.m_Indices)
            sum = sum + index;
    }
    return 0;
}
