/*
 * Drives the device's Metal command queue: one command buffer is open at a time under the id
 * mCurrentId, passes are opened and ended on it through the current command-buffer encoder, and
 * each commit attaches scheduled and completed handlers before the next id is opened on the next
 * encoder in turn. The handlers run on Metal's threads and advance ProgressCounter values
 * (completed ids, scheduled ids, released staging bytes, released occlusion slots), and the device
 * thread blocks on these in WaitFor through one shared semaphore. Upload space comes from a
 * staging ring, and occlusion counters come from a visibility buffer reused every
 * kOcclusionSlotCount slots. In both, what the open buffer takes is charged to it and handed back
 * when it completes. Load spreading commits extra buffers mid-frame, and EndFrame keeps the CPU
 * within five frames of the GPU; Initialize must run before any commit or pass.
 */
#include "Metal/CMetalCommandQueue.h"

#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalCountingQuery.h"
#include "Metal/CMetalCaptureManager.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalImmediateCommandEncoder.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalResourceStorage.h"
#include "Metal/CMetalTexture.h"
#include "Metal/CMetalThreadedCommandEncoder.h"
#include "NTimeUtilities.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace
{
// Description of a staging buffer of `size` bytes, used both for the ring and for one-off
// oversized regions.
Vodir3DBufferDesc StagingDesc(uint64_t size)
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 2;
    desc.binding = 0;
    desc.usage = 7;
    desc.storageFlags = 0x4c;
    desc.bufferBinding = 7;
    desc.size = size;
    return desc;
}

// Description of the visibility-result buffer that occlusion queries write into.
Vodir3DBufferDesc VisibilityDesc()
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 1;
    desc.binding = 0;
    desc.usage = 8;
    desc.storageFlags = 0x4a;
    desc.bufferBinding = 6;
    // One 8-byte counter per slot: 2048 * 8 = 16384 bytes.
    desc.size = CMetalCommandQueue::kOcclusionSlotCount * 8;
    return desc;
}

constexpr uint32_t kMapWriteNoOverwrite = 6;

// Creates the buffer through CMetalBuffer and hands ownership back typed as CMetalDeviceBuffer; a
// null result from Create stays null, which callers check.
std::unique_ptr<CMetalDeviceBuffer> NewQueueBuffer(CMetalDevice& device, const Vodir3DBufferDesc& desc)
{
    std::unique_ptr<CMetalBuffer> buffer = CMetalBuffer::Create(device, desc, nullptr, true, "");
    return std::unique_ptr<CMetalDeviceBuffer>(static_cast<CMetalDeviceBuffer*>(buffer.release()));
}
// Stage passed to the fence waits and updates that order stage batches around a batched render
// pass.
constexpr uint32_t kStageVertex = MTLRenderStageVertex;
} // namespace

// Staging size is 2 to the configured power, capped at 2^31. Both the write cursor and the
// released counter start at that size, so released + size - cursor (the free space) starts as the
// whole ring.
CMetalCommandQueue::CMetalCommandQueue(CMetalDevice& device, OnlyCreatedByCMetalDevice)
    : mDevice(&device), mNoEnqueue(device.GetConfig().Get<K3DConfig::Core::ExplicitAPIFrontEnd>()),
      mMaxDrawsPerEncoder(device.GetConfig().Get<K3DConfig::Mtl::MaxDrawsPerEncoder>()),
      mStagingSize(1u << std::min<uint32_t>(
                       device.GetConfig().Get<K3DConfig::Mtl::SharedStagingBufferSizePower>(), 31)),
      mStagingWriteCursor(mStagingSize), mReleasedStaging(mStagingSize)
{
    const Vodir3DConfig& config = device.GetConfig();
    // Balancing needs enqueued command buffers, so it is off whenever mNoEnqueue is set.
    mBalancing = config.Get<K3DConfig::Mtl::EnableCommandBufferBalancing>() && !mNoEnqueue;
    // Target and maximum lengths are scaled by 0.001 before being compared with differences of
    // NTimeUtilities::GetTime.
    mTargetLength = config.Get<K3DConfig::Mtl::CommandBufferTargetLength>() * 0.001;
    mMaximumLength = config.Get<K3DConfig::Mtl::CommandBufferMaximumLength>() * 0.001;
    mPerFrameLimit = config.Get<K3DConfig::Mtl::CommandBufferPerFrameLimit>();
    mFrameStartTime = NTimeUtilities::GetTime();
    const uint32_t timeout = config.Get<K3DConfig::Mtl::CommandBufferTimeout>();
    // A timeout of 0 becomes -1, which WaitFor treats as waiting without a deadline.
    mWaitTimeout = timeout != 0 ? double(timeout) : -1.0;

    if (config.Get<K3DConfig::Mtl::UseThreadedEncoding>() && !mNoEnqueue)
    {
        // Threaded encoding always gets at least one encoder, even when the configured thread
        // count is 0.
        const uint32_t count = std::max<uint32_t>(config.Get<K3DConfig::Mtl::NumEncoderThreads>(), 1);
        for (uint32_t i = 0; i < count; ++i)
            mEncoders.push_back(std::make_unique<CMetalThreadedCommandEncoder>(
                config.Get<K3DConfig::Mtl::ThreadedEncodingQueueSize>(), device));
    }
    else
    {
        mEncoders.push_back(std::make_unique<CMetalImmediateCommandEncoder>(device));
    }
    // The first encoder takes command buffer 1 in Initialize; CommitOpenCommandBuffer rotates
    // through the rest.
    mCurrentEncoder = mEncoders.front().get();
}

