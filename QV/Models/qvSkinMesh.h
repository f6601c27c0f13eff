#pragma once

// Skinned meshes (the engine's file or the exporter stream) with their bones and packed vertices, and skinned
// animations: one model-space matrix per bone per frame.

#include <cstdint>
#include <string>
#include <vector>

#include "crStrID.h"
#include "qvMesh.h"
#include "reBounds.h"
#include "reIndexBuffer.h"
#include "reRenderAnim.h"
#include "reVertexBuffer.h"

namespace QV
{

class VertexBufferList;
class IndexBufferList;

// The product that applies a first, then b (4x4 with the implicit last row (0, 0, 0, 1)).
void MulMat3x4(const Mat3x4& a, const Mat3x4& b, Mat3x4& out);

class SkinMesh : public IMesh
{
  public:
    static constexpr uint64_t Magic = 0x76ABD22D;
    // The render object holds 70 skinning matrices; indices are stored times three in a byte.
    static constexpr uint32_t MaxBones = 70;
    static constexpr uint32_t MaxBoneIndex = 85;

    struct Bone
    {
        YOK::StrID name;
        int32_t parent = -1;
        Mat3x4 inverseBind{};
        Mat3x4 bind{};
        int32_t extra = 0;
    };

    SkinMesh(VertexBufferList* vertexList = nullptr, IndexBufferList* indexList = nullptr)
        : m_VertexList(vertexList), m_IndexList(indexList)
    {
    }

    int GetMeshClass() const override { return ClassSkin; }
    IRenderObj* CreateRenderObj() override;
    int GetNumVertices() const override { return m_NumVertices; }
    int GetNumTris() const override { return m_NumIndices / 3; }
    bool IsStatic() const override { return false; }
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name) override;

    int GetNumBones() const { return int(m_Bones.size()); }
    const Bone& GetBone(int i) const { return m_Bones[size_t(i)]; }
    int GetFormat() const { return m_Format; }
    uint32_t GetValue() const { return m_Value; }
    VertexBuffer& GetVertexBuffer() { return m_VB; }
    IndexBuffer& GetIndexBuffer() { return m_IB; }
    const std::vector<uint8_t>& GetPackedVertices() const { return m_Packed; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
    const std::string& GetLastError() const { return m_Error; }

  private:
    bool Fail(const char* format, ...);

    VertexBufferList* m_VertexList;
    IndexBufferList* m_IndexList;
    int m_NumVertices = 0;
    int m_NumIndices = 0;
    uint32_t m_Value = 0;
    int m_Format = 1;
    std::vector<Bone> m_Bones;
    VertexBuffer m_VB{"SkinMesh"};
    IndexBuffer m_IB;
    std::vector<uint8_t> m_Packed;
    std::vector<uint16_t> m_Indices;
    std::string m_Error;
};

class SkinMeshAnim : public IRenderAnim
{
  public:
    static constexpr uint64_t Magic = 0x54AA321F;

    int GetAnimClass() const override { return IMesh::ClassSkin; }
    bool CheckForMesh(IMesh* mesh) override;
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name);

    int GetNumBones() const { return m_NumBones; }
    int GetNumFrames() const { return m_NumFrames; }
    const BSphere& GetBSphere() const { return m_Sphere; }
    const Mat3x4& GetFrame(int frame, int bone) const { return m_Frames[size_t(frame) * size_t(m_NumBones) + size_t(bone)]; }
    // Empty for the old layout, which names no bones.
    const std::vector<YOK::StrID>& GetBoneNames() const { return m_BoneNames; }
    const std::string& GetLastError() const { return m_Error; }

  private:
    int m_NumBones = 0;
    int m_NumFrames = 0;
    BSphere m_Sphere{};
    std::vector<Mat3x4> m_Frames;
    std::vector<YOK::StrID> m_BoneNames;
    std::string m_Error;
};

} // namespace QV
