#pragma once

// The engine render object of a particle-carrying game object: it owns one particle system instance, passes it
// the object's transform every frame and turns its particles into quads in the shared particle buffer.

#include "parVertex.h"
#include "reBounds.h"
#include "reRenderObj.h"
#include "reVertexBuffer.h"

#include <memory>
#include <utility>
#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class IRenderQueue;
namespace Particles
{
class Behavior;
class IRenderObj;
struct ShaderInfo;
} // namespace Particles

class ParRenderObj : public IRenderObj
{
  public:
    class ParRenderOp;

    // The system comes from the manager by the object's particle-system name.
    explicit ParRenderObj(ZEK::GameObject* object);
    // Over a system made elsewhere (released with Delete when this object goes).
    explicit ParRenderObj(Particles::IRenderObj* system);
    ~ParRenderObj() override;
    ParRenderObj(const ParRenderObj&) = delete;
    ParRenderObj& operator=(const ParRenderObj&) = delete;

    int GetCurrentLOD() const override { return -1; }
    int GetBBox(YOK::Point& min, YOK::Point& max) override;
    unsigned GetNumVertices() const override { return 0; }
    unsigned GetNumFaces() const override { return 0; }
    void SetMaterial(Material*&) override {}
    void PushRenderOps(IRenderQueue& queue) override;
    void UpdateFrame(bool force) override;
    bool HasNoShadow() const override { return true; }
    bool IsShadowCaster() const override { return false; }
    bool IsShadowReceiver() const override { return false; }
    BSphere GetModelBSphere() const override { return m_sphere; }
    AABB GetModelBBox() const override { return m_box; }
    size_t GetNumRenderOps() const override { return m_ops.size(); }
    IRenderOp* GetRenderOp(size_t i) override;
    float GetFinalOpacity() const override { return GetOpacity(); }
    bool IsSorted() const override { return true; }
    int GetClassID() const override { return 681; }
    std::atomic<uint8_t>* GetStencilStorage() override { return nullptr; }

    // Stops emission; the particles left live out their lifetime (fade) or die at the next tick.
    void Shutdown(bool fade);
    void RebuildGeometry();
    bool IsGeometryBuilt() const { return m_geometryBuilt; }
    bool NeedsSorting() const { return m_needsSorting; }
    Particles::IRenderObj* GetSystem() const { return m_pSystem; }
    // Operations whose old array a reload replaced, kept until no frame can use them.
    size_t GetNumRetiredOps() const;

    // Build side, once per frame after every object was pushed.
    static void FlushQueues();
    // Render side, at the start of each rendered frame.
    static void AdvanceParamsAll();
    // The first plane of the scene's view frustum (normal and distance), set by the frame builder.
    static void SetViewPlane(const D3DXPLANE& plane);
    static const D3DXPLANE& GetViewPlane();
    // Render objects pushed and their particles since the last statistics report.
    static void TakeVisibleCounters(int& objects, int& particles);
    static size_t GetNumLiveObjects();

  private:
    friend struct PartQueue;

    void Init();
    void ReleaseRanges();
    void PushRenderOpsReally(IRenderQueue& queue);
    void RetireOps();
    void CollectRetired(bool all);

    Particles::IRenderObj* m_pSystem = nullptr;
    int m_builtTime = 0;
    int m_builtPrevTime = 0;
    BSphere m_sphere{};
    AABB m_box{};
    std::vector<std::unique_ptr<ParRenderOp>> m_ops;
    bool m_needsSorting = false;
    size_t m_listIndex = 0;
    bool m_geometryBuilt = false;
    D3DXMATRIX m_world;
    // Replaced operation arrays and the frame counter after which each may go.
    std::vector<std::pair<unsigned, std::vector<std::unique_ptr<ParRenderOp>>>> m_retired;
};

// True when two emitters can share one draw.
bool CanPackEmitters(const Particles::Behavior* a, const Particles::Behavior* b);

// The objects queued in the frame being built.
struct PartQueue
{
    static std::vector<std::pair<ParRenderObj*, IRenderQueue*>> s_queue;
    static void Flush();
    static void AdvanceParams();
};

} // namespace QV
