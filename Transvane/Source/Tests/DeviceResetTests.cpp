/*
 * Exercises the Direct3D 9 device core over Metal through several paths: reset, presentation, swap
 * chains, attachments, render states, thread ownership, cursors and texture hints. The DeviceReset
 * fixture adds an optional real window whose class MakeWindow registers and TearDown removes. It
 * also adds helpers that read a render state and the test core's finish counter. Each test first
 * creates a device through the fixture's Create, then drives the core directly or through the
 * d3dDevice front end. It checks the outcome on the device, the swap chain or the Metal layer's
 * presented drawable. Dirty flags are cleared with SetAll(0) before a call so a test sees exactly
 * which groups that call marks.
 */
#include "TvnD3D9DeviceFixture.h"

#include "Cursors/CVodirCursor.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DStateBlock.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Windows/CHWindowClass.h"

#include <bit>

namespace device_reset_tests
{
class DeviceReset : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    // Drop runs before the window is destroyed, so what it releases goes while the device window
    // still exists. The class is unregistered only when a window was made, and the base TearDown
    // comes last.
    void TearDown() override
    {
        Drop();
        if (window != nullptr)
        {
            window->Destroy();
            UnregisterClassW(u"DeviceResetTests.Window", nullptr);
        }
        Fixture::TearDown();
    }

    // A headless top-level window with a 320 x 240 client area.
    HWND MakeWindow()
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = DefWindowProcW;
        record.lpszClassName = u"DeviceResetTests.Window";
        RegisterClassExW(&record);
        BrixWindowInfo info;
        info.wide = true;
        info.create.lpszClass = u"DeviceResetTests.Window";
        info.create.cx = 320;
        info.create.cy = 240;
        info.create.style = LONG(WS_VISIBLE);
        window = CHWindow::Create(info);
        // Returns null when no window could be made; tests that depend on it assert the handle
        // before use.
        return window != nullptr ? window->GetHandle() : nullptr;
    }

    // The cast holds only because the fixture's device is a TvnTestEnvironment::TestCore. The
    // counter tells a full rebuild (count goes up) from a reset that keeps state.
    int FinishCount() const { return static_cast<TvnTestEnvironment::TestCore*>(device)->finishCount; }
    // value starts at 0, so a state that GetRenderState does not write reads back as 0.
    DWORD State(DWORD state) const
    {
        DWORD value = 0;
        device->GetRenderState(state, &value);
        return value;
    }

    // Set by MakeWindow; TearDown destroys it only when non-null, so tests without a window skip
    // that cleanup.
    CHWindow* window = nullptr;
};
} // namespace device_reset_tests

using namespace device_reset_tests;

