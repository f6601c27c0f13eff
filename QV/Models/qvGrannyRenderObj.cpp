/*
 * Renders a GrannyMesh through one RenderOp per sub-mesh, which hands the queue its buffers,
 * vertex declaration, world matrix and shader parameters. SetMesh builds the ops and, for a model
 * with a skeleton, an animation state plus one mesh binding per op. Skinning is deferred: objects
 * are queued with GrannyAnimQueueSkinning and GrannyAnimProcess later runs UpdateBones on each,
 * filling the animation state's bone matrices that GatherSkeleton reads at draw time. Every change
 * to ops, mesh or animation state that the skinning pass can see takes s_csGrannySkinning.
 * Instanced vertex declarations are built lazily and shared by all objects until
 * ReleaseVertexDeclarations.
 */
#include "qvGrannyRenderObj.h"

#include <cstring>

#include "qvGrannyAnim.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "qvGrannyVF.h"
#include "qvStaticMeshRenderObj.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reShader.h"

extern YOK::Debug::Category DbgCat_GrRObj;

namespace QV
{

namespace
{
// Gathers one draw's skinning matrices; used on the render thread only.
Mat3x4 s_SkeletonGather[GrannyRenderObj::kMaxSkinBones];

// Declarations under instancing method 2, by (vertex format x 8 + instance registers): sized for every key.
constexpr int kInstanceTemplateSize = 5;
// Keyed by format * 8 + instance registers, e.g. format 3 with 5 registers is key 29; the separate
// flag makes a failed creation (null) count as cached, so it is not retried until
// ReleaseVertexDeclarations.
IDirect3DVertexDeclaration9* s_VDCache[256] = {};
bool s_VDCached[256] = {};

// Five float4 elements in stream 1 at 16-byte steps, on texture-coordinate slots 7 down to 3; an
// instanced declaration appends the first n of them.
const D3DVERTEXELEMENT9 kInstanceTemplate[kInstanceTemplateSize] = {
    {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7},
    {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 6},
    {1, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 5},
    {1, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 4},
    {1, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
};

// A function-local static builds the StrID on first use rather than during static initialisation.
const YOK::StrID& ColorModifierName()
{
    static const YOK::StrID name("ColorModifier");
    return name;
}

const YOK::StrID& MiscInstancedParamsName()
{
    static const YOK::StrID name("MiscInstancedParams");
    return name;
}

// The value of a per-operation variable as a vector (unused components 0).
D3DXVECTOR4 VarValue(const InstanceShaderVar& var)
{
    // Vectors copy all four floats; other types copy count floats capped at four, so a two-float
    // variable gives (d0, d1, 0, 0).
    float v[4] = {0, 0, 0, 0};
    if (var.data != nullptr)
    {
        const size_t floats = var.type == MtlVarVector ? 4 : (var.count < 4 ? var.count : 4);
        std::memcpy(v, var.data, floats * sizeof(float));
    }
    return D3DXVECTOR4(v[0], v[1], v[2], v[3]);
}

// out = rows 0-2 of (a x b) transposed: row r holds column r of the product.
void MultiplyToMat3x4(const float* a, const float* b, Mat3x4& out)
{
    // out.m[r][i] is element (i, r) of a x b; the product's fourth column is dropped, which loses
    // nothing when it is (0, 0, 0, 1) as for affine matrices.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[i * 4 + k] * b[k * 4 + r];
            out.m[r][i] = sum;
        }
}
} // namespace

// ---- RenderOp

GrannyRenderObj::RenderOp::~RenderOp()
{
    // Each op owns its binding; SetMesh frees any earlier one before storing a new one.
    GrannyFreeMeshBinding(m_pBinding);
}

void GrannyRenderObj::RenderOp::GetWorldMatrix(D3DXMATRIX& world) const
{
    world = m_pOwner->GetWorldMatrix();
    // Skinned ops and unpacked formats keep the plain world matrix; only unskinned ops with packed
    // positions get the unpack step.
    if (m_pBinding != nullptr || m_pOwner->m_pMesh == nullptr || !GrannyVF_IsPositionPacked(m_pSubMesh->vertexFormat))
        return;
    // The owner matrix is copied so the product reads an unchanged operand; D3DX multiplies row
    // vectors, so the unpack matrix is applied before the world matrix.
    D3DXMATRIX owner = world;
    D3DXMatrixMultiply(&world, &m_pOwner->m_pMesh->GetUnpackMatrix(), &owner);
}

int GrannyRenderObj::RenderOp::GatherSkeleton(Mat3x4* out) const
{
    const GrannyRenderObj_AnimEx* anim = m_pOwner->m_pAnim.get();
    if (m_pBinding == nullptr || anim == nullptr)
        return 0;
    const Mat3x4* bones = anim->GetBones();
    const int count = GrannyGetMeshBindingBoneCount(m_pBinding);
    const int* toBones = GrannyGetMeshBindingToBoneIndices(m_pBinding);
    // A count above kMaxSkinBones would overrun the caller's array; SetMesh already refuses such
    // bindings.
    if (bones == nullptr || toBones == nullptr || count > kMaxSkinBones)
        return 0;
    for (int i = 0; i < count; ++i)
    {
        const int b = toBones[i];
        // Binding entries that map outside the animation state's bones get an identity matrix
        // instead of stale data.
        if (b >= 0 && b < anim->GetBoneCount())
            out[i] = bones[b];
        else
            out[i] = Mat3x4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    }
    return count;
}

void GrannyRenderObj::RenderOp::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    D3DXMATRIX world;
    GetWorldMatrix(world);
    shader->SetupParams(world, 1.0f, GetMaterial(), m_Vars, m_VarCount, m_pOwner->IRenderObj::GetRenderFlags(),
                        mode);
    // The shared static buffer is refilled for each draw; GatherSkeleton may return 0, passing an
    // empty skeleton.
    if (m_pBinding != nullptr)
        shader->SetupSkeleton(s_SkeletonGather, GatherSkeleton(s_SkeletonGather));
    if (m_pOwner->m_pMesh != nullptr)
        shader->SetupUnpackCoef(m_pOwner->m_pMesh->GetUnpackCoef());
}

