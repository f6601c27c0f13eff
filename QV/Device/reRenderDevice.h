#pragma once

// The one Direct3D 9 device of the process: creation for the game window, capabilities, present parameters,
// video mode changes, the reset cycle over the registered restorers, the tracked states, the clear, the counted
// indexed draw, statistics, and the table of render targets (entry 0 the back buffer).

#include <d3d9.h>

#include "qvForward.h"
#include "crStatsSender.h"
#include "crStrID.h"

#include <cstddef>
#include <cstdint>

namespace QV
{

class RenderTarget;

class RenderDevice : public YOK::StatsSender
{
  public:
    enum DeviceCapsInt
    {
        CapsNone = 0,
        CapsVertexShaderVersion = 1,
        CapsPixelShaderVersion = 2,
        CapsMaxStreams = 3,
        CapsStreamOffset = 4,
        CapsMaxSimultaneousTextures = 5,
        CapsCount = 6,
    };

    // Init flags.
    enum : unsigned
    {
        InitFlag16Bit = 0x4,
        InitFlag32Bit = 0x8,
        InitFlagReference = 0x100,
        InitFlagVSync = 0x200,
    };

    enum TRTBufferMask : unsigned
    {
        RTBufferColor = 1,
        RTBufferDepth = 2,
    };

    // The description of a render target.
    struct RTCreateInfo
    {
        int width = 0;
        int height = 0;
        int colorType = 1; // 0 none, 1 texture, 2 render-target surface
        int depthType = 0; // 0 none, 1 depth texture, 2 depth-stencil surface
        int reserved = 0;
        D3DFORMAT colorFormat = D3DFMT_A8R8G8B8;
        D3DFORMAT depthFormat = D3DFMT_D16;
        int aaMode = 0;
        int userValue = -1;
        YOK::StrID name;

        void SetSize(int size) { width = height = size; }
        void SetSize(int w, int h)
        {
            width = w;
            height = h;
        }
    };

    RenderDevice();
    ~RenderDevice() override;

    bool Init(int width, int height, unsigned flags, unsigned refresh);
    bool Shutdown();

    static IDirect3DDevice9* GetInterface();
    static IDirect3D9* GetMainInterface();
    static const D3DPRESENT_PARAMETERS& GetPresentParams();
    static int GetCapsInt(DeviceCapsInt index);
    static uint32_t GetNumFrame();
    static uint32_t GetNumReset();
    static bool IsTiledDevice() { return false; }
    static bool IsVSync();
    static void SetCamera(const Camera* camera);
    static const Camera* GetCamera();
    uint32_t GetHardwareWord() const { return m_uHardware; }
    const char* GetGpuName() const { return m_szGpuName; }

    // Video mode.
    void BeginChangeVideoMode() { m_bModeChangeOpen = true; }
    void FinishChangeVideoMode() { m_bModeChangeOpen = false; }
    bool ChangeVideoMode(int width, int height, int bitsPerPixel, int refresh, bool fullscreen, bool vsync);

    // Reset cycle.
    static void RegisterDeviceCleaner(void (*cleaner)());
    static void UnregisterDeviceCleaner(void (*cleaner)());
    static void RegisterDeviceRestorer(bool (*restorer)());
    static void UnregisterDeviceRestorer(bool (*restorer)());
    static void RegisterRestorerObject(DeviceLostRestorer* restorer);
    static void UnregisterRestorerObject(DeviceLostRestorer* restorer);
    bool Reset();
    // The restore passes of a reset: pass-1 objects, pass-2 objects, then the restorer functions, while each
    // succeeds (ok false restores nothing); a failure sets the resource-failure flag.
    static bool RestoreResources(bool ok);
    bool IsRenderingPossible();
    static void ReportResourceFailure();
    static bool DoResourceFailed();
    static void ClearResourceFailureStatus();
    static void EvictManagedResources();

