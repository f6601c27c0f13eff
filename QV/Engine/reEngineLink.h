#pragma once

// What the render core asks of the render engine, its post-processing and its configuration, which sit above
// it. The engine registers its link at start-up; until then the plain behaviour below answers.

#include <d3d9.h>

#include "qvForward.h"

namespace QV
{

class EngineLink
{
  public:
    virtual ~EngineLink() = default;

    // Drops every built frame and delayed render operation so that none refers to default-pool resources.
    virtual void CleanupFrames() {}
    // Asks the frame builder to build the next frame anew.
    virtual void TriggerSceneBuilding() {}
    // Post-processing releases its targets before a reset and reloads them after it.
    virtual void PostProcessClearRenderTargets() {}
    virtual void PostProcessReload(bool /*force*/) {}
    // The render configuration learns the device once the adapter is known.
    virtual void RenderConfigSetDevice(RenderDevice*) {}
    // Begins the copy pass of the post-processing shader (the depth resolve draws with it); false without one.
    virtual bool BeginCopyShaderPass() { return false; }
    virtual void EndCopyShaderPass() {}

    // A whole vertex buffer of count × stride bytes (no FVF) into the wrapper; false, logged, on failure.
    virtual bool CreateVertexBuffer(VertexBuffer& buffer, int count, int stride, unsigned usage, D3DPOOL pool,
                                    const char* file, int line);
    // A whole 16-bit index buffer of count indices into the wrapper.
    virtual bool CreateIndexBuffer(IndexBuffer& buffer, unsigned count, unsigned usage, D3DPOOL pool,
                                   const char* file, int line);
    // The shadow map's kind (0 NV, 1 FP, 2 ATI, 3 XBOX), -1 without a shadow map: it picks the shaders' variant.
    virtual int GetShadowmapKind() { return -1; }
};

// Null restores the plain link. The link must outlive its registration.
void SetEngineLink(EngineLink* link);
EngineLink& GetEngineLink();

} // namespace QV
