// Draw-time state of the device core: lazy depth attachment, depth-bias scaling and the render-target check.
#include "TvnD3D9DeviceFixture.h"

#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"

#include <bit>

namespace DrawStateTests
{
// The fixture builds a 32 by 32 device with an automatic D16 depth-stencil surface, and keeps both
// the Direct3D 9 interface and its core device.
class DrawState : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr); // the Direct3D 9 front end
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D16;
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
    }
    void TearDown() override
    {
        Drop();
        Fixture::TearDown();
    }
    // Finalize runs the three draw-time steps in a fixed order with depth binding first. The
    // depth-bias test reads its offset from the format of the attached depth surface, so that
    // surface must be settled before the rasterizer step.
    void Finalize()
    {
        device->FinalizeDepthStencilBinding();
        device->FinalizeRasterizerState(2);
        device->FinalizeRenderTargetState();
    }
};

// With depth and stencil tests off, no depth surface is attached. Enabling Z attaches the
// automatic surface and leaves the renderTargets dirty flag clear.
TEST_F(DrawState, DepthSurfaceIsAttachedOnlyWhileTested)
{
    d3dDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    d3dDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Finalize();
    EXPECT_EQ(device->GetAttachedDepthSurface(), nullptr);
    EXPECT_FALSE(device->IsDrawSkipped());

    d3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    Finalize();
    EXPECT_EQ(device->GetAttachedDepthSurface(), device->GetDepthStencilSurface());
    EXPECT_EQ(device->GetDirtyFlags().renderTargets, 0);
}

// A bias of 0.0001 reaches the Metal rasterizer as 0.0001 times the epsilon of the D16 storage
// format. The device's own description keeps the raw 0.0001.
TEST_F(DrawState, DepthBiasIsScaledByTheFormatsEpsilon)
{
    d3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    d3dDevice->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(0.0001f));
    Finalize();
    ASSERT_NE(device->GetAttachedDepthSurface(), nullptr);
    const float offset = device->GetDepthBiasOffset();
    EXPECT_EQ(offset, Metal().GetDepthBiasEpsilon(device->GetAttachedDepthSurface()->GetStorageFormat()));
    ASSERT_NE(Metal().GetRasterizerState(), nullptr);
    EXPECT_FLOAT_EQ(Metal().GetRasterizerState()->GetDesc().depthBias, 0.0001f * offset);
    EXPECT_EQ(device->GetRasterizerDesc().depthBias, 0.0001f);
    // Looked up again at the next draw.
    EXPECT_EQ(device->GetDirtyFlags().rasterizer, 1);

    // A zero bias needs no format lookup, so the rasterizer flag is cleared after finalizing.
    d3dDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
    Finalize();
    EXPECT_EQ(Metal().GetRasterizerState()->GetDesc().depthBias, 0.0f);
    EXPECT_EQ(device->GetDirtyFlags().rasterizer, 0);
}

TEST_F(DrawState, MultisampledSecondTargetSkipsDrawsUntilTheTargetsChange)
{
    IDirect3DSurface9* multisampled = nullptr;
    ASSERT_EQ(d3dDevice->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &multisampled,
                                            nullptr),
              D3D_OK);
    // The second target uses 4 samples while the back buffer does not. Every Finalize reports
    // draws skipped, and the renderTargets dirty flag stays set so the check runs again.
    ASSERT_EQ(d3dDevice->SetRenderTarget(1, multisampled), D3D_OK);
    Finalize();
    EXPECT_TRUE(device->IsDrawSkipped());
    Finalize();
    EXPECT_TRUE(device->IsDrawSkipped());
    EXPECT_EQ(device->GetDirtyFlags().renderTargets, 1);

    // Unbinding the second target removes the mismatch, so draws proceed again; the surface is
    // released only after that.
    ASSERT_EQ(d3dDevice->SetRenderTarget(1, nullptr), D3D_OK);
    Finalize();
    EXPECT_FALSE(device->IsDrawSkipped());
    multisampled->Release();
}
} // namespace DrawStateTests
