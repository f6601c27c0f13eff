// The IDirect3DDevice9 front end: argument checks, resource creation rules, copies, fills and clears.
#include "TvnD3D9DeviceFixture.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalTexture.h"
#include "MTLCommandLog.h"
#include "MTLInternal.h"

#include <algorithm>

namespace Device9FrontEndTests
{
class Device9FrontEnd : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr); // the Direct3D 9 front end
    }
    void TearDown() override
    {
        // Releases this test's device before the base fixture tears down its own state, so the
        // device never outlives the objects it was made from.
        Drop();
        Fixture::TearDown();
    }
    // Makes a 64 x 64 device through the fixture's Direct3D object and returns CreateDevice's
    // result so that a test can assert on it. D3DFMT_UNKNOWN means no automatic depth-stencil
    // surface. Both the interface pointer and the core pointer are stored even when creation
    // fails.
    HRESULT Make(D3DFORMAT depthFormat = D3DFMT_UNKNOWN, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING)
    {
        D3DPRESENT_PARAMETERS parameters = Parameters(64, 64);
        if (depthFormat != D3DFMT_UNKNOWN)
        {
            parameters.EnableAutoDepthStencil = TRUE;
            parameters.AutoDepthStencilFormat = depthFormat;
        }
        IDirect3DDevice9* out = nullptr;
        const HRESULT result = direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &parameters, &out);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
        return result;
    }
    // Releases and nulls the pointer. A null pointer is passed over, so a test may free an object
    // whose creation was refused.
    template <class T> static void Free(T*& object)
    {
        if (object != nullptr)
            object->Release();
        // Nulling lets a later Free of the same variable do nothing, which the loops that reuse
        // one pointer per case rely on.
        object = nullptr;
    }
    // The texels of a render target, read back through GetRenderTargetData.
    std::vector<uint32_t> ReadBack(IDirect3DSurface9* target, UINT width, UINT height)
    {
        IDirect3DSurface9* copy = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
        // returning void.
        EXPECT_EQ(d3dDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                         nullptr),
                  D3D_OK);
        EXPECT_EQ(d3dDevice->GetRenderTargetData(target, copy), D3D_OK);
        std::vector<uint32_t> texels = Texels<uint32_t>(*TvnDirect3DSurface9::FromInterface(copy));
        // The texels are already in the vector, so the system-memory copy can go before the
        // return.
        copy->Release();
        return texels;
    }
};

