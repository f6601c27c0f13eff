/*
 * Tests shader reflection, shader source helpers, description hashing, async query data and
 * resource helpers on a test device. Reflection records used slots in fixed-size arrays: sampler
 * slots merge into sorted half-open ranges, other lists stay sorted and unique, and slots past a
 * list's capacity are refused. Other tests check that description hashes do not depend on the
 * memory a description was built over, that query data becomes readable once, and the index and
 * file rules of read-backs and dumps.
 */
#include "Device/Vodir3DDescription.h"
#include "Analytics/CVodirAnalytics.h"
#include "Log/CVodirLog.h"
#include "NFileUtilities.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace ShaderReflectionTests
{
using Vodir3D::ShaderType;

// Collects (start, end) pairs up to the 0xFF entry that ends the list.
std::vector<std::pair<int, int>> Ranges(const Vodir3DShaderReflection& reflection)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& range : reflection.samplerRanges)
    {
        if (range[0] == 0xFF)
            break;
        ranges.emplace_back(range[0], range[1]);
    }
    return ranges;
}

TEST(Vodir3DShaderReflection, SamplerRanges)
{
    struct RangeCase
    {
        std::vector<unsigned> slots;
        std::vector<std::pair<int, int>> ranges;
        int count;
    };
    // Ranges are half-open, so slot 2 alone is (2, 3); 6 merges with (7, 8) into (6, 8), 4 bridges
    // 3 and 5, and a repeated slot adds nothing.
    const RangeCase cases[] = {
        {{7, 2}, {{2, 3}, {7, 8}}, 2},
        {{7, 2, 6}, {{2, 3}, {6, 8}}, 3},
        {{3, 5, 4}, {{3, 6}}, 3},
        {{3, 5, 4, 5}, {{3, 6}}, 3},
        {{0, 2, 4, 6, 8, 10, 12, 14, 15, 1}, {{0, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 16}}, 10},
        {{15, 13, 11, 9, 7, 5, 3, 1}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}}, 8},
    };
    for (const RangeCase& c : cases)
    {
        Vodir3DShaderReflection reflection(ShaderType::Pixel, Vodir3D::ShaderLanguage::Metal);
        for (unsigned slot : c.slots)
            EXPECT_TRUE(reflection.SetSamplerSlotUsed(slot));
        EXPECT_EQ(Ranges(reflection), c.ranges);
        // samplerCount counts distinct slots, not ranges: ten slots make seven ranges.
        EXPECT_EQ(reflection.samplerCount, c.count);
    }
}

