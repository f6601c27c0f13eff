/*
 * Exercises the Metal device's compute emulation of the vertex, hull and geometry stages, its
 * indirect-argument arena, tessellated and post-geometry draws, and the copy back for layered
 * targets. The fixture writes a fake precompiled library into a per-process temporary bundle
 * folder before the device is created, so the device can find the argument kernels by name.
 * SetStageKernel binds a compute kernel with stream-out and patch-factor locations over a
 * one-element vertex array. Tests then dispatch work, flush with Run() and check dispatch sizes,
 * fence order or buffer contents in the recorded log. SetNonUniformDispatch edits the device's
 * feature bits directly to force whole-group dispatches.
 */
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalVertexArray.h"
#include "MetalDrawFixture.h"
#include "NBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace MetalEmulatedStageTests
{
using Vodir3D::ShaderType;

class MetalEmulatedStage : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        // The precompiled library with the device's argument kernels.
        bundle = std::filesystem::temp_directory_path() / ("metal_stage_bundle_" + std::to_string(getpid()));
        // The folder name carries the process id, so test processes running at the same time do
        // not share a folder.
        std::filesystem::create_directories(bundle);
        // The library lists the kernel names, one per line.
        std::ofstream(bundle / "vodir.metallib") << "BufferToBufferComputeBlit\nBufferToBufferComputeFill\n"
                                                    "InitialiseDrawIndirectArguments\n"
                                                    "InitialiseDispatchThreadgroupsArguments\n";
        // The bundle folder is set before Create so that the device sees it when it starts.
        NBundle::SetMainFolder(NFile(bundle.string()));
        ASSERT_NE(Create(DrawConfig()), nullptr);
        // Flushes the work from device creation, so each test's first log holds only that test's
        // commands.
        Run();
    }

    void TearDown() override
    {
        // Buffers and the vertex array are released before the base TearDown releases the device.
        // The bundle folder is deleted last.
        buffers.clear();
        vertexArray.reset();
        MetalDrawFixture::Fixture::TearDown();
        std::filesystem::remove_all(bundle);
    }

    // An emulated-stage kernel of `stage` writing to stream-out buffer 5, over a bound vertex array.
    void SetStageKernel(ShaderType stage, unsigned width)
    {
        CMetalShader* kernel = MakeShader(stage, "kernel void stage_main() {}", "stage_main",
                                          [&](CMetalReflection& reflection)
                                          {
                                              std::string error;
                                              // The error text is not checked.
                                              reflection.SetThreadGroupSize(CVodirVector3<unsigned>(width, 1, 1),
                                                                            error);
                                              // Stream-out output goes to buffer slot 5 and patch
                                              // factors to slot 6.
                                              reflection.TryAssignStreamOutBufferLocation(5);
                                              reflection.TryAssignPatchFactorBufferLocation(6);
                                          });
        device->SetComputePipelineShader(kernel);
        Vodir3DVertexInputDesc element;
        element.format = uint16_t(Vodir3D::Format::R32G32B32A32_FLOAT);
        // One element and 31 zero divisors, matching the 31 passed as the last argument.
        std::vector<unsigned> divisors(31, 0);
        vertexArray = device->CreateVertexArray(&element, 1, divisors.data(), nullptr, 31);
        device->SetVertexArray(vertexArray.get());
    }

    CMetalDeviceBuffer* MakeBuffer(unsigned size)
    {
        Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, Vodir3D::kBindUnorderedAccess}, 0, size};
        // CPU-readable storage, so tests can Map the buffer and read what the GPU wrote.
        desc.storageFlags = Vodir3D::kStorageCPURead;
        buffers.push_back(Metal().CreateBuffer(desc, nullptr, true, NString("b"), false));
        return dynamic_cast<CMetalDeviceBuffer*>(buffers.back().get());
    }

    void SetNonUniformDispatch(bool on)
    {
        // The bit is cleared before `on` is OR-ed in, so the call can both set and clear it.
        Metal().metalFeatureBits &= ~(1ull << CMetalDevice::kFeatureNonUniformThreadgroups);
        Metal().metalFeatureBits |= uint64_t(on) << CMetalDevice::kFeatureNonUniformThreadgroups;
    }

    std::filesystem::path bundle;
    std::unique_ptr<Vodir3DVertexArray> vertexArray;
    std::vector<std::unique_ptr<Vodir3DBuffer>> buffers;
};