CMetalCommandQueue::~CMetalCommandQueue()
{
    // Without a Metal queue Initialize never ran, so there is no open buffer to commit or wait
    // for.
    if (mQueue)
    {
        // The id is read before the commit, because committing increments mCurrentId; the commit
        // does not reopen, so nothing new is left open.
        const uint64_t last = mCurrentId;
        CommitOpenCommandBuffer(false, false, false);
        WaitFor(mCompletedIds, last);
        EndEncoding(true);
    }
    mGenericEncoder = nullptr;
    mRenderEncoder = nullptr;
    mBlitEncoder = nullptr;
    mComputeEncoder = nullptr;
    // The encoder must finish its pending work before the encoders are destroyed, which happens
    // last first.
    mCurrentEncoder->WaitUntilCompleted();
    while (!mEncoders.empty())
        mEncoders.pop_back();
    mStageFence = nullptr;
    mQueue = nullptr;
    mStagingBuffer.reset();
    mOversizedStagingBuffer.reset();
    mVisibilityBuffer.reset();
}

void CMetalCommandQueue::Initialize(MTLCommandQueue queue)
{
    mQueue = queue;
    // Command buffer 1 is created and enqueued here, and the callback rings are opened for the
    // same id, before any pass can start.
    MTLCommandBuffer buffer = mQueue->commandBuffer();
    if (!mNoEnqueue)
        buffer.enqueue();
    mCurrentEncoder->AssignCommandBuffer(buffer);
    mScheduledRing.Open(mCurrentId);
    mCompletedRing.Open(mCurrentId);
    mOpenTime = NTimeUtilities::GetTime();
    // The ring and visibility buffers need the device and are created after the queue exists.
    mStagingBuffer = NewQueueBuffer(*mDevice, StagingDesc(mStagingSize));
    mVisibilityBuffer = NewQueueBuffer(*mDevice, VisibilityDesc());
}

// Counters and waits.

void CMetalCommandQueue::Advance(ProgressCounter& counter, uint64_t amount)
{
    // value and wakeTarget start equal, and wakeTarget only moves when a waiter asks for a point
    // or a handler catches up with it. If the CAS from old succeeds, no waiter asked for anything
    // past old. Example: value 3, a waiter set wakeTarget to 5. Advancing to 4 finds target 5 > 4
    // and does not signal. Advancing to 5 finds target == reached and signals.
    const uint64_t old = counter.value.fetch_add(amount);
    const uint64_t reached = old + amount;
    uint64_t target = old;
    if (counter.wakeTarget.compare_exchange_strong(target, reached))
        return; // nobody waits
    for (;;)
    {
        // A target beyond reached is still pending; one exactly at reached has just been met and
        // gets its signal.
        if (target >= reached)
        {
            if (target == reached)
                mWaitSemaphore.Signal();
            return;
        }
        // A target below reached, but not equal to old, was set by a waiter and has already been
        // passed; moving it up to reached claims the single signal for it.
        if (counter.wakeTarget.compare_exchange_strong(target, reached))
        {
            mWaitSemaphore.Signal();
            return;
        }
    }
}

bool CMetalCommandQueue::WaitFor(ProgressCounter& counter, uint64_t target)
{
    // The deadline is fixed once, so repeated wakeups for other counters do not extend the total
    // wait.
    const double deadline = mWaitTimeout < 0.0 ? -1.0 : NTimeUtilities::GetTime() + mWaitTimeout;
    for (;;)
    {
        if (counter.value.load() >= target)
            return true;
        // Only the device thread waits: ask for exactly this point, replacing what an earlier wait asked.
        counter.wakeTarget.exchange(target);
        // A signal meant for another counter or point also ends a wait; the loop checks again.
        if (counter.value.load() >= target)
            return true;
        // With no timeout configured the wait only ends when the counter reaches the target.
        if (deadline < 0.0)
        {
            mWaitSemaphore.Wait();
            continue;
        }
        // Each wakeup waits only for the time still left, and the call returns false once the
        // deadline has passed.
        const double left = deadline - NTimeUtilities::GetTime();
        if (left <= 0.0)
            return false;
        mWaitSemaphore.Wait(left);
    }
}

void CMetalCommandQueue::OnCompleted(uint32_t stagingBytes, uint32_t occlusionSlots)
{
    // Buffers complete in commit order, so the buffer finishing now is always the one after the
    // last completed id.
    const uint64_t id = mCompletedIds.value.load() + 1;
    mCompletedRing.Fire(id);
    // Staging bytes and occlusion slots charged to this buffer become reusable only now that the
    // GPU has finished with them.
    if (stagingBytes != 0)
        Advance(mReleasedStaging, stagingBytes);
    if (occlusionSlots != 0)
        Advance(mReleasedOcclusion, occlusionSlots);
    mDevice->OnCommandBufferCompleted(id);
    // When the id ends one of the five recorded frames, the slot reported is the first one after
    // mFrameIndex whose id is at or past it. Example: slots holding 10,12,14,16,18 with index 4
    // and id 12: slot 0 (10) is skipped, and slot 1 is reported.
    for (unsigned index = 0; index < 5; ++index)
    {
        if (mFrameIds[index] != id)
            continue;
        unsigned slot = mFrameIndex;
        for (unsigned step = 1; step <= 5; ++step)
        {
            const unsigned candidate = (mFrameIndex + step) % 5;
            if (mFrameIds[candidate] >= id)
            {
                slot = candidate;
                break;
            }
        }
        mAsyncReads.FrameCompleted(slot);
        break;
    }
    // Last: a waiter that sees the id complete may go on to tear the queue down.
    Advance(mCompletedIds, 1);
}

