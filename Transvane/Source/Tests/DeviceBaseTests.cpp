/*
 * Checks the shared device base beneath the Direct3D 9 front end through devices made by
 * CreateDevice. It covers how registry switches become the 3D device's configuration, how a
 * blacklisted API is refused, the profiler and GUI switches, display-change listening, the present
 * callback, the live-device list, state-object caching and drawing into a window. Each test gets a
 * new Direct3D object in SetUp. TearDown releases the device before that object and resets the
 * present callback and the API blacklist, which are process-wide, so no test's choices reach the
 * next.
 */
#include "TvnTestEnvironment.h"

#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Vodir3DTestDevice.h"
#include "Windows/CHWindowClass.h"

#include <Testing/NMainLoopThread.h>

#include <algorithm>

namespace device_base_tests
{
using TvnTestEnvironment::FrontEndDevice;

class DeviceBase : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        direct3d = new TvnDirect3D9(nullptr);
    }
    void TearDown() override
    {
        Drop();
        direct3d->Release();
        TvnD3DDevice::SetPresentCallback(nullptr);
        Vodir3DHints::SetAPIBlacklist(0);
        Fixture::TearDown();
    }

    // A device made through CreateDevice with a 640 x 480 windowed back buffer.
    HRESULT Create()
    {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        IDirect3DDevice9* out = nullptr;
        const HRESULT result =
            direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &out);
        d3dDevice = out;
        device = FrontEndDevice::From(out);
        return result;
    }
    // Reads the 3D device's configuration, so it may be used only when a 3D device exists.
    const Vodir3DConfig& Config() const { return device->GetVodir3DDevice()->GetConfig(); }

    // Null-safe and clears both pointers, so the Drop in TearDown does nothing after a test has
    // already dropped its device.
    void Drop()
    {
        if (d3dDevice != nullptr)
            d3dDevice->Release();
        d3dDevice = nullptr;
        device = nullptr;
    }

    TvnDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    TvnDirect3DDevice* device = nullptr;
};

// Written by CountPresent so that a test can see how often the present callback ran and for which
// 3D device.
int gPresents = 0;
Vodir3DDevice* gPresented = nullptr;
void CountPresent(Vodir3DDevice* presented)
{
    ++gPresents;
    gPresented = presented;
}
} // namespace device_base_tests

using namespace device_base_tests;

TEST_F(DeviceBase, FrameRateCapTakesTheLastPerAPIValueUnlessTheGeneralOneIsSet)
{
    // Per-API caps only. Of the GLES and Vulkan values, 60 is what the configuration takes.
    SetInt("GLESMaxFramesPerSecond", 30);
    SetInt("VulkanMaxFramesPerSecond", 60);
    ASSERT_EQ(Create(), D3D_OK);
    EXPECT_TRUE(Config().IsPresent<K3DConfig::Core::MaxFramesPerSecond>());
    EXPECT_EQ(Config().Get<K3DConfig::Core::MaxFramesPerSecond>(), 60u);
    EXPECT_EQ(Config().Get<K3DConfig::Core::API>(), Vodir3D::API::Metal);
    EXPECT_TRUE(Config().Get<K3DConfig::Core::EnableProfiler>());
    EXPECT_TRUE(Config().Get<K3DConfig::Core::FrontEndFlag>());
    EXPECT_FALSE(Config().Get<K3DConfig::Core::EnableWarmer>());
    // With the warmer off, no deduplicator value is written to the registry.
    EXPECT_FALSE(HasBrixRegistryValue(TvnTestEnvironment::kConfigKey, "EnableShaderDeduplicator", HKEY_CURRENT_USER));
    Drop();

    // Once the general value is set, the next device takes it over the per-API ones.
    SetInt("MaxFramesPerSecond", 20);
    ASSERT_EQ(Create(), D3D_OK);
    EXPECT_EQ(Config().Get<K3DConfig::Core::MaxFramesPerSecond>(), 20u);
}

