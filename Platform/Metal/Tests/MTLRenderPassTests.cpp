/*
 * Checks render passes on a device that runs its commands on the CPU, judging each pass by its
 * results. It covers clear load actions for colour, depth and stencil formats, clears aimed at one
 * slice or at places that wrap, multisample resolve, the built-in fill and blit programs, and how
 * draws and dispatches are logged. The RenderPassTest fixture builds render-target textures and
 * trivial pipelines, encodes and waits on one pass, and reads level 0 back. Results are read
 * through getBytes, blit copies, and the command log and validation messages taken from
 * MTLTestControls. Validation messages build up across passes until taken, so each test takes them
 * after all the passes it wants counted.
 */
#include "MTLInternal.h"
#include "MTLDeviceTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MTLRenderPassTests
{
// Fixture whose helpers share the device and queue it inherits from MTLDeviceTest; each helper
// returns only after its object exists or its work has finished.
class RenderPassTest : public MTLDeviceTest
{
  protected:
    // The 2D descriptor gives format and size; type and sample count are then overwritten, so the
    // same helper builds multisample textures. Render-target plus shader-read usage lets a texture
    // be both a pass attachment and a bound fragment texture.
    MTLStrong<MTLTexture> Texture(MTLPixelFormat format, NSUInteger width, NSUInteger height,
                                  MTLTextureType type = MTLTextureType2D, NSUInteger samples = 1)
    {
        // No mipmaps, so level 0 is the only level and the one Bytes reads.
        MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, width, height, false);
        d.textureType = type;
        d.sampleCount = samples;
        d.usage = MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead;
        return MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    }

    // Runs one pass with `pass`, letting `encode` add commands, and waits for it.
    template <class Encode>
    void RunPass(const MTLRenderPassDescriptor& pass, Encode encode)
    {
        // Each call makes a fresh command buffer, so passes never share one.
        MTLCommandBuffer buffer = queue->commandBuffer();
        MTLRenderCommandEncoder encoder = buffer.renderCommandEncoderWithDescriptor(pass);
        encode(encoder);
        // Encoding must end before the commit, or the buffer would be committed with an open
        // encoder.
        encoder.endEncoding();
        buffer.commit();
        // Waiting means the texture bytes and the command log are final when RunPass returns.
        buffer.waitUntilCompleted();
    }

    std::vector<uint8_t> Bytes(MTLTexture texture, NSUInteger bytesPerPixel)
    {
        // Rows are packed with no padding: a 3 x 2 RGBA8 target gives 24 bytes with a 12-byte row
        // stride.
        std::vector<uint8_t> bytes(texture.width() * texture.height() * bytesPerPixel);
        texture.getBytes(bytes.data(), texture.width() * bytesPerPixel,
                         MTLRegionMake2D(0, 0, texture.width(), texture.height()), 0);
        return bytes;
    }

    // Compiles a library whose fragment function takes the name passed in, so built-in program
    // names such as VODIR_fill_color_fragment can be put into a pipeline; the default "fs" only
    // returns a constant.
    MTLStrong<MTLRenderPipelineState> Pipeline(MTLPixelFormat format, const std::string& fragment = "fs")
    {
        MTLCompileOptions options;
        MTLStrong<MTLLibrary> library = MTLStrong<MTLLibrary>::Adopt(device->newLibraryWithSource(
            "vertex float4 vs(uint id [[vertex_id]]) { return 0; }\nfragment half4 " + fragment +
                "() { return 1; }",
            options, nullptr));
        MTLRenderPipelineDescriptor d;
        d.label = "test pipeline";
        d.vertexFunction = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("vs"));
        d.fragmentFunction = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName(fragment));
        // Attachment 0's format must be the target's format, which is why callers pass the format
        // they render into.
        d.colorAttachments[0].pixelFormat = format;
        return MTLStrong<MTLRenderPipelineState>::Adopt(device->newRenderPipelineStateWithDescriptor(d, nullptr));
    }
};

