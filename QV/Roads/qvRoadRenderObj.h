#pragma once

// The render object of one road piece: rebuilds the piece's mesh into a pooled vertex buffer when the road
// system marks its geometry changed, and draws it with the road material.

#include "qvRoadMesh.h"
#include "reRenderObj.h"

#include "luaVars.h"

namespace QV
{

class RoadSystem;

extern ZEK::LuaInt g_nRenderRoads;      // qv.RenderRoads: roads push their operation only when non-zero
extern ZEK::LuaInt g_nMaxRoadElements;  // qv.MaxRoadElements: size of the vertex-buffer pool
extern ZEK::LuaInt g_nRenderRoadSeg;    // qv.RenderRoadSeg: settable, unread

class RoadRenderObj : public IRenderObj, public IRenderOp, public IRenderObjCallback
{
  public:
    enum : int
    {
        ClassID = 295656595,
    };

    RoadRenderObj(RoadSystem* system, int segment, int vb);
    ~RoadRenderObj() override;

    // Builds the mesh from the segment record; on the render thread straight into the buffer, elsewhere through
    // a delayed upload.
    void Recreate();

    // IRenderObj
    void SetMaterial(Material*& material) override;
    void PushRenderOps(IRenderQueue& queue) override;
    void UpdateFrame(bool) override;
    bool HasNoShadow() const override { return true; }
    bool IsShadowCaster() const override { return false; }
    bool IsShadowReceiver() const override { return true; }
    BSphere GetModelBSphere() const override { return m_BSphere; }
    AABB GetModelBBox() const override { return m_BBox; }
    size_t GetNumRenderOps() const override { return 1; }
    IRenderOp* GetRenderOp(size_t i) override { return i == 0 ? this : nullptr; }
    float GetFinalOpacity() const override { return GetOpacity(); }
    bool IsSorted() const override { return false; }
    int GetClassID() const override { return ClassID; }

    // IRenderOp
    void SetupShaderParams(Shader* shader, RenderMode mode, int pass) override;
    void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override;
    void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
    IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) override;
    void GetSortKey(unsigned long& key) override { key = m_SortKey; }
    bool IsTransparent() const override { return false; }

    // IRenderObjCallback
    void OnParamsSet(Shader*, Material*) override {}

    int GetSegment() const { return m_Segment; }
    int GetVBIndex() const { return m_VB; }
    bool IsBuilt() const { return m_Built; }
    const float* GetVisualPos() const { return m_VisualPos; }
    const float* GetRenderPos() const { return m_RenderPos; }
    void CopyRenderPos();

  private:
    RoadSystem* m_pSystem;
    int32_t m_Segment;
    int32_t m_VB;
    float m_RenderPos[3] = {0, 0, 0};
    float m_VisualPos[3] = {0, 0, 0};
    bool m_Built = false;
    AABB m_BBox{};
    BSphere m_BSphere{};
    unsigned long m_SortKey = 0;
};

// The shared device resources and the vertex-buffer pool.
struct RoadDevResources
{
    static bool IsValid();
    // A pool index, -1 when the pool is full or creation failed.
    static int AllocateVB();
    static void ReleaseVB(int index);
    static VertexBuffer* GetVB(int index);
    static size_t GetPoolSize();
    static size_t GetFreeCount();
    static IndexBuffer* GetRoadIB();
    static IndexBuffer* GetCrossIB();
    // The road material: the idle state of entity "RoadSpline", looked up by the first render object.
    static Material* GetRoadMaterial();
    // Forgets the road material and the transition state so they are looked up again.
    static void ResetForTesting();
};

} // namespace QV
