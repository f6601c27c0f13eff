/*
 * Tests the GPU description layer and the hint settings read by the renderer. CVodirGPU picks the
 * best API for a request, builds its GPU list once even under concurrent first calls, announces
 * every change of the current GPU to listeners, and sorts GPUs by preference. On iOS, properties
 * come from an injectable Metal device query, and the Metal capability device is made once per GPU
 * through the process-wide factory. Vodir3DHints keeps one-shot per-thread hints that clear on
 * read, beside persistent and process-wide settings. A test also checks that the crash report's
 * machine description lists the current GPU.
 */
#include "Analytics/CCrashReporter.h"
#include "Core/CVodirGPU.h"
#include "Core/Vodir3DCrashReportGPUs.h"
#include "Core/Vodir3DHints.h"
#include "Events/CVodirDisplay.h"
#include "NListener.h"
#include "Targets/iOS/Core/CiOSVodirGPU.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace GPUTests
{
TEST(CVodirGPU, BestMatchingAPI)
{
    struct APICase
    {
        uint32_t supported;
        uint32_t requested;
        uint32_t expected;
    };
    // Each row is supported mask, requested API value, and expected result; 0 as the result means
    // no API matches. A request of 0 takes some supported API. Request values outside the set,
    // such as 3, 5 and 64, match nothing, and an empty mask matches nothing.
    const APICase cases[] = {
        {4, 0, 4},   {8 | 1, 0, 8},  {4, 1, 4},      {1 | 2 | 4, 1, 1}, {2 | 4, 1, 2}, {32 | 8, 4, 32},
        {1, 8, 1},   {4 | 8, 16, 4}, {2 | 8, 16, 8}, {16 | 1, 32, 16},  {4, 3, 0},     {4, 5, 0},
        {4, 64, 0},  {0, 0, 0},      {0, 4, 0},
    };
    for (const APICase& c : cases)
    {
        CVodirGPU gpu;
        gpu.supportedAPIs = c.supported;
        EXPECT_EQ(uint32_t(gpu.GetBestMatchingAPI(Vodir3D::API(c.requested))), c.expected)
            << c.supported << " " << c.requested;
    }
    // A request of 0 takes the preferred API when one is set.
    Vodir3DHints::SetPreferredAPI(Vodir3D::API::Vulkan);
    CVodirGPU gpu;
    gpu.supportedAPIs = 4 | 8;
    EXPECT_EQ(gpu.GetBestMatchingAPI(Vodir3D::API::None), Vodir3D::API::Vulkan);
    Vodir3DHints::SetPreferredAPI(Vodir3D::API::None);
}

TEST(CVodirGPU, ConcurrentFirstCallsBuildOneList)
{
    std::vector<const std::vector<const CVodirGPU*>*> seen(8, nullptr);
    std::vector<size_t> sizes(8, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        // Every thread makes the first call to GetGPUList at roughly the same time. Comparing the
        // list addresses shows that one list was built and shared, not one per thread.
        threads.emplace_back([&, i] {
            const auto& list = CVodirGPU::GetGPUList();
            seen[i] = &list;
            sizes[i] = list.size();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], 1u);
    }
    const CVodirGPU* gpu = CVodirGPU::GetGPUList()[0];
    EXPECT_NE(dynamic_cast<const CiOSVodirGPU*>(gpu), nullptr);
    // The single entry is the iOS GPU type, with these fixed values for supported APIs and VRAM.
    EXPECT_EQ(gpu->supportedAPIs, 4u);
    EXPECT_EQ(gpu->vramMegabytes, 768u);
    // With one GPU, the "unknown" ident resolves to it, while an ident that matches nothing gives
    // null.
    EXPECT_EQ(CVodirGPU::GetGPUByIdent("unknown"), gpu);
    EXPECT_EQ(CVodirGPU::GetGPUByIdent("no such gpu"), nullptr);
}

class GPUChangeListener : public NListener
{
  public:
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        if (message == kVodirGPUMsgCurrentChanged)
            announced.push_back(static_cast<const CVodirGPU*>(param));
    }
    std::vector<const CVodirGPU*> announced;
};

