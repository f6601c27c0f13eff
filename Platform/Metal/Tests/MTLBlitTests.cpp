/*
 * Checks blit copies, CPU texel access, texture views and buffer-backed textures on the device
 * that MTLDeviceTest provides. Each test checks the bytes that land, and often also the validation
 * messages and command log the device keeps. Resources come from the BlitTest helpers. Work goes
 * through Blit, which commits and waits, so results can be read back at once with getBytes or
 * contents. Commands the device refuses leave a validation message and no command log entry, and
 * several tests count both.
 */
#include "MTLDeviceTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace MTLBlitTests
{
class BlitTest : public MTLDeviceTest
{
  protected:
    // Builds a 2D texture with the descriptor's own mipmap flag passed false, then sets the level
    // count and resource options directly, so callers can ask for several levels or private
    // storage.
    MTLStrong<MTLTexture> Texture(MTLPixelFormat format, NSUInteger width, NSUInteger height, NSUInteger levels = 1,
                                  NSUInteger options = 0)
    {
        MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, width, height, false);
        d.mipmapLevelCount = levels;
        d.resourceOptions = options;
        // Adopt takes over the reference newTextureWithDescriptor returns instead of adding one,
        // so the texture is released when the MTLStrong goes.
        return MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    }

    MTLStrong<MTLBuffer> Buffer(NSUInteger length, NSUInteger options = 0)
    {
        return MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(length, options));
    }

    // Runs one blit encoder in its own command buffer and waits for completion, so results are
    // readable on return; encode must leave the encoder open, since Blit ends it after encode
    // returns.
    template <class Encode>
    void Blit(Encode encode)
    {
        MTLCommandBuffer buffer = queue->commandBuffer();
        MTLBlitCommandEncoder blit = buffer.blitCommandEncoder();
        encode(blit);
        blit.endEncoding();
        buffer.commit();
        buffer.waitUntilCompleted();
    }
};

