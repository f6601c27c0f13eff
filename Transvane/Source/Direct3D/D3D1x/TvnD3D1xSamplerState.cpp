#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <cstring>

namespace
{
// The address and compare mappings of the state's published statics, which live with the shader
// translator's sampler code; kept here so that the state conversion does not wait for it.
uint32_t AddressMode(uint32_t mode)
{
    switch (mode)
    {
    case 2: // MIRROR
        return 2;
    case 3: // CLAMP
        return 1;
    case 4: // BORDER
        return 4;
    case 5: // MIRROR_ONCE
        return 3;
    default: // WRAP and invalid values repeat
        return 0;
    }
}

uint32_t CompareFunc(uint32_t func)
{
    return func >= 2 && func <= 8 ? func - 1 : 0;
}
} // namespace

TvnD3D1xSamplerState::TvnD3D1xSamplerState(TvnD3D1xDevice& device, const D3D1x_SAMPLER_DESC& desc, bool isDefault)
    : TvnD3D1xDeviceChild(device, isDefault, false)
{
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
    out.minFilter = (desc.Filter & 0x30) == 0x10 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.mipFilter = (desc.Filter & 0x3) == 0x1 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.magFilter = (desc.Filter & 0xC) == 0x4 ? Vodir3D::Filter::Linear : Vodir3D::Filter::Point;
    out.addressU = Vodir3D::Address(AddressMode(desc.AddressU));
    out.addressV = Vodir3D::Address(AddressMode(desc.AddressV));
    out.addressW = Vodir3D::Address(AddressMode(desc.AddressW));
    out.minLOD = desc.MinLOD;
    out.maxLOD = desc.MaxLOD;
    out.mipLODBias = desc.MipLODBias;
    out.compareEnable = comparison ? 1 : 0;
    out.compareFunction = CompareFunc(desc.ComparisonFunc);
    out.maxAnisotropy = (desc.Filter & 0x7F) == 0x55 ? float(desc.MaxAnisotropy) : 1.0f;
    out.srgbTexture = 1;
    return out;
}