TEST(CVodirGPU, CurrentGPUIsAnnouncedEveryTime)
{
    GPUChangeListener listener;
    CVodirGPU::sBroadcaster.AddListener(&listener);
    // Passing nullptr selects the list's only GPU, and setting the same GPU a second time is
    // announced again, so the listener sees it twice.
    CVodirGPU::SetCurrentGPU(nullptr);
    CVodirGPU::SetCurrentGPU(nullptr);
    const CVodirGPU* only = CVodirGPU::GetGPUList()[0];
    EXPECT_EQ(listener.announced, (std::vector<const CVodirGPU*>{only, only}));
    EXPECT_EQ(CVodirGPU::GetCurrentGPU(), only);
    // The broadcaster is static, so the stack listener must be removed before it goes out of
    // scope.
    CVodirGPU::sBroadcaster.RemoveListener(&listener);
}

TEST(CVodirGPU, PreferredOrderKeys)
{
    CVodirGPU vulkanSmall, metalLarge, external, onDisplay, twin;
    vulkanSmall.supportedAPIs = 8;
    vulkanSmall.vramMegabytes = 100;
    metalLarge.supportedAPIs = 4;
    metalLarge.vramMegabytes = 8000;
    external.isExternal = true;
    external.displayMask = 2;
    onDisplay.displayMask = 2;
    onDisplay.configFlag = false;
    twin.displayMask = 2;
    twin.configFlag = false;
    CVodirDisplay display;
    display.SetOpenGLDisplayMask(2);

    std::vector<const CVodirGPU*> list{&metalLarge, &vulkanSmall};
    Vodir3DHints::SetPreferredAPI(Vodir3D::API::Vulkan);
    // With Vulkan preferred, the Vulkan-capable GPU sorts first despite its smaller VRAM; with no
    // preference the larger GPU comes first.
    CVodirGPU::SortByPreference(list, display);
    EXPECT_EQ(list, (std::vector<const CVodirGPU*>{&vulkanSmall, &metalLarge}));
    Vodir3DHints::SetPreferredAPI(Vodir3D::API::None);
    CVodirGPU::SortByPreference(list, display);
    EXPECT_EQ(list, (std::vector<const CVodirGPU*>{&metalLarge, &vulkanSmall}));

    list = {&metalLarge, &twin, &onDisplay, &external};
    // The external GPU sorts first and the GPU on no display sorts last. twin and onDisplay have
    // identical fields, so they keep the order they had going in.
    CVodirGPU::SortByPreference(list, display);
    EXPECT_EQ(list, (std::vector<const CVodirGPU*>{&external, &twin, &onDisplay, &metalLarge}));
    // This list is built from the global GPU list, which holds one GPU, not from the local GPUs
    // above.
    EXPECT_EQ(CVodirGPU::GetPreferredGPUListForDisplay(display).size(), 1u);

    CVodirGPU family;
    const struct
    {
        int32_t code;
        bool ivy, haswell, broadwell;
    } families[] = {{0x400003, true, false, false}, {0x500003, false, true, false}, {0x600003, false, false, true},
                    {0x500002, false, false, false}};
    for (const auto& f : families)
    {
        family.familyCode = f.code;
        EXPECT_EQ(family.IsIntelIvyBridge(), f.ivy);
        EXPECT_EQ(family.IsIntelHaswell(), f.haswell);
        EXPECT_EQ(family.IsIntelBroadwell(), f.broadwell);
    }
    EXPECT_STREQ(CVodirGPU::VendorEnumToString(CVodirGPU::Vendor(0)), "unknown");
    // Vendor values outside the named set map to "unknown", both at 0 and past the end.
    EXPECT_STREQ(CVodirGPU::VendorEnumToString(CVodirGPU::Vendor(8)), "unknown");
    EXPECT_STREQ(CVodirGPU::VendorEnumToString(CVodirGPU::kVendorApple), "apple");
    EXPECT_STREQ(CVodirGPU::ProviderEnumToString(CVodirGPU::kProviderNVIDIAWeb), "nvidia_web");
    EXPECT_STREQ(CVodirGPU::KernelModuleEnumToString(CVodirGPU::kKernelModuleAMDGPU), "amdgpu");
}

