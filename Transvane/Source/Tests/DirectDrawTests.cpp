// The DirectDraw object, its surfaces and the Direct3D 7 object and device over the Metal stand-in.
#include "TvnFrameLog.h"
#include "TvnTestEnvironment.h"

#include <d3d.h>
#include <d3d8.h>
#include <ddraw.h>

#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DFFShaderManager.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DDevice7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DTexture7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DVertexBuffer7.h"
#include "DirectDraw/TvnDirectDraw7.h"
#include "DirectDraw/TvnDirectDrawClipper.h"
#include "DirectDraw/TvnDirectDrawSurface7.h"
#include "MTLCommandLog.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Startup/TvnStartup.h"
#include "Metal/CMetalDevice.h"

#include <Testing/NMainLoopThread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace DirectDrawTests
{
class DirectDraw : public TvnTestEnvironment::Fixture
{
  protected:
    // Runs before each test body. The GPU settings get 768 megabytes of video memory for the whole
    // test, and TearDown sets them back to 0. If an ASSERT here fails, gtest skips the test body
    // but still runs TearDown, which is why TearDown checks direct3d and draw for null.
    void SetUp() override
    {
        Fixture::SetUp();
        TvnTestEnvironment::MetalGPU().vramMegabytes = 768;
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&draw), IID_IDirectDraw7, nullptr),
                  DD_OK);
        // QueryInterface adds a reference of its own. TearDown releases it before the DirectDraw
        // object, so that the object's own final Release can return 0.
        ASSERT_EQ(draw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&direct3d)), DD_OK);
        // A null window with DDSCL_NORMAL is the only cooperative level any test here sets; no
        // test asks for exclusive or fullscreen access.
        ASSERT_EQ(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    // Releases in a fixed order: first every kept device, surface and buffer, then the Direct3D7
    // face, then the DirectDraw object. Each test that releases objects itself either removes them
    // from objects or sets the field to null, so nothing is released twice.
    void TearDown() override
    {
        for (IUnknown* object : objects)
            object->Release();
        objects.clear();
        if (direct3d != nullptr)
            direct3d->Release();
        if (draw != nullptr)
        {
            // Zero here shows that no kept surface, device or attachment still holds the object
            // once everything else has gone.
            EXPECT_EQ(draw->Release(), 0u);
        }
        // The counts of live devices and textures are read only after the GPU has gone idle, so
        // work still in flight cannot decide the result.
        MTLTestControls::WaitUntilGPUIdle();
        EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
        EXPECT_EQ(MTLTestControls::GetLiveTextureCount(), 0);
        TvnTestEnvironment::MetalGPU().vramMegabytes = 0;
        // The entry points made the GPU's shared capability device under this test's stand-in settings.
        delete TvnTestEnvironment::MetalGPU().metalCapsDevice.exchange(nullptr);
        Fixture::TearDown();
    }
    // Records a reference for TearDown and hands the same pointer back, so creation and
    // bookkeeping fit in one expression. Objects are released in the order they were kept; for
    // example, MakeDevice keeps the device after its surfaces.
    template <class T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Builds a surface description whose caps are always flagged. Width and height are flagged
    // only when the width is non-zero, and the height is then taken exactly as given. For example,
    // Desc(DDSCAPS_3DDEVICE, 32, 32) sets DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, while
    // Desc(DDSCAPS_PRIMARYSURFACE) sets DDSD_CAPS alone.
    static DDSURFACEDESC2 Desc(DWORD caps, DWORD width = 0, DWORD height = 0)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = caps;
        if (width != 0)
        {
            desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
            desc.dwWidth = width;
            desc.dwHeight = height;
        }
        return desc;
    }
    // Uses EXPECT rather than ASSERT so the helper can still return a value. The test goes on and
    // keeps whatever pointer CreateSurface wrote.
    IDirectDrawSurface7* Surface(DDSURFACEDESC2 desc)
    {
        IDirectDrawSurface7* surface = nullptr;
        EXPECT_EQ(draw->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return Keep(surface);
    }
    // A 16-bit depth format with a full 16-bit Z mask and no stencil bits.
    // StencilClearNeedsStencilBits relies on the missing stencil bits, and EnumZBufferFormats is
    // expected to list a 16-bit format first.
    static DDSURFACEDESC2 DepthDesc(DWORD width, DWORD height)
    {
        DDSURFACEDESC2 desc = Desc(DDSCAPS_ZBUFFER, width, height);
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        desc.ddpfPixelFormat.dwZBufferBitDepth = 16;
        desc.ddpfPixelFormat.dwZBitMask = 0xFFFF;
        return desc;
    }
    // A primary surface, a 32 x 32 render target and the device made on it.
    IDirect3DDevice7* MakeDevice(IDirectDrawSurface7* depth = nullptr)
    {
        // The primary surface is kept only in objects. It is the reference that
        // DeviceReleaseIsTheCoresAndItsLastReferenceEndsIt follows to the device's end.
        Surface(Desc(DDSCAPS_PRIMARYSURFACE));
        // target stays in the fixture so that tests can make further devices on the same render
        // target.
        target = Surface(Desc(DDSCAPS_3DDEVICE, 32, 32));
        if (depth != nullptr)
        {
            // The depth surface is attached before CreateDevice, so the device finds it on the
            // target when it is made.
            EXPECT_EQ(target->AddAttachedSurface(depth), DD_OK);
        }
        IDirect3DDevice7* device = nullptr;
        // Only the HAL GUID is used here; Direct3D7ObjectRefusesWhatItCannotMake shows that the
        // RGB GUID is refused.
        EXPECT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, target, &device), D3D_OK);
        return Keep(device);
    }

    NMainLoopThread mainLoop;
    IDirectDraw7* draw = nullptr;
    IDirect3D7* direct3d = nullptr;
    // Borrowed pointer set by MakeDevice; the reference itself belongs to objects.
    IDirectDrawSurface7* target = nullptr;
    // References that TearDown releases front to back; tests that release one themselves erase it
    // from here first.
    std::vector<IUnknown*> objects;
};

