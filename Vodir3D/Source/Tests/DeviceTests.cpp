#include "Core/CVodirGPU.h"
#include "Events/CVodirWindow.h"
#include "Images/CImage.h"
#include "Vodir3DTestDevice.h"

#include "Window/CVodirWindowDevice.h"

#include <gtest/gtest.h>

namespace DeviceTests
{
using Vodir3DTestDevice::TestDevice;
using Core = K3DConfig::Core;

// Installs the test backend as the Metal factory for one test and counts its calls.
class DeviceFactoryTest : public ::testing::Test
{
  protected:
    // The lambda captures this, so the counters it updates belong to the running test only; each
    // Create call that reaches the factory bumps factoryCalls once and keeps a copy of the config
    // it was given.
    void SetUp() override
    {
        Vodir3DSetMetalDeviceFactory([this](const CVodirGPU& gpu, unsigned, unsigned, unsigned, unsigned,
                                            const Vodir3DConfig& config) -> std::unique_ptr<Vodir3DDevice> {
            ++factoryCalls;
            lastConfig = config;
            return std::make_unique<TestDevice>(gpu, config);
        });
    }
    // Clearing the global factory keeps a later test from calling a lambda whose captured fixture
    // has already been destroyed.
    void TearDown() override { Vodir3DSetMetalDeviceFactory(nullptr); }

    int factoryCalls = 0;
    Vodir3DConfig lastConfig;
};

TEST_F(DeviceFactoryTest, CreateResolvesEachRequestedAPI)
{
    // One row per Create call: the GPU's supported-API mask, the API written into the config (None
    // leaves the option unset), whether a device should come back, and whether the device's config
    // should report the API option as present.
    struct APICase
    {
        uint32_t supported;
        Vodir3D::API requested;
        bool made;
        bool apiPresent;
    };
    // The first five rows all use the same mask and succeed, so an unset request and every named
    // API resolve to the one backend present. API(3) and the mask 8|1 with no request are refused,
    // and so is an empty mask; none of these reach the factory.
    const APICase cases[] = {
        {4, Vodir3D::API::OpenGL, true, true},  {4, Vodir3D::API::None, true, true},
        {4, Vodir3D::API::Metal, true, true},  {4, Vodir3D::API::Vulkan, true, true},
        {4, Vodir3D::API::NVN, true, true},     {4, Vodir3D::API(3), false, true},
        {8 | 1, Vodir3D::API::None, false, true}, {0, Vodir3D::API::Metal, false, true},
    };
    for (const APICase& c : cases)
    {
        // The trace tags any failure with the row's mask and request, so one bad row can be found
        // inside the loop.
        SCOPED_TRACE(testing::Message() << c.supported << " " << uint32_t(c.requested));
        CVodirGPU gpu;
        gpu.supportedAPIs = c.supported;
        // The device's GPUConfigFlag option is checked below to come out false, which is the value
        // set here on the GPU.
        gpu.configFlag = false;
        Vodir3DConfig config;
        // The pass-through value is not an option, so seeing 7 on the device's copy shows Create
        // copies the whole config and not only the options it sets.
        config.passThrough = 7;
        if (c.requested != Vodir3D::API::None)
            config.SetOption<Core::API>(c.requested);
        const Vodir3DConfig before = config;
        // Reset for each row, so the count checked below covers this Create call only.
        factoryCalls = 0;
        std::unique_ptr<Vodir3DDevice> device = Vodir3DDevice::Create(gpu, nullptr, 0, 0, 0, 0, config);
        // Create must work on its own copy: the caller's config stays exactly as it was, even
        // though the device's config gains the API option.
        EXPECT_EQ(config, before);
        EXPECT_EQ(device != nullptr, c.made);
        EXPECT_EQ(factoryCalls, c.made ? 1 : 0);
        if (!device)
            continue;
        const Vodir3DConfig& copy = device->GetConfig();
        EXPECT_EQ(copy.Get<Core::API>(), Vodir3D::API::Metal);
        // The API option is reported as present even in the row with no request, so Create writes
        // the resolved API into its copy.
        EXPECT_EQ(copy.IsPresent<Core::API>(), c.apiPresent);
        EXPECT_FALSE(copy.Get<Core::GPUConfigFlag>());
        EXPECT_FALSE(copy.Get<K3DConfig::Mtl::MemoryResidency>());
        EXPECT_EQ(copy.passThrough, 7);
        // FinishInit runs once as part of Create, which is why the dummy constant buffer and the
        // profiler state below already hold.
        EXPECT_EQ(static_cast<TestDevice&>(*device).finishInitCalls, 1);
        ASSERT_NE(device->GetDummyConstantBuffer(), nullptr);
        EXPECT_EQ(device->GetDummyConstantBuffer()->GetName(), "DummyConstantBuffer");
        // The dummy constant buffer is 65536 bytes and is named so it can be identified; no
        // profiler exists unless EnableProfiler is set.
        EXPECT_EQ(device->GetDummyConstantBuffer()->GetSize(), 65536u);
        EXPECT_EQ(device->GetProfiler(), nullptr);
    }
}

TEST_F(DeviceFactoryTest, FinishInitMakesProfilerAndGUIAndListensToTheWindow)
{
    Vodir3DConfig config;
    // EnableProfiler is the only option set, so a profiler appearing after Create is due to it.
    config.SetOption<Core::EnableProfiler>(true);
    auto window = std::make_unique<CVodirWindow>();
    std::unique_ptr<Vodir3DDevice> device =
        Vodir3DDevice::Create(Vodir3DTestDevice::MetalOnlyGPU(), window.get(), 0, 0, 0, 0, config);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->GetProfiler(), nullptr);
    EXPECT_EQ(device->GetWindow(), window.get());
    // The device registers itself for the window it was created with, so a lookup by that window
    // finds it both through the device class and through the window-device interface.
    EXPECT_EQ(Vodir3DDevice::GetDeviceForWindow(window.get()), device.get());
    EXPECT_NE(CVodirWindowDevice::GetDeviceForWindow(window.get()), nullptr); // the framework's way in
    EXPECT_EQ(CVodirWindowDevice::GetDeviceForWindow(nullptr), nullptr);