TEST(Vodir3DShaderReflection, SortedListsAndOutOfRangeSlots)
{
    Vodir3DShaderReflection reflection(ShaderType::Compute, Vodir3D::ShaderLanguage::Metal);
    reflection.SetResourceViewUsed(5);
    reflection.SetResourceViewUsed(1);
    reflection.SetResourceViewUsed(5);
    EXPECT_EQ(reflection.resourceViewCount, 2);
    // Entries are kept ascending without duplicates, and the slot after the last holds 0xFF.
    EXPECT_EQ((std::vector<int>(reflection.resourceViews, reflection.resourceViews + 3)),
              (std::vector<int>{1, 5, 0xFF}));

    reflection.AddUAVAccessMode(2, Vodir3D::kAccessRead);
    // Both access modes for slot 2 combine into one entry, so two slots give a count of two.
    reflection.AddUAVAccessMode(2, Vodir3D::kAccessWrite);
    reflection.AddUAVAccessMode(63, Vodir3D::kAccessRead); // the last slot is counted like any other
    reflection.SetAtomicCounterUsed(0);
    EXPECT_EQ(reflection.unorderedAccessViewCount, 2);
    EXPECT_EQ(reflection.unorderedAccessViews[0], 11);
    EXPECT_EQ(reflection.unorderedAccessViews[1], 253);
    EXPECT_EQ(reflection.atomicCounters[0], 3);

    reflection.SetRenderTargetViewUsed(3);
    reflection.SetRenderTargetViewUsed(0);
    reflection.SetAttribSlotUsed(30);
    EXPECT_EQ(reflection.renderTargets[0], 0);
    // Render targets are stored ascending, whatever order they were set in.
    EXPECT_EQ(reflection.renderTargets[1], 3);
    EXPECT_EQ(reflection.attribSlots[0], 30);

    // Slots from bytecode past a list's capacity are refused and change nothing.
    const Vodir3DShaderReflection before = reflection;
    // Each refused value is the first past its list: 63 was accepted for unordered access views
    // above, 30 for attributes, and 15 for samplers in the range test.
    EXPECT_FALSE(reflection.SetResourceViewUsed(128));
    EXPECT_FALSE(reflection.SetRenderTargetViewUsed(8));
    EXPECT_FALSE(reflection.SetAttribSlotUsed(31));
    EXPECT_FALSE(reflection.AddUAVAccessMode(64, Vodir3D::kAccessRead));
    EXPECT_FALSE(reflection.SetAtomicCounterUsed(255));
    EXPECT_FALSE(reflection.SetSamplerSlotUsed(16));
    EXPECT_EQ(std::memcmp(reflection.resourceViews, before.resourceViews, sizeof(before.resourceViews)), 0);
    EXPECT_EQ(std::memcmp(reflection.samplerRanges, before.samplerRanges, sizeof(before.samplerRanges)), 0);
    EXPECT_EQ(reflection.unorderedAccessViewCount, before.unorderedAccessViewCount);

    EXPECT_TRUE(reflection.AddSpecConstant(3, "a", Vodir3D::SpecConstantType::Bool));
    // A second constant with the same identifier is refused, and the first keeps its name.
    EXPECT_FALSE(reflection.AddSpecConstant(3, "b", Vodir3D::SpecConstantType::Int));
    ASSERT_EQ(reflection.specConstants.size(), 1u);
    EXPECT_EQ(reflection.specConstants[0].name, "a");
}

TEST(Vodir3DShader, ChecksumsNamesAndFailedCompiles)
{
    Vodir3DTestDevice::TestDevice device;
    Vodir3DTestDevice::TestShader shader(device, ShaderType::Pixel);
    const std::string checksum = "0123abcd_0123abcd_0123abcd_0123abcd";
    const struct
    {
        std::string source;
        std::string expected;
    } cases[] = {
        {"// ps_5_0\n// Checksum: " + checksum + "\n// Name: x\n", checksum},
        {std::string(130, ' ') + "\n// Checksum: " + checksum, Vodir3DShader::kNoChecksum},
        {std::string(110, ' ') + "\n// Checksum: " + checksum, checksum.substr(0, 11)},
        {std::string(120, ' ') + "\n// Checksum: 0", Vodir3DShader::kNoChecksum},
        {"", Vodir3DShader::kNoChecksum},
    };
    // The checksum is only searched near the start of the source: after 110 spaces it is cut to
    // its first 11 characters and after 130 it is not found; empty source and a lone 0 give
    // kNoChecksum.
    for (const auto& c : cases)
        EXPECT_EQ(shader.GetSourceChecksum(c.source), c.expected);

    EXPECT_STREQ(Vodir3D::GetShaderTypeAppendixString(ShaderType::Pixel), "_ps");
    EXPECT_STREQ(Vodir3D::GetShaderTypeAppendixString(ShaderType(6)), "_??");

    // Draining first leaves only the events from the two calls below.
    CVodirAnalytics::Get()->TakeQueued();
    Vodir3DShader::LogFailedCompile(nullptr, "x", "y");
    Vodir3DShader::LogFailedCompile("src", "shader", nullptr);
    const std::vector<CVodirAnalyticsEvent> events = CVodirAnalytics::Get()->TakeQueued();
    // Only the call with a source produced an event, and its null message leaves out the message
    // key.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetName(), "Vodir.Vodir3D.CompileFailed");
    EXPECT_EQ(events[0].GetValues().GetValueString("name"), "shader");
    EXPECT_EQ(events[0].GetValues().GetValueString("source"), "src");
    EXPECT_FALSE(events[0].GetValues().HasKey("message"));
}