void CMetalCommandQueue::OnScheduled()
{
    // Scheduling is also in commit order, so the id is one past the last scheduled.
    const uint64_t id = mScheduledIds.value.load() + 1;
    mScheduledRing.Fire(id);
    Advance(mScheduledIds, 1);
}

// Commits.

void CMetalCommandQueue::CommitOpenCommandBuffer(bool frameBoundary, bool captureArgument, bool reopen)
{
    MTLAutoreleasePool pool;
    // The open buffer's staging and slot use are copied into the handler now, because the fields
    // are reset for the next buffer below.
    const uint32_t stagingBytes = mStagingConsumedByOpen;
    const uint32_t occlusionSlots = mOcclusionSlotsUsedByOpen;
    // Handlers must be attached before the commit; Metal does not accept them on a committed
    // command buffer.
    mCurrentEncoder->AddCompletedHandler([this, stagingBytes, occlusionSlots](MTLCommandBuffer)
                                         { OnCompleted(stagingBytes, occlusionSlots); });
    mCurrentEncoder->AddScheduledHandler([this](MTLCommandBuffer) { OnScheduled(); });
    // Passes end without balancing here, because balancing would call back into this commit.
    EndEncoding(false);
    mCurrentEncoder->CommitCommandBuffer();
    // Reading finished results here frees the queries before slot reuse catches up with them.
    ProcessOcclusionQueryResults();
    // The new id is opened in both callback rings and recorded as the current frame's latest id
    // before any caller can register for it.
    const uint64_t id = ++mCurrentId;
    mScheduledRing.Open(id);
    mCompletedRing.Open(id);
    mFrameIds[mFrameIndex] = id;
    mStagingConsumedByOpen = 0;
    mOcclusionSlotsUsedByOpen = 0;
    mBuffersThisFrame++;
    mOpenTime = NTimeUtilities::GetTime();
    if (frameBoundary && mDevice->GetCaptureManager() != nullptr)
        mDevice->GetCaptureManager()->AtFrameBoundary(captureArgument);
    // With reopen false (destruction), nothing is left open and mCurrentId names a buffer that
    // never exists.
    if (!reopen)
        return;
    // Encoders take buffers in turn, so a threaded encoder can still be encoding the previous
    // buffer while the next one fills.
    if (mEncoders.size() >= 2)
    {
        mEncoderIndex = (mEncoderIndex + 1) % uint32_t(mEncoders.size());
        mCurrentEncoder = mEncoders[mEncoderIndex].get();
    }
    OpenCommandBuffer();
    mDevice->OnCommandBufferOpened(id);
}

void CMetalCommandQueue::OpenCommandBuffer()
{
    MTLCommandBuffer buffer = mQueue->commandBuffer();
    if (!mNoEnqueue)
        buffer.enqueue();
    mCurrentEncoder->AssignCommandBuffer(buffer);
}

bool CMetalCommandQueue::Flush(bool wait, bool frameBoundary, bool captureArgument)
{
    // The open id is taken before committing so the wait covers exactly what the caller submitted.
    const uint64_t id = mCurrentId;
    CommitOpenCommandBuffer(frameBoundary, captureArgument, true);
    if (wait && mCompletedIds.value.load() < id)
        return WaitFor(mCompletedIds, id);
    return true;
}

bool CMetalCommandQueue::WaitForCmdIDCompletionInternal(uint64_t id)
{
    // An uncommitted command buffer never runs, so waiting on the open id without committing would
    // only end by timeout.
    if (id == mCurrentId)
        CommitOpenCommandBuffer(false, false, true);
    return WaitFor(mCompletedIds, id);
}

bool CMetalCommandQueue::WaitForCmdIDScheduledInternal(uint64_t id)
{
    if (id == mCurrentId)
        CommitOpenCommandBuffer(false, false, true);
    return WaitFor(mScheduledIds, id);
}

// Passes.

