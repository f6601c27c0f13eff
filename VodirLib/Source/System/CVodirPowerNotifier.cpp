/*
 * Runs a polling thread that starts on the first AddListener and ends itself once no listener
 * remains, broadcasting each change in the power snapshot. A shared lock ties the polling flag to
 * the thread's decision to exit, so AddListener either finds a live thread or starts a new one.
 */
#include "System/CVodirPowerNotifier.h"

CVodirPowerNotifier* CVodirPowerNotifier::Get()
{
    static CVodirPowerNotifier sNotifier;
    return &sNotifier;
}

CVodirPowerNotifier::~CVodirPowerNotifier()
{
    Stop(true);
}

void CVodirPowerNotifier::AddListener(NListener* listener)
{
    std::lock_guard guard(mLock);
    NBroadcaster::AddListener(listener);
    if (mPolling)
        return;
    Join(); // a thread that found no listener is on its way out
    CSystemUtilities::GetPowerInfo(mStartState);
    mPolling = Start() == kNoErr;
}

bool CVodirPowerNotifier::IsPolling() const
{
    std::lock_guard guard(mLock);
    return mPolling;
}

void CVodirPowerNotifier::Run()
{
    NThread::SetName("VodirPowerNotifier Thread");
    CSUPowerDesc last;
    {
        std::lock_guard guard(mLock);
        last = mStartState;
    }
    while (!ShouldStop())
    {
        {
            std::lock_guard guard(mLock);
            // Checked under the same lock AddListener holds, so a listener added now either keeps
            // this loop running or finds the flag cleared and restarts the thread.
            if (!HasListeners())
            {
                mPolling = false;
                return;
            }
        }
        CSUPowerDesc now;
        CSystemUtilities::GetPowerInfo(now);
        if (!(now == last))
            BroadcastMessage(kVodirMsgPowerChanged, &now);
        last = now;
        // The interval is reloaded on every cycle, so a change made by a test applies after the
        // current sleep.
        NThread::Sleep(mInterval.load());
    }
    std::lock_guard guard(mLock);
    mPolling = false;
}