TEST_F(DeviceReset, ARedBackBufferIsPresentedOnce)
{
    const HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    // Width and height 0 ask the windowed chain to size itself from hDeviceWindow's client area,
    // checked just below.
    D3DPRESENT_PARAMETERS parameters = Parameters(0, 0);
    parameters.hDeviceWindow = hwnd;
    ASSERT_EQ(Create(parameters, hwnd), D3D_OK);
    TvnDirect3DSwapChain* chain = device->GetImplicitSwapChain();
    ASSERT_NE(chain, nullptr);
    // A windowed chain of 0 x 0 takes the window's client size.
    EXPECT_EQ(chain->GetParameters().BackBufferWidth, 320u);
    EXPECT_EQ(chain->GetParameters().BackBufferHeight, 240u);
    // The window settings gave the drawable the back buffer's size.
    EXPECT_EQ(Metal().GetFrameBufferSize().width, 320.0f);
    EXPECT_EQ(TvnDirect3DSwapChain::GetLastPresentSwapChain(), chain);

    TvnDirect3DSurface* back = chain->GetTvnBackBuffer();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(device->GetRenderTarget(0), back);
    // The colour arguments 255, 255, 0, 0 give the 32-bit texel 0xFFFF0000 that the copy below
    // must hold.
    back->ClearSurfaceRectToColor(nullptr, 255, 255, 0, 0, false);
    // The front-buffer read copies the whole back buffer.
    TvnDirect3DSurface9* copy = MakeSurface(320, 240, D3DFMT_A8R8G8B8);
    ASSERT_EQ(chain->GetFrontBufferData(copy), D3D_OK);
    // A null destination surface is refused.
    EXPECT_EQ(chain->GetFrontBufferData(nullptr), D3DERR_INVALIDCALL);
    MTLTestControls::WaitUntilGPUIdle();
    // Index 320 * 240 - 1 = 76799 is the bottom-right texel, so a match shows the copy reached the
    // far corner of the back buffer.
    EXPECT_EQ(Texels<uint32_t>(*copy)[320 * 240 - 1], 0xFFFF0000u);
    copy->Release();
    // Clearing every dirty flag before Present lets the checks after it show that Present itself
    // set them.
    device->GetDirtyFlags().SetAll(0);
    ASSERT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    MTLTestControls::WaitUntilGPUIdle();

    CAMetalLayer layer = Metal().GetMetalLayer();
    ASSERT_TRUE(layer);
    // Exactly one drawable reached the layer.
    EXPECT_EQ(layer.presentedCount(), 1u);
    MTLTexture drawable = layer.lastPresentedTexture();
    ASSERT_TRUE(drawable);
    // Four bytes per texel; the empty check keeps a zero-sized drawable from making the loop below
    // pass vacuously.
    std::vector<uint8_t> texels(drawable.width() * drawable.height() * 4);
    ASSERT_FALSE(texels.empty());
    drawable.getBytes(texels.data(), drawable.width() * 4, MTLRegionMake2D(0, 0, drawable.width(), drawable.height()),
                      0);
    // Every texel must read 00 00 FF FF in memory, the little-endian byte order of 0xFFFF0000, so
    // the cleared colour reached each drawable pixel. Streaming i names the failing byte offset.
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(texels.begin() + long(i), texels.begin() + long(i) + 4),
                  (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}))
            << i;
    // After the flip every state is sent again.
    const TvnDirtyFlags& dirty = device->GetDirtyFlags();
    EXPECT_EQ(dirty.blend, 1);
    // Checking the last sampler slot shows the whole sampler range was marked, not only slot 0.
    EXPECT_EQ(dirty.samplers[TvnDirtyFlags::kSamplerCount - 1], 1);
    EXPECT_EQ(dirty.renderTargets, 1);
    EXPECT_EQ(device->GetLastPresentedSwapChain(), chain);
    // After the present, nothing is left bound to pixel-stage slot 0 on the Metal side.
    EXPECT_EQ(Metal().GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0), nullptr);
}

TEST_F(DeviceReset, PresentWithoutABackBufferShowsNothing)
{
    ASSERT_EQ(Create(), D3D_OK);
    // The shared base makes no back buffer of its own.
    auto* chain = new TvnDirect3DSwapChain(*device, 1);
    chain->ExternalAddRef();
    chain->InitMembers();
    // Present refuses with INVALIDCALL, records no last-presented chain and never reaches Metal,
    // as the present count of 0 shows.
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetLastPresentedSwapChain(), nullptr);
    EXPECT_EQ(Metal().GetPresentCount(), 0u);
    chain->ExternalRelease();
}