TEST(Vodir3DDescription, HashIgnoresHowTheDescriptionWasMade)
{
    // A description made over dirty memory has the same bytes, and so the same hash, as a fresh one.
    alignas(Vodir3DBlendDesc) unsigned char dirty[sizeof(Vodir3DBlendDesc)];
    std::memset(dirty, 0xAB, sizeof(dirty));
    // Placement new over bytes set to 0xAB: equality and hashes then match a fresh description
    // only if construction sets every byte they read.
    auto* reused = new (dirty) Vodir3DBlendDesc;
    Vodir3DBlendDesc fresh;
    for (Vodir3DBlendDesc* desc : {reused, &fresh})
    {
        desc->alphaToCoverageEnable = 1;
        desc->renderTargets[0].blendEnable = 1;
        desc->renderTargets[0].sourceColor = Vodir3D::Blend::SourceAlpha;
        desc->logicOpEnable = 0;
    }
    EXPECT_TRUE(Vodir3D::EqualDescriptions(*reused, fresh));
    EXPECT_EQ(Vodir3D::HashDescription(*reused), Vodir3D::HashDescription(fresh));
    Vodir3DBlendDesc copy = *reused;
    EXPECT_EQ(Vodir3D::HashDescription(copy), Vodir3D::HashDescription(fresh));
    // The last render target is part of the hash, so changing its write mask must change the hash.
    copy.renderTargets[7].writeMask = Vodir3D::kColorWriteAll;
    EXPECT_NE(Vodir3D::HashDescription(copy), Vodir3D::HashDescription(fresh));

    Vodir3DTestDevice::TestDevice device;
    auto a = device.CreateBlendState(*reused);
    auto b = device.CreateBlendState(fresh);
    EXPECT_EQ(a->CalculateHash(), b->CalculateHash());
    // CalculateHash leaves the cached flag clear.
    EXPECT_FALSE(a->cachedHashValid);

    alignas(Vodir3DSamplerDesc) unsigned char dirtySampler[sizeof(Vodir3DSamplerDesc)];
    std::memset(dirtySampler, 0xCD, sizeof(dirtySampler));
    auto* sampler = new (dirtySampler) Vodir3DSamplerDesc;
    sampler->compareEnable = 1;
    Vodir3DSamplerDesc freshSampler;
    freshSampler.compareEnable = 1;
    EXPECT_EQ(device.CreateSamplerState(*sampler)->GetHash(), device.CreateSamplerState(freshSampler)->GetHash());
}

TEST(Vodir3DAsyncQueryData, ReadyOnceAndSizes)
{
    Vodir3DAsyncQueryData data;
    uint64_t out = 0;
    // Flags of 0 mean no waiting, so before SetData the call returns 0 bytes.
    EXPECT_EQ(data.GetData(&out, 8, 0), 0u);
    const uint64_t value = 0x1122334455667788ull;
    std::thread writer([&] { EXPECT_TRUE(data.SetData(&value, 8)); });
    // kQueryWait blocks until the writer thread's SetData, then copies the value and returns 8.
    EXPECT_EQ(data.GetData(&out, 8, Vodir3D::kQueryWait), 8u);
    writer.join();
    EXPECT_EQ(out, value);
    uint32_t small = 0;
    // A destination smaller than the data gets nothing, yet the data's size, 8, is still returned.
    EXPECT_EQ(data.GetData(&small, 4, 0), 8u);
    EXPECT_EQ(small, 0u);
    const uint8_t big[16] = {};
    Vodir3DAsyncQueryData tooBig;
    // SetData refuses 16 bytes, and the data never becomes ready.
    EXPECT_FALSE(tooBig.SetData(big, 16));
    EXPECT_FALSE(tooBig.IsReady());
}