TEST_F(DirectDraw, CreationAndFaces)
{
    void* out = nullptr;
    // DirectDrawCreateEx only hands out the IDirectDraw7 face, so asking it for IDirect3D7 is
    // refused, and so is a null output pointer.
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &out, IID_IDirect3D7, nullptr), E_INVALIDARG);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, nullptr, IID_IDirectDraw7, nullptr), E_INVALIDARG);
    // QueryInterface offers no IUnknown face, and a null output pointer is refused.
    EXPECT_EQ(draw->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(draw->QueryInterface(IID_IDirectDraw7, nullptr), E_INVALIDARG);

    IDirect3D3* third = nullptr;
    // The IDirect3D3 face and its IDirect3D7 face lead back to the pointer the fixture already
    // holds, so both names reach one object.
    ASSERT_EQ(draw->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&third)), DD_OK);
    IDirect3D7* seventh = nullptr;
    ASSERT_EQ(third->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&seventh)), DD_OK);
    EXPECT_EQ(seventh, direct3d);
    EXPECT_EQ(third->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    IDirect3DDevice3* older = nullptr;
    // Creating a Direct3D 3 device without a target surface is refused before anything is made.
    EXPECT_EQ(third->CreateDevice(IID_IDirect3DHALDevice, nullptr, &older, nullptr), DDERR_INVALIDPARAMS);
    seventh->Release();
    third->Release();

    IDirectDraw* first = nullptr;
    // A first-generation object and its IDirectDraw7 face share one count. Creation gives 1 and
    // QueryInterface makes it 2, so the two releases return 1 and then 0.
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    IDirectDraw7* again = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&again)), DD_OK);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(again->Release(), 0u);

    int calls = 0;
    // Returning FALSE stops the enumeration after the first report, so the single call shows the
    // stop is honoured. Each report must carry a null GUID and the GPU's names.
    auto enumerate = [](GUID* guid, LPSTR description, LPSTR name, void* context, HMONITOR) -> BOOL
    {
        ++*static_cast<int*>(context);
        EXPECT_EQ(guid, nullptr);
        EXPECT_STREQ(description, "Test GPU");
        EXPECT_STREQ(name, "Test GPU Device");
        return FALSE;
    };
    // A null callback is refused.
    EXPECT_EQ(DirectDrawEnumerateExA(nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(DirectDrawEnumerateExA(enumerate, &calls, 0), DD_OK);
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectDraw, VideoMemoryIsTheGPUsSaturatedAt32Bits)
{
    // A second object is used so that changing the GPU setting cannot depend on the fixture's
    // object. Releasing the first-generation face leaves engine holding the only reference.
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    IDirectDraw7* engine = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&engine)), DD_OK);
    first->Release();
    const struct
    {
        uint32_t megabytes;
        DWORD bytes;
    } cases[] = {{768, 805306368u}, {2048, 0x80000000u}, {4096, 0xFFFFFFFFu}, {8192, 0xFFFFFFFFu}};
    for (const auto& c : cases)
    {
        // The setting changes after engine was made and each call still follows it, so the amount
        // is read at each call rather than kept from creation.
        TvnTestEnvironment::MetalGPU().vramMegabytes = c.megabytes;
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        DWORD total = 0, free = 0;
        ASSERT_EQ(engine->GetAvailableVidMem(&caps, &total, &free), DD_OK);
        EXPECT_EQ(total, c.bytes) << c.megabytes;
        // The free amount reported is the same as the total.
        EXPECT_EQ(free, c.bytes) << c.megabytes;
    }
    engine->Release();

    DDCAPS driver{}, hel{};
    driver.dwSize = hel.dwSize = sizeof(DDCAPS);
    // Passing both caps pointers as null is refused, while passing the HEL caps alone is accepted.
    EXPECT_EQ(draw->GetCaps(nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(draw->GetCaps(nullptr, &hel), DD_OK);
    EXPECT_EQ(hel.dwCaps & DDCAPS_3D, 0u);
    ASSERT_EQ(draw->GetCaps(&driver, &hel), DD_OK);
    // The driver and HEL caps differ only in the lowest bit, DDCAPS_3D, the bit the HEL was
    // checked to lack above.
    EXPECT_EQ(driver.dwCaps, 0xF4800241u);
    EXPECT_EQ(hel.dwCaps, 0xF4800240u);
    EXPECT_EQ(hel.dwVidMemTotal, 0xFFFFFFFFu);
    // A DDCAPS whose dwSize is not sizeof(DDCAPS) is refused.
    driver.dwSize = 100;
    EXPECT_EQ(draw->GetCaps(&driver, nullptr), E_INVALIDARG);
}

TEST_F(DirectDraw, DisplayModesAreTheDisplaysAs32BitRGB)
{
    DDSURFACEDESC2 mode{};
    // A description whose dwSize is still 0 is refused.
    EXPECT_EQ(draw->GetDisplayMode(&mode), E_INVALIDARG);
    mode.dwSize = sizeof(mode);
    ASSERT_EQ(draw->GetDisplayMode(&mode), DD_OK);
    // The reported mode must match the display manager's current resolution, with a 60 Hz refresh
    // rate and 32-bit RGB whose red mask is 0x00FF0000.
    ResInfo current;
    CVodirDisplayManager::GetCurrentResolution(current);
    EXPECT_EQ(mode.dwWidth, current.width);
    EXPECT_EQ(mode.dwHeight, current.height);
    EXPECT_EQ(mode.dwFlags, 0x41026u);
    EXPECT_EQ(mode.dwRefreshRate, 60u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);

    // Counts callback calls. The call whose number equals cancelAt returns DDENUMRET_CANCEL. With
    // the default cancelAt of 0 no call cancels, because the count is raised before it is
    // compared.
    struct Count
    {
        int calls = 0;
        int cancelAt = 0;
    };
    auto callback = [](DDSURFACEDESC2* desc, void* context) -> HRESULT
    {
        auto* count = static_cast<Count*>(context);
        EXPECT_EQ(desc->dwSize, sizeof(DDSURFACEDESC2));
        // Pre-increment means a cancelAt of 1 cancels on the very first call.
        return ++count->calls == count->cancelAt ? DDENUMRET_CANCEL : DDENUMRET_OK;
    };
    Count all;
    ASSERT_EQ(draw->EnumDisplayModes(0, nullptr, &all, callback), DD_OK);
    // One call per distinct entry of the display's list.
    std::vector<ResInfo> distinct;
    for (size_t index = 0; index < CVodirDisplayManager::GetResolutionCount(); ++index)
    {
        ResInfo entry;
        ASSERT_TRUE(CVodirDisplayManager::GetResolution(index, entry));
        // Entries that IsResInfoEqual treats as equal are counted once, because the enumeration
        // reports each of them once.
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const ResInfo& seen)
                         { return CVodirDisplayManager::IsResInfoEqual(seen, entry); }))
            distinct.push_back(entry);
    }
    EXPECT_GE(all.calls, 1);
    EXPECT_EQ(size_t(all.calls), distinct.size());
    // Cancelling on the first call ends the enumeration early, and EnumDisplayModes still returns
    // DD_OK.
    Count cancelled{0, 1};
    ASSERT_EQ(draw->EnumDisplayModes(0, nullptr, &cancelled, callback), DD_OK);
    EXPECT_EQ(cancelled.calls, 1);
    // A filter with only a width has height 0 and matches nothing.
    DDSURFACEDESC2 filter{};
    filter.dwSize = sizeof(filter);
    filter.dwFlags = DDSD_WIDTH;
    filter.dwWidth = current.width;
    Count filtered;
    ASSERT_EQ(draw->EnumDisplayModes(0, &filter, &filtered, callback), DD_OK);
    EXPECT_EQ(filtered.calls, 0);
    // Width and height select the modes of that size.
    filter.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    filter.dwHeight = current.height;
    Count sized;
    ASSERT_EQ(draw->EnumDisplayModes(0, &filter, &sized, callback), DD_OK);
    EXPECT_EQ(sized.calls, 1);
    // A null callback is refused even when no filter is given.
    EXPECT_EQ(draw->EnumDisplayModes(0, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(DirectDraw, PrimarySurfaceIsOnlyOne)
{
    IDirectDrawSurface7* primary = Surface(Desc(DDSCAPS_PRIMARYSURFACE));
    DDSURFACEDESC2 second = Desc(DDSCAPS_PRIMARYSURFACE);
    IDirectDrawSurface7* out = nullptr;
    // A second primary is refused while the first exists, and the output pointer is left null.
    EXPECT_EQ(draw->CreateSurface(&second, &out, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    EXPECT_EQ(out, nullptr);
    // The object records its primary; the cast reaches that record through the implementation
    // class.
    EXPECT_EQ(static_cast<TvnDirectDraw7*>(draw)->GetPrimarySurface(),
              TvnDirectDrawSurface7::FromInterface(primary));

    // The primary locks to nothing and has no back buffer.
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    ASSERT_EQ(primary->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    EXPECT_EQ(locked.lpSurface, nullptr);
    EXPECT_EQ(locked.lPitch, 0);
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    // Seeded with a non-null value so the test can see GetAttachedSurface overwrite it with null.
    IDirectDrawSurface7* back = reinterpret_cast<IDirectDrawSurface7*>(1);
    EXPECT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    EXPECT_EQ(back, nullptr);
    caps.dwCaps = 0;
    // Caps of 0 match no attachment and report DDERR_NOTFOUND, unlike the back-buffer request
    // above, which returns DD_OK with null.
    EXPECT_EQ(primary->GetAttachedSurface(&caps, &back), DDERR_NOTFOUND);

    // After RestoreDisplayMode a second primary can be made even though the first is still
    // referenced by objects.
    ASSERT_EQ(draw->RestoreDisplayMode(), DD_OK);
    ASSERT_EQ(draw->CreateSurface(&second, &out, nullptr), DD_OK);
    Keep(out);
}

TEST_F(DirectDraw, LevelChainsReachOneByOne)
{
    const struct
    {
        DWORD width, height, count;
        unsigned levels, chain;
    } cases[] = {{256, 128, 3, 9, 9}, {4, 4, 12, 12, 3}, {16, 16, 1, 1, 1}};
    for (const auto& c : cases)
    {
        DDSURFACEDESC2 desc = Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, c.width, c.height);
        desc.dwFlags |= DDSD_MIPMAPCOUNT;
        desc.dwMipMapCount = c.count;
        TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::FromInterface(Surface(desc));
        EXPECT_EQ(surface->GetNumberOfSurfaceLevels(), c.levels);
        unsigned chain = 0;
        TvnDirectDrawSurface7* last = nullptr;
        // Walks the chain through GetNextLevel, counting every surface and remembering the last
        // one.
        for (TvnDirectDrawSurface7* level = surface; level != nullptr; level = level->GetNextLevel(), ++chain)
            last = level;
        EXPECT_EQ(chain, c.chain);
        // With a count above one the chain runs down to 1x1; with a count of 1 the only surface
        // keeps the requested size.
        EXPECT_EQ(last->GetWidth(), c.count > 1 ? 1u : c.width);
        EXPECT_EQ(last->GetHeight(), c.count > 1 ? 1u : c.height);
        if (c.width == 256)
        {
            // The 256x128 chain holds 2x1 but not 2x2, so the lookup needs both sizes to match;
            // 64x32 is the third level.
            EXPECT_EQ(surface->GetSurfaceFromChainOfSize(2, 2), nullptr);
            EXPECT_NE(surface->GetSurfaceFromChainOfSize(64, 32), nullptr);
            DDSCAPS2 caps{};
            caps.dwCaps = DDSCAPS_MIPMAP;
            IDirectDrawSurface7* next = nullptr;
            // Asking for DDSCAPS_MIPMAP returns the next level, 128 wide, with a reference that
            // the test drops at once.
            ASSERT_EQ(surface->GetAttachedSurface(&caps, &next), DD_OK);
            EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(next)->GetWidth(), 128u);
            next->Release();
        }
    }
    // A render target never gets a chain.
    DDSURFACEDESC2 desc = Desc(DDSCAPS_3DDEVICE, 64, 64);
    desc.dwFlags |= DDSD_MIPMAPCOUNT;
    desc.dwMipMapCount = 4;
    // The description asks for 4 levels, yet the render target has no next level.
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(Surface(desc))->GetNextLevel(), nullptr);
}

TEST_F(DirectDraw, SurfaceDescriptionsAndAttachments)
{
    IDirectDrawSurface7* plain = Surface(Desc(DDSCAPS_OFFSCREENPLAIN, 8, 8));
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(plain->GetSurfaceDesc(&desc), DD_OK);
    // The pixel format is filled in, 32 bits with an alpha mask of 0xFF000000, although
    // DDSD_PIXELFORMAT is not set in the returned flags.
    EXPECT_EQ(desc.dwFlags & DDSD_PIXELFORMAT, 0u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    DDSURFACEDESC narrow{};
    narrow.dwSize = sizeof(narrow);
    // The implementation class also serves the first-generation face, whose GetSurfaceDesc takes
    // the shorter DDSURFACEDESC.
    IDirectDrawSurface* first = TvnDirectDrawSurface7::FromInterface(plain);
    ASSERT_EQ(first->GetSurfaceDesc(&narrow), DD_OK);
    EXPECT_EQ(narrow.dwWidth, 8u);
    void* unused = nullptr;
    // A surface does not hand out its IDirectDrawSurface7 face through QueryInterface.
    EXPECT_EQ(plain->QueryInterface(IID_IDirectDrawSurface7, &unused), E_NOINTERFACE);

    // Depth attachment.
    IDirectDrawSurface7* depth = Surface(DepthDesc(8, 8));
    // A null surface, the surface itself, and a second attachment of the same depth surface are
    // each refused with their own code.
    EXPECT_EQ(plain->AddAttachedSurface(nullptr), E_INVALIDARG);
    EXPECT_EQ(plain->AddAttachedSurface(plain), DDERR_INVALIDOBJECT);
    ASSERT_EQ(plain->AddAttachedSurface(depth), DD_OK);
    EXPECT_EQ(plain->AddAttachedSurface(depth), DDERR_SURFACEALREADYATTACHED);
    // Detaching a surface that is not attached, or passing null with flags of 1, is refused;
    // detaching the depth surface then clears the surface's depth pointer.
    EXPECT_EQ(plain->DeleteAttachedSurface(0, plain), DDERR_SURFACENOTATTACHED);
    EXPECT_EQ(plain->DeleteAttachedSurface(1, nullptr), E_INVALIDARG);
    ASSERT_EQ(plain->DeleteAttachedSurface(0, depth), DD_OK);
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(plain)->GetAttachedDepthSurface(), nullptr);

    // The same clipper twice keeps one reference of the surface's.
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(draw->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(plain->SetClipper(clipper), DD_OK);
    ASSERT_EQ(plain->SetClipper(clipper), DD_OK);
    // Setting the same clipper again does not add another reference; the count stays at 3.
    EXPECT_EQ(static_cast<TvnDirectDrawClipper*>(clipper)->GetExternalCountForTesting(), 3u);
    // A clipper from CreateClipper is already initialised, so Initialize is refused. After this
    // Release the surface's own reference keeps the clipper alive.
    EXPECT_EQ(clipper->Initialize(nullptr, 0), DDERR_ALREADYINITIALIZED);
    clipper->Release();

    // Depth fills: the fill over the 16- or 32-bit maximum; only on depth surfaces.
    EXPECT_FLOAT_EQ(TvnDirectDrawSurface7::DepthFillValue(65535, true), 1.0f);
    EXPECT_NEAR(TvnDirectDrawSurface7::DepthFillValue(32767, true), 0.499992f, 1e-6f);
    EXPECT_FLOAT_EQ(TvnDirectDrawSurface7::DepthFillValue(0xFFFFFFFF, false), 1.0f);
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillDepth = 65535;
    // A depth fill on a surface without depth caps is refused, and so is a depth fill without a
    // DDBLTFX.
    EXPECT_EQ(plain->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDOBJECT);
    EXPECT_EQ(depth->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, nullptr), E_INVALIDARG);
    EXPECT_EQ(depth->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
}

TEST_F(DirectDraw, Direct3D7ObjectRefusesWhatItCannotMake)
{
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ, 3};
    IDirect3DVertexBuffer7* buffer = nullptr;
    EXPECT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), DDERR_INVALIDPARAMS); // no device yet

    // A depth surface is no render target.
    IDirectDrawSurface7* depth = Surface(DepthDesc(8, 8));
    IDirectDrawSurface7* renderTarget = Surface(Desc(DDSCAPS_3DDEVICE, 8, 8));
    IDirect3DDevice7* device = nullptr;
    // The RGB device GUID is reported as not available; HAL-type GUIDs are the ones accepted in
    // these tests.
    EXPECT_EQ(direct3d->CreateDevice(IID_IDirect3DRGBDevice, renderTarget, &device), DDERR_CURRENTLYNOTAVAIL);
    // A depth surface or a null surface is refused as the target.
    EXPECT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, depth, &device), DDERR_INVALIDPARAMS);
    EXPECT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, nullptr, &device), DDERR_INVALIDPARAMS);

    struct Seen
    {
        int calls = 0;
        DDPIXELFORMAT first{};
    } seen;
    // Records only the first format and cancels at once, so a single call shows both the cancel
    // and which format comes first.
    auto cancel = [](DDPIXELFORMAT* format, void* context) -> HRESULT
    {
        auto* record = static_cast<Seen*>(context);
        if (record->calls++ == 0)
            record->first = *format;
        return D3DENUMRET_CANCEL;
    };
    ASSERT_EQ(direct3d->EnumZBufferFormats(IID_IDirect3DHALDevice, cancel, &seen), D3D_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_NE(seen.first.dwFlags & DDPF_ZBUFFER, 0u);
    EXPECT_EQ(seen.first.dwZBufferBitDepth, 16u);
    // A null callback is refused.
    EXPECT_EQ(direct3d->EnumZBufferFormats(IID_IDirect3DHALDevice, nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDraw, VertexBuffersNeedALiveFirstDevice)
{
    IDirect3DDevice7* device = MakeDevice();
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ, 3};
    IDirect3DVertexBuffer7* buffer = nullptr;
    // With a device now made, the same description that was refused before is accepted.
    ASSERT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
    D3DVERTEXBUFFERDESC back{};
    ASSERT_EQ(buffer->GetVertexBufferDesc(&back), D3D_OK);
    EXPECT_EQ(back.dwFVF, DWORD(D3DFVF_XYZ));
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(buffer->Lock(0, &data, &size), D3D_OK);
    // Three D3DFVF_XYZ vertices of three floats each: 3 × 12 = 36 bytes.
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    buffer->Release();
    // A dwSize of 20 is refused. 16 is sizeof(D3DVERTEXBUFFERDESC), yet flags of 1 are still
    // refused.
    desc.dwSize = 20;
    EXPECT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), DDERR_INVALIDPARAMS);
    desc.dwSize = 16;
    EXPECT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 1), DDERR_INVALIDPARAMS);

    // The application lets the first device go; the surfaces made on it hold it, and the object goes on
    // making buffers and surfaces on it.
    objects.erase(std::find(objects.begin(), objects.end(), static_cast<IUnknown*>(device)));
    TvnDirect3DDevice& core = TvnDirect3DDevice7::FromInterface(device)->GetCore();
    // The count stays above zero because the surfaces made on the device hold references of their
    // own.
    EXPECT_GT(device->Release(), 0u);
    buffer = nullptr;
    // desc now carries size 16 and flags 0, so this buffer is accepted. It is made on the core of
    // the device the application has let go.
    ASSERT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
    EXPECT_EQ(&TvnDirect3DVertexBuffer7::FromInterface(buffer)->GetDevice(), &core);
    buffer->Release();
    IDirectDrawSurface7* later = Surface(Desc(DDSCAPS_OFFSCREENPLAIN, 4, 4));
    // A surface made after the device's release is still tied to that core and gets storage from
    // it.
    EXPECT_EQ(&TvnDirectDrawSurface7::FromInterface(later)->GetDevice(), &core);
    EXPECT_NE(TvnDirectDrawSurface7::FromInterface(later)->GetStorage(), nullptr);
}

