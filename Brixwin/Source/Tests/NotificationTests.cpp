/*
 * Checks that power-setting and device-change notifications reach windows as WM_POWERBROADCAST and
 * WM_DEVICECHANGE messages. Test windows use a class whose procedure copies each such message's
 * id, wParam and pointed-to bytes into a shared global list. Pump drains the thread's queue and
 * returns what arrived during that call; PumpUntil repeats it under a time bound, because power
 * changes come from the notifier's polling thread. The fixture sets a fast poll interval and a
 * fake battery before each test and restores both afterwards, so the tests depend on SetUp running
 * first.
 */
#include "System/CHObject.h"
#include "System/CVodirPowerNotifier.h"
#include "System/CWDeviceNotifier.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <dbt.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <NThread.h>
#include <NTimeUtilities.h>
#include <Testing/NMainLoopThread.h>
#include <UDevice.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace NotificationTests
{
// One recorded message. The bytes behind lParam are copied inside the procedure so the test can
// read them after dispatch has returned.
struct Received
{
    UINT message;
    WPARAM wParam;
    std::vector<uint8_t> data;
};
// Shared between RecordingProc, which appends, and Pump, which clears it before each drain.
std::vector<Received> gReceived;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_POWERBROADCAST)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
        // Copies sizeof(POWERBROADCAST_SETTING) bytes, which reach past the 16-byte GUID and the
        // 4-byte data length into the data that ValueOf reads at offset 20.
        gReceived.push_back({message, wParam, std::vector<uint8_t>(bytes, bytes + sizeof(POWERBROADCAST_SETTING))});
        return TRUE;
    }
    if (message == WM_DEVICECHANGE)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
        // Copies 32 bytes of the device broadcast; the controller test reads only its first two
        // 32-bit words, the header's size and device type.
        gReceived.push_back({message, wParam, std::vector<uint8_t>(bytes, bytes + 32)});
        return TRUE;
    }
    // Every other message, including creation and destruction, goes to the default procedure.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow()
{
    // The lambda initialising a function-local static runs only on the first call, so the class is
    // registered once and later windows reuse the result.
    static const bool sRegistered = []
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = RecordingProc;
        record.lpszClassName = u"NotificationTestWindow";
        return RegisterClassExW(&record) != 0;
    }();
    EXPECT_TRUE(sRegistered);
    BrixWindowInfo info;
    info.wide = true;
    info.create.lpszClass = u"NotificationTestWindow";
    CHWindow* window = CHWindow::Create(info);
    // Answers null when creation fails, so callers can assert on the handle.
    return window != nullptr ? window->GetHandle() : nullptr;
}

std::vector<Received> Pump()
{
    // Clearing first means the result holds only what this call dispatched; earlier records are
    // lost.
    gReceived.clear();
    MSG msg;
    // A null window with PM_REMOVE drains every message queued for this thread, not just those for
    // one window.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return gReceived;
}

// Pumps until `count` messages have come, within a bound: the notifier's thread posts power changes.
std::vector<Received> PumpUntil(size_t count)
{
    std::vector<Received> all;
    // The ten-second bound ends the loop when the notifier never posts, rather than hanging the
    // test.
    const double deadline = NTimeUtilities::GetTime() + 10.0;
    while (all.size() < count && NTimeUtilities::GetTime() < deadline)
    {
        const std::vector<Received> some = Pump();
        all.insert(all.end(), some.begin(), some.end());
        if (all.size() < count)
            NThread::USleep(2000);
    }
    return all;
}

uint32_t ValueOf(const Received& received)
{
    uint32_t value = 0;
    // Reads the 32-bit value just after the GUID and data length; memcpy reads it without aliasing
    // the byte vector.
    std::memcpy(&value, received.data.data() + 20, 4);
    return value;
}

class Notifications : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A 0.005 poll interval lets battery changes arrive within the test; TearDown puts back
        // 10.0.
        CVodirPowerNotifier::Get()->SetPollIntervalForTesting(0.005);
        // Starts from a known state, unplugged at half charge, so the later change to 0.4 is a
        // real change.
        UDevice::SetBattery(kUDeviceBatteryStateUnplugged, 0.5f);
        mWindow = MakeWindow();
        ASSERT_NE(mWindow, nullptr);
    }
    void TearDown() override
    {
        // A test may already have destroyed the window, so it is destroyed only while still valid.
        if (CWindowManager::IsWindow(mWindow))
            DestroyWindow(mWindow);
        // Drains what destruction left queued, so nothing reaches the next test.
        Pump();
        CVodirPowerNotifier::Get()->SetPollIntervalForTesting(10.0);
        UDevice::ResetForTesting();
    }
    NMainLoopThread mMainLoop;
    HWND mWindow = nullptr;
};
} // namespace NotificationTests

using NotificationTests::Notifications;

