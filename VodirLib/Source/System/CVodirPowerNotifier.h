#pragma once

#include "System/CSystemUtilities.h"

#include "NBroadcaster.h"
#include "NThread.h"

#include <mutex>

// "kpnc": the power state changed; the parameter is the new CSUPowerDesc.
inline constexpr NBroadcastMsg kVodirMsgPowerChanged = NMakeBroadcastMsg("kpnc");

// Polls the power state on its own thread every ten seconds while it has listeners and tells them when it
// changes. Listeners are called on that thread.
class CVodirPowerNotifier : public NBroadcaster, private NThread
{
  public:
    static CVodirPowerNotifier* Get();
    ~CVodirPowerNotifier() override;

    // Starts polling when it is not running.
    void AddListener(NListener* listener);

    // Seconds between readings; for tests.
    void SetPollIntervalForTesting(NInterval seconds) { mInterval = seconds; }
    bool IsPolling() const;

  private:
    CVodirPowerNotifier() = default;
    void Run() override;

    mutable std::mutex mLock; // the polling flag, and the decision to end the thread
    bool mPolling = false;
    CSUPowerDesc mStartState; // read when polling starts, so a change right after AddListener is told
    std::atomic<NInterval> mInterval{10.0};
};
