/*
 * Builds the rasterizer, depth-stencil, blend and sampler state objects and vertex arrays from
 * their descriptions, each keeping its own copy of the description. The rasterizer, depth-stencil,
 * blend and vertex-array destructors first check that the device is still alive and still holds
 * this object as its current one. If it does, they call the backend's set hook with null and then
 * clear the device's recorded binding, so the device never keeps a pointer to a destroyed state.
 */
#include "Device/Vodir3DStates.h"

#include "Device/Vodir3DDescription.h"
#include "Device/Vodir3DDevice.h"

#include <exception>

namespace
{
// An exception leaving a backend hook while a state dies ends the process.
template <typename Function> void CallHook(Function&& function)
{
    try
    {
        function();
    }
    catch (...)
    {
        std::terminate();
    }
}
} // namespace

Vodir3DRasterizerState::Vodir3DRasterizerState(Vodir3DDevice& device, const Vodir3DRasterizerDesc& desc)
    : Vodir3DResource(device, Vodir3D::ResourceType::None), mDesc(desc)
{
}

Vodir3DRasterizerState::~Vodir3DRasterizerState()
{
    Vodir3DDevice& device = GetDevice();
    // IsDeviceAlive is tested before the device's fields are read, so a state that outlives its
    // device never touches them.
    if (IsDeviceAlive() && device.mRasterizerState == this)
    {
        CallHook([&] { device.SetRasterizerStateImpl(nullptr); });
        device.mRasterizerState = nullptr;
    }
}

Vodir3DDepthStencilState::Vodir3DDepthStencilState(Vodir3DDevice& device, const Vodir3DDepthStencilDesc& desc)
    : Vodir3DResource(device, Vodir3D::ResourceType::None), mDesc(desc)
{
}

Vodir3DDepthStencilState::~Vodir3DDepthStencilState()
{
    Vodir3DDevice& device = GetDevice();
    if (IsDeviceAlive() && device.mDepthStencilState == this)
    {
        // Unbinding also returns the stencil reference to 0 and the depth bounds to the full 0..1
        // range. The device's cached copies of these values are reset below to match what the hook
        // was given.
        CallHook([&] { device.SetDepthStencilStateImpl(nullptr, 0, 0.0f, 1.0f); });
        device.mDepthStencilState = nullptr;
        device.mStencilReference = 0;
        device.mDepthBoundsMin = 0.0f;
        device.mDepthBoundsMax = 1.0f;
    }
}

Vodir3DBlendState::Vodir3DBlendState(Vodir3DDevice& device, const Vodir3DBlendDesc& desc)
    : Vodir3DResource(device, Vodir3D::ResourceType::None), mDesc(desc)
{
}

Vodir3DBlendState::~Vodir3DBlendState()
{
    Vodir3DDevice& device = GetDevice();
    if (IsDeviceAlive() && device.mBlendState == this)
    {
        CallHook([&] { device.SetBlendStateImpl(nullptr); });
        device.mBlendState = nullptr;
    }
}

uint64_t Vodir3DBlendState::CalculateHash() const
{
    // The hash is computed afresh from the stored description on every call; cachedHash and
    // cachedHashValid are neither read nor written here.
    return Vodir3D::HashDescription(mDesc);
}

Vodir3DSamplerState::Vodir3DSamplerState(Vodir3DDevice& device, const Vodir3DSamplerDesc& desc)
    : Vodir3DResource(device, Vodir3D::ResourceType::None), mDesc(desc), mHash(Vodir3D::HashDescription(desc))
{
}

Vodir3DVertexArray::Vodir3DVertexArray(Vodir3DDevice& device) : Vodir3DResource(device, Vodir3D::ResourceType::None) {}

Vodir3DVertexArray::~Vodir3DVertexArray()
{
    Vodir3DDevice& device = GetDevice();
    if (IsDeviceAlive() && device.mVertexArray == this)
    {
        CallHook([&] { device.SetVertexArrayImpl(nullptr); });
        device.mVertexArray = nullptr;
    }
}
