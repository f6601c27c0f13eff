/*
 * Tests the Metal backend's encoding layer on a test device. It covers conversions between engine
 * and Metal enums, the immediate encoder's draw gating and its command-buffer states, command
 * batches with their storage blocks and pool, and the ring-buffer task queue behind the threaded
 * encoder. Encoder tests create a command queue, record through an encoder, commit and wait, then
 * read the device's command log or the buffer contents. Batches come from a CMetalBatchPool, are
 * recorded between BeginRecording and EndRecording, and are replayed by EncodeAndDiscardBatch,
 * which hands them back to their pool. Task-queue tests post CountRun tasks and read the run count
 * only after StopWorker, by which point every posted task has run.
 */
#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalImmediateCommandEncoder.h"
#include "Metal/CMetalThreadedCommandEncoder.h"
#include "Metal/CMetalTypes.h"
#include "MetalTestDevice.h"

namespace MetalEncoderTests
{

TEST(MetalTypes, Conversions)
{
    // Blend 14 and Metal factor 10 must map to each other, which pins one fixed pair in both
    // directions.
    EXPECT_EQ(CMetalTypes::MTLBlendFactor(Vodir3D::Blend(14)), MTLBlendFactorSourceAlphaSaturated);
    EXPECT_EQ(CMetalTypes::K3DBlendFactor(MTLBlendFactor(10)), Vodir3D::Blend(14));
    EXPECT_EQ(CMetalTypes::MTLBlendFactor(Vodir3D::Blend::BlendColor), MTLBlendFactorBlendColor);
    // Round-trips all 19 engine blend values, so each must map to its own Metal factor and come
    // back unchanged.
    for (uint32_t blend = 0; blend <= 18; ++blend)
        EXPECT_EQ(CMetalTypes::K3DBlendFactor(CMetalTypes::MTLBlendFactor(Vodir3D::Blend(blend))),
                  Vodir3D::Blend(blend));
    // Bits 1 and 8 pass through as the same mask value 9 in both directions.
    EXPECT_EQ(CMetalTypes::MTLColorWriteMask(1 | 8), MTLColorWriteMask(9));
    EXPECT_EQ(CMetalTypes::K3DColorWriteMask(MTLColorWriteMask(9)), 9u);
    // Of 2 | 0x10 only the green bit survives; the 0x10 bit has no Metal counterpart and is
    // dropped.
    EXPECT_EQ(CMetalTypes::MTLColorWriteMask(2 | 0x10), MTLColorWriteMaskGreen);
    // An index type of None still yields a valid Metal type, the 16-bit one.
    EXPECT_EQ(CMetalTypes::MTLIndexType(Vodir3D::Index::None), MTLIndexTypeUInt16);
    EXPECT_EQ(CMetalTypes::MTLIndexType(Vodir3D::Index::UInt32), MTLIndexTypeUInt32);
    // A multisampled 2D array maps to a plain 2D array type.
    EXPECT_EQ(CMetalTypes::MTLTextureType(Vodir3D::ResourceType::Texture2DMSArray), MTLTextureType2DArray);
    // The rect is read as edges rather than as a size: a width of 110 − 10 = 100 and a height of
    // 220 − 20 = 200, with depth fixed to 0..1.
    const MTLViewport v = CMetalTypes::MTLViewport(Vodir3D::Rect{10, 20, 110, 220});
    EXPECT_EQ(v.originX, 10.0);
    EXPECT_EQ(v.originY, 20.0);
    EXPECT_EQ(v.width, 100.0);
    EXPECT_EQ(v.height, 200.0);
    EXPECT_EQ(v.znear, 0.0);
    EXPECT_EQ(v.zfar, 1.0);
}

// Future render pipeline whose wait only records that it happened and whose state is empty. It
// shows that the encoder waits on a future before judging whether draws may pass.
class FailedFuture : public CMetalFutureRenderPipelineState
{
  public:
    void EnsureCompleted() override { waited = true; }
    MTLRenderPipelineState GetMTLRenderPipelineState() const override { return MTLRenderPipelineState(); }
    bool waited = false;
};

class MetalEncoderTest : public MetalTestDevice::Fixture
{
  protected:
    // Compiles a trivial vertex and fragment pair from source and builds a pipeline for an RGBA8
    // colour attachment, matching the test targets. Errors are not collected, so a failure shows
    // up only as an empty state, which callers assert against.
    MTLStrong<MTLRenderPipelineState> Pipeline() const
    {
        MTLCompileOptions options;
        MTLStrong<MTLLibrary> library = MTLStrong<MTLLibrary>::Adopt(MTL().newLibraryWithSource(
            "vertex float4 vs(uint id [[vertex_id]]) { return 0; }\nfragment half4 fs() { return 1; }",
            options, nullptr));
        MTLRenderPipelineDescriptor d;
        d.vertexFunction = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("vs"));
        d.fragmentFunction = MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("fs"));
        d.colorAttachments[0].pixelFormat = MTLPixelFormatRGBA8Unorm;
        return MTLStrong<MTLRenderPipelineState>::Adopt(
            MTL().newRenderPipelineStateWithDescriptor(d, nullptr));
    }
};

