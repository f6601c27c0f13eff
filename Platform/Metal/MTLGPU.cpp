/*
 * Runs submitted command buffers one at a time on a single worker thread, which starts at the
 * first submission, in submission order. Submit queues a buffer and wakes the worker. Run pops
 * each buffer, gives it the next index and executes it outside the lock. Pause, Resume and
 * WaitIdle let tests hold or drain the queue. It also holds the global work-time and
 * command-buffer counters that MTLGetWorkTimes reads.
 */
#include "MTLGPU.h"

#include "MTLWorkTimes.h"

#include <chrono>

using namespace MetalStandIn;

namespace MetalStandIn
{
std::atomic<uint64_t> gGpuNanoseconds{0}, gRecordingNanoseconds{0}, gCommandBuffersRun{0};

uint64_t MonotonicNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace MetalStandIn

MTLWorkTimes MTLGetWorkTimes()
{
    MTLWorkTimes times;
    times.gpuNanoseconds = gGpuNanoseconds.load(std::memory_order_relaxed);
    times.recordingNanoseconds = gRecordingNanoseconds.load(std::memory_order_relaxed);
    times.commandBuffers = gCommandBuffersRun.load(std::memory_order_relaxed);
    return times;
}

GPU& GPU::Get()
{
    static GPU gpu;
    return gpu;
}

GPU::~GPU()
{
    {
        std::lock_guard lock(mMutex);
        // Clearing the pause lets Run drain every queued buffer before it sees the stop flag with
        // an empty queue and returns, so join cannot hang on a paused queue.
        mStopping = true;
        mPaused = false;
    }
    mWork.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void GPU::Submit(CommandBufferImpl* buffer)
{
    {
        std::lock_guard lock(mMutex);
        mQueue.emplace_back(buffer);
        // The worker is started lazily, under the lock, so only one thread is ever created.
        if (!mThread.joinable())
            mThread = std::thread([this] { Run(); });
    }
    mWork.notify_one();
}

void GPU::Pause()
{
    std::lock_guard lock(mMutex);
    mPaused = true;
}

void GPU::Resume()
{
    {
        std::lock_guard lock(mMutex);
        mPaused = false;
    }
    mWork.notify_all();
}

void GPU::WaitIdle()
{
    std::unique_lock lock(mMutex);
    // Also returns while paused, so a test that paused the GPU does not block forever waiting for
    // idle.
    mIdle.wait(lock, [this] { return (mQueue.empty() && !mBusy) || mPaused; });
}

void GPU::Run()
{
    std::unique_lock lock(mMutex);
    for (;;)
    {
        mWork.wait(lock, [this] { return (!mPaused && !mQueue.empty()) || (mStopping && mQueue.empty()); });
        if (mQueue.empty())
            return;
        Ref<CommandBufferImpl> buffer = std::move(mQueue.front());
        mQueue.pop_front();
        mBusy = true;
        // Indices are handed out in execution order, starting at 0.
        uint64_t index = mNextIndex++;
        // The lock is released during Execute so Submit, Pause and WaitIdle are not blocked by a
        // running buffer.
        lock.unlock();
        {
            MTLAutoreleasePool pool;
            buffer->Execute(index);
            // Dropping the reference inside the pool scope releases the buffer before the pool
            // drains.
            buffer = Ref<CommandBufferImpl>();
            gCommandBuffersRun.fetch_add(1, std::memory_order_relaxed);
        }
        lock.lock();
        // mBusy is cleared under the lock before idle waiters are woken, so WaitIdle's condition
        // sees it.
        mBusy = false;
        if (mQueue.empty())
            mIdle.notify_all();
    }
}
