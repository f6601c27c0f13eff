/*
 * Checks command buffer ordering, handler timing, resource lifetimes, queue capacity, misuse
 * messages, null handles, several threads and fence logging. Tests pause and resume the GPU
 * through MTLTestControls, so buffers can be committed while nothing runs, and read back the
 * command log and validation messages. gpuIndex gives each executed buffer its place in execution
 * order, and several tests compare it. CommandBufferTest's TearDown requires that no validation
 * message is left, so a test that expects messages must take them itself.
 */
#include "MTLDeviceTest.h"
#include "MTLInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace MTLCommandBufferTests
{
class CommandBufferTest : public MTLDeviceTest
{
  protected:
    // Resumes the GPU before waiting for idle, so a test that paused it still drains.
    void TearDown() override
    {
        MTLTestControls::ResumeGPU();
        MTLTestControls::WaitUntilGPUIdle();
        EXPECT_TRUE(MTLTestControls::TakeValidationMessages(device).empty());
    }
};

TEST_F(CommandBufferTest, HandlersRunScheduledThenCompletedInCommitOrder)
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<MTLCommandBuffer> buffers;
    // With the GPU paused, all five buffers are committed before any runs, so the handler order
    // shows commit order alone.
    MTLTestControls::PauseGPU();
    for (int i = 0; i < 5; i++)
    {
        MTLCommandBuffer buffer = queue->commandBuffer();
        buffer.addScheduledHandler([&, i](MTLCommandBuffer b) {
            // A scheduled handler runs before the status moves past Committed.
            EXPECT_EQ(b.status(), MTLCommandBufferStatusCommitted);
            std::lock_guard lock(mutex);
            events.push_back("S" + std::to_string(i));
        });
        buffer.addCompletedHandler([&, i](MTLCommandBuffer b) {
            // A completed handler runs while the status is still Scheduled; Completed is set only
            // after the handlers.
            EXPECT_EQ(b.status(), MTLCommandBufferStatusScheduled);
            std::lock_guard lock(mutex);
            events.push_back("C" + std::to_string(i));
        });
        buffers.push_back(buffer);
    }
    // Committed out of creation order: commit order is what counts.
    for (int i : {1, 0, 2, 4, 3})
        buffers[i].commit();
    EXPECT_EQ(buffers[0].status(), MTLCommandBufferStatusCommitted); // the GPU is paused
    MTLTestControls::ResumeGPU();
    // Buffer 3 is committed last, so once it completes every other buffer has finished and run its
    // handlers.
    buffers[3].waitUntilCompleted();
    // Each buffer's two handlers run before the next buffer's, in the commit order 1, 0, 2, 4, 3.
    EXPECT_EQ(events, (std::vector<std::string>{"S1", "C1", "S0", "C0", "S2", "C2", "S4", "C4", "S3", "C3"}));
    EXPECT_LT(buffers[1].gpuIndex(), buffers[0].gpuIndex());
}

TEST_F(CommandBufferTest, EnqueueOrderHoldsLaterCommitsBack)
{
    MTLCommandBuffer first = queue->commandBuffer(), second = queue->commandBuffer();
    // Enqueue fixes each buffer's place at that moment; committing later does not move it, so
    // second runs after first although second was committed first.
    first.enqueue();
    second.enqueue();
    second.commit();
    first.commit();
    // Waiting on second is enough because first runs before it.
    second.waitUntilCompleted();
    EXPECT_LT(first.gpuIndex(), second.gpuIndex());
}

TEST_F(CommandBufferTest, WaitUntilCompletedReturnsAfterTheHandlers)
{
    std::atomic<bool> handled{false};
    MTLCommandBuffer buffer = queue->commandBuffer();
    buffer.addCompletedHandler([&](MTLCommandBuffer) {
        // The sleep makes the handler finish well after the commit, so handled being true shows
        // that waitUntilCompleted waited for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handled = true;
    });
    buffer.commit();
    buffer.waitUntilScheduled();
    // GE, since the buffer may already have completed by the time status is read.
    EXPECT_GE(buffer.status(), MTLCommandBufferStatusScheduled);
    buffer.waitUntilCompleted();
    EXPECT_TRUE(handled);
    EXPECT_EQ(buffer.status(), MTLCommandBufferStatusCompleted);
}