// Trace of the gate: an empty state drops the 3-vertex draw, a valid one keeps the 6-vertex draw,
// and the failed future drops the 9-vertex draw. The valid state is then set again, but a null
// compute state drops the 12-vertex draw, so the log holds only {6}.
TEST_F(MetalEncoderTest, PipelineGateDropsDrawsWithoutAValidPipeline)
{
    ASSERT_NE(Create(), nullptr);
    MTLStrong<MTLCommandQueue> queue = MTLStrong<MTLCommandQueue>::Adopt(MTL().newCommandQueue());
    MTLStrong<MTLTexture> target = NewTexture(4, 4);
    MTLStrong<MTLRenderPipelineState> pipeline = Pipeline();
    ASSERT_TRUE(pipeline);
    MTLRenderPassDescriptor pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].storeAction = MTLStoreActionStore;

    CMetalImmediateCommandEncoder encoder(Metal());
    EXPECT_EQ(encoder.GetEncodingState(), IMetalCommandBufferEncoder::kStateNoBuffer);
    // After a buffer is assigned, beginning a render encoder moves the state to kStateRender, and
    // EndEncoding returns it to kStateBuffer.
    encoder.AssignCommandBuffer(queue->commandBuffer());
    IMetalRenderCommandEncoder* render = encoder.BeginRenderEncoder(pass);
    EXPECT_EQ(encoder.GetEncodingState(), IMetalCommandBufferEncoder::kStateRender);
    render->SetRenderPipelineState(MTLRenderPipelineState());
    render->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); // dropped
    render->SetRenderPipelineState(pipeline.get());
    render->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
    FailedFuture failed;
    render->SetRenderPipelineState(&failed);
    EXPECT_TRUE(failed.waited);
    render->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 9); // dropped
    render->SetRenderPipelineState(pipeline.get());
    encoder.SetComputePipelineState(MTLComputePipelineState()); // a null compute state gates draws too
    render->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 12);
    render->EndEncoding();
    EXPECT_EQ(encoder.GetEncodingState(), IMetalCommandBufferEncoder::kStateBuffer);
    encoder.CommitCommandBuffer();
    EXPECT_EQ(encoder.GetEncodingState(), IMetalCommandBufferEncoder::kStateNoBuffer);
    encoder.WaitUntilCompleted(); // still the committed buffer

    std::vector<NSUInteger> drawn;
    for (const MTLCommandRecord& record : TakeLog())
        if (record.kind == MTLCommandKind::Draw)
            drawn.push_back(record.vertexCount);
    EXPECT_EQ(drawn, std::vector<NSUInteger>{6});
    // Dropped draws must leave nothing for the device's validation to report.
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
}

