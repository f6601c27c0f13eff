#pragma once

// A runtime model file (or a record of the mesh pack) as the engine's drawable mesh: one sub-mesh per mesh bound
// to the file's single model, each packed into one of the vertex formats, sharing one position quantisation.

#include <d3dx9math.h>

#include <string>
#include <vector>

#include "blkBlock.h"
#include "crStrID.h"
#include "granny.h"
#include "qvMesh.h"
#include "reBounds.h"
#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

namespace QV
{

class VertexBufferList;
class IndexBufferList;
struct GrannyMeshLoadInplaceState;

// Extended records the exporter attaches to materials and meshes; the runtime converts into these.
#pragma pack(push, 4)
struct GrannyExtMaterial
{
    int32_t materialIndex;
    int32_t wind;
    int32_t maxBonesPerVertex;
};
struct GrannyExtMesh
{
    int32_t version;
    char* vertexFormat;
    float box[6];
    int32_t numVertices;
    int32_t numIndices;
    int32_t pad[8];
};
#pragma pack(pop)
extern granny::data_type_definition GrannyExtMaterialType[];
extern granny::data_type_definition GrannyExtMeshType[];

class GrannyMesh : public IMesh
{
  public:
    enum : unsigned
    {
        LoadRAMCopies = 1,
        LoadGPUBuffers = 2,
    };
    // Limits the loader holds files to.
    static constexpr int MaxMeshes = 64;
    static constexpr int MaxIndexedVertices = 65536;
    static constexpr int MaxBoneIndex = 85;
    static constexpr size_t MaxBoneName = 128;

    struct SubMesh
    {
        VertexBuffer vertexBuffer{"GrannyMesh::SubMesh"};
        IndexBuffer indexBuffer;
        VertexBuffer instanceBuffer{"GrannyMesh::SubMesh instancing"};
        std::vector<uint8_t> ramVertices;
        std::vector<uint16_t> ramIndices;
        int numVertices = 0;
        int numIndices = 0;
        int numBoneBindings = 0;
        int vertexFormat = -1;
        IDirect3DVertexDeclaration9* declaration = nullptr;
        int maxBonesPerVertex = 0;
        int materialIndex = 0;
        int wind = 0;
    };

    GrannyMesh() = default;
    ~GrannyMesh() override;

    bool Load(YOK::RCPtr<YOK::IBlock>& block, const char* name, unsigned flags, int instances);
    bool Load(granny::file_info* info, const char* name, unsigned flags, int instances);
    // One record of the mesh pack; its vertices and indices come from the state's sources.
    bool LoadInplace(GrannyMeshLoadInplaceState& state);
    void Free();

    // IMesh
    int GetMeshClass() const override { return ClassGranny; }
    IRenderObj* CreateRenderObj() override;
    int GetNumInstances() override { return m_Instances; }
    int GetNumVertices() const override { return m_NumVertices; }
    int GetNumTris() const override { return m_NumTris; }
    bool InitShaders(Material* material) override;
    bool IsStatic() const override { return m_BoneNames.empty(); }
    bool IsImportantNM() const override { return m_Important; }
    void SetImportantNM(bool important) override { m_Important = important; }
    bool Load(YOK::RCPtr<YOK::IReadStream>& stream, const char* name) override;

    // The pack record's key, or "" for meshes read from files.
    const char* GetKey() const;
    int GetNumBones() const { return m_NumBones; }
    const BSphere& GetBSphere() const { return m_Sphere; }
    const AABB& GetBBox() const { return m_Box; }
    int GetNumSubMeshes() const { return int(m_SubMeshes.size()); }
    SubMesh& GetSubMesh(int i) { return m_SubMeshes[size_t(i)]; }
    const SubMesh& GetSubMesh(int i) const { return m_SubMeshes[size_t(i)]; }
    const D3DXMATRIX& GetUnpackMatrix() const { return m_Unpack; }
    const float* GetUnpackCoef() const { return m_UnpackCoef; }
    const std::vector<YOK::StrID>& GetBoneNames() const { return m_BoneNames; }
    bool HasRootBone() const { return m_RootBone; }
    granny::model* GetModel() const { return m_pModel; }
    granny_file* GetFile() const { return m_pFile; }
    // The last load failure's message ("" after a good load).
    const std::string& GetLastError() const { return m_Error; }

  private:
    bool Fail(size_t locks, const char* format, ...);
    bool ReadBones(const char* name);

    int m_NumVertices = 0;
    int m_NumTris = 0;
    int m_NumBones = 0;
    BSphere m_Sphere{};
    AABB m_Box{};
    std::vector<SubMesh> m_SubMeshes;
    D3DXMATRIX m_Unpack{};
    float m_UnpackCoef[4] = {0, 0, 0, 0};
    std::vector<YOK::StrID> m_BoneNames;
    bool m_RootBone = false;
    bool m_Important = false;
    int m_Instances = 1;
    granny_file* m_pFile = nullptr;
    granny::file_info* m_pInplaceInfo = nullptr;
    granny::model* m_pModel = nullptr;
    std::string m_Error;
};

} // namespace QV