void CMetalCommandQueue::EndEncoding(bool allowBalancing)
{
    // Without an open pass there is nothing to end; it also does not count as an ended encoder.
    if (mPassKind == kPassNone)
        return;
    // Dummy passes share one base position and only bump offset 0 (see OnDummyPass); any other
    // pass, or an overflowed dummy count, moves the base by 0x100 and restarts offset 0.
    if (mPassKind != kPassDummy || mDummyPassOverflow)
    {
        mBaseAccessPosition += kPassPositionStep;
        mAccessOffsets[0] = 1;
    }
    if (mPassKind == kPassBatchedRender)
    {
        // Stage batches are checked before encoding, because encoding discards them; the fences
        // are only needed when some stage work exists.
        bool any = mBlitStageBatch->GetCommandCount() != 0;
        for (CMetalCommandBatch* batch : mComputeStageBatches)
            any = any || batch->GetCommandCount() != 0;
        // Replay order: blit stage batch, then the compute stage batches (each in its own encoder
        // chained on mStageFence), then the batch that opened the render encoder, then the
        // recorded draws.
        EncodeBlitStageBatch(mBlitStageBatch);
        mBlitStageBatch = nullptr;
        for (CMetalCommandBatch*& batch : mComputeStageBatches)
        {
            EncodeComputeStageBatch(batch);
            batch = nullptr;
        }
        mOpeningBatch->EndRecording();
        mCurrentEncoder->EncodeAndDiscardBatch(mOpeningBatch);
        mOpeningBatch = nullptr;
        // The render encoder waits at the vertex stage for the stage work and updates the fence
        // after the draws, so stage work of the next batched pass waits for this one.
        if (any)
            mCurrentEncoder->WaitForFence(mStageFence, MTLRenderStages(kStageVertex));
        mRenderBatch->EndRecording();
        mCurrentEncoder->EncodeAndDiscardBatch(mRenderBatch);
        mRenderBatch = nullptr;
        if (any)
            mCurrentEncoder->UpdateFence(mStageFence, MTLRenderStages(kStageVertex));
        // The render encoder was begun by the opening batch on the command-buffer encoder, so it
        // is ended there, not on the batch.
        static_cast<IMetalRenderCommandEncoder*>(mCurrentEncoder)->EndEncoding();
    }
    else
    {
        mGenericEncoder->EndEncoding();
    }
    mGenericEncoder = nullptr;
    mRenderEncoder = nullptr;
    mBlitEncoder = nullptr;
    mComputeEncoder = nullptr;
    mPassKind = kPassNone;
    commandCount = 0;
    // The threshold is the tag-6 position under the base that has just been set.
    mRenderPassThresholdPosition = mBaseAccessPosition + mAccessOffsets[6];
    mAccessOffsets[7] = 0x87;
    mDummyPassOverflow = false;
    hazardFlags = 0;
    passDescriptorChanged = 0;

    // Balancing commits and reopens mid-frame when the open buffer has taken enough encoders or
    // been open longer than the maximum length, up to the per-frame buffer limit.
    if (allowBalancing && mBalancing)
    {
        const bool due = mEncodersSinceUpdate >= mEncoderThreshold ||
                         NTimeUtilities::GetTime() > mOpenTime + mMaximumLength;
        if (due && mBuffersThisFrame < mPerFrameLimit)
        {
            CommitOpenCommandBuffer(false, false, true);
            // The next threshold is a share of last interval's encoders proportional to buffers
            // committed. Example: 100 encoders, 4 planned, 2 committed: 100 * 2 / 4 - 1 = 49. A
            // quotient of 0 wraps to ~0u, so the count never triggers.
            if (mPlannedBuffersPerFrame > mBuffersThisFrame)
                mEncoderThreshold =
                    uint32_t(uint64_t(mEncodersLastInterval) * mBuffersThisFrame / mPlannedBuffersPerFrame) -
                    1;
            else
                mEncoderThreshold = ~0u;
            // All open debug groups except one are counted as not yet sent on the new buffer.
            if (mDevice->HasMetalFeature(CMetalDevice::kFeatureDebugGroups))
                mDebugGroupsNotSent = mDebugGroups.empty() ? 0 : mDebugGroups.size() - 1;
        }
    }
    // Counted even with balancing off; UpdateLoadSpreadingState turns this into the next
    // interval's count.
    mEncodersSinceUpdate++;
    encodersEndedThisFrame++;
}

void CMetalCommandQueue::EncodeBlitStageBatch(CMetalCommandBatch* batch)
{
    batch->EndRecording();
    // An empty batch goes back to the pool without opening an encoder.
    if (batch->GetCommandCount() == 0)
    {
        mBatchPool.DiscardBatch(batch);
        return;
    }
    IMetalBlitCommandEncoder* blit = mCurrentEncoder->BeginBlitEncoder();
    // The first stage batch ever encoded creates the fence and has nothing to wait for; every
    // later one waits for the previous update.
    if (mStageFence)
        blit->BlitWaitForFence(mStageFence);
    else
        mStageFence = MTLStrong<MTLFence>::Adopt(mDevice->GetMTLDevice().newFence());
    mCurrentEncoder->EncodeAndDiscardBatch(batch);
    blit->BlitUpdateFence(mStageFence);
    blit->EndEncoding();
}

void CMetalCommandQueue::EncodeComputeStageBatch(CMetalCommandBatch* batch)
{
    batch->EndRecording();
    if (batch->GetCommandCount() == 0)
    {
        mBatchPool.DiscardBatch(batch);
        return;
    }
    IMetalComputeCommandEncoder* compute = mCurrentEncoder->BeginComputeEncoder(true);
    if (mStageFence)
        compute->ComputeWaitForFence(mStageFence);
    else
        mStageFence = MTLStrong<MTLFence>::Adopt(mDevice->GetMTLDevice().newFence());
    mCurrentEncoder->EncodeAndDiscardBatch(batch);
    compute->ComputeUpdateFence(mStageFence);
    compute->EndEncoding();
}

CMetalCommandBatch* CMetalCommandQueue::GetComputeStageBatch(unsigned index) const
{
    // Entries are non-null only between BeginBatchedRenderPass and the end of that pass.
    return index < 3 ? mComputeStageBatches[index] : nullptr;
}

IMetalRenderCommandEncoder* CMetalCommandQueue::BeginRenderEncoderPass(MTLRenderPassDescriptor& descriptor,
                                                                       PassKind kind)
{
    MTLAutoreleasePool pool;
    EndEncoding(true);
    // The visibility buffer is attached to every render pass, so offsets from
    // GetOcclusionQueryBufferOffset refer to it.
    descriptor.visibilityResultBuffer =
        mVisibilityBuffer ? mVisibilityBuffer->GetCurrentMTLBuffer() : MTLBuffer();
    // The previous pass was ended just above, and may have been balanced into a new buffer, so the
    // encoder opens on whichever buffer is open now.
    mRenderEncoder = mCurrentEncoder->BeginRenderEncoder(descriptor);
    mGenericEncoder = mRenderEncoder;
    mBlitEncoder = nullptr;
    mComputeEncoder = nullptr;
    mPassKind = kind;
    return mRenderEncoder;
}

IMetalRenderCommandEncoder* CMetalCommandQueue::BeginDummyPass(MTLRenderPassDescriptor& descriptor)
{
    return BeginRenderEncoderPass(descriptor, kPassDummy);
}

IMetalRenderCommandEncoder* CMetalCommandQueue::BeginRenderPass(MTLRenderPassDescriptor& descriptor)
{
    return BeginRenderEncoderPass(descriptor, kPassRender);
}

