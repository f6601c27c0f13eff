/*
 * Draw-path tests for the Metal device on the fixture's recording test device. Each test binds
 * targets, shaders and resources and issues draws, and Run then returns the log of encoded Metal
 * commands for inspection. MetalDeviceDraw covers how queued clears fold into load actions,
 * run-grouped buffer binds, the uniform block, host buffer clears, failing draws, fan expansion
 * and unbinding on view destruction. MetalDeviceDrawEncoders renders one frame through three
 * encoder configurations and requires identical texels. MetalLayeredTargets covers array render
 * targets, both emulated through a flattened tall texture and native through the pass's array
 * length.
 */
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MetalDeviceDrawTests
{
using Vodir3D::ShaderType;

class MetalDeviceDraw : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        // Every test in this fixture starts on a device created with the draw config.
        ASSERT_NE(Create(DrawConfig()), nullptr);
        // The device's own upload at creation stays out of the logs.
        Run();
    }

    // The target is CPU-readable so that TexelAt can read it back after Run.
    CMetalTexture* MakeReadableTarget(uint32_t width, uint32_t height)
    {
        Vodir3DTextureDesc desc = TargetDesc(width, height);
        desc.storageFlags = Vodir3D::kStorageCPURead;
        return MakeTexture(desc);
    }

    // Texel (x, y) of a readable 8-bit RGBA target.
    std::vector<uint8_t> TexelAt(CMetalTexture& texture, unsigned x, unsigned y)
    {
        const std::vector<uint8_t> all = Texels(texture.GetActiveTexture());
        // Each row holds width texels of 4 bytes. For (7, 7) on an 8-wide target, the offset is (7
        // * 8 + 7) * 4 = 252.
        const size_t at = (size_t(y) * texture.GetDesc().width + x) * 4;
        return std::vector<uint8_t>(all.begin() + long(at), all.begin() + long(at) + 4);
    }
};

TEST_F(MetalDeviceDraw, QueuedClearsFoldIntoTheLoadActionOnlyWhenTheyCoverTheTarget)
{
    SetBasicPipeline();
    struct Case
    {
        Vodir3D::Rect rect;
        bool folded;
    };
    // A rectangle counts as covering the target when it is 0 x 0 or matches the 8 x 8 edges. Then
    // the clear becomes the draw pass's clear load action. The offset rectangle instead costs a
    // separate pass before the draw pass.
    const Case cases[] = {
        {{0, 0, 0, 0}, true},  // 0 x 0: the whole texture
        {{0, 0, 8, 8}, true},  // the texture's own edges
        {{2, 2, 8, 8}, false}, // offset: cleared by a pass of its own
    };
    for (const Case& c : cases)
    {
        CMetalTexture* texture = MakeReadableTarget(8, 8);
        CMetalResourceView* view = MakeView(*texture, Vodir3D::Format::R8G8B8A8_UNORM);
        Bind(view);
        Run();
        view->Clear(Vodir3D::ClearData::Color(1, 0, 0, 1), c.rect);
        // The clear is only queued here, and the following draw consumes it.
        EXPECT_EQ(Metal().GetPendingClearAttachments(), 1u);
        ASSERT_TRUE(device->DrawPrimitives(0, 3));
        EXPECT_EQ(Metal().GetPendingClearAttachments(), 0u);
        // Between passes the descriptor loads again.
        EXPECT_EQ(Metal().GetRenderPassDescriptor().colorAttachments[0].loadAction, MTLLoadActionLoad);

        const std::vector<MTLCommandRecord> log = Run();
        const auto passes = OfKind(log, MTLCommandKind::RenderPass);
        ASSERT_EQ(passes.size(), c.folded ? 1u : 2u) << c.rect.left;
        // The draw's pass is always the last one, and in the offset case the first pass is the
        // clear.
        const MTLCommandRecord& main = *passes.back();
        EXPECT_EQ(main.loadActions[0], c.folded ? MTLLoadActionClear : MTLLoadActionLoad);
        if (c.folded)
        {
            EXPECT_EQ(main.clearColor.red, 1.0);
        }
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        EXPECT_EQ(TexelAt(*texture, 7, 7), red) << c.rect.left;
        // Texel (7, 7) lies inside every rectangle, so it is red in all cases. Texel (0, 0) is red
        // only when the whole target was cleared, and otherwise keeps its zero bytes.
        EXPECT_EQ(TexelAt(*texture, 0, 0), c.folded ? red : std::vector<uint8_t>(4, 0)) << c.rect.left;
        EXPECT_FALSE(texture->HasDeferredClears());
    }
}

