/*
 * Tests that the display parts of the Win32 API (display modes, monitors, display devices, gamma
 * ramp) answer with values from CVodirDisplayManager and CVodirGPU, and that the export tables map
 * names to these functions. The Display fixture resets UScreen and the display manager before and
 * after each test and then selects the main screen device, so every fixture test starts from the
 * same state. RecordMonitor is the monitor enumeration callback: it stores what it receives in a
 * MonitorCall passed through the LPARAM.
 */
#include <windows.h>

#include "Core/CVodirGPU.h"
#include "Display/CVodirDisplayManager.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "UScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace display_tests
{
// The kit's default screen: 2048 x 1536 pixels, six resolutions.
class Display : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
        // The screen device is chosen after both resets, so the tests see the main screen device.
        CVodirDisplayManager::SetScreenDevice(CVodirDisplayManager::GetMainScreenDevice());
    }
    void TearDown() override
    {
        // Resetting again keeps state changed by one test out of later tests, including the
        // DisplayExports test, which has no fixture.
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
    }
};

// The monitor enumeration callback fills this record: calls counts how often it ran, and hadRect
// tells apart a null rectangle from one that was copied.
struct MonitorCall
{
    int calls = 0;
    HMONITOR monitor = nullptr;
    bool hadRect = false;
    RECT rect{};
};

BOOL CALLBACK RecordMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data)
{
    auto* call = reinterpret_cast<MonitorCall*>(data);
    ++call->calls;
    call->monitor = monitor;
    call->hadRect = rect != nullptr;
    if (rect != nullptr)
        call->rect = *rect;
    // FALSE asks the enumeration to stop after the first monitor; the tests check what
    // EnumDisplayMonitors returns in spite of that.
    return FALSE;
}
} // namespace display_tests

using namespace display_tests;

TEST_F(Display, SettingsReportTheCurrentModeAndTheList)
{
    ResInfo current;
    CVodirDisplayManager::GetCurrentResolution(current);

    DEVMODEA mode{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    // Bit depth and frequency are fixed values, while width, height and flags must match the
    // manager's current resolution.
    EXPECT_EQ(mode.dmBitsPerPel, 24u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
    EXPECT_EQ(mode.dmPelsWidth, current.width);
    EXPECT_EQ(mode.dmPelsHeight, current.height);
    EXPECT_EQ(mode.dmDisplayFlags, current.refresh);
    EXPECT_EQ(mode.dmFields, 0u); // not written

    DEVMODEW wide{};
    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_REGISTRY_SETTINGS, &wide, 0));
    EXPECT_EQ(wide.dmPelsWidth, current.width);

    const size_t count = CVodirDisplayManager::GetResolutionCount();
    ASSERT_GT(count, 0u);
    ResInfo first;
    ASSERT_TRUE(CVodirDisplayManager::GetResolution(0, first));
    // Index 0 gives the first entry of the manager's list, so mode indices are positions in that
    // list.
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, 0, &wide));
    EXPECT_EQ(wide.dmPelsWidth, first.width);

    // One past the list: FALSE and the record untouched.
    DEVMODEA untouched;
    // Filling with a pattern makes any write, even a zero, show up in the memcmp.
    std::memset(&untouched, 0xAB, sizeof(untouched));
    DEVMODEA copy = untouched;
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, DWORD(count), &untouched));
    EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof(copy)), 0);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, nullptr));

    // Changing the mode succeeds and changes nothing.
    DEVMODEA request = mode;
    // The call reports success, but the later read still gives the current width and not 320.
    request.dmPelsWidth = 320;
    EXPECT_EQ(ChangeDisplaySettingsA(&request, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    DEVMODEA after{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &after));
    EXPECT_EQ(after.dmPelsWidth, current.width);
}