// One 3 x 2 target per format, cleared to (0.5, 0.25, 1, 1); every texel must hold the format's
// encoding of that colour.
TEST_F(RenderPassTest, ClearLoadActionFillsColourTargets)
{
    struct Case
    {
        MTLPixelFormat format;
        NSUInteger bytesPerPixel;
        std::vector<uint8_t> texel;
    };
    // The float case expects the clear colour's own float bits, so its texel is copied from the
    // floats rather than written as bytes.
    float floats[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    std::vector<uint8_t> floatTexel(16);
    std::memcpy(floatTexel.data(), floats, 16);
    // Unorm channels round: 0.5 * 255 = 127.5 gives 128 and 0.25 * 255 = 63.75 gives 64. BGRA puts
    // blue first. sRGB encodes the linear values first (0.5 gives 188, 0.25 gives 137). For
    // B5G6R5, 0.5 * 31 = 15.5 rounds to 16 and 0.25 * 63 = 15.75 rounds to 16, and 31 << 11 | 16
    // << 5 | 16 = 0xFA10 is stored little-endian.
    const Case cases[] = {
        {MTLPixelFormatRGBA8Unorm, 4, {128, 64, 255, 255}},
        {MTLPixelFormatBGRA8Unorm, 4, {255, 64, 128, 255}},
        {MTLPixelFormatRGBA8Unorm_sRGB, 4, {188, 137, 255, 255}},
        {MTLPixelFormatRGBA32Float, 16, floatTexel},
        {MTLPixelFormatR8Unorm, 1, {128}},
        {MTLPixelFormatB5G6R5Unorm, 2, {0x10, 0xFA}}, // r 16, g 16, b 31
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        MTLStrong<MTLTexture> target = Texture(c.format, 3, 2);
        MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = MTLLoadActionClear;
        // The clear colour is given in doubles and is converted per format, not stored raw.
        pass.colorAttachments[0].clearColor = MTLClearColorMake(0.5, 0.25, 1.0, 1.0);
        RunPass(pass, [](MTLRenderCommandEncoder) {});
        std::vector<uint8_t> expected;
        // Six repeats, one per texel of the 3 x 2 target.
        for (int i = 0; i < 6; i++)
            expected.insert(expected.end(), c.texel.begin(), c.texel.end());
        EXPECT_EQ(Bytes(target, c.bytesPerPixel), expected);
    }
}

// Each channel is a value exactly halfway between two halves, so each result shows that ties go to
// the even mantissa.
TEST_F(RenderPassTest, HalfFloatClearRoundsTiesToEven)
{
    MTLStrong<MTLTexture> target = Texture(MTLPixelFormatRGBA16Float, 1, 1);
    MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = MTLLoadActionClear;
    // 2049 lies between 2048 and 2050 and rounds to 2048 (0x6800). 1 + 2^-11 is half a step above
    // 1 and rounds to 1 (0x3C00). 2^-25 is half the smallest subnormal 2^-24 and rounds to 0.
    pass.colorAttachments[0].clearColor =
        MTLClearColorMake(2049, 1 + std::ldexp(1.0, -11), std::ldexp(1.0, -25), 1);
    RunPass(pass, [](MTLRenderCommandEncoder) {});
    uint16_t texel[4];
    // Row stride 8 is four 2-byte channels.
    target->getBytes(texel, 8, MTLRegionMake2D(0, 0, 1, 1), 0);
    EXPECT_EQ(std::vector<uint16_t>(texel, texel + 4),
              (std::vector<uint16_t>{0x6800, 0x3C00, 0x0000, 0x3C00}));
}

// Clears one slice of a three-slice integer array, then runs a Load pass, and checks that only
// slice 1 holds 7 and that the other slices keep the zero bytes a new texture starts with.
TEST_F(RenderPassTest, ClearReachesOnlyItsSliceAndLoadKeepsBytes)
{
    MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Uint, 2, 2, false);
    d.textureType = MTLTextureType2DArray;
    d.arrayLength = 3;
    d.usage = MTLTextureUsageRenderTarget;
    MTLStrong<MTLTexture> target = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // Only slice 1 is the pass's layer, so slices 0 and 2 must stay untouched.
    pass.colorAttachments[0].slice = 1;
    pass.colorAttachments[0].loadAction = MTLLoadActionClear;
    // The integer format stores the colour's 7 as the value 7, with no normalising.
    pass.colorAttachments[0].clearColor = MTLClearColorMake(7, 0, 0, 0);
    RunPass(pass, [](MTLRenderCommandEncoder) {});
    // With Load, the clear colour of 9 is ignored; the slice must still read 7 afterwards.
    pass.colorAttachments[0].loadAction = MTLLoadActionLoad;
    pass.colorAttachments[0].clearColor = MTLClearColorMake(9, 0, 0, 0);
    RunPass(pass, [](MTLRenderCommandEncoder) {});
    for (NSUInteger slice = 0; slice < 3; slice++)
    {
        uint8_t bytes[4] = {};
        target->getBytes(bytes, 2, 0, MTLRegionMake2D(0, 0, 2, 2), 0, slice);
        uint8_t expected = slice == 1 ? 7 : 0;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, expected)) << slice;
    }
}

