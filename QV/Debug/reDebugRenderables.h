#pragma once

// Debug geometry handed to the render thread from any thread: the registry of debug renderables drawn after
// the scene, and the delayed renderer, a queue of shapes drawn in the same frame when queued on the render
// thread and one frame later otherwise.

#include "reBounds.h"

#include "crSync.h"

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

namespace QV
{

class IDebugRenderable
{
  public:
    IDebugRenderable() = default;
    IDebugRenderable(const IDebugRenderable&) = delete;
    IDebugRenderable& operator=(const IDebugRenderable&) = delete;
    // Leaves the registry.
    virtual ~IDebugRenderable();
    virtual void Render() = 0;
};

void AddDebugRenderable(IDebugRenderable* r, bool front);
void RenderDebugRenderables();
// The registry in drawing order (tests).
std::vector<IDebugRenderable*> GetDebugRenderables();

class DelayedRenderer : public IDebugRenderable
{
  public:
    enum Kind : int
    {
        KindAABB = 0,
        KindSphere = 1,
        KindOBB = 2,
        KindMatrix = 4,
    };
    struct Node
    {
        int kind = KindAABB;
        D3DXVECTOR3 min{0.0f, 0.0f, 0.0f}; // box corner, sphere centre
        D3DXVECTOR3 max{0.0f, 0.0f, 0.0f};
        float size = 0.0f; // sphere radius, axis length
        D3DXMATRIX matrix;
        uint32_t colour = 0;
        bool depthWrite = false;
        bool depthTest = false;
    };

    // Created and registered on first use; lives until the process ends.
    static DelayedRenderer* GetPtr();

    void Push(Node& node);
    void AdvanceFrame();
    void Render() override;
    const YOK::CCriticalSection& GetLock() const { return m_cs; }

  private:
    DelayedRenderer() = default;

    YOK::CCriticalSection m_cs{"Delayed render"};
    std::vector<Node> m_lists[2];
    int m_current = 0;
};

void RenderDelayedAABB(const AABB* box, unsigned int colour, bool depthTest, bool depthWrite);
void RenderDelayedSphere(const BSphere& sphere, unsigned int colour);
void RenderDelayedOBB(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXMATRIX& m, unsigned int colour);
void RenderDelayedMatrix(const D3DXMATRIX* m, float size, bool depthTest, bool depthWrite);
void RenderDelayedAdvanceFrame();

} // namespace QV