TEST_F(MetalDeviceDraw, DirtyBufferIndicesGoInRuns)
{
    SetBasicPipeline(
        [](CMetalReflection& reflection)
        {
            // Slots 0, 1 and 2 map to buffer indices 2, 3 and 5.
            const unsigned indices[3] = {2, 3, 5};
            for (unsigned slot = 0; slot < 3; ++slot)
            {
                reflection.constantBufferSlots.insert(slot);
                ASSERT_TRUE(reflection.TryAssignConstantBufferLocation(slot, indices[slot]));
            }
        });
    BindTarget(8, 8);
    Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, Vodir3D::kBindConstantBuffer}, 0, 256};
    std::unique_ptr<Vodir3DBuffer> buffer = Metal().CreateBuffer(desc, nullptr, true, NString("cb"), false);
    ASSERT_NE(dynamic_cast<CMetalDeviceBuffer*>(buffer.get()), nullptr);
    for (unsigned slot = 0; slot < 3; ++slot)
        device->SetShaderStageConstantBuffer(ShaderType::Vertex, slot, buffer.get(), slot * 16, 16);
    ASSERT_TRUE(device->DrawPrimitives(0, 3));
    // The same bindings again send nothing.
    ASSERT_TRUE(device->DrawPrimitives(3, 3));
    const std::vector<MTLCommandRecord> log = Run();
    const auto draws = OfKind(log, MTLCommandKind::Draw);
    ASSERT_EQ(draws.size(), 2u);
    // The adjacent indices 2 and 3 go out as one call of length 2, and index 5 goes out alone with
    // length 1.
    ASSERT_EQ(draws[0]->vertexBufferCalls.size(), 2u);
    EXPECT_EQ(draws[0]->vertexBufferCalls[0].location, 2u);
    EXPECT_EQ(draws[0]->vertexBufferCalls[0].length, 2u);
    EXPECT_EQ(draws[0]->vertexBufferCalls[1].location, 5u);
    EXPECT_EQ(draws[0]->vertexBufferCalls[1].length, 1u);
    EXPECT_EQ(draws[0]->vertex.buffers.at(3).offset, 16u);
    // The second draw changes no binding, so it sends no buffer calls and differs only in its
    // vertex start.
    EXPECT_TRUE(draws[1]->vertexBufferCalls.empty());
    EXPECT_EQ(draws[1]->vertexStart, 3u);
}

