/*
 * Compares the command streams of the immediate and threaded command encoders. Each scenario runs
 * once for each configuration, and the recorded log is reduced to kind, relative command-buffer
 * number and size; both reductions must match a fixed list. GPU results are also read back, so the
 * work must come out correct, and any validation message fails the test. Further tests check how
 * threaded encoders are handed out, and run a long frame loop with completion callbacks, frame
 * advancing and waits.
 */
#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalThreadedCommandEncoder.h"
#include "MetalTestDevice.h"

#include <tuple>

namespace MetalPassTests
{
// What a comparison of two runs keeps of a log record: objects differ between runs, buffer numbers are
// relative to the run's first.
using Entry = std::tuple<MTLCommandKind, uint64_t, NSUInteger>;

class MetalPassTest : public MetalTestDevice::Fixture
{
  protected:
    // Command-buffer indices are made relative to the first record, so records in buffers 5 and 6
    // give 0 and 1; callers take entries only after recording work, since the first record sets
    // the base.
    std::vector<Entry> Entries()
    {
        std::vector<Entry> entries;
        const std::vector<MTLCommandRecord> log = TakeLog();
        for (const MTLCommandRecord& record : log)
            entries.emplace_back(record.kind, record.commandBufferIndex - log.front().commandBufferIndex,
                                 record.size);
        return entries;
    }

    // One colour attachment is cleared to (1, 0, 0.5, 1) and stored so the result can be read
    // back; the 0.5 becomes about 128 in an 8-bit channel.
    MTLRenderPassDescriptor ClearPass(MTLTexture target) const
    {
        MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = MTLLoadActionClear;
        pass.colorAttachments[0].clearColor = MTLClearColorMake(1, 0, 0.5, 1);
        pass.colorAttachments[0].storeAction = MTLStoreActionStore;
        return pass;
    }

    // A blit pass (fill a buffer, copy it into a texture) and a dummy pass clearing a target, each in a
    // command buffer of its own; returns the log and checks the bytes.
    std::vector<Entry> BlitAndClear(const Vodir3DConfig& config)
    {
        EXPECT_NE(Create(config), nullptr);
        CMetalCommandQueue& queue = Queue();
        // The device's own upload at creation (its dummy constant buffer) stays out of the comparison.
        queue.Flush(true, false, false);
        TakeLog();
        MTLStrong<MTLBuffer> buffer = NewBuffer(64);
        MTLStrong<MTLTexture> texture = NewTexture(4, 4);
        MTLStrong<MTLTexture> target = NewTexture(4, 4);
        IMetalBlitCommandEncoder* blit = queue.GetBlitEncoder();
        blit->FillBuffer(buffer, NSRange{0, 64}, 0x5A);
        // Copies rows of 16 bytes out of a 64-byte buffer: four 4-byte texels per row and four
        // rows, matching the 4 x 4 texture.
        blit->CopyFromBufferToTexture(buffer, 0, 16, 64, MTLSize{4, 4, 1}, texture, 0, 0, MTLOrigin{});
        // Committing here puts the blit and the dummy pass into separate command buffers, which is
        // why the expected render pass sits in buffer 1.
        queue.CommitOpenCommandBuffer(false, false, true);
        MTLRenderPassDescriptor pass = ClearPass(target);
        queue.BeginDummyPass(pass);
        queue.OnDummyPass(false);
        queue.EndEncoding(false);
        EXPECT_TRUE(queue.Flush(true, false, false));

        // Every byte must hold the fill value 0x5A, which shows that the copy ran after the fill.
        EXPECT_EQ(Texels(texture), std::vector<uint8_t>(64, 0x5A));
        const std::vector<uint8_t> texels = Texels(target);
        // Each texel must match the clear colour, with the 0.5 blue channel allowed to land on
        // 127, 128 or 129.
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            EXPECT_EQ(texels[i], 255);
            EXPECT_EQ(texels[i + 1], 0);
            EXPECT_NEAR(texels[i + 2], 128, 1);
            EXPECT_EQ(texels[i + 3], 255);
        }
        EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
        std::vector<Entry> entries = Entries();
        // Resetting the device lets the same fixture create the next configuration.
        device.reset();
        return entries;
    }

    // A batched render pass whose blit stage fills a buffer.
    std::vector<Entry> BatchedPass(const Vodir3DConfig& config)
    {
        EXPECT_NE(Create(config), nullptr);
        CMetalCommandQueue& queue = Queue();
        // The device's own upload at creation (its dummy constant buffer) stays out of the comparison.
        queue.Flush(true, false, false);
        TakeLog();
        MTLStrong<MTLBuffer> buffer = NewBuffer(64);
        MTLStrong<MTLTexture> target = NewTexture(4, 4);
        MTLRenderPassDescriptor pass = ClearPass(target);
        // Opens a batched render pass; GetBlitEncoder then returns the pass's blit stage instead
        // of a standalone blit encoder, as the GetPassKind check confirms.
        IMetalRenderCommandEncoder* render = queue.BeginBatchedRenderPass(pass);
        render->SetCullMode(MTLCullModeBack);
        IMetalBlitCommandEncoder* blit = queue.GetBlitEncoder();
        EXPECT_NE(blit, nullptr); // the blit stage batch
        EXPECT_EQ(queue.GetPassKind(), CMetalCommandQueue::kPassBatchedRender);
        blit->FillBuffer(buffer, NSRange{0, 64}, 7);
        queue.EndEncoding(false);
        EXPECT_TRUE(queue.Flush(true, false, false));
        // Byte 63 is the last one of the 64-byte fill.
        EXPECT_EQ(static_cast<const uint8_t*>(buffer->contents())[63], 7);
        EXPECT_EQ(Texels(target)[0], 255);
        EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
        std::vector<Entry> entries = Entries();
        device.reset();
        return entries;
    }
};