// Slices, depth planes and layer counts whose sums wrap past 64 bits name no place in the texture.
TEST_F(RenderPassTest, ClearPlacesThatWrapAreRefused)
{
    // One descriptor builds both targets: first a three-slice array, then a 3D texture of depth 3
    // after the type, array length and depth are changed.
    MTLTextureDescriptor d =
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Uint, 2, 2, false);
    d.textureType = MTLTextureType2DArray;
    d.arrayLength = 3;
    d.usage = MTLTextureUsageRenderTarget;
    MTLStrong<MTLTexture> array = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    d.textureType = MTLTextureType3D;
    d.arrayLength = 1;
    d.depth = 3;
    MTLStrong<MTLTexture> volume = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    struct Case
    {
        MTLTexture texture;
        NSUInteger slice, depthPlane, layers;
    };
    // The first four cases must each be refused with a message, and the last must clear slices 1
    // and 2.
    const Case cases[] = {
        {array, UINT64_MAX, 0, 0},      // slice + 1 layer wraps to 0
        {array, 1, 0, UINT64_MAX},      // slice 1 + 2^64 - 1 layers wraps to 0
        {volume, 0, UINT64_MAX, 0},     // depth plane + 1 layer wraps to 0
        {volume, 0, 2, UINT64_MAX - 1}, // plane 2 + 2^64 - 2 layers wraps to 0
        {array, 1, 0, 2},               // the last two slices: fits
    };
    for (const Case& c : cases)
    {
        MTLRenderPassDescriptor pass;
        pass.colorAttachments[0].texture = c.texture;
        pass.colorAttachments[0].slice = c.slice;
        pass.colorAttachments[0].depthPlane = c.depthPlane;
        pass.colorAttachments[0].loadAction = MTLLoadActionClear;
        pass.colorAttachments[0].clearColor = MTLClearColorMake(5, 0, 0, 0);
        // A layer count of 0 is taken as one layer, as the case notes count it.
        pass.renderTargetArrayLength = c.layers;
        RunPass(pass, [](MTLRenderCommandEncoder) {});
    }
    // Messages from all five passes have built up, so exactly four means only the wrapping cases
    // were refused.
    std::vector<std::string> messages = MTLTestControls::TakeValidationMessages(device);
    // ASSERT stops here so the loop below never indexes into a wrong count.
    ASSERT_EQ(messages.size(), 4u);
    for (const std::string& message : messages)
        EXPECT_NE(message.find("outside its texture"), std::string::npos) << message;
    // Row stride 2 and image stride 4 read all three 2 x 2 planes as 12 bytes; every one must
    // still be zero, showing a refused clear writes nothing.
    uint8_t planes[12] = {};
    volume->getBytes(planes, 2, 4, MTLRegionMake3D(0, 0, 0, 2, 2, 3), 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(planes, planes + 12), std::vector<uint8_t>(12, 0));
    // Slice 0 lies outside the fitting case's slices 1 and 2 and stays 0; the other two hold the
    // cleared 5.
    for (NSUInteger slice = 0; slice < 3; slice++)
    {
        uint8_t bytes[4] = {};
        array->getBytes(bytes, 2, 0, MTLRegionMake2D(0, 0, 2, 2), 0, slice);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, slice == 0 ? 0 : 5))
            << slice;
    }
}

// Clears both planes of one Depth32Float_Stencil8 texture, then copies each plane into its own
// buffer with the depth-only and stencil-only blit options.
TEST_F(RenderPassTest, DepthAndStencilClearsWriteTheirOwnPlanes)
{
    MTLStrong<MTLTexture> depthStencil = Texture(MTLPixelFormatDepth32Float_Stencil8, 2, 1);
    MTLRenderPassDescriptor pass;
    pass.depthAttachment.texture = depthStencil;
    pass.depthAttachment.loadAction = MTLLoadActionClear;
    pass.depthAttachment.clearDepth = 0.25;
    pass.stencilAttachment.texture = depthStencil;
    pass.stencilAttachment.loadAction = MTLLoadActionClear;
    // 0x1A3 keeps its low byte, so 0xA3 is expected in every texel.
    pass.stencilAttachment.clearStencil = 0x1A3; // only the low byte counts
    RunPass(pass, [](MTLRenderCommandEncoder) {});

    // Two texels give 8 bytes of float depth and 2 bytes of stencil, one byte per texel.
    MTLStrong<MTLBuffer> depth = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(8, 0));
    MTLStrong<MTLBuffer> stencil = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(2, 0));
    MTLCommandBuffer buffer = queue->commandBuffer();
    MTLBlitCommandEncoder blit = buffer.blitCommandEncoder();
    // Copies a 2 x 1 region from slice 0, level 0; the row strides 8 and 2 match the depth and
    // stencil buffers.
    blit.copyFromTextureToBuffer(depthStencil, 0, 0, {}, {2, 1, 1}, depth, 0, 8, 0,
                                 MTLBlitOptionDepthFromDepthStencil);
    blit.copyFromTextureToBuffer(depthStencil, 0, 0, {}, {2, 1, 1}, stencil, 0, 2, 0,
                                 MTLBlitOptionStencilFromDepthStencil);
    blit.endEncoding();
    buffer.commit();
    buffer.waitUntilCompleted();
    float depths[2];
    std::memcpy(depths, depth->contents(), 8);
    // 0.25 is exact in float, so exact equality holds.
    EXPECT_EQ(depths[0], 0.25f);
    EXPECT_EQ(depths[1], 0.25f);
    auto* stencils = static_cast<const uint8_t*>(stencil->contents());
    EXPECT_EQ(stencils[0], 0xA3);
    EXPECT_EQ(stencils[1], 0xA3);
    // A combined clear of both planes must raise no validation message.
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
}