TEST_F(DirectDraw, DeviceReleaseIsTheCoresAndItsLastReferenceEndsIt)
{
    IDirect3DDevice7* device = MakeDevice();
    objects.pop_back(); // the device's reference is the test's own
    TvnDirect3DDevice& core = TvnDirect3DDevice7::FromInterface(device)->GetCore();
    // The low 32 bits of the core's count word must match what AddRef and Release on the device
    // face return, which shows the face's count is the core's.
    const ULONG count = ULONG(core.GetCountWord() & 0xFFFFFFFFu);
    EXPECT_GE(count, 2u); // the application's and those of the surfaces made on the device
    EXPECT_EQ(device->AddRef(), count + 1);
    EXPECT_EQ(device->Release(), count);

    // A draw leaves a declaration with the device.
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ, 3};
    IDirect3DVertexBuffer7* buffer = nullptr;
    ASSERT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
    // The buffer's last reference ends it even after the draw, so the draw does not leave the
    // device holding the buffer.
    EXPECT_EQ(buffer->Release(), 0u);

    // The surfaces keep the device after the application's last reference; the last of theirs, the
    // primary surface the DirectDraw object holds, ends it.
    EXPECT_EQ(device->Release(), count - 1);
    EXPECT_FALSE(TvnD3DDevice::GetLiveDevices().empty());
    // Releasing the kept primary and render target still leaves the device alive, because the
    // object's own hold on the primary remains.
    for (IUnknown* object : objects)
        object->Release();
    objects.clear();
    EXPECT_FALSE(TvnD3DDevice::GetLiveDevices().empty());
    direct3d->Release();
    direct3d = nullptr;
    // The object's last reference ends the primary it holds, and with it the last reference to the
    // device.
    EXPECT_EQ(draw->Release(), 0u);
    draw = nullptr;
    EXPECT_TRUE(TvnD3DDevice::GetLiveDevices().empty());
}