void GrannyRenderObj::RenderOp::SetupNonInstancedParams(Shader* shader, RenderMode, unsigned index)
{
    if (shader != nullptr)
        shader->SetupNonInstancedParams(GetMaterial(), m_pOwner->IRenderObj::GetRenderFlags(), index);
}

void GrannyRenderObj::RenderOp::CollectInstancedParams(Shader* shader, RenderMode mode)
{
    if (shader == nullptr)
        return;
    D3DXMATRIX world;
    GetWorldMatrix(world);
    shader->CollectInstancedParams(world, 1.0f, m_Vars, m_VarCount, mode);
}

void GrannyRenderObj::RenderOp::CollectInstancedParamsInVB(D3DXVECTOR4* out, int vectors)
{
    if (out == nullptr)
        return;
    D3DXMATRIX world;
    GetWorldMatrix(world);
    // out[c] holds column c of the world matrix, e.g. out[0] = (m00, m10, m20, m30), so a shader
    // can dot it with a position; vectors caps how many are written.
    for (int c = 0; c < 3 && c < vectors; ++c)
        out[c] = D3DXVECTOR4(world.m[0][c], world.m[1][c], world.m[2][c], world.m[3][c]);
    // Without a "ColorModifier" variable the colour is left unmodified.
    if (vectors > 3)
        out[3] = m_ColorModifierVar != 255 ? VarValue(m_Vars[m_ColorModifierVar]) : D3DXVECTOR4(1, 1, 1, 1);
    if (vectors > 4 && m_MiscInstancedVar != 255)
        out[4] = VarValue(m_Vars[m_MiscInstancedVar]);
}

void GrannyRenderObj::RenderOp::SetupUnpackCoef(Shader* shader)
{
    if (shader != nullptr && m_pOwner->m_pMesh != nullptr)
        shader->SetupUnpackCoef(m_pOwner->m_pMesh->GetUnpackCoef());
}

void GrannyRenderObj::RenderOp::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                                unsigned& indices, D3DPRIMITIVETYPE& type)
{
    vertices = unsigned(m_pSubMesh->numVertices);
    indexBuffer = &m_pSubMesh->indexBuffer;
    startIndex = 0;
    indices = unsigned(m_pSubMesh->numIndices);
    type = D3DPT_TRIANGLELIST;
}

