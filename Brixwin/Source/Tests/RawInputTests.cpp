/*
 * Checks the emulated raw-input and menu functions against Windows rules. Registration arguments
 * are validated, and device lists and information come from a framework device map. CRIData
 * records become RAWINPUT layouts through GetRawInputData, and queued records and chosen menu
 * items reach a real window. GetRawInputData is handed a record by casting its address to
 * HRAWINPUT, which Build wraps. The WindowInput fixture registers one window class per suite and
 * creates a fresh window per test. Its procedure copies each WM_INPUT record into globals, which
 * the checks read only after Pump has dispatched the pending messages.
 */
#include "Input/BrixInput.h"
#include "Windows/CHWindow.h"

#include "Input/CRIData.h"
#include "Input/CVodirRawInput.h"

#include "Application/CVodirApplication.h"
#include "Window/CVodirMenu.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirWindow.h"

#include <windows.h>

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace RawInputTests
{
// Written by InputProc: the byte count GetRawInputData reported for the last WM_INPUT, or UINT(-1)
// if it failed. Tests zero it first, so a message that never arrived shows as 0.
UINT gInputSize = 0;
RAWINPUT gInput{};
std::vector<std::pair<UINT, WPARAM>> gCommands;

LRESULT CALLBACK InputProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INPUT)
    {
        // The size is in-out: it must hold the buffer's capacity going in, and it comes back as
        // the bytes copied.
        gInputSize = sizeof gInput;
        gInputSize = GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &gInput, &gInputSize,
                                     sizeof(RAWINPUTHEADER));
    }
    if (message == WM_COMMAND)
        gCommands.emplace_back(message, wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump()
{
    MSG msg;
    // Drains every message already queued for this thread without waiting. Nothing is translated,
    // so only the messages themselves reach InputProc.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class WindowInput : public ::testing::Test
{
  protected:
    // Runs once for the whole suite. Every test's window is created from this class by name, so
    // the name here and in SetUp must match.
    static void SetUpTestSuite()
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = InputProc;
        record.lpszClassName = u"RawInputTests.Window";
        RegisterClassExW(&record);
    }
    void SetUp() override
    {
        mWindow = CreateWindowExW(0, u"RawInputTests.Window", u"Raw", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
        // Dispatches the messages that window creation queues, so they are not mistaken for a
        // test's own messages.
        Pump();
    }
    void TearDown() override { DestroyWindow(mWindow); }

    // RunSync in the menu test dispatches framework events through this loop.
    NMainLoopThread mMainLoop;
    HWND mWindow = nullptr;
};

// Returns the Windows layout of a record. size receives the byte count GetRawInputData reports, or
// UINT(-1) if the record is refused.
RAWINPUT Build(const CRIData& record, UINT& size)
{
    RAWINPUT raw{};
    size = sizeof raw;
    size = GetRawInputData(reinterpret_cast<HRAWINPUT>(const_cast<CRIData*>(&record)), RID_INPUT, &raw, &size,
                           sizeof(RAWINPUTHEADER));
    return raw;
}
} // namespace RawInputTests

using namespace RawInputTests;

TEST(RawInput, RegistrationChecksItsArguments)
{
    RAWINPUTDEVICE device{1, 2, 0, nullptr};
    SetLastError(0);
    // A cbSize of 12 is not sizeof(RAWINPUTDEVICE), so registration fails with
    // ERROR_INVALID_PARAMETER, as it does for a null array and a zero count.
    EXPECT_FALSE(RegisterRawInputDevices(&device, 1, 12));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(RegisterRawInputDevices(nullptr, 1, sizeof device));
    EXPECT_FALSE(RegisterRawInputDevices(&device, 0, sizeof device));
    // Windows requires a null target window with RIDEV_REMOVE, so a non-null hwnd is refused with
    // ERROR_INVALID_PARAMETER.
    RAWINPUTDEVICE removal{1, 2, RIDEV_REMOVE, reinterpret_cast<HWND>(&device)};
    SetLastError(0);
    EXPECT_FALSE(RegisterRawInputDevices(&removal, 1, sizeof removal));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // This platform's raw-input object enumerates no device classes and keeps no device map.
    EXPECT_FALSE(RegisterRawInputDevices(&device, 1, sizeof device));
    UINT count = 5;
    // With a null list, the call only reports the count, here 0, overwriting the 5 placed in it.
    EXPECT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
    EXPECT_EQ(count, 0u);
}

TEST(RawInput, DeviceListAndInformationComeFromTheFrameworkMap)
{
    int mouseHandle = 0, padHandle = 0;
    // Keys are arbitrary addresses that serve as device handles. Each entry's type becomes dwType.
    // The pad's later fields come back as vendor 0x45E, product 0x28E, version 0x110, usage page 1
    // and usage 5.
    CVodirRawInput::DeviceMap devices;
    devices[&mouseHandle] = CRIDeviceInfo{0, NString("Mouse"), 1, 2, 3, 1, 2};
    devices[&padHandle] = CRIDeviceInfo{2, NString("Pad"), 0x45E, 0x28E, 0x110, 1, 5};

    UINT count = 0;
    EXPECT_EQ(Brixwin::ListBrixRawInputDevices(&devices, nullptr, &count), 0u);
    EXPECT_EQ(count, 2u);
    RAWINPUTDEVICELIST list[2]{};
    count = 1;
    // A capacity of 1 for two devices fails with UINT(-1) and writes nothing into count, so it
    // stays 1. With a capacity of 2, the list follows the map's iteration order.
    EXPECT_EQ(Brixwin::ListBrixRawInputDevices(&devices, list, &count), UINT(-1));
    EXPECT_EQ(count, 1u);
    count = 2;
    ASSERT_EQ(Brixwin::ListBrixRawInputDevices(&devices, list, &count), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& entry = *std::next(devices.begin(), ptrdiff_t(i));
        EXPECT_EQ(list[i].hDevice, entry.first);
        EXPECT_EQ(list[i].dwType, entry.second.type);
    }

    RID_DEVICE_INFO info{};
    info.dwType = 9;
    // The type-0 entry has no HID block to report, so the call fails. dwType still comes back as 0
    // rather than the 9 placed there.
    EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(&devices[&mouseHandle], RIDI_DEVICEINFO, &info, nullptr, false),
              UINT(-1));
    EXPECT_EQ(info.dwType, 0u);
    // 32 is sizeof(RID_DEVICE_INFO): a 4-byte cbSize, a 4-byte dwType and the 24-byte union.
    ASSERT_EQ(Brixwin::GetBrixRawInputDeviceInfo(&devices[&padHandle], RIDI_DEVICEINFO, &info, nullptr, false), 32u);
    EXPECT_EQ(info.dwType, 2u);
    EXPECT_EQ(info.hid.dwVendorId, 0x45Eu);
    EXPECT_EQ(info.hid.dwProductId, 0x28Eu);
    EXPECT_EQ(info.hid.dwVersionNumber, 0x110u);
    EXPECT_EQ(info.hid.usUsagePage, 1u);
    EXPECT_EQ(info.hid.usUsage, 5u);

    // The name, in UTF-16 characters and in UTF-8 bytes: a terminator only when the buffer has room for it.
    const std::string name = "\\\\?\\HID#VID_045E&PID_028E#Pad";
    for (const bool narrow : {false, true})
    {
        const CRIDeviceInfo* pad = &devices[&padHandle];
        UINT size = 0;
        // A size query returns 0 and reports the length without a terminator.
        EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(pad, RIDI_DEVICENAME, nullptr, &size, narrow), 0u);
        ASSERT_EQ(size, name.size());
        char16_t wide[64];
        char bytes[64];
        void* buffer = narrow ? static_cast<void*>(bytes) : static_cast<void*>(wide);
        // One character short fails with UINT(-1).
        size = UINT(name.size() - 1);
        EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(pad, RIDI_DEVICENAME, buffer, &size, narrow), UINT(-1));
        // The buffers are filled with 'x', so the next check can show that an exactly sized buffer
        // gets no terminator.
        std::fill(std::begin(wide), std::end(wide), u'x');
        std::fill(std::begin(bytes), std::end(bytes), 'x');
        size = UINT(name.size());
        EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(pad, RIDI_DEVICENAME, buffer, &size, narrow), name.size());
        // char() narrows u'x' to 'x' so one comparison serves both widths.
        EXPECT_EQ(narrow ? bytes[name.size()] : char(wide[name.size()]), 'x');
        size = 64;
        EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(pad, RIDI_DEVICENAME, buffer, &size, narrow), name.size());
        // Both conversions scan for a terminator, which is present only because the 64-element
        // buffer had room for it.
        const std::string got = narrow ? std::string(bytes) : NString(std::u16string_view(wide)).GetStdString();
        EXPECT_EQ(got, name);
    }
    UINT size = 64;
    // A command value the function does not know fails with UINT(-1).
    EXPECT_EQ(Brixwin::GetBrixRawInputDeviceInfo(&devices[&padHandle], 0x20000005, &info, &size, false), UINT(-1));

    // The platform object knows no device handle.
    EXPECT_EQ(GetRawInputDeviceInfoW(nullptr, RIDI_DEVICEINFO, &info, &size), UINT(-1));
    // Even the address of a real map entry fails, because the platform's own object holds no map.
    EXPECT_EQ(GetRawInputDeviceInfoA(&padHandle, RIDI_DEVICENAME, nullptr, &size), UINT(-1));
}

