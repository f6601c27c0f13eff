// The capability queries of the device core.
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnD3DFeatureLevel.h"

#include <algorithm>
#include <cstring>

namespace
{
// Vodir3D::ResourceBinding bits of HasFormatCap.
constexpr uint32_t kBindingSampled = 0x1;
constexpr uint32_t kBindingStorageWrite = 0x2;
constexpr uint32_t kBindingDepthStencil = 0x4;
constexpr uint32_t kBindingRenderTarget = 0x8;

// Bits of D3D11_FORMAT_SUPPORT; the last two are bits of D3D11_FORMAT_SUPPORT2.
constexpr UINT kSupportShaderSample = 0x200;
constexpr UINT kSupportRenderTarget = 0x4000;
constexpr UINT kSupportDepthStencil = 0x10000;
constexpr UINT kSupportMultisampleResolve = 0x40000;
constexpr UINT kSupportMultisampleRenderTarget = 0x200000;
constexpr UINT kSupportMultisampleLoad = 0x400000;
constexpr UINT kSupportShaderGather = 0x800000;
constexpr UINT kSupportTypedUAV = 0x2000000;
constexpr UINT kSupport2UAVTypedLoad = 0x40;
constexpr UINT kSupport2UAVTypedStore = 0x80;
} // namespace

HRESULT TvnD3D1xDevice::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    if (support == nullptr)
        return E_INVALIDARG;
    *support = TvnDXGI::GetFormatSupport(format);
    // The result depends only on the DXGI table: a format with no table support returns E_FAIL
    // even if bits are added below.
    const HRESULT result = *support == 0 ? E_FAIL : S_OK;

    const Vodir3D::Format k3d = TvnDXGI::GetVodir3DFormat(format);
    // Compressed and typeless formats are returned with the table bits unrefined.
    if (Vodir3DPixelFormat::IsCompressedFormat(k3d) || Vodir3DPixelFormat::IsTypelessFormat(k3d))
        return result;
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return result;

    const bool renderable = device->HasRenderbufferSupport(k3d, 0);
    // Renderability sets exactly one of the depth-stencil and render-target bits and clears the
    // other; e.g. a renderable depth format gets the depth-stencil bit and loses the render-target
    // bit.
    if (Vodir3DPixelFormat::IsDepthOrStencilFormat(k3d))
    {
        *support = renderable ? (*support | kSupportDepthStencil) : (*support & ~kSupportDepthStencil);
        *support &= ~kSupportRenderTarget;
    }
    else
    {
        *support = renderable ? (*support | kSupportRenderTarget) : (*support & ~kSupportRenderTarget);
        *support &= ~kSupportDepthStencil;
    }

    // The limit at index 3 bounds the sample counts tried; below 2 the loop does not run, and all
    // three multisample bits are cleared.
    const int maxSamples = device->GetCapLimits()[3];
    bool multisampled = false;
    for (int count = 2; count <= maxSamples; ++count)
    {
        if (device->HasRenderbufferSupport(k3d, unsigned(count)))
        {
            multisampled = true;
            break;
        }
    }
    // One supported count suffices: with a limit of 8 and support at 4 the render-target bit is
    // set, and the table's resolve and load bits are kept.
    if (multisampled)
        *support |= kSupportMultisampleRenderTarget;
    else
        *support &= ~(kSupportMultisampleResolve | kSupportMultisampleRenderTarget | kSupportMultisampleLoad);

    // The typed UAV bit is cleared when the format cannot be bound for storage writes.
    if (!device->HasFormatCap(k3d, kBindingStorageWrite))
        *support &= ~kSupportTypedUAV;
    return result;
}

HRESULT TvnD3D1xDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT,
                                                      UINT* numQualityLevels)
{
    const auto answer = [&](HRESULT result)
    {
        // Reports one quality level only on success with a non-zero sample count, and 0 otherwise.
        if (numQualityLevels != nullptr)
            *numQualityLevels = result == S_OK && sampleCount != 0 ? 1 : 0;
        return result;
    };

    Vodir3D::Format k3d = TvnDXGI::GetVodir3DFormat(format);
    if (Vodir3DPixelFormat::IsCompressedFormat(k3d))
        return answer(E_FAIL);
    // A sample count of 0 succeeds with zero quality levels.
    if (sampleCount == 0)
        return answer(S_OK);
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr || sampleCount > UINT(std::max(0, device->GetCapLimits()[3])))
        return answer(E_FAIL);
    // Typeless formats are checked through their sole typed format.
    if (Vodir3DPixelFormat::IsTypelessFormat(k3d))
        k3d = Vodir3DPixelFormat::GetExclusiveTypedFormat(k3d);

    const int32_t limit = TvnD3DConfigRegistry::GetInteger("MaxMSAASample");
    // A limit of 0 means no limit; with a limit of 4, a request for 8 samples fails.
    const bool over = limit != 0 && UINT(limit) < sampleCount;
    const bool floatRGBA = k3d == TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R16G16B16A16_FLOAT) ||
                           k3d == TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32G32B32A32_FLOAT);
    if (over || (floatRGBA && TvnD3DConfigRegistry::GetBoolean("DisableARGBFloatMSAA")))
        return answer(E_FAIL);
    return answer(device->HasRenderbufferSupport(k3d, sampleCount) ? S_OK : E_FAIL);
}