TEST_F(MetalDeviceDraw, UniformBlockCarriesTextureSizesAndSamplerBiases)
{
    SetBasicPipeline();
    Vodir3DShader* set[Vodir3D::kRenderStageCount] = {};
    set[unsigned(ShaderType::Vertex)] = Metal().GetRenderPipelineKey().GetShader(ShaderType::Vertex);
    // The pixel shader needs the bounds of resource view 0, puts its uniform block at buffer 4 and
    // uses an LOD bias on sampler slots 3 to 5.
    set[unsigned(ShaderType::Pixel)] = MakeShader(
        ShaderType::Pixel, "fragment float4 ps_uniforms() {}", "ps_uniforms",
        [](CMetalReflection& reflection)
        {
            reflection.SetResourceViewUsed(0);
            ASSERT_TRUE(reflection.TryAssignResourceViewLocation(0, false, 0));
            reflection.AddResourceViewsRequiringBounds(0, 2);
            ASSERT_TRUE(reflection.TryAssignTvnUniformsLocation(4));
            for (unsigned slot = 3; slot < 6; ++slot)
                reflection.SetSamplerSlotUsed(slot);
            reflection.samplerCount = 3;
            reflection.usesSamplerLODBias = true;
        });
    device->SetRenderPipelineShaders(set);
    BindTarget(8, 8);
    CMetalTexture* source = MakeTexture(TargetDesc(16, 4));
    CMetalResourceView* view = MakeView(*source, Vodir3D::Format::R8G8B8A8_UNORM);
    device->SetShaderStageResource(ShaderType::Pixel, 0, view);
    std::vector<std::unique_ptr<Vodir3DSamplerState>> samplers;
    for (unsigned slot = 3; slot < 6; ++slot)
    {
        Vodir3DSamplerDesc desc;
        desc.maxAnisotropy = 1.0f;
        // Slots 3, 4 and 5 get biases of 0.5, 1.5 and 2.5.
        desc.mipLODBias = float(slot) - 2.5f;
        samplers.push_back(device->CreateSamplerState(desc));
        device->SetShaderStageSampler(ShaderType::Pixel, slot, samplers.back().get());
    }
    ASSERT_TRUE(device->DrawPrimitives(0, 3));
    const std::vector<MTLCommandRecord> log = Run();
    const auto draws = OfKind(log, MTLCommandKind::Draw);
    ASSERT_EQ(draws.size(), 1u);
    const MTLBindingRecord& block = draws[0]->fragment.buffers.at(4);
    ASSERT_EQ(block.bytes.size(), 16u);
    uint32_t words[4];
    std::memcpy(words, block.bytes.data(), 16);
    // The 16 x 4 source packs width 16 into the low half and height 4 into the high half: 16 | (4
    // << 16) = 262160.
    EXPECT_EQ(words[0], 16u | (4u << 16)); // ushort2 width, height
    float biases[3];
    // The three 4-byte biases follow the size word in slot order, filling the block's remaining 12
    // bytes.
    std::memcpy(biases, &words[1], 12);
    EXPECT_EQ(biases[0], 0.5f);
    EXPECT_EQ(biases[1], 1.5f);
    EXPECT_EQ(biases[2], 2.5f);
    EXPECT_EQ(draws[0]->fragment.textures.at(0).object, view->GetMTLTexture().get());
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
    EXPECT_EQ(draws[0]->fragment.samplers.size(), 3u);
    EXPECT_EQ(draws[0]->fragment.samplers.count(3), 1u);
    // The pixel bindings are cleared before the local samplers and the fixture's view go away.
    device->SetShaderStageResource(ShaderType::Pixel, 0, nullptr);
    for (unsigned slot = 3; slot < 6; ++slot)
        device->SetShaderStageSampler(ShaderType::Pixel, slot, nullptr);
}

TEST_F(MetalDeviceDraw, BaseVertexAndInstanceReachShadersThatTakeThem)
{
    // This flag stays set through both loop passes and is cleared after the loop.
    Metal().SetDriverBug(31, true);
    for (const bool takes : {true, false})
    {
        SetBasicPipeline(
            [takes](CMetalReflection& reflection)
            {
                reflection.AddConstantBufferRequiringBounds(0);
                ASSERT_TRUE(reflection.TryAssignTvnUniformsLocation(4));
                reflection.takesBaseVertexAndInstance = takes;
            });
        BindTarget(8, 8);
        // With start 0 and last argument 7, a shader that takes the base values reads 0 and 7 from
        // words 1 and 2.
        ASSERT_TRUE(device->DrawInstancedPrimitives(0, 3, 2, 7));
        const std::vector<MTLCommandRecord> log = Run();
        const auto draws = OfKind(log, MTLCommandKind::Draw);
        ASSERT_EQ(draws.size(), 1u);
        // One constant-buffer size, then the base vertex and base instance for a shader that takes them.
        const MTLBindingRecord& block = draws[0]->vertex.buffers.at(4);
        // The block holds 4 bytes for the one constant-buffer size. When the shader takes the base
        // vertex and instance, it adds 8 more, for 12 in total.
        ASSERT_EQ(block.bytes.size(), takes ? 12u : 4u);
        if (takes)
        {
            uint32_t words[3];
            std::memcpy(words, block.bytes.data(), sizeof(words));
            EXPECT_EQ(words[1], 0u);
            EXPECT_EQ(words[2], 7u);
        }
    }
    Metal().SetDriverBug(31, false);
}