TEST_F(MetalEmulatedStage, VertexAndHullWorkDispatchWholeGroups)
{
    // Non-uniform threadgroups are off, so dispatches are rounded up to whole groups.
    SetNonUniformDispatch(false);
    CMetalDeviceBuffer* output = MakeBuffer(4096);
    SetStageKernel(ShaderType::Vertex, 64);
    // 1000 vertices in groups of 64 need 16 groups, or 1024 threads, while the stage-in region
    // below stays at 1000.
    ASSERT_TRUE(device->DispatchPrimitives(0, 1000, output, 0));
    EXPECT_EQ(Metal().GetStageBindings().emulatedVertexCount, 1000u);

    // Three control points: groups of 63 threads, whole patches each.
    SetStageKernel(ShaderType::Hull, 64);
    device->SetPrimitiveType(Vodir3D::Primitive::PatchList, 3);
    CMetalDeviceBuffer* factors = MakeBuffer(1024);
    // With 3 control points, a group of 64 threads is cut to 63, which holds 21 whole patches. A
    // count of 99 over groups of 63 rounds up to 2 groups, and the 2 instances give a height of 2.
    ASSERT_TRUE(device->DispatchPatchInstancedPrimitives(0, 99, 2, 0, *factors, 0, nullptr, 0, output, 0));
    // Called with no arguments, the dispatch reports false.
    EXPECT_FALSE(device->DispatchPatchPrimitives());

    const std::vector<MTLCommandRecord> log = Run();
    // There is one dispatch each for the vertex work and the hull work.
    const auto groups = OfKind(log, MTLCommandKind::DispatchThreadgroups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->threadgroups.width, 16u);
    EXPECT_EQ(groups[0]->threadsPerThreadgroup.width, 64u);
    EXPECT_EQ(groups[0]->stageInRegion.size.width, 1000u);
    EXPECT_EQ(groups[1]->threadsPerThreadgroup.width, 63u);
    EXPECT_EQ(groups[1]->threadgroups.width, 2u);
    EXPECT_EQ(groups[1]->threadgroups.height, 2u); // instances

    // Without a vertex array the work cannot be prepared.
    device->SetVertexArray(nullptr);
    EXPECT_FALSE(device->DispatchPrimitives(0, 10, output, 0));
    // The flush records no dispatch.
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::DispatchThreadgroups).empty());
}

