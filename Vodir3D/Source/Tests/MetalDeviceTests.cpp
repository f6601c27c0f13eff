/*
 * Creates Metal devices under different simulated iOS versions, feature sets, sample counts and
 * configuration options. It checks the capabilities, limits, driver-bug handling and pool settings
 * that the device derives from them. MTLTestControls sets the simulated system before each Create,
 * and loops that create several devices reset the previous device at the end of each row. The
 * process-wide driver-bug override arrays are set before they are read and cleared afterwards, so
 * they do not leak into other tests. The last test reads the same simulated device through the GPU
 * description object instead of through a device.
 */
#include "MetalTestDevice.h"

#include "Core/Vodir3DAdjustPixelFormat.h"

namespace MetalDeviceTests
{
using MetalDeviceTest = MetalTestDevice::Fixture;

// Packs an iOS version for MTLTestControls::SetOSVersion as a fixed base plus the major number
// shifted left by 16 and the minor number shifted left by 8. For example, kIOS(12, 1) is
// 0x30000000 + 0xC0000 + 0x100 = 0x300C0100.
constexpr uint32_t kIOS(uint32_t major, uint32_t minor)
{
    return 0x30000000u + (major << 16) + (minor << 8);
}

// Sets the simulated device's feature-set bits and its supported sample counts, where bit n marks
// a count of n. The default, bits 2 and 4, allows 2 and 4 samples.
void UseFeatureSets(uint32_t featureSets, uint32_t sampleCounts = (1u << 2) | (1u << 4))
{
    MTLDeviceSettings settings;
    settings.featureSets = featureSets;
    settings.sampleCounts = sampleCounts;
    MTLTestControls::SetDeviceSettings(settings);
}

TEST_F(MetalDeviceTest, CreateGivesAnIOSMetalDeviceWithItsCapabilities)
{
    ASSERT_NE(Create(), nullptr);
    EXPECT_NE(dynamic_cast<CiOSMetalDevice*>(device.get()), nullptr);
    // The device object is allocated on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device.get()) % 64, 0u);
    EXPECT_EQ(device->GetAPI(), Vodir3D::API::Metal);
    EXPECT_STREQ(device->GetAPIName(), "Metal");
    // Not 1 or 2, the OpenGL versions under which the front ends' warmers do no work ahead of use.
    EXPECT_EQ(device->GetAPIVersion(), 0u);
    EXPECT_EQ(device->GetDriverVersion(), 0u);
    ASSERT_TRUE(device->HasCaps());
    CMetalDevice& metal = Metal();
    EXPECT_TRUE(metal.GetMTLDevice());
    EXPECT_TRUE(metal.GetCMTLCommandQueue());
    // Every feature set on iOS 12.1.
    EXPECT_EQ(metal.metalFeatureBits & 0x1FFFF, 0x1FFFFu);
    for (unsigned bit : {28, 29, 30, 35, 36, 38, 39, 40, 41, 42, 44, 46, 47})
        EXPECT_TRUE(metal.metalFeatureBits >> bit & 1) << bit;
    for (unsigned bit : {33, 34, 45})
        EXPECT_FALSE(metal.metalFeatureBits >> bit & 1) << bit;
    const std::bitset<64>& caps = device->GetCapBits();
    for (unsigned bit : {1, 12, 21, 23, 26, 35, 36, 38, 57, 58, 59, 62})
        EXPECT_TRUE(caps.test(bit)) << bit;
    for (unsigned bit : {0, 7, 13, 19, 63})
        EXPECT_FALSE(caps.test(bit)) << bit;
    // With the default counts, limit 3 is 4.
    EXPECT_EQ(device->GetCapLimits()[3], 4); // the largest supported count
    EXPECT_EQ(metal.maxViewports, 16u);
    EXPECT_EQ(metal.linearTextureAlignment, 16u);
    EXPECT_EQ(metal.linearRowAlignment, 1u);
    EXPECT_EQ(metal.resourceLimits[3], 268435456u);
    EXPECT_EQ(metal.GetShaderFeatureWord(), 0x7D70u);
    // With no override in place, this word of driver workarounds holds only bit 50.
    EXPECT_EQ(metal.GetDriverWorkarounds(1), 1ull << 50);
}

TEST_F(MetalDeviceTest, BackgroundWorkCountsAndRate)
{
    ASSERT_NE(Create(), nullptr);
    // Nothing to report before the background queue starts, and no queue started for the rate.
    device->SetHighRateBackgroundWork(false);
    // Setting the rate before the background queue exists does not create the queue, so the thread
    // count still reads 0.
    EXPECT_EQ(device->GetNumActiveBackgroundWorkerThreads(), 0u);
    EXPECT_EQ(device->GetNumPendingShaderCompilations(), 0u);
    // Asking for the queue creates it, and the device then reports 4 active threads.
    ASSERT_NE(Metal().GetBackgroundWorkQueue(), nullptr);
    EXPECT_EQ(device->GetNumActiveBackgroundWorkerThreads(), 4u);
    device->SetHighRateBackgroundWork(false);
    // Low rate drops the count to 1 thread, and high rate brings it back to 4.
    EXPECT_EQ(device->GetNumActiveBackgroundWorkerThreads(), 1u);
    device->SetHighRateBackgroundWork(true);
    EXPECT_EQ(device->GetNumActiveBackgroundWorkerThreads(), 4u);
    EXPECT_EQ(device->GetNumPendingShaderCompilations(), 0u);
}

TEST_F(MetalDeviceTest, TheProcessOverrideDecidesTheDriverBugsItMarks)
{
    // Bug 32 is never in the device's own first word: only the override can switch the wider feature word on.
    Vodir3DDeviceInfo::sHasDriverBugOverride[0] = (1ull << 32) | (1ull << 45);
    // The first array marks which bits the override decides, and the second gives their values.
    // Here bit 32 is forced on and bit 45 is forced off.
    Vodir3DDeviceInfo::sDriverBugOverride[0] = 1ull << 32;
    ASSERT_NE(Create(), nullptr);
    CMetalDevice& metal = Metal();
    // Forcing bug 32 on changes the shader feature word from the 0x7D70 that a device without the
    // override reports.
    EXPECT_EQ(metal.GetShaderFeatureWord(), 0x7F70u);
    // The device stores its own bit, but while bit 45 is marked, HasDriverBug returns the
    // override's value instead.
    metal.SetDriverBug(45, true);
    EXPECT_FALSE(metal.HasDriverBug(45)); // marked: the override's 0 wins
    metal.SetDriverBug(31, true);
    EXPECT_TRUE(metal.HasDriverBug(31)); // not marked: the device's own bit
    Vodir3DDeviceInfo::sHasDriverBugOverride[0] = 0;
    Vodir3DDeviceInfo::sDriverBugOverride[0] = 0;
    // Once the override is cleared, the stored bit shows through.
    EXPECT_TRUE(metal.HasDriverBug(45));
}

TEST_F(MetalDeviceTest, TextureFormatChoiceReadsTheDriverBugOverride)
{
    ASSERT_NE(Create(), nullptr);
    // A mipmapped BC7 texture that is not a power of two is expanded only under bug 58, here set by the
    // override alone.
    Vodir3DTextureDesc desc;
    desc.type = Vodir3D::ResourceType::Texture2D;
    desc.width = 100;
    desc.height = 256;
    desc.mipCount = 2;
    // Both the mark and the value are set, because the override is applied only to marked bits.
    // The device is created once, and the override is read again at each AdjustPixelFormat call.
    for (const bool marked : {false, true})
    {
        Vodir3DDeviceInfo::sHasDriverBugOverride[0] = marked ? 1ull << 58 : 0;
        Vodir3DDeviceInfo::sDriverBugOverride[0] = marked ? 1ull << 58 : 0;
        Vodir3D::Format format = Vodir3D::Format::BC7_UNORM;
        Vodir3D::FormatConversion conversion = Vodir3D::kConversionNone;
        // Width 100 is not a power of two and there are 2 mips, which is the case bug 58 changes.
        AdjustPixelFormat(Metal(), false, desc, format, conversion);
        EXPECT_EQ(format, marked ? Vodir3D::Format::R8G8B8A8_UNORM : Vodir3D::Format::BC7_UNORM) << marked;
    }
    // Cleared so that later tests see only the device's own bits.
    Vodir3DDeviceInfo::sHasDriverBugOverride[0] = 0;
    Vodir3DDeviceInfo::sDriverBugOverride[0] = 0;
}

TEST_F(MetalDeviceTest, LimitsFollowTheFeatureSets)
{
    struct LimitCase
    {
        uint32_t featureSets;
        int colourTargets;
        int textureSize;
        int bufferAlignment;
        uint32_t threadgroupMemory;
    };
    // Each row gives the feature-set bits and the colour-target count, largest texture size,
    // buffer alignment and threadgroup memory that the device reports for them.
    const LimitCase cases[] = {
        {0x1, 4, 4096, 4, 16352},                // family 1 only: H 0
        {0x3, 8, 4096, 4, 16352},                // H 1
        {0xF, 8, 8192, 4, 16352},                // H 3
        {0x1F, 8, 16384, 1, 16384},              // family 3 v1: H 4
        {0x1F | (1u << 11), 8, 16384, 1, 65536}, // family 4 on 12.1
        {0x7 | (1u << 12), 4, 8192, 4, 16352},   // H 12, a family 1 set
    };
    for (const LimitCase& c : cases)
    {
        // The settings apply to the next Create, so they are set before it, and the previous
        // device is reset at the end of each row.
        UseFeatureSets(c.featureSets);
        ASSERT_NE(Create(), nullptr);
        const auto& limits = device->GetCapLimits();
        EXPECT_EQ(limits[0], c.colourTargets) << c.featureSets;
        EXPECT_EQ(limits[4], c.textureSize) << c.featureSets;
        EXPECT_EQ(limits[25], c.bufferAlignment) << c.featureSets;
        EXPECT_EQ(Metal().threadgroupMemoryLimit, c.threadgroupMemory) << c.featureSets;
        // Cap bit 23 follows feature-set bit 4 directly.
        EXPECT_EQ(device->GetCapBits().test(23), (c.featureSets >> 4 & 1) != 0) << c.featureSets;
        device.reset();
    }
}

TEST_F(MetalDeviceTest, SampleCountTableRoundsToSupportedCounts)
{
    struct SampleCase
    {
        uint32_t supported;
        uint8_t expected[8]; // for requests 1 to 8
    };
    // Each request rounds up to the smallest supported count at or above it, or to the largest
    // supported count when none is that high, and a request of 1 stays 1. With 2 and 4 supported,
    // request 3 becomes 4 and requests 5 to 8 also become 4.
    const SampleCase cases[] = {
        {1u << 4, {1, 4, 4, 4, 4, 4, 4, 4}},               // smallest multisample count 4
        {(1u << 2) | (1u << 4), {1, 2, 2, 4, 4, 4, 4, 4}}, // 2 and 4
        {0, {1, 1, 1, 1, 1, 1, 1, 1}},                     // no multisampling
    };
    for (const SampleCase& c : cases)
    {
        UseFeatureSets(0x1FFFF, c.supported);
        ASSERT_NE(Create(), nullptr);
        for (unsigned n = 1; n <= 8; ++n)
        {
            EXPECT_EQ(Metal().sampleCountTable[n - 1], c.expected[n - 1]) << c.supported << " request " << n;
            // Render buffers: single-sampled always, multisampled only at a count the table keeps as it is.
            EXPECT_EQ(device->HasRenderbufferSupport(Vodir3D::Format::B8G8R8A8_UNORM, n),
                      n == 1 || c.expected[n - 1] == n)
                << c.supported << " samples " << n;
        }
        // In every case here, a depth format with a sample count of 0 is accepted, while 33
        // samples on a colour format is refused.
        EXPECT_TRUE(device->HasRenderbufferSupport(Vodir3D::Format::D32_FLOAT, 0));
        EXPECT_FALSE(device->HasRenderbufferSupport(Vodir3D::Format::B8G8R8A8_UNORM, 33));
        device.reset();
    }
}

TEST_F(MetalDeviceTest, OSVersionAndGeometryOptionGateCapabilities)
{
    struct OSCase
    {
        uint32_t os;
        bool disableGeometry;
        uint32_t threadgroupMemory;
        bool geometryCaps;
        bool concurrentCompute;
    };
    // On 12.0 the threadgroup limit stays at 16352 and concurrent compute is off. On 12.1 the
    // limit rises to 65536 and concurrent compute is on. The configuration option alone clears cap
    // bits 35, 58 and 59.
    const OSCase cases[] = {
        {kIOS(12, 0), false, 16352, true, false},
        {kIOS(12, 1), false, 65536, true, true},
        {kIOS(12, 1), true, 65536, false, true},
    };
    for (const OSCase& c : cases)
    {
        MTLTestControls::SetOSVersion(c.os);
        Vodir3DConfig config = MetalDeviceTest::Config();
        config.SetOption<K3DConfig::Mtl::DisableGeometryShadersAsCompute>(c.disableGeometry);
        ASSERT_NE(Create(config), nullptr);
        EXPECT_EQ(Metal().threadgroupMemoryLimit, c.threadgroupMemory);
        for (unsigned bit : {35, 58, 59})
            EXPECT_EQ(device->GetCapBits().test(bit), c.geometryCaps) << bit;
        EXPECT_EQ(Metal().HasMetalFeature(CMetalDevice::kFeatureConcurrentCompute), c.concurrentCompute);
        device.reset();
    }
    // Before iOS 11 no BGRA vertex formats: the feature word says so.
    MTLTestControls::SetOSVersion(kIOS(10, 3));
    ASSERT_NE(Create(), nullptr);
    EXPECT_FALSE(device->GetCapBits().test(21));
    // Timed presents are still reported on this older version.
    EXPECT_TRUE(Metal().HasMetalFeature(CMetalDevice::kFeatureTimedPresents));
    // This word differs from the 0x7D70 that the 12.1 device reports in the first test.
    EXPECT_EQ(Metal().GetShaderFeatureWord(), 0x7DF0u);
}

TEST_F(MetalDeviceTest, NoDeviceBelowIOS8OrWithoutAMetalDevice)
{
    // Below iOS 8, no device is created.
    MTLTestControls::SetOSVersion(kIOS(7, 1));
    EXPECT_EQ(Create(), nullptr);
    MTLTestControls::SetOSVersion(kIOS(12, 1));
    MTLTestControls::SetSystemDeviceAvailable(false);
    EXPECT_EQ(Create(), nullptr);
    // The factory's probe finds a device, the device's own request does not: no half-made device.
    MTLTestControls::SetSystemDeviceAvailable(true);
    // Only one system-device request is left. The factory's probe uses it, so the device's own
    // request fails.
    MTLTestControls::SetSystemDeviceRequestsLeft(1);
    EXPECT_EQ(Create(), nullptr);
    // A failed Create leaves no entry in the shared device list.
    EXPECT_EQ(Vodir3DDevice::GetLockedDeviceList().Get().size(), 0u);
}

TEST_F(MetalDeviceTest, PoolBinsBudgetAndVSync)
{
    ASSERT_NE(Create(), nullptr);
    const auto& bins = Metal().GetBufferPoolBins();
    // There are 22 size bins. The first allocates 256 KiB blocks and keeps one emptied block.
    ASSERT_EQ(bins.size(), 22u);
    EXPECT_EQ(bins[0].allocationSize, 262144u);
    EXPECT_EQ(bins[0].emptiedAllocationsKept, 1u);
    EXPECT_EQ(Metal().GetMaxPooledBufferSize(), 2097152u);
    // No front end here sets the explicit-API flag: no budget, though the working set is computed.
    EXPECT_EQ(Metal().GetVRAMBudget(), 0u);
    const uint64_t memory = Metal().GetGPUMemorySize();
    const uint64_t reserve = 512ull << 20;
    // The working set is the GPU memory minus 512 MiB, or all of the memory when it is smaller
    // than that. For example, 2 GiB of memory gives 1.5 GiB.
    EXPECT_EQ(Metal().GetRecommendedWorkingSetSize(), memory >= reserve ? memory - reserve : memory);
    device->SetVSyncInterval(2);
    // The interval set here reads back as 0 on this device.
    EXPECT_EQ(Metal().GetVSyncInterval(), 0);
    device.reset();

    Vodir3DConfig config = MetalDeviceTest::Config();
    config.SetOption<K3DConfig::Mtl::SingleBufferPerPoolAllocation>(true);
    ASSERT_NE(Create(config), nullptr);
    // With one buffer per pool allocation, the first bin allocates 256 bytes at a time and keeps
    // 1024 emptied allocations.
    EXPECT_EQ(Metal().GetBufferPoolBins()[0].emptiedAllocationsKept, 1024u);
    EXPECT_EQ(Metal().GetBufferPoolBins()[0].allocationSize, 256u);
}

TEST_F(MetalDeviceTest, CapabilitiesOnlyDeviceHasNoQueue)
{
    Vodir3DConfig config = MetalDeviceTest::Config();
    config.SetOption<K3DConfig::Core::CapabilitiesOnly>(true);
    ASSERT_NE(Create(config), nullptr);
    EXPECT_TRUE(device->HasCaps());
    // A capabilities-only device fills in its caps without making a command queue.
    EXPECT_FALSE(Metal().GetCMTLCommandQueue());
}

TEST_F(MetalDeviceTest, GPUListReadsTheMetalDevice)
{
    MTLDeviceSettings settings;
    // Feature-set bits 0, 7 and 16 are set. The flags checked below follow these bits, and a
    // family whose bit is not set is absent.
    settings.featureSets = (1u << 0) | (1u << 7) | (1u << 16); // family 3 v2 is the list's fifth name
    MTLTestControls::SetDeviceSettings(settings);
    CiOSVodirGPU gpu;
    CVodirGPU::NumberProperties numbers;
    CVodirGPU::StringProperties strings;
    CVodirGPU::FlagProperties flags;
    // Fills the three property maps from the simulated system device. No Vodir3D device is created
    // here.
    gpu.AssignSpecificationProperties(numbers, strings, flags);
    EXPECT_EQ(strings["Metal_device_name"], NString("Headless GPU"));
    EXPECT_TRUE(flags.count("Metal_device_MTLFeatureSet_iOS_GPUFamily1_v1"));
    EXPECT_TRUE(flags.count("Metal_device_MTLFeatureSet_iOS_GPUFamily3_v2"));
    EXPECT_TRUE(flags.count("Metal_device_MTLFeatureSet_iOS_GPUFamily5_v1"));
    EXPECT_FALSE(flags.count("Metal_device_MTLFeatureSet_iOS_GPUFamily2_v1"));
    // Reports 16384 here, not the 16352 that the family-1-only rows report in the limits test.
    EXPECT_EQ(numbers["Metal_device_maxThreadgroupMemoryLength"], 16384u);
}
} // namespace MetalDeviceTests