TEST_F(Device9FrontEnd, ArgumentChecks)
{
    ASSERT_EQ(Make(), D3D_OK);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(d3dDevice->TestCooperativeLevel(), D3D_OK);
    // Stream 0 may not carry instance data. A plain divider of 3 on stream 2 is refused while 1 is
    // accepted.
    EXPECT_EQ(d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->SetStreamSourceFreq(2, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->SetStreamSourceFreq(2, 1), D3D_OK);

    // A non-null sentinel shows whether a failing call writes the out pointer. Both failures below
    // leave it untouched.
    IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(0x1);
    // Index 4 is past the device's render-target slots and gives INVALIDCALL. Slot 1 is in range
    // but empty and gives NOTFOUND.
    EXPECT_EQ(d3dDevice->GetRenderTarget(4, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->GetRenderTarget(1, &surface), D3DERR_NOTFOUND);
    EXPECT_EQ(surface, reinterpret_cast<IDirect3DSurface9*>(0x1));
    // Slot 0 holds the back buffer. GetRenderTarget hands out a reference, which Free gives back.
    ASSERT_EQ(d3dDevice->GetRenderTarget(0, &surface), D3D_OK);
    EXPECT_NE(surface, nullptr);
    Free(surface);

    // The device was made with hardware vertex processing, so switching to software is refused and
    // the getter stays FALSE.
    EXPECT_EQ(d3dDevice->SetSoftwareVertexProcessing(TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->GetSoftwareVertexProcessing(), FALSE);
    // 0.5 is accepted and 1.0 refused, yet the getter still reads 0 afterwards.
    EXPECT_EQ(d3dDevice->SetNPatchMode(0.5f), D3D_OK);
    EXPECT_EQ(d3dDevice->SetNPatchMode(1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->GetNPatchMode(), 0.0f);
    EXPECT_EQ(d3dDevice->ShowCursor(FALSE), TRUE);
    EXPECT_EQ(d3dDevice->ShowCursor(TRUE), TRUE); // the cursor's visibility is process-wide
    // Only the implicit swap chain exists, so index 1 is out of range.
    EXPECT_EQ(d3dDevice->GetNumberOfSwapChains(), 1u);
    IDirect3DSwapChain9* chain = nullptr;
    EXPECT_EQ(d3dDevice->GetSwapChain(1, &chain), D3DERR_INVALIDCALL);
}

// The core's thread ownership stands for another thread being inside a device call. While it is
// held, the reference count's drop to zero does not destroy the device. Destruction waits until
// the ownership is released.
TEST_F(Device9FrontEnd, ALastReleaseDuringAnotherThreadsCallLeavesTheDeviceToThatCall)
{
    // D3DCREATE_MULTITHREADED gives the device the lock that thread ownership uses.
    ASSERT_EQ(Make(D3DFMT_UNKNOWN, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED), D3D_OK);
    TvnDirect3DDevice& core = *device;
    IDirect3DDevice9* front = d3dDevice;
    // AddRef and Release from the starting count confirm that the owner holds exactly one
    // reference.
    EXPECT_EQ(front->AddRef(), 2u);
    EXPECT_EQ(front->Release(), 1u);

    // Another thread's call is inside the device when the owner drops its only reference.
    core.AcquireThreadOwnership();
    // This Release is the last one, yet it reports 1 rather than 0 because ownership is held. The
    // device must stay usable.
    EXPECT_EQ(front->Release(), 1u);
    // Cleared so that teardown does not release the device a second time.
    d3dDevice = nullptr;
    // Calls through the old interface pointer still work, which shows the object was not freed.
    EXPECT_EQ(front->GetNumberOfSwapChains(), 1u);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(front->GetSwapChain(0, &chain), D3D_OK);
    Free(chain);
    EXPECT_FALSE(TvnD3DDevice::GetLiveDevices().empty());
    // The call leaves: the device goes with it.
    core.ReleaseThreadOwnership();
    // The device is gone once ownership ends, so the core pointer is cleared before teardown could
    // touch it.
    device = nullptr;
    // This holds only because no other device is alive in this test.
    EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
}

TEST_F(Device9FrontEnd, CapsCreationParametersAndGammaComeFromTheirSources)
{
    ASSERT_EQ(Make(), D3D_OK);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3dDevice->GetDeviceCaps(&caps), D3D_OK);
    // The Direct3D object's record, with the device's own additions.
    EXPECT_EQ(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(3, 0)));
    EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(3, 0)));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_NE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP, 0u);
    // Without anisotropic filtering on the 3D device the record reports none.
    if (!device->GetVodir3DDevice()->GetCapBits().test(2))
    {
        EXPECT_EQ(caps.MaxAnisotropy, 0u);
    }

    // The creation parameters echo what Make passed: a HAL device and the hardware vertex
    // processing flag alone.
    D3DDEVICE_CREATION_PARAMETERS parameters{};
    ASSERT_EQ(d3dDevice->GetCreationParameters(&parameters), D3D_OK);
    EXPECT_EQ(parameters.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(parameters.BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));

    // The ramps are the screen's own (which keeps its table when it cannot take a new one).
    D3DGAMMARAMP saved{};
    // Kept so that the screen's ramp can be put back afterwards.
    d3dDevice->GetGammaRamp(0, &saved);
    D3DGAMMARAMP ramp{};
    // A steep ramp, e.g. entry 200 becomes 25600, so a table that was taken is unlike the usual
    // identity ramp.
    for (unsigned i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 128);
    d3dDevice->SetGammaRamp(0, 0, &ramp);
    D3DGAMMARAMP back{};
    d3dDevice->GetGammaRamp(0, &back);
    D3DGAMMARAMP screen{};
    // Read through GDI after the set, so it shows what the screen actually holds now.
    ASSERT_TRUE(GetDeviceGammaRamp(nullptr, &screen));
    // The saved ramp goes back before the checks, so a failing expectation cannot leave the screen
    // altered.
    d3dDevice->SetGammaRamp(0, 0, &saved);
    // The device's reading must match the screen's whether or not the screen took the new table. A
    // non-zero saved entry shows a real ramp was read.
    EXPECT_EQ(back.green[200], screen.green[200]);
    EXPECT_NE(saved.green[200], 0);
}

