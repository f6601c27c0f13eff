#pragma once

#include "System/BrixHostSource.h"

#include <NBroadcaster.h>

#include <condition_variable>
#include <mutex>
#include <optional>

// Broadcast when any field of the power description changed; the parameter is the new description.
inline constexpr NBroadcastMsg kBrixMsgPowerChanged = NMakeBroadcastMsg("fpnc");

// Watches the power description: a polling thread reads it about every 10 seconds while anyone listens and
// broadcasts kBrixMsgPowerChanged whenever it changed (the first reading counts as a change).
class CBrixPowerNotifier : public NBroadcaster
{
  public:
    static CBrixPowerNotifier& Get();

    // Adds the listener and starts the polling thread when it is not running.
    void AddPowerListener(NListener* listener);
    // One reading now, broadcast when it changed.
    void Poll();

    // Tests poll by hand: with automatic polling off, no thread is started.
    void SetAutomaticPolling(bool automatic);
    // Forgets the last reading, so the next one is broadcast.
    void Reset();

  private:
    CBrixPowerNotifier() = default;
    void RunPolling();

    std::mutex mLock;
    std::condition_variable mWake;
    bool mPolling = false;
    bool mAutomatic = true;
    std::mutex mReadLock; // one reading at a time, so changes are broadcast in order
    std::optional<BrixPowerDescription> mLast;
};
