/*
 * Implements the shader bookkeeping of render ops and the behaviour shared by all render objects.
 * An op holds a main and an instanced shader for each of the four render modes. SetRopRenderFlags
 * derives all four pairs from the material and the flags, and every stored change goes through
 * UpdatePair, which rebinds the op's shader variables. Off the render thread, a change that lacks
 * a shader or differs from the bound shaders is refused and handed to the delayed-operations
 * handler to replay later. Object-level methods pass each call on to every non-null op.
 */
#include "reRenderObj.h"

#include "reDelayedOps.h"
#include "reRenderDevice.h"
#include "reMathUtil.h"
#include "reShader.h"

namespace QV
{

// Counts the pairs UpdatePair actually changed, plus four for each RebindShaders call.
unsigned s_StatUpdateShader = 0;
// Chooses which of an op's two camera-distance slots the render thread reads; AdvanceFrame flips
// it.
int IRenderOp::m_CameraDistanceIdx = 0;

namespace
{
// Stays null until SetDelayedRenderOps is called; while it is null, refused changes are dropped.
IDelayedRenderOps* g_delayedOps = nullptr;
unsigned g_createdObjects = 0;

// A null shader gives null derived shaders, so a missing scene shader also leaves the shadow and
// z-pass modes empty.
Shader* ShadowOf(Shader* s)
{
    return s != nullptr ? s->GetShadowmapShader().Get() : nullptr;
}
Shader* ZPassOf(Shader* s)
{
    return s != nullptr ? s->GetZPassShader().Get() : nullptr;
}
} // namespace

void SetDelayedRenderOps(IDelayedRenderOps* handler)
{
    g_delayedOps = handler;
}

void DelaySetMaterial(IRenderObj* owner, Material* material)
{
    if (g_delayedOps != nullptr)
        g_delayedOps->DelaySetMaterial(owner, material);
}

void DelaySetRenderFlags(IRenderObj* owner, unsigned flags)
{
    if (g_delayedOps != nullptr)
        g_delayedOps->DelaySetRenderFlags(owner, flags);
}

// ---- IRenderOp

bool IRenderOp::UpdatePair(RenderMode mode, Shader* shader, Shader* instanced)
{
    // An unchanged pair returns early, with no count and no rebind.
    if (m_Shaders[mode] == shader && m_InstShaders[mode] == instanced)
        return false;
    ++s_StatUpdateShader;
    m_Shaders[mode] = shader;
    m_InstShaders[mode] = instanced;
    // Variable handles belong to a particular shader, so a new pair needs them looked up again.
    RebindShaderVars(mode);
    return true;
}

void IRenderOp::SetRopShader(RenderMode mode, Shader* shader, Shader* instanced)
{
    if (mode < 0 || mode >= kRenderModeCount)
        return;
    UpdatePair(mode, shader, instanced);
}

bool IRenderOp::SetRopRenderFlags(unsigned flags)
{
    if (m_pMaterial == nullptr)
    {
        m_RenderFlags = flags;
        return true;
    }
    const bool renderThread = IsRenderThread();
    Shader* s = m_pMaterial->GetShader(int(flags));
    Shader* inst = nullptr;
    // When the material wants no instanced shader, any pointer it returned is discarded.
    bool wantInst = m_pMaterial->GetInstShader(int(flags), &inst);
    if (!wantInst)
        inst = nullptr;
    // Ready means the main shader exists and, if one is wanted, the instanced shader too; off the
    // render thread an unready result changes nothing.
    const bool ready = s != nullptr && (inst != nullptr || !wantInst);
    if (!ready && !renderThread)
        return false;

    // Off the render thread, an op that already has shaders only accepts flags that resolve to
    // exactly the shaders it has in all four modes; flags whose scene shader differs return false
    // so the caller can queue them.
    if (!renderThread && m_Shaders[RenderModeScene] != nullptr)
    {
        if (s != m_Shaders[RenderModeScene] || s != m_Shaders[RenderModeReflection] ||
            ShadowOf(s) != m_Shaders[RenderModeShadowMap] || ZPassOf(s) != m_Shaders[RenderModeZPass])
            return false;
    }

    UpdatePair(RenderModeScene, s, inst);

    // The reflection mode resolves its shader with RF_NO_REFLECTION cleared.
    const unsigned reflFlags = flags & ~RF_NO_REFLECTION;
    Shader* s1 = m_pMaterial->GetShader(int(reflFlags));
    Shader* i1 = nullptr;
    bool want1 = m_pMaterial->GetInstShader(int(reflFlags), &i1);
    if (!want1)
        i1 = nullptr;
    if (!(s1 != nullptr && (i1 != nullptr || !want1)) && !renderThread)
        return false;
    UpdatePair(RenderModeReflection, s1, i1);

    // The shadow-map and z-pass pairs derive from the scene shaders, not from the reflection ones.
    UpdatePair(RenderModeShadowMap, ShadowOf(s), ShadowOf(inst));
    UpdatePair(RenderModeZPass, ZPassOf(s), ZPassOf(inst));
    // The flags are recorded only after every mode is set, so a refusal keeps the old flags.
    m_RenderFlags = flags;
    return true;
}

void IRenderOp::SetRopMaterial(Material* material, IRenderObj* owner, Material* ownerMaterial)
{
    // Shaders are re-derived from the new material with the current flags; a refusal queues the
    // owner's material for the render thread.
    m_pMaterial = material;
    if (!SetRopRenderFlags(m_RenderFlags))
        DelaySetMaterial(owner, ownerMaterial);
}

void IRenderOp::AddRopShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count)
{
    // Holds at most ten variables; extra ones and repeated names are dropped, so the first
    // registration wins.
    if (m_VarCount >= kMaxRopShaderVars)
        return;
    for (size_t i = 0; i < m_VarCount; ++i)
        if (m_Vars[i].name == name)
            return;
    InstanceShaderVar& v = m_Vars[m_VarCount++];
    v.name = name;
    v.data = data;
    v.type = type;
    v.count = count;
}

