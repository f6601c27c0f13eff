/*
 * Wraps a sampler description as two 3D-layer sampler objects, built once at construction: index 0
 * without comparison and index 1 with it. Both come from ConvertDesc, which reads the Direct3D 11
 * filter bit fields and routes address and compare modes through the shared mapping also used for
 * shader translation. Both samplers are created and destroyed under the device lock.
 */
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/Shared/TvnD3D1xSamplerStateMapping.h"

#include <cstring>

TvnD3D1xSamplerState::TvnD3D1xSamplerState(TvnD3D1xDevice& device, const D3D1x_SAMPLER_DESC& desc, bool isDefault)
    : TvnD3D1xDeviceChild(device, isDefault, false)
{
    // The description is copied before creating the samplers because ConvertDesc reads from the
    // member.
    std::memcpy(&mDesc, &desc, sizeof(mDesc));
    Vodir3DDevice* device3D = device.GetVodir3DDevice();
    Vodir3DDeviceStLock lock(*this);
    mStates[0] = device3D->CreateSamplerState(ConvertDesc(mDesc, false));
    mStates[1] = device3D->CreateSamplerState(ConvertDesc(mDesc, true));
}

TvnD3D1xSamplerState::~TvnD3D1xSamplerState()
{
    Vodir3DDeviceStLock lock(*this);
    for (auto& state : mStates)
        state.reset();
}

void TvnD3D1xSamplerState::GetDesc(D3D1x_SAMPLER_DESC* desc) const
{
    if (desc != nullptr)
        std::memcpy(desc, &mDesc, sizeof(mDesc));
}

Vodir3DSamplerDesc TvnD3D1xSamplerState::ConvertDesc(const D3D1x_SAMPLER_DESC& desc, bool comparison)
{
    // Every field, the named padding included, starts at zero.
    Vodir3DSamplerDesc out;
    for (unsigned i = 0; i < 4; ++i)
        out.borderColor[i] = desc.BorderColor[i];
    // Each two-bit filter field selects linear only when it equals 1. For example, Filter 0x15
    // makes minification, magnification and mip filtering all linear, while 0x14 keeps mip
    // filtering point.
    out.minFilter = (desc.Filter & 0x30) == 0x10 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.mipFilter = (desc.Filter & 0x3) == 0x1 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.magFilter = (desc.Filter & 0xC) == 0x4 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.addressU = Vodir3D::Address(GetAddressMode(desc.AddressU));
    out.addressV = Vodir3D::Address(GetAddressMode(desc.AddressV));
    out.addressW = Vodir3D::Address(GetAddressMode(desc.AddressW));
    out.minLOD = desc.MinLOD;
    out.maxLOD = desc.MaxLOD;
    out.mipLODBias = desc.MipLODBias;
    // Set from the caller's choice, not from the filter's comparison bits; the caller picks which
    // of the two samplers to bind.
    out.compareEnable = comparison ? 1 : 0;
    out.compareFunction = GetCompareFunc(desc.ComparisonFunc);
    // Anisotropy is honoured only for the anisotropic filter 0x55, comparison bit ignored through
    // the 0x7F mask; any other filter forces 1.0.
    out.maxAnisotropy = (desc.Filter & 0x7F) == 0x55 ? float(desc.MaxAnisotropy) : 1.0f;
    out.srgbTexture = 1;
    return out;
}

uint32_t TvnD3D1xSamplerState::GetAddressMode(D3D1x_TEXTURE_ADDRESS_MODE mode)
{
    return TvnD3D1xSamplerStateMapping::GetAddressMode(uint32_t(mode));
}

uint32_t TvnD3D1xSamplerState::GetCompareFunc(D3D1x_COMPARISON_FUNC func)
{
    return TvnD3D1xSamplerStateMapping::GetCompareFunc(uint32_t(func));
}

bool TvnD3D1xSamplerState::IsBound(TvnD3D1xDeviceContext* context) const
{
    return context != nullptr && context->HasBound(this);
}
