#pragma once

// One placed vertex-animated mesh: picks the baked frame pair around its play position and hands the shader the
// blend factor between the two.

#include "qvVertexMesh.h"
#include "reRenderObj.h"

struct IDirect3DDevice9;

namespace QV
{

class VertexMeshRenderObj : public IRenderObj, public IRenderOp
{
  public:
    enum : int
    {
        ClassID = 4369,
    };

    // IRenderObj
    void SetMesh(YOK::RCPtr<IMesh>& mesh) override;
    void SetAnim(IRenderAnim* anim, int time, int start, int) override;
    void SetAnimTime(int t) override;
    void SetAnimSpeedModifier(int m) override { m_SpeedModifier = m; }
    void SetMaterial(Material*& material) override;
    // Draws only once a mesh and an animation are set.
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
    void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override;
    void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
    IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) override;
    void GetSortKey(unsigned long& key) override;
    bool IsTransparent() const override { return GetFinalOpacity() < 1.0f; }

    int GetPlayPosition() const { return m_Position; }
    int GetFirstVertex() const { return m_FirstVertex; }
    float GetTweenFactor() const { return m_Tween; }

  private:
    YOK::RCPtr<IMesh> m_Mesh;
    YOK::RCPtr<IRenderAnim> m_Anim;
    VertexMesh* m_pMesh = nullptr;
    VertexMeshAnim* m_pAnim = nullptr;
    int m_LastTime = 0;
    int m_SpeedModifier = 100;
    int m_Position = 0;
    int m_FirstVertex = 0;
    float m_Tween = 0.0f;
};

class VertexMeshCache : public MeshCache
{
  public:
    explicit VertexMeshCache(IndexBufferList* indexList) : m_IndexList(indexList) {}
    bool LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool force, void* context) override;

  private:
    IndexBufferList* m_IndexList;
};

class VertexAnimCache : public RenderAnimCache
{
  public:
    explicit VertexAnimCache(VertexBufferList* vertexList) : m_VertexList(vertexList) {}
    // context: the vertex mesh whose coordinates the animation is baked with.
    bool LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool force, void* context) override;
    uint32_t GetRefCount(const YOK::RCPtr<IRenderAnim>& value) const override { return value ? value->GetRC() : 0; }

  private:
    VertexBufferList* m_VertexList;
};

// Requests are served whole under the factory's lock; the mesh an animation is baked with travels with its request.
class VertexMeshFactory
{
  public:
    static void Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList);
    static void Done();
    static YOK::RCPtr<IMesh> GetMesh(const char* name);
    // Null unless mesh is a vertex mesh. An animation is baked once, with the mesh it was first asked for.
    static YOK::RCPtr<IRenderAnim> GetAnimation(const char* name, YOK::RCPtr<IMesh>& mesh);
    static void Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim);
    static IDirect3DVertexDeclaration9* GetDeclaration();
};

} // namespace QV
