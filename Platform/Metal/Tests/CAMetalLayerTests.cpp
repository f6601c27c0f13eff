/*
 * Tests the layer's drawables against a device: which textures they hand out and with what format,
 * size and usage, which drawable sizes are refused, and how a committed command buffer presents
 * its drawable only once the GPU side has run it. A last test checks how capture scopes and the
 * shared capture manager count calls. Before each test the fixture resets the test controls and
 * takes the device's command log and validation messages, so counts such as the two validation
 * messages belong to that test alone.
 */
#include "MTLTestControls.h"
#include "Metal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace CAMetalLayerTests
{
class LayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Called again in TearDown, so a control a test changes, such as the drawable availability
        // turned off below, is set back before the next test.
        MTLTestControls::Reset();
        device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
        // Taking the log and messages here empties them, so later checks see only what the test
        // itself causes.
        MTLTestControls::TakeCommandLog(device);
        MTLTestControls::TakeValidationMessages(device);
        layer = MTLStrong<CAMetalLayer>::Adopt(CAMetalLayer::newLayer());
        layer->setDevice(device);
        layer->setPixelFormat(MTLPixelFormatBGRA8Unorm_sRGB);
        layer->setDrawableSize({8, 4});
    }
    void TearDown() override { MTLTestControls::Reset(); }

    // Declared first, so it is destroyed last, after the layer and the device.
    MTLAutoreleasePool pool;
    MTLStrong<MTLDevice> device;
    MTLStrong<CAMetalLayer> layer;
};

TEST_F(LayerTest, DrawablesHandOutTheLayersTextures)
{
    std::set<const void*> textures;
    // Six requests against a ring of three textures, so each texture comes back twice; framePool
    // ends with each iteration, like a frame.
    for (int i = 0; i < 6; i++)
    {
        MTLAutoreleasePool framePool;
        CAMetalDrawable drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        MTLTexture texture = drawable.texture();
        EXPECT_EQ(texture.pixelFormat(), MTLPixelFormatBGRA8Unorm_sRGB);
        EXPECT_EQ(texture.width(), 8u);
        EXPECT_EQ(texture.height(), 4u);
        EXPECT_TRUE(texture.usage() & MTLTextureUsageRenderTarget);
        textures.insert(texture.get());
    }
    EXPECT_EQ(textures.size(), 3u); // a ring of maximumDrawableCount textures

    // After a resize, the next drawable's texture takes the new size.
    layer->setDrawableSize({16, 16});
    CAMetalDrawable resized = layer->nextDrawable();
    EXPECT_EQ(resized.texture().width(), 16u);
    // With availability turned off, nextDrawable returns an empty drawable that tests false.
    MTLTestControls::SetNextDrawableAvailable(false);
    EXPECT_FALSE(layer->nextDrawable());
}

TEST_F(LayerTest, SizesWithoutAWholePixelCountGiveNoDrawable)
{
    // Each size fails for its own reason: 1e30 and 20000 are whole numbers but too large, -1 is
    // negative, NaN is no number, and 0.5 gives less than one whole pixel.
    for (MTLDrawableSize size : {MTLDrawableSize{1e30, 4}, MTLDrawableSize{8, -1}, MTLDrawableSize{NAN, 4},
                                 MTLDrawableSize{20000, 4}, MTLDrawableSize{0.5, 4}})
    {
        layer->setDrawableSize(size);
        EXPECT_FALSE(layer->nextDrawable()) << size.width << "x" << size.height;
    }
    // The sizes above any device's limit were refused by the texture check.
    EXPECT_EQ(MTLTestControls::TakeValidationMessages(device).size(), 2u);
    // 8.75 yields a width of 8, so fractional sizes are cut down, not rounded.
    layer->setDrawableSize({8.75, 4});
    CAMetalDrawable drawable = layer->nextDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(drawable.texture().width(), 8u);
}

TEST_F(LayerTest, CommandBufferPresentsItsDrawableWhenItRuns)
{
    MTLStrong<MTLCommandQueue> queue = MTLStrong<MTLCommandQueue>::Adopt(device->newCommandQueue());
    CAMetalDrawable drawable = layer->nextDrawable();
    MTLCommandBuffer buffer = queue->commandBuffer();
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable.texture();
    pass.colorAttachments[0].loadAction = MTLLoadActionClear;
    buffer.renderCommandEncoderWithDescriptor(pass).endEncoding();
    buffer.presentDrawableAfterMinimumDuration(drawable, 0.25);
    // Pausing before the commit lets the test see the drawable still unpresented after commit
    // returns.
    MTLTestControls::PauseGPU();
    buffer.commit();
    EXPECT_EQ(layer->presentedCount(), 0u);
    MTLTestControls::ResumeGPU();
    buffer.waitUntilCompleted();
    EXPECT_EQ(layer->presentedCount(), 1u);
    EXPECT_EQ(layer->lastPresentedTexture(), drawable.texture());
    EXPECT_EQ(drawable.presentedMinimumDuration(), 0.25);
    // A drawable that has already been presented does not raise the count again.
    drawable.present(); // a drawable is presented once
    EXPECT_EQ(layer->presentedCount(), 1u);
}

TEST_F(LayerTest, CaptureScopesCountWhatTheyAreAskedToDo)
{
    MTLCaptureManager manager = MTLCaptureManager::sharedCaptureManager();
    MTLStrong<MTLCaptureScope> scope = MTLStrong<MTLCaptureScope>::Adopt(manager.newCaptureScopeWithDevice(device));
    scope->setLabel("Vodir3D default device capture scope");
    manager.setDefaultCaptureScope(scope);
    EXPECT_EQ(manager.defaultCaptureScope(), scope.get());
    scope->beginScope();
    scope->endScope();
    scope->beginScope();
    // Read before starting, so the check below measures the increase rather than a total that
    // earlier tests on the shared manager may have raised.
    uint64_t captures = manager.captureCount();
    manager.startCaptureWithScope(scope);
    EXPECT_TRUE(manager.isCapturing());
    EXPECT_EQ(manager.captureCount(), captures + 1);
    EXPECT_EQ(manager.lastCaptureScope(), scope.get());
    manager.stopCapture();
    EXPECT_FALSE(manager.lastCaptureScope());
    // Two begins but only one end: the scope is left open when the capture starts.
    EXPECT_EQ(scope->beginScopeCount(), 2u);
    EXPECT_EQ(scope->endScopeCount(), 1u);
    // The manager is shared, so clearing its default scope keeps this test's scope from outliving
    // the test.
    manager.setDefaultCaptureScope(MTLCaptureScope());
}
} // namespace CAMetalLayerTests
