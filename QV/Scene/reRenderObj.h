#pragma once

// Render objects and their render ops: one draw call's worth of geometry each, with a material, shaders per
// render mode and per-object shader variables. Shader changes that would load a shader off the render thread
// are refused and queued as delayed render operations.

#include <d3d9.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "qvForward.h"
#include "crPoint.h"
#include "crRefCounted.h"
#include "reBounds.h"
#include "reFrame.h"
#include "reMaterial.h"

struct D3DXVECTOR4;

namespace ZEK
{
struct AnimChannel;
}

namespace QV
{

class Shader;
class IRenderQueue;
class IRenderObj;
class IMesh;
class IRenderAnim;

enum RenderMode : int
{
    RenderModeScene = 0,
    RenderModeReflection = 1,
    RenderModeShadowMap = 2,
    RenderModeZPass = 3,
};
constexpr int kRenderModeCount = 4;

// Render-op flag bits.
enum : uint32_t
{
    RF_SHADOW_CASTER = 0x4,
    RF_NO_REFLECTION = 0x10,
    RF_MESH = 0x20, // set by mesh objects once their materials are applied
    RF_INVISIBLE = 0x8000,
    RF_BEYOND_NORMALMAP = 0x10000,
    RF_INITIAL = 0x40000000,
};

constexpr size_t kMaxRopShaderVars = 10;

// Told after an op's shader parameters are set.
class IRenderObjCallback
{
  public:
    virtual ~IRenderObjCallback() = default;
    virtual void OnParamsSet(Shader* shader, Material* material) = 0;
};

// Receives the changes that must be replayed on the render thread (the render engine's delayed operations).
class IDelayedRenderOps
{
  public:
    virtual ~IDelayedRenderOps() = default;
    virtual void DelaySetMaterial(IRenderObj* owner, Material* material) = 0;
    virtual void DelaySetRenderFlags(IRenderObj* owner, unsigned flags) = 0;
};
// Null drops delayed operations. The handler must outlive its registration.
void SetDelayedRenderOps(IDelayedRenderOps* handler);
void DelaySetMaterial(IRenderObj* owner, Material* material);
void DelaySetRenderFlags(IRenderObj* owner, unsigned flags);

// Shader pairs stored by ops since start.
extern unsigned s_StatUpdateShader;

class IRenderOp
{
  public:
    IRenderOp() = default;
    IRenderOp(const IRenderOp&) = delete;
    IRenderOp& operator=(const IRenderOp&) = delete;
    virtual ~IRenderOp() = default;

