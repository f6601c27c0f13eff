/*
 * These tests check the Direct3D 9 front object, TvnDirect3D9, against a test capability device.
 * They cover the caps it reports, format, device-type and multisample checks, the Vodir3D format
 * map, adapter and display-mode queries, COM reference counting, the D3DPERF nesting counter,
 * device creation and the d3d9 export table filled in at startup. Each test creates its own
 * TvnDirect3D9 and releases it before the capability device it points at is destroyed.
 */
#include "TvnTestEnvironment.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"

#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Startup/TvnStartup.h"
#include "Vodir3DTestDevice.h"

namespace direct3d9_tests
{
using TvnTestEnvironment::FrontEndDevice;

// Fixture that owns the capability device. Objects from Make hold a raw pointer to it, so each
// must be Released while capsDevice is still alive. TearDown drops it only after the test body.
class Direct3D9 : public TvnTestEnvironment::Fixture
{
  protected:
    // The object over a capability device of the stand-in with these feature sets.
    TvnDirect3D9* Make(uint32_t featureSets = 0x1FFFF)
    {
        // Feature sets must be chosen before the device is made, because MakeCapsDevice reads them
        // at creation.
        TvnTestEnvironment::UseFeatureSets(featureSets);
        capsDevice = TvnTestEnvironment::MakeCapsDevice();
        EXPECT_NE(capsDevice, nullptr);
        // The returned object starts with one reference, so callers end with a single Release (the
        // reference counts near the end of AdapterQueriesModesAndIdentity bear this out).
        return new TvnDirect3D9(capsDevice.get());
    }
    void TearDown() override
    {
        // The capability device is destroyed before the base fixture tears down the rest of the
        // environment.
        capsDevice.reset();
        Fixture::TearDown();
    }

    std::unique_ptr<Vodir3DDevice> capsDevice;
};
} // namespace direct3d9_tests

using namespace direct3d9_tests;

TEST_F(Direct3D9, CapsComeFromTheStandInAndTheFixedShaderSet)
{
    struct CapsCase
    {
        uint32_t featureSets;
        DWORD textureSize;
    };
    // Two cases: a single feature set and the default mask. The expected texture limit rises from
    // 4096 to 16384 between them.
    for (const CapsCase& c : {CapsCase{0x1, 4096}, CapsCase{0x1FFFF, 16384}})
    {
        TvnDirect3D9* direct3d = Make(c.featureSets);
        D3DCAPS9 caps;
        // Filling the struct with a non-zero byte pattern means any field GetDeviceCaps leaves
        // unwritten will not match an expected value by chance.
        std::memset(&caps, 0xCD, sizeof(caps));
        ASSERT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        EXPECT_EQ(caps.MaxTextureWidth, c.textureSize);
        EXPECT_EQ(caps.MaxTextureHeight, c.textureSize);
        // Mirror-once addressing is drawn as such (mirror-clamp-to-edge) by the Metal backend.
        EXPECT_NE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_MIRRORONCE, 0u);
        // These follow the standard D3DVS_VERSION and D3DPS_VERSION encoding, so both shader
        // versions read as 3.0.
        EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0300u);
        EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
        EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
        EXPECT_LE(caps.NumSimultaneousRTs, 4u);
        EXPECT_GE(caps.NumSimultaneousRTs, 1u);
        EXPECT_EQ(caps.PS20Caps.NumInstructionSlots, 128);
        EXPECT_EQ(caps.PS20Caps.NumTemps, 0);
        EXPECT_EQ(caps.MaxPointSize, 511.0f);
        EXPECT_EQ(caps.MaxAnisotropy, 16u);
        EXPECT_EQ(caps.MaxStreams, 16u);
        EXPECT_EQ(caps.MaxStreamStride, 255u);
        EXPECT_EQ(caps.MaxVertexShader30InstructionSlots, 0u);
        // Mirror-once (bit 1) but no border colour (bit 0) on the stand-in.
        EXPECT_EQ(caps.TextureAddressCaps, 0x17u | 0x20u);
        // Only the HAL device type on adapter 0 is served. Another device type gives
        // INVALIDDEVICE, and another adapter index gives INVALIDCALL.
        EXPECT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps), D3DERR_INVALIDDEVICE);
        EXPECT_EQ(direct3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
        direct3d->Release();
        // Releasing the object before resetting capsDevice keeps the object from outliving its
        // device. Waiting for the GPU stops work from one case reaching into the next Make.
        capsDevice.reset();
        MTLTestControls::WaitUntilGPUIdle();
    }
}