TEST_F(MetalDeviceDraw, BufferClearsByKindAndFormat)
{
    using Vodir3D::Format;
    struct Case
    {
        uint8_t kind;
        Format format;
        uint32_t values[4];
        std::vector<uint32_t> expected; // words 4 to 7 of the buffer, cleared from byte 16 for 16 bytes
    };
    const uint32_t before = 0xAAAAAAAA;
    // Kind 4 repeats values[0] in every word. Kind 2 writes components for a 4-byte integer
    // format, and writes zeros on any format when all values are zero. The remaining cases leave
    // the buffer unchanged.
    const Case cases[] = {
        {4, Format::UNKNOWN, {7, 8, 9, 10}, {7, 7, 7, 7}},                  // raw 32-bit value
        {2, Format::R32G32B32A32_UINT, {1, 2, 3, 4}, {1, 2, 3, 4}},         // integer components of 4 bytes
        {2, Format::R8G8B8A8_UNORM, {0, 0, 0, 0}, {0, 0, 0, 0}},            // zeros on any format
        {2, Format::R8G8B8A8_UNORM, {1, 0, 0, 0}, {before, before, before, before}}, // non-zero: nothing
        {1, Format::R32_UINT, {5, 5, 5, 5}, {before, before, before, before}},       // colour kinds: nothing
    };
    for (const Case& c : cases)
    {
        Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, 0, 0,
                                Vodir3D::kStorageCPURead | Vodir3D::kStorageCPUWrite},
                               0,
                               32};
        std::vector<uint32_t> initial(8, before);
        std::unique_ptr<Vodir3DBuffer> buffer = device->CreateBuffer(desc, initial.data(), NString("clear"), false);
        auto* host = dynamic_cast<CMetalHostBuffer*>(buffer.get());
        ASSERT_NE(host, nullptr);
        Vodir3D::ClearData clear;
        clear.kind = c.kind;
        std::memcpy(clear.colorUInt, c.values, sizeof(c.values));
        // Clears 16 bytes starting at byte 16.
        Metal().ClearBuffer(*host, clear, c.format, 16, 16);
        const auto* words = static_cast<const uint32_t*>(host->GetBasePointer());
        EXPECT_EQ(std::vector<uint32_t>(words + 4, words + 8), c.expected) << int(c.kind) << " " << int(c.format);
        // In every case the first 16 bytes, before the offset, keep their fill value.
        EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>(4, before));
    }
}

TEST_F(MetalDeviceDraw, DrawsFailWithoutWhatTheyNeed)
{
    BindTarget(8, 8);
    // No shaders or states.
    EXPECT_FALSE(device->DrawPrimitives(0, 3));
    SetBasicPipeline();
    // An indexed draw without an index buffer.
    EXPECT_FALSE(device->DrawIndexedPrimitives(3, Vodir3D::Index::UInt16, 0, 0));
    // A scissor rectangle of zero width with the scissor test on skips the draw but reports success.
    Vodir3DRasterizerDesc scissored;
    scissored.fillMode = Vodir3D::FillMode::Solid;
    scissored.scissorEnable = 1;
    std::unique_ptr<Vodir3DRasterizerState> rasterizer = device->CreateRasterizerState(scissored);
    device->SetRasterizerState(rasterizer.get());
    // Left and right are both 4, so the rectangle has zero width.
    const Vodir3D::Rect empty{4, 0, 4, 8};
    device->SetScissorRects(1, &empty);
    EXPECT_TRUE(device->DrawPrimitives(0, 3));
    // The draw reported success but encoded nothing.
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::Draw).empty());
    device->SetRasterizerState(nullptr);
}

