/*
 * Creates and recreates the Direct3D 9 colour and depth buffers of one render-target entry from
 * its description, and binds them to the device. Every buffer lives in the default pool, so
 * ClearDevResources drops them all before a device reset and RestoreDevResources rebuilds them
 * from m_info afterwards; the description constructor uses the same path to allocate at once. The
 * entry over the back buffer rebuilds only its depth. ResolveDepth, ReleaseDepth and
 * CreateMainDepth change the depth side of a target in place, and failed allocations are logged
 * with sizes and format names.
 */
#include "reRenderTarget.h"

#include "reDX9Error.h"
#include "reEngineLink.h"
#include "reDeviceInfo.h"
#include "reLogCategories.h"
#include "reRenderDeviceState.h"
#include "reRenderVars.h"
#include "reComRelease.h"

#include <cstdio>

namespace QV
{

// Indexed by the description's aaMode; entries 2 and 3 share a sample count and differ only in
// quality.
const AAMode s_aaModes[4] = {
    {D3DMULTISAMPLE_NONE, 0}, {D3DMULTISAMPLE_2_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 4}};

namespace
{
// Out-of-range modes fall back to entry 0, so aaMode 7 or -1 creates non-multisampled buffers.
const AAMode& ModeOf(int aaMode)
{
    return aaMode >= 0 && aaMode < 4 ? s_aaModes[aaMode] : s_aaModes[0];
}
} // namespace

// Formats not listed print as "unknown".
const char* RenderTargetFormatName(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_R32F: return "R32F";
    case D3DFMT_D16: return "D16";
    case D3DFMT_D24S8: return "D24S8";
    default: return "unknown";
    }
}

// Runs the pass-1 restore once and keeps its result for CreatedOk(); the base is flagged for pass
// 1 so the same restore runs again after each device reset.
RenderTarget::RenderTarget(const RTCreateInfo& info) : DeviceLostRestorer(RestorePass1), m_info(info)
{
    m_bCreatedOk = RestoreDevResources(1);
}

// Creates nothing: the back-buffer surface is adopted, marked allocated and created, and released
// by the destructor or by ClearDevResources.
RenderTarget::RenderTarget(IDirect3DSurface9* backBuffer, const RTCreateInfo& info)
    : DeviceLostRestorer(RestorePass1), m_info(info), m_pColorSurface(backBuffer), m_bBackBuffer(true),
      m_bAllocated(true), m_bCreatedOk(true)
{
}

RenderTarget::~RenderTarget()
{
    ReleaseAndNull(m_pColorSurface);
    ReleaseAndNull(m_pColorTexture);
    ReleaseAndNull(m_pDepthSurface);
    ReleaseAndNull(m_pDepthTexture);
}

// Called before the hardware reset; IsAllocated and IsValid then read false until
// RestoreDevResources runs.
void RenderTarget::ClearDevResources()
{
    ReleaseAndNull(m_pColorSurface);
    ReleaseAndNull(m_pColorTexture);
    ReleaseAndNull(m_pDepthSurface);
    ReleaseAndNull(m_pDepthTexture);
    m_bAllocated = false;
}

// Depth comes first: depthType 1 makes a depth texture and takes either its level 0 or, when
// anti-aliased, a separate multisampled D24S8 surface; depthType 2 makes a standalone
// depth-stencil surface with discard enabled; other types make no depth. Without a device the
// result is an invalid call, which is logged below.
bool RenderTarget::RestoreDevResources(unsigned)
{
    IDirect3DDevice9* device = DeviceState::s_pDevice;
    if (Vars::EvictManagedAtCreate)
        RenderDevice::EvictManagedResources();
    const AAMode& mode = ModeOf(m_info.aaMode);
    HRESULT result = device != nullptr ? D3D_OK : D3DERR_INVALIDCALL;

    if (device != nullptr && m_info.depthType == 1)
    {
        result = device->CreateTexture(UINT(m_info.width), UINT(m_info.height), 1, D3DUSAGE_DEPTHSTENCIL,
                                       m_info.depthFormat, D3DPOOL_DEFAULT, &m_pDepthTexture, nullptr);
        if (result >= 0)
        {
            if (m_info.aaMode != 0)
                result = device->CreateDepthStencilSurface(UINT(m_info.width), UINT(m_info.height), D3DFMT_D24S8,
                                                           mode.type, mode.quality, FALSE, &m_pDepthSurface,
                                                           nullptr);
            else
                result = m_pDepthTexture->GetSurfaceLevel(0, &m_pDepthSurface);
        }
    }
    else if (device != nullptr && m_info.depthType == 2)
        result = device->CreateDepthStencilSurface(UINT(m_info.width), UINT(m_info.height), m_info.depthFormat,
                                                   mode.type, mode.quality, TRUE, &m_pDepthSurface, nullptr);

    // The back-buffer entry keeps its adopted colour surface and reports success whatever the
    // depth result.
    if (m_bBackBuffer)
        return true;

    if (result >= 0)
    {
        // Colour is made only if depth succeeded: type 1 a render-target texture, type 2 a
        // multisampled render-target surface, other types none.
        if (m_info.colorType == 1)
            result = device->CreateTexture(UINT(m_info.width), UINT(m_info.height), 1, D3DUSAGE_RENDERTARGET,
                                           m_info.colorFormat, D3DPOOL_DEFAULT, &m_pColorTexture, nullptr);
        else if (m_info.colorType == 2)
            result = device->CreateRenderTarget(UINT(m_info.width), UINT(m_info.height), m_info.colorFormat,
                                                mode.type, mode.quality, FALSE, &m_pColorSurface, nullptr);
    }
    // New buffers hold undefined contents, so the target reads as invalid until SetValid;
    // allocation is marked whatever the result, and the return value carries success.
    m_bValid = false;
    m_bAllocated = true;
    if (result >= 0)
        return true;

    char depthLine[128] = "";
    // The depth size and format are added to the message only for targets that have depth.
    if (m_info.depthType != 0)
        std::snprintf(depthLine, sizeof(depthLine), "    %d x %d x %s\n", m_info.width, m_info.height,
                      RenderTargetFormatName(m_info.depthFormat));
    DX9Error(result, "failed to allocate render target '%s':\n\t%d x %d x %s\n%s", m_info.name.c_str(),
             m_info.width, m_info.height, RenderTargetFormatName(m_info.colorFormat), depthLine);
    return false;
}

