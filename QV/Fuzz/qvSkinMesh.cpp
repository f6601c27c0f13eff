// Reads a skinned mesh and a skinned animation from arbitrary bytes and plays the animation on the mesh. Input:
// u16 mesh length, the mesh file, u16 animation length, the animation file, then channel 0 (u16 flags, i32 start
// offset, i16 speed, i32 speed-change start, i32 time) and steps of (i32 speed modifier, i32 time); a short tail
// reads as zeros. Nothing may crash or read past the bytes; a loaded mesh keeps its indices inside its vertices
// and its bones within limits, and the play position always stays within the animation.
#include "qvSkinMeshRenderObj.h"

#include "blkMemBlock.h"
#include "zekGameObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qvSkinMeshFuzz
{

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <class T> T Get()
    {
        T value{};
        const size_t n = size - at < sizeof(T) ? size - at : sizeof(T);
        std::memcpy(&value, data + at, n);
        at += n;
        return value;
    }
    // A copy of the next length-prefixed part, so that a read past it shows.
    std::vector<uint8_t> Part()
    {
        const size_t n = Get<uint16_t>();
        const size_t take = size - at < n ? size - at : n;
        std::vector<uint8_t> bytes(data + at, data + at + take);
        at += take;
        return bytes;
    }
};

YOK::RCPtr<YOK::IReadStream> Stream(std::vector<uint8_t>& bytes)
{
    return YOK::CreateReadBlockStream(YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size())));
}

void CheckPosition(const QV::SkinMeshRenderObj& obj, const QV::SkinMeshAnim& anim)
{
    if (obj.GetPlayPosition() < 0 || obj.GetPlayPosition() >= anim.GetDuration())
        std::abort();
}

} // namespace qvSkinMeshFuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qvSkinMeshFuzz;
    Input in{data, size};
    std::vector<uint8_t> meshBytes = in.Part();
    std::vector<uint8_t> animBytes = in.Part();

    YOK::RCPtr<QV::SkinMesh> mesh = new QV::SkinMesh();
    YOK::RCPtr<YOK::IReadStream> meshStream = Stream(meshBytes);
    if (!mesh->Load(meshStream, "fuzz.skmsh"))
        mesh = nullptr;
    else
    {
        if (mesh->GetNumBones() > int(QV::SkinMesh::MaxBones))
            std::abort();
        for (uint16_t index : mesh->GetIndices())
            if (index >= mesh->GetNumVertices())
                std::abort();
    }
    YOK::RCPtr<QV::SkinMeshAnim> anim = new QV::SkinMeshAnim();
    YOK::RCPtr<YOK::IReadStream> animStream = Stream(animBytes);
    if (!anim->Load(animStream, "fuzz.skanm"))
        return 0;
    if (anim->GetDuration() <= 0 || anim->GetNumFrames() < 1)
        std::abort();
    if (!mesh)
        return 0;

    std::unique_ptr<QV::IRenderObj> created(mesh->CreateRenderObj());
    auto& obj = dynamic_cast<QV::SkinMeshRenderObj&>(*created);
    YOK::RCPtr<QV::IMesh> base = mesh.Get();
    obj.SetMesh(base);
    ZEK::AnimChannel channel;
    channel.flags = in.Get<int16_t>();
    channel.phase = in.Get<int32_t>();
    channel.speed[0] = in.Get<int16_t>();
    channel.tSpeed[0] = in.Get<int32_t>();
    obj.SetAnimChannel(0, channel, anim.Get(), in.Get<int32_t>(), 0, 0);
    CheckPosition(obj, *anim);
    obj.UpdateBones();
    for (int step = 0; step < 64 && in.at < size; ++step)
    {
        obj.SetAnimSpeedModifier(in.Get<int32_t>());
        obj.SetAnimTime(in.Get<int32_t>());
        CheckPosition(obj, *anim);
        obj.UpdateBones();
        CheckPosition(obj, *anim);
    }
    return 0;
}