// A depth or a stencil clear of a combined texture leaves the other plane's bytes as they were (the unused bytes
// of Depth32Float_Stencil8 too); both together write what the two plane writes give, in every sample.
TEST_F(RenderPassTest, DepthOrStencilClearsKeepTheOtherPlanesBytes)
{
    struct Case
    {
        MTLPixelFormat format;
        // Bytes of one sample of one texel: 4 for Depth24Unorm_Stencil8, 8 for
        // Depth32Float_Stencil8, 2 for Depth16Unorm and 1 for Stencil8.
        uint32_t bytes;
        NSUInteger samples;
        bool depth, stencil;
    };
    // Depth-only, stencil-only and both for each combined format, plus multisample and
    // single-plane formats.
    const Case cases[] = {
        {MTLPixelFormatDepth24Unorm_Stencil8, 4, 1, true, false},
        {MTLPixelFormatDepth24Unorm_Stencil8, 4, 1, false, true},
        {MTLPixelFormatDepth24Unorm_Stencil8, 4, 1, true, true},
        {MTLPixelFormatDepth24Unorm_Stencil8, 4, 4, true, false},
        {MTLPixelFormatDepth32Float_Stencil8, 8, 1, true, false},
        {MTLPixelFormatDepth32Float_Stencil8, 8, 1, false, true},
        {MTLPixelFormatDepth32Float_Stencil8, 8, 1, true, true},
        {MTLPixelFormatDepth32Float_Stencil8, 8, 2, false, true},
        {MTLPixelFormatDepth16Unorm, 2, 1, true, false},
        {MTLPixelFormatStencil8, 1, 1, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " samples " << c.samples << " depth " << c.depth
                                        << " stencil " << c.stencil);
        MTLStrong<MTLTexture> texture =
            Texture(c.format, 5, 3, c.samples > 1 ? MTLTextureType2DMultisample : MTLTextureType2D, c.samples);
        ASSERT_TRUE(texture);
        // Every byte different before the clear; the expected bytes are the plane writes applied texel by texel.
        const size_t size = size_t(5) * 3 * c.samples * c.bytes;
        // Block gives the texture's raw storage; seeding it directly and reading it back avoids
        // any conversion by the API.
        uint8_t* texels = texture->get()->Block(0, 0, 0, 0, 0);
        std::vector<uint8_t> expected(size);
        for (size_t i = 0; i < size; i++)
            texels[i] = expected[i] = uint8_t(i * 37 + 11);
        // The reference applies the device's own plane writers one texel-sample at a time, so
        // bytes of the other plane and unused bytes keep their seed.
        for (size_t at = 0; at < size; at += c.bytes)
        {
            if (c.depth)
                MTLWriteDepth(c.format, 0.3, expected.data() + at);
            if (c.stencil)
                MTLWriteStencil(c.format, 0x5C, expected.data() + at);
        }
        MTLRenderPassDescriptor pass;
        if (c.depth)
        {
            pass.depthAttachment.texture = texture;
            pass.depthAttachment.loadAction = MTLLoadActionClear;
            pass.depthAttachment.clearDepth = 0.3;
        }
        if (c.stencil)
        {
            pass.stencilAttachment.texture = texture;
            pass.stencilAttachment.loadAction = MTLLoadActionClear;
            // 0x15C is stored as its low byte 0x5C, the value the reference writes.
            pass.stencilAttachment.clearStencil = 0x15C;
        }
        RunPass(pass, [](MTLRenderCommandEncoder) {});
        // Texels are read back through the same raw pointer, so every seeded byte is compared.
        EXPECT_EQ(std::vector<uint8_t>(texels, texels + size), expected);
        EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
    }
}

// Resolves a 4-sample 2 x 1 target into a single-sample one and expects each channel to be the
// mean of its samples.
TEST_F(RenderPassTest, MultisampleResolveAveragesSamples)
{
    MTLStrong<MTLTexture> multisample = Texture(MTLPixelFormatRGBA8Unorm, 2, 1, MTLTextureType2DMultisample, 4);
    MTLStrong<MTLTexture> resolved = Texture(MTLPixelFormatRGBA8Unorm, 2, 1);
    ASSERT_TRUE(multisample && resolved);
    // Samples of pixel 0: red 0, 40, 80, 120; pixel 1 all 200 (written straight into the texels).
    uint8_t* texels = multisample->get()->Block(0, 0, 0, 0, 0);
    // A pixel's four samples sit next to each other, 4 bytes each, so pixel 1 starts at byte 16.
    for (int s = 0; s < 4; s++)
    {
        uint8_t first[4] = {uint8_t(40 * s), 10, 0, 255}, second[4] = {200, 200, 200, 200};
        std::memcpy(texels + 4 * s, first, 4);
        std::memcpy(texels + 16 + 4 * s, second, 4);
    }
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = multisample;
    pass.colorAttachments[0].loadAction = MTLLoadActionLoad;
    // Load keeps the seeded samples; a clear would replace them before the resolve.
    pass.colorAttachments[0].storeAction = MTLStoreActionMultisampleResolve;
    pass.colorAttachments[0].resolveTexture = resolved;
    RunPass(pass, [](MTLRenderCommandEncoder) {});
    // Pixel 0's red is (0 + 40 + 80 + 120) / 4 = 60; the other channels are equal across samples
    // and pass through.
    EXPECT_EQ(Bytes(resolved, 4), (std::vector<uint8_t>{60, 10, 0, 255, 200, 200, 200, 200}));
}