void GrannyRenderObj::RenderOp::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = &m_pSubMesh->vertexBuffer;
    firstVertex = 0;
}

IDirect3DVertexDeclaration9* GrannyRenderObj::RenderOp::GetVertexDeclaration(RenderMode mode, bool instanced)
{
    const int format = m_pSubMesh->vertexFormat;
    // Outside instancing method 2 every op of a format shares the format's single declaration.
    if (RenderConfig::InstancingMethod.m_Value != 2)
        return GrannyVF_GetVertexDecl(format);
    if (mode < 0 || mode >= kRenderModeCount || format < 0 || format >= GrannyVF_GetNumVertexFormats())
        return nullptr;
    int n = 0;
    if (instanced)
    {
        Shader* shader = GetInstShader(mode);
        if (shader == nullptr)
            return nullptr;
        n = shader->GetInstanceVectors();
        // The template has five registers; a shader asking for more gets those five.
        n = n < 0 ? 0 : (n > kInstanceTemplateSize ? kInstanceTemplateSize : n);
    }
    // Non-instanced draws use n = 0, so they get the format's plain template under its own key.
    const uint8_t key = uint8_t(format * 8 + n);
    if (s_VDCached[key])
        return s_VDCache[key];
    // Room for up to eight template elements, five instance elements and the end marker.
    D3DVERTEXELEMENT9 elements[8 + kInstanceTemplateSize + 1];
    int count = GrannyVF_GetVertexDeclTemplate(format, elements);
    for (int i = 0; i < n; ++i)
        elements[count++] = kInstanceTemplate[i];
    elements[count] = D3DDECL_END();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // Without a device the declaration stays null and is cached as null.
    if (IDirect3DDevice9* device = RenderDevice::GetInterface())
        device->CreateVertexDeclaration(elements, &declaration);
    s_VDCache[key] = declaration;
    s_VDCached[key] = true;
    return declaration;
}

unsigned GrannyRenderObj::RenderOp::GetMaxInstances()
{
    // The instance count is whatever the mesh was loaded with; with no mesh, one.
    return m_pOwner->m_pMesh != nullptr ? unsigned(m_pOwner->m_pMesh->GetNumInstances()) : 1;
}

void GrannyRenderObj::RenderOp::SetRopMaterial(Material* material, IRenderObj* owner, Material* ownerMaterial)
{
    // Bit 9 of the material's render flags marks a shadow caster; PushRenderOps reads it during
    // the shadow pass.
    m_ShadowCaster = material != nullptr ? uint8_t((material->renderFlags >> 9) & 1) : 0;
    IRenderOp::SetRopMaterial(material, owner, ownerMaterial);
}

void GrannyRenderObj::RenderOp::AddRopShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count)
{
    const size_t before = m_VarCount;
    IRenderOp::AddRopShaderVar(name, type, data, count);
    // The base class may not add the variable; only a grown count means the last slot is the new
    // one, and 255 stays as "no such variable".
    if (m_VarCount == before)
        return;
    if (name == ColorModifierName())
        m_ColorModifierVar = uint8_t(m_VarCount - 1);
    else if (name == MiscInstancedParamsName())
        m_MiscInstancedVar = uint8_t(m_VarCount - 1);
}

bool GrannyRenderObj::RenderOp::IsTransparent() const
{
    // Either a fading owner or material flag 0x4 makes the op transparent; IsSorted tests the same
    // flag.
    if (m_pOwner->GetFinalOpacity() < 1.0f)
        return true;
    return GetMaterial() != nullptr && (GetMaterial()->renderFlags & 0x4) != 0;
}

int GrannyRenderObj::RenderOp::GetStencil()
{
    // Read as a signed byte, so a stored 255 comes back as -1.
    return int8_t(m_pOwner->m_Stencil.load(std::memory_order_relaxed));
}

// ---- GrannyRenderObj

void GrannyRenderObj::ReleaseVertexDeclarations()
{
    // Clearing the flags too means GetVertexDeclaration rebuilds each declaration on its next
    // request.
    for (int key = 0; key < 256; ++key)
    {
        if (s_VDCache[key] != nullptr)
            s_VDCache[key]->Release();
        s_VDCache[key] = nullptr;
        s_VDCached[key] = false;
    }
}

