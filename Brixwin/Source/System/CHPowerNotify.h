#pragma once

#include "System/CHObject.h"

#include <sysinfoapi.h>
#include <windows.h>

#include <NListener.h>

#include <mutex>

// A power-setting notification: tells its recipient window with WM_POWERBROADCAST when the value of its
// setting changes, and ends itself when the window is destroyed. Closing the handle ends it.
class CHPowerNotify : public CHObject, public NListener
{
  public:
    CHPowerNotify(const GUID& setting, HWND recipient);
    ~CHPowerNotify() override;

    void DoMessage(NBroadcastMsg message, const void* parameter) override;

  private:
    void Report(int32_t value);

    const GUID mSetting;
    const HWND mRecipient;
    std::mutex mLock;
    int32_t mLastValue = -1; // nothing reported yet
    POWERBROADCAST_SETTING mMessageData{};
};
