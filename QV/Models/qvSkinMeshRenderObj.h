#pragma once

// One animated instance of a skinned mesh: plays channel 0 of its game object by blending two neighbouring frames
// per bone on the CPU and hands the skinning matrices to the vertex shader.

#include "qvSkinMesh.h"
#include "reRenderObj.h"

namespace QV
{

class SkinMeshRenderObj : public IRenderObj, public IRenderOp
{
  public:
    enum : int
    {
        ClassID = 2497,
    };

    SkinMeshRenderObj() = default;
    ~SkinMeshRenderObj() override = default;

    // IRenderObj
    void SetMesh(YOK::RCPtr<IMesh>& mesh) override;
    void SetAnimChannel(int channel, const ZEK::AnimChannel& c, IRenderAnim* anim, int time, int, int) override;
    void SetAnimTime(int t) override;
    void SetAnimSpeedModifier(int m) override { m_SpeedModifier = m; }
    int GetAnimDuration() const override { return m_pAnim != nullptr ? m_pAnim->GetDuration() : 0; }
    void UpdateBones() override;
    void SetMaterial(Material*& material) override;
    void PushRenderOps(IRenderQueue& queue) override;
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return true; }
    bool IsShadowReceiver() const override { return true; }
    BSphere GetModelBSphere() const override;
    AABB GetModelBBox() const override;
    int GetBoneIndex(const YOK::StrID& name) const override;
    void GetBoneTransform(int bone, Mat3x4& out) const override;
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
    void GetSortKey(unsigned long& key) override { key = m_SortKey; }
    bool IsTransparent() const override { return GetFinalOpacity() < 1.0f; }

    bool AreBonesValid() const { return m_BonesValid; }
    int GetPlayPosition() const { return m_Position; }
    const Mat3x4& GetSkinningMatrix(int bone) const { return m_Skin[bone]; }
    SkinMeshAnim* GetAnim() const { return m_pAnim; }

  private:
    bool MapMeshToAnimation();
    void Remap();
    // The play position within the animation: held at the end of a play-once channel, else wrapped into
    // [0, duration).
    int Wrapped(__int128 position, const SkinMeshAnim* anim) const;

    YOK::RCPtr<IMesh> m_Mesh;
    SkinMesh* m_pMesh = nullptr;
    YOK::RCPtr<IRenderAnim> m_Anim; // held so an uncached animation outlives its players
    SkinMeshAnim* m_pAnim = nullptr;
    int16_t m_Flags = 0;
    int m_LastTime = 0;
    int m_SpeedModifier = 100;
    int m_Position = 0;
    int m_Map[SkinMesh::MaxBones][3] = {};
    int m_NumMapped = 0;
    bool m_MapValid = false;
    Mat3x4 m_Skin[SkinMesh::MaxBones] = {};
    int m_MaxBones = 0;
    bool m_BonesValid = false;
    unsigned long m_SortKey = 0;
};

} // namespace QV