GrannyRenderObj::GrannyRenderObj() = default;

GrannyRenderObj::~GrannyRenderObj()
{
    if (m_pAnim)
    {
        // Under the lock, the object is removed from the skinning queue so GrannyAnimProcess
        // cannot call UpdateBones on it after destruction.
        YOK::CCriticalSectionGuard guard(s_csGrannySkinning);
        GrannyAnimUnqueueSkinning(this);
        m_Mesh = nullptr;
        m_pMesh = nullptr;
        // Ops, and with them their bindings, go before the animation state they were built
        // against.
        DestroyOps();
        m_pAnim.reset();
        return;
    }
    m_Mesh = nullptr;
    m_pMesh = nullptr;
    DestroyOps();
}

void GrannyRenderObj::DestroyOps()
{
    m_pOps.reset();
    m_NumOps = 0;
}

void GrannyRenderObj::SetMesh(YOK::RCPtr<IMesh>& mesh)
{
    // Setting the same mesh again keeps the ops, bindings and animation state as they are.
    if (mesh.Get() == m_Mesh.Get())
        return;
    // The lock keeps a running UpdateBones from seeing ops and animation state half rebuilt.
    YOK::CCriticalSectionGuard guard(s_csGrannySkinning);
    m_Mesh = nullptr;
    m_pMesh = nullptr;
    DestroyOps();
    if (m_pAnim)
        m_pAnim->Free();
    // A null or non-Granny mesh leaves the object with no mesh and no ops.
    if (!mesh || mesh->GetMeshClass() != IMesh::ClassGranny)
        return;
    GrannyMesh* granny = static_cast<GrannyMesh*>(mesh.Get());
    const int subMeshes = granny->GetNumSubMeshes();
    // At least one op is allocated even for zero sub-meshes, but m_NumOps stays 0 so it is never
    // drawn.
    std::unique_ptr<RenderOp[]> ops(new RenderOp[size_t(subMeshes > 0 ? subMeshes : 1)]);
    for (int i = 0; i < subMeshes; ++i)
    {
        RenderOp& op = ops[size_t(i)];
        op.m_pOwner = this;
        op.m_pSubMesh = &granny->GetSubMesh(i);
        // The sort key is built from the vertex buffer, its offset and the index buffer.
        op.m_SortKey =
            MeshSortKey(op.m_pSubMesh->vertexBuffer, op.m_pSubMesh->vertexBuffer.GetOffset(), op.m_pSubMesh->indexBuffer);
    }

    // A mesh that keeps its model (skinned, or a pack mesh with a skeleton) gets an animation state and bindings,
    // so that its bones can be sampled and followed.
    const granny::model* model = granny->GetModel();
    if (model != nullptr && model->Skeleton != nullptr && model->Skeleton->BonesCount > 0)
    {
        if (!m_pAnim)
            m_pAnim = std::make_unique<GrannyRenderObj_AnimEx>();
        // A failure here returns before the commit below, so the object ends with no mesh and the
        // new ops are discarded.
        if (!m_pAnim->SetNewMesh(granny, model, granny->HasRootBone()))
            return;
        const granny::skeleton* skeleton = model->Skeleton;
        for (int i = 0; i < subMeshes; ++i)
        {
            // Sub-mesh i is paired with the model's mesh binding i; sub-meshes without one stay
            // unskinned.
            const granny::mesh* source =
                i < model->MeshBindingsCount && model->MeshBindings ? model->MeshBindings[i].Mesh : nullptr;
            if (source == nullptr)
                continue;
            // Source and target skeleton are the same, so the binding maps the mesh's bones onto
            // that skeleton's indices.
            granny_mesh_binding* binding = GrannyNewMeshBinding(source, skeleton, skeleton);
            // Skinning matrices reach the shader through one array of kMaxSkinBones.
            if (binding != nullptr && GrannyGetMeshBindingBoneCount(binding) > kMaxSkinBones)
            {
                QV_ERROR(DbgCat_GrRObj, "GrannyRenderObj: mesh '%s' binds %d bones, more than the %d supported",
                         source->Name ? source->Name : "", GrannyGetMeshBindingBoneCount(binding),
                         int(kMaxSkinBones));
                GrannyFreeMeshBinding(binding);
                m_pAnim->Free();
                return;
            }
            GrannyFreeMeshBinding(ops[size_t(i)].m_pBinding);
            ops[size_t(i)].m_pBinding = binding;
        }
    }
    // The mesh and ops are committed only after every binding was accepted.
    m_Mesh = mesh;
    m_pMesh = granny;
    m_pOps = std::move(ops);
    m_NumOps = size_t(subMeshes);
}