TEST_F(DirectDraw, ASecondDeviceKeepsItsSurfacesAfterTheFirstDeviceAndTheObjectGo)
{
    // Made before MakeDevice, so objects holds the depth surface, the primary, the target and then
    // the first device, in that order.
    IDirectDrawSurface7* depth = Surface(DepthDesc(32, 32));
    IDirect3DDevice7* first = MakeDevice(depth);
    IDirect3DDevice7* second = nullptr;
    // Not kept: the test ends this device itself at the end.
    ASSERT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, target, &second), D3D_OK);
    TvnDirect3DDevice& core = TvnDirect3DDevice7::FromInterface(second)->GetCore();
    ASSERT_NE(&core, &TvnDirect3DDevice7::FromInterface(first)->GetCore());
    // The object makes buffers on its first device, and it goes before the draw: this one is the second's.
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ, 3};
    // Made directly on the second core with 36 bytes, three XYZ vertices of 12 bytes each.
    // CreateVertexBuffer on the object would use the first device, which goes before the draw.
    IDirect3DVertexBuffer7* buffer = TvnDirect3DVertexBuffer7::Create(core, 36, desc);
    ASSERT_NE(buffer, nullptr);
    void* data = nullptr;
    // A null size pointer is accepted by Lock.
    ASSERT_EQ(buffer->Lock(0, &data, nullptr), D3D_OK);
    const float triangle[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    std::memcpy(data, triangle, sizeof(triangle));
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    // The application lets go of the first device, then of the surfaces, then of the DirectDraw object, and
    // keeps the second device.
    objects.pop_back();
    first->Release();
    for (IUnknown* object : objects)
        object->Release();
    objects.clear();
    // Its reference went with objects, so the field must not be used again.
    target = nullptr;
    direct3d->Release();
    direct3d = nullptr;
    EXPECT_EQ(draw->Release(), 0u);
    draw = nullptr;

    // The second device still clears and draws into the surfaces the first one's core made.
    ASSERT_EQ(second->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    ASSERT_EQ(second->BeginScene(), D3D_OK);
    ASSERT_EQ(second->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    EXPECT_EQ(second->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
    ASSERT_EQ(second->EndScene(), D3D_OK);
    EXPECT_EQ(buffer->Release(), 0u);
    IDirectDrawSurface7* current = nullptr;
    ASSERT_EQ(second->GetRenderTarget(&current), D3D_OK);
    // The clear and the draw are GPU work, so the read-back waits for them to finish.
    MTLTestControls::WaitUntilGPUIdle();
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    ASSERT_EQ(current->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr), DD_OK);
    // The first texel is the top-left corner, at clip position (-1, 1). The triangle (-1,-1),
    // (0,1), (1,-1) does not cover it, so it keeps the clear colour 0xFF102030.
    uint32_t corner = 0; // outside the triangle
    std::memcpy(&corner, locked.lpSurface, sizeof(corner));
    current->Unlock(nullptr);
    EXPECT_EQ(corner, 0xFF102030u);
    current->Release();

    // Its last reference ends it, the surfaces and the first core after them (the fixture finds no device
    // and no texture left).
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(DirectDraw, AnObjectThatEndsLeavesTheSlotsOfEveryDeviceThatBoundIt)
{
    // Both devices are kept, devices[1] last, so that the pop_back further down removes exactly
    // devices[1].
    IDirect3DDevice7* devices[2] = {MakeDevice(), nullptr};
    ASSERT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, target, &devices[1]), D3D_OK);
    Keep(devices[1]);
    TvnDirect3DDevice* cores[2] = {&TvnDirect3DDevice7::FromInterface(devices[0])->GetCore(),
                                   &TvnDirect3DDevice7::FromInterface(devices[1])->GetCore()};
    // The object makes buffers on the first device; each device draws from them.
    auto triangle = [&]
    {
        D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ, 3};
        IDirect3DVertexBuffer7* buffer = nullptr;
        EXPECT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, &data, nullptr), D3D_OK);
        const float corners[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
        std::memcpy(data, corners, sizeof(corners));
        EXPECT_EQ(buffer->Unlock(), D3D_OK);
        return buffer;
    };
    IDirect3DVertexBuffer7* buffer = triangle();
    // An ASSERT inside the lambda only returns from the lambda; the test itself goes on.
    auto drawOn = [&](IDirect3DDevice7* device)
    {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    };

    // The texture is made on the device that binds its surface first; the other binds it too, and the
    // application's last reference ends surface and texture.
    for (const int maker : {0, 1})
    {
        SCOPED_TRACE(maker == 0 ? "made on the first device" : "made on the second device");
        IDirectDrawSurface7* surface = nullptr;
        DDSURFACEDESC2 desc = Desc(DDSCAPS_TEXTURE, 8, 8);
        ASSERT_EQ(draw->CreateSurface(&desc, &surface, nullptr), DD_OK);
        ASSERT_EQ(devices[maker]->SetTexture(0, surface), D3D_OK);
        ASSERT_EQ(devices[1 - maker]->SetTexture(0, surface), D3D_OK);
        TvnDirect3DTexture7* texture = TvnDirectDrawSurface7::FromInterface(surface)->GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(&texture->GetDevice(), cores[maker]);
        EXPECT_EQ(cores[1 - maker]->GetTexture(0), texture);
        // Neither binding holds the surface, so the application's release returns 0, and ending
        // the texture empties slot 0 on both cores.
        EXPECT_EQ(surface->Release(), 0u);
        for (TvnDirect3DDevice* core : cores)
            EXPECT_EQ(core->GetTexture(0), nullptr);
        // Both devices must still draw after their bound texture has ended.
        for (IDirect3DDevice7* device : devices)
            drawOn(device);
    }

    // A buffer that ends leaves the stream of the other device too.
    EXPECT_EQ(&TvnDirect3DVertexBuffer7::FromInterface(buffer)->GetDevice(), cores[0]);
    // The second core's stream 0 holds the buffer left there by the draws above.
    EXPECT_EQ(cores[1]->GetVertexBufferFromStream(0), TvnDirect3DVertexBuffer7::FromInterface(buffer));
    EXPECT_EQ(buffer->Release(), 0u);
    for (TvnDirect3DDevice* core : cores)
        EXPECT_EQ(core->GetVertexBufferFromStream(0), nullptr);
    // A fresh buffer, used by the draws here and by the final release.
    buffer = triangle();
    for (IDirect3DDevice7* device : devices)
        drawOn(device);

    // A device whose last reference goes while it binds the first's texture and buffer ends at once; they end
    // after it (the fixture finds no device, texture or leak left after the rest).
    IDirectDrawSurface7* surface = nullptr;
    DDSURFACEDESC2 desc = Desc(DDSCAPS_TEXTURE, 8, 8);
    ASSERT_EQ(draw->CreateSurface(&desc, &surface, nullptr), DD_OK);
    ASSERT_EQ(devices[0]->SetTexture(0, surface), D3D_OK);
    ASSERT_EQ(devices[1]->SetTexture(0, surface), D3D_OK);
    // The number of live devices before the second device ends, so that exactly one fewer can be
    // checked afterwards.
    const size_t live = TvnD3DDevice::GetLiveDevices().size();
    // Removes devices[1], the last kept object.
    objects.pop_back();
    EXPECT_EQ(devices[1]->Release(), 0u);
    EXPECT_EQ(TvnD3DDevice::GetLiveDevices().size(), live - 1);
    // The surface and the buffer end after the device that bound them, and each last release
    // returns 0.
    EXPECT_EQ(surface->Release(), 0u);
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST_F(DirectDraw, ATextureThatEndsWhileAnotherThreadDrawsWithItOnItsDeviceIsNotRead)
{
    IDirect3DDevice7* first = MakeDevice();
    IDirect3DDevice7* second = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(IID_IDirect3DHALDevice, target, &second), D3D_OK);
    Keep(second);
    // Vertices carry one texture coordinate set, so the draws read from the bound texture stage.
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ | D3DFVF_TEX1, 3};
    IDirect3DVertexBuffer7* buffer = nullptr;
    ASSERT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
    Keep(buffer);

    // The drawing thread owns the second device: it binds each surface handed to it while the main thread
    // still holds it, then draws until the next one comes. The main thread makes the texture on the first
    // device and lets it go as soon as the second has bound it.
    constexpr int kRounds = 40;
    std::mutex mutex;
    std::condition_variable changed;
    // handed carries a surface to the drawing thread under mutex; bound is the number of the round
    // the drawer last bound. Both are read and written only while mutex is held.
    IDirectDrawSurface7* handed = nullptr;
    int bound = 0;
    bool done = false;
    std::thread drawer(
        [&]
        {
            // Counts the bindings, so that bound matches the main thread's round number.
            int seen = 0;
            for (;;)
            {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (done)
                        return;
                    if (handed != nullptr)
                    {
                        // The binding happens under the lock while the main thread is still
                        // waiting, so the surface is still referenced when it is bound.
                        EXPECT_EQ(second->SetTexture(0, handed), D3D_OK);
                        handed = nullptr;
                        bound = ++seen;
                        changed.notify_all();
                    }
                }
                // Drawing happens outside the lock, so the main thread can release the surface
                // while these draws use its texture.
                EXPECT_EQ(second->BeginScene(), D3D_OK);
                EXPECT_EQ(second->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
                EXPECT_EQ(second->EndScene(), D3D_OK);
            }
        });
    for (int round = 1; round <= kRounds; ++round)
    {
        IDirectDrawSurface7* surface = nullptr;
        DDSURFACEDESC2 texture = Desc(DDSCAPS_TEXTURE, 8, 8);
        ASSERT_EQ(draw->CreateSurface(&texture, &surface, nullptr), DD_OK);
        // Binding and then unbinding on the first device makes the texture on the first core, so
        // the second device binds a texture made on another device.
        ASSERT_EQ(first->SetTexture(0, surface), D3D_OK);
        ASSERT_EQ(first->SetTexture(0, nullptr), D3D_OK);
        {
            std::unique_lock<std::mutex> lock(mutex);
            handed = surface;
            // The predicate copes with spurious wake-ups and with a notification sent before the
            // wait begins.
            changed.wait(lock, [&] { return bound == round; });
        }
        // The last reference goes while the drawer may still be drawing with the texture.
        EXPECT_EQ(surface->Release(), 0u);
    }
    {
        // done is set under the lock, so the drawer sees it at the top of its next loop and
        // returns.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    drawer.join();
    // The texture's end has emptied the second device's slot.
    EXPECT_EQ(TvnDirect3DDevice7::FromInterface(second)->GetCore().GetTexture(0), nullptr);
}