TEST_F(BlitTest, CopiesARegionBetweenTexturesOfOneFormat)
{
    MTLStrong<MTLTexture> source = Texture(MTLPixelFormatR8Uint, 4, 4), destination = Texture(MTLPixelFormatR8Uint, 3, 3);
    uint8_t texels[16];
    std::iota(texels, texels + 16, 0);
    // Fills all 16 texels, one byte each at a row pitch of 4, so the texel at (x, y) holds 4y + x.
    source->replaceRegion(MTLRegionMake2D(0, 0, 4, 4), 0, texels, 4);
    Blit([&](MTLBlitCommandEncoder blit) {
        // Copies the 2x2 block at x 1, y 2, which holds 9, 10, 13 and 14, to x 1, y 0 of the 3x3
        // destination; the untouched destination texels read back as zero, which the expectation
        // relies on for a new texture.
        blit.copyFromTextureToTexture(source, 0, 0, {1, 2, 0}, {2, 2, 1}, destination, 0, 0, {1, 0, 0});
    });
    uint8_t result[9];
    destination->getBytes(result, 3, MTLRegionMake2D(0, 0, 3, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(result, result + 9), (std::vector<uint8_t>{0, 9, 10, 0, 13, 14, 0, 0, 0}));
}

TEST_F(BlitTest, CopiesBetweenBufferAndTextureWithPaddedRows)
{
    MTLStrong<MTLTexture> texture = Texture(MTLPixelFormatRGBA8Unorm, 2, 2, 1, MTLResourceStorageModePrivate);
    MTLStrong<MTLBuffer> upload = Buffer(64), readBack = Buffer(64);
    auto* bytes = static_cast<uint8_t*>(upload->contents());
    for (int i = 0; i < 64; i++)
        bytes[i] = uint8_t(i);
    // Rows of 8 texel bytes at a pitch of 16, starting at offset 4.
    Blit([&](MTLBlitCommandEncoder blit) {
        // Two rows of two RGBA8 texels from byte 4 at a pitch of 16: row 0 takes bytes 4 to 11 and
        // row 1 bytes 20 to 27, so bytes 12 to 19 are skipped.
        blit.copyFromBufferToTexture(upload, 4, 16, 0, {2, 2, 1}, texture, 0, 0, {});
        // Reads column x 1 into rows of 4 bytes: texel (1, 0) holds bytes 8 to 11 and texel (1, 1)
        // bytes 24 to 27, matching the expected vector; it sees the upload encoded just before it.
        blit.copyFromTextureToBuffer(texture, 0, 0, {1, 0, 0}, {1, 2, 1}, readBack, 0, 4, 0);
    });
    auto* result = static_cast<const uint8_t*>(readBack->contents());
    EXPECT_EQ(std::vector<uint8_t>(result, result + 8), (std::vector<uint8_t>{8, 9, 10, 11, 24, 25, 26, 27}));
    // Blits may reach a private texture, so neither copy leaves a message.
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
}

TEST_F(BlitTest, StencilPlaneTravelsAloneThroughABuffer)
{
    MTLStrong<MTLTexture> depthStencil = Texture(MTLPixelFormatDepth24Unorm_Stencil8, 2, 1);
    MTLStrong<MTLBuffer> stencil = Buffer(2), depth = Buffer(8);
    std::memcpy(stencil->contents(), "\x11\x22", 2);
    uint32_t depths[2] = {0x00ABCDEF, 0x00123456};
    std::memcpy(depth->contents(), depths, 8);
    Blit([&](MTLBlitCommandEncoder blit) {
        // With the depth option the buffer gives 4 bytes per texel at a pitch of 8 and feeds the
        // depth plane.
        blit.copyFromBufferToTexture(depth, 0, 8, 0, {2, 1, 1}, depthStencil, 0, 0, {},
                                     MTLBlitOptionDepthFromDepthStencil);
        // With the stencil option the buffer gives one byte per texel; the expectations show it
        // lands in the top byte while the depth written just before stays in the low 24 bits.
        blit.copyFromBufferToTexture(stencil, 0, 2, 0, {2, 1, 1}, depthStencil, 0, 0, {},
                                     MTLBlitOptionStencilFromDepthStencil);
    });
    uint32_t texels[2];
    depthStencil->getBytes(texels, 8, MTLRegionMake2D(0, 0, 2, 1), 0);
    EXPECT_EQ(texels[0], 0x11ABCDEFu);
    EXPECT_EQ(texels[1], 0x22123456u);
}

TEST_F(BlitTest, FillsAndCopiesBuffersAndRefusesOutOfRange)
{
    MTLStrong<MTLBuffer> a = Buffer(32), b = Buffer(32);
    Blit([&](MTLBlitCommandEncoder blit) {
        // Writes 0xEE to bytes 4 to 11 of a; the rest of a stays zero.
        blit.fillBuffer(a, {4, 8}, 0xEE);
        // Copies a[0..16) to b[16..32), so the 0xEE bytes land at b 20 to 27, as expected is
        // built.
        blit.copyFromBufferToBuffer(a, 0, b, 16, 16);
        // 20 + 16 = 36 passes a's 32 bytes, so the copy is dropped with a message and left out of
        // the command log.
        blit.copyFromBufferToBuffer(a, 20, b, 0, 16); // past the end of a
        // 30 + 4 = 34 passes b's 32 bytes; the fill is dropped whole, so b's bytes 30 and 31 stay
        // zero.
        blit.fillBuffer(b, {30, 4}, 1);               // past the end of b
    });
    auto* bytes = static_cast<const uint8_t*>(b->contents());
    std::vector<uint8_t> expected(32, 0);
    std::fill(expected.begin() + 20, expected.begin() + 28, 0xEE);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 32), expected);
    EXPECT_EQ(MTLTestControls::TakeValidationMessages(device).size(), 2u);
    std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    // Only the two accepted commands are logged, in encoding order: the fill, then the copy.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, MTLCommandKind::CopyBufferToBuffer);
    EXPECT_EQ(log[1].size, 16u);
}

TEST_F(BlitTest, GeneratesMipmapsByAveraging)
{
    // Three levels of 4x2, 2x1 and 1x1, the height stopping at 1.
    MTLStrong<MTLTexture> texture = Texture(MTLPixelFormatRG8Uint, 4, 2, 3);
    uint8_t texels[16] = {0, 100, 10, 100, 20, 0, 40, 0, 0, 100, 30, 100, 60, 0, 20, 0};
    texture->replaceRegion(MTLRegionMake2D(0, 0, 4, 2), 0, texels, 8);
    Blit([&](MTLBlitCommandEncoder blit) { blit.generateMipmapsForTexture(texture); });
    uint8_t level1[4], level2[2];
    texture->getBytes(level1, 4, MTLRegionMake2D(0, 0, 2, 1), 1);
    texture->getBytes(level2, 2, MTLRegionMake2D(0, 0, 1, 1), 2);
    // Level 1 averages 2x2 blocks: R of 0, 10, 0, 30 gives 10 with G 100, and R of 20, 40, 60, 20
    // gives 35 with G 0.
    EXPECT_EQ(std::vector<uint8_t>(level1, level1 + 4), (std::vector<uint8_t>{10, 100, 35, 0}));
    // R averages to 22.5, whether taken from level 1 or from all of level 0, and is stored as 23;
    // G averages to 50.
    EXPECT_EQ(std::vector<uint8_t>(level2, level2 + 2), (std::vector<uint8_t>{23, 50}));
}

