// Walks pack records from arbitrary bytes as the pack loader does: each record is loaded in place as a mesh and
// as an animation against small vertex and index packs. Nothing may crash, read outside a record or its packs.
#include "qvGrannyAnim.h"
#include "qvGrannyBinaryPack.h"
#include "qvGrannyMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t vertexPack[4096];
    static uint8_t indexPack[1024];
    QV::GrannyMeshLoadInplaceState state;
    state.vertexMemory = vertexPack;
    state.indexMemory = indexPack;
    state.vertexBytes = sizeof(vertexPack);
    state.indexBytes = sizeof(indexPack);
    size_t at = 0;
    while (size - at >= 4)
    {
        uint32_t n;
        std::memcpy(&n, data + at, 4);
        at += 4;
        if (n > size - at)
            break;
        // Each use gets its own copy: loading rebases the record in place.
        std::vector<uint8_t> meshRecord(data + at, data + at + n), animRecord(meshRecord);
        at += n;
        state.record = meshRecord.data();
        state.recordSize = n;
        YOK::RCPtr<QV::GrannyMesh> mesh = new QV::GrannyMesh();
        if (mesh->LoadInplace(state) && (state.vertexOffset > state.vertexBytes + 31 || state.indexOffset > state.indexBytes + 31))
            std::abort();
        YOK::RCPtr<QV::GrannyAnim> anim = new QV::GrannyAnim();
        anim->LoadInplace(animRecord.data(), animRecord.size(), "inplace");
        (void)anim->GetKeyString();
    }
    return 0;
}