TEST_F(DirectDraw, DeviceClearsAndRefusals)
{
    IDirect3DDevice7* device = MakeDevice();
    // No depth surface is attached, so depth and stencil clears are refused, while a target clear
    // succeeds.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_ZBUFFER_NOTPRESENT);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_STENCILBUFFER_NOTPRESENT);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    D3DDEVICEDESC7 caps{};
    EXPECT_EQ(device->GetCaps(nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(device->GetCaps(&caps), D3D_OK);
    // A 32-bit render depth, and the HAL GUID the device was made with.
    EXPECT_EQ(caps.dwDeviceRenderBitDepth, DWORD(DDBD_32));
    EXPECT_EQ(caps.deviceGUID, IID_IDirect3DHALDevice);
    EXPECT_EQ(caps.dpcTriCaps.dwTextureBlendCaps, 10u);

    // The device starts with the target's viewport; the Direct3D 7 records keep their values through the
    // core.
    D3DVIEWPORT7 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    // The starting viewport has the 32-pixel width of the target and a maximum Z of 1.
    EXPECT_EQ(viewport.dwWidth, 32u);
    EXPECT_EQ(viewport.dvMaxZ, 1.0f);
    viewport.dwX = 4;
    viewport.dwWidth = 16;
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    D3DVIEWPORT7 read{};
    ASSERT_EQ(device->GetViewport(&read), D3D_OK);
    EXPECT_EQ(read.dwX, 4u);
    EXPECT_EQ(read.dwWidth, 16u);
    D3DMATERIAL7 material{};
    material.dcvDiffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    material.dvPower = 8.0f;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL7 readMaterial{};
    ASSERT_EQ(device->GetMaterial(&readMaterial), D3D_OK);
    EXPECT_EQ(readMaterial.dcvDiffuse.g, 0.5f);
    EXPECT_EQ(readMaterial.dvPower, 8.0f);

    // State blocks are refused: BeginStateBlock returns E_OUTOFMEMORY, and handle 1 is unknown to
    // ApplyStateBlock.
    EXPECT_EQ(device->BeginStateBlock(), E_OUTOFMEMORY);
    EXPECT_EQ(device->ApplyStateBlock(1), D3DERR_INVALIDSTATEBLOCK);
    EXPECT_EQ(device->GetDirect3D(nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->ValidateDevice(nullptr), DDERR_INVALIDPARAMS);
    IDirect3D7* owner = nullptr;
    // Returns the fixture's Direct3D7 face with an added reference, which is released at once.
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, direct3d);
    owner->Release();
    IDirectDrawSurface7* current = nullptr;
    // Returns the fixture's target with an added reference.
    ASSERT_EQ(device->GetRenderTarget(&current), D3D_OK);
    EXPECT_EQ(current, target);
    current->Release();

    // User-pointer draws are not provided: only an empty one succeeds, and nothing reaches the stand-in.
    CMetalDevice& metal =
        *static_cast<CMetalDevice*>(TvnDirect3DDevice7::FromInterface(device)->GetCore().GetVodir3DDevice());
    MTLTestControls::WaitUntilGPUIdle();
    // Taking the log here discards earlier commands, so the scan below sees only what these calls
    // record.
    MTLTestControls::TakeCommandLog(metal.GetMTLDevice());
    float vertices[9] = {};
    // A user-pointer draw with 0 vertices is accepted and one with 3 is refused; the same holds
    // for a null vertex buffer.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, vertices, 0, 0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, vertices, 3, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, nullptr, 0, 0, 0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, nullptr, 0, 3, 0), DDERR_INVALIDPARAMS);
    MTLTestControls::WaitUntilGPUIdle();
    for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(metal.GetMTLDevice()))
        EXPECT_NE(record.kind, MTLCommandKind::Draw);
}

TEST_F(DirectDraw, StencilClearNeedsStencilBits)
{
    // The 16-bit depth description has no stencil bits, so the stencil clear is refused while the
    // depth clear succeeds.
    IDirectDrawSurface7* depth = Surface(DepthDesc(32, 32));
    IDirect3DDevice7* device = MakeDevice(depth);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_STENCILBUFFER_NOTPRESENT);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    D3DDEVICEDESC7 caps{};
    ASSERT_EQ(device->GetCaps(&caps), D3D_OK);
    // The reported depth depth follows the attached 16-bit surface.
    EXPECT_EQ(caps.dwDeviceZBufferBitDepth, DWORD(DDBD_16));
}