TEST(RawInput, RecordsBecomeWindowsRawInputLayouts)
{
    struct Case
    {
        CRIData record;
        UINT size;
        USHORT buttonFlags;
        USHORT buttonData;
        LONG lastX;
    };
    // Each mouse case gives a 48-byte record: the 24-byte header plus the 24-byte RAWMOUSE. 0x4,
    // 0x8 and 0x40 are RI_MOUSE_BUTTON_2_DOWN, RI_MOUSE_BUTTON_2_UP and RI_MOUSE_BUTTON_4_DOWN.
    // For the wheel case, 0xFF88 is -120 in 16 bits, the record's -1 times WHEEL_DELTA.
    const Case mouse[] = {
        {CRIData{0, 0, 11, 2}, 48, 0x4, 0, 0},   // second button down
        {CRIData{0, 0, 3, 2}, 48, 0x8, 0, 0},    // second button up
        {CRIData{0, 0, 11, 4}, 48, 0x40, 0, 0},  // fourth button down
        {CRIData{0, 0, 6, -1}, 48, RI_MOUSE_WHEEL, 0xFF88, 0},
        {CRIData{0, 0, 4, -7}, 48, 0, 0, -7},    // horizontal movement
    };
    for (const Case& c : mouse)
    {
        // Labels failures with each case's action, because all five share one loop.
        SCOPED_TRACE(int(c.record.action));
        UINT size = 0;
        const RAWINPUT raw = Build(c.record, size);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(raw.header.dwType, DWORD(RIM_TYPEMOUSE));
        EXPECT_EQ(raw.header.dwSize, c.size);
        EXPECT_EQ(raw.data.mouse.usButtonFlags, c.buttonFlags);
        EXPECT_EQ(raw.data.mouse.usButtonData, c.buttonData);
        EXPECT_EQ(raw.data.mouse.lLastX, c.lastX);
    }

    // Keyboard records carry HID usages: 4 is A, 0x50 the left arrow (an extended key).
    UINT size = 0;
    // A keyboard record is 40 bytes: the header plus the 16-byte RAWKEYBOARD. Action 0 comes out
    // as a release, WM_KEYUP with RI_KEY_BREAK.
    RAWINPUT raw = Build(CRIData{1, 0, 0, 4}, size);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(raw.data.keyboard.Message, UINT(WM_KEYUP));
    EXPECT_EQ(raw.data.keyboard.Flags, USHORT(RI_KEY_BREAK));
    EXPECT_EQ(raw.data.keyboard.MakeCode, 0x1E);
    EXPECT_EQ(raw.data.keyboard.VKey, 'A');
    raw = Build(CRIData{1, 0, 0, 0x50}, size);
    EXPECT_EQ(raw.data.keyboard.Flags, USHORT(RI_KEY_BREAK | RI_KEY_E0));
    EXPECT_EQ(raw.data.keyboard.MakeCode, 0x4B);
    // A record whose first field is 7 becomes RIM_TYPEHID. Its 36 bytes are the header plus
    // dwSizeHid, dwCount and one data byte, padded.
    raw = Build(CRIData{7, 0, 1, 0}, size);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(raw.header.dwType, DWORD(RIM_TYPEHID));

    const CRIData key{1, 0, 1, 4};
    const auto handle = reinterpret_cast<HRAWINPUT>(const_cast<CRIData*>(&key));
    UINT needed = 0;
    // A null buffer only reports the needed size, 40, and returns 0.
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &needed, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(needed, 40u);
    uint8_t shortBuffer[16] = {};
    needed = 10;
    // A 10-byte capacity copies just 10 bytes. Byte 4 is the header's dwSize, which follows the
    // 4-byte dwType.
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, shortBuffer, &needed, sizeof(RAWINPUTHEADER)), 10u);
    EXPECT_EQ(shortBuffer[4], 40); // dwSize
    EXPECT_EQ(GetRawInputData(handle, RID_HEADER, nullptr, &needed, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(needed, 24u);
    SetLastError(0);
    // A header size other than sizeof(RAWINPUTHEADER) is refused with ERROR_INVALID_PARAMETER. A
    // null handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &needed, 16), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetRawInputData(nullptr, RID_INPUT, nullptr, &needed, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(WindowInput, WMInputCarriesTheOldestQueuedRecord)
{
    // The queue is shared by the whole process, so it is emptied before and after the test to keep
    // records from leaking between tests.
    CVodirRawInput::Get()->Reset();
    CVodirRawInput::Get()->PushBackInputData(new CRIData{0, 0, 11, 1});
    CVodirRawInput::Get()->PushBackInputData(new CRIData{0, 0, 3, 1});
    gInputSize = 0;
    // The posted lParam is 0, which GetRawInputData refuses on its own. InputProc still gets the
    // first pushed record (button 1 down, flag 0x1), and the queue drops from two to one, so
    // delivery takes the oldest record.
    PostMessageA(mWindow, WM_INPUT, RIM_INPUT, 0);
    Pump();
    EXPECT_EQ(gInputSize, 48u);
    EXPECT_EQ(gInput.data.mouse.usButtonFlags, 0x1);
    EXPECT_EQ(CVodirRawInput::Get()->GetQueueSize(), 1u);
    CVodirRawInput::Get()->Reset();
}

TEST_F(WindowInput, AChosenMenuItemReachesTheActiveWindowAsWMCommand)
{
    CVodirApplication application;
    HMENU menu = CreateMenu();
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING;
    item.wID = 40001;
    item.dwTypeData = const_cast<LPWSTR>(u"Open");
    ASSERT_TRUE(InsertMenuItemW(menu, 0, TRUE, &item));
    MENUITEMINFOA separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    separator.fType = MFT_SEPARATOR;
    // FALSE means by command: the separator goes before the item with ID 40001, so position 0
    // becomes the separator.
    ASSERT_TRUE(InsertMenuItemA(menu, 40001, FALSE, &separator)); // before the item
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    // A menu handle is the address of a CVodirMenu, so it can be cast to one.
    EXPECT_TRUE(reinterpret_cast<CVodirMenu*>(menu)->GetItemAt(0)->IsSeparator());

    ASSERT_TRUE(SetMenu(mWindow, menu));
    EXPECT_EQ(GetMenu(mWindow), menu);
    // SetMenu hangs the window's menu under the menu bar item with ID 0xF0000000.
    CVodirMenuItem* game = CVodirMenuBar::Get()->GetItem(int32_t(0xF0000000));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetSubmenu(), reinterpret_cast<CVodirMenu*>(menu));

    // Graying reports 1 the first time and 0 when the item is already gray. An ID the menu lacks
    // gives -1.
    EXPECT_EQ(Vodir_EnableMenuItem(menu, 40001, MF_BYCOMMAND | MF_GRAYED), 1);
    EXPECT_EQ(Vodir_EnableMenuItem(menu, 40001, MF_BYCOMMAND | MF_GRAYED), 0);
    EXPECT_EQ(Vodir_EnableMenuItem(menu, 40002, MF_BYCOMMAND), -1);

    CHWindow::FromHandle(mWindow)->GetFrameworkWindow()->Select();
    ASSERT_EQ(GetActiveWindow(), mWindow);
    CVodirEvent chosen(kKEventClassCommand, kKEventCommandProcess);
    // The menu bar's high bits plus the item ID mark a command from this menu. The bare 40001 of
    // the foreign event carries no such bits and is not handled.
    chosen.SetCommandID(int32_t(0xF0000000u | 40001u));
    CVodirEvent foreign(kKEventClassCommand, kKEventCommandProcess);
    foreign.SetCommandID(40001);
    NStatus chosenResult = -1;
    NStatus foreignResult = -1;
    // The foreign event is dispatched first, so the only WM_COMMAND on the queue afterwards comes
    // from the chosen item.
    mMainLoop.RunSync(
        [&]
        {
            foreignResult = application.DispatchEvent(foreign);
            chosenResult = application.DispatchEvent(chosen);
        });
    EXPECT_EQ(chosenResult, 0);
    EXPECT_EQ(foreignResult, kNErrNotHandled);
    gCommands.clear();
    MSG msg{};
    // PeekMessage removes the message without dispatching it, so InputProc never records it.
    // wParam 0x9C41 is 40001, and lParam 0 marks a menu source.
    ASSERT_TRUE(PeekMessageW(&msg, mWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0x9C41u);
    EXPECT_EQ(msg.lParam, 0);

    // Detaching clears the bar item's submenu, but the bar item itself stays.
    ASSERT_TRUE(SetMenu(mWindow, nullptr));
    EXPECT_EQ(game->GetSubmenu(), nullptr);
    EXPECT_EQ(CVodirMenuBar::Get()->GetItem(int32_t(0xF0000000)), game);
    ASSERT_TRUE(SetMenu(mWindow, menu));
    // Destroying a menu that is still attached also detaches it from the window and from the bar
    // item.
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(GetMenu(mWindow), nullptr);
    EXPECT_EQ(game->GetSubmenu(), nullptr);
    ASSERT_TRUE(SetMenu(mWindow, nullptr));
}