// Storage blocks are sized to the command that opens them and are filled until the next command no
// longer fits. The 4096 inline bytes need 4128 bytes, so they get an 8 KiB block, and the next
// 32-byte command is appended after them.
TEST_F(MetalEncoderTest, BatchStorageBlocksAndPoolOrder)
{
    ASSERT_NE(Create(), nullptr);
    CMetalBatchPool pool;
    CMetalCommandBatch* batch = pool.AllocateBatch();
    EXPECT_EQ(batch->GetStatus(), CMetalCommandBatch::kAllocated);
    // Recording starts from buffer state, as if a command buffer were open with no encoder.
    batch->BeginRecording(IMetalCommandBufferEncoder::kStateBuffer);
    batch->SetBlendColor(1, 2, 3, 4); // a 1 KiB block for the first small command
    ASSERT_EQ(batch->GetBlocks().size(), 1u);
    EXPECT_EQ(batch->GetBlocks()[0]->GetCapacity(), 1024u);
    std::vector<uint8_t> bytes(4096, 7);
    batch->SetVertexBytes(bytes.data(), bytes.size(), 3); // 4128 bytes: an 8 KiB block
    ASSERT_EQ(batch->GetBlocks().size(), 2u);
    EXPECT_EQ(batch->GetBlocks()[1]->GetCapacity(), 8192u);
    EXPECT_EQ(batch->GetBlocks()[1]->bytesUsed, 4128);
    batch->SetStencilReferenceValue(5); // still fits the 8 KiB block
    EXPECT_EQ(batch->GetBlocks().size(), 2u);
    EXPECT_EQ(batch->GetBlocks()[1]->bytesUsed, 4128 + 32);
    batch->WaitUntilCompleted();
    batch->SetStageInRegionWithIndirectBuffer(MTLBuffer(), 0);
    batch->TextureBarrier();
    // Only the three state setters raised the count; the wait, the stage-in call with an empty
    // buffer and the barrier did not.
    EXPECT_EQ(batch->GetCommandCount(), 3);
    batch->BeginRenderEncoder(MTLRenderPassDescriptor::renderPassDescriptor());
    // Beginning a render encoder inside the batch sets the kind the batch ends in.
    EXPECT_EQ(batch->GetRecordedKind(), IMetalCommandBufferEncoder::kStateRender);
    batch->EndRecording();
    EXPECT_EQ(batch->GetStatus(), CMetalCommandBatch::kRecorded);

    // Recorded-nothing batches go back without replay; two come back last in, first out.
    CMetalCommandBatch* a = pool.AllocateBatch();
    CMetalCommandBatch* b = pool.AllocateBatch();
    pool.DiscardBatch(a);
    pool.DiscardBatch(b);
    EXPECT_EQ(pool.AllocateBatch(), b);
    EXPECT_EQ(pool.AllocateBatch(), a);
    // A freed block is reused for the next request of its size.
    CMetalBatchStorageBlock* block = pool.AllocateStorageBlock(5000);
    EXPECT_EQ(block->GetCapacity(), 8192u);
    pool.DiscardStorageBlock(block);
    EXPECT_EQ(pool.AllocateStorageBlock(8192), block);
    pool.DiscardStorageBlock(block);
    // A request above the cap is served with the largest block size, 1 << 28, not the requested 1
    // << 30.
    CMetalBatchStorageBlock* largest = pool.AllocateStorageBlock(1u << 30);
    EXPECT_EQ(largest->GetCapacity(), 1u << 28);
    // What is still out is not the pool's: hand it back before the pool goes (the replay, on an encoder
    // without a command buffer, sends nothing).
    pool.DiscardStorageBlock(largest);
    for (CMetalCommandBatch* out : {a, b})
        pool.DiscardBatch(out);
    CMetalImmediateCommandEncoder encoder(Metal());
    // Replay on an encoder with no command buffer sends nothing, but it still returns the batch,
    // so the next allocation yields it.
    encoder.EncodeAndDiscardBatch(batch);
    EXPECT_EQ(pool.AllocateBatch(), batch);
    pool.DiscardBatch(batch);
}