TEST_F(MetalEmulatedStage, ArgumentArenaGrowsByDoublingAndConvertsEachSourceOnce)
{
    // The first allocation creates a 4096-byte arena and returns offset 0.
    EXPECT_EQ(Metal().AllocateIndirectArgumentBuffer(16), 0u);
    ASSERT_NE(Metal().GetIndirectArgumentBuffer(), nullptr);
    EXPECT_EQ(Metal().GetIndirectArgumentBuffer()->GetSize(), 4096u);
    // 256 slots of 16 bytes fill the arena exactly, so offsets 16 to 4080 follow.
    for (unsigned i = 1; i < 256; ++i)
        EXPECT_EQ(Metal().AllocateIndirectArgumentBuffer(16), i * 16);
    // The 257th allocation does not fit, so a new arena of twice the size starts at offset 0.
    EXPECT_EQ(Metal().AllocateIndirectArgumentBuffer(16), 0u); // a new arena
    EXPECT_EQ(Metal().GetIndirectArgumentBuffer()->GetSize(), 8192u);

    CMetalDeviceBuffer* source = MakeBuffer(64);
    Vodir3DBuffer* arena = nullptr;
    unsigned first = 0, second = 0, other = 0;
    device->AllocateDrawIndirectArgumentBuffer(*source, 16, &arena, &first);
    // The same source and offset reuse the first slot, while a different offset is converted into
    // a new slot.
    device->AllocateDrawIndirectArgumentBuffer(*source, 16, &arena, &second);
    device->AllocateDrawIndirectArgumentBuffer(*source, 32, &arena, &other);
    EXPECT_EQ(arena, Metal().GetIndirectArgumentBuffer());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Two distinct sources need two conversion dispatches.
    EXPECT_EQ(OfKind(Run(), MTLCommandKind::DispatchThreadgroups).size(), 2u);

    // Draw arguments written by the reset kernel land in the arena.
    unsigned at = 0;
    // A kernel on the GPU writes 10, 2, 3 and 4, so they are read back through a CPU-readable copy
    // after flushing.
    device->AllocateDrawInstancedIndirectArgumentBuffer(10, 2, 3, 4, &arena, &at);
    CMetalDeviceBuffer* readable = MakeBuffer(16);
    readable->CopySubData(*static_cast<CMetalBuffer*>(arena), at, 0, 16);
    Run();
    uint32_t words[4] = {};
    std::memcpy(words, readable->Map(Vodir3D::kBufferMapRead, 0, 16), sizeof(words));
    readable->Unmap();
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), (std::vector<uint32_t>{10, 2, 3, 4}));
}
TEST_F(MetalEmulatedStage, EachFrameConvertsItsOwnIndirectArguments)
{
    CMetalDeviceBuffer* source = MakeBuffer(64);
    CMetalDeviceBuffer* readable = MakeBuffer(16);
    for (const std::vector<uint32_t>& counts :
         {std::vector<uint32_t>{3, 1, 0, 0}, std::vector<uint32_t>{6, 2, 0, 0}})
    {
        // Writes this frame's arguments at offset 16 of the source.
        source->BufferSubData(16, 16, counts.data());
        Vodir3DBuffer* arena = nullptr;
        unsigned at = ~0u;
        device->AllocateDrawIndirectArgumentBuffer(*source, 16, &arena, &at);
        EXPECT_EQ(at, 0u); // each frame fills the arena from its start
        ASSERT_NE(arena, nullptr);
        readable->CopySubData(*static_cast<CMetalBuffer*>(arena), at, 0, 16);
        Run();
        uint32_t words[4] = {};
        std::memcpy(words, readable->Map(Vodir3D::kBufferMapRead, 0, 16), sizeof(words));
        readable->Unmap();
        EXPECT_EQ(std::vector<uint32_t>(words, words + 4), counts);
        // Ends the frame. The next frame's arena allocation starts again at offset 0, and the
        // second row's different values show that the previous frame's conversion is not reused.
        device->Swap();
    }
}

TEST_F(MetalEmulatedStage, PassBatchingRecordsStageWorkIntoTheRenderPass)
{
    // A second device is created, this time with pass batching on.
    Vodir3DConfig config = DrawConfig();
    config.SetOption<K3DConfig::Mtl::UsePassBatching>(true);
    ASSERT_NE(Create(config), nullptr);
    SetNonUniformDispatch(false);
    // The bound colour target gives the batched render pass somewhere to draw.
    BindTarget(8, 8);
    CMetalDeviceBuffer* output = MakeBuffer(4096);
    CMetalDeviceBuffer* input = MakeBuffer(1024);
    SetStageKernel(ShaderType::Vertex, 64);
    ASSERT_TRUE(device->DispatchPrimitives(0, 100, output, 0));
    // The vertex stage work leaves the queue in the batched render pass.
    EXPECT_EQ(Queue().GetPassKind(), CMetalCommandQueue::kPassBatchedRender);
    SetStageKernel(ShaderType::Geometry, 32);
    ASSERT_TRUE(
        device->DispatchGSInstanced(Vodir3D::Index::None, 40, 120, 1, 0, 0, input, 0, output, 0, nullptr, 0));
    // The argument kernels record into the same pass; their bytes still land in the arena.
    Vodir3DBuffer* arena = nullptr;
    unsigned at = 0;
    device->AllocateDrawInstancedIndirectArgumentBuffer(7, 1, 2, 0, &arena, &at);
    EXPECT_EQ(Queue().GetPassKind(), CMetalCommandQueue::kPassBatchedRender);

    // The stage work runs first and the batched render pass waits for it.
    const std::vector<MTLCommandRecord> log = Run();
    std::vector<MTLCommandKind> kinds;
    for (const MTLCommandRecord& record : log)
        kinds.push_back(record.kind);
    using K = MTLCommandKind;
    // Only the last 11 commands are compared, and these cover this test's work.
    ASSERT_GE(kinds.size(), 11u);
    // Each of the three stage batches dispatches and then updates a fence that the next batch
    // waits on. After the render pass record come its wait and its own fence update.
    EXPECT_EQ(std::vector<K>(kinds.end() - 11, kinds.end()),
              (std::vector<K>{K::DispatchThreadgroups, K::UpdateFence, K::WaitForFence, K::DispatchThreadgroups,
                              K::UpdateFence, K::WaitForFence, K::DispatchThreadgroups, K::UpdateFence,
                              K::RenderPass, K::WaitForFence, K::UpdateFence}));
    const auto groups = OfKind(log, K::DispatchThreadgroups);
    // Argument kernels (first stage batch), vertex work (second), geometry work (third).
    EXPECT_EQ(groups[0]->threadgroups.width, 1u);
    EXPECT_EQ(groups[1]->threadgroups.width, 2u); // 100 vertices in groups of 64
    EXPECT_EQ(groups[1]->stageInRegion.size.width, 100u);
    EXPECT_EQ(groups[2]->threadgroups.width, 2u); // 40 primitives in groups of 32

    // The arena bytes are read back after the pass has run.
    CMetalDeviceBuffer* readable = MakeBuffer(16);
    readable->CopySubData(*static_cast<CMetalBuffer*>(arena), at, 0, 16);
    Run();
    uint32_t words[4] = {};
    std::memcpy(words, readable->Map(Vodir3D::kBufferMapRead, 0, 16), sizeof(words));
    readable->Unmap();
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), (std::vector<uint32_t>{7, 1, 2, 0}));
}

