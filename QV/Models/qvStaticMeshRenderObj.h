#pragma once

// The render object of one placed static mesh; it is its own single render operation. Also the pieces the
// skinned and vertex-animated render objects share with it: the sort key over the mesh's buffers and the
// material-derived opacity rules.

#include "reIndexBuffer.h"
#include "reRenderObj.h"
#include "reVertexBuffer.h"

namespace QV
{

class StaticMesh;

// Operations that share buffers get near keys, so they sort together.
unsigned long MeshSortKey(const VertexBuffer& vb, uint32_t vbOffset, const IndexBuffer& ib);

// Opacity times the material's opacity percent; sorted and transparent rules of mesh render objects.
float MeshFinalOpacity(const IRenderObj& obj, const Material* material);
bool MeshIsSorted(const Material* material);
// The material's texture-animation offset at the session's animation time (0 .. 1), or false without a period.
bool MeshTexOffset(const Material* material, float& offset);
// The offset at animation time t (ms) for a period: t clamped at 0 and wrapped once past the period, over the period.
float MeshTexOffsetAt(int period, int t);
// Declaration for materials with (true) or without a normal map.
bool MaterialHasNormalMap(const Material* material);

class StaticMeshRenderObj : public IRenderObj, public IRenderOp
{
  public:
    enum : int
    {
        ClassID = 40365,
    };

    StaticMeshRenderObj();
    ~StaticMeshRenderObj() override;

    // IRenderObj
    void SetMesh(YOK::RCPtr<IMesh>& mesh) override;
    void SetMaterial(Material*& material) override;
    void SetAnimTime(int) override;
    void PushRenderOps(IRenderQueue& queue) override;
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return true; }
    bool IsShadowReceiver() const override { return true; }
    BSphere GetModelBSphere() const override;
    AABB GetModelBBox() const override;
    size_t GetNumRenderOps() const override { return 1; }
    IRenderOp* GetRenderOp(size_t i) override { return i == 0 ? this : nullptr; }
    float GetFinalOpacity() const override;
    bool IsSorted() const override;
    int GetClassID() const override { return ClassID; }

    // IRenderOp
    void SetupShaderParams(Shader* shader, RenderMode mode, int pass) override;
    void SetupNonInstancedParams(Shader* shader, RenderMode mode, unsigned) override;
    void CollectInstancedParams(Shader* shader, RenderMode mode) override;
    void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override;
    void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
    IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) override;
    void GetSortKey(unsigned long& key) override { key = m_SortKey; }
    unsigned GetMaxInstances() override;
    bool IsTransparent() const override { return GetFinalOpacity() < 1.0f; }

    void SetCameraDistance(float d) { SetRopCameraDistance(d); }
    void SetBSphereSize(float r) { IRenderOp::SetBSphereSize(r); }
    float GetTexOffset() const { return m_TexOffset; }
    StaticMesh* GetMesh() const { return m_pMesh; }

  private:
    YOK::RCPtr<IMesh> m_Mesh;
    StaticMesh* m_pMesh = nullptr;
    float m_TexOffset = 0.0f;
    unsigned long m_SortKey = 0;
};

} // namespace QV
