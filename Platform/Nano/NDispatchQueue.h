#pragma once

#include "NString.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A serial queue: blocks run one at a time, in the order they were added, on the queue's own thread
// (started on first use). A synchronous dispatch waits for its block; called from a block already running
// on the queue it runs the block at once instead of waiting for itself.
class NDispatchQueue
{
  public:
    using Block = std::function<void()>;

    explicit NDispatchQueue(const NString& label = NString());
    NDispatchQueue(const NDispatchQueue&) = delete;
    NDispatchQueue& operator=(const NDispatchQueue&) = delete;
    // Runs what is queued, then ends the thread.
    ~NDispatchQueue();

    const NString& GetLabel() const { return mLabel; }

    // Runs `block` on the queue and returns when it has run; an exception it throws reaches the caller.
    void DispatchSync(const Block& block);
    // Queues `block` without waiting.
    void DispatchAsync(const Block& block);

    // Whether the calling thread is running one of this queue's blocks.
    bool IsCurrent() const;

  private:
    void Start();
    void Loop();

    NString mLabel;
    std::mutex mGuard;
    std::condition_variable mChanged;
    std::deque<Block> mBlocks;
    bool mQuit = false;
    std::thread mThread;
    std::atomic<std::thread::id> mThreadID{};
};