TEST_F(DeviceReset, ResetKeepsOrRebuildsByWhatChanged)
{
    // Enabled before Create so the device builds a shader deduplicator.
    SetBool("EnableShaderDeduplicator", true);
    ASSERT_EQ(Create(), D3D_OK);
    EXPECT_NE(device->GetShaderDeduplicator(), nullptr);
    Vodir3DDevice* device3D = device->GetVodir3DDevice();
    ASSERT_NE(device3D, nullptr);
    // One finish after creation is the baseline; only the back-buffer size change below raises it
    // to 2.
    EXPECT_EQ(FinishCount(), 1);
    // Non-default state is set before the first reset: ZFUNC GREATER, a managed texture on stage
    // 3, a cached blend state object and a 3 x 4 viewport. Each is checked after every reset to
    // see which survive.
    device->SetRenderState_Internal(D3DRS_ZFUNC, D3DCMP_GREATER);
    TvnDirect3DTexture9* texture =
        TvnDirect3DTexture9::Create(*device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 1);
    device->SetTexture(3, texture);
    Vodir3DBlendDesc blend;
    ASSERT_NE(device->GetBlendStateObject(blend), nullptr);
    const size_t cached = device->GetCachedStateObjectCount();
    ASSERT_GT(cached, 0u);
    const D3DVIEWPORT9 odd{1, 2, 3, 4, 0.0f, 1.0f};
    device->SetViewport(&odd);

    // The same parameters: everything stays but the attachments, viewport and streams.
    D3DPRESENT_PARAMETERS parameters = Parameters();
    ASSERT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    EXPECT_EQ(FinishCount(), 1);
    EXPECT_EQ(State(D3DRS_ZFUNC), DWORD(D3DCMP_GREATER));
    EXPECT_EQ(device->GetTexture(3), texture);
    EXPECT_EQ(device->GetCachedStateObjectCount(), cached);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    // The viewport returns to the full 64 x 64 back buffer of the fixture's default parameters,
    // not the 3 x 4 set above.
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 64u);

    // Only the interval: nothing is rebuilt.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_THREE;
    ASSERT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    EXPECT_EQ(FinishCount(), 1);
    EXPECT_EQ(device->GetImplicitSwapChain()->GetParameters().PresentationInterval, UINT(D3DPRESENT_INTERVAL_THREE));
    EXPECT_EQ(State(D3DRS_ZFUNC), DWORD(D3DCMP_GREATER));

    // A new back-buffer size: caches emptied and state reset, on the same 3D device.
    parameters.BackBufferWidth = 128;
    // A width of 128 needs new attachments. The core finishes (count 2), empties the state-object
    // cache, restores defaults such as ZFUNC LESSEQUAL and unbinds stage 3, yet keeps the same
    // Vodir3DDevice.
    ASSERT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    EXPECT_EQ(FinishCount(), 2);
    EXPECT_EQ(device->GetVodir3DDevice(), device3D);
    EXPECT_EQ(device->GetCachedStateObjectCount(), 0u);
    EXPECT_EQ(State(D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(device->GetTexture(3), nullptr);
    EXPECT_EQ(device->GetRenderTarget(0)->GetWidth(), 128u);

    // Without a swap chain the device has none and says so.
    static_cast<TvnTestEnvironment::TestCore*>(device)->refuseSwapChains = true;
    // With swap chains refused, Reset fails with NOTAVAILABLE and leaves no implicit chain, so
    // Present has nothing to show and returns INVALIDCALL.
    EXPECT_EQ(d3dDevice->Reset(&parameters), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device->GetImplicitSwapChain(), nullptr);
    EXPECT_EQ(d3dDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    static_cast<TvnTestEnvironment::TestCore*>(device)->refuseSwapChains = false;
    // Clearing the flag lets the next Reset rebuild the chain on the same 3D device.
    EXPECT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->GetVodir3DDevice(), device3D);
    texture->Release();
}

TEST_F(DeviceReset, ResetWhileRecordingRecordsTheClearedBindings)
{
    // Overrides GetApplyInterface to return the front-end device passed in, so the test can make a
    // recording block of its own.
    class Block : public TvnDirect3DStateBlock
    {
      public:
        Block(TvnDirect3DDevice& core, IDirect3DDevice9* front) : TvnDirect3DStateBlock(core), mFront(front) {}
        IDirect3DDevice9* GetApplyInterface() const override { return mFront; }
        IDirect3DDevice9* mFront;
    };
    ASSERT_EQ(Create(), D3D_OK);
    auto* buffer = new TvnDirect3DVertexBuffer(*device, 64, 0, 0);
    buffer->ExternalAddRef();
    // Stream 2 gets a 64-byte buffer with stride 16 and the viewport a 3 x 4 size, so the reset
    // has bindings to clear.
    device->SetVertexBufferForStream(2, buffer, 16, 0);
    const D3DVIEWPORT9 odd{1, 2, 3, 4, 0.0f, 1.0f};
    device->SetViewport(&odd);
    auto* block = new Block(*device, d3dDevice);
    block->ExternalAddRef();
    // While a block records, the unbinding calls the reset makes are taken into the block.
    device->SetRecordingStateBlock(block);
    D3DPRESENT_PARAMETERS parameters = Parameters();
    ASSERT_EQ(d3dDevice->Reset(&parameters), D3D_OK);
    device->SetRecordingStateBlock(nullptr);
    // The index buffer, 16 streams and the viewport went to the block; the device keeps its own.
    EXPECT_EQ(block->GetRecordCount(), 18u);
    // The device's own stream 2 binding and 3-wide viewport remain, since the clearing went only
    // into the block.
    EXPECT_EQ(device->GetVertexBufferFromStream(2), buffer);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 3u);
    block->ExternalRelease();
    buffer->ExternalRelease();
}