TEST_F(CommandBufferTest, ResourceReleasedBeforeCommitLivesUntilCompletion)
{
    // Created with an owning reference and no MTLStrong, so the test can release it by hand.
    MTLBuffer scratch = device->newBufferWithLength(64, MTLResourceStorageModePrivate);
    MTLStrong<MTLBuffer> result = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(64, 0));
    MTLCommandBuffer buffer = queue->commandBuffer();
    MTLBlitCommandEncoder blit = buffer.blitCommandEncoder();
    blit.fillBuffer(scratch, {0, 64}, 0x5A);
    blit.copyFromBufferToBuffer(scratch, 0, result, 0, 64);
    blit.endEncoding();
    // The encoded fill and copy hold references of their own; subtracting the test's one reference
    // leaves the count the command buffer holds.
    int32_t held = scratch.retainCount() - 1; // the uncommitted command buffer's references
    EXPECT_GE(held, 1);
    // Drops the test's reference; only the command buffer's references keep the buffer alive now.
    scratch.release();
    EXPECT_EQ(scratch.retainCount(), held);
    MTLTestControls::PauseGPU();
    buffer.commit();
    // Commit keeps the same references while the paused GPU has not run the work.
    EXPECT_EQ(scratch.retainCount(), held);
    MTLTestControls::ResumeGPU();
    buffer.waitUntilCompleted();
    // The fill and the copy ran on the released buffer (the sanitizers would report a use after free).
    auto* bytes = static_cast<const uint8_t*>(result->contents());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), std::vector<uint8_t>(64, 0x5A));
}

