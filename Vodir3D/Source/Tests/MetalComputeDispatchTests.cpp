/*
 * Tests compute dispatch on the Metal draw fixture: hinted and grouped dispatches, the uniform
 * block and samplers a kernel gets, indirect dispatch, and the helper kernels for buffer copies.
 * SetUp writes a small library file to a temporary bundle listing the helper kernel names, points
 * the bundle at it, creates the device and runs once. Each test then encodes work and calls Run,
 * which returns the command log, and filters that log with OfKind. Buffers made by the helpers
 * live in a member vector that TearDown clears before the fixture tears down the device.
 */
#include "Core/Vodir3DHints.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalStates.h"
#include "MetalDrawFixture.h"
#include "NBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace MetalComputeDispatchTests
{
using Vodir3D::ShaderType;

class MetalComputeDispatch : public MetalDrawFixture::Fixture
{
  protected:
    // The bundle must exist before Create, so the device's helper kernels can be found while it is
    // built.
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        // The precompiled library with the device's helper kernels.
        const std::filesystem::path bundle =
            std::filesystem::temp_directory_path() / ("metal_compute_bundle_" + std::to_string(getpid()));
        // The folder name includes the process id, so parallel test processes do not share it.
        std::filesystem::create_directories(bundle);
        std::ofstream(bundle / "vodir.metallib") << "BufferToBufferComputeBlit\nBufferToBufferComputeFill\n"
                                                    "InitialiseDrawIndirectArguments\n"
                                                    "InitialiseDispatchThreadgroupsArguments\n";
        NBundle::SetMainFolder(NFile(bundle.string()));
        ASSERT_NE(Create(DrawConfig()), nullptr);
        // Runs once so the work of creating the device is out of the way before a test's own
        // commands.
        Run();
    }

    // Makes a trivial kernel whose reflection reports a threadgroup width of width, then binds it
    // as the compute pipeline shader.
    void SetKernel(unsigned width)
    {
        CMetalShader* kernel = MakeShader(ShaderType::Compute, "kernel void k_main() {}", "k_main",
                                          [&](CMetalReflection& reflection)
                                          {
                                              std::string error;
                                              reflection.SetThreadGroupSize(CVodirVector3<unsigned>(width, 1, 1),
                                                                            error);
                                          });
        device->SetComputePipelineShader(kernel);
    }

    CMetalDeviceBuffer* MakeBuffer(unsigned size)
    {
        // Unordered-access binding and CPU-read storage, so the buffer can be read back after GPU
        // writes.
        Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, Vodir3D::kBindUnorderedAccess}, 0, size};
        desc.storageFlags = Vodir3D::kStorageCPURead;
        buffers.push_back(Metal().CreateBuffer(desc, nullptr, true, NString("b"), false));
        // Kept alive in buffers until TearDown; dynamic_cast gives null if the device made a
        // different buffer class.
        return dynamic_cast<CMetalDeviceBuffer*>(buffers.back().get());
    }

    // Gathers both kinds of dispatch, threadgroup dispatches first and then thread dispatches.
    static std::vector<const MTLCommandRecord*> Dispatches(const std::vector<MTLCommandRecord>& log)
    {
        std::vector<const MTLCommandRecord*> found = OfKind(log, MTLCommandKind::DispatchThreadgroups);
        for (const MTLCommandRecord* record : OfKind(log, MTLCommandKind::DispatchThreads))
            found.push_back(record);
        return found;
    }

    void TearDown() override
    {
        // Buffers are released before the fixture's teardown destroys the device.
        buffers.clear();
        MetalDrawFixture::Fixture::TearDown();
    }

    std::vector<std::unique_ptr<Vodir3DBuffer>> buffers;
};

TEST_F(MetalComputeDispatch, HintedDispatchRunsTheHintedThreadsOtherwiseTheGroups)
{
    SetKernel(64);
    // The hint applies to the next dispatch only.
    Vodir3DHints::SetMetalDispatchSizeHint(CVodirVector3<unsigned>(100, 1, 1));
    ASSERT_TRUE(device->DispatchCompute(2, 1, 1));
    ASSERT_TRUE(device->DispatchCompute(3, 2, 1)); // the hint was used up
    const std::vector<MTLCommandRecord> log = Run();
    const auto dispatches = Dispatches(log);
    ASSERT_EQ(dispatches.size(), 2u);
    const auto threads = OfKind(log, MTLCommandKind::DispatchThreads);
    const auto groups = OfKind(log, MTLCommandKind::DispatchThreadgroups);
    // With non-uniform threadgroups the hinted dispatch runs exactly 100 threads; without them
    // both dispatches are encoded as threadgroups.
    if (Metal().HasMetalFeature(CMetalDevice::kFeatureNonUniformThreadgroups))
    {
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads[0]->threads.width, 100u);
        EXPECT_EQ(threads[0]->threadsPerThreadgroup.width, 64u);
        ASSERT_EQ(groups.size(), 1u);
    }
    else
        ASSERT_EQ(groups.size(), 2u);
    // The unhinted dispatch uses the given group counts and the kernel's width of 64.
    EXPECT_EQ(groups.back()->threadgroups.width, 3u);
    EXPECT_EQ(groups.back()->threadgroups.height, 2u);
    EXPECT_EQ(groups.back()->threadsPerThreadgroup.width, 64u);
}

