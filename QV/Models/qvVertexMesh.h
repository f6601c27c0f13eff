#pragma once

// Vertex-animated meshes: the mesh file holds texture coordinates and triangles, the animation file every vertex's
// position and normal per frame, baked at load into one buffer of frame pairs the vertex shader blends.

#include <cstdint>
#include <string>
#include <vector>

#include "qvMesh.h"
#include "reBounds.h"
#include "reIndexBuffer.h"
#include "reRenderAnim.h"
#include "reVertexBuffer.h"

namespace QV
{

class VertexBufferList;
class IndexBufferList;

class VertexMesh : public IMesh
{
  public:
    static constexpr uint64_t Magic = 0x56AB2007;

    explicit VertexMesh(IndexBufferList* indexList = nullptr) : m_IndexList(indexList) {}

    int GetMeshClass() const override { return ClassVertex; }
    IRenderObj* CreateRenderObj() override;
    int GetNumVertices() const override { return m_NumVertices; }
    int GetNumTris() const override { return m_NumIndices / 3; }
    bool IsStatic() const override { return false; }
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name) override;

    const std::vector<float>& GetUVs() const { return m_UVs; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
    IndexBuffer& GetIndexBuffer() { return m_IB; }
    const std::string& GetLastError() const { return m_Error; }

  private:
    IndexBufferList* m_IndexList;
    std::vector<float> m_UVs; // u, v per vertex
    int m_NumVertices = 0;
    int m_NumIndices = 0;
    IndexBuffer m_IB;
    std::vector<uint16_t> m_Indices;
    std::string m_Error;
};

class VertexMeshAnim : public IRenderAnim
{
  public:
    static constexpr uint64_t Magic = 0x667349A0;
    static constexpr int Stride = 32;

    explicit VertexMeshAnim(VertexBufferList* vertexList = nullptr) : m_VertexList(vertexList) {}

    int GetAnimClass() const override { return IMesh::ClassVertex; }
    bool CheckForMesh(IMesh*) override { return true; }
    // Bakes the frames with the texture coordinates of mesh, which must have the animation's vertex count.
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name, const VertexMesh* mesh);

    bool IsLooped() const { return m_Loop; }
    int GetNumVertices() const { return m_NumVertices; }
    int GetNumFrames() const { return m_NumFrames; }
    const BSphere& GetBSphere() const { return m_Sphere; }
    VertexBuffer& GetVertexBuffer() { return m_VB; }
    const std::vector<uint8_t>& GetBaked() const { return m_Baked; }
    const std::string& GetLastError() const { return m_Error; }

  private:
    VertexBufferList* m_VertexList;
    bool m_Loop = false;
    int m_NumVertices = 0;
    int m_NumFrames = 0;
    BSphere m_Sphere{};
    VertexBuffer m_VB{"VertexMeshAnim"};
    std::vector<uint8_t> m_Baked;
    std::string m_Error;
};

} // namespace QV