TEST_F(MetalEmulatedStage, TessellatedAndPostGeometryDraws)
{
    // Sets vertex and pixel shaders with default states.
    SetBasicPipeline();
    BindTarget(8, 8);
    device->SetPrimitiveType(Vodir3D::Primitive::TriangleList, 0);
    CMetalDeviceBuffer* factors = MakeBuffer(256);
    // A patch draw with 3 control points, for which the log should show 3 patches.
    ASSERT_TRUE(device->DrawPatchInstancedPrimitives(0, 10, 1, 0, 3, *factors, 0));
    // The generated primitives draw with their own type; the device's comes back afterwards.
    ASSERT_TRUE(device->DrawPostGSInstanced(Vodir3D::Primitive::LineStrip, 0, 4, 1, 0));
    // The post-geometry draw used its line-strip type only for itself.
    EXPECT_EQ(device->GetPrimitiveType(), Vodir3D::Primitive::TriangleList);
    const std::vector<MTLCommandRecord> log = Run();
    const auto patches = OfKind(log, MTLCommandKind::DrawPatches);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]->patchCount, 3u);
    EXPECT_EQ(patches[0]->controlPoints, 3u);
    const auto draws = OfKind(log, MTLCommandKind::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // The draw record carries the line-strip type, not the device's triangle list.
    EXPECT_EQ(draws[0]->primitiveType, MTLPrimitiveTypeLineStrip);
    EXPECT_EQ(draws[0]->vertexCount, 4u);
}
TEST_F(MetalEmulatedStage, LayeredTargetsAreCopiedBackFromTheirFlattenedTexture)
{
    Vodir3DTextureDesc desc = TargetDesc(16, 16);
    desc.type = Vodir3D::ResourceType::Texture2DArray;
    desc.arraySize = 4;
    // A 16 by 16 array target with 4 layers.
    CMetalTexture* texture = MakeTexture(desc);
    Vodir3DResourceViewDesc viewDesc = TargetViewDesc(Vodir3D::Format::R8G8B8A8_UNORM);
    viewDesc.type = Vodir3D::ResourceType::Texture2DArray;
    viewDesc.count = 4;
    views.push_back(texture->CreateResourceView(viewDesc));
    Bind(static_cast<CMetalResourceView*>(views.back().get()));
    // Flushes the binding so that the next log holds only the copy.
    Run();
    // Copies the flattened texture's content back into the array layers with one compute dispatch.
    device->LayeredRenderTargetWorkaroundPostGSBlit();
    const std::vector<MTLCommandRecord> log = Run();
    const auto groups = OfKind(log, MTLCommandKind::DispatchThreadgroups);
    ASSERT_EQ(groups.size(), 1u);
    // Groups of 8 x 8 x 4 over 16 x 16 texels and 4 layers.
    EXPECT_EQ(groups[0]->threadgroups.width, 2u);
    EXPECT_EQ(groups[0]->threadgroups.height, 2u);
    EXPECT_EQ(groups[0]->threadgroups.depth, 1u);
}
} // namespace MetalEmulatedStageTests