TEST_F(DeviceBase, WarmerSwitchAlsoStoresTheDeduplicatorSwitch)
{
    SetBool("EnableK3DWarmer", true);
    SetBool("UseInMemoryWarmerDB", true);
    ASSERT_EQ(Create(), D3D_OK);
    EXPECT_TRUE(Config().Get<K3DConfig::Core::EnableWarmer>());
    EXPECT_TRUE(Config().Get<K3DConfig::Core::UseInMemoryWarmerDB>());
    // Turning the warmer on also writes the deduplicator switch into the registry as true.
    EXPECT_TRUE(GetBrixRegistryBoolean(TvnTestEnvironment::kConfigKey, "EnableShaderDeduplicator", HKEY_CURRENT_USER));
}

TEST_F(DeviceBase, AnUnusableAPIRefusesTheDeviceInsteadOfThrowing)
{
    // The blacklist is a bit mask keyed by API, so Metal's bit makes the 3D device impossible to
    // create.
    Vodir3DHints::SetAPIBlacklist(uint32_t(Vodir3D::API::Metal));
    // Reset's answer when no 3D device could be made.
    EXPECT_EQ(Create(), D3DERR_OUTOFVIDEOMEMORY);
    // The front-end device is still handed out and still needs releasing. Only its 3D device is
    // missing.
    ASSERT_NE(device, nullptr); // the device stays, without a 3D device
    EXPECT_EQ(device->GetVodir3DDevice(), nullptr);
}

TEST_F(DeviceBase, ProfilerAndGUIFollowTheirSwitches)
{
    SetBool("ShowVodirGUI", true);
    ASSERT_EQ(Create(), D3D_OK);
    Vodir3DProfiler* profiler = device->GetProfiler();
    ASSERT_NE(profiler, nullptr);
    EXPECT_TRUE(profiler->GetCompactDisplay()); // absent: compact
    EXPECT_FALSE(profiler->GetShowMemoryStats());
    // The frequency is held as a float, so it is compared with 0.1f widened to double.
    EXPECT_EQ(profiler->GetUpdateFrequency(), double(0.1f));
    EXPECT_TRUE(profiler->GetTrackStats());
    EXPECT_EQ(profiler->apiLabel, device->GetVodir3DDevice()->GetAPIName() + std::string(" D3D9"));
    // The 3D device records the base device as its owner.
    EXPECT_EQ(device->GetVodir3DDevice()->GetOwner(), static_cast<TvnD3DDevice*>(device));
    Drop();

    // Without the GUI the profiler stays, tracking no statistics.
    SetBool("ShowVodirGUI", false);
    SetBool("CompactVodirGUI", false);
    SetBool("PerformanceStatsMemory", true);
    ASSERT_EQ(Create(), D3D_OK);
    ASSERT_NE(device->GetProfiler(), nullptr);
    EXPECT_FALSE(device->GetProfiler()->GetTrackStats());
    EXPECT_FALSE(device->GetProfiler()->GetCompactDisplay());
    EXPECT_TRUE(device->GetProfiler()->GetShowMemoryStats());
}

TEST_F(DeviceBase, DevicesHearDisplayChangesWhileTheyLive)
{
    ASSERT_EQ(Create(), D3D_OK);
    CVodirDisplayManager* displays = CVodirDisplayManager::Get();
    ASSERT_NE(displays, nullptr);
    // The device listens while it lives, and after Drop it is off the list, so the last broadcast
    // reaches no freed device.
    EXPECT_TRUE(displays->HasListener(device));
    displays->BroadcastMessage(kMsgDisplayResolutionChanged);
    TvnD3DDevice* listener = device;
    Drop();
    EXPECT_FALSE(displays->HasListener(listener));
    displays->BroadcastMessage(kMsgDisplayResolutionChanged);
}

TEST_F(DeviceBase, SwapRunsThePresentCallbackFirst)
{
    ASSERT_EQ(Create(), D3D_OK);
    gPresents = 0;
    TvnD3DDevice::SetPresentCallback(&CountPresent);
    // One Swap runs the callback exactly once, passing the device's 3D device.
    device->Swap();
    EXPECT_EQ(gPresents, 1);
    EXPECT_EQ(gPresented, device->GetVodir3DDevice());
}