// Records one pass with accepted and refused draws, then checks the log, the visibility count and
// the three messages.
TEST_F(RenderPassTest, DrawsAreLoggedWithPipelineBindingsAndCounts)
{
    MTLStrong<MTLTexture> target = Texture(MTLPixelFormatBGRA8Unorm, 4, 4);
    MTLStrong<MTLRenderPipelineState> pipeline = Pipeline(MTLPixelFormatBGRA8Unorm);
    ASSERT_TRUE(pipeline);
    MTLStrong<MTLBuffer> vertices = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(256, 0));
    MTLStrong<MTLBuffer> indices = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(64, 0));
    MTLStrong<MTLBuffer> visibility = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(16, 0));
    // Every accepted draw counts 5 visible samples.
    MTLTestControls::SetVisibilitySamplesPerDraw(5);
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.visibilityResultBuffer = visibility;
    // Only accepted draws are logged: the pass record, the indexed strip draw and the line draw.
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setLabel("scene");
        encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); // no pipeline yet: refused
        encoder.setRenderPipelineState(pipeline);
        MTLBuffer buffers[2] = {vertices, vertices};
        NSUInteger offsets[2] = {16, 32};
        // Range {29, 2} binds indexes 29 and 30 with offsets 16 and 32.
        encoder.setVertexBuffers(buffers, offsets, {29, 2});
        float constants[4] = {1, 2, 3, 4};
        encoder.setFragmentBytes(constants, sizeof constants, 0);
        encoder.setFragmentTexture(target, 3);
        encoder.setViewport({0, 0, 4, 4, 0, 1});
        // Counts go to offset 8 of the visibility buffer.
        encoder.setVisibilityResultMode(MTLVisibilityResultModeCounting, 8);
        encoder.drawIndexedPrimitives(MTLPrimitiveTypeTriangleStrip, 6, MTLIndexTypeUInt16, indices, 4, 2, -1, 3);
        encoder.drawPrimitives(MTLPrimitiveTypeLine, 2, 4);
        // 64 four-byte indices need 256 bytes, but the index buffer has 64, so the draw is
        // refused.
        encoder.drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 64, MTLIndexTypeUInt32, indices, 0); // past the end
        // 2^63 two-byte indices wrap to 0 bytes in 64 bits.
        encoder.drawIndexedPrimitives(MTLPrimitiveTypeTriangle, NSUInteger(1) << 63, MTLIndexTypeUInt16,
                                      indices, 0);
    });
    std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    // The no-pipeline draw and the two out-of-range draws leave no records.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, MTLCommandKind::RenderPass);
    EXPECT_EQ(log[0].destination, target->get());
    const MTLCommandRecord& draw = log[1];
    EXPECT_EQ(draw.kind, MTLCommandKind::DrawIndexed);
    EXPECT_EQ(draw.encoderLabel, "scene");
    EXPECT_EQ(draw.pipelineState, pipeline->get());
    EXPECT_EQ(draw.indexCount, 6u);
    EXPECT_EQ(draw.indexBuffer, indices->get());
    EXPECT_EQ(draw.indexBufferOffset, 4u);
    EXPECT_EQ(draw.instanceCount, 2u);
    EXPECT_EQ(draw.baseVertex, -1);
    EXPECT_EQ(draw.baseInstance, 3u);
    ASSERT_EQ(draw.vertex.buffers.size(), 2u);
    // Index 30 got the second buffer and offset 32; the draw record holds the bindings as they
    // stood at the draw.
    EXPECT_EQ(draw.vertex.buffers.at(30).object, vertices->get());
    EXPECT_EQ(draw.vertex.buffers.at(30).offset, 32u);
    // setFragmentBytes is logged as a 16-byte copy at index 0 rather than as a buffer object.
    EXPECT_EQ(draw.fragment.buffers.at(0).bytes.size(), 16u);
    EXPECT_EQ(draw.fragment.textures.at(3).object, target->get());
    ASSERT_EQ(draw.renderState.viewports.size(), 1u);
    EXPECT_EQ(draw.renderState.viewports[0].width, 4.0);
    EXPECT_EQ(log[2].kind, MTLCommandKind::Draw);
    EXPECT_EQ(log[2].vertexCount, 4u);
    uint64_t samples;
    std::memcpy(&samples, static_cast<uint8_t*>(visibility->contents()) + 8, 8);
    // Two accepted draws after the counting mode give 2 * 5 = 10; the two refused draws add
    // nothing.
    EXPECT_EQ(samples, 10u);
    std::vector<std::string> messages = MTLTestControls::TakeValidationMessages(device);
    // In encoding order: no pipeline, outside a buffer, then the 64-bit wrap.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("no pipeline state"), std::string::npos);
    EXPECT_NE(messages[1].find("outside a buffer"), std::string::npos);
    EXPECT_NE(messages[2].find("past the address space"), std::string::npos);
}

