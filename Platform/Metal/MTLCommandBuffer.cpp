/*
 * Moves command buffers from creation to completion. A queue hands out a new buffer only while
 * fewer than its maximum are outstanding. It keeps enqueued buffers in order and passes committed
 * ones to the GPU worker. There, Execute runs the handlers, commands and presents, releases what
 * they held and frees the queue slot. Status changes are made under the buffer's mutex and
 * broadcast on its condition variable, and the wait calls sleep on that variable.
 */
#include "MTLGPU.h"
#include "MTLInternal.h"

using namespace MetalStandIn;

// Frees one outstanding slot and wakes threads blocked in commandBuffer(); the notify happens
// after the lock is released.
void CommandQueueImpl::BufferFinished()
{
    {
        std::lock_guard lock(mMutex);
        mOutstanding--;
    }
    mChanged.notify_all();
}

void CommandQueueImpl::Enqueue(CommandBufferImpl* buffer)
{
    std::lock_guard lock(mMutex);
    // A buffer already enqueued or further along is ignored, so enqueuing twice keeps its first
    // place in the order.
    if (buffer->mStatus != MTLCommandBufferStatusNotEnqueued)
        return;
    mEnqueued.emplace_back(buffer);
    buffer->SetStatus(MTLCommandBufferStatusEnqueued);
}

bool CommandQueueImpl::Commit(CommandBufferImpl* buffer)
{
    std::lock_guard lock(mMutex);
    if (buffer->mCommitted)
        return false;
    // Committing without an enqueue enqueues the buffer now, at the back.
    if (buffer->mStatus == MTLCommandBufferStatusNotEnqueued)
        mEnqueued.emplace_back(buffer);
    buffer->mCommitted = true;
    buffer->SetStatus(MTLCommandBufferStatusCommitted);
    // Handed over under the queue's lock so that two committing threads keep the enqueue order.
    while (!mEnqueued.empty() && mEnqueued.front()->mCommitted)
    {
        // Only the leading run of committed buffers is submitted. With A and B enqueued,
        // committing B submits nothing; committing A then submits A and B, in that order.
        GPU::Get().Submit(mEnqueued.front().get());
        mEnqueued.pop_front();
    }
    return true;
}

void CommandBufferImpl::SetStatus(MTLCommandBufferStatus status)
{
    {
        std::lock_guard lock(mMutex);
        mStatus = status;
    }
    mChanged.notify_all();
}

void CommandBufferImpl::Execute(uint64_t gpuIndex)
{
    MTLCommandBuffer self(this);
    {
        std::lock_guard lock(mMutex);
        // Written under the lock because gpuIndex() reads it from other threads.
        mGpuIndex = gpuIndex;
    }
    // Scheduled handlers run before the status turns Scheduled, so waitUntilScheduled returns only
    // after they have finished.
    for (MTLCommandBuffer::Handler& handler : mScheduledHandlers)
        handler(self);
    SetStatus(MTLCommandBufferStatusScheduled);
    // The GPU's own work, without the handlers (those are the caller's).
    const uint64_t start = MonotonicNanoseconds();
    for (auto& command : mCommands)
        command(*this);
    for (auto& [drawable, duration] : mPresents)
        drawable->Present(duration);
    // What the commands referenced lives until here.
    mCommands.clear();
    // Records are given back only after the commands that point into them have run and been
    // cleared.
    mDevice->GiveBack(mRecords);
    mPresents.clear();
    mRetained.clear();
    // The measured time covers commands, presents and releases, not the handlers.
    gGpuNanoseconds.fetch_add(MonotonicNanoseconds() - start, std::memory_order_relaxed);
    // Completed handlers run before the slot is freed and before the Completed status, so a thread
    // leaving waitUntilCompleted sees their effects.
    for (MTLCommandBuffer::Handler& handler : mCompletedHandlers)
        handler(self);
    mScheduledHandlers.clear();
    mCompletedHandlers.clear();
    // Marks the slot as freed so that the destructor does not free it a second time.
    mFinished = true;
    mQueue->BufferFinished();
    SetStatus(MTLCommandBufferStatusCompleted);
}

CommandBufferImpl::~CommandBufferImpl()
{
    mCommands.clear();
    if (mDevice != nullptr)
        mDevice->GiveBack(mRecords);
    // A buffer released without having run still returns its outstanding slot to the queue.
    if (!mFinished)
        mQueue->BufferFinished();
}