void TvnD3D1xDevice::CheckCounterInfo(D3D1x_COUNTER_INFO* info)
{
    // Reports no counters: every field is zero.
    if (info == nullptr)
        return;
    info->LastDeviceDependentCounter = D3D11_COUNTER(0);
    info->NumSimultaneousCounters = 0;
    info->NumDetectableParallelUnits = 0;
}

HRESULT TvnD3D1xDevice::CheckFeatureSupport(D3D1x_FEATURE feature, void* data, UINT size)
{
    if (data == nullptr)
        return E_INVALIDARG;
    switch (feature)
    {
    case D3D1x_FEATURE_THREADING:
    {
        // Each record must match its expected size exactly, or the call fails with E_INVALIDARG.
        if (size != sizeof(D3D11_FEATURE_DATA_THREADING))
            return E_INVALIDARG;
        auto* threading = static_cast<D3D11_FEATURE_DATA_THREADING*>(data);
        threading->DriverConcurrentCreates = TRUE;
        // Follows the single-threaded flag or the EnableD3D11DeferredContexts override.
        threading->DriverCommandLists = mDeferredContextsEnabled ? TRUE : FALSE;
        return S_OK;
    }
    case D3D1x_FEATURE_D3D10_X_HARDWARE_OPTIONS:
    {
        if (size != sizeof(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS))
            return E_INVALIDARG;
        const Vodir3DDevice& device = *GetVodir3DDevice();
        // Feature level 11_0 suffices on its own; 10_0 also needs capability bit 37.
        const bool compute = TvnD3D::IsFeatureLevelSupported(device, D3D_FEATURE_LEVEL_11_0) ||
                             (TvnD3D::IsFeatureLevelSupported(device, D3D_FEATURE_LEVEL_10_0) &&
                              device.GetCapBits().test(37));
        static_cast<D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS*>(data)
            ->ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x = compute ? TRUE : FALSE;
        return S_OK;
    }
    case D3D1x_FEATURE_FORMAT_SUPPORT:
    {
        if (size != sizeof(D3D1x_FEATURE_DATA_FORMAT_SUPPORT))
            return E_INVALIDARG;
        auto* record = static_cast<D3D1x_FEATURE_DATA_FORMAT_SUPPORT*>(data);
        // Cleared first, so a format with no capability still returns S_OK with both fields at 0.
        record->OutFormatSupport = 0;
        record->OutFormatSupport2 = 0;
        const Vodir3DDevice& device = *GetVodir3DDevice();
        const Vodir3D::Format k3d = TvnDXGI::GetVodir3DFormat(record->InFormat);
        if (device.HasFormatCap(k3d, kBindingSampled))
        {
            record->OutFormatSupport |= kSupportShaderSample | kSupportShaderGather;
            // Typed UAV load is reported only for the three single-channel 32-bit formats, and
            // only when they can be sampled.
            if (k3d == TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32_FLOAT) ||
                k3d == TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32_UINT) ||
                k3d == TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32_SINT))
                record->OutFormatSupport2 |= kSupport2UAVTypedLoad;
        }
        if (device.HasFormatCap(k3d, kBindingStorageWrite))
        {
            record->OutFormatSupport |= kSupportTypedUAV;
            record->OutFormatSupport2 |= kSupport2UAVTypedStore;
        }
        if (device.HasFormatCap(k3d, kBindingRenderTarget))
            record->OutFormatSupport |= kSupportRenderTarget;
        if (device.HasFormatCap(k3d, kBindingDepthStencil))
            record->OutFormatSupport |= kSupportDepthStencil;
        return S_OK;
    }
    default:
        // Any feature not handled above returns E_INVALIDARG.
        return E_INVALIDARG;
    }
}