IMetalRenderCommandEncoder* CMetalCommandQueue::BeginBatchedRenderPass(MTLRenderPassDescriptor& descriptor)
{
    MTLAutoreleasePool pool;
    EndEncoding(true);
    descriptor.visibilityResultBuffer =
        mVisibilityBuffer ? mVisibilityBuffer->GetCurrentMTLBuffer() : MTLBuffer();
    // Six batches are taken from the pool: the opening batch, the render batch, three compute
    // stage batches and a blit stage batch; all are replayed in EndEncoding.
    mOpeningBatch = mBatchPool.AllocateBatch();
    mOpeningBatch->BeginRecording(IMetalCommandBufferEncoder::kStateBuffer);
    mRenderBatch = mBatchPool.AllocateBatch();
    mRenderBatch->BeginRecording(IMetalCommandBufferEncoder::kStateRender);
    for (CMetalCommandBatch*& batch : mComputeStageBatches)
    {
        batch = mBatchPool.AllocateBatch();
        batch->BeginRecording(IMetalCommandBufferEncoder::kStateCompute);
    }
    mBlitStageBatch = mBatchPool.AllocateBatch();
    mBlitStageBatch->BeginRecording(IMetalCommandBufferEncoder::kStateBlit);
    mOpeningBatch->BeginRenderEncoder(descriptor);
    // Draws are recorded into the render batch; the opening batch holds only the render encoder
    // start.
    mRenderEncoder = mRenderBatch;
    mGenericEncoder = static_cast<IMetalRenderCommandEncoder*>(mRenderBatch);
    // Blits requested during the pass go to the blit stage batch and are replayed before the
    // render encoder. No compute encoder is set; stage compute goes through GetComputeStageBatch.
    mBlitEncoder = mBlitStageBatch;
    mComputeEncoder = nullptr;
    mPassKind = kPassBatchedRender;
    return mRenderEncoder;
}

IMetalComputeCommandEncoder* CMetalCommandQueue::BeginComputePass()
{
    // A compute pass already open is reused; the balancing check only happens when a pass ends.
    if (mPassKind == kPassCompute)
        return mComputeEncoder;
    MTLAutoreleasePool pool;
    EndEncoding(true);
    mComputeEncoder = mCurrentEncoder->BeginComputeEncoder(false);
    mGenericEncoder = mComputeEncoder;
    mPassKind = kPassCompute;
    return mComputeEncoder;
}

void CMetalCommandQueue::EndPassForBlit()
{
    // A dummy count overflow, or hazardFlags 1 or 2 as set by the device, ends the current pass
    // before a blit.
    if (mDummyPassOverflow || hazardFlags == 1 || hazardFlags == 2)
        EndEncoding(true);
}

IMetalBlitCommandEncoder* CMetalCommandQueue::GetBlitEncoder()
{
    EndPassForBlit();
    // During a batched render pass this returns the blit stage batch, so the blit is encoded
    // before that pass's render encoder.
    if (mPassKind == kPassBlit || mPassKind == kPassBatchedRender)
        return mBlitEncoder;
    // As for render passes: what opening the pass autoreleases goes here, not in the caller's pool.
    MTLAutoreleasePool pool;
    EndEncoding(true);
    mBlitEncoder = mCurrentEncoder->BeginBlitEncoder();
    mGenericEncoder = mBlitEncoder;
    mPassKind = kPassBlit;
    return mBlitEncoder;
}

void CMetalCommandQueue::OnDummyPass(bool)
{
    // Counts dummy passes sharing one base position; once the count reaches 129, the value of tag
    // 1's offset, EndEncoding moves the base.
    if (++mAccessOffsets[0] >= 129)
        mDummyPassOverflow = true;
}

void CMetalCommandQueue::PresentDrawable(CAMetalDrawable drawable)
{
    mCurrentEncoder->PresentDrawable(drawable);
}

void CMetalCommandQueue::PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds)
{
    mCurrentEncoder->PresentDrawableAfterMinimumDuration(drawable, seconds);
}

// Load spreading.

bool CMetalCommandQueue::ShouldFlush() const
{
    // Same due test as EndEncoding's balancing, for callers to decide whether to flush now.
    return mBalancing &&
           (mEncodersSinceUpdate >= mEncoderThreshold ||
            NTimeUtilities::GetTime() > mOpenTime + mMaximumLength) &&
           mBuffersThisFrame < mPerFrameLimit;
}

void CMetalCommandQueue::UpdateLoadSpreadingState()
{
    mBuffersThisFrame = 0;
    mEncodersLastInterval = mEncodersSinceUpdate;
    const double elapsed = NTimeUtilities::GetTime() - mFrameStartTime;
    // Example: 0.020 elapsed since the frame start and a target of 0.008 give ceil(2.5) = 3
    // buffers, then clamped to the per-frame limit. A target of 0 or less plans the full limit.
    const double planned = mTargetLength > 0.0 ? std::ceil(elapsed / mTargetLength) : double(mPerFrameLimit);
    mPlannedBuffersPerFrame = uint32_t(std::clamp(planned, 0.0, double(mPerFrameLimit)));
    // Fewer than 2 planned buffers means no count-based split (~0u). Otherwise, for example, 90
    // encoders over 3 buffers gives 90 / 3 - 1 = 29.
    mEncoderThreshold =
        mPlannedBuffersPerFrame >= 2 ? mEncodersLastInterval / mPlannedBuffersPerFrame - 1 : ~0u;
    mEncodersSinceUpdate = 0;
    mFrameStartTime = NTimeUtilities::GetTime();
    mOpenTime = mFrameStartTime;
}