    virtual void SetupShaderParams(Shader*, RenderMode, int /*pass*/) {}
    virtual void SetupNonInstancedParams(Shader*, RenderMode, unsigned) {}
    virtual void CollectInstancedParams(Shader*, RenderMode) {}
    virtual void CollectInstancedParamsInVB(D3DXVECTOR4* /*out*/, int /*vectors*/) {}
    virtual void SetupUnpackCoef(Shader*) {}
    virtual void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                 unsigned& indices, D3DPRIMITIVETYPE& type) = 0;
    virtual void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) = 0;
    virtual void GetIndexVertexBufferInfo(VertexBuffer*& buffer) { buffer = nullptr; }
    virtual IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) = 0;
    virtual void GetSortKey(unsigned long& key) = 0;
    virtual unsigned GetMaxInstances() { return 1; }
    virtual void SetRopMaterial(Material* material, IRenderObj* owner, Material* ownerMaterial);
    virtual bool SetRopRenderFlags(unsigned flags);
    virtual void AddRopShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count);
    virtual bool IsTransparent() const = 0;
    virtual int GetStencil() { return -1; }

    void SetRopShader(RenderMode mode, Shader* shader, Shader* instanced);
    void RebindShaderVars(RenderMode mode);
    void RebindShaders();
    void ClearRopShaderVars() { m_VarCount = 0; }
    void SetRopCameraDistance(float d);
    float GetRopCameraDistance() const;
    static void AdvanceFrame() { m_CameraDistanceIdx = 1 - m_CameraDistanceIdx; }

    Material* GetMaterial() const { return m_pMaterial; }
    unsigned GetRenderFlags() const { return m_RenderFlags; }
    Shader* GetShader(int mode) const { return mode >= 0 && mode < kRenderModeCount ? m_Shaders[mode] : nullptr; }
    Shader* GetInstShader(int mode) const
    {
        return mode >= 0 && mode < kRenderModeCount ? m_InstShaders[mode] : nullptr;
    }
    size_t GetNumShaderVars() const { return m_VarCount; }
    const InstanceShaderVar& GetShaderVar(size_t i) const { return m_Vars[i]; }
    // Set by the building thread while the render thread reads it: one word, no lock.
    float GetBSphereSize() const { return m_SphereSize.load(std::memory_order_relaxed); }
    void SetBSphereSize(float size) { m_SphereSize.store(size, std::memory_order_relaxed); }
    bool IsEarlyTransparent() const { return m_EarlyTransparent; }
    void SetEarlyTransparent(bool early) { m_EarlyTransparent = early; }
    bool CastsShadow() const { return m_CastsShadow; }
    void SetCastsShadow(bool casts) { m_CastsShadow = casts; }
    IRenderObjCallback* GetCallback() const { return m_pCallback; }
    void SetCallback(IRenderObjCallback* callback) { m_pCallback = callback; }

    static int m_CameraDistanceIdx;

  protected:
    size_t m_VarCount = 0;
    Material* m_pMaterial = nullptr;
    unsigned m_RenderFlags = RF_INITIAL;
    std::atomic<float> m_SphereSize{0.0f};
    Shader* m_Shaders[kRenderModeCount] = {};
    Shader* m_InstShaders[kRenderModeCount] = {};
    InstanceShaderVar m_Vars[kMaxRopShaderVars];
    bool m_EarlyTransparent = true;
    bool m_CastsShadow = true;
    float m_CameraDistance[2] = {0.0f, 0.0f};
    IRenderObjCallback* m_pCallback = nullptr;

  private:
    bool UpdatePair(RenderMode mode, Shader* shader, Shader* instanced);
};

// The lock that guards what a render object shares with threads other than the two frame halves (a few
// objects share each lock; never hold two).
std::mutex& RenderObjSharedLock(const IRenderObj* object);

class IRenderObj
{
  public:
    IRenderObj();
    IRenderObj(const IRenderObj&) = delete;
    IRenderObj& operator=(const IRenderObj&) = delete;

    virtual int GetCurrentLOD() const { return -1; }
    virtual void GetSpotVisualPos(int, YOK::Point&, int) {}
    virtual void GetSpotVisualAxisAngle(int, YOK::Point&, int&, int) {}
    virtual int GetBBox(YOK::Point&, YOK::Point&) { return 0; }
    virtual unsigned GetNumVertices() const { return 0; }
    virtual unsigned GetNumFaces() const { return 0; }
    virtual ~IRenderObj();
    virtual void SetAnimTime(int) {}
    virtual void SetAnimSpeedModifier(int) {}
    // Meshes and animations of another kind are ignored.
    virtual void SetMesh(YOK::RCPtr<IMesh>&) {}
    virtual void SetAnim(IRenderAnim*, int /*time*/, int /*start*/, int) {}
    virtual void SetAnimChannel(int /*channel*/, const ZEK::AnimChannel&, IRenderAnim*, int /*time*/, int, int) {}
    virtual void SetMaterial(Material*& material) = 0;
    virtual void PushRenderOps(IRenderQueue& queue) = 0;
    virtual void UpdateFrame(bool) { UpdateBSphere(); }
    virtual void UpdateOpacity() {}
    virtual void UpdateBones() {}
    virtual void UpdateShaderReload();
    virtual void UpdateLOD() {}
    virtual int GetAnimDuration() const { return 0; }
    virtual bool HasNoShadow() const = 0;
    virtual bool IsShadowCaster() const = 0;
    virtual bool IsShadowReceiver() const = 0;
    virtual BSphere GetModelBSphere() const = 0;
    virtual AABB GetModelBBox() const = 0;
    virtual void SetRenderFlags(unsigned flags);
    virtual int GetBoneIndex(const YOK::StrID&) const { return -1; }
    virtual void GetBoneTransform(int, Mat3x4&) const {}
    virtual size_t GetNumRenderOps() const = 0;
    virtual IRenderOp* GetRenderOp(size_t i) = 0;
    virtual void SetOpacity(float opacity) { m_Opacity = opacity; }
    virtual float GetOpacity() const { return m_Opacity; }
    virtual float GetFinalOpacity() const = 0;
    virtual bool IsSorted() const = 0;
    virtual void SetSceneGraphIndex(unsigned index) { m_SceneGraphIndex = index; }
    virtual unsigned GetSceneGraphIndex() const { return m_SceneGraphIndex; }
    virtual int GetClassID() const = 0;
    // The pick stencil byte the building thread hands out and the render thread draws with; null without one.
    virtual std::atomic<uint8_t>* GetStencilStorage() { return nullptr; }