TEST_F(MetalDeviceDraw, FansDrawAsTriangleListsOfTheirCorners)
{
    SetBasicPipeline();
    BindTarget(8, 8);
    std::vector<unsigned> divisors(31, 0);
    Vodir3DVertexInputDesc element;
    element.format = uint16_t(Vodir3D::Format::R32G32B32A32_FLOAT);
    // The vertex array has one float4 element and 31 slots whose divisors are all zero.
    std::unique_ptr<Vodir3DVertexArray> array = device->CreateVertexArray(&element, 1, divisors.data(), nullptr, 31);
    const uint16_t corners16[] = {7, 9, 11, 13, 15};
    const uint32_t corners32[] = {70000, 1, 2, 3};
    // CPU-writable, as the Direct3D 9 layer makes its index buffers: the corners can be read back.
    Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 0, Vodir3D::kBindIndexBuffer}, 0, 64};
    desc.storageFlags = Vodir3D::kStorageCPUWrite;
    std::unique_ptr<Vodir3DBuffer> indices = Metal().CreateBuffer(desc, nullptr, NString("fan indices"), false);
    // The 16-bit corners sit at byte 0 and the 32-bit corners at byte 16, the offset the UInt32
    // draw reads from.
    indices->BufferSubData(0, sizeof(corners16), corners16);
    indices->BufferSubData(16, sizeof(corners32), corners32);
    array->SetElementArrayBinding(*indices);
    device->SetVertexArray(array.get());
    device->SetPrimitiveType(Vodir3D::Primitive::TriangleFan, 0);

    ASSERT_TRUE(device->DrawPrimitives(2, 5));
    ASSERT_TRUE(device->DrawInstancedPrimitives(65534, 3, 2, 0)); // corners past 16 bits
    ASSERT_TRUE(device->DrawIndexedPrimitives(5, Vodir3D::Index::UInt16, 0, 3));
    ASSERT_TRUE(device->DrawIndexedPrimitives(4, Vodir3D::Index::UInt32, 16, 0));
    ASSERT_TRUE(device->DrawPrimitives(0, 2)); // no triangle: nothing drawn
    // A fan whose corners the GPU counts cannot be expanded.
    EXPECT_FALSE(device->DrawInstancedIndirectPrimitives(*indices, 0));

    struct Expected
    {
        std::vector<uint32_t> indices;
        MTLIndexType type;
        NSUInteger instances;
        NSInteger baseVertex;
    };
    // A fan of n corners becomes n - 2 triangles, each made of the first corner and the next pair.
    // For example, 5 corners from vertex 2 give (2,3,4), (2,4,5) and (2,5,6). Corners 65534 to
    // 65536 exceed 16 bits, so that draw switches to 32-bit indices. The indexed draws keep their
    // base vertex and instance count.
    const Expected expected[] = {
        {{2, 3, 4, 2, 4, 5, 2, 5, 6}, MTLIndexTypeUInt16, 1, 0},
        {{65534, 65535, 65536}, MTLIndexTypeUInt32, 2, 0},
        {{7, 9, 11, 7, 11, 13, 7, 13, 15}, MTLIndexTypeUInt16, 1, 3},
        {{70000, 1, 2, 70000, 2, 3}, MTLIndexTypeUInt32, 1, 0},
    };
    const std::vector<MTLCommandRecord> log = Run();
    // Every fan, indexed or not, is recorded as an indexed triangle draw, so no plain draw
    // appears.
    EXPECT_TRUE(OfKind(log, MTLCommandKind::Draw).empty());
    const auto draws = OfKind(log, MTLCommandKind::DrawIndexed);
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < draws.size(); ++i)
    {
        EXPECT_EQ(draws[i]->primitiveType, MTLPrimitiveTypeTriangle) << i;
        EXPECT_EQ(draws[i]->indices, expected[i].indices) << i;
        EXPECT_EQ(draws[i]->indexType, expected[i].type) << i;
        EXPECT_EQ(draws[i]->instanceCount, expected[i].instances) << i;
        EXPECT_EQ(draws[i]->baseVertex, expected[i].baseVertex) << i;
    }
    device->SetVertexArray(nullptr);
}