// Overlapping fills show replay order: the first fill sets bytes 0..15 to 1, and the second sets
// bytes 8..23 to 2. So byte 8 reads 2 only if the fills ran in recorded order, and byte 24 stays
// 0.
TEST_F(MetalEncoderTest, BatchReplaysInOrderAndReturnsToItsPool)
{
    ASSERT_NE(Create(), nullptr);
    MTLStrong<MTLCommandQueue> queue = MTLStrong<MTLCommandQueue>::Adopt(MTL().newCommandQueue());
    MTLStrong<MTLBuffer> buffer = NewBuffer(64);
    CMetalBatchPool pool;
    CMetalCommandBatch* batch = pool.AllocateBatch();
    batch->BeginRecording(IMetalCommandBufferEncoder::kStateBuffer);
    IMetalBlitCommandEncoder* blit = batch->BeginBlitEncoder();
    blit->FillBuffer(buffer, NSRange{0, 16}, 1);
    blit->FillBuffer(buffer, NSRange{8, 16}, 2);
    blit->EndEncoding();
    batch->EndRecording();
    EXPECT_GT(buffer->retainCount(), 1); // the batch holds the buffer

    CMetalImmediateCommandEncoder encoder(Metal());
    encoder.AssignCommandBuffer(queue->commandBuffer());
    encoder.EncodeAndDiscardBatch(batch);
    // Replay empties the batch and frees it, and leaves the encoder with its buffer open and no
    // blit encoder.
    EXPECT_EQ(batch->GetCommandCount(), 0);
    EXPECT_EQ(batch->GetStatus(), CMetalCommandBatch::kFree);
    EXPECT_EQ(encoder.GetEncodingState(), IMetalCommandBufferEncoder::kStateBuffer);
    encoder.CommitCommandBuffer();
    encoder.WaitUntilCompleted();
    const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[23], 2);
    EXPECT_EQ(bytes[24], 0);
    EXPECT_EQ(pool.AllocateBatch(), batch);
    pool.DiscardBatch(batch);
}

// A task queue owner that counts what ran.
struct CountingOwner
{
    // Atomic because tasks run on the worker thread while the test thread reads the count.
    std::atomic<int> runs{0};
};

using CountingQueue = CTaskQueue<CountingOwner>;

// Returning kTaskDone lets the queue retire the task's slot.
int32_t CountRun(CountingOwner& owner, CountingQueue::CTaskConsumer&)
{
    owner.runs++;
    return CountingQueue::kTaskDone;
}

// ASSERT_NE here returns only from Post. With wake false the post leaves a sleeping worker asleep.
void Post(CountingQueue& queue, uint32_t bytes, bool wake)
{
    CountingQueue::Task* task = queue.AllocateTask(CountingQueue::CTaskAllocator{bytes});
    ASSERT_NE(task, nullptr);
    task->execute = &CountRun;
    queue.PostTask(wake);
}

// The expectations fit rounding up to a power of two within 8192..0x20000000. For example, 100000
// becomes 131072, 0x10000001 becomes 0x20000000, and 0x30000000 is capped at 0x20000000.
TEST(MetalTaskQueue, RingSizes)
{
    EXPECT_EQ(CountingQueue::RingSizeFor(0x2000000), 0x2000000u);
    EXPECT_EQ(CountingQueue::RingSizeFor(100000), 131072u);
    EXPECT_EQ(CountingQueue::RingSizeFor(0x10000001), 0x20000000u);
    EXPECT_EQ(CountingQueue::RingSizeFor(0x30000000), 0x20000000u);
    // Too small for the largest inline-bytes task: raised to a ring that always holds one.
    EXPECT_EQ(CountingQueue::RingSizeFor(0), 8192u);
    EXPECT_EQ(CountingQueue::RingSizeFor(64), 8192u);
    CountingOwner owner;
    auto queue = std::make_unique<CountingQueue>(owner, 100000, 0, "CTaskQueue");
    EXPECT_EQ(queue->GetRingSize(), 131072u);
    // The queue object is 64-byte aligned even though it comes from make_unique.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue.get()) % 64, 0u);
    // A task the ring can never hold is refused rather than waited for.
    EXPECT_EQ(queue->AllocateTask(CountingQueue::CTaskAllocator{131072}), nullptr);
    queue->StopWorker();
}

