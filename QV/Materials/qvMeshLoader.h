#pragma once

// Reader of the exporter's mesh stream (after its 16-byte prefix): a fixed header and per-vertex arrays, each
// present when its flag bit is set. The mesh readers pack the arrays into their GPU layouts.

#include <cstdint>
#include <vector>

#include "crRefCounted.h"
#include "Streams/blkBlockStream.h"

namespace QV
{

namespace SkinMeshDefs
{
struct Bone2
{
    char name[64];
    int32_t parent; // -1 for a root
    float matrix[16]; // row-major; the inverse bind pose
    int32_t extra;
};
static_assert(sizeof(Bone2) == 136);
} // namespace SkinMeshDefs

class MeshLoader
{
  public:
    // The two leading 64-bit numbers of a stream in this form.
    static constexpr uint64_t Magic = 0x80122500;
    static constexpr uint64_t Version = 1;

    enum : uint32_t
    {
        FlagPositions = 0x1,
        FlagNormals = 0x2,
        FlagValues = 0x4,
        FlagUV0 = 0x8,
        FlagUV1 = 0x10,
        FlagTangentSpace = 0x100,
        FlagSkinWeights = 0x200,
        FlagIndices = 0x800,
        FlagSkin = 0x1000,
    };

    struct Vec2
    {
        float x, y;
    };
    struct Vec3
    {
        float x, y, z;
    };
    struct Vec4
    {
        float x, y, z, w;
    };

    MeshLoader() = default;

    // Reads from the stream's current position; false when the stream ends early. Arrays grow only as bytes
    // arrive, so a count the stream cannot back allocates nothing beyond what was read.
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream);
    bool Load(YOK::IReadStream& stream);

    uint32_t m_NumVertices = 0;
    uint32_t m_NumIndices = 0;
    uint32_t m_Flags = 0;
    Vec3 m_SphereCenter{};
    float m_SphereRadius = 0;
    Vec3 m_BoxMin{};
    Vec3 m_BoxMax{};
    uint64_t m_NumBones = 0;
    uint64_t m_SkinValue = 0;

    std::vector<Vec3> m_Positions;
    std::vector<Vec3> m_Normals;
    std::vector<uint32_t> m_Values;
    std::vector<Vec2> m_UV0;
    std::vector<Vec2> m_UV1;
    std::vector<Vec4> m_Tangents;
    std::vector<Vec3> m_Binormals;
    std::vector<uint32_t> m_BoneIndices;
    std::vector<Vec4> m_Weights;
    std::vector<uint32_t> m_Indices;
    std::vector<SkinMeshDefs::Bone2> m_Bones;
};

} // namespace QV
