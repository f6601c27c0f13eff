/*
 * Owns the Direct3D object and device as static state in DeviceState. Init creates them, reads
 * caps and AA support, applies base render states and captures them in a default state block;
 * Shutdown releases them. Each frame runs BeginScene, the draws and EndScene, then Present. Scene
 * counters restart at BeginScene, OnNextFrame adds them to the accumulators, and FormatStatistics
 * reports those accumulators and clears them. Creation wrappers and state setters pass straight
 * through to the device and do nothing, or return D3DERR_INVALIDCALL, when no device exists.
 */
#include "reRenderDevice.h"
#include "reScreenshot.h"
#include "reShader.h"

#include "crTerminal.h"
#include "Core/CVodirGPU.h"
#include "reDX9Error.h"
#include "reDeviceInfo.h"
#include "reEngineLink.h"
#include "reLogCategories.h"
#include "reRenderDeviceState.h"
#include "reRenderTarget.h"
#include "reRenderVars.h"
#include "reShellLink.h"
#include "reComRelease.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV
{
namespace DeviceState
{
IDirect3DDevice9* s_pDevice = nullptr;
IDirect3D9* s_pD3D = nullptr;
IDirect3DStateBlock9* s_pDefaultState = nullptr;
D3DPRESENT_PARAMETERS s_presentParams{};
D3DDISPLAYMODE s_displayMode{};
// Indexed by DeviceCapsInt and filled by Init. GetCapsInt returns 0 for an index out of range.
int s_caps[RenderDevice::CapsCount] = {};
// Entry 0 is always supported. Init fills entries 1 to 3 from the multisample check.
bool s_aaSupported[4] = {true, false, false, false};
D3DFORMAT s_mainDepthFormat = D3DFMT_D24S8;
D3DFILLMODE s_fillMode = D3DFILL_SOLID;
uint32_t s_stencilClear = 0;
D3DCOLOR s_clearColor = 0;
float s_clearDepth = 1.0f;
// Counts for the current scene, zeroed by BeginScene and advanced by DrawIndexedPrimitive.
uint32_t s_sceneDrawCalls = 0, s_scenePrimitives = 0, s_sceneVertices = 0;
std::atomic<uint32_t> s_framesPresented{0};
uint32_t s_resets = 0;
// Per-frame totals summed by OnNextFrame and zeroed by FormatStatistics.
uint32_t s_accFrames = 0, s_accDrawCalls = 0, s_accPrimitives = 0, s_accVertices = 0;
bool s_initialised = false;
bool s_resourcesCleared = false;
// While set, DrawIndexedPrimitive draws nothing; cleared through ClearResourceFailureStatus.
bool s_resourceFailure = false;
// The thread that built the RenderDevice. IsRenderThread compares against it.
uint32_t s_renderThread = 0;
int s_forceResetCopy = 0;
std::vector<DeviceLostRestorer*> s_restorers;
std::vector<void (*)()> s_cleaners;
std::vector<bool (*)()> s_restorerFunctions;
IDirect3DVertexDeclaration9* s_pQuadDecl = nullptr;
// Stored with release and loaded with acquire, so a reader on another thread sees a fully
// published camera.
std::atomic<const Camera*> s_pCamera{nullptr};

YOK::CCriticalSection& DeviceLock()
{
    static YOK::CCriticalSection s_lock("upsample screenshot");
    return s_lock;
}
} // namespace DeviceState

using namespace DeviceState;

namespace
{
thread_local uint32_t tl_CurrentThreadID = 0;

// The thread id is fetched once per thread and cached; 0 means it has not been fetched yet.
uint32_t CurrentThreadId()
{
    if (tl_CurrentThreadID == 0)
        tl_CurrentThreadID = GetCurrentThreadId();
    return tl_CurrentThreadID;
}

// Drops the pointers without releasing them. It is called only from the constructor and from Init
// after the s_initialised check.
void ResetCountersAndStates()
{
    s_pDevice = nullptr;
    s_pD3D = nullptr;
    s_clearColor = 0;
    s_clearDepth = 1.0f;
    s_sceneDrawCalls = s_scenePrimitives = s_sceneVertices = 0;
    s_framesPresented = 0;
    s_fillMode = D3DFILL_SOLID;
    s_stencilClear = 0;
}

// Mode 1 gives 2, and mode 2 gives the device's maximum. Every other mode, or mode 2 with no
// device or unreadable caps, gives 1.
DWORD AnisotropyFor(int mode)
{
    if (mode == 1)
        return 2;
    if (mode == 2 && s_pDevice != nullptr)
    {
        D3DCAPS9 caps{};
        if (s_pDevice->GetDeviceCaps(&caps) >= 0)
            return caps.MaxAnisotropy;
    }
    return 1;
}

} // namespace

bool IsRenderThread()
{
    return CurrentThreadId() == s_renderThread;
}

RenderDevice::RenderDevice() : YOK::StatsSender(100)
{
    m_uCreatorThread = CurrentThreadId();
    ResetCountersAndStates();
    s_restorers.clear();
    s_cleaners.clear();
    s_restorerFunctions.clear();
    s_renderThread = m_uCreatorThread;
    ShaderPool::Init();
}

// Render targets and the quad declaration go before Shutdown releases the device they were made
// on.
RenderDevice::~RenderDevice()
{
    ShaderPool::Done();
    DeleteRenderTargets();
    EndAAMotionBlurMovie();
    s_restorers.clear();
    s_cleaners.clear();
    s_restorerFunctions.clear();
    ReleaseAndNull(s_pQuadDecl);
    Shutdown();
    delete[] m_pAccumulation;
}

bool RenderDevice::Init(int width, int height, unsigned flags, unsigned refresh)
{
    // A second Init while initialised fails; Shutdown must come first.
    if (s_initialised)
        return false;
    ResetCountersAndStates();

    s_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (s_pD3D == nullptr)
    {
        QV_CRITICAL(DbgCat_QV, "[[ZEK_D3D_FAILED][Failed to initialize graphics subsystem.\nPlease install DirectX "
                               "9.0c from the game CD.][]]");
        return false;
    }
    D3DCAPS9 caps{};
    HRESULT result = s_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    if (result < 0)
    {
        ReleaseAndNull(s_pD3D);
        DX9Critical(result, "RenderDevice::Init(): getting device caps failed");
        return false;
    }
    if (s_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) < 0)
    {
        ReleaseAndNull(s_pD3D);
        QV_ERROR(DbgCat_QV, "getting device caps failed");
        return false;
    }
    s_caps[CapsNone] = 0;
    // The low 16 bits hold major and minor bytes. 0xFFFE0300 gives 3 * 10 + 0 = 30.
    s_caps[CapsVertexShaderVersion] =
        int((caps.VertexShaderVersion >> 8) & 0xFF) * 10 + int(caps.VertexShaderVersion & 0xFF);
    s_caps[CapsPixelShaderVersion] =
        int((caps.PixelShaderVersion >> 8) & 0xFF) * 10 + int(caps.PixelShaderVersion & 0xFF);
    s_caps[CapsMaxStreams] = int(caps.MaxStreams);
    s_caps[CapsStreamOffset] = (caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0 ? 1 : 0;
    s_caps[CapsMaxSimultaneousTextures] = int(caps.MaxSimultaneousTextures);

    std::memset(&s_presentParams, 0, sizeof(s_presentParams));
    s_presentParams.BackBufferWidth = UINT(width);
    s_presentParams.BackBufferHeight = UINT(height);
    s_presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    s_presentParams.EnableAutoDepthStencil = FALSE;
    s_presentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    QV_LOG(DbgCat_QV, "RenderDevice :: Init\n");

    result = s_pD3D->GetAdapterDisplayMode(0, &s_displayMode);
    if (result < 0)
    {
        ReleaseAndNull(s_pD3D);
        DX9Critical(result, "RenderDevice::Init(): can not get adapter display mode!");
        return false;
    }
    if (YOK::Terminal::IsFullscreen())
    {
        QV_LOG(DbgCat_QV, "    fullscreen video mode: %i x %i @ %iHz", width, height, int(refresh));
        s_presentParams.FullScreen_RefreshRateInHz = refresh;
    }
    else
        s_presentParams.Windowed = TRUE;

    // An X8R8G8B8 desktop gets an A8R8G8B8 back buffer, and any other desktop format is kept. The
    // 16-bit flag is checked first, so it wins over the 32-bit flag.
    s_presentParams.BackBufferFormat =
        s_displayMode.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : s_displayMode.Format;
    if ((flags & InitFlag16Bit) != 0)
        s_presentParams.BackBufferFormat = D3DFMT_R5G6B5;
    else if ((flags & InitFlag32Bit) != 0)
        s_presentParams.BackBufferFormat = D3DFMT_A8R8G8B8;
    if ((flags & InitFlagVSync) != 0)
        s_presentParams.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    // The reference type affects only CreateDevice; caps and multisample checks always use HAL.
    const D3DDEVTYPE deviceType = (flags & InitFlagReference) != 0 ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;

    D3DADAPTER_IDENTIFIER9 identifier{};
    s_pD3D->GetAdapterIdentifier(0, 0, &identifier);
    // Vendor id in the high 16 bits and device id in the low: vendor 0x1234 with device 0x5678
    // gives 0x12345678.
    m_uHardware = (identifier.VendorId << 16) | (identifier.DeviceId & 0xFFFFu);
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    std::snprintf(m_szGpuName, sizeof(m_szGpuName), "%s", gpu != nullptr ? gpu->modelName.GetUTF8() : "");
    GetEngineLink().RenderConfigSetDevice(this);
    QV_LOG(DbgCat_QV, "    video hardware: %04x,%04x (%s)", unsigned(identifier.VendorId),
           unsigned(identifier.DeviceId), m_szGpuName);

    result = s_pD3D->CreateDevice(0, deviceType, YOK::Terminal::GetHWND(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &s_presentParams, &s_pDevice);
    // On failure both interfaces are released and s_initialised stays false, so Init can be tried
    // again.
    if (result < 0 || s_pDevice == nullptr)
    {
        ReleaseAndNull(s_pDevice);
        ReleaseAndNull(s_pD3D);
        DX9Critical(result, "RenderDevice::Init(): can not create D3D9 device in %d x %d",
                    int(s_presentParams.BackBufferWidth), int(s_presentParams.BackBufferHeight));
        return false;
    }
    QV_LOG(DbgCat_QV, "    approx video memory: %dMB", int(DeviceInfo::GetDeviceMemoryMb()));
    QV_LOG(DbgCat_QV, "    approx texture memory: %dMB", int(s_pDevice->GetAvailableTextureMem() >> 20));

    s_mainDepthFormat = Vars::UseCustomDepth != 0 ? kFormatINTZ : D3DFMT_D24S8;
    s_aaSupported[0] = true;
    for (int mode = 1; mode < 4; ++mode)
    {
        DWORD levels = 0;
        // A mode counts as supported when the check returns 0 and offers more quality levels than
        // the mode's quality index.
        s_aaSupported[mode] = s_pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                                                 s_aaModes[mode].type, &levels) == 0 &&
                              levels > s_aaModes[mode].quality;
    }

    // These states are set before CreateStateBlock captures all device state, so SetDefaultState
    // restores them.
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    s_pDevice->SetTransform(D3DTS_WORLD, &identity);
    s_pDevice->SetTransform(D3DTS_VIEW, &identity);
    s_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    s_pDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    s_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    s_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

    CreateDefaultRenderTarget();
    s_pDevice->CreateStateBlock(D3DSBT_ALL, &s_pDefaultState);
    s_initialised = true;
    return true;
}

bool RenderDevice::Shutdown()
{
    if (!s_initialised)
        return false;
    // The main scene target exists only when a scene width is set.
    if (Vars::SceneWidth != 0 && s_mainRenderTarget > 0)
    {
        ReleaseRenderTarget(s_mainRenderTarget);
        s_mainRenderTarget = 0;
    }
    // The state block and screenshot data go first, then render targets and the declaration, then
    // the device, then the Direct3D object.
    ReleaseAndNull(s_pDefaultState);
    ReleaseScreenshotData();
    // Entry 0 holds the back buffer: it goes with the device.
    DeleteRenderTargets();
    ReleaseAndNull(s_pQuadDecl);
    ReleaseAndNull(s_pDevice);
    ReleaseAndNull(s_pD3D);
    s_initialised = false;
    return true;
}

IDirect3DDevice9* RenderDevice::GetInterface()
{
    return s_pDevice;
}

IDirect3D9* RenderDevice::GetMainInterface()
{
    return s_pD3D;
}

const D3DPRESENT_PARAMETERS& RenderDevice::GetPresentParams()
{
    return s_presentParams;
}

int RenderDevice::GetCapsInt(DeviceCapsInt index)
{
    return index >= 0 && index < CapsCount ? s_caps[index] : 0;
}

uint32_t RenderDevice::GetNumFrame()
{
    return s_framesPresented;
}

uint32_t RenderDevice::GetNumReset()
{
    return s_resets;
}

bool RenderDevice::IsVSync()
{
    return s_presentParams.PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT;
}

void RenderDevice::SetCamera(const Camera* camera)
{
    s_pCamera.store(camera, std::memory_order_release);
}

const Camera* RenderDevice::GetCamera()
{
    return s_pCamera.load(std::memory_order_acquire);
}

bool RenderDevice::ChangeVideoMode(int width, int height, int bitsPerPixel, int refresh, bool fullscreen, bool vsync)
{
    // Refused unless mode changes are open. Otherwise the present parameters are rewritten before
    // Reset.
    if (!m_bModeChangeOpen)
        return false;
    s_presentParams.BackBufferWidth = UINT(width);
    s_presentParams.BackBufferHeight = UINT(height);
    s_presentParams.Windowed = fullscreen ? FALSE : TRUE;
    // Any depth other than 16 gives A8R8G8B8. Windowed modes get a refresh of 0.
    s_presentParams.BackBufferFormat = bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
    s_presentParams.FullScreen_RefreshRateInHz = fullscreen ? UINT(refresh) : 0;
    s_presentParams.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    return Reset();
}

void RenderDevice::ReportResourceFailure()
{
    s_resourceFailure = true;
}

bool RenderDevice::DoResourceFailed()
{
    return s_resourceFailure;
}

void RenderDevice::ClearResourceFailureStatus()
{
    s_resourceFailure = false;
}

void RenderDevice::EvictManagedResources()
{
    if (s_pDevice != nullptr)
        s_pDevice->EvictManagedResources();
}

void RenderDevice::BeginScene()
{
    if (s_pDevice == nullptr)
        return;
    s_pDevice->BeginScene();
    // Each scene starts with culling off and depth writes with LESSEQUAL testing.
    s_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    s_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    s_sceneDrawCalls = s_scenePrimitives = s_sceneVertices = 0;
}

void RenderDevice::EndScene()
{
    if (s_pDevice != nullptr)
        s_pDevice->EndScene();
}

void RenderDevice::Present()
{
    // Counted even without a device.
    ++s_framesPresented;
    if (s_pDevice != nullptr)
        s_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void RenderDevice::Clear(int flags)
{
    if (s_pDevice == nullptr)
        return;
    DWORD clearFlags = 0;
    // Flag bit 0 clears the target and bit 1 clears depth. Stencil is added only for D24S8, INTZ
    // or RAWZ surfaces, so flags 2 on D24S8 clear depth and stencil together.
    if ((flags & 1) != 0)
        clearFlags |= D3DCLEAR_TARGET;
    if ((flags & 2) != 0)
    {
        IDirect3DSurface9* depth = nullptr;
        if (s_pDevice->GetDepthStencilSurface(&depth) >= 0 && depth != nullptr)
        {
            clearFlags |= D3DCLEAR_ZBUFFER;
            D3DSURFACE_DESC desc{};
            if (depth->GetDesc(&desc) >= 0 &&
                (desc.Format == D3DFMT_D24S8 || desc.Format == kFormatINTZ || desc.Format == kFormatRAWZ))
                clearFlags |= D3DCLEAR_STENCIL;
        }
        // GetDepthStencilSurface adds a reference, released here.
        if (depth != nullptr)
            depth->Release();
    }
    // Wireframe and single-triangle modes always clear the target, so stale pixels do not show
    // through.
    if (s_fillMode == D3DFILL_WIREFRAME || Vars::RenderSingleTriangle != 0)
        clearFlags |= D3DCLEAR_TARGET;
    s_pDevice->Clear(0, nullptr, clearFlags, s_clearColor, s_clearDepth, s_stencilClear);
}

void RenderDevice::SetClearColor(D3DCOLOR color)
{
    s_clearColor = color;
}

D3DCOLOR RenderDevice::GetClearColor()
{
    return s_clearColor;
}

void RenderDevice::SetWireframe(bool wireframe)
{
    s_fillMode = wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID;
}

void RenderDevice::SetRenderState(D3DRENDERSTATETYPE state, unsigned value)
{
    if (s_pDevice != nullptr)
        s_pDevice->SetRenderState(state, value);
}

void RenderDevice::SetTextureStageState(unsigned stage, D3DTEXTURESTAGESTATETYPE type, unsigned value)
{
    if (s_pDevice != nullptr)
        s_pDevice->SetTextureStageState(stage, type, value);
}

void RenderDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (s_pDevice != nullptr)
        s_pDevice->SetPixelShader(shader);
}

void RenderDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (s_pDevice != nullptr)
        s_pDevice->SetViewport(viewport);
}

