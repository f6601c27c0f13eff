#include "System/BrixHostSource.h"
#include "System/CBrixPowerNotifier.h"
#include "System/CHObject.h"
#include "System/CWDeviceNotifier.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <dbt.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace NotificationTests
{
class PowerHost : public IBrixHostSource
{
  public:
    BrixProcessorLayout GetProcessorLayout() override { return {}; }
    size_t GetPageSize() override { return 4096; }
    NString GetUserName() override { return NString(); }
    NString GetMachineName() override { return NString(); }
    bool GetPowerDescription(BrixPowerDescription& description) override
    {
        description = power;
        return true;
    }
    BrixPowerDescription power;
};

struct Received
{
    UINT message;
    WPARAM wParam;
    std::vector<uint8_t> data;
};
std::vector<Received> gReceived;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_POWERBROADCAST)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
        gReceived.push_back({message, wParam, std::vector<uint8_t>(bytes, bytes + sizeof(POWERBROADCAST_SETTING))});
        return TRUE;
    }
    if (message == WM_DEVICECHANGE)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
        gReceived.push_back({message, wParam, std::vector<uint8_t>(bytes, bytes + 32)});
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow()
{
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
    return window != nullptr ? window->GetHandle() : nullptr;
}

std::vector<Received> Pump()
{
    gReceived.clear();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return gReceived;
}

uint32_t ValueOf(const Received& received)
{
    uint32_t value = 0;
    std::memcpy(&value, received.data.data() + 20, 4);
    return value;
}

class Notifications : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetBrixHostSource(&mHost);
        CBrixPowerNotifier::Get().SetAutomaticPolling(false);
        CBrixPowerNotifier::Get().Reset();
        mWindow = MakeWindow();
        ASSERT_NE(mWindow, nullptr);
    }
    void TearDown() override
    {
        if (CWindowManager::IsWindow(mWindow))
            DestroyWindow(mWindow);
        Pump();
        SetBrixHostSource(nullptr);
    }
    NMainLoopThread mMainLoop;
    PowerHost mHost;
    HWND mWindow = nullptr;
};
} // namespace NotificationTests

using NotificationTests::Notifications;

TEST_F(Notifications, BatteryLevelIsPostedWhenItChanges)
{
    mHost.power.hasBattery = true;
    mHost.power.onMainsPower = false;
    mHost.power.currentCapacity = 50;
    HPOWERNOTIFY level = RegisterPowerSettingNotification(mWindow, &GUID_BATTERY_PERCENTAGE_REMAINING, 0);
    HPOWERNOTIFY source = RegisterPowerSettingNotification(mWindow, &GUID_ACDC_POWER_SOURCE, 0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(RegisterPowerSettingNotification(reinterpret_cast<HANDLE>(0x10), &GUID_ACDC_POWER_SOURCE, 0), nullptr);

    CBrixPowerNotifier::Get().Poll();
    std::vector<NotificationTests::Received> received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].wParam, WPARAM(PBT_POWERSETTINGCHANGE));
    EXPECT_EQ(std::memcmp(received[0].data.data(), &GUID_BATTERY_PERCENTAGE_REMAINING, 16), 0);
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 50u);
    EXPECT_EQ(NotificationTests::ValueOf(received[1]), 1u); // the battery flag

    // Nothing changed: nothing posted. A new level goes to the level's window only.
    CBrixPowerNotifier::Get().Poll();
    EXPECT_TRUE(NotificationTests::Pump().empty());
    mHost.power.currentCapacity = 40;
    CBrixPowerNotifier::Get().Poll();
    // Closing after the post must not change what the queued message carries.
    EXPECT_TRUE(UnregisterPowerSettingNotification(level));
    received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 40u);

    // The power source reports the battery flag: mains power with a battery still reads 1, no battery 0.
    mHost.power.onMainsPower = true;
    CBrixPowerNotifier::Get().Poll();
    EXPECT_TRUE(NotificationTests::Pump().empty());
    mHost.power.hasBattery = false;
    CBrixPowerNotifier::Get().Poll();
    received = NotificationTests::Pump();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(NotificationTests::ValueOf(received[0]), 0u);

    // Destroying the window ends its notifications.
    DestroyWindow(mWindow);
    EXPECT_FALSE(CHObject::IsObject(source));
}

TEST_F(Notifications, ControllerChangesReachEveryWindow)
{
    // As the library's start-up makes it: a listener of the input-device manager.
    HWND second = NotificationTests::MakeWindow();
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
    EXPECT_EQ(CWDeviceNotifier::Get(), nullptr);
    devices->AddController(pad);
    EXPECT_TRUE(NotificationTests::Pump().empty());
    devices->Reset();
    DestroyWindow(second);
}