TEST_F(DeviceReset, SwapChainParametersAndMethods)
{
    const HWND hwnd = MakeWindow();
    D3DPRESENT_PARAMETERS parameters = Parameters();
    parameters.hDeviceWindow = hwnd;
    // Three back buffers are asked for; the chain keeps one, as the count read back shows.
    parameters.BackBufferCount = 3;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(Create(parameters, hwnd), D3D_OK);
    auto* chain = static_cast<TvnDirect3DSwapChain9*>(device->GetImplicitSwapChain());
    EXPECT_EQ(chain->GetParameters().BackBufferCount, 1u);
    EXPECT_EQ(State(D3DRS_ZENABLE), 1u); // with an automatic depth buffer
    ASSERT_NE(device->GetDepthStencilSurface(), nullptr);
    EXPECT_EQ(device->GetDeviceDepthStencilSurfaceFormat(), TVNXD3DFORMAT(D3DFMT_D24S8));

    IDirect3DSurface9* back = nullptr;
    // With a single back buffer, index 1 does not exist.
    EXPECT_EQ(chain->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &back), D3DERR_INVALIDCALL);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_NE(back, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    // The back buffer reports only D3DUSAGE_RENDERTARGET as its usage.
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    back->Release();
    D3DRASTER_STATUS raster{};
    // The raster status is not available and the call is refused.
    EXPECT_EQ(chain->GetRasterStatus(&raster), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS read{};
    ASSERT_EQ(chain->GetPresentParameters(&read), D3D_OK);
    // 64 is the width from the fixture's default parameters.
    EXPECT_EQ(read.BackBufferWidth, 64u);
    EXPECT_EQ(read.AutoDepthStencilFormat, D3DFMT_D24S8);
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(chain->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, d3dDevice);
    // GetDevice added a reference, which is dropped here.
    owner->Release();

    struct IntervalCase
    {
        UINT interval;
        int vsync;
    };
    // Each named interval maps to its vsync count. DEFAULT (0) and an unknown value such as 77
    // both map to 1.
    for (const IntervalCase& c : {IntervalCase{D3DPRESENT_INTERVAL_IMMEDIATE, 0}, IntervalCase{0, 1},
                                  IntervalCase{D3DPRESENT_INTERVAL_TWO, 2}, IntervalCase{D3DPRESENT_INTERVAL_THREE, 3},
                                  IntervalCase{D3DPRESENT_INTERVAL_FOUR, 4}, IntervalCase{77, 1}})
        EXPECT_EQ(TvnDirect3DSwapChain::VsyncIntervalFor(c.interval), c.vsync) << c.interval;
}

TEST_F(DeviceReset, AttachmentsCheckTheirUsage)
{
    ASSERT_EQ(Create(), D3D_OK);
    TvnDirect3DSurface9* plain = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
    TvnDirect3DSurface9* target = MakeSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    TvnDirect3DSurface* back = device->GetRenderTarget(0);
    // Null and a surface made without render-target usage are refused, for the depth-stencil slot
    // as well, and the back buffer stays bound.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, plain), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(plain), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRenderTarget(0), back);
    device->GetDirtyFlags().SetAll(0);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(device->GetDirtyFlags().renderTargets, 1);
    RECT scissor{};
    device->GetScissorRect(&scissor);
    // Binding the 16 x 8 target resets the scissor rectangle to the target's full size.
    EXPECT_EQ(scissor.right, 16);
    EXPECT_EQ(scissor.bottom, 8);
    EXPECT_EQ(device->SetRenderTarget(7, target), D3D_OK); // past the slots: nothing
    EXPECT_EQ(device->GetRenderTarget(7), nullptr);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(device->GetDepthStencilSurface(), nullptr);
    plain->Release();
    target->Release(); // the device still holds it
    EXPECT_EQ(device->GetRenderTarget(0), target);
    // Rebinding the back buffer drops the device's hold on target before teardown.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
}

TEST_F(DeviceReset, DefaultStateOfANewDevice)
{
    ASSERT_EQ(Create(), D3D_OK);
    struct StateCase
    {
        DWORD state;
        DWORD value;
    };
    // Float states are compared by their bit patterns through std::bit_cast.
    const StateCase cases[] = {
        {D3DRS_NORMALIZENORMALS, 1},
        {D3DRS_TEXTUREFACTOR, 0},
        {D3DRS_ZENABLE, 0},
        {D3DRS_POINTSIZE, std::bit_cast<DWORD>(64.0f)},
        {D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
        {D3DRS_MULTISAMPLEANTIALIAS, 1},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    };
    for (const StateCase& c : cases)
        EXPECT_EQ(State(c.state), c.value) << c.state;
    DWORD value = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
    // A stage's default texture coordinate index equals its stage number, so stage 5 reads 5.
    device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 5u);
    device->GetSamplerState(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(device->GetSamplerDesc(kTvnStageVertex, 3).maxLOD, 1000.0f);
    D3DLIGHT9 light{};
    ASSERT_EQ(device->GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.0f);
    EXPECT_TRUE(device->GetVodir3DDevice()->IsFeatureLevelAbove9_3());

    // The dummy textures are white and black.
    for (bool white : {true, false})
    {
        // Every texel of face 0, level 0 must be all ones for the white texture and zero for the
        // black one.
        TvnDirect3DTexture* dummy = device->GetDummyTexture(white);
        ASSERT_NE(dummy, nullptr);
        for (uint32_t texel : Texels<uint32_t>(*dummy->GetFaceLevelSurface(0, 0)))
            ASSERT_EQ(texel, white ? 0xFFFFFFFFu : 0u);
    }
}

TEST_F(DeviceReset, RenderStatesRouteAndAnswer)
{
    ASSERT_EQ(Create(), D3D_OK);
    // 0x80FF0000 splits into alpha 0x80, red 0xFF, green 0x00 and blue 0x00. The factor therefore
    // reads red 1.0, green 0.0 and alpha 128 / 255 = 0.50196.
    EXPECT_EQ(device->SetRenderState_Internal(D3DRS_TEXTUREFACTOR, 0x80FF0000), D3D_OK);
    EXPECT_EQ(device->GetTextureFactor()[0], 1.0f);
    EXPECT_EQ(device->GetTextureFactor()[1], 0.0f);
    EXPECT_NEAR(device->GetTextureFactor()[3], 0.50196f, 1e-5f);

    // State 61 returns CONFLICTINGRENDERSTATE yet still stores the value, as the read shows.
    EXPECT_EQ(device->SetRenderState_Internal(61, 5), D3DERR_CONFLICTINGRENDERSTATE);
    EXPECT_EQ(State(61), 5u);
    // 256 lies past the render-state range and is refused.
    EXPECT_EQ(device->SetRenderState_Internal(256, 5), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState_Internal(153, 1), D3DERR_INVALIDCALL); // not mixed vertex processing
    EXPECT_EQ(device->SetRenderState_Internal(D3DRS_SHADEMODE, D3DSHADE_FLAT), D3D_OK);

    // The depth-resolve request keeps the point size and fails without a texture on sampler 0.
    const DWORD size = State(D3DRS_POINTSIZE);
    EXPECT_EQ(device->SetRenderState_Internal(D3DRS_POINTSIZE, 0x7FA05000), D3DERR_INVALIDCALL);
    EXPECT_EQ(State(D3DRS_POINTSIZE), size);

    TvnDirtyFlags& dirty = device->GetDirtyFlags();
    dirty.SetAll(0);
    // Setting a state to the value it already holds marks nothing dirty.
    device->SetRenderState_Internal(D3DRS_ZFUNC, State(D3DRS_ZFUNC));
    EXPECT_FALSE(dirty.AnySet());
    // This FOURCC value on ADAPTIVETESS_Y marks blend dirty, and unlike an ordinary unchanged
    // state it does so again on each repeat.
    device->SetRenderState_Internal(D3DRS_ADAPTIVETESS_Y, MAKEFOURCC('A', 'T', 'O', 'C'));
    EXPECT_EQ(dirty.blend, 1);
    dirty.SetAll(0);
    device->SetRenderState_Internal(D3DRS_ADAPTIVETESS_Y, MAKEFOURCC('A', 'T', 'O', 'C'));
    EXPECT_EQ(dirty.blend, 1); // every time
    dirty.SetAll(0);
    // The A2M1 FOURCC on POINTSIZE marks blend dirty as well.
    device->SetRenderState_Internal(D3DRS_POINTSIZE, MAKEFOURCC('A', '2', 'M', '1'));
    EXPECT_EQ(dirty.blend, 1);
}

TEST_F(DeviceReset, MultithreadedDevicesHoldThemselvesWhileOwned)
{
    D3DPRESENT_PARAMETERS parameters = Parameters();
    IDirect3DDevice9* out = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters, &out),
              D3D_OK);
    // Stored in the fixture's members so the helpers and the rest of the test use this device.
    d3dDevice = out;
    device = TvnTestEnvironment::FrontEndDevice::From(out);
    ASSERT_TRUE(device->IsMultithreaded());
    const ULONG before = device->AddRef();
    device->AcquireThreadOwnership();
    device->AcquireThreadOwnership();
    EXPECT_EQ(device->GetThreadOwnershipDepth(), 2u);
    // Each ownership acquisition holds one reference: before + 2, plus 1 for this AddRef, gives
    // before + 3.
    EXPECT_EQ(device->AddRef(), before + 3);
    device->Release();
    device->ReleaseThreadOwnership();
    device->ReleaseThreadOwnership();
    EXPECT_EQ(device->GetThreadOwnershipDepth(), 0u);
    // Once both ownerships are released the count is back to before. This Release undoes the
    // AddRef at the top and returns before - 1.
    EXPECT_EQ(device->Release(), before - 1);
}

