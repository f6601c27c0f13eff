/*
 * Bridges particle systems to the render engine. Each ParRenderObj owns one system instance, keeps
 * render operations for it and sits in a list of live objects. PushRenderOps only records the
 * object and its target queue in PartQueue::s_queue. Flush then rebuilds geometry into the shared
 * particle buffers when needed and pushes the operations into their queues. AdvanceParams moves
 * each queued operation on, clears the queue and bumps the frame counter that retired operations
 * age against. The shared state is guarded by g_csParticlesUpdate.
 */
#include "parRenderObj.h"

#include "luaBase.h"
#include "parManager.h"
#include "parRenderOp.h"
#include "parRenderer.h"
#include "parSystem.h"
#include "reDelayedOps.h"
#include "reDynVBStack.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "zekGameObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace QV
{

// Pairs of object and the queue it was pushed into; one object can appear more than once, so Flush
// removes duplicates before rebuilding.
std::vector<std::pair<ParRenderObj*, IRenderQueue*>> PartQueue::s_queue;

namespace
{
// Every live object, each holding its own index in m_listIndex so the destructor can remove it by
// swapping with the last entry.
std::vector<ParRenderObj*> s_list;
D3DXPLANE s_viewPlane(0.0f, 0.0f, 0.0f, 0.0f);
// Summed by PushRenderOpsReally and read-and-reset by TakeVisibleCounters.
std::atomic<int> s_visibleObjects{0};
std::atomic<int> s_visibleParticles{0};
} // namespace

ParRenderObj::ParRenderObj(ZEK::GameObject* object)
{
    Particles::SetIdentity(m_world);
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    if (object != nullptr)
        m_pSystem = Particles::Manager::CreateRenderObj(object->GetParSystem());
    if (m_pSystem != nullptr)
    {
        m_pSystem->SetBirthTime(object->GetBornTimeAnim());
        m_pSystem->SetGameObject(object);
    }
    Init();
    m_listIndex = s_list.size();
    s_list.push_back(this);
}

ParRenderObj::ParRenderObj(Particles::IRenderObj* system) : m_pSystem(system)
{
    Particles::SetIdentity(m_world);
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    Init();
    m_listIndex = s_list.size();
    s_list.push_back(this);
}

ParRenderObj::~ParRenderObj()
{
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    ReleaseRanges();
    m_ops.clear();
    m_retired.clear();
    if (m_pSystem != nullptr)
        m_pSystem->Delete();
    m_pSystem = nullptr;
    // The last entry takes this one's place.
    if (m_listIndex < s_list.size() && s_list[m_listIndex] == this)
    {
        s_list[m_listIndex] = s_list.back();
        s_list[m_listIndex]->m_listIndex = m_listIndex;
        s_list.pop_back();
    }
    auto& q = PartQueue::s_queue;
    // Drops queued entries for this object, so a later Flush never reaches a destroyed object.
    q.erase(std::remove_if(q.begin(), q.end(), [this](const auto& e) { return e.first == this; }), q.end());
}

size_t ParRenderObj::GetNumLiveObjects()
{
    return s_list.size();
}

void ParRenderObj::SetViewPlane(const D3DXPLANE& plane)
{
    s_viewPlane = plane;
}

const D3DXPLANE& ParRenderObj::GetViewPlane()
{
    return s_viewPlane;
}

void ParRenderObj::TakeVisibleCounters(int& objects, int& particles)
{
    objects = s_visibleObjects.exchange(0);
    particles = s_visibleParticles.exchange(0);
}

IRenderOp* ParRenderObj::GetRenderOp(size_t i)
{
    return i < m_ops.size() ? m_ops[i].get() : nullptr;
}

void ParRenderObj::Init()
{
    m_builtTime = m_pSystem != nullptr ? m_pSystem->GetCurrUpdateTime() : 0;
    m_builtPrevTime = m_pSystem != nullptr ? m_pSystem->GetPrevUpdateTime() : 0;
    m_ops.clear();
    m_needsSorting = false;
    if (m_pSystem == nullptr)
        return;
    const int n = std::max(m_pSystem->GetNumRops(), 0);
    // Two operations per render-operation index, unoriented then oriented, so index k maps to
    // m_ops[2k] and m_ops[2k + 1]; 3 rops give 6 operations.
    for (int k = 0; k < n; ++k)
        for (bool oriented : {false, true})
        {
            auto op = std::make_unique<ParRenderOp>();
            op->Init(this, *m_pSystem, k, oriented);
            m_ops.push_back(std::move(op));
        }
    for (int i = 0; i < m_pSystem->GetNumBehaviors(); ++i)
    {
        const Particles::Behavior* b = m_pSystem->GetBehavior(i);
        const Particles::ShaderInfo* info = b != nullptr ? b->GetShaderInfo() : nullptr;
        // A behaviour with blend mode 0 or 2 turns on the depth sort in RebuildGeometry.
        if (info != nullptr && (info->blendMode == 0 || info->blendMode == 2))
            m_needsSorting = true;
    }
}

void ParRenderObj::ReleaseRanges()
{
    for (auto& op : m_ops)
        op->ReleaseRange();
    m_geometryBuilt = false;
}

void ParRenderObj::RetireOps()
{
    // Queues of the frame being drawn may still hold these operations: they go two frames later.
    for (auto& op : m_ops)
        op->ReleaseRange();
    // Example: ops retired at frame 10 are tagged 12, kept at frame 11 and freed once the frame
    // reaches 12.
    m_retired.emplace_back(GetParticleBuffers().frame + 2, std::move(m_ops));
    m_ops.clear();
    m_geometryBuilt = false;
}

void ParRenderObj::CollectRetired(bool all)
{
    const unsigned frame = GetParticleBuffers().frame;
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [&](const auto& entry) { return all || int(frame - entry.first) >= 0; }),
                    m_retired.end());
}