TEST_F(Notifications, BatteryLevelIsPostedWhenItChanges)
{
    HPOWERNOTIFY level = RegisterPowerSettingNotification(mWindow, &GUID_BATTERY_PERCENTAGE_REMAINING, 0);
    HPOWERNOTIFY source = RegisterPowerSettingNotification(mWindow, &GUID_ACDC_POWER_SOURCE, 0);
    ASSERT_NE(level, nullptr);
    // An arbitrary value that is not a window is refused, for either setting.
    EXPECT_EQ(RegisterPowerSettingNotification(reinterpret_cast<HANDLE>(0x10), &GUID_ACDC_POWER_SOURCE, 0), nullptr);
    CVodirPowerNotifier* notifier = CVodirPowerNotifier::Get();
    // The first registered window is enough to start polling.
    EXPECT_TRUE(notifier->IsPolling());

    // The framework's notifier sees the battery change: each setting reports, the first time always.
    UDevice::SetBattery(kUDeviceBatteryStateUnplugged, 0.4f);
    std::vector<NotificationTests::Received> received = NotificationTests::PumpUntil(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].wParam, WPARAM(PBT_POWERSETTINGCHANGE));
    EXPECT_EQ(std::memcmp(received[0].data.data(), &GUID_BATTERY_PERCENTAGE_REMAINING, 16), 0);
    // A charge of 0.4 arrives as the percentage 40.
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 40u);
    EXPECT_EQ(NotificationTests::ValueOf(received[1]), 1u); // the battery flag

    // A new level goes to the level's window only; closing after the post must not change what the queued
    // message carries.
    CSUPowerDesc power;
    // A description broadcast directly reaches the registrations without waiting for a poll.
    power.hasBattery = true;
    power.fullCharge = 100;
    power.currentCharge = 30;
    notifier->BroadcastMessage(kVodirMsgPowerChanged, &power);
    EXPECT_TRUE(UnregisterPowerSettingNotification(level));
    received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 1u);
    // 30 of a full 100 reads as 30; only one message comes because the source's battery flag is
    // still 1.
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 30u);

    // The power source reports the battery flag: mains power with a battery still reads 1, no battery 0.
    power.onExternalPower = true;
    // Mains power with a battery keeps the flag at 1, and the level window is unregistered, so
    // nothing arrives.
    notifier->BroadcastMessage(kVodirMsgPowerChanged, &power);
    EXPECT_TRUE(NotificationTests::Pump().empty());
    power.hasBattery = false;
    notifier->BroadcastMessage(kVodirMsgPowerChanged, &power);
    received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 0u);

    // Destroying the window ends its notifications, and the notifier stops polling without listeners.
    DestroyWindow(mWindow);
    // The source registration ceased to be a live object when its window was destroyed.
    EXPECT_FALSE(CHObject::IsObject(source));
    const double deadline = NTimeUtilities::GetTime() + 10.0;
    // Polling stops on the notifier's own thread, so the test waits under the same bound.
    while (notifier->IsPolling() && NTimeUtilities::GetTime() < deadline)
        NThread::USleep(2000);
    EXPECT_FALSE(notifier->IsPolling());
}

TEST_F(Notifications, ControllerChangesReachEveryWindow)
{
    // As the library's start-up makes it: a listener of the input-device manager.
    HWND second = NotificationTests::MakeWindow();
    // Two windows show that each change is sent to every window, not only one.
    ASSERT_NE(second, nullptr);
    CWDeviceNotifier::Initialise();
    ASSERT_NE(CWDeviceNotifier::Get(), nullptr);
    CVodirInputDeviceManager* devices = CVodirInputDeviceManager::Get();
    auto pad = std::make_shared<CVodirController>("Notification pad", kControllerDeviceTypeMFIGamepad);
    devices->AddController(pad);
    std::vector<NotificationTests::Received> received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 2u); // one for each window
    for (const NotificationTests::Received& each : received)
    {
        // Both words come from the device header: size 32 and type 5.
        EXPECT_EQ(each.message, UINT(WM_DEVICECHANGE));
        EXPECT_EQ(each.wParam, WPARAM(DBT_DEVICEARRIVAL));
        uint32_t words[2];
        std::memcpy(words, each.data.data(), 8);
        EXPECT_EQ(words[0], 32u);
        EXPECT_EQ(words[1], 5u);
    }
    devices->RemoveController(pad);
    received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].wParam, WPARAM(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(received[1].wParam, WPARAM(DBT_DEVICEREMOVECOMPLETE));

    // Once the library has shut down, the manager no longer reaches the windows.
    CWDeviceNotifier::Shutdown();
    // After shutdown Get answers null, and a later AddController sends nothing.
    EXPECT_EQ(CWDeviceNotifier::Get(), nullptr);
    devices->AddController(pad);
    EXPECT_TRUE(NotificationTests::Pump().empty());
    // Resets the manager, since it keeps the pad added after shutdown.
    devices->Reset();
    DestroyWindow(second);
}