// Runs the device's fill and blit programs on the CPU and checks that any other fragment program
// leaves the target as it was.
TEST_F(RenderPassTest, DeviceFillAndBlitProgramsRunOnTheCPU)
{
    MTLStrong<MTLTexture> target = Texture(MTLPixelFormatRGBA8Unorm, 4, 4);
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = MTLLoadActionClear;
    // The clear zeroes the whole target first, so columns the fill misses read 0.
    pass.colorAttachments[0].clearColor = MTLClearColorMake(0, 0, 0, 0);
    // The fill writes its float4 over the viewport only.
    MTLStrong<MTLRenderPipelineState> fill = Pipeline(MTLPixelFormatRGBA8Unorm, "VODIR_fill_color_fragment");
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setRenderPipelineState(fill);
        const float colour[4] = {1, 0, 0, 1};
        encoder.setFragmentBytes(colour, sizeof colour, 0);
        encoder.setViewport({2, 0, 2, 4, 0, 1});
        encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    std::vector<uint8_t> bytes = Bytes(target, 4);
    // In row 0, bytes 0-7 are columns 0-1, outside the viewport starting at x 2; bytes 8-15 are
    // columns 2-3, filled red.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 16),
              (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));

    // A 2 x 2 source scaled over the whole 4 x 4 target by nearest texel, alpha made opaque; a BGRA target
    // takes the same colours.
    MTLStrong<MTLTexture> source = Texture(MTLPixelFormatRGBA8Unorm, 2, 2);
    // Row stride 8 is two RGBA8 texels; red is 10, 20, 30, 40 and alpha 5 in every texel.
    const uint8_t texels[16] = {10, 0, 0, 5, 20, 0, 0, 5, 30, 0, 0, 5, 40, 0, 0, 5};
    source->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, texels, 8);
    MTLStrong<MTLTexture> bgra = Texture(MTLPixelFormatBGRA8Unorm, 4, 4);
    // The pass still clears to zero before the blit draws.
    pass.colorAttachments[0].texture = bgra;
    MTLStrong<MTLRenderPipelineState> blit =
        Pipeline(MTLPixelFormatBGRA8Unorm, "VODIR_blit_linear_nonpreserved_alpha_fs");
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setRenderPipelineState(blit);
        encoder.setFragmentTexture(source, 0);
        encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    bytes = Bytes(bgra, 4);
    // Target texel (0, 0) takes source (0, 0) and (2, 0) takes source (1, 0); BGRA puts red in
    // byte 2 and alpha becomes 255.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 10, 255}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<uint8_t>{0, 0, 20, 255}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0, 0, 40, 255}));
    // Any other program draws nothing.
    MTLStrong<MTLRenderPipelineState> other = Pipeline(MTLPixelFormatBGRA8Unorm);
    // Switching to Load keeps the blitted bytes; the leftover clear would zero them and the check
    // below would fail.
    pass.colorAttachments[0].loadAction = MTLLoadActionLoad;
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setRenderPipelineState(other);
        encoder.setFragmentTexture(source, 0);
        encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    // The ordinary pipeline writes nothing, so the target still equals the blit's result.
    EXPECT_EQ(Bytes(bgra, 4), bytes);
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
}

// The blit program's texels are what the texel codecs give for each source texel, whichever way it converts
// (by its per-channel tables between 8-bit formats, a masked row copy where channels keep their bytes or take
// one value, texel by texel otherwise, once per run of equal texels); the fill stores its colour in every texel
// of the viewport's rows and no other.
TEST_F(RenderPassTest, BlitAndFillProgramsStoreWhatTheTexelCodecsGive)
{
    // Each case runs one 512 x 1 blit and compares it with the source texels decoded and
    // re-encoded by MTLDecodeTexel and MTLEncodeTexel.
    struct Case
    {
        MTLPixelFormat source, target;
        uint32_t targetBytes;
        const char* program;
    };
    const Case cases[] = {
        {MTLPixelFormatRGBA8Unorm_sRGB, MTLPixelFormatBGRA8Unorm, 4, "VODIR_blit_linear_fs"},
        {MTLPixelFormatBGRA8Unorm, MTLPixelFormatRGBA8Unorm_sRGB, 4, "VODIR_blit_nearest_fs"},
        {MTLPixelFormatBGRA8Unorm_sRGB, MTLPixelFormatBGRA8Unorm_sRGB, 4, "VODIR_blit_linear_nonpreserved_alpha_fs"},
        {MTLPixelFormatRGBA8Unorm, MTLPixelFormatRGBA16Float, 8, "VODIR_blit_linear_nonpreserved_alpha_fs"},
        {MTLPixelFormatBGRA8Unorm, MTLPixelFormatBGRA8Unorm, 4, "VODIR_blit_linear_nonpreserved_alpha_fs"},
        {MTLPixelFormatBGRA8Unorm, MTLPixelFormatBGRA8Unorm, 4, "VODIR_blit_nearest_fs"},
        {MTLPixelFormatBGRA8Unorm, MTLPixelFormatB5G6R5Unorm, 2, "VODIR_blit_linear_fs"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.source << " to " << c.target << " by " << c.program);
        // Every byte value once, then runs of eight equal texels.
        constexpr size_t kWidth = 512;
        MTLStrong<MTLTexture> source = Texture(c.source, kWidth, 1);
        MTLStrong<MTLTexture> target = Texture(c.target, kWidth, 1);
        std::vector<uint8_t> texels(kWidth * 4);
        for (size_t i = 0; i < kWidth; i++)
        {
            // Texels 0-255 hold v = i; from 256 on, v is rounded down to a multiple of 8, e.g.
            // texels 264-271 all hold 8.
            const size_t v = i < 256 ? i : (i - 256) / 8 * 8;
            // Other channels come from 255 - v, v * 7 and v * 13 cut to 8 bits, so channels differ
            // from each other.
            const uint8_t texel[4] = {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7), uint8_t(v * 13)};
            std::memcpy(&texels[4 * i], texel, 4);
        }
        source->replaceRegion(MTLRegionMake2D(0, 0, kWidth, 1), 0, texels.data(), kWidth * 4);
        std::vector<uint8_t> expected(kWidth * size_t(c.targetBytes));
        // Only the nonpreserved-alpha program forces alpha to 1 in the reference; the other two
        // keep the source alpha.
        const bool opaque = std::string(c.program) == "VODIR_blit_linear_nonpreserved_alpha_fs";
        for (size_t i = 0; i < kWidth; i++)
        {
            double colour[4];
            MTLDecodeTexel(c.source, &texels[4 * i], colour);
            if (opaque)
                colour[3] = 1.0;
            MTLEncodeTexel(c.target, colour, &expected[i * c.targetBytes]);
        }
        // The pipeline uses the target's format, as the fixture's Pipeline requires.
        MTLStrong<MTLRenderPipelineState> blit = Pipeline(c.target, c.program);
        MTLRenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
            encoder.setRenderPipelineState(blit);
            encoder.setFragmentTexture(source, 0);
            encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
        });
        EXPECT_EQ(Bytes(target, c.targetBytes), expected);
    }

    // Second half: a fill over part of a 7 x 5 half-float target.
    MTLStrong<MTLTexture> target = Texture(MTLPixelFormatRGBA16Float, 7, 5);
    std::vector<uint8_t> before(7 * 5 * 8);
    for (size_t i = 0; i < before.size(); i++)
        before[i] = uint8_t(i);
    // Row stride 56 is 7 texels of 8 bytes; bytes 0-279 give each byte a distinct value.
    target->replaceRegion(MTLRegionMake2D(0, 0, 7, 5), 0, before.data(), 7 * 8);
    MTLStrong<MTLRenderPipelineState> fill = Pipeline(MTLPixelFormatRGBA16Float, "VODIR_fill_color_fragment");
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = MTLLoadActionLoad;
    // -2 and one third check that negative values and inexact halves go through the same encoder
    // as the reference.
    const float colour[4] = {0.5f, -2.0f, 1.0f / 3.0f, 1.0f};
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setRenderPipelineState(fill);
        encoder.setFragmentBytes(colour, sizeof colour, 0);
        encoder.setViewport({1.5, 1, 4, 3, 0, 1}); // columns 1-5, rows 1-3
        encoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    // The reference encodes the same colour with MTLEncodeTexel, so rounding has to match.
    const double value[4] = {colour[0], colour[1], colour[2], colour[3]};
    uint8_t texel[8];
    MTLEncodeTexel(MTLPixelFormatRGBA16Float, value, texel);
    std::vector<uint8_t> expected = before;
    // Texel (x, y) starts at byte (y * 7 + x) * 8; outside the viewport the expected bytes keep
    // their seed, which the Load action preserves.
    for (size_t y = 1; y <= 3; y++)
        for (size_t x = 1; x <= 5; x++)
            std::memcpy(&expected[(y * 7 + x) * 8], texel, 8);
    EXPECT_EQ(Bytes(target, 8), expected);
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
}