size_t ParRenderObj::GetNumRetiredOps() const
{
    size_t n = 0;
    for (const auto& entry : m_retired)
        n += entry.second.size();
    return n;
}

void ParRenderObj::Shutdown(bool fade)
{
    if (m_pSystem != nullptr)
        m_pSystem->Shutdown(fade);
}

void ParRenderObj::UpdateFrame(bool force)
{
    IRenderObj::UpdateFrame(force);
    m_Frame.GetTransform(m_world);
    // The particle thread simulates with the system's transforms.
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    if (m_pSystem != nullptr)
        m_pSystem->UpdateTransforms(m_world, Particles::GetParticleCameraView());
}

void ParRenderObj::PushRenderOps(IRenderQueue& queue)
{
    // The system's state and behaviours change on the particle thread.
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    if (int(RenderConfig::RenderParticles) == 0 || m_pSystem == nullptr || m_pSystem->GetState() == 0)
        return;
    CollectRetired(false);
    // Old operations are retired instead of destroyed, since drawn queues may still point at them;
    // BehaviorStateUpdated acknowledges the rebuild so it runs once.
    if (m_pSystem->GetBehaviorState() == Particles::RenderObj::BehaviorsRebuilt)
    {
        RetireOps();
        Init();
        m_pSystem->BehaviorStateUpdated();
    }
    if (!m_pSystem->ShouldSkip())
        PartQueue::s_queue.emplace_back(this, &queue);
}

void ParRenderObj::RebuildGeometry()
{
    if (m_pSystem == nullptr || m_pSystem->ShouldSkip())
    {
        m_geometryBuilt = false;
        return;
    }
    ParticleBuffers& b = GetParticleBuffers();
    const std::vector<Particles::Particle>& particles = m_pSystem->GetParticleVector();
    const PartSort* order = nullptr;
    std::vector<PartSort> overflow;
    if (m_needsSorting && !particles.empty())
    {
        // The shared sort buffer is used when it is large enough, otherwise a local vector of
        // exactly the needed size.
        std::vector<PartSort>& sort = particles.size() <= b.sort.size() ? b.sort : overflow;
        if (&sort == &overflow)
            overflow.resize(particles.size());
        // The plane's d is left out; a constant offset does not change the order.
        const D3DXVECTOR3 n(s_viewPlane.a, s_viewPlane.b, s_viewPlane.c);
        for (size_t i = 0; i < particles.size(); ++i)
            sort[i] = PartSort{Particles::Dot(n, particles[i].position), int(i)};
        std::sort(sort.begin(), sort.begin() + ptrdiff_t(particles.size()), PartSort::Less);
        order = sort.data();
    }
    bool any = false;
    AABB box{};
    for (auto& op : m_ops)
    {
        op->RebuildGeometry(*m_pSystem, m_world, order);
        const AABB& ob = op->GetBBox();
        if (!any)
            box = ob;
        else
        {
            box.min = D3DXVECTOR3(std::min(box.min.x, ob.min.x), std::min(box.min.y, ob.min.y), std::min(box.min.z, ob.min.z));
            box.max = D3DXVECTOR3(std::max(box.max.x, ob.max.x), std::max(box.max.y, ob.max.y), std::max(box.max.z, ob.max.z));
        }
        any = true;
    }
    // With no operations the box stays all zeros.
    m_box = box;
    m_sphere.center = (box.min + box.max) * 0.5f;
    // Box (0,0,0)-(2,2,2) gives centre (1,1,1) and radius √3 ≈ 1.73.
    m_sphere.radius = Particles::Length(box.max - m_sphere.center);
    m_builtTime = m_pSystem->GetCurrUpdateTime();
    m_builtPrevTime = m_pSystem->GetPrevUpdateTime();
    m_geometryBuilt = true;
}

