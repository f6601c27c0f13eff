// Reads a skinned mesh and a skinned animation from arbitrary bytes (the first byte picks which). Nothing may
// crash or read past the bytes; a loaded mesh keeps its indices inside its vertices and its bones within limits.
#include "qvSkinMesh.h"

#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    if ((data[0] & 1) == 0)
    {
        YOK::RCPtr<QV::SkinMesh> mesh = new QV::SkinMesh();
        if (mesh->Load(stream, "fuzz.skmsh"))
        {
            if (mesh->GetNumBones() > int(QV::SkinMesh::MaxBones))
                std::abort();
            for (uint16_t index : mesh->GetIndices())
                if (index >= mesh->GetNumVertices())
                    std::abort();
        }
        return 0;
    }
    YOK::RCPtr<QV::SkinMeshAnim> anim = new QV::SkinMeshAnim();
    if (anim->Load(stream, "fuzz.skanm") && (anim->GetDuration() <= 0 || anim->GetNumFrames() < 1))
        std::abort();
    return 0;
}
