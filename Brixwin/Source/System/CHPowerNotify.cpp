#include "System/CHPowerNotify.h"

#include "Messages/BrixMessages.h"
#include "System/CVodirPowerNotifier.h"
#include "Windows/CHWindow.h"

#include <cstddef>
#include <cstring>
#include <vector>

CHPowerNotify::CHPowerNotify(const GUID& setting, HWND recipient)
    : CHObject(kHandleTypePowerNotify, NString()), mSetting(setting), mRecipient(recipient)
{
    mMessageData.PowerSetting = setting;
    mMessageData.DataLength = 4;
    // The framework's notifier does the watching; adding a listener starts its polling.
    CVodirPowerNotifier::Get()->AddListener(this);
    if (CHWindow* window = CHWindow::FromHandle(recipient))
        window->AddListener(this);
}

CHPowerNotify::~CHPowerNotify()
{
    // Messages come from the notifier's thread: stop them before the fields go.
    RemoveFromBroadcasters();
}

void CHPowerNotify::DoMessage(NBroadcastMsg message, const void* parameter)
{
    if (message == kBrixMsgWindowDestroyed)
    {
        CloseHandle(AsHandle());
        return;
    }
    if (message != kVodirMsgPowerChanged || parameter == nullptr)
        return;
    const auto& power = *static_cast<const CSUPowerDesc*>(parameter);
    int32_t value = 0;
    if (IsEqualGUID(mSetting, GUID_BATTERY_PERCENTAGE_REMAINING))
        value = power.currentCharge;
    else if (IsEqualGUID(mSetting, GUID_ACDC_POWER_SOURCE))
        value = power.hasBattery ? 1 : 0; // the description's battery flag, as the framework reports it
    else if (IsEqualGUID(mSetting, GUID_LIDSWITCH_STATE_CHANGE))
        value = 1; // the lid is open
    Report(value);
}

void CHPowerNotify::Report(int32_t value)
{
    std::vector<uint8_t> data(sizeof(POWERBROADCAST_SETTING));
    {
        std::lock_guard lock(mLock);
        if (value == mLastValue)
            return;
        mLastValue = value;
        mMessageData.PowerSetting = mSetting;
        mMessageData.DataLength = 4;
        const uint32_t data32 = uint32_t(value);
        // The record's padded tail holds the four data bytes.
        std::memcpy(reinterpret_cast<uint8_t*>(&mMessageData) + offsetof(POWERBROADCAST_SETTING, Data), &data32, 4);
        std::memcpy(data.data(), &mMessageData, data.size());
    }
    // The message carries its own copy: the next change or the close would pull the record from under it.
    Brixwin::PostBrixMessageWithData(mRecipient, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, std::move(data));
}