    void SetInvisible() { m_RenderFlags |= RF_INVISIBLE; }
    void SetVisible() { m_RenderFlags &= ~RF_INVISIBLE; }
    void UpdateBSphere();
    void RebindShaderVars();
    void SetRenderObjCallback(IRenderObjCallback* callback);
    void AddShaderVar(const YOK::StrID& name, MtlVarType type, void* data, size_t count);
    void ClearShaderVars();
    void SetCameraDistance(float d);
    void SetBSphereSize(float size);
    void SetLastUseFrame(unsigned frame) { m_LastUseFrame = frame; }
    void SetShadowCoef(float coef) { m_ShadowCoef = coef; }
    void SetSceneNum(unsigned num) { m_SceneNum = num; }

    unsigned GetRenderFlags() const { return m_RenderFlags; }
    Frame& GetFrame() { return m_Frame; }
    // The world matrix draws use. The frame belongs to the building thread; the render thread takes this copy
    // of it at the start of its half (a queued transform update) or at once for an object nobody draws yet.
    const D3DXMATRIX& GetWorldMatrix() const { return m_World; }
    void UpdateWorldMatrix();
    // The world matrix for other threads (the game-state thread): written and read under the object's shared
    // lock, so a reader never sees half of an update.
    void CopyWorldMatrix(D3DXMATRIX& out) const;
    // Queued transform updates not yet carried out (kept by the delayed operations).
    unsigned& QueuedTransforms() { return m_QueuedTransforms; }
    const BSphere& GetWorldBSphere() const { return m_WorldSphere; }
    unsigned GetLastUseFrame() const { return m_LastUseFrame; }
    float GetShadowCoef() const { return m_ShadowCoef; }
    unsigned GetSceneNum() const { return m_SceneNum; }
    float GetCameraDistance() const { return m_CameraDistance; }
    unsigned GetPushMark() const { return m_PushMark; }
    void SetPushMark(unsigned mark) { m_PushMark = mark; }
    bool GetNearFade() const { return m_NearFade; }
    void SetNearFade(bool fade) { m_NearFade = fade; }

    // Render objects constructed since start.
    static unsigned GetCreatedCount();

  protected:
    unsigned m_ShaderReloadVersion = 0;
    Frame m_Frame;
    D3DXMATRIX m_World;
    unsigned m_QueuedTransforms = 0;
    BSphere m_WorldSphere{};
    unsigned m_RenderFlags = RF_INITIAL;
    float m_Opacity = 1.0f;
    unsigned m_SceneGraphIndex = 0xFFFFFFFFu;
    unsigned m_LastUseFrame = 0;
    float m_ShadowCoef = 0.0f;
    unsigned m_PushMark = 1;
    unsigned m_SceneNum = 0;
    float m_CameraDistance = 0.0f;
    bool m_NearFade = false;
};

} // namespace QV