void CMetalCommandQueue::EnforceCommandBufferLimitsForDraw()
{
    // With every slot of the ring charged to the open buffer, the next slot would wait on this
    // buffer's own slots, which are released only after it is committed and completes.
    if (mOcclusionSlotsUsedByOpen == kOcclusionSlotCount && mActiveCountingQueries != 0)
        CommitOpenCommandBuffer(false, false, true);
}

void CMetalCommandQueue::DoGraphicsRateControl()
{
    CMetalDeviceBase::DoGraphicsRateControl();
}

uint64_t CMetalCommandQueue::AdvanceFrame()
{
    // The slot being entered still holds the id recorded five frames ago, which EndFrame waits
    // for. Slots start at 0, so the first five frames do not wait.
    mFrameIndex = (mFrameIndex + 1) % 5;
    return mFrameIds[mFrameIndex];
}

void CMetalCommandQueue::EndFrame(bool captureArgument)
{
    // The id is taken before the flush, which overwrites this slot with the newly opened id.
    const uint64_t id = AdvanceFrame();
    Flush(false, true, captureArgument);
    mAsyncReads.ProcessAsyncRead();
    // The wait is skipped when the old id has already completed; its result is not checked, so a
    // timed-out wait does not hold up the frame.
    if (mCompletedIds.value.load() < id)
        WaitForCmdIDCompletionInternal(id);
    drawsLastFrame = drawsThisFrame;
    drawsThisFrame = 0;
    mFrameStartTime = NTimeUtilities::GetTime();
    frameCounter++;
    encodersEndedThisFrame = 0;
}

void CMetalCommandQueue::CountDraw()
{
    drawsThisFrame++;
    commandCount++;
    // A limit of 0 means unlimited. The pass ends without balancing, and the next draw needs a new
    // pass.
    if (mMaxDrawsPerEncoder != 0 && commandCount >= mMaxDrawsPerEncoder)
        EndEncoding(false);
}

// Staging ring.

uint8_t* CMetalCommandQueue::GetStagingBufferRegion(uint32_t size, uint32_t alignment)
{
    // The oversized buffer replaces any earlier one. With the pending size set to 0, the copy
    // leaves the ring cursor and open-buffer charge unchanged.
    if (size > mStagingSize)
    {
        // Larger than the ring: a buffer of its own, the ring untouched.
        mOversizedStagingBuffer = NewQueueBuffer(*mDevice, StagingDesc(size));
        mPendingStagingSize = 0;
        return mOversizedStagingBuffer
                   ? static_cast<uint8_t*>(mOversizedStagingBuffer->Map(kMapWriteNoOverwrite, 0, size))
                   : nullptr;
    }
    const uint64_t S = mStagingSize;
    const uint64_t W = mStagingWriteCursor;
    // The alignment mask assumes a power of two; 0 is treated as 1.
    const uint64_t align = alignment != 0 ? alignment : 1;
    // The cursor never wraps; off is its place within the ring. A region may be placed only where
    // released + S - W bytes are free, so release is the released count it needs.
    const uint64_t off = W % S;
    const uint64_t aligned = (off + align - 1) & ~(align - 1);
    uint64_t regionOffset = 0;
    uint64_t consumed = 0;
    uint64_t release = 0;
    // Case 1: the region fits between the aligned offset and the end of the ring, and the padding
    // is charged too.
    if (aligned <= S && S - off >= (aligned - off) + size)
    {
        regionOffset = aligned;
        consumed = (aligned - off) + size;
        release = W + consumed - S;
    }
    else if (off >= size)
    {
        // Case 2: the region goes to offset 0 and the unused tail is charged. Example: S 1024, off
        // 1000, size 100, alignment 16 gives aligned 1008, which does not fit. consumed is 24 +
        // 100 = 124, and the cursor then sits at offset 100.
        consumed = (S - off) + size;
        release = W + consumed - S;
    }
    else
    {
        // Case 3: offset 0 would reach past the cursor's own place in the ring. The released count
        // never passes W, so a later point would never be reached; the code waits for the whole
        // ring to drain.
        consumed = size;
        release = W;
    }
    // release - W + S equals consumed. If the open buffer's share plus this region exceeds the
    // ring, the wait would need the open buffer's own bytes, so it is committed first.
    if (uint64_t(mStagingConsumedByOpen) + (release - W + S) > S)
        CommitOpenCommandBuffer(false, false, true);
    if (!WaitFor(mReleasedStaging, release))
        return nullptr;
    if (release == W && off != 0)
    {
        // The ring is empty now: start again at its beginning.
        const uint64_t start = (W + S - 1) / S * S;
        // The CASes only succeed while no completion has advanced the counters past W; nothing is
        // in flight, so they are expected to.
        uint64_t expected = W;
        mReleasedStaging.value.compare_exchange_strong(expected, start);
        expected = W;
        mReleasedStaging.wakeTarget.compare_exchange_strong(expected, start);
        mStagingWriteCursor = start;
        regionOffset = 0;
    }
    // The cursor and open-buffer charge move only when the region is copied out, by one of the
    // copy methods.
    mPendingStagingSize = uint32_t(consumed);
    return static_cast<uint8_t*>(mStagingBuffer->Map(kMapWriteNoOverwrite, regionOffset, size));
}

