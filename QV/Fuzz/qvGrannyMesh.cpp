// Reads a runtime model file from arbitrary bytes as a mesh (vertex and index copies in memory) and as an
// animation. Nothing may crash or read outside the file's tree; a loaded mesh keeps its indices inside its vertices.
#include "qvGrannyAnim.h"
#include "qvGrannyMesh.h"

#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<QV::GrannyMesh> mesh = new QV::GrannyMesh();
    if (mesh->Load(block, "fuzz.gr2", QV::GrannyMesh::LoadRAMCopies, 1))
        for (int i = 0; i < mesh->GetNumSubMeshes(); ++i)
            for (uint16_t index : mesh->GetSubMesh(i).ramIndices)
                if (index >= mesh->GetSubMesh(i).numVertices)
                    std::abort();
    YOK::RCPtr<QV::GrannyAnim> anim = new QV::GrannyAnim();
    anim->Load(block, "fuzz.gr2");
    return 0;
}