TEST_F(MetalComputeDispatch, KernelsGetTheirUniformBlockAndSamplers)
{
    CMetalShader* kernel =
        MakeShader(ShaderType::Compute, "kernel void k_main() {}", "k_main",
                   [](CMetalReflection& reflection)
                   {
                       std::string error;
                       reflection.SetThreadGroupSize(CVodirVector3<unsigned>(8, 1, 1), error);
                       // Buffer 0 needs bounds, and its sizes go in a uniform block at slot 4.
                       reflection.AddConstantBufferRequiringBounds(0);
                       ASSERT_TRUE(reflection.TryAssignTvnUniformsLocation(4));
                       reflection.SetSamplerSlotUsed(1);
                       reflection.SetSamplerSlotUsed(2);
                   });
    device->SetComputePipelineShader(kernel);
    Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, Vodir3D::kBindConstantBuffer}, 0, 96};
    buffers.push_back(Metal().CreateBuffer(desc, nullptr, true, NString("constants"), false));
    // Bound at offset 16 of a 96-byte buffer, leaving 80 bytes visible, which is five 16-byte
    // vectors.
    device->SetShaderStageConstantBuffer(ShaderType::Compute, 0, buffers.back().get(), 16, 96);
    std::vector<std::unique_ptr<Vodir3DSamplerState>> samplers;
    for (unsigned slot = 1; slot < 3; ++slot)
    {
        Vodir3DSamplerDesc sampler;
        sampler.maxAnisotropy = 1.0f;
        samplers.push_back(device->CreateSamplerState(sampler));
        device->SetShaderStageSampler(ShaderType::Compute, slot, samplers.back().get());
    }
    ASSERT_TRUE(device->DispatchCompute(1, 1, 1));
    const std::vector<MTLCommandRecord> log = Run();
    const auto dispatches = Dispatches(log);
    ASSERT_EQ(dispatches.size(), 1u);
    // The block holds the visible size of constant buffer 0: 80 bytes are five vectors.
    const MTLBindingRecord& block = dispatches[0]->compute.buffers.at(4);
    ASSERT_EQ(block.bytes.size(), 4u);
    uint32_t vectors = 0;
    std::memcpy(&vectors, block.bytes.data(), 4);
    EXPECT_EQ(vectors, 5u);
    ASSERT_EQ(dispatches[0]->compute.samplers.size(), 2u);
    EXPECT_EQ(dispatches[0]->compute.samplers.at(1).object,
              dynamic_cast<CMetalSamplerState&>(*samplers[0]).GetMTLSamplerState().get());
    // Slot 2 is bound too; only slot 1's object is compared.
    EXPECT_EQ(dispatches[0]->compute.samplers.count(2), 1u);
    // Bindings are cleared so that teardown does not release objects still bound.
    for (unsigned slot = 1; slot < 3; ++slot)
        device->SetShaderStageSampler(ShaderType::Compute, slot, nullptr);
    device->SetShaderStageConstantBuffer(ShaderType::Compute, 0, nullptr, 0, 0);
}

TEST_F(MetalComputeDispatch, DispatchWithoutAKernelEncodesNothing)
{
    // No kernel is bound, so the dispatch fails and encodes nothing.
    EXPECT_FALSE(device->DispatchCompute(1, 1, 1));
    EXPECT_TRUE(Dispatches(Run()).empty());
}

TEST_F(MetalComputeDispatch, IndirectDispatchReadsItsArgumentsAtTheOffset)
{
    SetKernel(32);
    CMetalDeviceBuffer* arguments = MakeBuffer(64);
    ASSERT_NE(arguments, nullptr);
    ASSERT_TRUE(device->DispatchComputeIndirect(*arguments, 16));
    const std::vector<MTLCommandRecord> log = Run();
    const auto indirect = OfKind(log, MTLCommandKind::DispatchThreadgroupsIndirect);
    ASSERT_EQ(indirect.size(), 1u);
    EXPECT_EQ(indirect[0]->indirectBuffer, arguments->GetCurrentMTLBuffer().get());
    // The indirect offset adds 16 to the arguments buffer's current instance offset.
    EXPECT_EQ(indirect[0]->indirectBufferOffset, arguments->GetInstanceOffset() + 16);
    EXPECT_EQ(indirect[0]->threadsPerThreadgroup.width, 32u);
}