void RenderDevice::SetDefaultState()
{
    if (s_pDevice == nullptr)
        return;
    if (s_pDefaultState != nullptr)
        s_pDefaultState->Apply();
    // Anisotropy is set on samplers 0 to 3 after the block, so Vars::Anisotropy overrides whatever
    // the block held.
    const DWORD anisotropy = AnisotropyFor(Vars::Anisotropy);
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        s_pDevice->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, anisotropy);
}

void RenderDevice::SetMaxAnisotropy(int mode)
{
    if (s_pDevice == nullptr)
        return;
    const DWORD anisotropy = AnisotropyFor(mode);
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        s_pDevice->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, anisotropy);
}

void RenderDevice::SetMipmapLodBias(float bias)
{
    if (s_pDevice == nullptr)
        return;
    DWORD bits = 0;
    // The sampler state takes the float's bit pattern as a DWORD.
    std::memcpy(&bits, &bias, sizeof(bits));
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        s_pDevice->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bits);
}

void RenderDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, unsigned minIndex,
                                        unsigned numVertices, unsigned startIndex, unsigned primCount,
                                        unsigned instances)
{
    if (s_resourceFailure || s_pDevice == nullptr)
        return;
    if (Vars::RenderSingleTriangle != 0 && primCount > 1)
        primCount = 1;
    DWORD fill = 0;
    // The fill mode is set only when the device's value differs from s_fillMode.
    if (s_pDevice->GetRenderState(D3DRS_FILLMODE, &fill) < 0 || fill != DWORD(s_fillMode))
        s_pDevice->SetRenderState(D3DRS_FILLMODE, s_fillMode);
    s_pDevice->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primCount);
    ++s_sceneDrawCalls;
    // Counters scale by instances: 4 instances of 100 vertices and 50 primitives add 400 vertices
    // and 200 primitives as one draw call.
    s_sceneVertices += instances * numVertices;
    s_scenePrimitives += instances * primCount;
}

