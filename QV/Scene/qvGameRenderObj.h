#pragma once

// The render object of a drawn game object: wraps the inner object of its visual class (the mesh of its entity
// state, a particle system, ...) and follows the game object each frame: state, LOD, materials, colours,
// animation channels, transform, opacity, culling and wind.

#include "reRenderObj.h"

#include <atomic>
#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZEK
{
class Entity;
class GameObject;
class Terrain;
}

namespace QV
{

class Camera;
class ICodeRenderable;
class StateRenderData;

inline constexpr uint32_t cfPointLight = 0x200;

class GameRenderObj : public IRenderObj, public IRenderObjCallback
{
  public:
    static constexpr int kClassID = 27214;

    GameRenderObj(ZEK::GameObject* game, int animationTime);
    ~GameRenderObj() override;

    // What the scene being built looks from: the camera eye (metres) and the scene number.
    static void SetBuildView(const D3DXVECTOR3& eye, unsigned sceneNum);
    static const D3DXVECTOR3& GetBuildEye();
    // The camera of the scene being built, for objects attached to it (null: none).
    static void SetBuildCamera(const Camera* camera);
    // The shader environment's "SunDirWorld" the terrain light factor uses.
    static void SetSunDirWorld(const D3DXVECTOR3& dir);
    static void CalcFrameWind();
    // The frame wind of a material wind type (1 grass, 2 tree, 3 water); null for others.
    static const float* GetFrameWind(int windType);
    static int GetNumInstances();
    static void SetIgnoreRepeatingUpdateFrames(bool on);
    // Cull mode of a draw: shadow pass or not, a two-sided material, the mirror bit of the object alone and XOR-ed
    // over its parents.
    static D3DCULL ChooseCullMode(bool shadowPass, bool twoSided, bool selfMirrored, bool hierarchyMirrored,
                                  D3DCULL recordCull);
    // max(n · s, 0) ÷ s.z, with s.z kept above a small floor so a level or low sun gives a finite value.
    static float TerrainLightFactor(const D3DXVECTOR3& normal, const D3DXVECTOR3& sunDirWorld);

    // Forgets the inner object without deleting it (keep of a render object).
    void ClearRenderObj();
    int ComputeStartupLOD(const StateRenderData* data);
    void UpdateMaterial();
    void UpdateAnimation(bool force);
    void SetupNewRenderObj();
    void UpdateState(int state, bool force);
    int FindNewBoneAttachID();

    // The building thread's: it replaces the inner object when the mesh changes.
    IRenderObj* GetInner() const { return m_pInner; }
    // Whether an inner object is installed, for any thread.
    bool HasInner() const { return m_bHasInner.load(std::memory_order_acquire); }
    ICodeRenderable* GetCodeRenderable() const { return m_pCodeRenderable; }
    ZEK::GameObject* GetGameObject() const { return m_pGame; }
    void ForgetGameObject()
    {
        m_pGame = nullptr;
        m_bOwned.store(false, std::memory_order_release);
    }
    // Whether a game object still holds it: read by the collector on the render thread.
    bool IsOwnedByGameObject() const { return m_bOwned.load(std::memory_order_acquire); }
    ZEK::Entity* GetEntity() const { return m_pEntity; }
    int GetState() const { return m_state; }
    long GetLightIndex() const { return m_lightIndex; }
    const float* GetColorModifierVector() const { return m_colorModifier; }
    const float* GetMiscVector() const { return m_misc; }
    D3DCULL GetLastCullMode() const { return m_lastCull; }
    // The entity's LOD distance divisor applied to the eye distance.
    float LODDistance() const;