TEST_F(Device9FrontEnd, CreationRules)
{
    ASSERT_EQ(Make(), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    // DXT formats are stored in 4 x 4 blocks. 130 is not a multiple of 4 and is refused, 128 is
    // and is accepted with a full mip chain.
    EXPECT_EQ(d3dDevice->CreateTexture(130, 130, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // A refused creation leaves the out pointer null, so the following creation starts clean.
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(d3dDevice->CreateTexture(128, 128, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_NE(texture, nullptr);
    Free(texture);
    // Render targets are refused in the managed pool and refused with D3DUSAGE_DYNAMIC. They are
    // accepted only as plain render targets in the default pool.
    EXPECT_EQ(d3dDevice->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                       nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                       nullptr),
              D3D_OK);
    Free(texture);

    // Offscreen plain surfaces by format and pool. The scratch pool takes compressed and lockable
    // depth formats but not D16. System memory refuses DXT5. The managed pool is refused even for
    // A8R8G8B8.
    struct Case
    {
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    } plain[] = {
        {D3DFMT_DXT5, D3DPOOL_SCRATCH, D3D_OK},
        {D3DFMT_DXT5, D3DPOOL_SYSTEMMEM, D3DERR_INVALIDCALL},
        {D3DFMT_D16_LOCKABLE, D3DPOOL_SCRATCH, D3D_OK},
        {D3DFMT_D16, D3DPOOL_SCRATCH, D3DERR_INVALIDCALL},
        {D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3D_OK},
    };
    for (const Case& c : plain)
    {
        IDirect3DSurface9* surface = nullptr;
        // Streaming the format and pool makes a failing case identifiable in the output.
        EXPECT_EQ(d3dDevice->CreateOffscreenPlainSurface(16, 16, c.format, c.pool, &surface, nullptr), c.expected)
            << c.format << " in pool " << c.pool;
        Free(surface);
    }
}

TEST_F(Device9FrontEnd, TexturesStayWithinTheirChainAndTheDeviceLimits)
{
    // A Direct3D object over a capability device of the stand-in, so that the device knows its size limits.
    std::unique_ptr<Vodir3DDevice> capsDevice = TvnTestEnvironment::MakeCapsDevice();
    ASSERT_NE(capsDevice, nullptr);
    // The fixture's Direct3D object is released before being replaced, so it is not leaked.
    direct3d->Release();
    direct3d = new TvnDirect3D9(capsDevice.get());
    ASSERT_EQ(Make(), D3D_OK);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3dDevice->GetDeviceCaps(&caps), D3D_OK);
    // The limits are read from the capabilities record so that the cases follow whatever the
    // device reports.
    ASSERT_NE(caps.MaxTextureWidth, 0u);
    const UINT max = caps.MaxTextureWidth;
    struct Case
    {
        D3DRESOURCETYPE type;
        UINT width, height, depth, levels;
        HRESULT expected;
    } cases[] = {
        {D3DRTYPE_TEXTURE, 4, 4, 1, 3, D3D_OK},
        {D3DRTYPE_TEXTURE, 4, 4, 1, 4, D3DERR_INVALIDCALL},
        {D3DRTYPE_TEXTURE, 4, 4, 1, 257, D3DERR_INVALIDCALL},
        {D3DRTYPE_TEXTURE, 4, 4, 1, 0xFFFFFFFF, D3DERR_INVALIDCALL},
        {D3DRTYPE_TEXTURE, 256, 1, 1, 9, D3D_OK},
        {D3DRTYPE_TEXTURE, max, 1, 1, 1, D3D_OK},
        {D3DRTYPE_TEXTURE, max + 1, 1, 1, 1, D3DERR_INVALIDCALL},
        {D3DRTYPE_TEXTURE, 1, max + 1, 1, 1, D3DERR_INVALIDCALL},
        {D3DRTYPE_CUBETEXTURE, 1, 1, 1, 0xFFFFFFFF, D3DERR_INVALIDCALL},
        {D3DRTYPE_CUBETEXTURE, 8, 8, 1, 4, D3D_OK},
        {D3DRTYPE_CUBETEXTURE, max + 1, max + 1, 1, 1, D3DERR_INVALIDCALL},
        {D3DRTYPE_VOLUMETEXTURE, 4, 4, 8, 4, D3D_OK},
        {D3DRTYPE_VOLUMETEXTURE, 4, 4, 4, 4, D3DERR_INVALIDCALL},
        {D3DRTYPE_VOLUMETEXTURE, 4, 4, caps.MaxVolumeExtent + 1, 1, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
    {
        // One base-texture pointer serves all three kinds through a cast of the out parameter. It
        // is declared per case, so it starts null.
        IDirect3DBaseTexture9* texture = nullptr;
        HRESULT result = E_FAIL;
        if (c.type == D3DRTYPE_TEXTURE)
            result = d3dDevice->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              reinterpret_cast<IDirect3DTexture9**>(&texture), nullptr);
        else if (c.type == D3DRTYPE_CUBETEXTURE)
            result = d3dDevice->CreateCubeTexture(c.width, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                  reinterpret_cast<IDirect3DCubeTexture9**>(&texture), nullptr);
        else
            result = d3dDevice->CreateVolumeTexture(c.width, c.height, c.depth, c.levels, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED,
                                                    reinterpret_cast<IDirect3DVolumeTexture9**>(&texture), nullptr);
        EXPECT_EQ(result, c.expected) << c.type << " " << c.width << "x" << c.height << "x" << c.depth << " "
                                      << c.levels;
        // A successful creation must return an object and a refused one must leave the pointer
        // null.
        EXPECT_EQ(texture != nullptr, c.expected == D3D_OK);
        if (texture != nullptr)
        {
            // No successful case asks for 0 levels, so the reported count must equal the request
            // exactly.
            EXPECT_EQ(texture->GetLevelCount(), c.levels);
            texture->Release();
        }
    }
    // The fixture's own object again, before the capability device goes.
    Drop();
    direct3d->Release();
    direct3d = new TvnDirect3D9(nullptr);
}

TEST_F(Device9FrontEnd, PixelShadersAreSharedAndNullBytecodeIsRefused)
{
    // Set before Make, as every shown test sets its switches before the device is created.
    SetBool("EnableShaderDeduplicator", true);
    ASSERT_EQ(Make(), D3D_OK);
    // ps_3_0: mov oC0, c0.
    const DWORD tokens[] = {0xFFFF0300, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    IDirect3DPixelShader9* first = nullptr;
    IDirect3DPixelShader9* second = nullptr;
    // With the deduplicator on, identical token streams must give back the same interface object.
    ASSERT_EQ(d3dDevice->CreatePixelShader(tokens, &first), D3D_OK);
    ASSERT_EQ(d3dDevice->CreatePixelShader(tokens, &second), D3D_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->AddRef(), 4u); // two creations, the deduplicator's and this one
    // Undoes the AddRef just made. The two Frees then drop the references from the two creations.
    second->Release();
    Free(first);
    Free(second);

    // Unlike GetRenderTarget, a refused CreatePixelShader writes null over the sentinel.
    IDirect3DPixelShader9* none = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
    EXPECT_EQ(d3dDevice->CreatePixelShader(nullptr, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Device9FrontEnd, ClearFillAndReadBackGiveTheExpectedBytes)
{
    // D16 gives the device a depth buffer for the depth clears below.
    ASSERT_EQ(Make(D3DFMT_D16), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(d3dDevice->GetRenderTarget(0, &back), D3D_OK);

    // A full clear must reach every one of the 64 x 64 texels.
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    for (uint32_t texel : ReadBack(back, 64, 64))
        ASSERT_EQ(texel, 0xFF102030u);

    // A viewport limits the clear.
    D3DVIEWPORT9 viewport{8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(d3dDevice->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> texels = ReadBack(back, 64, 64);
    EXPECT_EQ(texels[8 * 64 + 8], 0xFF00FF00u);
    EXPECT_EQ(texels[23 * 64 + 23], 0xFF00FF00u);
    EXPECT_EQ(texels[24 * 64 + 24], 0xFF102030u);
    EXPECT_EQ(texels[7 * 64 + 7], 0xFF102030u);

    // D16 has depth but no stencil bits.
    EXPECT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    EXPECT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0), D3DERR_INVALIDCALL);
    // A clear with no flags at all is refused.
    EXPECT_EQ(d3dDevice->Clear(0, nullptr, 0, 0, 0.5f, 0), D3DERR_INVALIDCALL);

    // A multisampled target cannot be read back.
    IDirect3DSurface9* multisampled = nullptr;
    ASSERT_EQ(d3dDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &multisampled,
                                            nullptr),
              D3D_OK);
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(d3dDevice->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
              D3D_OK);
    // Besides the multisampled read back, a ColorFill into a system-memory surface is refused as
    // well.
    EXPECT_EQ(d3dDevice->GetRenderTargetData(multisampled, system), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dDevice->ColorFill(system, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    Free(multisampled);
    Free(system);
    // back came from GetRenderTarget and holds a reference of its own.
    Free(back);
}

TEST_F(Device9FrontEnd, SurfaceCopiesBetweenPools)
{
    // D24S8 provides the automatic depth-stencil surface that GetDepthStencilSurface returns
    // below.
    ASSERT_EQ(Make(D3DFMT_D24S8), D3D_OK);
    IDirect3DSurface9* plain = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(d3dDevice->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    ASSERT_EQ(d3dDevice->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(d3dDevice->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
              D3D_OK);

    // ColorFill on a default-pool plain surface, then StretchRect into a render target.
    const RECT quarter{0, 0, 16, 16};
    // The quarter rectangle spans texels 0 to 15. (15, 15) gets the blue copy, while (16, 16)
    // keeps the black fill.
    ASSERT_EQ(d3dDevice->ColorFill(plain, nullptr, 0xFF0000FF), D3D_OK);
    ASSERT_EQ(d3dDevice->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(d3dDevice->StretchRect(plain, &quarter, target, &quarter, D3DTEXF_POINT), D3D_OK);
    std::vector<uint32_t> texels = ReadBack(target, 32, 32);
    EXPECT_EQ(texels[0], 0xFF0000FFu);
    EXPECT_EQ(texels[15 * 32 + 15], 0xFF0000FFu);
    EXPECT_EQ(texels[16 * 32 + 16], 0xFF000000u);

    // UpdateSurface: a 10 x 10 source rectangle at (5, 5) lands at the origin.
    ASSERT_TRUE(Fill(*TvnDirect3DSurface9::FromInterface(system), std::vector<uint8_t>(32 * 32 * 4, 0x11), 32 * 4));
    const RECT source{5, 5, 15, 15};
    EXPECT_EQ(d3dDevice->UpdateSurface(plain, &source, target, nullptr), D3DERR_INVALIDCALL); // default-pool source
    // A null destination point puts the 10 x 10 block at the origin, covering 0 to 9. (9, 9) takes
    // 0x11111111, while (10, 10) keeps the blue copied earlier.
    ASSERT_EQ(d3dDevice->UpdateSurface(system, &source, target, nullptr), D3D_OK);
    texels = ReadBack(target, 32, 32);
    EXPECT_EQ(texels[9 * 32 + 9], 0x11111111u);
    EXPECT_EQ(texels[10 * 32 + 10], 0xFF0000FFu);

    // Depth surfaces copy only whole and unrectangled.
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* depth2 = nullptr;
    ASSERT_EQ(d3dDevice->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(d3dDevice->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth2,
                                                   nullptr),
              D3D_OK);
    // Both depth surfaces are 64 x 64, so the source rectangle alone is what makes this copy
    // refused.
    EXPECT_EQ(d3dDevice->StretchRect(depth, &quarter, depth2, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    Free(depth);
    Free(depth2);
    Free(plain);
    Free(target);
    Free(system);
}
TEST_F(Device9FrontEnd, ScaledCopiesBlendOnlyForTheLinearFilter)
{
    ASSERT_EQ(Make(), D3D_OK);
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        d3dDevice->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
        D3D_OK);
    ASSERT_EQ(
        d3dDevice->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // i % 2 and i / 2 give the texel (x, y). Red goes to (0, 0), green to (1, 0), blue to (0, 1)
    // and white to (1, 1).
    for (LONG i = 0; i < 4; ++i)
    {
        const RECT texel{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
        ASSERT_EQ(d3dDevice->ColorFill(source, &texel, colours[i]), D3D_OK);
    }
    struct Case
    {
        D3DTEXTUREFILTERTYPE filter;
        const char* sampling;
    };
    // Each filter paired with the fragment function its blit should use. POINT and NONE share the
    // nearest-texel one.
    const Case cases[] = {{D3DTEXF_POINT, "VODIR_blit_nearest_fs"},
                          {D3DTEXF_NONE, "VODIR_blit_nearest_fs"},
                          {D3DTEXF_LINEAR, "VODIR_blit_linear_fs"}};
    for (const Case& c : cases)
    {
        // Waiting for the GPU and emptying the log first leaves only this copy's commands in the
        // next log.
        MTLTestControls::WaitUntilGPUIdle();
        MTLTestControls::TakeCommandLog(Metal().GetMTLDevice());
        ASSERT_EQ(d3dDevice->StretchRect(source, nullptr, target, nullptr, c.filter), D3D_OK);
        // A 2x upscale: each source texel becomes a 2 x 2 block of the same colour (the stand-in samples the
        // nearest texel whatever the filter).
        const std::vector<uint32_t> texels = ReadBack(target, 4, 4);
        ASSERT_EQ(texels.size(), 16u);
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(texels[i], colours[(i / 4) / 2 * 2 + (i % 4) / 2]) << i;
        // What the copy samples with.
        std::vector<std::string> sampling;
        for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(Metal().GetMTLDevice()))
        {
            // Only draws using the sub-rectangle blit vertex function count, and exactly one such
            // draw is expected per copy.
            const auto* pipeline =
                static_cast<const MetalStandIn::RenderPipelineStateImpl*>(record.pipelineState);
            if (record.kind == MTLCommandKind::Draw && pipeline != nullptr &&
                pipeline->mDescriptor.vertexFunction->name() == "VODIR_blit_subrect_vs")
                sampling.push_back(pipeline->mDescriptor.fragmentFunction->name());
        }
        EXPECT_EQ(sampling, std::vector<std::string>{c.sampling}) << c.filter;
    }

    // A part of a multisampled target: the rest of it keeps what it held.
    IDirect3DSurface9* multisampled = nullptr;
    IDirect3DSurface9* resolved = nullptr;
    ASSERT_EQ(d3dDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE,
                                            &multisampled, nullptr),
              D3D_OK);
    ASSERT_EQ(d3dDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved,
                                            nullptr),
              D3D_OK);
    ASSERT_EQ(d3dDevice->ColorFill(multisampled, nullptr, 0xFF102030), D3D_OK);
    const RECT corner{0, 0, 4, 4};
    // The 2 x 2 source is scaled into the 4 x 4 corner. Resolving the whole surface afterwards
    // shows the corner changed and everything else kept the fill.
    ASSERT_EQ(d3dDevice->StretchRect(source, nullptr, multisampled, &corner, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(d3dDevice->StretchRect(multisampled, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
    const std::vector<uint32_t> texels = ReadBack(resolved, 8, 8);
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_NE(texels[0], 0xFF102030u);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_TRUE((i % 8 < 4 && i / 8 < 4) || texels[i] == 0xFF102030u)
            << i << " " << std::hex << texels[i];
    Free(multisampled);
    Free(resolved);
    Free(source);
    Free(target);
}

TEST_F(Device9FrontEnd, FVFCodesShareOneDeclarationEach)
{
    ASSERT_EQ(Make(), D3D_OK);
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    // Setting an FVF makes the device build a vertex declaration for it, which
    // GetVertexDeclaration returns with a reference.
    ASSERT_EQ(d3dDevice->SetFVF(fvf), D3D_OK);
    IDirect3DVertexDeclaration9* first = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexDeclaration(&first), D3D_OK);
    ASSERT_NE(first, nullptr);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    ASSERT_EQ(first->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, 3u); // position, colour, end
    EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(elements[1].Usage, D3DDECLUSAGE_COLOR);

    // A second FVF and back: the first code's declaration again.
    ASSERT_EQ(d3dDevice->SetFVF(D3DFVF_XYZRHW), D3D_OK);
    ASSERT_EQ(d3dDevice->SetFVF(fvf), D3D_OK);
    IDirect3DVertexDeclaration9* again = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexDeclaration(&again), D3D_OK);
    EXPECT_EQ(again, first);
    DWORD current = 0;
    ASSERT_EQ(d3dDevice->GetFVF(&current), D3D_OK);
    EXPECT_EQ(current, fvf);

    // Another declaration clears the FVF; FVF 0 leaves the declaration in place.
    const D3DVERTEXELEMENT9 own[] = {{0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                     D3DDECL_END()};
    IDirect3DVertexDeclaration9* other = nullptr;
    // The device's own declaration, to see how it and the FVF replace each other.
    ASSERT_EQ(d3dDevice->CreateVertexDeclaration(own, &other), D3D_OK);
    ASSERT_EQ(d3dDevice->SetVertexDeclaration(other), D3D_OK);
    ASSERT_EQ(d3dDevice->GetFVF(&current), D3D_OK);
    EXPECT_EQ(current, 0u);
    ASSERT_EQ(d3dDevice->SetFVF(0), D3D_OK);
    IDirect3DVertexDeclaration9* kept = nullptr;
    ASSERT_EQ(d3dDevice->GetVertexDeclaration(&kept), D3D_OK);
    EXPECT_EQ(kept, other);
    // kept, again and first each hold a reference of their own, so all of them are freed.
    Free(kept);
    Free(other);
    Free(again);
    Free(first);
}

TEST_F(Device9FrontEnd, ShaderVariantsForTheWarmerShareTheDevicesShaders)
{
    SetBool("EnableShaderDeduplicator", true);
    ASSERT_EQ(Make(), D3D_OK);
    // ps_3_0: mov oC0, c0.
    const DWORD tokens[] = {0xFFFF0300, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    // A key differing only in its alpha-test comparison selects one variant of the shader.
    TvnShaderVariantKey key;
    key.SetAlphaTestComparison(D3DCMP_GREATER);
    // The variant is made for the tokens before the application has created the shader.
    Vodir3DShader* variant = device->CreateShaderVariant(tokens, key, 4, "Warm");
    ASSERT_NE(variant, nullptr);
    // The same tokens through the application: the same shader, the variant already there.
    IDirect3DPixelShader9* shader = nullptr;
    // Creating the shader afterwards finds that same shader. Looking up the key returns the
    // existing variant without adding one, and asking again with an empty name also returns it.
    ASSERT_EQ(d3dDevice->CreatePixelShader(tokens, &shader), D3D_OK);
    auto* pixel = static_cast<TvnDirect3DPixelShader9*>(shader);
    const size_t variants = pixel->GetVariantCount();
    EXPECT_EQ(pixel->GetVariant(key), variant);
    EXPECT_EQ(pixel->GetVariantCount(), variants);
    EXPECT_EQ(device->CreateShaderVariant(tokens, key, 4, ""), variant);
    // Other stages and missing bytecode make nothing.
    EXPECT_EQ(device->CreateShaderVariant(tokens, key, 3, "x"), nullptr);
    EXPECT_EQ(device->CreateShaderVariant(nullptr, key, 4, "x"), nullptr);
    Free(shader);
}

TEST_F(Device9FrontEnd, DeferredClearsAreFlushedPerAttachment)
{
    ASSERT_EQ(Make(D3DFMT_D24S8), D3D_OK);
    // Reports whether the surface's Metal texture still has clears waiting to run.
    const auto queued = [](TvnDirect3DSurface* surface) {
        return static_cast<CMetalResourceView*>(surface->GetMainView())->GetMetalTexture()->HasDeferredClears();
    };
    TvnDirect3DSurface* colour = device->GetRenderTarget(0);
    TvnDirect3DSurface* depth = device->GetDepthStencilSurface();
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    // Clear only queues the work, so both attachments are left with pending clears.
    ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.5f, 0), D3D_OK);
    ASSERT_TRUE(queued(colour));
    ASSERT_TRUE(queued(depth));

    // Slots without a surface and attachments past the depth-stencil one do nothing.
    device->FlushDeferredClears(Vodir3D::Attachment::Color1);
    device->FlushDeferredClears(Vodir3D::Attachment::Color7);
    device->FlushDeferredClears(Vodir3D::Attachment(9));
    EXPECT_TRUE(queued(colour));
    EXPECT_TRUE(queued(depth));

    // Flushing one attachment runs only that attachment's clear, and the colour clear stays
    // queued.
    device->FlushDeferredClears(Vodir3D::Attachment::DepthStencil);
    EXPECT_FALSE(queued(depth));
    EXPECT_TRUE(queued(colour));
    device->FlushDeferredClears(Vodir3D::Attachment::Color0);
    EXPECT_FALSE(queued(colour));

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(d3dDevice->GetRenderTarget(0, &back), D3D_OK);
    // After the flush, the read back must show the cleared colour over all 64 x 64 texels.
    for (uint32_t texel : ReadBack(back, 64, 64))
        ASSERT_EQ(texel, 0xFF0000FFu);
    Free(back);
}

// A level of a render-target texture keeps its clear through the flush to the read-back, whichever level or face.
TEST_F(Device9FrontEnd, AClearedTextureLevelReadsBackItsColour)
{
    ASSERT_EQ(Make(D3DFMT_D16), D3D_OK);
    struct Case
    {
        bool cube;
        UINT levels, level;
        UINT size; // of the level
    };
    // size is 32 halved once per level, so level 1 is 16.
    const Case cases[] = {
        {false, 1, 0, 32}, // the common single-level target
        {false, 2, 0, 32},
        {false, 2, 1, 16},
        {true, 1, 0, 32}, // face 3
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cube " << c.cube << " levels " << c.levels << " level " << c.level);
        IDirect3DTexture9* texture = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        IDirect3DSurface9* target = nullptr;
        if (c.cube)
        {
            ASSERT_EQ(d3dDevice->CreateCubeTexture(32, c.levels, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_DEFAULT, &cube, nullptr),
                      D3D_OK);
            ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, c.level, &target), D3D_OK);
        }
        else
        {
            ASSERT_EQ(d3dDevice->CreateTexture(32, 32, c.levels, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                               D3DPOOL_DEFAULT, &texture, nullptr),
                      D3D_OK);
            ASSERT_EQ(texture->GetSurfaceLevel(c.level, &target), D3D_OK);
        }
        ASSERT_EQ(d3dDevice->SetRenderTarget(0, target), D3D_OK);
        // The colour has alpha 0, so the check also shows the alpha byte is kept exactly. The
        // flush is explicit, before the read back.
        ASSERT_EQ(d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x007F7F7F, 1.0f, 0), D3D_OK);
        device->FlushDeferredClears(Vodir3D::Attachment::Color0);
        const std::vector<uint32_t> texels = ReadBack(target, c.size, c.size);
        EXPECT_EQ(texels.size(), size_t(c.size) * c.size);
        EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x007F7F7Fu), std::ptrdiff_t(texels.size()));
        IDirect3DSurface9* back = nullptr;
        // The back buffer goes back into slot 0, so the next case starts from it and the surface
        // is not left as the render target when it is released.
        ASSERT_EQ(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(d3dDevice->SetRenderTarget(0, back), D3D_OK);
        Free(back);
        Free(target);
        // Only one of texture and cube was made. Free passes over the other, which is still null.
        Free(texture);
        Free(cube);
    }
}

TEST_F(Device9FrontEnd, SpecConstantsReachTheDevice)
{
    ASSERT_EQ(Make(), D3D_OK);
    const bool on = true;
    const float tone = 0.75f;
    const int quality = 2;
    // Each constant is given by name, type and a pointer to its value, and the 3D device keeps it
    // under both name and type.
    device->SetSpecConstant("g_should_draw_contours", Vodir3D::SpecConstantType::Bool, &on);
    device->SetSpecConstant("g_overlay_tone_factor", Vodir3D::SpecConstantType::Float, &tone);
    device->SetSpecConstant("g_shadow_quality", Vodir3D::SpecConstantType::Int, &quality);
    Vodir3DDevice& metal = *device->GetVodir3DDevice();
    const Vodir3DDevice::SpecConstant* contours =
        metal.GetSpecConstant("g_should_draw_contours", Vodir3D::SpecConstantType::Bool);
    const Vodir3DDevice::SpecConstant* factor =
        metal.GetSpecConstant("g_overlay_tone_factor", Vodir3D::SpecConstantType::Float);
    const Vodir3DDevice::SpecConstant* shadows =
        metal.GetSpecConstant("g_shadow_quality", Vodir3D::SpecConstantType::Int);
    ASSERT_NE(contours, nullptr);
    ASSERT_NE(factor, nullptr);
    ASSERT_NE(shadows, nullptr);
    EXPECT_EQ(contours->value, 1u);
    float stored = 0.0f;
    // The 32-bit value field holds the float's bytes, so they are copied out rather than
    // converted.
    std::memcpy(&stored, &factor->value, 4);
    EXPECT_EQ(stored, 0.75f);
    EXPECT_EQ(shadows->value, 2u);
    // Asked under another type: not there.
    EXPECT_EQ(metal.GetSpecConstant("g_shadow_quality", Vodir3D::SpecConstantType::Float), nullptr);
}

} // namespace Device9FrontEndTests
