// The render engine's water targets: reflection (with its blurred small copy), refraction and linear depth,
// kept at the gameplay target's size and handed to the water through WaterTargets.

#include "reEngine.h"

#include "qvTerrainWater.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShellLink.h"

#include <algorithm>

namespace QV
{

namespace
{

// Only indices above zero are live targets. The index ends at -1 either way, so a second call
// releases nothing.
void ReleaseTarget(int& index)
{
    if (index > 0)
        RenderDevice::ReleaseRenderTarget(index);
    index = -1;
}

// Null for an absent target, so index -1 is never passed to the device.
IDirect3DTexture9* TargetTexture(int index)
{
    return index > 0 ? RenderDevice::GetRenderTargetTexture(index) : nullptr;
}

// Both outputs are zeroed before the query, so callers start from 0 whatever the query writes.
void TargetSize(int index, int& width, int& height)
{
    width = height = 0;
    RenderDevice::GetRenderTargetDims(index, width, height);
}

// Takes no arguments, so it reaches the engine through g_pRenderEngine and does nothing while that
// is null.
void CleanLinearDepth()
{
    if (g_pRenderEngine != nullptr)
        g_pRenderEngine->ReleaseLinearDepthTexture();
}

} // namespace

// Each getter maps its stored target index to a texture, null when the target is absent.
IDirect3DTexture9* Engine::GetBigWaterReflectionTexture() const { return TargetTexture(m_reflectionTarget); }
IDirect3DTexture9* Engine::GetWaterReflectionTexture() const { return TargetTexture(m_reflectionSmallTarget); }
IDirect3DTexture9* Engine::GetWaterRefractionTexture() const { return TargetTexture(m_refractionTarget); }

void Engine::UpdateBillboardDistanceModifier()
{
    int w = 0, h = 0;
    // Uses the low-resolution target's size only when the shell asks for low resolution in
    // gameplay and that target exists; otherwise it uses the main target's size.
    if (GetShellLink().UseLowResForGameplay() && m_lowResTarget > 0)
        RenderDevice::GetRenderTargetDims(m_lowResTarget, w, h);
    else
        TargetSize(RenderDevice::GetMainRenderTargetIndex(), w, h);
    // Scales the configured modifier by the height relative to 768 lines; e.g. modifier 2 at 1080
    // lines gives 2 * 1080 / 768 = 2.8125, and a height of 0 gives 0.
    m_billboardDistanceFactor = float(RenderConfig::BillboardDistanceModifier) * float(h) * (1.0f / 768.0f);
}

void Engine::ReallocReflection()
{
    int w = 0, h = 0;
    TargetSize(GameplayTarget(), w, h);
    // With reflection off, all three reflection targets are released.
    if (RenderConfig::WaterReflection == 0)
    {
        ReleaseTarget(m_reflectionTempTarget);
        ReleaseTarget(m_reflectionSmallTarget);
        ReleaseTarget(m_reflectionTarget);
    }
    else
    {
        int rw = 0, rh = 0;
        // Turns the configured size and the gameplay size into the reflection target's width and
        // height.
        ReflectionTargetSize(int(RenderConfig::ReflectionRenderTargetSize), w, h, rw, rh);
        if (m_reflectionTarget > 0)
        {
            int cw = 0, ch = 0;
            RenderDevice::GetRenderTargetDims(m_reflectionTarget, cw, ch);
            // Any size change rebuilds all three targets, because the small and temp copies are
            // derived from the main one.
            if (cw != rw || ch != rh)
            {
                ReleaseTarget(m_reflectionTempTarget);
                ReleaseTarget(m_reflectionSmallTarget);
                ReleaseTarget(m_reflectionTarget);
            }
        }
        // Creation runs only when no target exists (fresh or just released) and the derived size
        // is positive; a zero size leaves reflection absent.
        if (m_reflectionTarget <= 0 && rw > 0 && rh > 0)
        {
            RenderDevice::RTCreateInfo info;
            info.SetSize(rw, rh);
            info.colorType = 1;
            info.colorFormat = D3DFMT_R5G6B5;
            info.depthType = 2;
            // Depth uses the main target's depth format.
            info.depthFormat = RenderDevice::GetMainRenderTargetDepthFormat();
            info.reserved = 22;
            info.name = YOK::StrID("reflection");
            m_reflectionTarget = RenderDevice::CreateRenderTarget(info);
            RenderDevice::RTCreateInfo small = info;
            // Each side is a quarter of the main target, at least 1 pixel; e.g. 1024x512 gives
            // 256x128, and 2x3 gives 1x1.
            small.SetSize(std::max(1, rw / 4), std::max(1, rh / 4));
            small.depthType = 0;
            small.name = YOK::StrID("reflection_small");
            // Each later target is made only if the one before it succeeded, so one failure leaves
            // the rest at -1.
            m_reflectionSmallTarget = m_reflectionTarget > 0 ? RenderDevice::CreateRenderTarget(small) : -1;
            small.name = YOK::StrID("reflection_small (temp)");
            // The temp target reuses the small target's description and differs only in name.
            m_reflectionTempTarget = m_reflectionSmallTarget > 0 ? RenderDevice::CreateRenderTarget(small) : -1;
        }
    }
    // Published on every call, so the water sees null after a release or a failed creation.
    WaterTargets::reflection = GetWaterReflectionTexture();
}

void Engine::ReallocRefraction()
{
    if (RenderConfig::WaterRefraction == 0)
        ReleaseTarget(m_refractionTarget);
    else
    {
        int w = 0, h = 0;
        TargetSize(GameplayTarget(), w, h);
        const int s = RenderConfig::RefractionRenderTargetSize;
        // The size is the configured percentage of the gameplay size, multiplied in 64 bits before
        // dividing; e.g. 50 at 1280x720 gives 640x360.
        const int rw = int(int64_t(s) * w / 100), rh = int(int64_t(s) * h / 100);
        if (m_refractionTarget > 0)
        {
            int cw = 0, ch = 0;
            RenderDevice::GetRenderTargetDims(m_refractionTarget, cw, ch);
            // Only a width change rebuilds the target; a change in height alone keeps the old one.
            if (cw != rw)
                ReleaseTarget(m_refractionTarget);
        }
        if (m_refractionTarget <= 0 && rw > 0 && rh > 0)
        {
            RenderDevice::RTCreateInfo info;
            info.SetSize(rw, rh);
            info.colorType = 1;
            info.colorFormat = D3DFMT_R5G6B5;
            info.depthType = 0;
            info.name = YOK::StrID("refraction");
            m_refractionTarget = RenderDevice::CreateRenderTarget(info);
        }
    }
    WaterTargets::refraction = GetWaterRefractionTexture();
}

void Engine::ReallocLinearDepth()
{
    const int gameplay = GameplayTarget();
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // Linear depth needs a device and a depth texture on the gameplay target; without either, any
    // existing texture is released.
    if (device == nullptr || RenderDevice::GetRenderTargetDepthTexture(gameplay) == nullptr)
        ReleaseLinearDepthTexture();
    else
    {
        int w = 0, h = 0;
        TargetSize(gameplay, w, h);
        if (m_pLinearDepth != nullptr)
        {
            D3DSURFACE_DESC desc{};
            // A failed description query or a size mismatch discards the texture, so it is rebuilt
            // at the current size.
            if (m_pLinearDepth->GetLevelDesc(0, &desc) < 0 || int(desc.Width) != w || int(desc.Height) != h)
                ReleaseLinearDepthTexture();
        }
        if (m_pLinearDepth == nullptr && w > 0 && h > 0)
        {
            // A single-level R32F render target in the DEFAULT pool, which a device reset requires
            // released, hence the cleaner registered below.
            if (RenderDevice::__InternalCreateTexture(unsigned(w), unsigned(h), 1, D3DUSAGE_RENDERTARGET,
                                                      D3DFMT_R32F, D3DPOOL_DEFAULT, &m_pLinearDepth, nullptr,
                                                      __FILE__, __LINE__) < 0)
                m_pLinearDepth = nullptr;
            else
            {
                // Unregistering before registering keeps repeated rebuilds from adding the cleaner
                // twice.
                RenderDevice::UnregisterDeviceCleaner(&CleanLinearDepth);
                RenderDevice::RegisterDeviceCleaner(&CleanLinearDepth);
            }
        }
    }
    WaterTargets::linearDepth = m_pLinearDepth;
}

void Engine::ReleaseLinearDepthTexture()
{
    // The deleted-texture notice goes out only when this Release drops the last reference.
    if (m_pLinearDepth != nullptr && m_pLinearDepth->Release() == 0)
        RenderDevice::__InternalTextureDeleted(m_pLinearDepth);
    m_pLinearDepth = nullptr;
    // The water's pointer is cleared too, so it never keeps the released texture.
    WaterTargets::linearDepth = nullptr;
}

void Engine::ReleaseWaterTargets()
{
    ReleaseTarget(m_reflectionTempTarget);
    ReleaseTarget(m_reflectionSmallTarget);
    ReleaseTarget(m_reflectionTarget);
    ReleaseTarget(m_refractionTarget);
    ReleaseLinearDepthTexture();
    // The cleaner is removed as well, since no linear depth remains to clean.
    RenderDevice::UnregisterDeviceCleaner(&CleanLinearDepth);
    WaterTargets::reflection = nullptr;
    WaterTargets::refraction = nullptr;
}

} // namespace QV