TEST(Vodir3DResource, InstanceCountsViewsAndReadBack)
{
    Vodir3DTestDevice::TestDevice device;
    Vodir3DBufferDesc desc;
    desc.size = 4;
    Vodir3DTestDevice::TestBuffer buffer(device, desc, "abcd");
    const struct
    {
        unsigned current;
        uint64_t maximum;
        float factor;
        unsigned expected;
    } cases[] = {{0, 100, 1.5f, 2}, {1, 100, 1.5f, 2}, {2, 100, 1.5f, 3}, {5, 100, 1.5f, 8}, {8, 10, 1.5f, 10},
                 {3, 0, 1.5f, 0},   {50000, 1000000, 1.5f, 65535}, {10, 100, 1.1f, 11}};
    // The new count is the current count times the factor, at least 2 but no more than the maximum
    // or 65535: 5 × 1.5 = 7.5 becomes 8, 8 × 1.5 = 12 is capped at 10, a maximum of 0 gives 0, and
    // 10 × 1.1 gives 11 although 1.1f makes the product slightly above 11.
    for (const auto& c : cases)
    {
        buffer.instances = c.current;
        buffer.SetMaxInstanceCount(c.maximum);
        buffer.SetGrowthFactor(c.factor);
        EXPECT_EQ(buffer.GetNewInstanceCount(), c.expected) << c.current;
    }

    Vodir3DTextureDesc textureDesc;
    textureDesc.arraySize = 6;
    textureDesc.mipCount = 4;
    Vodir3DTestDevice::TestTexture texture(device, textureDesc);
    Vodir3DResourceViewDesc view;
    view.count = 6;
    view.mipCount = 4;
    // A view is full only when it covers all 6 array entries and all 4 mips from mip 0.
    EXPECT_TRUE(texture.IsFullView(view));
    view.firstMip = 1;
    view.mipCount = 3;
    EXPECT_FALSE(texture.IsFullView(view));
    EXPECT_EQ(texture.CreateResourceView(view), nullptr);
    EXPECT_FALSE(texture.SupportsFutureMapping());
    EXPECT_TRUE(buffer.SupportsFutureMapping());

    Vodir3DAsyncReadData read;
    Vodir3DAsyncReadData::MapInfo info;
    // Before any data is set, index 0 reports nothing; after one map only index 0 is valid.
    EXPECT_FALSE(read.GetAsyncReadData(0, info));
    auto bytes = std::make_unique<uint8_t[]>(4);
    std::vector<Vodir3DAsyncReadData::MapInfo> maps{{bytes.get(), 4, 4}};
    read.SetAsyncReadData(maps, bytes);
    EXPECT_TRUE(read.GetAsyncReadData(0, info));
    EXPECT_EQ(info.rowPitch, 4u);
    EXPECT_FALSE(read.GetAsyncReadData(1, info));
}

TEST(Vodir3DResource, DumpToFile)
{
    Vodir3DTestDevice::TestDevice device;
    NFile folder = NFileUtilities::GetTemporaryFile("Vodir3DDumpTest");
    // Deleted and recreated so files from an earlier run cannot satisfy the checks.
    folder.Delete();
    ASSERT_EQ(folder.CreateDirectory(), 0);
    CVodirLog::SetFileLogDir(folder);
    Vodir3DBufferDesc desc;
    desc.size = 4;
    Vodir3DTestDevice::TestBuffer buffer(device, desc, "wxyz");
    buffer.SetName("Verts");
    // With no target the dump goes to Buffer_Extracts in the log folder, named after the buffer
    // with a .bin extension.
    buffer.DumpToFile(nullptr);
    EXPECT_EQ(folder.GetChild("Buffer_Extracts").GetChild("Buffer Verts.bin").GetData().GetSize(), 4u);
    const NFile named = folder.GetChild("named");
    // A given target gets .bin appended.
    buffer.DumpToFile(&named);
    EXPECT_TRUE(folder.GetChild("named.bin").Exists());
    buffer.mappable = false;
    const NFile unmapped = folder.GetChild("unmapped");
    // An unmappable buffer writes no file.
    buffer.DumpToFile(&unmapped);
    EXPECT_FALSE(folder.GetChild("unmapped.bin").Exists());
    // Reset so later tests do not log into a folder about to be deleted.
    CVodirLog::SetFileLogDir(NFile());
    folder.DeleteContents();
    folder.Delete();
}
} // namespace ShaderReflectionTests
