#pragma once

// Direct3D 11 devices over the Metal stand-in, made through the emulated d3d11.dll export as an application
// would make them.
#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11CreateDevice.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Startup/TvnStartup.h"
#include "TvnTestEnvironment.h"

namespace TvnD3D11DeviceFixture
{
using CreateDeviceFunction = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*,
                                              UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

class Fixture : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        TvnTestEnvironment::Fixture::SetUp();
        TransvaneStartup();
        TvnD3D11::ResetUniqueDeviceForTesting();
        createDevice = reinterpret_cast<CreateDeviceFunction>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("d3d11.dll"), "D3D11CreateDevice")));
        ASSERT_NE(createDevice, nullptr);
    }
    void TearDown() override
    {
        TvnD3D11::ResetUniqueDeviceForTesting();
        TvnTestEnvironment::Fixture::TearDown();
    }

    // A hardware device at the best default level; null on failure.
    ID3D11Device* MakeDevice(UINT flags = 0)
    {
        ID3D11Device* device = nullptr;
        if (createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION, &device,
                         nullptr, nullptr) != S_OK)
            return nullptr;
        return device;
    }
    static TvnD3D11Device* Front(ID3D11Device* device) { return TvnD3D11Device::FromInterface(device); }

    CreateDeviceFunction createDevice = nullptr;
};
} // namespace TvnD3D11DeviceFixture