    // A second device attached to the same window goes to the back of the global device list, but
    // a lookup by window still returns the first match, which is the earlier device.
    TestDevice second;
    second.SetWindow(window.get());
    EXPECT_EQ(Vodir3DDevice::GetDeviceForWindow(window.get()), device.get()); // the older one
    EXPECT_EQ(Vodir3DDevice::GetLockedDeviceList().Get().back(), &second);

    // Destroying the window clears the window on every device linked to it. After that both
    // devices hold a null window, so a lookup by nullptr now finds one of them, unlike the
    // window-device lookup by nullptr before.
    window.reset(); // the window going away drops the link
    EXPECT_EQ(device->GetWindow(), nullptr);
    EXPECT_EQ(second.GetWindow(), nullptr);
    EXPECT_EQ(Vodir3DDevice::GetDeviceForWindow(nullptr) != nullptr, true);
}

TEST(Vodir3DDevice, SettersCallTheHookBeforeCaching)
{
    TestDevice device;
    // The TestDevice log records each backend hook call; "(cached)" means the hook saw the state
    // already cached, which shows the hook runs before the cache is updated and that repeats are
    // passed through.
    auto blend = device.CreateBlendState(Vodir3DBlendDesc());
    device.SetBlendState(blend.get());
    device.SetBlendState(blend.get()); // no filtering of repeats
    EXPECT_EQ(device.log, (std::vector<std::string>{"blend set", "blend set (cached)"}));
    device.log.clear();

    auto depth = device.CreateDepthStencilState(Vodir3DDepthStencilDesc());
    // The stencil reference and depth bounds are cached with the state: here the reference is 3,
    // the bounds minimum 0.25 and the maximum 0.5.
    device.SetDepthStencilState(depth.get(), 3, 0.25f, 0.5f);
    EXPECT_EQ(device.GetStencilReference(), 3u);
    EXPECT_FLOAT_EQ(device.GetDepthBoundsMax(), 0.5f);
    // Destroying a bound depth-stencil state calls the setter with null, which resets the cached
    // values to reference 0 and bounds 0 to 1, as the last log line shows.
    depth.reset(); // the bound state unbinds itself
    EXPECT_EQ(device.GetDepthStencilState(), nullptr);
    EXPECT_EQ(device.GetStencilReference(), 0u);
    EXPECT_FLOAT_EQ(device.GetDepthBoundsMax(), 1.0f);
    EXPECT_EQ(device.log.back(), "depth null 0 0.000000 1.000000");

    device.log.clear();
    auto other = device.CreateBlendState(Vodir3DBlendDesc());
    // Destroying a state that is not bound leaves the device untouched and makes no hook call, so
    // only the blend state still bound produces "blend null" below.
    other.reset(); // not bound: no call
    EXPECT_TRUE(device.log.empty());
    blend.reset();
    EXPECT_EQ(device.log, (std::vector<std::string>{"blend null"}));
    EXPECT_EQ(device.GetBlendState(), nullptr);

    // Constant buffers: cleared slots report size all ones, other stages untouched.
    device.SetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 2, nullptr, 16, 64);
    // Clearing a stage sets every one of its kConstantBufferSlots slots to size 0xFFFFFFFF. The
    // vertex stage keeps its bound slot 2 at size 64, and its never-set slot 3 stays at 0.
    device.ClearShaderStageConstantBuffers(Vodir3D::ShaderType::Pixel);
    for (unsigned slot = 0; slot < Vodir3DDevice::kConstantBufferSlots; ++slot)
        EXPECT_EQ(device.GetShaderStageConstantBuffer(Vodir3D::ShaderType::Pixel, slot).size, 0xFFFFFFFFu);
    EXPECT_EQ(device.GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 2).size, 64u);
    EXPECT_EQ(device.GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 3).size, 0u);

    // Slots past a cache are ignored.
    device.log.clear();
    // Slot 128 is past the resource cache and ShaderType(9) is past the stage list, so both calls
    // return early without calling the hook.
    device.SetShaderStageResource(Vodir3D::ShaderType::Pixel, 128, nullptr);
    device.SetShaderStageConstantBuffer(Vodir3D::ShaderType(9), 0, nullptr, 0, 0);
    EXPECT_TRUE(device.log.empty());
}