TEST_F(MetalPassTest, ImmediateAndThreadedEncodersProduceTheSameWork)
{
    const std::vector<Entry> immediate = BlitAndClear(Config());
    const std::vector<Entry> expected = {
        {MTLCommandKind::FillBuffer, 0, 64},
        {MTLCommandKind::CopyBufferToTexture, 0, 0},
        {MTLCommandKind::RenderPass, 1, 0},
    };
    EXPECT_EQ(immediate, expected);
    EXPECT_EQ(BlitAndClear(ThreadedConfig()), expected);
}

TEST_F(MetalPassTest, BatchedPassRunsItsBlitStageFirstBehindTheFence)
{
    // The blit stage's fill is encoded first and updates a fence, and the render pass waits on
    // that fence; everything stays in command buffer 0.
    const std::vector<Entry> expected = {
        {MTLCommandKind::FillBuffer, 0, 64}, {MTLCommandKind::UpdateFence, 0, 0},
        {MTLCommandKind::RenderPass, 0, 0},  {MTLCommandKind::WaitForFence, 0, 0},
        {MTLCommandKind::UpdateFence, 0, 0},
    };
    EXPECT_EQ(BatchedPass(Config()), expected);
    EXPECT_EQ(BatchedPass(ThreadedConfig()), expected);
}

TEST_F(MetalPassTest, ThreadedEncodersTakeBuffersInTurn)
{
    ASSERT_NE(Create(ThreadedConfig()), nullptr);
    CMetalCommandQueue& queue = Queue();
    // The threaded configuration gives two encoders, and each commit moves the current encoder on,
    // so i = 0 to 3 gets encoders 0, 1, 0, 1.
    ASSERT_EQ(queue.GetEncoderCount(), 2u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(queue.GetCurrentEncoder(), queue.GetEncoder(i % 2)) << i;
        queue.CommitOpenCommandBuffer(false, false, true);
    }
    // One threaded encoder when no count is given; one immediate encoder with the explicit-API flag.
    device.reset();
    Vodir3DConfig config = ThreadedConfig();
    config.SetOption<K3DConfig::Mtl::NumEncoderThreads>(0);
    ASSERT_NE(Create(config), nullptr);
    EXPECT_EQ(Queue().GetEncoderCount(), 1u);
    EXPECT_NE(dynamic_cast<CMetalThreadedCommandEncoder*>(Queue().GetCurrentEncoder()), nullptr);
    device.reset();
    config.SetOption<K3DConfig::Core::ExplicitAPIFrontEnd>(true);
    ASSERT_NE(Create(config), nullptr);
    EXPECT_NE(dynamic_cast<CMetalImmediateCommandEncoder*>(Queue().GetCurrentEncoder()), nullptr);
}

// Run by hand under the tsan preset: encoders, their workers and the GPU thread at work together.
TEST_F(MetalPassTest, FrameLoopWithThreadedEncoders)
{
    Vodir3DConfig config = ThreadedConfig();
    config.SetOption<K3DConfig::Mtl::EnableCommandBufferBalancing>(true);
    ASSERT_NE(Create(config), nullptr);
    CMetalCommandQueue& queue = Queue();
    MTLStrong<MTLBuffer> buffer = NewBuffer(256);
    MTLStrong<MTLTexture> target = NewTexture(8, 8);
    uint64_t callbacks = 0;
    for (int frame = 0; frame < 40; ++frame)
    {
        IMetalBlitCommandEncoder* blit = queue.GetBlitEncoder();
        blit->FillBuffer(buffer, NSRange{0, 256}, uint8_t(frame));
        MTLRenderPassDescriptor pass = ClearPass(target);
        queue.BeginDummyPass(pass);
        queue.OnDummyPass(false);
        MTLRenderPassDescriptor batched = ClearPass(target);
        queue.BeginBatchedRenderPass(batched);
        queue.GetBlitEncoder()->FillBuffer(buffer, NSRange{0, 16}, uint8_t(frame + 1));
        queue.EndEncoding(true);
        // Registers one completion callback per frame; after the final flush all 40 must have run.
        queue.GetCompletedCallbacks().AddCallback(queue.GetCurrentCommandBufferId(),
                                                  [&callbacks] { ++callbacks; });
        // AdvanceFrame returns a command buffer id to wait for, and 0 means no wait; the wait
        // happens only after this frame's flush.
        const uint64_t wait = queue.AdvanceFrame();
        ASSERT_TRUE(queue.Flush(false, true, false));
        queue.UpdateLoadSpreadingState();
        if (wait != 0)
        {
            ASSERT_TRUE(queue.WaitForCmdIDCompletionInternal(wait));
        }
    }
    ASSERT_TRUE(queue.Flush(true, false, false));
    EXPECT_EQ(callbacks, 40u);
    // Byte 0 gets the batched fill of the last frame, frame + 1 = 40, while byte 255 gets only the
    // whole-buffer fill, frame = 39. So within a frame, the batched fill must land after the first
    // fill.
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->contents())[0], 40);
    EXPECT_EQ(static_cast<const uint8_t*>(buffer->contents())[255], 39);
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
}
} // namespace MetalPassTests