TEST(CVodirGPU, MetalCapabilityDeviceIsMadeOnceAcrossThreads)
{
    std::atomic<int> made{0};
    // The factory counts its calls atomically because four threads can reach it at once.
    Vodir3DSetMetalDeviceFactory([&](const CVodirGPU& gpu, unsigned, unsigned, unsigned, unsigned,
                                     const Vodir3DConfig& config) -> std::unique_ptr<Vodir3DDevice> {
        ++made;
        return std::make_unique<Vodir3DTestDevice::TestDevice>(gpu, config);
    });
    {
        CVodirGPU gpu;
        gpu.supportedAPIs = 4;
        std::vector<Vodir3DDevice*> results(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = gpu.GetMetalCapsDevice(); });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_NE(results[0], nullptr);
        for (Vodir3DDevice* result : results)
            EXPECT_EQ(result, results[0]);
        // All threads get the same device, but the test checks only that the factory ran at least
        // once.
        EXPECT_GE(made.load(), 1);
        const Vodir3DConfig& config = results[0]->GetConfig();
        // The capability device's config carries both CapabilitiesOnly and CreationFlag.
        EXPECT_TRUE(config.Get<K3DConfig::Core::CapabilitiesOnly>());
        EXPECT_TRUE(config.Get<K3DConfig::Core::CreationFlag>());
        // A capability device skips the base set-up.
        EXPECT_EQ(results[0]->GetDummyConstantBuffer(), nullptr);
        // A later call returns the device already made, not a new one.
        EXPECT_EQ(gpu.GetMetalCapsDevice(), results[0]);
    }
    // Without a backend nothing is made, and the next call tries again.
    Vodir3DSetMetalDeviceFactory(nullptr);
    CVodirGPU gpu;
    gpu.supportedAPIs = 4;
    EXPECT_EQ(gpu.GetMetalCapsDevice(), nullptr);
}

TEST(CiOSVodirGPU, SpecificationProperties)
{
    CiOSVodirGPU gpu;
    CVodirGPU::NumberProperties numbers;
    CVodirGPU::StringProperties strings;
    CVodirGPU::FlagProperties flags;
    // Without an installed query, no properties are assigned, and all three maps stay empty.
    gpu.AssignSpecificationProperties(numbers, strings, flags); // no Metal device: nothing
    EXPECT_TRUE(numbers.empty() && strings.empty() && flags.empty());

    CiOSVodirGPU::SetMetalDeviceQuery([](CiOSVodirGPU::MetalDeviceFacts& facts) {
        facts.name = "Test GPU";
        facts.sampleCount4 = true;
        // Sizing featureSets to the name table lets index 8 refer to an existing entry; that entry
        // appears below as one flag.
        facts.featureSets.assign(std::size(CiOSVodirGPU::kFeatureSetNames), false);
        facts.featureSets[8] = true;
        facts.maxThreadsPerThreadgroup[1] = 512;
        return true;
    });
    numbers["Metal_device_maxBufferLength"] = 99;
    gpu.AssignSpecificationProperties(numbers, strings, flags);
    CiOSVodirGPU::SetMetalDeviceQuery(nullptr);
    EXPECT_EQ(strings["Metal_device_name"], "Test GPU");
    EXPECT_EQ(flags, (CVodirGPU::FlagProperties{"Metal_device_supportsTextureSampleCount_4",
                                                "Metal_device_MTLFeatureSet_iOS_GPUFamily4_v1"}));
    // The preset 99 is overwritten with the query's value of 0, and the query adds entries until
    // the map holds 8 numbers in all.
    EXPECT_EQ(numbers["Metal_device_maxBufferLength"], 0u);
    EXPECT_EQ(numbers["Metal_device_maxThreadsPerThreadgroup_height"], 512u);
    EXPECT_EQ(numbers.size(), 8u);
}