    // States and frame.
    static void BeginScene();
    static void EndScene();
    static void BeginSceneTiled() {}
    static void EndSceneTiled() {}
    static void Present();
    static void Clear(int flags);
    static void SetClearColor(D3DCOLOR color);
    static D3DCOLOR GetClearColor();
    static void SetWireframe(bool wireframe);
    static void SetRenderState(D3DRENDERSTATETYPE state, unsigned value);
    static void SetTextureStageState(unsigned stage, D3DTEXTURESTAGESTATETYPE type, unsigned value);
    static void SetPixelShader(IDirect3DPixelShader9* shader);
    static void SetViewport(const D3DVIEWPORT9* viewport);
    static void CommitStateChanges() {}
    static void ResetStateChanges() {}
    static void SetDefaultState();
    static void SetMaxAnisotropy(int mode);
    static void SetMipmapLodBias(float bias);
    static void DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, unsigned minIndex, unsigned numVertices,
                                     unsigned startIndex, unsigned primCount, unsigned instances);
    static void SetSpecConstantInt(const char* name, int value);
    static void SetSpecConstantBool(const char* name, bool value);
    static void SetSpecConstantFloat(const char* name, float value);
    static void Rasterize();
    static IDirect3DVertexDeclaration9* AllocQuadVD();

    // Per-scene counters (draw calls, primitives, vertices).
    static uint32_t GetSceneDrawCalls();
    static uint32_t GetScenePrimitives();
    static uint32_t GetSceneVertices();

    // Statistics.
    void OnNextFrame() override;
    void OnGetStatistics(float seconds, int, int, char* buffer, unsigned long size) override;
    int FormatStatistics(float seconds, char* buffer, size_t size);

    // Resource creation wrappers (D3DERR_INVALIDCALL without a device).
    static HRESULT __InternalCreateTexture(unsigned width, unsigned height, unsigned levels, unsigned usage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                           void** shared, const char* file, int line);
    static HRESULT __InternalCreateOffscreenPlainSurface(unsigned width, unsigned height, D3DFORMAT format,
                                                         D3DPOOL pool, IDirect3DSurface9** surface, void** shared,
                                                         const char* file, int line);
    static HRESULT __InternalGetSurfaceLevel(IDirect3DTexture9* texture, unsigned level,
                                             IDirect3DSurface9** surface, const char* file, int line);
    static void __InternalTextureDeleted(void*) {}
    static void __InternalSurfaceDeleted(void*) {}
    static void DXTrack_DumpLeaks() {}

    // Render targets.
    static void CreateDefaultRenderTarget();
    static int CreateRenderTarget(RTCreateInfo& info);
    static void ReleaseRenderTarget(int index);
    static void SetRenderTarget(int index, bool force = false, TRTBufferMask mask = TRTBufferMask(3));
    static int GetRenderTarget();
    static void GetRenderTargetDims(int index, int& width, int& height);
    static D3DFORMAT GetRenderTargetFormat(int index);
    static IDirect3DTexture9* GetRenderTargetTexture(int index);
    static IDirect3DTexture9* GetRenderTargetDepthTexture(int index);
    static const RTCreateInfo* GetRenderTargetInfo(int index);
    static void SetRenderTargetName(int index, YOK::StrID name);
    static bool IsRenderTargetValid(int index);
    static void SetRenderTargetValid(int index);
    static void ResolveRenderTarget(int index, TRTBufferMask mask);
    static void CopyCurrentRenderTarget(int index);
    static void SaveRenderTargetImageToFile(int index, const char* path);
    // The scene target, kept for the render engine: index 0 when the back buffer is the scene target, -1 after
    // a failed creation (tried again at the next realloc).
    static void ReallocMainRenderTarget();
    static int GetMainRenderTargetIndex();
    static void ReallocLowResRenderTarget(int& index);
    static D3DFORMAT GetMainRenderTargetDepthFormat();
    static int GetNumAntialiasingModes() { return 4; }
    static bool IsAntialiasingModeSupported(int mode);
    static size_t GetRenderTargetTableSize();
    static RenderTarget* GetRenderTargetObject(int index);

  private:
    uint32_t m_uHardware = 0;
    uint32_t m_uCreatorThread = 0;
    char m_szGpuName[512] = {};
    bool m_bModeChangeOpen = false;
    uint16_t* m_pAccumulation = nullptr;
    int m_iUpsampleFactor = 0;
};

// True on the thread that constructed the render device.
bool IsRenderThread();

// Calls, thousands of primitives and thousands of vertices per frame since the last statistics; 0 before any frame.
void GetRenderDeviceStats(int& callsPerFrame, int& kTrisPerFrame, int& kVertsPerFrame);

} // namespace QV