TEST_F(BlitTest, ViewsShareTheirParentsTexels)
{
    // Mipmapped 4x4 gives levels of width 4, 2 and 1; the array has two slices.
    MTLTextureDescriptor d =
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 4, 4, true);
    d.textureType = MTLTextureType2DArray;
    d.arrayLength = 2;
    MTLStrong<MTLTexture> texture = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d));
    MTLStrong<MTLTexture> view = MTLStrong<MTLTexture>::Adopt(
        texture->newTextureViewWithPixelFormat(MTLPixelFormatR32Uint, MTLTextureType2D, {1, 1}, {1, 1}));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 2u);
    EXPECT_EQ(view->parentTexture(), texture.get());
    uint32_t value = 0x04030201;
    // Writes view texel (1, 1); the parent read below at level 1, slice 1 and the same position
    // gets the value's bytes low byte first.
    view->replaceRegion(MTLRegionMake2D(1, 1, 1, 1), 0, &value, 4);
    uint8_t texel[4];
    texture->getBytes(texel, 4, 0, MTLRegionMake2D(1, 1, 1, 1), 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Formats of another size, and levels outside the texture, make no view.
    EXPECT_FALSE(texture->newTextureViewWithPixelFormat(MTLPixelFormatRG16Float, MTLTextureType2D, {3, 1}, {0, 1}));
    // R16Float has 2 bytes per texel against 4.
    EXPECT_FALSE(texture->newTextureViewWithPixelFormat(MTLPixelFormatR16Float));
    EXPECT_EQ(MTLTestControls::TakeValidationMessages(device).size(), 2u);
}

TEST_F(BlitTest, BufferBackedTextureUsesTheBuffersBytes)
{
    MTLStrong<MTLBuffer> buffer = Buffer(256);
    MTLTextureDescriptor d = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Unorm, 8, 4, false);
    // The texture starts at byte 32 of the buffer with rows 16 bytes apart, so row y starts at 32
    // + 16y.
    MTLStrong<MTLTexture> texture = MTLStrong<MTLTexture>::Adopt(buffer->newTextureWithDescriptor(d, 32, 16));
    ASSERT_TRUE(texture);
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    texture->replaceRegion(MTLRegionMake2D(0, 2, 8, 1), 0, row, 8);
    // Row 2 starts at 32 + 2 x 16 = 64, so its eighth byte, written as 8, is at 71.
    EXPECT_EQ(static_cast<uint8_t*>(buffer->contents())[32 + 2 * 16 + 7], 8);
    EXPECT_FALSE(buffer->newTextureWithDescriptor(d, 200, 16)); // runs past the buffer
    EXPECT_FALSE(buffer->newTextureWithDescriptor(d, 32, 12));  // pitch not aligned
}