TEST_F(CommandBufferTest, QueueWaitsForAFreeCommandBufferSlot)
{
    MTLStrong<MTLCommandQueue> small =
        MTLStrong<MTLCommandQueue>::Adopt(device->newCommandQueueWithMaxCommandBufferCount(1));
    MTLStrong<MTLCommandBuffer> first = small->commandBuffer();
    // The second request runs on another thread because it blocks while first holds the slot; the
    // thread has its own pool for what it creates.
    auto second = std::async(std::launch::async, [&] {
        MTLAutoreleasePool threadPool;
        return small->commandBuffer().status();
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    first->commit();
    // Committing first lets the waiting request through, and it returns a new buffer that is not
    // yet enqueued.
    EXPECT_EQ(second.get(), MTLCommandBufferStatusNotEnqueued);
}

TEST_F(CommandBufferTest, MisuseLeavesValidationMessages)
{
    MTLCommandBuffer buffer = queue->commandBuffer();
    MTLBlitCommandEncoder blit = buffer.blitCommandEncoder();
    buffer.commit(); // with the encoder still open: it is ended for us
    buffer.commit();
    // Adding a handler after commit is the third message; its text is not checked below.
    buffer.addCompletedHandler([](MTLCommandBuffer) {});
    // The commit already ended the encoder, so this is reported against the ended encoder.
    blit.fillBuffer(MTLBuffer(), {0, 1}, 0);
    buffer.waitUntilCompleted();
    // Taking the messages here keeps TearDown's empty check from failing.
    std::vector<std::string> messages = MTLTestControls::TakeValidationMessages(device);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_NE(messages[0].find("encoder is still open"), std::string::npos);
    EXPECT_NE(messages[1].find("already committed"), std::string::npos);
    EXPECT_NE(messages[3].find("encoder already ended"), std::string::npos);
}

TEST_F(CommandBufferTest, CallsOnNullHandlesDoNothing)
{
    MTLDevice noDevice;
    MTLCommandBuffer noBuffer;
    MTLRenderCommandEncoder noEncoder;
    MTLTexture noTexture;
    // Queries on null handles return false, zero, NotEnqueued or Invalid, and the void calls below
    // return without effect; TearDown's check shows they leave no message on the fixture's device.
    EXPECT_FALSE(noDevice.newBufferWithLength(16, 0));
    EXPECT_FALSE(noDevice.supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily1_v1));
    EXPECT_FALSE(noBuffer.renderCommandEncoderWithDescriptor(MTLRenderPassDescriptor()));
    EXPECT_EQ(noBuffer.status(), MTLCommandBufferStatusNotEnqueued);
    noBuffer.commit();
    noBuffer.waitUntilCompleted();
    noEncoder.setRenderPipelineState(MTLRenderPipelineState());
    noEncoder.drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    noEncoder.endEncoding();
    EXPECT_EQ(noTexture.width(), 0u);
    EXPECT_EQ(noTexture.pixelFormat(), MTLPixelFormatInvalid);
    EXPECT_EQ(noTexture.retainCount(), 0);
    noTexture.release();
}

// Several threads encode and commit into one queue while the GPU runs: every buffer completes once, handlers
// run in execution order, and the bytes of each thread's work are right.
TEST_F(CommandBufferTest, StressSeveralCommittingThreads)
{
    // Fill values t x 50 + i % 50 stay below 200 and fall in a separate range for each thread, so
    // each target shows only its own thread's last value.
    constexpr int kThreads = 4, kBuffersPerThread = 150;
    std::mutex mutex;
    std::vector<uint64_t> completedOrder;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            // Each worker has its own pool, and a nested pool per iteration scopes what that
            // iteration creates.
            MTLAutoreleasePool threadPool;
            MTLStrong<MTLBuffer> target = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(256, 0));
            // last keeps the final command buffer alive past its iteration's pool so the thread
            // can wait on it.
            MTLStrong<MTLCommandBuffer> last;
            for (int i = 0; i < kBuffersPerThread; i++)
            {
                MTLAutoreleasePool iterationPool;
                MTLCommandBuffer buffer = queue->commandBuffer();
                MTLBuffer scratch = device->newBufferWithLength(256, MTLResourceStorageModePrivate);
                MTLBlitCommandEncoder blit = buffer.blitCommandEncoder();
                blit.fillBuffer(scratch, {0, 256}, uint8_t(t * 50 + i % 50));
                blit.copyFromBufferToBuffer(scratch, 0, target, 0, 256);
                blit.endEncoding();
                // Released before commit; the command buffer's references keep the buffer alive
                // until the copy runs.
                scratch.release();
                buffer.addCompletedHandler([&](MTLCommandBuffer b) {
                    std::lock_guard lock(mutex);
                    completedOrder.push_back(b.gpuIndex());
                });
                buffer.commit();
                last = buffer;
            }
            // Waiting on the last buffer covers the thread's earlier ones, which run before it in
            // commit order; byte 255 then holds t x 50 + 149 % 50, which is t x 50 + 49.
            last->waitUntilCompleted();
            EXPECT_EQ(static_cast<const uint8_t*>(target->contents())[255],
                      uint8_t(t * 50 + (kBuffersPerThread - 1) % 50));
        });
    for (std::thread& thread : threads)
        thread.join();
    // Handlers for other threads' buffers may still be running; waiting for idle lets all 600
    // records in.
    MTLTestControls::WaitUntilGPUIdle();
    std::lock_guard lock(mutex);
    ASSERT_EQ(completedOrder.size(), size_t(kThreads * kBuffersPerThread));
    // Consecutive gpuIndex values show the handlers ran in execution order, with no buffer skipped
    // or recorded twice.
    for (size_t i = 1; i < completedOrder.size(); i++)
        ASSERT_EQ(completedOrder[i], completedOrder[i - 1] + 1);
}
} // namespace MTLCommandBufferTests

namespace MTLCommandBufferTests
{
TEST_F(CommandBufferTest, FencesAreLoggedWhereTheyAreEncoded)
{
    MTLStrong<MTLFence> fence = MTLStrong<MTLFence>::Adopt(device->newFence());
    MTLStrong<MTLBuffer> buffer = MTLStrong<MTLBuffer>::Adopt(device->newBufferWithLength(16, 0));
    MTLCommandBuffer commands = queue->commandBuffer();
    MTLBlitCommandEncoder blit = commands.blitCommandEncoder();
    blit.fillBuffer(buffer, NSRange{0, 16}, 1);
    blit.updateFence(fence);
    blit.endEncoding();
    MTLComputeCommandEncoder compute = commands.computeCommandEncoder();
    compute.waitForFence(fence);
    compute.endEncoding();
    commands.commit();
    commands.waitUntilCompleted();
    const std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(device);
    // Only the fill and the two fence commands are logged, in encoding order across both encoders;
    // ending an encoder adds no record.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, MTLCommandKind::FillBuffer);
    EXPECT_EQ(log[1].kind, MTLCommandKind::UpdateFence);
    EXPECT_EQ(log[2].kind, MTLCommandKind::WaitForFence);
    // The wait record's source is the fence's underlying object, reached through the MTLStrong and
    // then the handle.
    EXPECT_EQ(log[2].source, fence.get().get());
}
} // namespace MTLCommandBufferTests
