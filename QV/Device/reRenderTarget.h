#pragma once

// One entry of the render device's target table: colour and depth buffers made from a description, released
// and recreated across a device reset (first pass).

#include "reDeviceLostRestorer.h"
#include "reRenderDevice.h"

namespace QV
{

class RenderTarget final : public DeviceLostRestorer
{
  public:
    using RTCreateInfo = RenderDevice::RTCreateInfo;

    // Allocates at once; check IsAllocated() and RestoredOk() afterwards.
    explicit RenderTarget(const RTCreateInfo& info);
    // Entry 0 over the device's back buffer (one reference taken over).
    RenderTarget(IDirect3DSurface9* backBuffer, const RTCreateInfo& info);
    ~RenderTarget();

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;

    void Activate(RenderDevice::TRTBufferMask mask);
    void ResolveDepth();

    RTCreateInfo& Info() { return m_info; }
    const RTCreateInfo& Info() const { return m_info; }
    IDirect3DTexture9* ColorTexture() const { return m_pColorTexture; }
    IDirect3DSurface9* ColorSurface() const { return m_pColorSurface; }
    IDirect3DTexture9* DepthTexture() const { return m_pDepthTexture; }
    IDirect3DSurface9* DepthSurface() const { return m_pDepthSurface; }
    bool IsBackBuffer() const { return m_bBackBuffer; }
    bool IsAllocated() const { return m_bAllocated; }
    bool IsValid() const { return m_bValid && m_bAllocated; }
    void SetValid() { m_bValid = true; }
    bool CreatedOk() const { return m_bCreatedOk; }

    // Drops the depth buffers of entry 0 (the scene then has its own target).
    void ReleaseDepth();
    // Gives entry 0 a depth buffer of the main depth format at its size.
    bool CreateMainDepth(D3DFORMAT format);

  private:
    RTCreateInfo m_info;
    IDirect3DTexture9* m_pColorTexture = nullptr;
    IDirect3DSurface9* m_pColorSurface = nullptr;
    IDirect3DTexture9* m_pDepthTexture = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    bool m_bValid = false;
    bool m_bBackBuffer = false;
    bool m_bAllocated = false;
    bool m_bCreatedOk = false;
};

// Name of a format in the target messages.
const char* RenderTargetFormatName(D3DFORMAT format);

} // namespace QV
