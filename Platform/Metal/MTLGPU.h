#pragma once

// The one worker thread that stands for the GPU: it runs committed command buffers one after another, in the
// order they were handed over.

#include "MTLInternal.h"

#include <thread>

namespace MetalStandIn
{
class GPU
{
  public:
    static GPU& Get();
    ~GPU();

    void Submit(CommandBufferImpl* buffer);
    void Pause();
    void Resume();
    void WaitIdle();

  private:
    GPU() = default;
    void Run();

    std::mutex mMutex;
    std::condition_variable mWork, mIdle;
    std::deque<Ref<CommandBufferImpl>> mQueue;
    bool mPaused = false, mStopping = false, mBusy = false;
    uint64_t mNextIndex = 1;
    std::thread mThread;
};
} // namespace MetalStandIn