TEST_F(DeviceReset, CursorsComeFromLockableSurfaces)
{
    ASSERT_EQ(Create(), D3D_OK);
    TvnDirect3DSurface9* target = MakeSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    // A default-pool render-target surface is refused as a cursor image, as is null, and no cursor
    // gets set.
    EXPECT_EQ(device->SetCursorProperties(0, 0, target), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetCursorProperties(0, 0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetCursor(), nullptr);
    TvnDirect3DSurface9* image = MakeSurface(4, 4, D3DFMT_A8R8G8B8);
    image->ClearSurfaceRectToColor(nullptr, 255, 9, 8, 7, false);
    ASSERT_EQ(device->SetCursorProperties(2, 3, image), D3D_OK);
    const std::shared_ptr<CVodirCursor> cursor = device->GetCursor();
    ASSERT_NE(cursor, nullptr);
    // The device's cursor is the same shared object the surface yields for a zero offset.
    EXPECT_EQ(cursor, image->GetSurfaceAsCursor(NPointT<float>(0, 0)));
    target->Release();
    image->Release();

    // ShowHideCursor returns the previous visibility. The cursor starts shown, so hiding returns
    // true, showing returns false and showing again returns true.
    EXPECT_TRUE(device->ShowHideCursor(false));
    EXPECT_FALSE(device->ShowHideCursor(true));
    EXPECT_TRUE(device->ShowHideCursor(true));
    const uint32_t megabytes = TvnTestEnvironment::MetalGPU().vramMegabytes;
    TvnTestEnvironment::MetalGPU().vramMegabytes = 3;
    // Available texture memory is vramMegabytes shifted left by 20: 3 << 20 = 3145728 bytes. The
    // shared GPU setting is restored right after.
    EXPECT_EQ(device->GetAvailableTexRAM(), uint64_t(3) << 20);
    TvnTestEnvironment::MetalGPU().vramMegabytes = megabytes;
}

TEST_F(DeviceReset, ClientStorageAndNameHintsServeOneTexture)
{
    ASSERT_EQ(Create(), D3D_OK);
    // The client-storage hint serves the next texture only and then turns itself off, as the
    // checks on both textures and on the hint show.
    TvnSystem::SetEngineHints(TvnSystem::kHintClientStorage, true);
    TvnSetTextureNameHint("first");
    TvnDirect3DTexture9* first = TvnDirect3DTexture9::Create(*device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1);
    TvnDirect3DTexture9* second = TvnDirect3DTexture9::Create(*device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1);
    EXPECT_TRUE(first->UsesClientStorage());
    EXPECT_FALSE(second->UsesClientStorage());
    EXPECT_FALSE(TvnSystem::IsEngineHintOn(TvnSystem::kHintClientStorage));
    // The name hint names the next texture only.
    EXPECT_EQ(first->GetDebugName(), "first");
    EXPECT_EQ(second->GetDebugName(), "");
    ASSERT_NE(first->GetK3DTexture(), nullptr);
    EXPECT_NE(first->GetK3DTexture()->GetDesc().storageFlags & 8, 0u);
    first->Release();
    second->Release();
}

TEST_F(DeviceReset, SwapChainsApplyTheirWindowSettingsAtEverySwitch)
{
    const HWND hwnd = MakeWindow();
    D3DPRESENT_PARAMETERS parameters = Parameters(320, 240);
    parameters.hDeviceWindow = hwnd;
    ASSERT_EQ(Create(parameters, hwnd), D3D_OK);
    TvnDirect3DSwapChain* implicit = device->GetImplicitSwapChain();
    D3DPRESENT_PARAMETERS smaller = Parameters(160, 120);
    smaller.hDeviceWindow = hwnd;
    TvnDirect3DSwapChain9* additional = TvnDirect3DSwapChain9::Create(*device, smaller, 1);
    ASSERT_NE(additional, nullptr);

    struct Step
    {
        TvnDirect3DSwapChain* chain;
        float drawableWidth;
    };
    // The additional chain presents twice in a row, then the implicit chain, then the additional
    // one again. After each, the drawable width follows the presenting chain, so the window
    // settings are applied on every switch and on repeats.
    for (const Step& step : {Step{additional, 160}, Step{additional, 160}, Step{implicit, 320}, Step{additional, 160}})
    {
        step.chain->GetTvnBackBuffer()->ClearSurfaceRectToColor(nullptr, 255, 0, 255, 0, false);
        ASSERT_EQ(step.chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        EXPECT_EQ(TvnDirect3DSwapChain::GetLastPresentSwapChain(), step.chain);
        EXPECT_EQ(Metal().GetFrameBufferSize().width, step.drawableWidth);
        EXPECT_EQ(device->GetLastPresentedSwapChain(), step.chain);
    }

    // A destination rectangle in back-buffer units covers its share of the drawable.
    TvnDirect3DSurface* back = implicit->GetTvnBackBuffer();
    back->ClearSurfaceRectToColor(nullptr, 255, 255, 255, 255, false);
    // The left half of the 320-wide back buffer, used as the destination rectangle.
    const RECT left{0, 0, 160, 240};
    ASSERT_EQ(implicit->Present(nullptr, &left, nullptr, nullptr, 0), D3D_OK);
    MTLTestControls::WaitUntilGPUIdle();
    MTLTexture drawable = Metal().GetMetalLayer().lastPresentedTexture();
    ASSERT_TRUE(drawable);
    ASSERT_EQ(drawable.width(), 320u);
    uint8_t texel[4] = {};
    // x = 10 lies inside the 160-wide destination and reads the white clear; x = 300 lies outside
    // it and reads 0.
    drawable.getBytes(texel, 4, MTLRegionMake2D(10, 10, 1, 1), 0);
    EXPECT_EQ(texel[0], 0xFF);
    drawable.getBytes(texel, 4, MTLRegionMake2D(300, 10, 1, 1), 0);
    EXPECT_EQ(texel[0], 0x00);
    additional->Release();
}