void ParRenderObj::PushRenderOpsReally(IRenderQueue& queue)
{
    m_Frame.GetTransform(m_world);
    UpdateBSphere();
    // A built time of 0 means no geometry was ever built from a running system.
    if (m_ops.empty() || m_builtTime == 0)
        return;
    const D3DXVECTOR3 pos(m_world._41, m_world._42, m_world._43);
    int particles = 0;
    for (auto& op : m_ops)
    {
        if (!op->HasVertices())
            continue;
        // Signed distance of the object's origin from the view plane, plus the operation's
        // draw-order bias.
        op->SetRopCameraDistance(s_viewPlane.d + s_viewPlane.a * pos.x + s_viewPlane.b * pos.y +
                                 s_viewPlane.c * pos.z + op->GetDrawOrderBias());
        op->SetBuildParams(m_world, m_RenderFlags);
        queue.Push(op.get(), false);
        particles += op->GetParticleCount();
    }
    s_visibleObjects.fetch_add(1);
    s_visibleParticles.fetch_add(particles);
}

int ParRenderObj::GetBBox(YOK::Point& min, YOK::Point& max)
{
    const float k = float(ParticleBoundsModifier) * 100.0f;
    auto conv = [k](float v) {
        // With a modifier of 1, 2.5 becomes 250.1 and truncates to 250, and -2.5 becomes -249.9
        // and truncates to -249; NaN maps to 0 and the range is clamped to int32.
        const double d = double(v) * k + 0.1;
        return int32_t(std::clamp(std::isnan(d) ? 0.0 : d, -2147483648.0, 2147483647.0));
    };
    min = YOK::Point(conv(m_box.min.x), conv(m_box.min.y), conv(m_box.min.z));
    max = YOK::Point(conv(m_box.max.x), conv(m_box.max.y), conv(m_box.max.z));
    return 1;
}

void ParRenderObj::FlushQueues()
{
    PartQueue::Flush();
}

void ParRenderObj::AdvanceParamsAll()
{
    PartQueue::AdvanceParams();
}

void PartQueue::Flush()
{
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    ParticleBuffers& b = GetParticleBuffers();
    // With no budget nothing queued is pushed this frame.
    if (b.budget == 0)
        return;
    std::vector<ParRenderObj*> distinct;
    distinct.reserve(s_queue.size());
    for (const auto& entry : s_queue)
        distinct.push_back(entry.first);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    bool rebuild = false;
    for (ParRenderObj* obj : distinct)
    {
        const int now = obj->m_pSystem != nullptr ? obj->m_pSystem->GetCurrUpdateTime() : 0;
        // A built time more than 5000 ahead of the system's time covers a clock that has moved
        // backwards; the sum is done in 64 bits to avoid overflow.
        if (obj->m_builtTime < now || int64_t(now) + 5000 < obj->m_builtTime || !obj->m_geometryBuilt)
            rebuild = true;
    }
    if (rebuild)
    {
        // Ranges of all live objects are freed, not only the queued ones, before the buffer
        // selector flips.
        for (ParRenderObj* obj : s_list)
            obj->ReleaseRanges();
        b.selector = 1 - b.selector;
        int64_t total = 0;
        for (ParRenderObj* obj : distinct)
            total += obj->m_pSystem != nullptr ? obj->m_pSystem->GetNumParticles() : 0;
        // Budget 1000 with 1500 particles gives a limit of 1500; with 400 particles the limit is
        // 1000.
        const int limit = int(std::min<int64_t>(std::max<int64_t>(total, b.budget), INT32_MAX));
        for (ParRenderObj* obj : distinct)
        {
            if (obj->m_pSystem != nullptr)
                obj->m_pSystem->Disperse(b.budget, limit);
            obj->RebuildGeometry();
        }
    }
    for (const auto& entry : s_queue)
    {
        // Objects that were skipped in the rebuild above, or that had nothing to rebuild, still
        // get their geometry built before being pushed.
        if (!entry.first->m_geometryBuilt)
            entry.first->RebuildGeometry();
        entry.first->PushRenderOpsReally(*entry.second);
    }
    if (IDynVbStack* stack = b.Stack(); stack != nullptr && !b.Staging().empty())
        DelayLock(stack->GetVertexBuffer(), LockDiscard, b.Staging().data(), DelayLockKeep, IsRenderThread());
}

void PartQueue::AdvanceParams()
{
    YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
    for (const auto& entry : s_queue)
        for (auto& op : entry.first->m_ops)
            op->AdvanceParams();
    s_queue.clear();
    // The capacity is kept at 3000 or more, so the next frame's pushes do not reallocate.
    if (s_queue.capacity() < 3000)
        s_queue.reserve(3000);
    ++GetParticleBuffers().frame;
}

} // namespace QV