void CMetalCommandQueue::CopyStagingBufferRegionToBuffer(uint64_t destinationOffset, uint64_t size,
                                                         Vodir3DBuffer& destination)
{
    // A region from GetStagingBufferRegion lives in the oversized buffer when one was made,
    // otherwise in the ring.
    CMetalDeviceBuffer* source =
        mOversizedStagingBuffer ? mOversizedStagingBuffer.get() : mStagingBuffer.get();
    source->Unmap();
    destination.CopySubData(*source, source->GetMappedOffset(), destinationOffset, size);
    // Device-buffer destinations record the open id as their last staged upload.
    if (auto* device = dynamic_cast<CMetalDeviceBuffer*>(&destination))
        device->SetLastStagedUpload(mCurrentId);
    // Resetting the oversized buffer marks the region as consumed; the ring counters below take
    // zero from it.
    mOversizedStagingBuffer.reset();
    mStagingConsumedByOpen += mPendingStagingSize;
    mStagingWriteCursor += mPendingStagingSize;
    mPendingStagingSize = 0;
}

void CMetalCommandQueue::CopyStagingBufferRegionToTexture(uint64_t bytesPerRow, uint64_t bytesPerImage,
                                                          uint32_t slice, uint32_t level, const MTLOrigin& origin,
                                                          const MTLSize& size, CMetalTexture& destination)
{
    // The region is consumed by the open command buffer (and the oversized buffer released with it) before
    // the copy, which may commit that buffer.
    std::unique_ptr<CMetalDeviceBuffer> oversized = std::move(mOversizedStagingBuffer);
    CMetalDeviceBuffer* source = oversized ? oversized.get() : mStagingBuffer.get();
    source->Unmap();
    mStagingConsumedByOpen += mPendingStagingSize;
    mStagingWriteCursor += mPendingStagingSize;
    mPendingStagingSize = 0;
    // The offset passed is the mapped offset minus the buffer's instance offset.
    mDevice->UnpackBufferToTexture(bytesPerRow, bytesPerImage, source->GetMappedOffset() - source->GetInstanceOffset(),
                                   slice, level, origin, size, *source, destination);
}

// Occlusion slots.

uint64_t CMetalCommandQueue::GetOcclusionQueryBufferOffset()
{
    // Slot n reuses place n % 2048, last used by slot n - 2048, which is free once released > n -
    // 2048. Example: slot 4096 needs released >= 2049. Slots and both counters start at 2048, so
    // the first lap never waits.
    const uint64_t need = mNextOcclusionSlot - (kOcclusionSlotCount - 1);
    // Results are read before waiting so queries collect their counts; a timed-out wait returns
    // kNoOcclusionSlot without taking a slot.
    if (mReleasedOcclusion.value.load() < need)
    {
        ProcessOcclusionQueryResults();
        if (!WaitFor(mReleasedOcclusion, need))
            return kNoOcclusionSlot;
    }
    // Counters not yet added into their queries would be zeroed below on reuse, so they are read
    // first.
    if (mNextOcclusionSlot - mProcessedOcclusionSlots > kOcclusionSlotCount - 1)
        ProcessOcclusionQueryResults();
    // The slot is charged to the open buffer and released when that buffer completes.
    const uint64_t slot = mNextOcclusionSlot++;
    mOcclusionSlotsUsedByOpen++;
    // A reused slot starts counting from zero (its last command buffer has completed).
    if (mVisibilityBuffer)
    {
        const MTLBuffer metal = mVisibilityBuffer->GetCurrentMTLBuffer();
        if (metal && metal.contents() != nullptr)
            std::memset(static_cast<uint8_t*>(metal.contents()) + mVisibilityBuffer->GetInstanceOffset() +
                            (slot % kOcclusionSlotCount) * 8,
                        0, 8);
    }
    // Byte offset within the visibility buffer, without the instance offset applied to the memset
    // above.
    return (slot % kOcclusionSlotCount) * 8;
}

void CMetalCommandQueue::ProcessOcclusionQueryResults()
{
    // Slots between mProcessedOcclusionSlots and the released count are complete and still unread;
    // nothing new means nothing to do.
    const uint64_t released = mReleasedOcclusion.value.load();
    if (released == mProcessedOcclusionSlots || !mVisibilityBuffer)
        return;
    // The visibility buffer is a shared device buffer: its counters are read through the Metal buffer.
    const MTLBuffer metal = mVisibilityBuffer->GetCurrentMTLBuffer();
    if (!metal || metal.contents() == nullptr)
        return;
    const auto* counters = reinterpret_cast<const uint64_t*>(static_cast<const uint8_t*>(metal.contents()) +
                                                             mVisibilityBuffer->GetInstanceOffset());
    for (size_t i = 0; i < mOcclusionQueries.size();)
    {
        CMetalCountingQuery* query = mOcclusionQueries[i];
        // Each query sums only the newly released slots that fall inside its own [firstSlot,
        // endSlot) range.
        const uint64_t first = std::max(mProcessedOcclusionSlots, query->firstSlot);
        const uint64_t end = std::min(query->endSlot, released);
        for (uint64_t slot = first; slot < end; ++slot)
            query->total += counters[slot % kOcclusionSlotCount];
        // A query still active, or whose last slots are still in flight, stays listed and keeps
        // its partial total.
        if (released < query->endSlot)
        {
            ++i;
            continue;
        }
        query->SetDataReady();
        // Removal swaps in the last entry without advancing i, so the swapped-in query is checked
        // too; list order is not kept.
        mOcclusionQueries[i] = mOcclusionQueries.back();
        mOcclusionQueries.pop_back();
    }
    mProcessedOcclusionSlots = released;
}

void CMetalCommandQueue::ActivateOcclusionQuery(CMetalCountingQuery& query)
{
    // Slots taken from here on count toward the query. A query already listed is not added twice.
    query.firstSlot = mNextOcclusionSlot;
    mActiveCountingQueries++;
    if (std::find(mOcclusionQueries.begin(), mOcclusionQueries.end(), &query) == mOcclusionQueries.end())
        mOcclusionQueries.push_back(&query);
}

