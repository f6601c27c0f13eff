/*
 * Wraps a rasterizer state: it keeps the unified description and the 3D-layer state made from it.
 * The constructor converts the description and creates the state under the device state lock. The
 * destructor releases that state under the same lock, and Apply makes it current on the 3D device.
 */
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <cstring>

TvnD3D1xRasterizerState::TvnD3D1xRasterizerState(TvnD3D1xDevice& device, const D3D1x_RASTERIZER_DESC& desc,
                                                 bool isDefault)
    : TvnD3D1xDeviceChild(device, isDefault, false)
{
    // The description is copied byte for byte, so GetDesc returns exactly what the caller passed.
    std::memcpy(&mDesc, &desc, sizeof(mDesc));
    Vodir3DDevice* device3D = device.GetVodir3DDevice();
    const Vodir3DRasterizerDesc converted = ConvertDesc(mDesc, *device3D, device.GetFeatureLevel());
    Vodir3DDeviceStLock lock(*this);
    mState = device3D->CreateRasterizerState(converted);
}

TvnD3D1xRasterizerState::~TvnD3D1xRasterizerState()
{
    Vodir3DDeviceStLock lock(*this);
    mState.reset();
}

void TvnD3D1xRasterizerState::GetDesc(D3D1x_RASTERIZER_DESC* desc) const
{
    if (desc != nullptr)
        std::memcpy(desc, &mDesc, sizeof(mDesc));
}

void TvnD3D1xRasterizerState::Apply() const
{
    GetDevice().GetVodir3DDevice()->SetRasterizerState(mState.get());
}

Vodir3DRasterizerDesc TvnD3D1xRasterizerState::ConvertDesc(const D3D1x_RASTERIZER_DESC& desc,
                                                           const Vodir3DDevice& device, D3D_FEATURE_LEVEL level)
{
    // Every field, the named padding included, starts at zero.
    Vodir3DRasterizerDesc out;
    const bool counterClockwise = desc.FrontCounterClockwise != 0;
    // On a device whose coordinate system is 0 the winding flag is inverted. Example:
    // FrontCounterClockwise set there gives frontCounterClockwise false.
    out.frontCounterClockwise = device.GetCoordinateSystem() != 0 ? counterClockwise : !counterClockwise;
    out.fillMode = desc.FillMode == D3D11_FILL_WIREFRAME ? Vodir3D::FillMode::Wireframe : Vodir3D::FillMode::Solid;
    // Back culling maps to 2, front to 1, and anything else to 0.
    out.cullMode = desc.CullMode == D3D11_CULL_BACK ? 2 : desc.CullMode == D3D11_CULL_FRONT ? 1 : 0;
    out.scissorEnable = desc.ScissorEnable != 0;
    // The clamp flag is the inverse of DepthClipEnable.
    out.depthClampEnable = desc.DepthClipEnable == 0;
    out.depthBias = float(desc.DepthBias);
    out.slopeScaledDepthBias = desc.SlopeScaledDepthBias;
    out.depthBiasClamp = desc.DepthBiasClamp;
    // Example: level 10_0 is 0xA000, which is not above 0xA0FF, so the description's
    // MultisampleEnable is used.
    out.multisampleEnable = unsigned(level) > 0xA0FF ? 1 : desc.MultisampleEnable != 0;
    out.antialiasedLineEnable = desc.AntialiasedLineEnable != 0;
    out.forcedSampleCount = desc.ForcedSampleCount;
    return out;
}

bool TvnD3D1xRasterizerState::IsBound(TvnD3D1xDeviceContext* context) const
{
    return context != nullptr && context->HasBound(this);
}
