/*
 * Runs blocks one at a time, in order, on a single worker thread started by the first dispatch.
 * Blocks wait in mBlocks under mGuard, and mChanged wakes the worker. DispatchSync waits on its
 * own local signal until its block has run.
 */
#include "NDispatchQueue.h"

#include "NThread.h"

#include <exception>

NDispatchQueue::NDispatchQueue(const NString& label) : mLabel(label)
{
}

NDispatchQueue::~NDispatchQueue()
{
    {
        std::lock_guard hold(mGuard);
        mQuit = true;
    }
    mChanged.notify_all();
    if (mThread.joinable())
    {
        // A thread cannot join itself, so a queue destroyed from one of its own blocks detaches
        // instead.
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
}

void NDispatchQueue::Start()
{
    // Called with mGuard held.
    if (mThread.joinable())
        return;
    mThread = std::thread([this] { Loop(); });
    mThreadID = mThread.get_id();
}

void NDispatchQueue::Loop()
{
    if (mLabel.IsNotEmpty())
        NThread::SetName(mLabel.GetLeft(15));
    std::unique_lock hold(mGuard);
    for (;;)
    {
        mChanged.wait(hold, [this] { return mQuit || !mBlocks.empty(); });
        // Returns only when quitting with nothing left, so blocks queued before destruction still
        // run.
        if (mBlocks.empty())
            return;
        Block block = std::move(mBlocks.front());
        mBlocks.pop_front();
        // Unlocked while the block runs, so it and other threads can dispatch more work.
        hold.unlock();
        block();
        hold.lock();
    }
}

bool NDispatchQueue::IsCurrent() const
{
    return std::this_thread::get_id() == mThreadID.load();
}

void NDispatchQueue::DispatchAsync(const Block& block)
{
    if (!block)
        return;
    {
        std::lock_guard hold(mGuard);
        Start();
        mBlocks.push_back(block);
    }
    mChanged.notify_one();
}

void NDispatchQueue::DispatchSync(const Block& block)
{
    if (!block)
        return;
    // Waiting on the queue from its own thread would never finish, so the block runs inline.
    if (IsCurrent())
    {
        block();
        return;
    }
    std::mutex doneGuard;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    DispatchAsync(
        [&]
        {
            try
            {
                block();
            }
            catch (...)
            {
                // The exception is carried back and rethrown on the caller's thread.
                failure = std::current_exception();
            }
            std::lock_guard hold(doneGuard);
            done = true;
            doneSignal.notify_one();
        });
    std::unique_lock hold(doneGuard);
    doneSignal.wait(hold, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}