TEST_F(DirectDraw, FixedFunctionTriangleFrame)
{
    IDirect3DDevice7* device = MakeDevice();
    TvnDirect3DDevice& core = TvnDirect3DDevice7::FromInterface(device)->GetCore();
    CMetalDevice& metal = *static_cast<CMetalDevice*>(core.GetVodir3DDevice());
    // Each vertex is three floats of position plus one DWORD of colour, 16 bytes, with room for 5
    // vertices. The 12 floats written fill the first three, each with a colour word of 0.
    D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, 5};
    IDirect3DVertexBuffer7* buffer = nullptr;
    ASSERT_EQ(direct3d->CreateVertexBuffer(&desc, &buffer, 0), D3D_OK);
    Keep(buffer);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, &data, nullptr), D3D_OK);
    const float triangle[12] = {-1, -1, 0, 0, 0, 1, 0, 0, 1, -1, 0, 0};
    std::memcpy(data, triangle, sizeof(triangle));
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // Taking the frame log here discards the buffer's setup, so the frame below holds only the
    // clear, the draws and the present.
    TvnFrameLog::Take(metal);

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, 3, 0), D3D_OK);
    // Indices count from the start vertex, which the draw adds once.
    WORD order[3] = {0, 1, 2};
    // Start vertex 2 with indices 0 to 2 reads vertices 2 to 4; the start reaches Metal as base
    // vertex 2 rather than being added to the indices.
    ASSERT_EQ(device->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 2, 1, order, 3, 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // A blit of the render target to the primary surface presents it.
    IDirectDrawSurface7* primary = static_cast<TvnDirectDraw7*>(draw)->GetPrimarySurface();
    // The present count checked at the end comes from this blit.
    ASSERT_EQ(primary->Blt(nullptr, target, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    const TvnFrameLog::Frame frame = TvnFrameLog::Take(metal);
    // The message is built only when the check fails, which is when the list has a first entry.
    EXPECT_TRUE(frame.validation.empty()) << frame.validation.front();
    EXPECT_GE(frame.clearingPasses, 1u);
    ASSERT_EQ(frame.draws.size(), 3u);
    EXPECT_EQ(frame.draws[0].vertexCount, 3u);
    EXPECT_TRUE(TvnFrameLog::HasShaders(frame.draws[0]));
    // The second draw, with the same state, uses the first draw's pipeline state.
    EXPECT_EQ(frame.draws[1].pipelineState, frame.draws[0].pipelineState);
    ASSERT_TRUE(metal.GetCapBits().test(23)); // the draws carry the base vertex
    EXPECT_EQ(frame.draws[2].kind, MTLCommandKind::DrawIndexed);
    EXPECT_EQ(frame.draws[2].baseVertex, 2);
    auto* manager = dynamic_cast<TvnDirect3DFFShaderManager*>(core.GetFixedFunctionShaderSource());
    ASSERT_NE(manager, nullptr);
    // One fixed-function vertex shader serves all three draws, since they share the vertex format
    // and the render states.
    EXPECT_EQ(manager->GetVertexShaderCount(), 1u);
    EXPECT_EQ(metal.GetPresentCount(), 1u);
}
TEST_F(DirectDraw, BltFillsCopiesAndKeysOnce)
{
    // The device is kept by MakeDevice; the blits below run with it in place.
    MakeDevice();
    IDirectDrawSurface7* source = Surface(Desc(DDSCAPS_OFFSCREENPLAIN, 4, 4));
    IDirectDrawSurface7* destination = Surface(Desc(DDSCAPS_OFFSCREENPLAIN, 4, 4));
    DDBLTFX fx{};
    // A DDBLTFX whose dwSize is still 0 is refused.
    EXPECT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), E_INVALIDARG);
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0xFF112233;
    ASSERT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // Reads one 32-bit texel at byte offset y × pitch + x × 4; for example, (3, 3) is 3 × pitch +
    // 12. 0xDEADBEEF marks a failed lock.
    auto texel = [](IDirectDrawSurface7* surface, unsigned x, unsigned y) -> uint32_t
    {
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof(locked);
        if (surface->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr) != DD_OK)
        {
            surface->Unlock(nullptr);
            return 0xDEADBEEF;
        }
        EXPECT_EQ(locked.dwFlags & (DDSD_PITCH | DDSD_LPSURFACE), DWORD(DDSD_PITCH | DDSD_LPSURFACE));
        uint32_t value = 0;
        std::memcpy(&value, static_cast<uint8_t*>(locked.lpSurface) + y * unsigned(locked.lPitch) + x * 4, 4);
        surface->Unlock(nullptr);
        return value;
    };
    // Fills run as GPU work, so reads wait until it is idle.
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(texel(source, 3, 3), 0xFF112233u);

    // A copy with a source key: the key's colour loses its alpha once, on the first blit with that key.
    fx.ddckSrcColorkey = {0x112233, 0x112233};
    ASSERT_EQ(destination->Blt(nullptr, source, nullptr, DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    MTLTestControls::WaitUntilGPUIdle();
    // Applying the key cleared the alpha of the source's own texel, 0xFF112233 becoming
    // 0x00112233, and the copy carries that value.
    EXPECT_EQ(texel(source, 0, 0), 0x00112233u);
    EXPECT_EQ(texel(destination, 2, 2), 0x00112233u);
    fx.dwFillColor = 0xFF112233;
    // The refill puts the alpha back; a second blit with the same key leaves it in place.
    ASSERT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(destination->Blt(nullptr, source, nullptr, DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(texel(source, 0, 0), 0xFF112233u); // the cached key is not applied again
    // A source-key override without a DDBLTFX is refused.
    EXPECT_EQ(destination->Blt(nullptr, source, nullptr, DDBLT_KEYSRCOVERRIDE, nullptr), E_INVALIDARG);

    // The first-generation face blits the same way.
    IDirectDrawSurface* first = TvnDirectDrawSurface7::FromInterface(destination);
    fx.dwFillColor = 0xFF000080;
    ASSERT_EQ(first->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(texel(destination, 1, 1), 0xFF000080u);
}

TEST_F(DirectDraw, SurfacesLockAndFillWithoutADirect3DDevice)
{
    IDirectDrawSurface7* surface = Surface(Desc(DDSCAPS_OFFSCREENPLAIN, 8, 4));
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0xFF00FF00;
    // Fills the left 4 columns of the 8x4 surface.
    const RECT half{0, 0, 4, 4};
    ASSERT_EQ(surface->Blt(const_cast<RECT*>(&half), nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    MTLTestControls::WaitUntilGPUIdle();
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    // Locking row 1 points lpSurface at that row. Entry 3 is column 3, inside the fill; entry 4 is
    // column 4, outside it and still 0.
    RECT row{0, 1, 8, 2};
    ASSERT_EQ(surface->Lock(&row, &locked, DDLOCK_READONLY, nullptr), DD_OK);
    ASSERT_NE(locked.lpSurface, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.lpSurface)[3], 0xFF00FF00u);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.lpSurface)[4], 0u);
    // The lock reports the surface's full width of 8, not the width of the locked rectangle.
    EXPECT_EQ(locked.dwWidth, 8u);
    ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
    // A non-null event handle is refused.
    EXPECT_EQ(surface->Lock(nullptr, &locked, 0, reinterpret_cast<HANDLE>(1)), E_INVALIDARG);
}

TEST_F(DirectDraw, TexturesComeFromSurfacesOnce)
{
    IDirect3DDevice7* device = MakeDevice();
    DDSURFACEDESC2 desc = Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 8, 8);
    desc.dwFlags |= DDSD_MIPMAPCOUNT;
    desc.dwMipMapCount = 4;
    IDirectDrawSurface7* surface = Surface(desc);
    // The first binding makes the texture; binding again keeps the same texture.
    ASSERT_EQ(device->SetTexture(0, surface), D3D_OK);
    TvnDirect3DTexture7* texture = TvnDirectDrawSurface7::FromInterface(surface)->GetTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(device->SetTexture(0, surface), D3D_OK);
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(surface)->GetTexture(), texture);
    // An 8x8 chain with 4 levels: 8, 4, 2 and 1 wide.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    // The chain's surfaces serve as the smaller levels.
    TvnDirectDrawSurface7* own = TvnDirectDrawSurface7::FromInterface(surface);
    EXPECT_EQ(texture->GetFaceLevelSurface(0, 0), own);
    EXPECT_EQ(texture->GetFaceLevelSurface(0, 1), own->GetNextLevel());
    EXPECT_EQ(texture->GetFaceLevelSurface(0, 3)->GetWidth(), 1u);
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);

    // The surface's pixels survive becoming a texture, and the texture samples them.
    IDirectDrawSurface7* painted = Surface(Desc(DDSCAPS_TEXTURE, 4, 4));
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0xFF804020;
    ASSERT_EQ(painted->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(device->SetTexture(1, painted), D3D_OK);
    MTLTestControls::WaitUntilGPUIdle();
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    ASSERT_EQ(painted->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr), DD_OK);
    // All 16 texels were filled, so entry 5 holds the fill colour in any layout.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.lpSurface)[5], 0xFF804020u);
    ASSERT_EQ(painted->Unlock(nullptr), DD_OK);
    Vodir3DTexture* sampled = TvnDirectDrawSurface7::FromInterface(painted)->GetTexture()->GetK3DTexture();
    ASSERT_NE(sampled, nullptr);
    unsigned rowPitch = 0, slicePitch = 0;
    // Maps the sampled texture's level, so the test can see the fill reached the texture itself
    // and not only the surface.
    const void* texels = sampled->MapBase(0, 8, CVodirVector3<unsigned>(0, 0, 0),
                                          CVodirVector3<unsigned>(0, 0, 0), rowPitch, slicePitch);
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(texels)[5], 0xFF804020u);
    sampled->UnmapBase(0);
    ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);

    int formats = 0;
    // Counts each format reported, checks its size, and never cancels.
    auto count = [](DDPIXELFORMAT* format, void* context) -> HRESULT
    {
        EXPECT_EQ(format->dwSize, sizeof(DDPIXELFORMAT));
        ++*static_cast<int*>(context);
        return D3DENUMRET_OK;
    };
    ASSERT_EQ(device->EnumTextureFormats(count, &formats), D3D_OK);
    EXPECT_GT(formats, 0);
    EXPECT_EQ(device->EnumTextureFormats(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDraw, FirstGenerationFacesCreateAndDescribe)
{
    IDirectDraw* first = nullptr;
    // The DirectDraw7 object hands out its first-generation face, and the test releases it at the
    // end.
    ASSERT_EQ(draw->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)), DD_OK);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 16;
    desc.dwHeight = 8;
    desc.dwMipMapCount = 5; // not flagged: not taken
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(first->CreateSurface(&desc, &surface, nullptr), DD_OK);
    DDSURFACEDESC back{};
    back.dwSize = sizeof(back);
    ASSERT_EQ(surface->GetSurfaceDesc(&back), DD_OK);
    EXPECT_EQ(back.dwWidth, 16u);
    // The unflagged mipmap count is not reported back and leaves a single level.
    EXPECT_EQ(back.dwMipMapCount, 0u);
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(surface)->GetNumberOfSurfaceLevels(), 1u);
    DDSURFACEDESC2 wrongSize{};
    // The Direct3D 7 description with the older, smaller size is refused.
    wrongSize.dwSize = sizeof(DDSURFACEDESC);
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(surface)->GetSurfaceDesc(&wrongSize), E_INVALIDARG);
    DDSURFACEDESC mode{};
    mode.dwSize = sizeof(mode);
    // The first-generation face reports the same 32-bit display mode.
    ASSERT_EQ(first->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
    surface->Release();
    first->Release();
}