// The mask argument is not used. Binds the depth surface, or none for depthType 0, and colour slot
// 0; the texture's level 0 is released at once because the device holds its own reference while it
// is bound. A missing colour buffer leaves the previous colour target bound.
void RenderTarget::Activate(RenderDevice::TRTBufferMask)
{
    IDirect3DDevice9* device = DeviceState::s_pDevice;
    if (device == nullptr)
        return;
    device->SetDepthStencilSurface(m_info.depthType != 0 ? m_pDepthSurface : nullptr);
    if (m_info.colorType == 1 && m_pColorTexture != nullptr)
    {
        IDirect3DSurface9* level = nullptr;
        if (m_pColorTexture->GetSurfaceLevel(0, &level) >= 0 && level != nullptr)
        {
            device->SetRenderTarget(0, level);
            level->Release();
        }
    }
    else if (m_info.colorType == 2 && m_pColorSurface != nullptr)
        device->SetRenderTarget(0, m_pColorSurface);
}

// Runs only for a depth texture that is multisampled or of format kFormatDF24, and only when the
// device info reports resolve type 2.
void RenderTarget::ResolveDepth()
{
    IDirect3DDevice9* device = DeviceState::s_pDevice;
    if (device == nullptr || m_info.depthType != 1 || m_pDepthTexture == nullptr)
        return;
    if (m_info.aaMode == 0 && m_info.depthFormat != kFormatDF24)
        return;
    if (DeviceInfo::GetAAResolveType() != 2)
        return;
    // Binds this target, then draws one point from a 16-byte vertex with depth testing and colour
    // writes off and the depth texture on stage 0; depth and all four colour channels (mask 15)
    // are enabled again afterwards.
    Activate(RenderDevice::TRTBufferMask(3));
    if (IDirect3DVertexDeclaration9* declaration = RenderDevice::AllocQuadVD())
        device->SetVertexDeclaration(declaration);
    const bool pass = GetEngineLink().BeginCopyShaderPass();
    device->SetTexture(0, m_pDepthTexture);
    device->SetRenderState(D3DRS_POINTSIZE, 0);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    const float point[4] = {0, 0, 0, 0};
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, 16);
    if (pass)
        GetEngineLink().EndCopyShaderPass();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // This point size asks the Direct3D layer to resolve the multisampled depth into the depth texture.
    device->SetRenderState(D3DRS_POINTSIZE, 0x7FA05000);
}

// Setting depthType to 0 keeps later restores from recreating the depth.
void RenderTarget::ReleaseDepth()
{
    ReleaseAndNull(m_pDepthSurface);
    ReleaseAndNull(m_pDepthTexture);
    m_info.depthType = 0;
}

// D24S8 gets a standalone surface (depthType 2); any other format gets a one-level depth texture
// whose level 0 is the surface (depthType 1). On failure both are dropped and depthType returns to
// 0, while depthFormat keeps the requested format.
bool RenderTarget::CreateMainDepth(D3DFORMAT format)
{
    IDirect3DDevice9* device = DeviceState::s_pDevice;
    if (device == nullptr)
        return false;
    HRESULT result;
    if (format == D3DFMT_D24S8)
    {
        result = device->CreateDepthStencilSurface(UINT(m_info.width), UINT(m_info.height), D3DFMT_D24S8,
                                                   D3DMULTISAMPLE_NONE, 0, TRUE, &m_pDepthSurface, nullptr);
        m_info.depthType = 2;
    }
    else
    {
        result = device->CreateTexture(UINT(m_info.width), UINT(m_info.height), 1, D3DUSAGE_DEPTHSTENCIL, format,
                                       D3DPOOL_DEFAULT, &m_pDepthTexture, nullptr);
        if (result >= 0)
            result = m_pDepthTexture->GetSurfaceLevel(0, &m_pDepthSurface);
        m_info.depthType = 1;
    }
    m_info.depthFormat = format;
    if (result < 0)
    {
        ReleaseAndNull(m_pDepthSurface);
        ReleaseAndNull(m_pDepthTexture);
        m_info.depthType = 0;
        DX9Error(result, "failed to allocate the main depth buffer:\n\t%d x %d x %s\n", m_info.width, m_info.height,
                 RenderTargetFormatName(format));
        return false;
    }
    return true;
}

} // namespace QV
