#pragma once

// The process-wide state of the render device, shared by its source files.

#include "crSync.h"
#include "reRenderDevice.h"

#include <atomic>
#include <vector>

namespace QV
{
namespace DeviceState
{
extern IDirect3DDevice9* s_pDevice;
extern IDirect3D9* s_pD3D;
extern IDirect3DStateBlock9* s_pDefaultState;
extern D3DPRESENT_PARAMETERS s_presentParams;
extern D3DDISPLAYMODE s_displayMode;
extern int s_caps[RenderDevice::CapsCount];
extern bool s_aaSupported[4];
extern D3DFORMAT s_mainDepthFormat;
extern D3DFILLMODE s_fillMode;
extern uint32_t s_stencilClear;
extern D3DCOLOR s_clearColor;
extern float s_clearDepth;
extern uint32_t s_sceneDrawCalls, s_scenePrimitives, s_sceneVertices;
extern std::atomic<uint32_t> s_framesPresented; // read by the frame-building thread
extern uint32_t s_resets;
extern uint32_t s_accFrames, s_accDrawCalls, s_accPrimitives, s_accVertices;
extern bool s_initialised;
extern bool s_resourcesCleared;
extern bool s_resourceFailure;
extern uint32_t s_renderThread;
extern int s_forceResetCopy;
extern std::vector<DeviceLostRestorer*> s_restorers;
extern std::vector<void (*)()> s_cleaners;
extern std::vector<bool (*)()> s_restorerFunctions;
extern IDirect3DVertexDeclaration9* s_pQuadDecl;
extern std::atomic<const Camera*> s_pCamera;

// The render-target table and the current index.
extern std::vector<RenderTarget*> s_renderTargets;
extern int s_currentRenderTarget;
extern int s_mainRenderTarget;

YOK::CCriticalSection& DeviceLock();
// Deletes every target and empties the table.
void DeleteRenderTargets();
} // namespace DeviceState

// Anti-aliasing modes: multisample type and quality.
struct AAMode
{
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
};
extern const AAMode s_aaModes[4];

} // namespace QV