TEST_F(DirectDraw, PrimaryFlipPresentsItsBackBuffer)
{
    DDSURFACEDESC2 desc = Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 32);
    desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 2; // one back buffer whatever the count
    IDirectDrawSurface7* primary = Surface(desc);
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    IDirectDrawSurface7* back = nullptr;
    // GetAttachedSurface adds a reference, so the back buffer is kept for TearDown.
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    ASSERT_NE(back, nullptr);
    Keep(back);
    // The back buffer has no back buffer of its own, so the flip chain is the primary and one back
    // buffer.
    EXPECT_EQ(TvnDirectDrawSurface7::FromInterface(back)->GetAttachedBackBufferSurface(), nullptr);
    IDirect3DDevice7* device = nullptr;
    // The TnL HAL GUID is also accepted, here with the back buffer as target.
    ASSERT_EQ(direct3d->CreateDevice(IID_IDirect3DTnLHalDevice, back, &device), D3D_OK);
    Keep(device);
    CMetalDevice& metal =
        *static_cast<CMetalDevice*>(TvnDirect3DDevice7::FromInterface(device)->GetCore().GetVodir3DDevice());
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // Flipping the primary presents the back buffer once.
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    MTLTestControls::WaitUntilGPUIdle();
    EXPECT_EQ(metal.GetPresentCount(), 1u);
}

TEST_F(DirectDraw, StartupPointsTheLegacyExportsAtTheirFunctions)
{
    // Startup fills the export tables, so each name then points at the function of the same name
    // in this program.
    TransvaneStartup();
    EXPECT_EQ(Getddraw_dllExportInfo()["DirectDrawCreateEx"], reinterpret_cast<void*>(&DirectDrawCreateEx));
    EXPECT_EQ(Getddraw_dllExportInfo()["DirectDrawEnumerateExA"],
              reinterpret_cast<void*>(&DirectDrawEnumerateExA));
    EXPECT_EQ(Getd3d8_dllExportInfo()["Direct3DCreate8"], reinterpret_cast<void*>(&Direct3DCreate8));
}
} // namespace DirectDrawTests
