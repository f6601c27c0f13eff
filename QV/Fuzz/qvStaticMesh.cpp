// Reads a static mesh file (either form) from arbitrary bytes and packs it in two copies. Nothing may crash,
// read past the bytes, or leave an index past the packed vertices.
#include "qvStaticMesh.h"

#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    YOK::RCPtr<QV::StaticMesh> mesh = new QV::StaticMesh();
    QV::StaticMesh::LoadParams params;
    params.instances = 2;
    if (mesh->Load(stream, "fuzz.smsh", params))
    {
        const size_t vertices = size_t(mesh->GetNumVertices()) * size_t(mesh->GetNumInstances());
        for (uint16_t index : mesh->GetPackedIndices())
            if (index >= vertices)
                std::abort();
    }
    return 0;
}
