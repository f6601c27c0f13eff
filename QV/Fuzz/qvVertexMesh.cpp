// Reads a vertex-animated mesh and then an animation baked with it from arbitrary bytes: the first two bytes give
// the length of the mesh part. Nothing may crash or read past the bytes.
#include "qvVertexMesh.h"

#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t split = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (split > size)
        split = size;
    std::vector<uint8_t> meshBytes(data, data + split), animBytes(data + split, data + size);
    YOK::RCPtr<YOK::IReadStream> meshStream =
        YOK::CreateReadBlockStream(YOK::CreateStaticMemBlock(meshBytes.data(), uint32_t(meshBytes.size())));
    YOK::RCPtr<QV::VertexMesh> mesh = new QV::VertexMesh();
    if (!mesh->Load(meshStream, "fuzz.vmsh"))
        return 0;
    for (uint16_t index : mesh->GetIndices())
        if (index >= mesh->GetNumVertices())
            std::abort();
    YOK::RCPtr<YOK::IReadStream> animStream =
        YOK::CreateReadBlockStream(YOK::CreateStaticMemBlock(animBytes.data(), uint32_t(animBytes.size())));
    YOK::RCPtr<QV::VertexMeshAnim> anim = new QV::VertexMeshAnim();
    if (anim->Load(animStream, "fuzz.vanm", mesh.Get()) &&
        anim->GetBaked().size() != size_t(anim->GetNumFrames() - 1) * size_t(mesh->GetNumVertices()) * 32)
        std::abort();
    return 0;
}
