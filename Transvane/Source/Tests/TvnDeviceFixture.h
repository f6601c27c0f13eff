#pragma once

// A Direct3D 9 device with its 3D device over the Metal stand-in, made through CreateDevice with a 64 x 64
// windowed back buffer, for the resource tests.
#include "TvnTestEnvironment.h"

namespace TvnDeviceFixture
{
class Fixture : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        TvnTestEnvironment::Fixture::SetUp();
        Configure();
        direct3d = new TvnDirect3D9(nullptr);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &d3dDevice),
                  D3D_OK);
        core = TvnTestEnvironment::FrontEndDevice::From(d3dDevice);
        ASSERT_NE(core, nullptr);
        ASSERT_NE(core->GetVodir3DDevice(), nullptr);
    }
    void TearDown() override
    {
        if (d3dDevice != nullptr)
            d3dDevice->Release();
        direct3d->Release();
        TvnTestEnvironment::Fixture::TearDown();

    }

    // Registry settings for the device, before it is made.
    virtual void Configure() {}
    Vodir3DDevice& Device3D() const { return *core->GetVodir3DDevice(); }

    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    TvnDirect3DDevice* core = nullptr;
};
} // namespace TvnDeviceFixture