TEST(Vodir3DDevice, SpecConstants)
{
    TestDevice device;
    const float half = 0.5f;
    device.SetSpecConstant("scale", Vodir3D::SpecConstantType::Float, &half);
    const float quarter = 0.25f;
    // Setting the same name again replaces the value, and the hook sees that it was already
    // present, which is shown by "(had)" in the log.
    device.SetSpecConstant("scale", Vodir3D::SpecConstantType::Float, &quarter);
    EXPECT_EQ(device.log, (std::vector<std::string>{"spec scale", "spec scale (had)"}));
    // A lookup must match both name and type: "scale" is stored as Float, so asking for Int finds
    // nothing.
    EXPECT_EQ(device.GetSpecConstant("scale", Vodir3D::SpecConstantType::Int), nullptr);
    const Vodir3DDevice::SpecConstant* stored = device.GetSpecConstant("scale", Vodir3D::SpecConstantType::Float);
    ASSERT_NE(stored, nullptr);
    float value = 0.0f;
    // The value is stored as raw bits, so a float is read back by copying its 4 bytes; the stored
    // value is 0.25 from the later call.
    std::memcpy(&value, &stored->value, 4);
    EXPECT_EQ(value, 0.25f);
    const uint8_t yes = 1;
    device.SetSpecConstant("flag", Vodir3D::SpecConstantType::Bool, &yes);
    // A one-byte Bool source is stored as the value 1.
    EXPECT_EQ(device.GetSpecConstant("flag", Vodir3D::SpecConstantType::Bool)->value, 1u);
    EXPECT_EQ(device.GetSpecConstant("missing", Vodir3D::SpecConstantType::Bool), nullptr);
}

