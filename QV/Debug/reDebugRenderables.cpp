// The debug renderable registry and the delayed debug renderer.
#include "reDebugRenderables.h"

#include "reDebugShapes.h"
#include "reImmediate.h"
#include "reRenderDevice.h"

#include <algorithm>
#include <mutex>

namespace QV
{

namespace
{

// Once the open primitive holds this many vertices, Render ends it and starts a new batch at the
// next node, whatever that node's kind.
constexpr int kBatchVertices = 2048;

// Renderables register from any thread while the render thread walks the list: both hold this lock. The walk
// draws a copy so that a renderable may register another from its Render.
std::mutex& RegistryLock()
{
    static std::mutex m;
    return m;
}

std::vector<IDebugRenderable*>& Registry()
{
    static std::vector<IDebugRenderable*> r;
    return r;
}

} // namespace

IDebugRenderable::~IDebugRenderable()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& r = Registry();
    // Removes every copy of this pointer by moving the last entry into its slot, so i is not
    // advanced after a swap and the order of the remaining entries can change: [A, this, B, C]
    // becomes [A, C, B].
    for (size_t i = 0; i < r.size();)
    {
        if (r[i] == this)
        {
            r[i] = r.back();
            r.pop_back();
        }
        else
            ++i;
    }
}

void AddDebugRenderable(IDebugRenderable* r, bool front)
{
    if (r == nullptr)
        return;
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& list = Registry();
    // A front insert makes the entry draw before every earlier registration, and no duplicate
    // check is made.
    if (front)
        list.insert(list.begin(), r);
    else
        list.push_back(r);
}

std::vector<IDebugRenderable*> GetDebugRenderables()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    return Registry();
}

void RenderDebugRenderables()
{
    for (IDebugRenderable* r : GetDebugRenderables())
        r->Render();
}

DelayedRenderer* DelayedRenderer::GetPtr()
{
    // The initialiser runs once even if several threads make the first call, so the instance is
    // registered exactly once; it is appended and so draws after earlier registrations.
    static DelayedRenderer* s_instance = [] {
        auto* d = new DelayedRenderer();
        AddDebugRenderable(d, false);
        return d;
    }();
    return s_instance;
}

void DelayedRenderer::Push(Node& node)
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // A push from the render thread goes into the list the next Render draws; a push from another
    // thread goes into the other list, which AdvanceFrame makes current, so it shows one frame
    // later.
    const int list = IsRenderThread() ? m_current : 1 - m_current;
    m_lists[list].push_back(node);
}

void DelayedRenderer::AdvanceFrame()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // The list just drawn is cleared before the flip, so the list that other threads were filling
    // becomes the one Render draws, and the cleared list takes new pushes.
    m_lists[m_current].clear();
    m_current = 1 - m_current;
}

void DelayedRenderer::Render()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // Resets the immediate layer's states before the first batch so that states left by earlier
    // drawing do not carry into it.
    grClearRenderState();
    const std::vector<Node>& list = m_lists[m_current];
    if (list.empty())
        return;
    const Node* opener = nullptr;
    for (const Node& node : list)
    {
        // Flags 3 (already open, keep open) append the shape to the running batch; a node that
        // starts a batch gets 2, so the shape calls grBegin itself.
        int flags = 3;
        // A batch ends on a change of kind or depth flags, or at the vertex limit: nodes AABB,
        // AABB, Sphere give two batches, with the second AABB appended to the first.
        if (opener == nullptr || node.kind != opener->kind || node.depthWrite != opener->depthWrite ||
            node.depthTest != opener->depthTest || grGetPrimCount() >= kBatchVertices)
        {
            // The previous batch is ended before the depth setters run, because grEnd reads the
            // layer's states when it draws.
            if (opener != nullptr)
                grEnd();
            grSetZWrite(node.depthWrite);
            grSetZEnable(node.depthTest);
            opener = &node;
            flags = 2;
        }
        switch (node.kind)
        {
        case KindAABB:
        {
            const AABB box{node.min, node.max};
            RenderAABB(&box, node.colour, flags);
            break;
        }
        case KindSphere:
            RenderBSphere({node.min, node.size}, node.colour, flags);
            break;
        case KindOBB:
            RenderOBB(node.min, node.max, node.matrix, node.colour, flags);
            break;
        case KindMatrix:
            RenderMatrix(&node.matrix, node.size, flags);
            break;
        default:
            break;
        }
    }
    // Closes the batch that the last shape left open.
    grEnd();
}

void RenderDelayedAABB(const AABB* box, unsigned int colour, bool depthTest, bool depthWrite)
{
    if (box == nullptr)
        return;
    DelayedRenderer::Node node;
    node.kind = DelayedRenderer::KindAABB;
    node.min = box->min;
    node.max = box->max;
    node.colour = colour;
    node.depthTest = depthTest;
    node.depthWrite = depthWrite;
    DelayedRenderer::GetPtr()->Push(node);
}

void RenderDelayedSphere(const BSphere& sphere, unsigned int colour)
{
    DelayedRenderer::Node node;
    node.kind = DelayedRenderer::KindSphere;
    node.min = sphere.center;
    node.size = sphere.radius;
    node.colour = colour;
    // Sphere and OBB nodes take their depth flags from the immediate layer's current states at the
    // moment of the call.
    node.depthWrite = grGetZWrite();
    node.depthTest = grGetZEnable();
    DelayedRenderer::GetPtr()->Push(node);
}

void RenderDelayedOBB(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXMATRIX& m, unsigned int colour)
{
    DelayedRenderer::Node node;
    node.kind = DelayedRenderer::KindOBB;
    node.min = min;
    node.max = max;
    node.matrix = m;
    node.colour = colour;
    node.depthWrite = grGetZWrite();
    node.depthTest = grGetZEnable();
    DelayedRenderer::GetPtr()->Push(node);
}

void RenderDelayedMatrix(const D3DXMATRIX* m, float size, bool depthTest, bool depthWrite)
{
    if (m == nullptr)
        return;
    DelayedRenderer::Node node;
    node.kind = DelayedRenderer::KindMatrix;
    node.matrix = *m;
    node.size = size;
    node.depthTest = depthTest;
    node.depthWrite = depthWrite;
    DelayedRenderer::GetPtr()->Push(node);
}

void RenderDelayedAdvanceFrame()
{
    DelayedRenderer::GetPtr()->AdvanceFrame();
}

} // namespace QV