void CMetalCommandQueue::DeactivateOcclusionQuery(CMetalCountingQuery& query)
{
    mActiveCountingQueries--;
    // endSlot is exclusive: the query covers slots up to the one about to be handed out.
    query.endSlot = mNextOcclusionSlot;
}

void CMetalCommandQueue::RemoveOcclusionQuery(const CMetalCountingQuery& query)
{
    auto it = std::find(mOcclusionQueries.begin(), mOcclusionQueries.end(), &query);
    if (it == mOcclusionQueries.end())
        return;
    // An endSlot of ~0 means the query was never deactivated, so it is still counted as active.
    if (query.endSlot == ~uint64_t(0))
        mActiveCountingQueries--;
    *it = mOcclusionQueries.back();
    mOcclusionQueries.pop_back();
}

bool CMetalCommandQueue::GetDataForOcclusionQuery(CMetalCountingQuery& query, uint32_t flags)
{
    ProcessOcclusionQueryResults();
    if (!query.ready)
    {
        // Unless told not to flush, a query with slots in the open buffer commits it. Example:
        // next slot 5000 with 10 slots in the open buffer, end 4995: 5 < 10, so commit.
        if ((flags & Vodir3D::kQueryDoNotFlush) == 0 &&
            mNextOcclusionSlot - query.endSlot < mOcclusionSlotsUsedByOpen)
            CommitOpenCommandBuffer(false, false, true);
        // A timed-out wait leaves the query not ready, and false is returned.
        if ((flags & Vodir3D::kQueryWait) != 0 && WaitFor(mReleasedOcclusion, query.endSlot))
            ProcessOcclusionQueryResults();
    }
    return query.ready;
}

// Resource accesses.

void CMetalCommandQueue::AddBufferAccess(CMetalResourceStorage& resource, uint32_t flags, uint32_t tag)
{
    // The tag is masked to 0 to 7 so it indexes mAccessOffsets.
    mBufferAccesses.push_back({&resource, flags, tag & 7});
}

void CMetalCommandQueue::AddTextureAccess(CMetalResourceStorage& resource, uint32_t flags, uint32_t tag)
{
    mTextureAccesses.push_back({&resource, flags, tag & 7});
}

void CMetalCommandQueue::ApplyAccess(const AccessRecord& record, bool texture)
{
    CMetalResourceStorage& storage = *record.resource;
    // The position is the pass base plus the tag's offset, so records of one pass order by tag,
    // and later passes order after them.
    const uint64_t position = mBaseAccessPosition + mAccessOffsets[record.tag];
    uint32_t flags = record.flags;
    if (texture)
    {
        // For a texture access at tag offset 0x86 that is older than the resource's latest access,
        // only a write not before the last write is kept, and the read flag is dropped.
        const uint64_t later = std::max(storage.lastRead.accessPosition, storage.lastWrite.accessPosition);
        if (position < later && mAccessOffsets[record.tag] == 0x86)
            flags = position >= storage.lastWrite.accessPosition ? uint32_t(Vodir3D::kAccessWrite) : 0u;
    }
    const MetalTimePoint point{mCurrentId, position};
    // lastRead only moves forward in position.
    if ((flags & Vodir3D::kAccessRead) != 0 && position >= storage.lastRead.accessPosition)
        storage.lastRead = point;
    // lastWrite moves forward in position, except on resources that are not explicitly tracked,
    // where any write replaces it.
    if ((flags & Vodir3D::kAccessWrite) != 0 &&
        (!storage.explicitlyTracked || position >= storage.lastWrite.accessPosition))
        storage.lastWrite = point;
    storage.lastAccessTime = mOpenTime;
    storage.OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess(flags), point);
}

void CMetalCommandQueue::FinalizeDeviceAccesses()
{
    // Buffers are applied before textures; both lists are cleared so each record is applied once.
    for (const AccessRecord& record : mBufferAccesses)
        ApplyAccess(record, false);
    for (const AccessRecord& record : mTextureAccesses)
        ApplyAccess(record, true);
    mBufferAccesses.clear();
    mTextureAccesses.clear();
}

// Debug groups.

void CMetalCommandQueue::PushDebugGroup(const char* label)
{
    // A null label is stored as an empty string.
    mDebugGroups.emplace_back(label != nullptr ? label : "");
    mDebugGroupsNotSent++;
}

void CMetalCommandQueue::PopDebugGroup()
{
    // Both counts are guarded so an unmatched pop does nothing.
    if (mDebugGroupsNotSent != 0)
        mDebugGroupsNotSent--;
    if (!mDebugGroups.empty())
        mDebugGroups.pop_back();
}

void CMetalCommandQueue::InsertDebugSignpost(const char* label)
{
    MTLAutoreleasePool pool;
    // With no pass open, a blit pass is opened so the signpost has an encoder to go on.
    if (mPassKind == kPassNone)
    {
        EndPassForBlit();
        GetBlitEncoder();
    }
    const std::string text = label != nullptr ? label : "";
    switch (mPassKind)
    {
        case kPassCompute:
            mComputeEncoder->InsertDebugSignpost(text);
            break;
        case kPassBlit:
            mBlitEncoder->InsertDebugSignpost(text);
            break;
        case kPassRender:
        case kPassBatchedRender:
            mRenderEncoder->InsertDebugSignpost(text);
            break;
        // A dummy pass has no signpost target, so the label is not sent.
        default:
            break; // dropped in a dummy pass
    }
}

void CMetalCommandQueue::InsertDebugCaptureBoundary()
{
    // Goes straight to the Metal queue, independent of any open pass or encoder.
    mQueue->insertDebugCaptureBoundary();
}