// Appends name-prefixed entries to a log it shares with the device, so one log shows how overlay
// callbacks interleave with the device's GUI and present steps. The log is held by reference and
// has to outlive the overlay.
class RecordingOverlay : public IVodir3DDeviceOverlay
{
  public:
    RecordingOverlay(const char* name, std::vector<std::string>& log) : mName(name), mLog(log) {}
    void Present() override { mLog.push_back(mName + ".present"); }
    void Detached() override { mLog.push_back(mName + ".detached"); }
    void SetFrameBufferSize(NSizeT<float> size) override
    {
        // The width is logged as an int, so a 640-wide framebuffer logs "size 640".
        mLog.push_back(mName + ".size " + std::to_string(int(size.width)));
    }

  private:
    std::string mName;
    std::vector<std::string>& mLog;
};

TEST(Vodir3DDevice, OverlaysAndSwapOrder)
{
    TestDevice device;
    // withGUI makes FinishInit set up the GUI, whose steps appear in the log as gui.init,
    // gui.frame and gui.draw.
    device.withGUI = true;
    device.FinishInit(nullptr);
    device.SetShowStatistics(true);
    std::vector<std::string>& log = device.log;
    RecordingOverlay first("a", log), second("b", log), third("c", log);

    // Attach order does not matter: callbacks follow the slot, so "a" in slot 0 runs before "b" in
    // slot 2, as the log below shows.
    device.AttachK3DOverlay(&second, IVodir3DDeviceOverlay::kSlot2);
    device.AttachK3DOverlay(&first, IVodir3DDeviceOverlay::kSlot0);
    // Each slot holds one overlay, so an occupied slot refuses the attach. PrioritySlot(3) is not
    // a slot at all, so it is refused too, and the count stays at 2.
    device.AttachK3DOverlay(&third, IVodir3DDeviceOverlay::kSlot0);                       // occupied
    device.AttachK3DOverlay(&third, IVodir3DDeviceOverlay::PrioritySlot(3));              // no such slot
    EXPECT_EQ(device.GetOverlayCount(), 2u);
    // A detach is ignored unless the overlay named is the one in that slot. Attaching calls
    // nothing, so the log is still empty.
    device.DetachK3DOverlay(&third, IVodir3DDeviceOverlay::kSlot2); // not the one there
    EXPECT_TRUE(log.empty());

    device.SetFrameBufferSize(NSizeT<float>(640, 480));
    device.Swap();
    device.Swap();
    // The resize reaches the overlays in slot order. GUI init runs only on the first Swap; after
    // that each Swap runs the GUI frame and draw and then presents each overlay in slot order.
    EXPECT_EQ(log, (std::vector<std::string>{"a.size 640", "b.size 640", "gui.init", "gui.frame", "gui.draw",
                                             "a.present", "b.present", "gui.frame", "gui.draw", "a.present",
                                             "b.present"}));
    // Each Swap adds one to the profiler's frame count, so two Swaps give 2.
    EXPECT_EQ(device.GetProfiler()->GetFrameCount(), 2u);

    log.clear();
    device.DetachK3DOverlay(&second, IVodir3DDeviceOverlay::kSlot2);
    // DisposeResources detaches every overlay still attached, here "a", and drops the dummy
    // constant buffer.
    device.DisposeResources();
    EXPECT_EQ(log, (std::vector<std::string>{"b.detached", "a.detached"}));
    EXPECT_EQ(device.GetOverlayCount(), 0u);
    EXPECT_EQ(device.GetDummyConstantBuffer(), nullptr);
}