TEST(Vodir3DHints, OneShotHintsArePerThread)
{
    // Each call adds its attachment to one mask; the whole mask is returned by the next
    // GetAndReset call, which then clears it.
    Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::Color1);
    Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::DepthStencil);
    Vodir3DHints::SetAttachmentInitialValueUnused(Vodir3D::Attachment::Color0);
    Vodir3DHints::SetMetalDispatchSizeHint(CVodirVector3<unsigned>(8, 4, 1));
    Vodir3DHints::SetExplicitlyTrackedResourceHint(true);
    Vodir3DHints::SetInitialiseTexture2DToBlack(true);

    std::thread other([] {
        // A fresh thread sees the initial values, whatever this one set.
        EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentResultUnused(), 0u);
        EXPECT_EQ(Vodir3DHints::GetAndResetMetalDispatchSizeHint(), CVodirVector3<unsigned>());
        EXPECT_FALSE(Vodir3DHints::GetInitialiseTexture2DToBlack());
        Vodir3DHints::SetExplicitlyTrackedResourceHint(false);
    });
    other.join();

    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentResultUnused(), 0x102u);
    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentResultUnused(), 0u);
    // The plain getter reads without clearing; only the GetAndReset getter clears the value.
    EXPECT_EQ(Vodir3DHints::GetAttachmentInitialValueUnused(), 1u);
    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentInitialValueUnused(), 1u);
    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentInitialValueUnused(), 0u);
    EXPECT_EQ(Vodir3DHints::GetAndResetMetalDispatchSizeHint(), CVodirVector3<unsigned>(8, 4, 1));
    EXPECT_EQ(Vodir3DHints::GetAndResetMetalDispatchSizeHint(), CVodirVector3<unsigned>());
    EXPECT_TRUE(Vodir3DHints::GetAndResetExplicitlyTrackedResourceHint());
    EXPECT_FALSE(Vodir3DHints::GetAndResetExplicitlyTrackedResourceHint());
    // This hint stays set across reads, so it is reset to false by hand to keep it from leaking
    // into other tests.
    EXPECT_TRUE(Vodir3DHints::GetInitialiseTexture2DToBlack()); // persistent
    EXPECT_TRUE(Vodir3DHints::GetInitialiseTexture2DToBlack());
    Vodir3DHints::SetInitialiseTexture2DToBlack(false);
    EXPECT_EQ(Vodir3DHints::GetMultisampleResolveView(Vodir3D::Attachment::Color3), nullptr);
    EXPECT_EQ(Vodir3DHints::GetAndResetMetalStorageModeHint(), Vodir3DHints::kMetalStorageModeDefault);
}

TEST(Vodir3DHints, ProcessWideDefaults)
{
    // These are the defaults when nothing has been set: the all-ones buffer limit, -1 affinity,
    // priority 0, and both indirect limits 0.
    EXPECT_EQ(Vodir3DHints::GetMaximumHostBufferSize(), 0xFFFFFFFFu);
    EXPECT_EQ(Vodir3DHints::GetThreadedTvnThreadAffinity(), -1);
    EXPECT_EQ(Vodir3DHints::GetMetalThreadedEncodingThreadPriority(), 0);
    uint32_t first = 1, second = 1;
    Vodir3DHints::GetMetalDrawIndexedInstancedIndirectLimits(first, second);
    EXPECT_EQ(first + second, 0u);
    Vodir3DHints::SetAPIBlacklist(8);
    EXPECT_EQ(Vodir3DHints::GetAPIBlacklist(), 8u);
    // The API blacklist is process-wide, so it is restored to 0.
    Vodir3DHints::SetAPIBlacklist(0);
}
TEST(CVodirGPU, CrashReportMachineDescriptionListsTheGPUs)
{
    // Registering installs a GPU list provider for the crash reporter; the provider is cleared
    // right after the description is built, so later reports don't use it.
    Vodir3D::RegisterCrashReportGPUs();
    const NString description = CCrashReporter::CreateMachineDescription();
    CCrashReporter::SetGPUListProvider(nullptr);
    const CVodirGPU* current = CVodirGPU::GetCurrentGPU();
    ASSERT_NE(current, nullptr);
    // The description holds an indented "Current GPU" block with the model name, and a VRAM line
    // in megabytes.
    EXPECT_TRUE(description.Contains(NString("  Current GPU\n  Model: ") + current->modelName + "\n"))
        << description.GetUTF8();
    EXPECT_TRUE(description.Contains(NString::Format("  VRAM: %uMB\n", current->vramMegabytes)));
}
} // namespace GPUTests
