/*
 * Plays one skinned animation on one skinned mesh. SetMesh and SetAnimChannel store their object
 * and call Remap, which matches mesh bones to animation bones. SetAnimTime moves a play position
 * by the elapsed time scaled by the speed modifier. UpdateBones turns that position into two
 * neighbouring frames, blends them per bone and applies each bone's inverse bind matrix. The
 * object is its own single render op, so the queue, the shader setup and the geometry queries all
 * read the mesh's buffers and the skinning matrices kept here.
 */
#include "qvSkinMeshRenderObj.h"

#include <cmath>

#include "qvSkinMeshFactory.h"
#include "qvStaticMeshRenderObj.h"
#include "reLogCategories.h"
#include "reRenderQueue.h"
#include "reShader.h"
#include "zekGameObject.h"

namespace QV
{

IRenderObj* SkinMesh::CreateRenderObj() { return new SkinMeshRenderObj(); }

// With the newer layout, each mesh bone is looked up by name among the animation's bones; with the
// old layout, mesh bone i reads animation bone i. A missing name, or an animation with fewer bones
// than the mesh, fails the whole mapping. With no mesh or no animation yet, the mapping succeeds
// and maps nothing.
bool SkinMeshRenderObj::MapMeshToAnimation()
{
    m_NumMapped = 0;
    if (m_pAnim == nullptr || m_pMesh == nullptr)
        return true;
    const int bones = m_pMesh->GetNumBones();
    if (m_pAnim->GetNumBones() < bones)
        return false;
    const std::vector<YOK::StrID>& names = m_pAnim->GetBoneNames();
    for (int i = 0; i < bones; ++i)
    {
        int j = i;
        if (!names.empty())
        {
            j = -1;
            for (size_t k = 0; k < names.size() && j < 0; ++k)
                if (names[k] == m_pMesh->GetBone(i).name)
                    j = int(k);
            if (j < 0)
                return false;
        }
        m_Map[i][0] = j;
        m_Map[i][1] = i;
        m_Map[i][2] = 0;
    }
    m_NumMapped = bones;
    return true;
}

void SkinMeshRenderObj::Remap()
{
    // A failed mapping leaves no bones to update until mesh or animation change.
    m_MapValid = MapMeshToAnimation();
    if (!m_MapValid)
    {
        m_NumMapped = 0;
        QV_CRITICAL(DbgCat_QV, "Mesh can not use '%s' animation!\n", "");
    }
}

void SkinMeshRenderObj::SetMesh(YOK::RCPtr<IMesh>& mesh)
{
    // An empty mesh, or one of another class, is ignored and the previous mesh stays.
    if (!mesh || mesh->GetMeshClass() != IMesh::ClassSkin)
        return;
    m_Mesh = mesh;
    m_pMesh = static_cast<SkinMesh*>(mesh.Get());
    m_SortKey = MeshSortKey(m_pMesh->GetVertexBuffer(), m_pMesh->GetVertexBuffer().GetOffset(),
                            m_pMesh->GetIndexBuffer());
    Remap();
    // m_MaxBones only grows, so it keeps the largest bone count of any mesh set here.
    if (m_pMesh->GetNumBones() > m_MaxBones)
        m_MaxBones = m_pMesh->GetNumBones();
    m_BonesValid = false;
}

void SkinMeshRenderObj::SetAnimChannel(int channel, const ZEK::AnimChannel& c, IRenderAnim* anim, int time, int, int)
{
    if (channel != 0 || anim == nullptr || anim->GetAnimClass() != IMesh::ClassSkin)
        return;
    auto* skin = static_cast<SkinMeshAnim*>(anim);
    // 64-bit: durations, offsets and times reach 2^31 - 1 ms, so the sums do not fit an int.
    const int64_t d = skin->GetDuration();
    const int64_t o = c.phase;
    const int64_t s = c.speed[0];
    const int64_t k = c.tSpeed[0];
    m_Flags = c.flags;
    // With bit 0x1 set, the position falls as time grows. Example: duration 1000, phase 0, speed
    // 100, tSpeed 0, time 2500. The plain case gives 2500, which wraps to 500. This case gives
    // 1000 + 1000 - 2500 - 1 = -501, which wraps to 499.
    if ((c.flags & 0x1) != 0)
    {
        const int64_t g = k + (s != 0 ? (d - o) * 100 / s : 0);
        m_Position = Wrapped(d + g - time - 1, skin);
    }
    else
    {
        const int64_t g = k - (s != 0 ? o * 100 / s : 0);
        m_Position = Wrapped(time - g, skin);
    }
    m_LastTime = time;
    // Remap runs only when the animation itself changes; a new phase or speed on the same
    // animation keeps the mapping.
    if (skin != m_pAnim)
    {
        m_Anim = anim;
        m_pAnim = skin;
        Remap();
    }
    m_BonesValid = false;
}

void SkinMeshRenderObj::SetAnimTime(int t)
{
    // The product reaches 2^63: 128 bits, then back into one play of the animation.
    const __int128 moved = __int128(int64_t(t) - m_LastTime) * m_SpeedModifier / 100;
    // Example: 40 ms since the last call with modifier 50 moves the position by 40 * 50 / 100 =
    // 20.
    if (m_pAnim != nullptr)
        m_Position = Wrapped(m_Position + moved, m_pAnim);
    m_LastTime = t;
}

int SkinMeshRenderObj::Wrapped(__int128 position, const SkinMeshAnim* anim) const
{
    const int d = anim->GetDuration();
    if (d <= 0)
        return 0;
    // A play-once channel holds at its end (the end the speed modifier runs to); the rest wraps into [0, d).
    if ((m_Flags & 0x400) != 0)
    {
        // Example with duration 1000: a play-once channel at 1200 with a positive modifier stays
        // at 999. Without the flag, 1200 becomes 200 and -250 becomes 750, because % keeps the
        // sign of the dividend and d is added back.
        if (m_SpeedModifier > 0 && position > d - 1)
            return d - 1;
        if (m_SpeedModifier <= 0 && position < 0)
            return 0;
    }
    __int128 r = position % d;
    if (r < 0)
        r += d;
    return int(r);
}

void SkinMeshRenderObj::UpdateBones()
{
    if (m_pMesh == nullptr || m_pAnim == nullptr || !m_MapValid)
        return;
    const int d = m_pAnim->GetDuration();
    const int n = m_pAnim->GetNumFrames();
    const int bAnim = m_pAnim->GetNumBones();
    if (d <= 0 || n < 1)
        return;
    const int position = Wrapped(m_Position, m_pAnim);
    // The position is stored back wrapped, so it stays within the current animation's duration.
    m_Position = position;
    // Frames are spread evenly over the duration. Example: duration 1000, 11 frames, position 250
    // gives f = 2.5, so frames 2 and 3 blend half and half.
    const float f = float(position) * float(n - 1) / float(d);
    int k = int(std::floor(f));
    float a = f - float(k);
    // Rounding of long durations may reach the last frame: blend no further than frames n - 2 and n - 1.
    if (k > n - 2)
    {
        k = n >= 2 ? n - 2 : 0;
        a = n >= 2 ? 1.0f : 0.0f;
    }
    // Frames are stored frame-major, so stepping bAnim matrices on from frame k of bone j reaches
    // frame k + 1 of the same bone. With a single frame the step is 0, and the frame blends with
    // itself.
    const int step = n >= 2 ? bAnim : 0;
    for (int e = 0; e < m_NumMapped; ++e)
    {
        const int j = m_Map[e][0];
        const int m = m_Map[e][1];
        const Mat3x4& from = m_pAnim->GetFrame(k, j);
        const Mat3x4& to = *(&from + step);
        Mat3x4 blended;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                blended.m[r][c] = from.m[r][c] + (to.m[r][c] - from.m[r][c]) * a;
        // The inverse bind matrix is applied first and the blended frame second; the result goes
        // to the mesh bone's own slot.
        MulMat3x4(m_pMesh->GetBone(m).inverseBind, blended, m_Skin[m]);
    }
    m_BonesValid = true;
}

void SkinMeshRenderObj::SetMaterial(Material*& material)
{
    if (material != nullptr)
    {
        // Render flag bits 0x2 and 0x8 set early transparency and shadow casting; a null material
        // keeps the previous settings.
        SetEarlyTransparent((material->renderFlags & 0x2) != 0);
        SetCastsShadow((material->renderFlags & 0x8) != 0);
    }
    SetRopMaterial(material, this, material);
}

void SkinMeshRenderObj::PushRenderOps(IRenderQueue& queue)
{
    if (m_pMesh != nullptr)
        queue.Push(this, false);
}

BSphere SkinMeshRenderObj::GetModelBSphere() const { return m_pAnim != nullptr ? m_pAnim->GetBSphere() : BSphere{}; }

AABB SkinMeshRenderObj::GetModelBBox() const
{
    AABB box{};
    if (m_pAnim != nullptr)
    {
        const BSphere& s = m_pAnim->GetBSphere();
        // The box is the cube around the animation's sphere; without an animation it is all zero.
        box.min = s.center - D3DXVECTOR3(s.radius, s.radius, s.radius);
        box.max = s.center + D3DXVECTOR3(s.radius, s.radius, s.radius);
    }
    return box;
}

int SkinMeshRenderObj::GetBoneIndex(const YOK::StrID& name) const
{
    if (m_pMesh != nullptr)
        for (int i = 0; i < m_pMesh->GetNumBones(); ++i)
            if (m_pMesh->GetBone(i).name == name)
                return i;
    return -1;
}

void SkinMeshRenderObj::GetBoneTransform(int bone, Mat3x4& out) const
{
    if (m_pMesh == nullptr || bone < 0 || bone >= m_pMesh->GetNumBones())
        return;
    // Applies the bone's bind matrix and then its current skinning matrix, so the result reflects
    // the last UpdateBones. An out-of-range bone leaves out unchanged.
    MulMat3x4(m_pMesh->GetBone(bone).bind, m_Skin[bone], out);
}

float SkinMeshRenderObj::GetFinalOpacity() const { return MeshFinalOpacity(*this, GetMaterial()); }

bool SkinMeshRenderObj::IsSorted() const { return MeshIsSorted(GetMaterial()); }

void SkinMeshRenderObj::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    const D3DXMATRIX& world = GetWorldMatrix();
    shader->SetupParams(world, 1.0f, GetMaterial(), m_Vars, m_VarCount, IRenderObj::GetRenderFlags(), mode);
    if (m_pMesh != nullptr)
        shader->SetupSkeleton(m_Skin, m_pMesh->GetNumBones());
}

void SkinMeshRenderObj::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                        unsigned& indices, D3DPRIMITIVETYPE& type)
{
    vertices = m_pMesh != nullptr ? unsigned(m_pMesh->GetNumVertices()) : 0;
    indexBuffer = m_pMesh != nullptr ? &m_pMesh->GetIndexBuffer() : nullptr;
    startIndex = 0;
    indices = m_pMesh != nullptr ? m_pMesh->GetIndexBuffer().GetCount() : 0;
    type = D3DPT_TRIANGLELIST;
}

void SkinMeshRenderObj::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = m_pMesh != nullptr ? &m_pMesh->GetVertexBuffer() : nullptr;
    firstVertex = 0;
}

IDirect3DVertexDeclaration9* SkinMeshRenderObj::GetVertexDeclaration(RenderMode, bool)
{
    // Materials with a normal map use the 40-byte declaration D; all others use the 32-byte
    // declaration C.
    return MaterialHasNormalMap(GetMaterial()) ? SkinMeshFactory::GetDeclarationD() : SkinMeshFactory::GetDeclarationC();
}

} // namespace QV