TEST_F(MetalDeviceDraw, DestroyingABoundViewUnbindsIt)
{
    CMetalTexture* texture = MakeReadableTarget(8, 8);
    views.push_back(texture->CreateResourceView(TargetViewDesc(Vodir3D::Format::R8G8B8A8_UNORM)));
    Bind(views.back().get());
    static_cast<CMetalResourceView&>(*views.back()).Clear(Vodir3D::ClearData::Color(0, 1, 0, 1), {});
    EXPECT_EQ(Metal().GetPendingClearAttachments(), 1u);
    // The view is destroyed while it is still bound with a queued clear. Doing so empties colour
    // target 0 and drops that pending clear.
    views.pop_back();
    EXPECT_EQ(Metal().GetColorTarget(0), nullptr);
    EXPECT_EQ(Metal().GetPendingClearAttachments(), 0u);
}
} // namespace MetalDeviceDrawTests

namespace MetalDeviceDrawTests
{
// The same frame through the immediate, the threaded and the batched encoders.
class MetalDeviceDrawEncoders : public MetalDrawFixture::Fixture
{
  protected:
    // Each call creates a fresh device from the given config with synchronous shader and pipeline
    // creation. It clears the 2 x 2 rectangle from (1, 1) to (3, 3) of a 4 x 4 target to blue,
    // draws, flushes and reads the texels back. The fixture's containers are emptied at the end so
    // that the next call starts clean.
    std::vector<uint8_t> ClearAndDraw(Vodir3DConfig config)
    {
        config.SetOption<K3DConfig::Mtl::AsyncShaderCreation>(false);
        config.SetOption<K3DConfig::Mtl::AsyncPipelineStateCreation>(false);
        EXPECT_NE(Create(config), nullptr);
        SetBasicPipeline();
        Vodir3DTextureDesc desc = TargetDesc(4, 4);
        desc.storageFlags = Vodir3D::kStorageCPURead;
        CMetalTexture* texture = MakeTexture(desc);
        CMetalResourceView* view = MakeView(*texture, Vodir3D::Format::R8G8B8A8_UNORM);
        Bind(view);
        view->Clear(Vodir3D::ClearData::Color(0, 0, 1, 1), {1, 1, 3, 3});
        EXPECT_TRUE(device->DrawPrimitives(0, 3));
        EXPECT_TRUE(Queue().Flush(true, false, false));
        std::vector<uint8_t> texels = Texels(texture->GetActiveTexture());
        EXPECT_EQ(OfKind(TakeLog(), MTLCommandKind::Draw).size(), 2u); // the fill and the draw
        EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
        views.clear();
        textures.clear();
        states.clear();
        shaders.clear();
        return texels;
    }
};

TEST_F(MetalDeviceDrawEncoders, PartialClearAndDrawAgree)
{
    const std::vector<uint8_t> immediate = ClearAndDraw(Config());
    ASSERT_EQ(immediate.size(), 64u);
    // Texel (1, 1) starts at byte (1 * 4 + 1) * 4 = 20, and offset 2 is its blue byte.
    EXPECT_EQ(immediate[(1 * 4 + 1) * 4 + 2], 255); // inside the rectangle: blue
    EXPECT_EQ(immediate[2], 0);                     // outside: the zero clear
    // The threaded and batched encoders must give byte-identical texels to the immediate one.
    EXPECT_EQ(ClearAndDraw(ThreadedConfig()), immediate);
    Vodir3DConfig batched = Config();
    batched.SetOption<K3DConfig::Mtl::UsePassBatching>(true);
    EXPECT_EQ(ClearAndDraw(batched), immediate);
}
} // namespace MetalDeviceDrawTests