// Pitches whose products wrap to a small size in 64 bits are refused, not followed.
TEST_F(BlitTest, RefusesPitchesThatWrapPast64Bits)
{
    constexpr NSUInteger k2p60 = NSUInteger(1) << 60, k2p62 = NSUInteger(1) << 62,
                         k2p63 = NSUInteger(1) << 63;
    MTLStrong<MTLTexture> flat = Texture(MTLPixelFormatRGBA8Unorm, 4, 3); // 2 x 2^63 wraps to 0
    MTLTextureDescriptor d3 =
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Uint, 1, 1, false);
    d3.textureType = MTLTextureType3D;
    d3.depth = 5; // 4 x 2^62 wraps to 0
    MTLStrong<MTLTexture> volume = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(d3));
    MTLStrong<MTLBuffer> buffer = Buffer(4096);
    std::memset(buffer->contents(), 7, 4096);
    Blit(
        [&](MTLBlitCommandEncoder blit)
        {
            // Three rows 2^63 apart span 2 x 2^63 + 4 bytes, which wraps to 4 and would pass a
            // size test against 4096; the copy is refused and not logged.
            blit.copyFromTextureToBuffer(flat, 0, 0, {}, {1, 3, 1}, buffer, 0, k2p63, 0);
            // Five images 2^62 apart span 4 x 2^62 + 1 bytes, which wraps to 1.
            blit.copyFromBufferToTexture(buffer, 0, 1, k2p62, {1, 1, 5}, volume, 0, 0, {});
            blit.copyFromBufferToTexture(buffer, 0, 1, 1, {1, 1, 5}, volume, 0, 0,
                                         {}); // the same with a sane pitch
        });
    // Only the sane copy is logged; it moved buffer bytes 0 to 4, all 7, into the five planes.
    std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, MTLCommandKind::CopyBufferToTexture);
    uint8_t planes[5] = {};
    volume->getBytes(planes, 1, 1, MTLRegionMake3D(0, 0, 0, 1, 1, 5), 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(planes, planes + 5), std::vector<uint8_t>(5, 7));

    // A buffer texture of 17 rows at a pitch of 2^60 would span 16 x 2^60 + 4 bytes, which wraps to 4.
    MTLTextureDescriptor d =
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Unorm, 4, 17, false);
    EXPECT_FALSE(buffer->newTextureWithDescriptor(d, 0, k2p60));
    d.height = 1; // one row never steps by its pitch
    EXPECT_TRUE(MTLStrong<MTLTexture>::Adopt(buffer->newTextureWithDescriptor(d, 0, k2p60)));

    // CPU copies: rows of 2^63 and images of 2^62 are refused before a byte moves.
    uint8_t bytes[64] = {};
    // Each of these four calls adds one message, making messages 3 to 6.
    flat->replaceRegion(MTLRegionMake2D(0, 0, 1, 3), 0, bytes, k2p63);
    flat->getBytes(bytes, k2p63, MTLRegionMake2D(0, 0, 1, 3), 0);
    volume->replaceRegion(MTLRegionMake3D(0, 0, 0, 1, 1, 5), 0, 0, bytes, 1, k2p62);
    volume->getBytes(bytes, k2p62 * 2, 0, MTLRegionMake3D(0, 0, 0, 1, 1, 5), 0, 0); // default image of 2^63
    std::vector<std::string> messages = MTLTestControls::TakeValidationMessages(device);
    // Seven messages: the two refused blits, the 17-row buffer texture, and the four CPU calls;
    // message 2 names the buffer's end rather than the address space.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_NE(messages[0].find("copyFromTexture:toBuffer:"), std::string::npos);
    EXPECT_NE(messages[1].find("copyFromBuffer:toTexture:"), std::string::npos);
    EXPECT_NE(messages[2].find("runs past the end of its buffer"), std::string::npos);
    for (size_t i : {0, 1, 3, 4, 5, 6})
        EXPECT_NE(messages[i].find("past the address space"), std::string::npos) << messages[i];
}

TEST_F(BlitTest, CPUAccessChecksStorageAndRegions)
{
    MTLStrong<MTLTexture> priv = Texture(MTLPixelFormatRGBA8Unorm, 2, 2, 1, MTLResourceStorageModePrivate);
    // BC1 on 8x8 is 2x2 blocks of 4x4 texels at 8 bytes each, so one block row takes 8 bytes.
    MTLStrong<MTLTexture> shared = Texture(MTLPixelFormatBC1_RGBA, 8, 8);
    uint8_t bytes[64] = {};
    priv->getBytes(bytes, 8, MTLRegionMake2D(0, 0, 2, 2), 0);
    shared->replaceRegion(MTLRegionMake2D(2, 0, 4, 4), 0, bytes, 8); // not on a block boundary
    // x 4 + width 8 reaches 12, past the level's 8 texels.
    shared->replaceRegion(MTLRegionMake2D(4, 4, 8, 4), 0, bytes, 8); // past the edge
    // One aligned block inside the level is accepted, so only three messages are left.
    shared->replaceRegion(MTLRegionMake2D(4, 4, 4, 4), 0, bytes, 8); // one whole block
    std::vector<std::string> messages = MTLTestControls::TakeValidationMessages(device);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("not reachable by the CPU"), std::string::npos);
    EXPECT_NE(messages[1].find("whole blocks"), std::string::npos);
    EXPECT_NE(messages[2].find("outside level"), std::string::npos);
    MTLStrong<MTLBuffer> privateBuffer = Buffer(16, MTLResourceStorageModePrivate);
    EXPECT_EQ(privateBuffer->contents(), nullptr);
}
} // namespace MTLBlitTests