// The first task fills all but the last 64 bytes. Once it retires, a 100-byte request, rounded to
// 128, cannot fit in the 64 left, so a filler takes them and the task starts at 0, leaving the
// write position at 128.
TEST(MetalTaskQueue, TasksDoNotWrapTheRing)
{
    CountingOwner owner;
    auto queue = std::make_unique<CountingQueue>(owner, 8192, 0, "CTaskQueue");
    Post(*queue, 8192 - 64, true);
    while (queue->GetRetirePosition() != 8192 - 64) // bounded by the worker's 4 ms naps
        sched_yield();
    // 64 bytes before the end: a 128-byte task is preceded by a filler and lands at 0.
    CountingQueue::Task* task = queue->AllocateTask(CountingQueue::CTaskAllocator{100});
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(task), queue->GetRing());
    EXPECT_EQ(task->size, 128);
    task->execute = &CountRun;
    queue->PostTask(true);
    EXPECT_EQ(queue->GetWritePosition(), 128);
    queue->StopWorker();
    EXPECT_EQ(owner.runs.load(), 2); // the filler counts nothing
}

// 400 posts of 64 bytes come to 25600 bytes, over three times the 8192-byte ring, so the producer
// must wait for space.
TEST(MetalTaskQueue, FillingTheRingStartsTheWorker)
{
    // No post wakes the worker: only the producer's wait for space can start it.
    CountingOwner owner;
    auto queue = std::make_unique<CountingQueue>(owner, 8192, 0, "CTaskQueue");
    for (int i = 0; i < 400; ++i)
        Post(*queue, 64, false);
    EXPECT_TRUE(queue->IsStarted());
    queue->StopWorker();
    EXPECT_EQ(owner.runs.load(), 400);
}

// A threaded encoder whose command buffer is never committed must still run and retire its queued
// tasks when it is destroyed.
TEST_F(MetalEncoderTest, NeverCommittedThreadedEncoderRunsItsTasksWhenDestroyed)
{
    ASSERT_NE(Create(), nullptr);
    MTLStrong<MTLCommandQueue> queue = MTLStrong<MTLCommandQueue>::Adopt(MTL().newCommandQueue());
    MTLStrong<MTLBuffer> buffer = NewBuffer(64);
    auto encoder = std::make_unique<CMetalThreadedCommandEncoder>(1u << 16, Metal());
    {
        MTLAutoreleasePool scope;
        // The scope drains right away, so only the encoder is left holding the command buffer.
        encoder->AssignCommandBuffer(queue->commandBuffer());
    }
    IMetalBlitCommandEncoder* blit = encoder->BeginBlitEncoder();
    EXPECT_EQ(encoder->GetEncodingState(), IMetalCommandBufferEncoder::kStateBlit);
    blit->FillBuffer(buffer, NSRange{0, 8}, 9);
    blit->EndEncoding();
    EXPECT_FALSE(encoder->GetTaskQueue().IsStarted()); // nothing woke it
    EXPECT_GT(buffer->retainCount(), 1);
    // Destruction drains the task queue even though the worker was never started.
    encoder.reset();
    // The tasks ran and gave their references up; the uncommitted buffer went with the worker's pool.
    EXPECT_EQ(buffer->retainCount(), 1);
    EXPECT_TRUE(MTLTestControls::TakeValidationMessages(MTL()).empty());
}

// Ring slots are whole multiples of 64 bytes: 72 bytes take 128, and a viewport takes exactly 64.
TEST_F(MetalEncoderTest, InlineBytesTakeTheirSlotSize)
{
    ASSERT_NE(Create(), nullptr);
    // 8192 is the smallest ring RingSizeFor gives.
    CMetalThreadedCommandEncoder encoder(8192, Metal());
    std::vector<uint8_t> bytes(40, 1);
    encoder.SetVertexBytes(bytes.data(), bytes.size(), 0); // 72 bytes: one 128-byte slot
    EXPECT_EQ(encoder.GetTaskQueue().GetWritePosition(), 128);
    encoder.SetViewport(MTLViewport{}); // 64 bytes
    EXPECT_EQ(encoder.GetTaskQueue().GetWritePosition(), 192);
    std::vector<uint8_t> huge(8192, 1);
    encoder.SetVertexBytes(huge.data(), huge.size(), 0); // never fits this ring: not recorded
    // The oversized call is refused without waiting and leaves the write position where it was.
    EXPECT_EQ(encoder.GetTaskQueue().GetWritePosition(), 192);
}
} // namespace MetalEncoderTests