MTLDevice MTLCommandQueue::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLCommandBuffer MTLCommandQueue::commandBuffer() const
{
    if (!mImpl)
        return {};
    {
        std::unique_lock lock(mImpl->mMutex);
        // Blocks until a slot is free. The slot is taken here and given back by BufferFinished,
        // when the buffer runs or is destroyed unrun.
        mImpl->mChanged.wait(lock, [this] { return mImpl->mOutstanding < mImpl->mMaxBuffers; });
        mImpl->mOutstanding++;
    }
    auto* buffer = new CommandBufferImpl;
    buffer->mQueue = mImpl;
    buffer->mDevice = mImpl->mDevice.get();
    return MTLCommandBuffer(buffer).autorelease();
}

void MTLCommandQueue::insertDebugCaptureBoundary() const
{
    if (mImpl)
    {
        std::lock_guard lock(mImpl->mMutex);
        mImpl->mCaptureBoundaries++;
    }
}

uint64_t MTLCommandQueue::debugCaptureBoundaryCount() const
{
    if (!mImpl)
        return 0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mCaptureBoundaries;
}

MTLDevice MTLCommandBuffer::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice) : MTLDevice();
}

MTLCommandQueue MTLCommandBuffer::commandQueue() const
{
    return mImpl ? MTLCommandQueue(mImpl->mQueue.get()) : MTLCommandQueue();
}

MTLCommandBufferStatus MTLCommandBuffer::status() const
{
    if (!mImpl)
        return MTLCommandBufferStatusNotEnqueued;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mStatus;
}

void MTLCommandBuffer::enqueue() const
{
    if (mImpl)
        mImpl->mQueue->Enqueue(mImpl);
}

void MTLCommandBuffer::commit() const
{
    if (!mImpl)
        return;
    RecordingTime time;
    // Checked first, so a second commit neither ends an encoder nor reaches the queue.
    if (status() >= MTLCommandBufferStatusCommitted)
    {
        mImpl->mDevice->Validation("commit: command buffer already committed");
        return;
    }
    if (mImpl->mOpenEncoder)
    {
        mImpl->mDevice->Validation("commit: an encoder is still open");
        // The open encoder is ended so that its end-of-pass work is recorded before submission.
        mImpl->mOpenEncoder->End();
    }
    // Commit also refuses a buffer that another thread committed after the status check above.
    if (!mImpl->mQueue->Commit(mImpl))
        mImpl->mDevice->Validation("commit: command buffer already committed");
}

void MTLCommandBuffer::addScheduledHandler(Handler handler) const
{
    if (!mImpl || !handler)
        return;
    // Handlers are refused after commit, so the lists that Execute reads on the worker are no
    // longer changed from here.
    if (status() >= MTLCommandBufferStatusCommitted)
        mImpl->mDevice->Validation("addScheduledHandler: command buffer already committed");
    else
        mImpl->mScheduledHandlers.push_back(std::move(handler));
}

void MTLCommandBuffer::addCompletedHandler(Handler handler) const
{
    if (!mImpl || !handler)
        return;
    if (status() >= MTLCommandBufferStatusCommitted)
        mImpl->mDevice->Validation("addCompletedHandler: command buffer already committed");
    else
        mImpl->mCompletedHandlers.push_back(std::move(handler));
}

void MTLCommandBuffer::waitUntilScheduled() const
{
    if (!mImpl)
        return;
    std::unique_lock lock(mImpl->mMutex);
    // SetStatus notifies after every change, so the predicate is tested again at each step until
    // the status reaches Scheduled.
    mImpl->mChanged.wait(lock, [this] { return mImpl->mStatus >= MTLCommandBufferStatusScheduled; });
}

void MTLCommandBuffer::waitUntilCompleted() const
{
    if (!mImpl)
        return;
    std::unique_lock lock(mImpl->mMutex);
    mImpl->mChanged.wait(lock, [this] { return mImpl->mStatus >= MTLCommandBufferStatusCompleted; });
}

void MTLCommandBuffer::presentDrawable(CAMetalDrawable drawable) const
{
    presentDrawableAfterMinimumDuration(drawable, 0.0);
}

void MTLCommandBuffer::presentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds) const
{
    if (!mImpl || !drawable)
        return;
    if (status() >= MTLCommandBufferStatusCommitted)
        mImpl->mDevice->Validation("presentDrawable: command buffer already committed");
    else
        mImpl->mPresents.emplace_back(drawable.get(), seconds);
}

void MTLCommandBuffer::pushDebugGroup(const std::string&) const {}

void MTLCommandBuffer::popDebugGroup() const {}

uint64_t MTLCommandBuffer::gpuIndex() const
{
    if (!mImpl)
        return 0;
    std::lock_guard lock(mImpl->mMutex);
    return mImpl->mGpuIndex;
}
