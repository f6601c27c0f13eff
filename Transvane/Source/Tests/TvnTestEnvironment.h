#pragma once

// The environment the translation library's tests run in: a private registry file, the Metal backend over
// the GPU stand-in, the kit's default screen, and a small Direct3D 9 front end over the device core.
#include <d3d9.h>

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3D9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSwapChain9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Display/CVodirDisplayManager.h"
#include "MTLTestControls.h"
#include "NBundle.h"
#include "NFileUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"
#include "UScreen.h"
#include "TvnDevice9Stubs.h"
#include "Windows/CHWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace TvnTestEnvironment
{
// Registry key under HKEY_CURRENT_USER that SetInt and SetBool write their values to.
inline constexpr const char* kConfigKey = "Software\\Transvane\\Direct3D\\Config";

inline CVodirGPU& MetalGPU()
{
    // Built on the first call and never freed, so the reference that SetCurrentGPU receives stays
    // valid for every test in the process.
    static CVodirGPU* sGPU = []
    {
        auto* gpu = new CVodirGPU();
        // Only the Metal bit is set, which matches the one backend that Fixture registers.
        gpu->supportedAPIs = uint32_t(Vodir3D::API::Metal);
        gpu->modelName = "Test GPU";
        gpu->deviceName = "Test GPU Device";
        return gpu;
    }();
    return *sGPU;
}

inline void UseFeatureSets(uint32_t featureSets)
{
    MTLDeviceSettings settings = MTLTestControls::GetDeviceSettings();
    settings.featureSets = featureSets;
    MTLTestControls::SetDeviceSettings(settings);
}

// A capability-only device over the stand-in with the stand-in's current settings.
inline std::unique_ptr<Vodir3DDevice> MakeCapsDevice()
{
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::API>(Vodir3D::API::Metal);
    config.SetOption<K3DConfig::Core::CapabilitiesOnly>(true);
    config.SetOption<K3DConfig::Core::CreationFlag>(true);
    config.UpdateDefaultValues();
    // The device gets no window and zero sizes; only its capabilities are used.
    return Vodir3DDevice::Create(MetalGPU(), nullptr, 0, 0, 0, 0, config);
}

// A visible 320 x 200 top-level window on the default procedure, for swap chains to present to; null on
// failure.
inline HWND MakeSwapChainWindow()
{
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"TvnTestEnvironment.SwapChainWindow";
    // The result is ignored. From the second call on the class already exists, so registration
    // fails and CreateWindowExW uses the class from the first call.
    RegisterClassExW(&record);
    return CreateWindowExW(0, record.lpszClassName, u"Swap chain", WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                           nullptr, nullptr);
}

// The device core of the tests' front end.
class TestCore : public TvnDirect3DDevice
{
  public:
    TestCore() : TvnDirect3DDevice(kVersionD3D9) {}

    // Counts FinishInitializeDevice calls, so tests can see how many times device setup reached
    // its last step.
    int finishCount = 0;
    // When set, CreateImplicitSwapChain returns null, so tests can drive the core's path for a
    // swap chain that cannot be made.
    bool refuseSwapChains = false;

  protected:
    TvnDirect3DTexture* CreateDummyTexture() override
    {
        return TvnDirect3DTexture9::Create(*this, 2, 2, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0);
    }
    TvnDirect3DSwapChain* CreateImplicitSwapChain(const _TVNXPRESENT_PARAMETERS_& parameters) override
    {
        if (refuseSwapChains)
            return nullptr;
        return TvnDirect3DSwapChain9::Create(
            *this, TvnDirect3DSwapChain9::ConvertPresentationParametersFromBase(parameters), 0);
    }
    void FinishInitializeDevice() override
    {
        ++finishCount;
        InitRenderState();
        InitTextureState();
        InitSamplerState();
    }
};

// A light Direct3D 9 device for the tests that need the core without the real front end: the IDirect3DDevice9
// interface over a device core it holds one reference on.
class FrontEndDevice final : public Device9Stubs
{
  public:
    // Answers only for IDirect3DDevice9 and IUnknown, both with the same pointer. Success adds a
    // reference the caller must release; any other IID sets *out to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (riid == IID_IDirect3DDevice9 || riid == IID_IUnknown)
        {
            AddRef();
            *out = static_cast<IDirect3DDevice9*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++mCount; }
    // When the last reference goes, the core is first told to forget this interface and only then
    // is the wrapper's reference on it dropped, so the core never keeps a pointer to the deleted
    // wrapper.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --mCount;
        if (count == 0)
        {
            mCore->SetD3D9Interface(nullptr);
            mCore->Release();
            delete this;
        }
        return count;
    }

    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        // A null parameter block is refused here; otherwise the static Reset converts it to the
        // core's form.
        return parameters != nullptr ? Reset(this, parameters) : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND, const RGNDATA*) override
    {
        // Source and destination rectangles go to the implicit swap chain, but the override window
        // and dirty region are not passed on. With no implicit chain the call fails.
        TvnDirect3DSwapChain* chain = mCore->GetImplicitSwapChain();
        return chain != nullptr ? chain->Present(source, dest, nullptr, nullptr, 0) : D3DERR_INVALIDCALL;
    }

    // Valid only for devices this class created, since the cast assumes the FrontEndDevice layout.
    // A null device gives null.
    static TvnDirect3DDevice* From(IDirect3DDevice9* device)
    {
        return device != nullptr ? static_cast<FrontEndDevice*>(device)->mCore : nullptr;
    }

    // Textures and surface uploads for the D3DX loaders.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** out, HANDLE*) override
    {
        // A null out pointer is refused before anything is created. The texture is created on the
        // core, with its format cast to the core's format type, and a failed creation reports
        // D3DERR_INVALIDCALL.
        if (out == nullptr)
            return D3DERR_INVALIDCALL;
        *out = TvnDirect3DTexture9::Create(*mCore, width, height, levels, usage, TVNXD3DFORMAT(format), pool, 1);
        return *out != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** out, HANDLE*) override
    {
        if (out == nullptr)
            return D3DERR_INVALIDCALL;
        *out = TvnDirect3DCubeTexture9::Create(*mCore, edge, levels, usage, TVNXD3DFORMAT(format), pool, 1);
        return *out != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                            IDirect3DSurface9* destination, const POINT* at) override
    {
        if (source == nullptr || destination == nullptr)
            return D3DERR_INVALIDCALL;
        auto* from = static_cast<TvnDirect3DSurface9*>(source);
        // With no source rectangle the whole source surface is copied.
        const RECT whole{0, 0, LONG(from->GetWidth()), LONG(from->GetHeight())};
        const RECT& rect = sourceRect != nullptr ? *sourceRect : whole;
        const POINT origin = at != nullptr ? *at : POINT{0, 0};
        // The destination has the source rectangle's size, placed at the given point. For example,
        // source {4, 4, 12, 10} at {1, 2} gives {1, 2, 9, 8}.
        const RECT to{origin.x, origin.y, origin.x + rect.right - rect.left, origin.y + rect.bottom - rect.top};
        // Counted before the copy, so a call whose copy fails is counted too.
        ++updateSurfaceCalls;
        return static_cast<TvnDirect3DSurface9*>(destination)->CopySurfaceFromSurface(*from, &rect, &to, kIFOperationCopy)
                   ? D3D_OK
                   : D3DERR_INVALIDCALL;
    }
    int updateSurfaceCalls = 0;

    static IDirect3DDevice9* Create(TvnDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
    {
        auto* device = new FrontEndDevice();
        // A negative HRESULT from InitializeCore means failure. Release then drops the creator's
        // only reference, which deletes the wrapper and releases its core.
        if (device->mCore->InitializeCore(direct3d, adapter, type, focus, flags) < 0)
        {
            device->Release();
            return nullptr;
        }
        return device;
    }
    static HRESULT Reset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
    {
        // Converts the Direct3D 9 parameters to the core's base form and resets the core. The
        // instance Reset has already refused null.
        return From(device)->Reset(TvnDirect3DSwapChain9::ConvertPresentationParametersToBase(*parameters));
    }
    static const TvnDirect3DDevice9FrontEnd* FrontEnd()
    {
        // A single static table, so the pointer handed to SetDeviceFrontEnd stays valid for the
        // life of the process.
        static const TvnDirect3DDevice9FrontEnd sFrontEnd{&Create, &Reset};
        return &sFrontEnd;
    }

  private:
    // The constructor and destructor are private: instances come only from Create and are deleted
    // only by Release.
    FrontEndDevice() : mCore(new TestCore())
    {
        mCore->AddRef();
        // Registers this wrapper with the core; Release clears the registration again before
        // deleting.
        mCore->SetD3D9Interface(this);
    }
    ~FrontEndDevice() = default;

    TestCore* mCore;
    // Starts at one, for the reference that Create returns.
    ULONG mCount = 1;
};

class Fixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the string must be writable; afterwards it
        // holds the real folder path.
        std::string pattern = "/tmp/tvn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = NFile(pattern.c_str());
        NFile bundle = mFolder.GetChild("Bundle");
        // The bundle's one setting is where the registry file lives, so each test's registry sits
        // inside its own fresh folder.
        const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
        ASSERT_EQ(NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())), kNoErr);
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(mFolder.GetChild("Home"));
        // Closed after the bundle and home have moved, so a registry that an earlier test opened
        // is not reused.
        Brixwin::CloseBrixRegistry();

        MTLTestControls::Reset();
        Vodir3DRegisterMetalBackend();
        CVodirGPU::SetCurrentGPU(&MetalGPU());
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
        CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
        // From here on, devices created through TvnDirect3D9 are FrontEndDevice wrappers over a
        // TestCore.
        TvnDirect3D9::SetDeviceFrontEnd(FrontEndDevice::FrontEnd());
    }
    void TearDown() override
    {
        TvnDirect3D9::SetDeviceFrontEnd(nullptr);
        MTLTestControls::WaitUntilGPUIdle();
        Vodir3DSetMetalDeviceFactory(nullptr);
        MTLTestControls::Reset();
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
        Brixwin::CloseBrixRegistry();
        NBundle::SetMainFolder(NFile());
        NFileUtilities::SetHomeDirectory(NFile());
        // The folder is deleted last, after the registry file inside it has been closed.
        NFile(mFolder).Delete();
    }

    // Both setters write under kConfigKey in HKEY_CURRENT_USER.
    static void SetInt(const char* name, int32_t value)
    {
        SetBrixRegistryInt32(kConfigKey, name, value, HKEY_CURRENT_USER);
    }
    static void SetBool(const char* name, bool value)
    {
        SetBrixRegistryBoolean(kConfigKey, name, value, HKEY_CURRENT_USER);
    }

    // Root of the test's temporary folder; set in SetUp and deleted in TearDown.
    NFile mFolder;
    // What the Metal layer autoreleases on the test's thread (command buffers of copies among it) goes when the
    // test ends, so that the next test's devices are made with its own settings.
    MTLAutoreleasePool mPool;
};
} // namespace TvnTestEnvironment