TEST_F(Display, OneMonitorWithoutInformation)
{
    // Handle 1 is the only monitor; a point query with flags 0 (MONITOR_DEFAULTTONULL) gets null.
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), reinterpret_cast<HMONITOR>(1));
    RECT rect{0, 0, 10, 10};
    EXPECT_EQ(MonitorFromRect(&rect, 0), reinterpret_cast<HMONITOR>(1));
    EXPECT_EQ(MonitorFromPoint(POINT{5, 5}, 0), nullptr);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // Information is refused even for handle 1, so callers must cope with having none.
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(1), &info));
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(1), &info));

    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));

    // A null DC: the virtual screen, and TRUE although the procedure says FALSE.
    MonitorCall call;
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, RecordMonitor, reinterpret_cast<LPARAM>(&call)));
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.monitor, reinterpret_cast<HMONITOR>(1));
    ASSERT_TRUE(call.hadRect);
    // The expected rectangle is built from the virtual screen metrics, with right = left + width
    // and bottom = top + height.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(call.rect.left, left);
    EXPECT_EQ(call.rect.top, top);
    EXPECT_EQ(call.rect.right, left + GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(call.rect.bottom, top + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EXPECT_GT(call.rect.right, call.rect.left);

    // A DC: the clip when given, else no rectangle.
    HDC dc = reinterpret_cast<HDC>(uintptr_t(0x40));
    MonitorCall clipped;
    RECT clip{1, 2, 3, 4};
    EnumDisplayMonitors(dc, &clip, RecordMonitor, reinterpret_cast<LPARAM>(&clipped));
    ASSERT_TRUE(clipped.hadRect);
    EXPECT_EQ(clipped.rect.bottom, 4);
    MonitorCall bare;
    EnumDisplayMonitors(dc, nullptr, RecordMonitor, reinterpret_cast<LPARAM>(&bare));
    EXPECT_EQ(bare.calls, 1);
    EXPECT_FALSE(bare.hadRect);
}

TEST_F(Display, DisplayDevicesComeFromTheGPUList)
{
    DISPLAY_DEVICEW device{};
    device.cb = 424; // the narrow record's size
    // A cb smaller than the wide record is rejected, as is a null record.
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, nullptr, 0));

    const auto& gpus = CVodirGPU::GetGPUList();
    ASSERT_FALSE(gpus.empty());
    // The 0x55 fill shows that fields the call does not set, such as DeviceID and the last
    // DeviceKey character, come back zeroed.
    std::memset(&device, 0x55, sizeof(device));
    device.cb = sizeof(device);
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    EXPECT_EQ(NString(std::u16string_view(device.DeviceName)), gpus[0]->modelName);
    EXPECT_EQ(NString(std::u16string_view(device.DeviceString)), gpus[0]->deviceName);
    EXPECT_EQ(device.StateFlags, DWORD(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP));
    EXPECT_EQ(device.DeviceID[0], 0);
    EXPECT_EQ(device.DeviceKey[127], 0);
    // An index equal to the GPU count is one past the list.
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, DWORD(gpus.size()), &device, 0));

    // By name: the first GPU of that name, FALSE for an unknown one.
    const std::u16string name = gpus[0]->modelName.GetUTF16();
    // With a name given, a nonzero index is still accepted, because the match is made by name.
    EXPECT_TRUE(EnumDisplayDevicesW(reinterpret_cast<LPCWSTR>(name.c_str()), 7, &device, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(u"no such device", 0, &device, 0));

    DISPLAY_DEVICEA narrow{};
    narrow.cb = sizeof(narrow);
    // The narrow variant fails even with a correct cb.
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 0, &narrow, 0));
}

TEST_F(Display, GammaRampReadsLinearAndCannotBeSet)
{
    // Starting every entry at 1 makes an entry that was not written fail the check.
    std::vector<WORD> ramp(3 * 256, 1);
    ASSERT_TRUE(GetDeviceGammaRamp(nullptr, ramp.data()));
    for (unsigned i = 0; i < 256; ++i)
    {
        // i * 257 stretches 0..255 over the full WORD range: 0 gives 0, 128 gives 32896, 255 gives
        // 65535.
        ASSERT_EQ(ramp[i], WORD(i * 257)) << i;
        ASSERT_EQ(ramp[256 + i], WORD(i * 257)) << i;
        ASSERT_EQ(ramp[512 + i], WORD(i * 257)) << i;
    }
    // Setting fails even with a valid ramp.
    EXPECT_FALSE(SetDeviceGammaRamp(nullptr, ramp.data()));
    EXPECT_FALSE(SetDeviceGammaRamp(nullptr, nullptr));
    EXPECT_FALSE(GetDeviceGammaRamp(nullptr, nullptr));
}

TEST(DisplayExports, NamesAnswerAndPendingRecordsFillOnce)
{
    EXPECT_EQ(GetUSER32_dllExportInfo()["EnumDisplaySettingsA"], reinterpret_cast<void*>(&EnumDisplaySettingsA));
    // MonitorFromWindow maps to xMonitorFromWindow, not to a symbol of the same name.
    EXPECT_EQ(GetUSER32_dllExportInfo()["MonitorFromWindow"], reinterpret_cast<void*>(&xMonitorFromWindow));
    EXPECT_EQ(GetGDI32_dllExportInfo()["GetDeviceGammaRamp"], reinterpret_cast<void*>(&GetDeviceGammaRamp));

    // d3d8.dll's Direct3DCreate8 stays pending here; a name that is not pending cannot be filled.
    const CWPEFakeExportInfo& d3d8 = Getd3d8_dllExportInfo();
    EXPECT_EQ(d3d8["Direct3DCreate8"], nullptr);
    EXPECT_FALSE(d3d8.FillPending("NotAnExport", reinterpret_cast<void*>(&EnumDisplaySettingsA)));
    // A name that already has an address is not pending, so the fill fails and the entry keeps its
    // old address.
    EXPECT_FALSE(GetUSER32_dllExportInfo().FillPending("EnumDisplaySettingsA", reinterpret_cast<void*>(&GetDeviceGammaRamp)));
    EXPECT_EQ(GetUSER32_dllExportInfo()["EnumDisplaySettingsA"], reinterpret_cast<void*>(&EnumDisplaySettingsA));
}