uint32_t RenderDevice::GetSceneDrawCalls()
{
    return s_sceneDrawCalls;
}

uint32_t RenderDevice::GetScenePrimitives()
{
    return s_scenePrimitives;
}

uint32_t RenderDevice::GetSceneVertices()
{
    return s_sceneVertices;
}

void RenderDevice::SetSpecConstantInt(const char* name, int value)
{
    GetShellLink().SetSpecConstantInt(s_pDevice, name, value);
}

void RenderDevice::SetSpecConstantBool(const char* name, bool value)
{
    GetShellLink().SetSpecConstantBool(s_pDevice, name, value);
}

void RenderDevice::SetSpecConstantFloat(const char* name, float value)
{
    GetShellLink().SetSpecConstantFloat(s_pDevice, name, value);
}

IDirect3DVertexDeclaration9* RenderDevice::AllocQuadVD()
{
    // Made once per device with position at byte 0 and texcoord at byte 8, 16 bytes per vertex.
    // Released in Shutdown and the destructor.
    if (s_pQuadDecl == nullptr && s_pDevice != nullptr)
    {
        static const D3DVERTEXELEMENT9 kElements[] = {
            {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        s_pDevice->CreateVertexDeclaration(kElements, &s_pQuadDecl);
    }
    return s_pQuadDecl;
}

void RenderDevice::Rasterize()
{
    if (s_pDevice == nullptr)
        return;
    IDirect3DVertexDeclaration9* declaration = AllocQuadVD();
    IDirect3DSurface9* target = nullptr;
    if (s_pDevice->GetRenderTarget(0, &target) < 0 || target == nullptr)
        return;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    target->Release();
    // A target with no size draws nothing.
    if (desc.Width == 0 || desc.Height == 0)
        return;
    const float dx = 1.0f / float(desc.Width);
    // The shift is one texel's width in clip space, which spans 2 units, so it is half a pixel:
    // 0.00125 for a width of 800.
    const float dy = 1.0f / float(desc.Height);
    // Shifted by (-dx, +dy) so that texels meet pixels.
    const float quad[16] = {-1 - dx, 1 + dy,  0, 0, 1 - dx, 1 + dy,  1, 0,
                            -1 - dx, -1 + dy, 0, 1, 1 - dx, -1 + dy, 1, 1};
    if (declaration != nullptr)
        s_pDevice->SetVertexDeclaration(declaration);
    // Four vertices of x, y, u, v make a two-triangle strip covering the target, with a stride of
    // 16 bytes.
    s_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16);
}

// Must run after a frame's draws and before the next BeginScene zeroes the scene counters.
void RenderDevice::OnNextFrame()
{
    ++s_accFrames;
    s_accDrawCalls += s_sceneDrawCalls;
    s_accPrimitives += s_scenePrimitives;
    s_accVertices += s_sceneVertices;
}

void RenderDevice::OnGetStatistics(float seconds, int, int, char* buffer, unsigned long size)
{
    FormatStatistics(seconds, buffer, size);
}

int RenderDevice::FormatStatistics(float seconds, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // 120 frames over 2 seconds report 60.00 fps and 16.67 ms.
    const float frames = float(s_accFrames);
    const float calls = float(s_accDrawCalls);
    const float primitives = float(s_accPrimitives);
    const float vertices = float(s_accVertices);
    int written = std::snprintf(
        buffer, size,
        "%0.2f fps %0.2f ms %0.1f DIPs/sec %0.2f MTris/sec %0.2f MVerts/sec\n    %0.2f DIPs/frame %0.2f KTris/frame "
        "%02.f KVerts/frame\n",
        frames / seconds, s_accFrames != 0 ? seconds / frames * 1000.0f : 0.0f, calls / seconds,
        primitives / seconds / 1048576.0f, vertices / seconds / 1048576.0f, calls / frames,
        primitives / frames / 1024.0f, vertices / frames / 1024.0f);
    // Truncated output sets written to size, which stops every later append.
    if (written < 0 || size_t(written) >= size)
        written = int(size);
    auto append = [&](const char* format, auto... args)
    {
        if (size_t(written) >= size)
            return;
        const int more = std::snprintf(buffer + written, size - size_t(written), format, args...);
        // Any append that fails or fills the buffer also pins written at size.
        written = more < 0 || size_t(written + more) >= size ? int(size) : written + more;
    };
    if (Vars::PrintRT != 0)
    {
        append("  %d render targets\n", int(s_renderTargets.size()));
        for (RenderTarget* target : s_renderTargets)
        {
            if (target == nullptr)
                continue;
            const RTCreateInfo& info = target->Info();
            append("    %s,", info.name.c_str());
            if (info.width != 0)
            {
                append(" color=%dx%d", info.width, info.height);
                if (info.depthType != 0)
                    append(" depth=%dx%d", info.width, info.height);
            }
            append("\n");
        }
    }
    // Each report covers only the frames since the previous one.
    s_accFrames = s_accDrawCalls = s_accPrimitives = s_accVertices = 0;
    // The count excludes the terminator and is at most size - 1.
    return std::min(written, int(size) - 1);
}

void GetRenderDeviceStats(int& callsPerFrame, int& kTrisPerFrame, int& kVertsPerFrame)
{
    // With no frames accumulated, all three results are 0.
    if (s_accFrames == 0)
    {
        callsPerFrame = kTrisPerFrame = kVertsPerFrame = 0;
        return;
    }
    const float frames = float(s_accFrames);
    // 6000 calls over 60 frames give 100 per frame.
    callsPerFrame = int(float(s_accDrawCalls) / frames);
    kTrisPerFrame = int(float(s_accPrimitives) / frames / 1024.0f);
    kVertsPerFrame = int(float(s_accVertices) / frames / 1024.0f);
}

HRESULT RenderDevice::__InternalCreateTexture(unsigned width, unsigned height, unsigned levels, unsigned usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                              void** shared, const char*, int)
{
    // Without a device the call fails and nothing is written to texture.
    if (s_pDevice == nullptr)
        return D3DERR_INVALIDCALL;
    return s_pDevice->CreateTexture(width, height, levels, usage, format, pool, texture,
                                    reinterpret_cast<HANDLE*>(shared));
}

HRESULT RenderDevice::__InternalCreateOffscreenPlainSurface(unsigned width, unsigned height, D3DFORMAT format,
                                                            D3DPOOL pool, IDirect3DSurface9** surface, void** shared,
                                                            const char*, int)
{
    if (s_pDevice == nullptr)
        return D3DERR_INVALIDCALL;
    return s_pDevice->CreateOffscreenPlainSurface(width, height, format, pool, surface,
                                                  reinterpret_cast<HANDLE*>(shared));
}

HRESULT RenderDevice::__InternalGetSurfaceLevel(IDirect3DTexture9* texture, unsigned level,
                                                IDirect3DSurface9** surface, const char*, int)
{
    if (s_pDevice == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    return texture->GetSurfaceLevel(level, surface);
}

} // namespace QV