TEST_F(MetalComputeDispatch, BufferBlitKernelSplitsTheBytesOverWholeGroups)
{
    struct Case
    {
        uint64_t size;
        uint32_t groups, bytesPerThread, lastThread, lastThreadBytes;
    };
    // Work is split across 256-thread groups at one byte per thread: 1000 bytes need 4 groups, and
    // the last thread, 999, copies 1 byte. 256 bytes fit one group, and 1 byte runs on thread 0
    // alone.
    const Case cases[] = {
        {1000, 4, 1, 999, 1},
        {256, 1, 1, 255, 1},
        {1, 1, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        CMetalDeviceBuffer* source = MakeBuffer(1024);
        CMetalDeviceBuffer* destination = MakeBuffer(1024);
        // Copies from source offset 4 into destination offset 8.
        ASSERT_TRUE(Metal().PerformBufferToBufferComputeBlit(*source, 4, c.size, *destination, 8));
        const std::vector<MTLCommandRecord> log = Run();
        const auto dispatches = OfKind(log, MTLCommandKind::DispatchThreadgroups);
        ASSERT_EQ(dispatches.size(), 1u) << c.size;
        EXPECT_EQ(dispatches[0]->threadgroups.width, c.groups);
        EXPECT_EQ(dispatches[0]->threadsPerThreadgroup.width, 256u);
        // Buffer 2 holds three 32-bit values: bytes per thread, the index of the last thread, and
        // the bytes that thread copies.
        const std::vector<uint8_t>& bytes = dispatches[0]->compute.buffers.at(2).bytes;
        ASSERT_EQ(bytes.size(), 12u);
        uint32_t layout[3];
        std::memcpy(layout, bytes.data(), sizeof(layout));
        EXPECT_EQ(layout[0], c.bytesPerThread) << c.size;
        EXPECT_EQ(layout[1], c.lastThread) << c.size;
        EXPECT_EQ(layout[2], c.lastThreadBytes) << c.size;
        EXPECT_EQ(dispatches[0]->compute.buffers.at(0).object, source->GetCurrentMTLBuffer().get());
        EXPECT_EQ(dispatches[0]->compute.buffers.at(1).offset, destination->GetInstanceOffset() + 8);
    }
}
TEST_F(MetalComputeDispatch, SmallCopiesInAComputePassTakeTheCopyKernel)
{
    CMetalDeviceBuffer* source = MakeBuffer(256);
    CMetalDeviceBuffer* destination = MakeBuffer(256);
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    source->BufferSubData(0, 256, bytes.data());
    Run();
    destination->CopySubData(*source, 0, 0, 64); // outside a compute pass: a blit
    SetKernel(64);
    ASSERT_TRUE(device->DispatchCompute(1, 1, 1));
    // Inside the open compute pass this copy, 10 bytes from source offset 1 to destination offset
    // 6, runs as a second dispatch.
    destination->CopySubData(*source, 1, 6, 10);
    const std::vector<MTLCommandRecord> log = Run();
    EXPECT_EQ(OfKind(log, MTLCommandKind::CopyBufferToBuffer).size(), 1u);
    const auto dispatches = OfKind(log, MTLCommandKind::DispatchThreadgroups);
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[1]->compute.buffers.at(0).offset, source->GetInstanceOffset() + 1);
    EXPECT_EQ(dispatches[1]->compute.buffers.at(1).offset, destination->GetInstanceOffset() + 6);
    const auto* copied = static_cast<const uint8_t*>(destination->Map(Vodir3D::kBufferMapRead, 0, 0));
    ASSERT_NE(copied, nullptr);
    // Bytes 0 to 63 come from the blit, so byte 5 is 5 and bytes 6 to 15 are replaced by source
    // bytes 1 to 10, while byte 16 keeps the blit's 16.
    EXPECT_EQ(copied[5], 5);  // from the blit
    EXPECT_EQ(copied[6], 1);  // the kernel's first byte
    EXPECT_EQ(copied[15], 10); // and its last
    EXPECT_EQ(copied[16], 16);
    destination->Unmap();
}
} // namespace MetalComputeDispatchTests