TEST(Vodir3DDevice, Screenshots)
{
    TestDevice device;
    device.SetFrameBufferSize(NSizeT<float>(8, 4));
    std::vector<CImage*> received;
    // RequestScreenshot is static and holds one pending request. The second request is refused
    // while the first is pending, and its callback never runs.
    EXPECT_TRUE(Vodir3DDevice::RequestScreenshot([&](CImage* image) { received.push_back(image); }));
    EXPECT_FALSE(Vodir3DDevice::RequestScreenshot([&](CImage*) { ADD_FAILURE() << "refused request ran"; }));
    // FinishSwap serves the pending request with an image of the current framebuffer size, 8 by 4,
    // and then clears the request.
    device.FinishSwap();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0], nullptr);
    EXPECT_EQ(device.log, (std::vector<std::string>{"image 8x4"}));
    device.FinishSwap(); // nothing pending
    EXPECT_EQ(received.size(), 1u);

    // No image produced: the callback learns it, and gets no stale image.
    device.produceImage = false;
    EXPECT_TRUE(Vodir3DDevice::RequestScreenshot([&](CImage* image) { received.push_back(image); }));
    device.FinishSwap();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], nullptr);
}

TEST(Vodir3DDevice, ResourcesOutlivingTheirDeviceLeaveItAlone)
{
    std::unique_ptr<Vodir3DBuffer> survivor;
    {
        TestDevice device;
        auto buffer = device.CreateBuffer(Vodir3DBufferDesc(), nullptr, "a", false);
        buffer.reset();
        // Destroying a resource while its device is alive reports the removal to the device once.
        EXPECT_EQ(device.removedResources, 1);
        survivor = device.CreateBuffer(Vodir3DBufferDesc(), nullptr, "b", false);
    }
    // The survivor was created by a device that no longer exists, so destroying it must not call
    // back into that device.
    survivor.reset(); // the device is gone: no call (ASan would catch one)
}

TEST(Vodir3DDevice, TextureDescriptionsBeyondTheLimitsAreRefused)
{
    TestDevice device;
    Vodir3DTextureDesc desc;
    desc.type = Vodir3D::ResourceType::Texture2D;
    desc.width = 16384;
    desc.height = 16384;
    desc.depth = 1;
    desc.mipCount = 1;
    desc.arraySize = 1;
    desc.SetFormat(Vodir3D::Format::R32G32B32A32_FLOAT); // 4 GiB: wrapped to 0 in 32 bits
    // This description sits at the largest accepted size: 16384 by 16384, with one mip and one
    // array layer.
    EXPECT_NE(device.CreateTexture(desc, {}, false, "big"), nullptr);
    desc.mipCount = 2;
    // One more mip level, one more array layer, or one more texel of width than that accepted
    // description, and CreateTexture returns null; so does an unknown format such as Format(400).
    EXPECT_EQ(device.CreateTexture(desc, {}, false, "too big"), nullptr);
    desc.mipCount = 1;
    desc.arraySize = 2;
    EXPECT_EQ(device.CreateTexture(desc, {}, false, "too many"), nullptr);
    desc.arraySize = 1;
    desc.width = 16385;
    EXPECT_EQ(device.CreateTexture(desc, {}, false, "too wide"), nullptr);
    desc.width = 4;
    desc.SetFormat(Vodir3D::Format(400));
    EXPECT_EQ(device.CreateTexture(desc, {}, false, "no format"), nullptr);

    desc.SetFormat(Vodir3D::Format::BC1_UNORM);
    desc.flags = Vodir3D::kTextureAutoGenerateMips;
    desc.mipCount = 10;
    auto texture = device.CreateTexture(desc, {}, false, "mips");
    ASSERT_NE(texture, nullptr);
    // With automatic mip generation on this compressed format, the requested 10 mips come back as
    // a description with a single mip.
    EXPECT_EQ(texture->GetDesc().mipCount, 1u);
}
} // namespace DeviceTests
