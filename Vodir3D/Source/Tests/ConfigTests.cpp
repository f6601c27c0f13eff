/*
 * Tests K3DConfig's default values, its registry key names and how registry values are read in,
 * through an in-memory registry and through the framework registry key. ReadRegistry sets the API
 * first and then walks every option with the registry visitor; the tests rely on that order,
 * because the API decides which option groups are read. Cases cover defaults that depend on other
 * options, overrides gated by the API and by the explicit front end, clamping of out-of-range
 * numbers with one log line each, and conversion of boolean, binary and string values stored in a
 * registry key.
 */
#include "Core/K3DConfig.h"
#include "Core/K3DConfigRegistry.h"
#include "NLog.h"
#include "Registry/CRegistryKey.h"

#include <gtest/gtest.h>

#include <map>

namespace ConfigTests
{
using Core = K3DConfig::Core;
using Mtl = K3DConfig::Mtl;

// The configuration key as a map of registry integers (and strings).
class MapRegistry : public K3DConfigRegistry
{
  public:
    // A name missing here reads as 0.
    std::map<std::string, int32_t> numbers;
    // A name missing here reads as an empty string.
    std::map<std::string, std::string> strings;

    bool HasValue(const NString& name) const override
    {
        // A name counts as present if it is in either map, so a value held only as a string is
        // present while GetInt32 gives 0 for it.
        return numbers.count(name.GetUTF8()) != 0 || strings.count(name.GetUTF8()) != 0;
    }
    int32_t GetInt32(const NString& name) const override
    {
        auto it = numbers.find(name.GetUTF8());
        return it != numbers.end() ? it->second : 0;
    }
    NString GetString(const NString& name) const override
    {
        auto it = strings.find(name.GetUTF8());
        return it != strings.end() ? NString(it->second.c_str()) : NString();
    }
};

K3DConfig ReadRegistry(const MapRegistry& registry, Vodir3D::API api = Vodir3D::API::Metal)
{
    K3DConfig config;
    // Set before the walk, because Metal options are read only when the API is Metal.
    config.SetOption<Core::API>(api);
    SetK3DConfigFromRegistryVisitor visitor(&config, registry);
    config.VisitOptions(visitor);
    return config;
}

TEST(K3DConfig, DefaultsCompleteInIndexOrder)
{
    K3DConfig config;
    config.UpdateDefaultValues();
    EXPECT_EQ(config.Get<Core::API>(), Vodir3D::API::OpenGL);
    // Get answers the OpenGL default while IsPresent stays false: filling defaults does not mark
    // an option as present.
    EXPECT_FALSE(config.IsPresent<Core::API>());
    // Discard defaults saw the API as it was before the walk (0).
    EXPECT_FALSE(config.Get<Core::UseImmediateDiscard>());
    EXPECT_FALSE(config.Get<Core::UseQuadDiscard>());
    EXPECT_TRUE(config.Get<Core::GPUConfigFlag>());
    EXPECT_TRUE(config.Get<Mtl::MemoryResidency>());
    EXPECT_FALSE(config.Get<Mtl::UsePassBatching>());
    EXPECT_TRUE(config.Get<Mtl::EnableComputeQueue>());
    EXPECT_EQ(config.Get<Mtl::NumEncoderThreads>(), 2u);
    EXPECT_EQ(config.Get<Mtl::MaxDrawsPerEncoder>(), 0xFFFFFFFFu);
    EXPECT_EQ(config.Get<Core::MaxBufferFutureInstanceSize>(), 67108864u);
    EXPECT_EQ(config.Get<Mtl::SharedStagingBufferSizePower>(), 25u);

    // Exactly the documented booleans default to true.
    std::vector<unsigned> trueBools;
    // Walks every index; ones without OptionInfo are skipped, so gaps in the index range do not
    // fail the test.
    for (unsigned index = 0; index < K3DConfig::kIndexCount; ++index)
    {
        const K3DConfig::OptionInfo* info = K3DConfig::GetOptionInfo(index);
        if (info != nullptr && info->kind == K3DConfig::Kind::Bool && config.GetRaw(index) != 0)
            trueBools.push_back(index);
    }
    // Changing or adding a boolean default that is true means updating this list too.
    EXPECT_EQ(trueBools, (std::vector<unsigned>{2, 19, 22, 23, 51, 60, 75, 80, 83, 84, 85, 86, 89, 90, 91}));

    struct DependentCase
    {
        Vodir3D::API api;
        bool forceFence, explicitFrontEnd, gpuFlag;
        bool immediate, quad, computeQueue, passBatching, residency;
    };
    // The two rows flip every input: NVN with the GPU flag gives immediate discard, compute queue
    // and memory residency, while Vulkan with a forced fence and an explicit front end gives quad
    // discard and pass batching instead.
    const DependentCase cases[] = {
        {Vodir3D::API::NVN, false, false, true, true, false, true, false, true},
        {Vodir3D::API::Vulkan, true, true, false, false, true, false, true, false},
    };
    for (const DependentCase& c : cases)
    {
        K3DConfig set;
        set.SetOption<Core::API>(c.api);
        set.SetOption<Mtl::ForceEmulateD3D12Fence>(c.forceFence);
        set.SetOption<Core::ExplicitAPIFrontEnd>(c.explicitFrontEnd);
        set.SetOption<Core::GPUConfigFlag>(c.gpuFlag);
        set.UpdateDefaultValues();
        EXPECT_EQ(set.Get<Core::UseImmediateDiscard>(), c.immediate);
        EXPECT_EQ(set.Get<Core::UseQuadDiscard>(), c.quad);
        EXPECT_EQ(set.Get<Mtl::EnableComputeQueue>(), c.computeQueue);
        // The residency queue follows the compute queue in both cases.
        EXPECT_EQ(set.Get<Mtl::EnableResidencyQueue>(), c.computeQueue);
        EXPECT_EQ(set.Get<Mtl::UsePassBatching>(), c.passBatching);
        EXPECT_EQ(set.Get<Mtl::MemoryResidency>(), c.residency);
    }
}

TEST(K3DConfig, RegistryKeys)
{
    // A key can differ from its option's name: EnableWarmer reads EnableK3DWarmer and
    // SlowGraphicsRate reads MetalUseControlledInit.
    EXPECT_STREQ(K3DConfig::RegistryKey<Core::EnableWarmer>(), "EnableK3DWarmer");
    EXPECT_STREQ(K3DConfig::RegistryKey<Core::UseFastFMA>(), "UseFastFMA");
    EXPECT_STREQ(K3DConfig::RegistryKey<Mtl::UseThreadedEncoding>(), "MetalUseThreadedEncoding");
    EXPECT_STREQ(K3DConfig::RegistryKey<Mtl::SlowGraphicsRate>(), "MetalUseControlledInit");
    EXPECT_STREQ(K3DConfig::RegistryKey<Mtl::MaximumHostBufferSize>(), "MaximumHostBufferSize");
    EXPECT_STREQ(K3DConfig::RegistryKey<Mtl::MetalMaxQueuedPresentOperations>(), "MetalMaxQueuedPresentOperations");
    // A null key means the option is never read from the registry.
    EXPECT_EQ(K3DConfig::RegistryKey<Core::CapabilitiesOnly>(), nullptr);
    // Compares pointers, so every call must return the same static string.
    EXPECT_EQ(K3DConfig::RegistryKey<Mtl::UseThreadedEncoding>(), K3DConfig::RegistryKey<Mtl::UseThreadedEncoding>());
}

TEST(K3DConfig, RegistryOverrides)
{
    MapRegistry registry;
    // One value of each kind: a Metal bool, a negative number, a non-1 true, gated PMA keys and
    // explicit-front-end keys.
    registry.numbers = {{"MetalDisableTextureReadBoundsCheck", 1}, {"MaxBufferFutureInstanceSize", -1},
                        {"UseFastFMA", 7},                         {"MetalForcePMAStallWorkaround", 1},
                        {"PipelineSpecialisation", 0},             {"MetalEnableUMA", 1},
                        {"MetalVRAMBudgetReserve", 9}};
    registry.strings = {{"MetalShadersWithPMAStall", "ps_1,ps_2"}};

    K3DConfig config = ReadRegistry(registry);
    EXPECT_TRUE(config.Get<Mtl::DisableTextureReadBoundsCheck>());
    // One registry value sets both bounds-check options.
    EXPECT_TRUE(config.Get<Mtl::DisableTextureReadBoundsChecking>());
    EXPECT_FALSE(config.IsPresent<Mtl::DisableTextureWriteBoundsCheck>());
    // -1 read as a 32-bit integer and widened to an unsigned 64-bit value gives all ones.
    EXPECT_EQ(config.Get<Core::MaxBufferFutureInstanceSize>(), 18446744073709551615ull);
    // Any nonzero value, here 7, counts as true.
    EXPECT_TRUE(config.Get<Core::UseFastFMA>());
    EXPECT_TRUE(config.IsPresent<Core::UseFastFMA>());
    // Not allowed in this pass: the force and the shader list are not read.
    EXPECT_FALSE(config.IsPresent<Mtl::ForcePMAStallWorkaround>());
    EXPECT_FALSE(config.IsPresent<Mtl::ShadersWithPMAStall>());
    // Options for explicit-API front ends keep their defaults.
    EXPECT_FALSE(config.IsPresent<Core::PipelineSpecialisation>());
    EXPECT_FALSE(config.IsPresent<Mtl::EnableUMA>());
    EXPECT_FALSE(config.IsPresent<Mtl::VRAMBudgetReserveMegabytes>());

    // Allow read in the same pass, just before the force.
    registry.numbers["MetalAllowPMAStallWorkaround"] = 1;
    // With the allow key present, the force and the shader list are read in the same walk.
    config = ReadRegistry(registry);
    EXPECT_TRUE(config.Get<Mtl::ForcePMAStallWorkaround>());
    EXPECT_EQ(config.Get<Mtl::ShadersWithPMAStall>(), "ps_1,ps_2");

    // Mtl values are ignored entirely when the API is not Metal.
    config = ReadRegistry(registry, Vodir3D::API::OpenGL);
    // The allow key itself, also a Metal option, is skipped too, while the core option is still
    // read.
    EXPECT_FALSE(config.IsPresent<Mtl::DisableTextureReadBoundsCheck>());
    EXPECT_FALSE(config.IsPresent<Mtl::AllowPMAStallWorkaround>());
    EXPECT_TRUE(config.IsPresent<Core::UseFastFMA>());

    // With an explicit-API front end the other set is read.
    K3DConfig explicitConfig;
    explicitConfig.SetOption<Core::API>(Vodir3D::API::Metal);
    explicitConfig.SetOption<Core::ExplicitAPIFrontEnd>(true);
    SetK3DConfigFromRegistryVisitor visitor(&explicitConfig, registry);
    explicitConfig.VisitOptions(visitor);
    EXPECT_TRUE(explicitConfig.Get<Mtl::EnableUMA>());
    EXPECT_EQ(explicitConfig.Get<Mtl::VRAMBudgetReserveMegabytes>(), 9u);
    // In the explicit front-end set this core option is not read, so the -1 has no effect.
    EXPECT_FALSE(explicitConfig.IsPresent<Core::MaxBufferFutureInstanceSize>());
}

TEST(K3DConfig, RegistryNumbersAreClamped)
{
    std::vector<NString> logged;
    // Captures every log message so each clamp's messages can be counted.
    NLog::SetHandler([&](const NString& message) { logged.push_back(message); });
    struct ClampCase
    {
        const char* key;
        int32_t value;
        unsigned index;
        uint64_t expected;
    };
    // Too large clamps to the maximum, too small to the minimum, in range is kept; -1 for the
    // thread count is out of range and clamps to 16, while -1 for the timeout stays as 0xFFFFFFFF.
    const ClampCase cases[] = {
        {"MetalSharedStagingBufferSizePower", 32, Mtl::SharedStagingBufferSizePower::kIndex, 30},
        {"MetalSharedStagingBufferSizePower", 2, Mtl::SharedStagingBufferSizePower::kIndex, 16},
        {"MetalSharedStagingBufferSizePower", 20, Mtl::SharedStagingBufferSizePower::kIndex, 20},
        {"MetalThreadedEncodingQueueSize", 0, Mtl::ThreadedEncodingQueueSize::kIndex, 65536},
        {"MetalNumEncoderThreads", -1, Mtl::NumEncoderThreads::kIndex, 16},
        {"MetalNumEncoderThreads", 0, Mtl::NumEncoderThreads::kIndex, 1},
        {"MetalNumCommandsToFlush", 0, Mtl::NumCommandsToFlush::kIndex, 1},
        {"MetalCommandBufferMaximumLength", 100000, Mtl::CommandBufferMaximumLength::kIndex, 1024},
        {"MetalCommandBufferTimeout", -1, Mtl::CommandBufferTimeout::kIndex, 0xFFFFFFFF},
    };
    for (const ClampCase& c : cases)
    {
        MapRegistry registry;
        registry.numbers[c.key] = c.value;
        logged.clear();
        const K3DConfig config = ReadRegistry(registry);
        EXPECT_EQ(config.GetRaw(c.index), c.expected) << c.key << " " << c.value;
        EXPECT_TRUE(config.IsPresent(c.index));
        // One log line when the stored value differs from the one read, none when it is kept: 20
        // for the power is stored silently, while 32 becomes 30 with one message.
        EXPECT_EQ(logged.size(), uint32_t(c.value) == c.expected ? 0u : 1u) << c.key;
    }
    // Cleared so later logging does not write into this test's vector after it is gone.
    NLog::SetHandler(nullptr);
}

TEST(K3DConfig, FrameworkRegistryKey)
{
    CRegistryKey root(nullptr, "HKEY_CURRENT_USER");
    // Before the subkey exists, the value is absent.
    EXPECT_FALSE(K3DConfigRegistryKey(&root).HasValue("MetalNumEncoderThreads"));
    CRegistryKey* key = root.CreateSubKey(K3DConfigRegistry::kKeyPath, "\\");
    key->SetInteger("MetalNumEncoderThreads", 4);
    key->SetBoolean("EnableK3DWarmer", true);
    // The first four bytes read little-endian, 05 01 00 00 giving 0x105; the fifth byte plays no
    // part.
    const uint8_t bytes[] = {0x05, 0x01, 0, 0, 0xFF};
    key->SetBinary("UseBufferForICB", sizeof(bytes), bytes);
    key->SetString("MetalShadersWithPMAStall", "vs_9");
    key->SetString("MetalCommandBufferTimeout", "12");

    const K3DConfigRegistryKey registry(&root);
    EXPECT_EQ(registry.GetInt32("MetalNumEncoderThreads"), 4);
    // A boolean true reads back as 1.
    EXPECT_EQ(registry.GetInt32("EnableK3DWarmer"), 1);
    EXPECT_EQ(registry.GetInt32("UseBufferForICB"), 0x105);
    EXPECT_EQ(registry.GetString("MetalShadersWithPMAStall"), "vs_9");
    // Present but not an integer: 0, and still present.
    EXPECT_EQ(registry.GetInt32("MetalCommandBufferTimeout"), 0);
    EXPECT_TRUE(registry.HasValue("MetalCommandBufferTimeout"));
    K3DConfig config;
    config.SetOption<Core::API>(Vodir3D::API::Metal);
    // The framework key goes through the same visitor as the in-memory map.
    SetK3DConfigFromRegistryVisitor visitor(&config, registry);
    config.VisitOptions(visitor);
    EXPECT_EQ(config.Get<Mtl::NumEncoderThreads>(), 4u);
    EXPECT_TRUE(config.Get<Core::EnableWarmer>());
    EXPECT_EQ(config.Get<Core::UseBufferForICB>(), 0x105u);
    EXPECT_TRUE(config.IsPresent<Mtl::CommandBufferTimeout>());
    // The string "12" does not read as an integer, so the option is present with 0 rather than 12.
    EXPECT_EQ(config.Get<Mtl::CommandBufferTimeout>(), 0u);
}
} // namespace ConfigTests