TEST_F(Direct3D9, FormatChecksAnswerFromTheCapabilities)
{
    TvnDirect3D9* direct3d = Make();
    // No block compression on the stand-in.
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    struct FormatCase
    {
        D3DRESOURCETYPE type;
        DWORD usage;
        D3DFORMAT format;
        HRESULT expected;
    };
    const FormatCase cases[] = {
        {D3DRTYPE_TEXTURE, D3DUSAGE_QUERY_SRGBREAD, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DRTYPE_TEXTURE, D3DUSAGE_QUERY_SRGBREAD, D3DFMT_A16B16G16R16F, D3DERR_NOTAVAILABLE},
        {D3DRTYPE_TEXTURE, 0, D3DFMT_A8B8G8R8, D3DERR_NOTAVAILABLE},
        {D3DRTYPE_TEXTURE, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3D_OK},
        {D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3D_OK},
        {D3DRTYPE_SURFACE, 0, D3DFORMAT(MAKEFOURCC('A', 'T', 'O', 'C')), D3D_OK},
        {D3DRTYPE_SURFACE, 0, D3DFORMAT(MAKEFOURCC('N', 'V', 'D', 'B')), D3DERR_NOTAVAILABLE},
        {D3DRTYPE_CUBETEXTURE, 0, D3DFORMAT(MAKEFOURCC('A', 'S', '4', '4')), D3D_OK},
        {D3DRTYPE_TEXTURE, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8B8G8R8, D3DOK_NOAUTOGEN},
        {D3DRTYPE_VERTEXBUFFER, 0, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    // The streamed format and usage identify the failing row in the test output.
    for (const FormatCase& c : cases)
        EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << c.format << " usage " << c.usage;
    EXPECT_EQ(direct3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_INVALIDCALL);
    // A REF device type answers NOTAVAILABLE here, while a bad adapter answers INVALIDCALL.
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);

    // A windowed R5G6B5 display is refused, while an X8R8G8B8 display with an A8R8G8B8 back buffer
    // is accepted.
    EXPECT_EQ(direct3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(direct3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5), D3D_OK);

    // Multisampling: render buffers at the counts the stand-in supports (2 and 4), not at those it rounds (3).
    const DWORD maxSamples = DWORD(capsDevice->GetCapLimits()[3]);
    // The cases below assume the capability limit at index 3 is 4. The assertion stops the test if
    // the device reports anything else.
    ASSERT_EQ(maxSamples, 4u);
    DWORD levels = 99;
    // With NONMASKABLE, levels reports the device's sample limit, 4 here.
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                   D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3D_OK);
    EXPECT_EQ(levels, maxSamples);
    // A colour and a depth format both accept 2 and 4 samples and reject 3.
    for (const D3DFORMAT target : {D3DFMT_A8R8G8B8, D3DFMT_D24S8})
    {
        EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, target, TRUE, D3DMULTISAMPLE_4_SAMPLES,
                                                       &levels),
                  D3D_OK)
            << target;
        EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, target, TRUE, D3DMULTISAMPLE_2_SAMPLES,
                                                       &levels),
                  D3D_OK)
            << target;
        EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, target, TRUE, D3DMULTISAMPLE_3_SAMPLES,
                                                       &levels),
                  D3DERR_NOTAVAILABLE)
            << target;
    }
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_DXT5, TRUE, D3DMULTISAMPLE_NONE, &levels),
              D3DERR_NOTAVAILABLE);
    // After a NOTAVAILABLE answer the test expects levels to read 0.
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFORMAT(MAKEFOURCC('I', 'N', 'T', 'Z')), TRUE,
                                                   D3DMULTISAMPLE_4_SAMPLES, &levels),
              D3DERR_NOTAVAILABLE);
    // One past the limit (4 + 1 = 5 samples) is refused.
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                   D3DMULTISAMPLE_TYPE(maxSamples + 1), &levels),
              D3DERR_NOTAVAILABLE);

    // The format map.
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFMT_A8R8G8B8, true), Vodir3D::Format(52));
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFMT_A8R8G8B8, false), Vodir3D::Format(51));
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFMT_P8, false), Vodir3D::Format(51));
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFMT_D24S8, false), Vodir3D::Format(154));
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFORMAT(MAKEFOURCC('A', 'S', 'c', 'c')), true), Vodir3D::Format(146));
    EXPECT_EQ(direct3d->GetK3DFormat(D3DFMT_DXT4, false), Vodir3D::Format(90));
    direct3d->Release();
}