// Draw records are reused once their command buffer ran: a record that held many bindings, indices and a label
// comes back with only what the next draw set.
TEST_F(RenderPassTest, ReusedDrawRecordsHoldOnlyTheirOwnState)
{
    // Fills reusable records with a labelled encoder, several bindings and indexed draws, then
    // checks that a later plain draw brings none of it along.
    MTLStrong<MTLTexture> target = Texture(MTLPixelFormatBGRA8Unorm, 4, 4);
    MTLStrong<MTLRenderPipelineState> pipeline = Pipeline(MTLPixelFormatBGRA8Unorm);
    MTLStrong<MTLBuffer> vertices = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(256, 0));
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // Binds three vertex buffers, a fragment byte copy at 1, a texture at 2 and a viewport, then
    // makes 16 indexed draws using the vertex buffer as the index buffer.
    auto rich = [&](MTLRenderCommandEncoder encoder) {
        encoder.setLabel("rich");
        encoder.setRenderPipelineState(pipeline);
        MTLBuffer buffers[3] = {vertices, vertices, vertices};
        NSUInteger offsets[3] = {0, 16, 32};
        encoder.setVertexBuffers(buffers, offsets, {0, 3});
        const float constants[4] = {1, 2, 3, 4};
        encoder.setFragmentBytes(constants, sizeof constants, 1);
        encoder.setFragmentTexture(target, 2);
        encoder.setViewport({0, 0, 4, 4, 0, 1});
        for (int i = 0; i < 16; i++)
            encoder.drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, vertices, 0, 2, 1, 1);
    };
    // Not kept: the records go back to the pool with their contents.
    MTLTestControls::SetCommandLogKept(false);
    RunPass(pass, rich);
    EXPECT_TRUE(MTLTestControls::TakeCommandLog(device).empty());
    // Turning the log back on lets the next pass be recorded.
    MTLTestControls::SetCommandLogKept(true);
    RunPass(pass, [&](MTLRenderCommandEncoder encoder) {
        encoder.setRenderPipelineState(pipeline);
        encoder.setVertexBuffer(vertices, 8, 4);
        encoder.drawPrimitives(MTLPrimitiveTypePoint, 1, 2);
    });
    std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    // One pass record and one draw.
    ASSERT_EQ(log.size(), 2u);
    MTLCommandRecord expected;
    expected.kind = MTLCommandKind::Draw;
    expected.pipelineState = pipeline->get();
    expected.primitiveType = MTLPrimitiveTypePoint;
    expected.vertexStart = 1;
    expected.vertexCount = 2;
    // The expected binding is only index 4, with the buffer and offset 8; the remaining fields are
    // default values.
    expected.vertex.buffers[4] = MTLBindingRecord{vertices->get(), 8, {}, 0.0f, 3.402823466e+38f};
    const MTLCommandRecord& draw = log[1];
    EXPECT_EQ(draw.kind, expected.kind);
    // The rich pass's label must not carry over into this unlabelled encoder.
    EXPECT_EQ(draw.encoderLabel, "");
    EXPECT_EQ(draw.pipelineState, expected.pipelineState);
    EXPECT_EQ(draw.primitiveType, expected.primitiveType);
    EXPECT_EQ(draw.vertexStart, 1u);
    EXPECT_EQ(draw.vertexCount, 2u);
    EXPECT_EQ(draw.instanceCount, 1u);
    EXPECT_EQ(draw.baseInstance, 0u);
    EXPECT_EQ(draw.indexCount, 0u);
    EXPECT_EQ(draw.indexBuffer, nullptr);
    EXPECT_TRUE(draw.indices.empty());
    EXPECT_EQ(draw.vertex.buffers, expected.vertex.buffers);
    EXPECT_TRUE(draw.fragment.buffers.empty());
    EXPECT_TRUE(draw.fragment.textures.empty());
    EXPECT_TRUE(draw.renderState.viewports.empty());
    // Each field the rich draws set is checked empty or zero, so leftover contents in a reused
    // record would fail here.
    EXPECT_TRUE(draw.vertexBufferCalls.empty());
    // Kept again: indexed draws carry their index values.
    uint16_t values[6] = {0, 1, 2, 2, 1, 3};
    // The first six 16-bit values of the buffer become the indices the rich draws read from offset
    // 0.
    std::memcpy(vertices->contents(), values, sizeof values);
    RunPass(pass, rich);
    log = MTLTestControls::TakeCommandLog(device);
    // One pass record plus the 16 indexed draws; the last draw's indices are logged widened to 32
    // bits.
    ASSERT_EQ(log.size(), 17u);
    EXPECT_EQ(log[16].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(log[16].encoderLabel, "rich");
    EXPECT_EQ(log[16].vertex.buffers.size(), 3u);
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
}