void GrannyRenderObj::SetAnimChannel(int index, const ZEK::AnimChannel& channel, IRenderAnim* anim, int time,
                                     int crossfade, int restart)
{
    YOK::CCriticalSectionGuard guard(s_csGrannySkinning);
    // The animation state is made on demand, so channels can be set before any skinned mesh
    // arrives.
    if (!m_pAnim)
        m_pAnim = std::make_unique<GrannyRenderObj_AnimEx>();
    // An animation of another class passes a null animation and model to the channel.
    const GrannyAnim* granny =
        anim != nullptr && anim->GetAnimClass() == GrannyAnim::ClassID ? static_cast<GrannyAnim*>(anim) : nullptr;
    m_pAnim->SetAnimChannel(index, channel, granny ? granny->GetAnimation() : nullptr,
                            granny ? granny->GetModel() : nullptr, time, crossfade, restart);
}

void GrannyRenderObj::SetAnimSpeedModifier(int percent)
{
    if (m_pAnim)
        m_pAnim->SetSpeedModifier(percent);
}

void GrannyRenderObj::SetMaterial(Material*& material)
{
    m_MaterialFlags = 0;
    for (size_t i = 0; i < m_NumOps && material != nullptr; ++i)
    {
        RenderOp& op = m_pOps[i];
        // The index comes from the model file: one past the material's subs takes the material itself.
        const int index = op.m_pSubMesh->materialIndex;
        Material* sub =
            index >= 0 && index < material->GetNumSubMaterials() ? material->GetSubMaterial(index) : material;
        op.SetRopMaterial(sub, this, material);
        // Only bits 0x200 (shadow caster) and 0x400 are gathered from all sub-materials.
        m_MaterialFlags |= sub->renderFlags & 0x600;
    }
    unsigned flags = IRenderObj::GetRenderFlags();
    // Net effect: 0x20 is always set, and 0x10 is set only when some sub-material carries 0x400.
    if (m_NumOps > 0 && (m_MaterialFlags & 0x400))
        flags |= 0x10;
    else
        flags &= ~0x30u;
    flags |= 0x20;
    // Render flag 0x20000 mirrors the mesh's important flag.
    if (m_pMesh != nullptr && m_pMesh->IsImportantNM())
        flags |= 0x20000;
    else
        flags &= ~0x20000u;
    SetRenderFlags(flags);
}

void GrannyRenderObj::PushRenderOps(IRenderQueue& queue)
{
    // In the shadow-map pass only ops whose material marks them as shadow casters are queued.
    const bool shadowPass = queue.GetRenderMode() == RenderModeShadowMap;
    for (size_t i = 0; i < m_NumOps; ++i)
        if (!shadowPass || m_pOps[i].m_ShadowCaster)
            queue.Push(&m_pOps[i], false);
}

void GrannyRenderObj::UpdateBones()
{
    if (!m_pAnim || m_NumOps == 0 || m_pMesh == nullptr)
        return;
    // The nearest op's camera distance is what the animation update receives.
    float distance = m_pOps[0].GetRopCameraDistance();
    for (size_t i = 1; i < m_NumOps; ++i)
        if (m_pOps[i].GetRopCameraDistance() < distance)
            distance = m_pOps[i].GetRopCameraDistance();
    D3DXMATRIX world;
    m_Frame.GetTransform(world);
    m_pAnim->UpdateBones(m_AnimTime, world, distance);

    const granny::model* model = m_pAnim->GetModel();
    granny_world_pose* pose = m_pAnim->GetWorldPose();
    Mat3x4* bones = m_pAnim->GetBones();
    if (model == nullptr || model->Skeleton == nullptr || pose == nullptr || bones == nullptr)
        return;
    const granny::skeleton& skeleton = *model->Skeleton;
    // The world pose is an array of 4x4 matrices, 16 floats per skeleton bone.
    const float* worlds = GrannyGetWorldPose4x4Array(pose);
    const int boneCount = m_pAnim->GetBoneCount();
    for (size_t i = 0; i < m_NumOps; ++i)
    {
        granny_mesh_binding* binding = m_pOps[i].m_pBinding;
        if (binding == nullptr)
            continue;
        const int n = GrannyGetMeshBindingBoneCount(binding);
        const int* toBones = GrannyGetMeshBindingToBoneIndices(binding);
        for (int k = 0; k < n && toBones != nullptr; ++k)
        {
            const int b = toBones[k];
            if (b < 0 || b >= boneCount || b >= skeleton.BonesCount)
                continue;
            // Each skinning matrix is the bone's inverse world transform times its posed world
            // matrix, stored by skeleton bone index, which GatherSkeleton reads through each
            // binding; a bone shared by several ops is recomputed for each.
            MultiplyToMat3x4(skeleton.Bones[b].InverseWorldTransform, worlds + size_t(b) * 16, bones[b]);
        }
    }
}

