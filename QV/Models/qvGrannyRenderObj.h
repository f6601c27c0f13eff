#pragma once

// The render object of a scene object drawn with a runtime mesh: one render operation per sub-mesh and, for
// skinned meshes, the animation state whose sampled world pose becomes the per-bone skinning matrices.

#include <d3dx9math.h>

#include <cstdint>
#include <memory>

#include "granny.h"
#include "qvGrannyMesh.h"
#include "reRenderObj.h"

namespace QV
{

class GrannyRenderObj_AnimEx;

class GrannyRenderObj : public IRenderObj
{
  public:
    enum : int
    {
        ClassID = 23089,
        // Skinning matrices one draw can take; mesh bindings with more bones are refused.
        kMaxSkinBones = 128,
    };

    class RenderOp : public IRenderOp
    {
      public:
        RenderOp() = default;
        ~RenderOp() override;

        void SetupShaderParams(Shader* shader, RenderMode mode, int pass) override;
        void SetupNonInstancedParams(Shader* shader, RenderMode mode, unsigned index) override;
        void CollectInstancedParams(Shader* shader, RenderMode mode) override;
        void CollectInstancedParamsInVB(D3DXVECTOR4* out, int vectors) override;
        void SetupUnpackCoef(Shader* shader) override;
        void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                             D3DPRIMITIVETYPE& type) override;
        void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
        void GetIndexVertexBufferInfo(VertexBuffer*& buffer) override { buffer = nullptr; }
        IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) override;
        void GetSortKey(unsigned long& key) override { key = m_SortKey; }
        unsigned GetMaxInstances() override;
        void SetRopMaterial(Material* material, IRenderObj* owner, Material* ownerMaterial) override;
        void AddRopShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count) override;
        bool IsTransparent() const override;
        int GetStencil() override;

        // The world matrix the shader gets: the owner's, with the mesh's unpack matrix first for rigid meshes
        // whose format packs positions.
        void GetWorldMatrix(D3DXMATRIX& world) const;
        // Copies this operation's skinning matrices (by the binding's bone order) into out; returns the count.
        int GatherSkeleton(Mat3x4* out) const;
        granny_mesh_binding* GetMeshBinding() const { return m_pBinding; }
        bool IsShadowCaster() const { return m_ShadowCaster != 0; }

      private:
        friend class GrannyRenderObj;
        GrannyRenderObj* m_pOwner = nullptr;
        GrannyMesh::SubMesh* m_pSubMesh = nullptr;
        granny_mesh_binding* m_pBinding = nullptr;
        uint8_t m_ShadowCaster = 0;
        uint8_t m_ColorModifierVar = 255;
        uint8_t m_MiscInstancedVar = 255;
        unsigned long m_SortKey = 0;
    };

    GrannyRenderObj();
    ~GrannyRenderObj() override;

    // IRenderObj
    int GetCurrentLOD() const override { return -1; }
    void SetMesh(YOK::RCPtr<IMesh>& mesh) override;
    void SetAnim(IRenderAnim*, int, int, int) override {}
    void SetAnimChannel(int index, const ZEK::AnimChannel& channel, IRenderAnim* anim, int time, int crossfade,
                        int restart) override;
    void SetAnimTime(int ms) override { m_AnimTime = ms; }
    void SetAnimSpeedModifier(int percent) override;
    void SetMaterial(Material*& material) override;
    void PushRenderOps(IRenderQueue& queue) override;
    void UpdateBones() override;
    int GetAnimDuration() const override;
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return (m_MaterialFlags & 0x200) != 0; }
    bool IsShadowReceiver() const override { return (m_MaterialFlags & 0x400) != 0; }
    BSphere GetModelBSphere() const override;
    AABB GetModelBBox() const override;
    int GetBoneIndex(const YOK::StrID& name) const override;
    void GetBoneTransform(int bone, Mat3x4& out) const override;
    size_t GetNumRenderOps() const override { return m_NumOps; }
    IRenderOp* GetRenderOp(size_t i) override { return i < m_NumOps ? &m_pOps[i] : nullptr; }
    float GetFinalOpacity() const override { return GetOpacity(); }
    bool IsSorted() const override;
    int GetClassID() const override { return ClassID; }
    std::atomic<uint8_t>* GetStencilStorage() override { return &m_Stencil; }

    // Releases the declarations made under instancing method 2 (before the device goes).
    static void ReleaseVertexDeclarations();

    // The bone's world matrix from this thread's pose as three rows; false without animation state or pose.
    bool GetBoneTransformChecked(int bone, Mat3x4& out) const;
    GrannyMesh* GetMesh() const { return m_pMesh; }
    GrannyRenderObj_AnimEx* GetAnimState() const { return m_pAnim.get(); }

  private:
    void DestroyOps();

    std::unique_ptr<RenderOp[]> m_pOps;
    size_t m_NumOps = 0;
    YOK::RCPtr<IMesh> m_Mesh;
    GrannyMesh* m_pMesh = nullptr;
    int m_AnimTime = 0;
    uint32_t m_MaterialFlags = 0;
    std::unique_ptr<GrannyRenderObj_AnimEx> m_pAnim;
    std::atomic<uint8_t> m_Stencil{0};
};

} // namespace QV