TEST_F(RenderPassTest, PipelineCreationChecksItsFunctions)
{
    MTLCompileOptions options;
    MTLStrong<MTLLibrary> library = MTLStrong<MTLLibrary>::Adopt(
        device->newLibraryWithSource("kernel void k(uint i [[thread_position_in_grid]]) {}\n"
                                     "fragment half4 f() { return 0; }",
                                     options, nullptr));
    MTLStrong<MTLFunction> kernel = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("k"));
    MTLStrong<MTLFunction> fragment = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("f"));
    MTLRenderPipelineDescriptor render;
    MTLError error;
    // An empty descriptor fails, and its error text names the missing vertex function.
    EXPECT_FALSE(device->newRenderPipelineStateWithDescriptor(render, &error));
    EXPECT_NE(error.localizedDescription.find("no vertex function"), std::string::npos);
    // A fragment function placed as the vertex function is also refused.
    render.vertexFunction = fragment;
    EXPECT_FALSE(device->newRenderPipelineStateWithDescriptor(render, &error));
    MTLComputePipelineDescriptor compute;
    compute.computeFunction = kernel;
    compute.maxTotalThreadsPerThreadgroup = 64;
    MTLStrong<MTLComputePipelineState> state = MTLStrong<MTLComputePipelineState>::Adopt(
        device->newComputePipelineStateWithDescriptor(compute, 0, nullptr, &error));
    ASSERT_TRUE(state);
    // The error object still holds the render failure when passed here, so expecting it false
    // shows that a successful creation clears it.
    EXPECT_FALSE(error);
    EXPECT_EQ(state->maxTotalThreadsPerThreadgroup(), 64u);
}

// A compute encoder logs each dispatch with the state bound before it, and logs no pass record.
TEST_F(RenderPassTest, DispatchesAreLogged)
{
    MTLCompileOptions options;
    MTLStrong<MTLLibrary> library =
        MTLStrong<MTLLibrary>::Adopt(device->newLibraryWithSource("kernel void k() {}", options, nullptr));
    MTLComputePipelineDescriptor d;
    d.computeFunction = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("k"));
    MTLStrong<MTLComputePipelineState> pipeline = MTLStrong<MTLComputePipelineState>::Adopt(
        device->newComputePipelineStateWithDescriptor(d, 0, nullptr, nullptr));
    MTLCommandBuffer buffer = queue->commandBuffer();
    MTLComputeCommandEncoder compute = buffer.computeCommandEncoderWithDispatchType(MTLDispatchTypeConcurrent);
    EXPECT_EQ(compute.dispatchType(), MTLDispatchTypeConcurrent);
    compute.setComputePipelineState(pipeline);
    uint32_t arguments[3] = {7, 8, 9};
    // 12 bytes at index 2 are logged as a byte copy on the compute stage.
    compute.setBytes(arguments, 12, 2);
    compute.setThreadgroupMemoryLength(1024, 0);
    compute.dispatchThreadgroups({4, 1, 1}, {256, 1, 1});
    compute.dispatchThreads({100, 1, 1}, {64, 1, 1});
    compute.endEncoding();
    buffer.commit();
    buffer.waitUntilCompleted();
    std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    // Exactly the two dispatches are logged; the first carries the bytes and the 1024-byte
    // threadgroup memory set before it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, MTLCommandKind::DispatchThreadgroups);
    EXPECT_EQ(log[0].threadgroups.width, 4u);
    EXPECT_EQ(log[0].compute.buffers.at(2).bytes.size(), 12u);
    EXPECT_EQ(log[0].threadgroupMemoryLengths.at(0), 1024u);
    EXPECT_EQ(log[1].kind, MTLCommandKind::DispatchThreads);
    EXPECT_EQ(log[1].threads.width, 100u);
    EXPECT_EQ(log[1].pipelineState, pipeline->get());
}
} // namespace MTLRenderPassTests