TEST_F(DeviceBase, LiveListAndLockDepth)
{
    // Takes the device lock twice and records depth 2, as a device dying inside nested locked
    // calls would be.
    class LockedDevice : public TvnDirect3DDevice
    {
      public:
        LockedDevice() : TvnDirect3DDevice(kVersionD3D9)
        {
            mDeviceLock = std::make_unique<NMutex>();
            mDeviceLock->Lock();
            mDeviceLock->Lock();
            mLockDepth = 2;
        }
    };
    // Counting from the devices already alive, the new ones are appended in the order they were
    // created.
    const size_t before = TvnD3DDevice::GetLiveDevices().size();
    auto* first = new LockedDevice();
    first->AddRef();
    auto* second = new LockedDevice();
    second->AddRef();
    std::vector<TvnD3DDevice*> live = TvnD3DDevice::GetLiveDevices();
    ASSERT_EQ(live.size(), before + 2);
    EXPECT_EQ(live[before], first);
    EXPECT_EQ(live[before + 1], second);
    // Dying with the lock held twice unlocks it twice first (a mutex destroyed while held would abort).
    first->Release();
    live = TvnD3DDevice::GetLiveDevices();
    ASSERT_EQ(live.size(), before + 1);
    EXPECT_EQ(live[before], second);
    second->Release();
    EXPECT_EQ(TvnD3DDevice::GetLiveDevices().size(), before);
}

TEST_F(DeviceBase, StateObjectsAreMadeOncePerDescription)
{
    // The Metal backend makes no state objects yet: the 3D layer's test device stands in.
    ASSERT_EQ(Create(), D3D_OK);
    // The test device replaces the 3D device, and state objects are made from it from here on.
    device->SetVodir3DDevice(std::make_unique<Vodir3DTestDevice::TestDevice>());
    device->SetRenderState_Internal(D3DRS_ZENABLE, D3DZB_TRUE);
    // Asking twice with the same state returns the same object, while D3DZB_USEW needs a different
    // one.
    Vodir3DDepthStencilState* first = device->GetDepthStencilStateObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device->GetDepthStencilStateObject(), first);
    device->SetRenderState_Internal(D3DRS_ZENABLE, D3DZB_USEW);
    Vodir3DDepthStencilState* second = device->GetDepthStencilStateObject();
    EXPECT_NE(second, first);
    device->SetRenderState_Internal(D3DRS_ZENABLE, D3DZB_TRUE);
    EXPECT_EQ(device->GetDepthStencilStateObject(), first);
    ASSERT_NE(device->GetRasterizerStateObject(), nullptr);
    ASSERT_NE(device->GetSamplerStateObject(kTvnStagePixel, 0), nullptr);
    // Two samplers in their default state share one object.
    EXPECT_EQ(device->GetSamplerStateObject(kTvnStagePixel, 1), device->GetSamplerStateObject(kTvnStagePixel, 0));
    Vodir3DBlendDesc blend;
    ASSERT_NE(device->GetBlendStateObject(blend), nullptr);
    // Five cached objects: two depth-stencil states, one rasterizer state, one shared sampler
    // state and one blend state.
    EXPECT_EQ(device->GetCachedStateObjectCount(), 5u);
    device->FreeStateObjects();
    EXPECT_EQ(device->GetCachedStateObjectCount(), 0u);
}

TEST_F(DeviceBase, DeviceOnAHeadlessWindowDrawsIntoItsFrameworkWindow)
{
    // Runs a main loop thread for the window while the test lasts.
    NMainLoopThread mainLoop;
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"DeviceBaseTests.Window";
    RegisterClassExW(&record);
    BrixWindowInfo info;
    info.wide = true;
    info.create.lpszClass = u"DeviceBaseTests.Window";
    info.create.cx = 320;
    info.create.cy = 240;
    info.create.style = LONG(WS_VISIBLE);
    CHWindow* window = CHWindow::Create(info);
    ASSERT_NE(window, nullptr);
    // The window's framework window: none until the window manager joins windows to the framework.

    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    // The window is both the device window and the focus window.
    parameters.hDeviceWindow = window->GetHandle();
    IDirect3DDevice9* out = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window->GetHandle(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &parameters, &out),
              D3D_OK);
    d3dDevice = out;
    device = FrontEndDevice::From(out);
    ASSERT_NE(device->GetVodir3DDevice(), nullptr);
    // The 3D device draws into the window's framework window rather than into the window itself.
    EXPECT_EQ(device->GetVodir3DDevice()->GetWindow(), window->GetFrameworkWindow());
    Drop();
    // The device goes before the window and its class are destroyed.
    window->Destroy();
    UnregisterClassW(u"DeviceBaseTests.Window", nullptr);
}