    // IRenderObj
    int GetCurrentLOD() const override { return m_pInner != nullptr ? m_lod : -1; }
    void GetSpotVisualPos(int spot, YOK::Point& out, int) override;
    void GetSpotVisualAxisAngle(int spot, YOK::Point& axis, int& angle, int) override;
    int GetBBox(YOK::Point& a, YOK::Point& b) override { return m_pInner != nullptr ? m_pInner->GetBBox(a, b) : 0; }
    unsigned GetNumVertices() const override;
    unsigned GetNumFaces() const override;
    void SetMesh(YOK::RCPtr<IMesh>& mesh) override;
    void SetAnimTime(int time) override;
    void SetMaterial(Material*& material) override;
    void PushRenderOps(IRenderQueue& queue) override;
    void UpdateFrame(bool immediate) override;
    void UpdateOpacity() override;
    void UpdateBones() override;
    void UpdateShaderReload() override;
    void UpdateLOD() override;
    bool HasNoShadow() const override;
    bool IsShadowCaster() const override { return m_pInner != nullptr && m_pInner->IsShadowCaster(); }
    bool IsShadowReceiver() const override { return m_pInner != nullptr && m_pInner->IsShadowReceiver(); }
    BSphere GetModelBSphere() const override;
    AABB GetModelBBox() const override;
    void SetRenderFlags(unsigned flags) override;
    int GetBoneIndex(const YOK::StrID& bone) const override
    {
        return m_pInner != nullptr ? m_pInner->GetBoneIndex(bone) : -1;
    }
    void GetBoneTransform(int i, Mat3x4& out) const override
    {
        if (m_pInner != nullptr)
            m_pInner->GetBoneTransform(i, out);
    }
    size_t GetNumRenderOps() const override { return m_pInner != nullptr ? m_pInner->GetNumRenderOps() : 0; }
    IRenderOp* GetRenderOp(size_t i) override { return m_pInner != nullptr ? m_pInner->GetRenderOp(i) : nullptr; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return m_pInner != nullptr ? m_pInner->GetOpacity() : 0.0f; }
    float GetFinalOpacity() const override { return m_pInner != nullptr ? m_pInner->GetFinalOpacity() : 0.0f; }
    bool IsSorted() const override { return m_pInner != nullptr && m_pInner->IsSorted(); }
    void SetSceneGraphIndex(unsigned index) override;
    int GetClassID() const override { return kClassID; }
    std::atomic<uint8_t>* GetStencilStorage() override { return nullptr; }

    // The attach transform × bone × world matrix of a spot hung on a bone, for the game-state thread (the spot
    // queries, GetObjectTransform of an object hung on this one): from what the building thread published.
    // False without a bone, or before the bone was published.
    bool SpotBoneTransform(int spot, D3DXMATRIX& out);

    // IRenderObjCallback: the per-draw shading set-up.
    void OnParamsSet(Shader* shader, Material* material) override;
    void SetupRenderObjShading(Shader* shader, const Material* material);

  private:
    static constexpr size_t kMaxSharedBones = 16;
    struct SharedBone
    {
        YOK::StrID name;
        Mat3x4 matrix{};
        bool found = false;
    };
    // Building thread: the matrices of the bones other threads asked for, from the bones just updated.
    void PublishSharedBones();
    // The world matrix and the matrix of a named bone, as last published, under the object's shared lock. False
    // while the bone is not known: asked for the first time (the building thread publishes it from its next
    // update on) or not in the mesh.
    bool ReadSharedBone(const YOK::StrID& bone, Mat3x4& matrix, D3DXMATRIX& world);
    void ReadColors(bool force);
    // The bone ids of the objects hung on bones of this one, after its mesh changed.
    void RebindAttachedBones();
    void SetInner(IRenderObj* inner);
    bool UpdateParentedTransform(uint32_t flags, int time, int scale, bool& changed);
    void UpdateUnparentedTransform(uint32_t flags, int time, int scale, bool& changed);
    // Objects attached to the camera: at a screen point on the terrain or at a camera-relative offset.
    bool UpdateCameraAttached(int time, bool& changed);

    ZEK::Entity* m_pEntity = nullptr;
    ZEK::GameObject* m_pGame = nullptr;
    std::atomic<bool> m_bOwned{false};
    IRenderObj* m_pInner = nullptr;
    std::atomic<bool> m_bHasInner{false};
    ICodeRenderable* m_pCodeRenderable = nullptr;
    ZEK::Terrain* m_pTerrain = nullptr;
    int m_lod = 0;
    unsigned m_ownFlags = 0;
    int m_state = -1;
    float m_lastScale = -1.0f;
    int m_boneAttachId = -1;
    uint32_t m_rawColor = 0;
    float m_color[4] = {};
    uint32_t m_rawColorModifier = 0;
    float m_colorModifier[4] = {};
    uint8_t m_rawSI = 0;
    float m_misc[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool m_animated = false;
    int m_animTime = 0;
    float m_tcDiff[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t m_materialFlags = 10;
    YOK::StrID m_materialId;
    int m_attachSpot = -1;
    long m_lightIndex = -1;
    int m_bonesTime = -1;
    D3DCULL m_lastCull = D3DCULL_CCW;
    // Under RenderObjSharedLock(this); only ever appended to.
    std::vector<SharedBone> m_sharedBones;
    std::atomic<bool> m_bSharedBonesAsked{false};
};

// World matrix of a game object.
void GetObjectTransform(ZEK::GameObject* game, D3DXMATRIX& m);
void DoneGameRenderObjFixedAllocator();

} // namespace QV