namespace MetalDeviceDrawTests
{
class MetalLayeredTargets : public MetalDrawFixture::Fixture
{
  protected:
    // Binds an 8 x 8 array target with the given slice count through one view that spans every
    // slice.
    CMetalResourceView* BindArray(uint32_t slices)
    {
        Vodir3DTextureDesc desc = TargetDesc(8, 8);
        desc.type = Vodir3D::ResourceType::Texture2DArray;
        desc.arraySize = slices;
        CMetalTexture* texture = MakeTexture(desc);
        Vodir3DResourceViewDesc viewDesc = TargetViewDesc(Vodir3D::Format::R8G8B8A8_UNORM);
        viewDesc.type = Vodir3D::ResourceType::Texture2DArray;
        viewDesc.count = slices;
        views.push_back(texture->CreateResourceView(viewDesc));
        Bind(views.back().get());
        return static_cast<CMetalResourceView*>(views.back().get());
    }
};

TEST_F(MetalLayeredTargets, EmulatedLayersRenderIntoTheFlattenedTexture)
{
    Vodir3DConfig config = DrawConfig();
    // With this option set, the test expects no native layered rendering, and the next assert
    // checks that.
    config.SetOption<K3DConfig::Mtl::DisableGeometryShadersAsCompute>(true);
    ASSERT_NE(Create(config), nullptr);
    ASSERT_FALSE(Metal().HasNativeLayeredRendering());
    CMetalResourceView* view = BindArray(4);
    const MetalStageBindings& bindings = Metal().GetStageBindings();
    EXPECT_EQ(bindings.layeredTargetLayerCount, 4u);
    EXPECT_EQ(bindings.layeredTargetWidth, 8u);
    // Four 8-texel-high slices stacked vertically make the flattened texture 4 * 8 = 32 high at
    // the same width. The pass sees one layer and no array length.
    EXPECT_EQ(bindings.layeredTargetHeight, 32u);
    EXPECT_EQ(Metal().GetRenderTargetHeight(), 32u);
    EXPECT_EQ(Metal().GetRenderTargetLayerCount(), 1u);
    MTLTexture flattened = Metal().GetRenderPassDescriptor().colorAttachments[0].texture.get();
    EXPECT_EQ(flattened, view->GetMetalTexture()->GetFlattenedTexture());
    EXPECT_EQ(flattened.height(), 32u);
    EXPECT_EQ(Metal().GetRenderPassDescriptor().renderTargetArrayLength, 0u);

    // The viewport covers the flattened texture; the one asked for goes to the shaders.
    Metal().ClearDirtyState();
    // Dirty state was cleared just before, so the zero check shows that this viewport marks
    // nothing dirty.
    const Vodir3D::Viewport asked{2, 2, 4, 4, 0, 1};
    device->SetViewports(1, &asked);
    EXPECT_EQ(Metal().GetDirtyState(), 0u);
    // The encoded viewport keeps the flattened height of 32. The requested 4 x 4 viewport reaches
    // the shaders through layeredViewport instead.
    EXPECT_EQ(Metal().GetViewports()[0].height, 32.0f);
    EXPECT_EQ(bindings.layeredViewport[2], 4u);

    // A single-slice target ends the emulation.
    BindTarget(8, 8);
    EXPECT_EQ(bindings.layeredTargetLayerCount, 1u);
    EXPECT_EQ(Metal().GetRenderTargetHeight(), 8u);
}

TEST_F(MetalLayeredTargets, NativeLayersSetTheArrayLength)
{
    ASSERT_NE(Create(DrawConfig()), nullptr);
    ASSERT_TRUE(Metal().HasNativeLayeredRendering());
    BindArray(4);
    // On the native path the descriptor carries all 4 layers and the target keeps its 8-texel
    // height. Rebinding a plain target resets the array length to 0.
    EXPECT_EQ(Metal().GetRenderPassDescriptor().renderTargetArrayLength, 4u);
    EXPECT_EQ(Metal().GetRenderTargetLayerCount(), 4u);
    EXPECT_EQ(Metal().GetRenderTargetHeight(), 8u);
    BindTarget(8, 8);
    EXPECT_EQ(Metal().GetRenderPassDescriptor().renderTargetArrayLength, 0u);
}
} // namespace MetalDeviceDrawTests