int GrannyRenderObj::GetAnimDuration() const
{
    // The duration, in milliseconds, of the main animation, or 0 without one.
    const granny::animation* main = m_pAnim ? m_pAnim->GetMainAnimation() : nullptr;
    return main != nullptr ? GrannyRenderObj_AnimEx::DurationMs(*main) : 0;
}

BSphere GrannyRenderObj::GetModelBSphere() const
{
    return m_pMesh != nullptr ? m_pMesh->GetBSphere() : BSphere{};
}

AABB GrannyRenderObj::GetModelBBox() const
{
    return m_pMesh != nullptr ? m_pMesh->GetBBox() : AABB{};
}

bool GrannyRenderObj::IsSorted() const
{
    // Only the first op's material decides; an object without ops or material is unsorted.
    if (m_NumOps == 0 || m_pOps[0].GetMaterial() == nullptr)
        return false;
    return (m_pOps[0].GetMaterial()->renderFlags & 0x4) != 0;
}

int GrannyRenderObj::GetBoneIndex(const YOK::StrID& name) const
{
    if (m_pMesh == nullptr || !m_pAnim)
        return -1;
    const std::vector<YOK::StrID>& names = m_pMesh->GetBoneNames();
    // Only names within the animation state's bone count are searched; the first match wins,
    // otherwise -1.
    const size_t count = std::min(names.size(), size_t(m_pAnim->GetBoneCount()));
    for (size_t i = 0; i < count; ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

bool GrannyRenderObj::GetBoneTransformChecked(int bone, Mat3x4& out) const
{
    if (!m_pAnim || m_pAnim->GetWorldPose() == nullptr)
        return false;
    // The posed world matrix, not the skinning matrix, is returned, transposed into 3x4 rows; out
    // is untouched when false is returned.
    const float* m = GrannyGetWorldPose4x4(m_pAnim->GetWorldPose(), bone);
    if (m == nullptr)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[c * 4 + r];
    return true;
}

void GrannyRenderObj::GetBoneTransform(int bone, Mat3x4& out) const
{
    // Failure is ignored here, so out keeps whatever the caller passed in.
    GetBoneTransformChecked(bone, out);
}

// ---- The skinning queue and the mesh's render objects

namespace
{
// Objects awaiting the next GrannyAnimProcess; entries are nulled on unqueue, and an object queued
// twice is updated twice.
std::vector<GrannyRenderObj*> s_SkinningQueue;
} // namespace

void GrannyAnimQueueSkinning(GrannyRenderObj* object)
{
    YOK::CCriticalSectionGuard guard(s_csGrannySkinning);
    s_SkinningQueue.push_back(object);
}

void GrannyAnimUnqueueSkinning(GrannyRenderObj* object)
{
    // Called with the skinning lock held.
    for (GrannyRenderObj*& entry : s_SkinningQueue)
        if (entry == object)
            entry = nullptr;
}

void GrannyAnimProcess()
{
    // The lock is held through the whole pass, so no queued object can be destroyed or remeshed
    // while its bones update.
    YOK::CCriticalSectionGuard guard(s_csGrannySkinning);
    for (GrannyRenderObj* object : s_SkinningQueue)
        if (object != nullptr)
            object->UpdateBones();
    s_SkinningQueue.clear();
}

} // namespace QV