void IRenderOp::RebindShaderVars(RenderMode mode)
{
    if (mode < 0 || mode >= kRenderModeCount || m_Shaders[mode] == nullptr || m_VarCount == 0)
        return;
    for (size_t i = 0; i < m_VarCount; ++i)
        m_Vars[i].SetHandle(mode, m_Shaders[mode]->GetVarHandle(m_Vars[i].name, m_Vars[i].type));
    if (m_InstShaders[mode] != nullptr)
        for (size_t i = 0; i < m_VarCount; ++i)
            m_Vars[i].SetInstHandle(mode, m_InstShaders[mode]->GetVarHandle(m_Vars[i].name, m_Vars[i].type));
}

void IRenderOp::RebindShaders()
{
    for (int mode = 0; mode < kRenderModeCount; ++mode)
        RebindShaderVars(RenderMode(mode));
    s_StatUpdateShader += 4;
}

void IRenderOp::SetRopCameraDistance(float d)
{
    // Each thread uses its own slot. With index 0 the render thread reads slot 0 while the
    // building thread writes slot 1, and after AdvanceFrame the slot the builder wrote becomes the
    // render thread's.
    m_CameraDistance[IsRenderThread() ? m_CameraDistanceIdx : 1 - m_CameraDistanceIdx] = d;
}

float IRenderOp::GetRopCameraDistance() const
{
    return m_CameraDistance[IsRenderThread() ? m_CameraDistanceIdx : 1 - m_CameraDistanceIdx];
}

// ---- IRenderObj

IRenderObj::IRenderObj() : m_ShaderReloadVersion(Shader::GetReloadVersion())
{
    // Starting at identity keeps the matrix defined before the first UpdateWorldMatrix; the reload
    // version stored above makes UpdateShaderReload rebind only after a later reload.
    m_World = IdentityMatrix();
    ++g_createdObjects;
}

IRenderObj::~IRenderObj()
{
    // An object deleted before the render thread took its queued transform leaves no pointer behind.
    if (m_QueuedTransforms != 0)
        DelayForgetTransforms(this);
}

std::mutex& RenderObjSharedLock(const IRenderObj* object)
{
    static std::mutex locks[64];
    // Dropping the low six address bits spreads objects over 64 mutexes, so unrelated objects can
    // share a lock; an object at 0x1040 gives 0x41, which is lock 1.
    return locks[(reinterpret_cast<uintptr_t>(object) >> 6) % 64];
}

void IRenderObj::UpdateWorldMatrix()
{
    D3DXMATRIX world;
    m_Frame.GetTransform(world);
    // The transform is computed outside the lock, so only the copy is guarded.
    std::lock_guard<std::mutex> lock(RenderObjSharedLock(this));
    m_World = world;
}

void IRenderObj::CopyWorldMatrix(D3DXMATRIX& out) const
{
    std::lock_guard<std::mutex> lock(RenderObjSharedLock(this));
    out = m_World;
}

unsigned IRenderObj::GetCreatedCount()
{
    return g_createdObjects;
}

void IRenderObj::SetRenderFlags(unsigned flags)
{
    if (flags == m_RenderFlags)
        return;
    // Every op is tried. The object's flags are stored only when all ops accept, otherwise the
    // whole set is queued for the render thread.
    bool all = true;
    const size_t n = GetNumRenderOps();
    for (size_t i = 0; i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i); op != nullptr && !op->SetRopRenderFlags(flags))
            all = false;
    if (all)
        m_RenderFlags = flags;
    else
        DelaySetRenderFlags(this, flags);
}

void IRenderObj::UpdateShaderReload()
{
    const unsigned version = Shader::GetReloadVersion();
    if (version == m_ShaderReloadVersion)
        return;
    m_ShaderReloadVersion = version;
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->RebindShaders();
}

void IRenderObj::UpdateBSphere()
{
    const BSphere model = GetModelBSphere();
    m_WorldSphere.center = m_Frame.TransformPoint(model.center);
    // The radius is scaled by the frame's single scale factor, so a radius of 2 at scale 1.5
    // becomes 3.
    m_WorldSphere.radius = m_Frame.GetScale() * model.radius;
}

void IRenderObj::RebindShaderVars()
{
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->RebindShaders();
}

void IRenderObj::SetRenderObjCallback(IRenderObjCallback* callback)
{
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->SetCallback(callback);
}

void IRenderObj::AddShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count)
{
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->AddRopShaderVar(name, type, data, count);
}

void IRenderObj::ClearShaderVars()
{
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->ClearRopShaderVars();
}

void IRenderObj::SetCameraDistance(float d)
{
    m_CameraDistance = d;
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->SetRopCameraDistance(d);
}

void IRenderObj::SetBSphereSize(float size)
{
    for (size_t i = 0, n = GetNumRenderOps(); i < n; ++i)
        if (IRenderOp* op = GetRenderOp(i))
            op->SetBSphereSize(size);
}

} // namespace QV
