#pragma once

#include "NRunLoop.h"
#include "NanoTypes.h"

#include <functional>
#include <memory>

using NTimerID = NRunLoopWorkID;
inline constexpr NTimerID kNTimerNone = kNRunLoopWorkNone;

// A set of timed functions run on one run loop (the main loop by default). Destroying the set removes
// every timer still in it.
class NTimer
{
  public:
    explicit NTimer(NRunLoop* runLoop = nullptr);
    NTimer(const NTimer&) = delete;
    NTimer& operator=(const NTimer&) = delete;
    ~NTimer();

    // Runs `function` after `delay` seconds, then every `interval` seconds when interval > 0; a one-shot
    // timer leaves the set after it has run. Returns kNTimerNone for an empty function.
    NTimerID AddTimer(const std::function<void()>& function, NInterval delay = 0.0, NInterval interval = 0.0);

    // Whether the timer is still in the set (scheduled, or repeating).
    bool HasTimer(NTimerID id) const;
    size_t GetTimerCount() const;

    // Removing is safe from any thread, the timer's own function included.
    void RemoveTimer(NTimerID id);
    void RemoveTimers();

  private:
    struct State;
    NRunLoop* mRunLoop;
    std::shared_ptr<State> mState;
};
