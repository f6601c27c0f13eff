#pragma once

// Static meshes: the engine's mesh file (or the exporter stream under the same extension) read into 16-bit
// packed vertices, optionally baked into several numbered copies for instanced drawing.

#include <cstdint>
#include <string>
#include <vector>

#include "qvMesh.h"
#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

namespace QV
{

class VertexBufferList;
class IndexBufferList;

// Plain arrays of one mesh for the grass renderer; both arrays are new[]ed and owned by the caller.
struct MeshRawData
{
    uint32_t numVertices = 0;
    uint32_t numIndices = 0;
    uint32_t kind = 0; // 0: vertices with a normal, 1: tangent-space vertices
    struct Vertex
    {
        float pos[3];
        float normal[3];
        float tangent[4];
        float binormal[3];
        float uv0[2];
    };
    Vertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    float center[3] = {0, 0, 0};
    float radius = 0;
};
static_assert(sizeof(MeshRawData::Vertex) == 60);

// A static mesh file before packing: header values, the source vertex records (floats) and the indices.
struct StaticMeshSource
{
    static constexpr uint64_t Magic = 0x1037DF8E;
    static constexpr uint64_t Version = 3;

    uint32_t numVertices = 0;
    uint32_t numIndices = 0;
    int format = 0; // 1, 2, 3 or 5
    float center[3] = {0, 0, 0};
    float radius = 0;
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    std::vector<float> vertices; // numVertices records of the format's stride
    std::vector<uint16_t> indices;
    bool critical = false; // the failure was a bad magic or version

    // Floats per source record of a format; 0 for an unknown format.
    static int FloatsPerVertex(int format);
    // Reads the file; false with the reason in error when it is short, malformed or out of bounds.
    bool Read(YOK::IReadStream& stream, const char* name, std::string& error);
};

// Packing pieces the engine's mesh files share: truncation to the low 16 bits, the normal as a colour word (red x,
// green y, blue z, alpha 0) and the sway pair of a position.
int16_t MeshS16(float value);
uint32_t MeshNormalColour(const float* normal);
void MeshSway(const float* pos, int16_t& swaySin, int16_t& swayCos);

// Reads count elements, growing the array a chunk at a time so the allocation follows the bytes read.
template <class T> bool MeshReadArray(YOK::IReadStream& stream, std::vector<T>& out, uint64_t count)
{
    out.clear();
    constexpr uint64_t chunk = 8192;
    for (uint64_t done = 0; done < count;)
    {
        const uint64_t n = count - done < chunk ? count - done : chunk;
        out.resize(size_t(done + n));
        if (stream.Read(out.data() + done, unsigned(n * sizeof(T))) != nullptr)
            return false;
        done += n;
    }
    return true;
}

// Packed GPU vertices: 24 bytes for formats 1 and 3, 32 for formats 2 and 5.
int StaticMeshPackedStride(int format);
// Packs copies numbered 0 .. copies-1 (format 5 has no copy number and always packs one). When grow is set, the
// radius grows to the farthest vertex from the centre.
std::vector<uint8_t> PackStaticVertices(const StaticMeshSource& src, int copies, bool grow, float& radius);
// The indices of every copy, copy c offset by c x V.
std::vector<uint16_t> BuildStaticIndices(const StaticMeshSource& src, int copies);

class StaticMesh : public IMesh
{
  public:
    // Where the GPU copies go; null lists load into memory only (the packed bytes stay readable).
    struct LoadParams
    {
        int instances = 1;
        VertexBufferList* vertexList = nullptr;
        IndexBufferList* indexList = nullptr;
        MeshRawData* raw = nullptr;
    };

    ~StaticMesh() override;

    int GetMeshClass() const override { return ClassStatic; }
    IRenderObj* CreateRenderObj() override;
    int GetNumInstances() override { return m_Instances; }
    int GetNumVertices() const override { return m_NumVertices; }
    int GetNumTris() const override { return m_NumIndices / 3; }
    bool HasTangentSpace() const override { return m_TangentSpace; }
    bool IsStatic() const override { return true; }
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name) override;
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name, const LoadParams& params);

    const float* GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
    int GetNumIndices() const { return m_NumIndices; }
    const float* GetBoxMin() const { return m_BoxMin; }
    const float* GetBoxMax() const { return m_BoxMax; }
    bool HasSecondUV() const { return m_SecondUV; }
    const std::vector<uint8_t>& GetPackedVertices() const { return m_Packed; }
    const std::vector<uint16_t>& GetPackedIndices() const { return m_PackedIndices; }
    const std::string& GetLastError() const { return m_Error; }
    VertexBuffer& GetVertexBuffer() { return m_VB; }
    IndexBuffer& GetIndexBuffer() { return m_IB; }

  private:
    float m_Center[3] = {0, 0, 0};
    float m_Radius = 0;
    float m_BoxMin[3] = {0, 0, 0};
    float m_BoxMax[3] = {0, 0, 0};
    VertexBuffer m_VB;
    IndexBuffer m_IB;
    int m_NumVertices = 0;
    int m_NumIndices = 0;
    bool m_SecondUV = false;
    int m_Instances = 1;
    bool m_TangentSpace = false;
    std::vector<uint8_t> m_Packed;
    std::vector<uint16_t> m_PackedIndices;
    std::string m_Error;
};

} // namespace QV