TEST_F(Direct3D9, MultisampleTypesFollowTheSampleLimit)
{
    // A capability device that supports every render-buffer format, with at most 4 samples.
    Vodir3DTestDevice::TestDevice caps;
    // Every limit is zero except index 3, which sets the sample limit to 4. The empty bit set
    // leaves bits 0 and 7 clear.
    std::array<int, Vodir3DDevice::kCapabilityLimits> limits{};
    limits[3] = 4;
    caps.SetCaps(std::bitset<64>(), limits, {16.0f, 64.0f});
    // caps lives on the stack, so both objects made from it are Released before the test returns.
    TvnDirect3D9* direct3d = new TvnDirect3D9(&caps);
    DWORD levels = 0;
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                   D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3D_OK);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                   D3DMULTISAMPLE_4_SAMPLES, &levels),
              D3D_OK);
    // A specific count reports one quality level, whereas NONMASKABLE reported the full limit of
    // 4.
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                                   &levels),
              D3D_OK);
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                   D3DMULTISAMPLE_8_SAMPLES, &levels),
              D3DERR_NOTAVAILABLE);
    // Adapter 1 is invalid even for a no-multisample query.
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                                   &levels),
              D3DERR_INVALIDCALL);
    // Depth codes multisample only with one sample; float colour formats unless switched off.
    const D3DFORMAT intz = D3DFORMAT(MAKEFOURCC('I', 'N', 'T', 'Z'));
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, intz, TRUE, D3DMULTISAMPLE_NONE, &levels), D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A16B16G16R16F, TRUE,
                                                   D3DMULTISAMPLE_2_SAMPLES, &levels),
              D3D_OK);
    // The test expects this setting to take effect on the object already created, so the check
    // reads it on each call.
    SetBool("DisableARGBFloatMSAA", true);
    EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A16B16G16R16F, TRUE,
                                                   D3DMULTISAMPLE_2_SAMPLES, &levels),
              D3DERR_NOTAVAILABLE);
    // Border colour (bit 0) and block compression (bit 7) when the device has them.
    std::bitset<64> bits;
    bits.set(0);
    bits.set(7);
    // The same device gets new bits, and a second object is built over it. Both objects still
    // point at caps.
    caps.SetCaps(bits, limits, {16.0f, 64.0f});
    TvnDirect3D9* withBC = new TvnDirect3D9(&caps);
    EXPECT_EQ(withBC->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
    D3DCAPS9 d3dCaps;
    ASSERT_EQ(withBC->GetDeviceCaps(0, D3DDEVTYPE_HAL, &d3dCaps), D3D_OK);
    // With bits 0 and 7 set the address caps differ from the fixture's value, which used 0x20 in
    // place of 0x8.
    EXPECT_EQ(d3dCaps.TextureAddressCaps, 0x17u | 0x8u);
    withBC->Release();
    direct3d->Release();
}

TEST_F(Direct3D9, AdapterQueriesModesAndIdentity)
{
    TvnDirect3D9* direct3d = Make();
    EXPECT_EQ(direct3d->GetAdapterCount(), 1u);
    // The single adapter reports a fixed monitor handle of 1.
    EXPECT_EQ(direct3d->GetAdapterMonitor(0), reinterpret_cast<HMONITOR>(1));
    EXPECT_EQ(direct3d->RegisterSoftwareDevice(nullptr), D3DERR_INVALIDCALL);
    D3DADAPTER_IDENTIFIER9 identifier;
    EXPECT_EQ(direct3d->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);
    ASSERT_EQ(direct3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.Driver, "HAL");
    EXPECT_STREQ(identifier.Description, "Test GPU");
    EXPECT_STREQ(identifier.DeviceName, "Test GPU Device");
    EXPECT_EQ(identifier.WHQLLevel, 0u);

    EXPECT_EQ(direct3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
    const UINT count = direct3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    // For X8R8G8B8 the mode count follows the display manager's resolution list. A2R10G10B10 and
    // adapter 1 give no modes.
    EXPECT_EQ(count, UINT(CVodirDisplayManager::GetResolutionCount()));
    EXPECT_EQ(direct3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_A2R10G10B10, 0, &mode), D3DERR_INVALIDCALL);
    // D3DFMT_UNKNOWN is accepted and the mode comes back as X8R8G8B8.
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_UNKNOWN, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // An index equal to the count is out of range.
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_R5G6B5, count, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, nullptr), D3DERR_INVALIDCALL);
    ResInfo current;
    CVodirDisplayManager::GetCurrentResolution(current);
    // Unlike the index equal to the count, this far larger index is accepted. It yields the
    // current resolution in the requested format.
    EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0xEFFFFF, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, current.width);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(direct3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Height, current.height);
    EXPECT_EQ(direct3d->GetAdapterDisplayMode(0, nullptr), D3DERR_INVALIDCALL);
    // Unpacked rates are the desktop's own.
    TvnSystem::smPackRefreshRate = false;
    EXPECT_EQ(direct3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    TvnSystem::smPackRefreshRate = true;
    EXPECT_EQ(mode.RefreshRate, UINT(CVodirDisplayManager::GetDesktopRefreshRate()));

    // The same interface pointer and one more reference.
    void* out = nullptr;
    EXPECT_EQ(direct3d->QueryInterface(IID_IDirect3D9, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDirect3D9*>(direct3d));
    // One reference from creation plus one from QueryInterface plus this AddRef gives 3. The
    // Releases below count back down to 0, which ends the object.
    EXPECT_EQ(direct3d->AddRef(), 3u);
    EXPECT_EQ(direct3d->Release(), 2u);
    // A null out pointer gives E_POINTER, and asking for the device interface on this object gives
    // E_NOINTERFACE.
    EXPECT_EQ(direct3d->QueryInterface(IID_IDirect3D9, nullptr), E_POINTER);
    EXPECT_EQ(direct3d->QueryInterface(IID_IDirect3DDevice9, &out), E_NOINTERFACE);
    EXPECT_EQ(direct3d->Release(), 1u);
    EXPECT_EQ(direct3d->Release(), 0u);
}

TEST_F(Direct3D9, PerfEventsNestAndUnmatchedEndsReset)
{
    TvnDirect3D9* direct3d = Make(); // a new object restarts the level
    // With no event open, EndEvent returns -1. BeginEvent returns the depth before the push (0,
    // then 1), and EndEvent returns the depth left after the pop, here 2 - 1 = 1.
    EXPECT_EQ(D3DPERF_EndEvent(), -1);
    EXPECT_EQ(D3DPERF_BeginEvent(0, u"a"), 0);
    EXPECT_EQ(D3DPERF_BeginEvent(0, u"b"), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_QueryRepeatFrame(), FALSE);
    EXPECT_EQ(D3DPERF_GetStatus(), 0u);
    direct3d->Release();
}

TEST_F(Direct3D9, CreateDeviceNeedsAWindowOrASize)
{
    TvnDirect3D9* direct3d = Make();
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // A non-null sentinel proves that a failed CreateDevice writes nullptr to the out pointer.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(uintptr_t(1));
    // Windowed parameters with no window and a zero back-buffer width are refused, and so are null
    // parameters.
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, nullptr, &device), D3DERR_INVALIDCALL);

    parameters.BackBufferWidth = 640;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &device),
              D3D_OK);
    ASSERT_NE(device, nullptr);
    // With the default front end installed, the returned interface converts to the core device.
    // That device must sit on Metal and report 4 render targets.
    TvnDirect3DDevice* core = FrontEndDevice::From(device);
    ASSERT_NE(core->GetVodir3DDevice(), nullptr);
    EXPECT_EQ(core->GetVodir3DDevice()->GetAPI(), Vodir3D::API::Metal);
    EXPECT_EQ(core->GetCaps().NumSimultaneousRTs, 4u);
    device->Release();

    // Without an installed front end the Direct3D 9 device is made.
    TvnDirect3D9::SetDeviceFrontEnd(nullptr);
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                     &device),
              D3D_OK);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(TvnDirect3DDevice9::CoreOf(device)->GetVodir3DDevice(), nullptr);
    // The core hands back the same interface pointer that CreateDevice returned.
    EXPECT_EQ(TvnDirect3DDevice9::CoreOf(device)->GetD3D9Interface(), device);
    device->Release();
    direct3d->Release();
}

TEST_F(Direct3D9, StartupPointsTheD3D9ExportsAtTheirFunctions)
{
    // Startup runs twice, so the checks below also show that a repeated call leaves each export
    // pointing at its function and the record count at 8.
    TransvaneStartup();
    TransvaneStartup();
    const CWPEFakeExportInfo& d3d9 = Getd3d9_dllExportInfo();
    EXPECT_EQ(d3d9["Direct3DCreate9"], reinterpret_cast<void*>(&Direct3DCreate9));
    EXPECT_EQ(d3d9["D3DPERF_EndEvent"], reinterpret_cast<void*>(&D3DPERF_EndEvent));
    EXPECT_EQ(d3d9["D3DPERF_GetStatus"], reinterpret_cast<void*>(&D3DPERF_GetStatus));
    EXPECT_EQ(d3d9.GetRecordCount(), 8u);
}
