/*
 * Exercises the DirectInput 8 emulation through its COM interfaces. The fixture creates one
 * IDirectInput8A per test, then releases it and resets the window event handler's statics
 * afterwards. Helpers create devices owned by a unique_ptr that calls Release, set
 * DIPROP_BUFFERSIZE, and push records straight into the inner TvnDirectInputDevice. Reads go
 * through GetDeviceData, so queueing, overflow, stride and sequence rules are seen as a caller
 * sees them. Keyboard and mouse tests instead post synthetic window messages through
 * Brixwin::PostHooksAllow, which checks the hook path that turns messages into buffered records.
 */
#include <dinput.h>

#include "DirectInput/TvnDirectInputDevice.h"
#include "Input/CHWindowEventHandler.h"
#include "Input/CVodirKeyboard.h"
#include "Messages/BrixMessages.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Startup/TvnStartup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn_directinput_tests
{
// An arbitrary non-null handle. Only its being non-null matters, since SetCooperativeLevel answers
// E_HANDLE for a null window.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));

// Deleter for unique_ptr that drops a COM reference instead of calling delete. A DeviceA therefore
// releases its device when it goes out of scope or is reset.
template <typename Device> struct Released
{
    void operator()(Device* device) const { device->Release(); }
};
using DeviceA = std::unique_ptr<IDirectInputDevice8A, Released<IDirectInputDevice8A>>;

class DirectInput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // 0x800 is the DirectInput 8 version number; a null instance handle is accepted.
        ASSERT_EQ(DirectInput8Create(nullptr, 0x800, IID_IDirectInput8A, reinterpret_cast<void**>(&input), nullptr),
                  DI_OK);
    }
    void TearDown() override
    {
        input->Release();
        // Done after every test so hook registrations and other statics left by one test cannot
        // feed devices in the next.
        CHWindowEventHandler::ResetStaticsForTesting();
    }

    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. On failure the returned DeviceA owns null.
    DeviceA Create(const GUID& guid)
    {
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(input->CreateDevice(guid, &device, nullptr), DI_OK);
        return DeviceA(device);
    }
    static void SetBufferSize(IDirectInputDevice8A* device, DWORD size)
    {
        // The header gives the whole struct size, then the header size. dwObj 0 with DIPH_DEVICE
        // addresses the device as a whole rather than one object.
        DIPROPDWORD word{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, size};
        ASSERT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &word.diph), DI_OK);
    }
    // Pushes records straight into the device behind a facade.
    static TvnDirectInputDevice* Inner(IDirectInputDevice8A* device);
    // Bypasses the hooks entirely. Timestamp, sequence and app data start zeroed, and any sequence
    // seen on read is assigned by the device.
    static void Push(IDirectInputDevice8A* device, DWORD offset, DWORD data)
    {
        DIDEVICEOBJECTDATA record{};
        record.dwOfs = offset;
        record.dwData = data;
        Inner(device)->PushDeviceData(record);
    }
    // inOut carries the capacity in and the number of records returned out. The vector is cut to
    // that count so callers see only filled entries.
    static std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDevice8A* device, DWORD count, HRESULT expected,
                                                DWORD flags = 0)
    {
        std::vector<DIDEVICEOBJECTDATA> records(count);
        DWORD inOut = count;
        EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records.data(), &inOut, flags), expected);
        records.resize(inOut);
        return records;
    }

    IDirectInput8A* input = nullptr;
};
} // namespace tvn_directinput_tests

#include "DirectInput/TvnDirectInput8.h"

namespace tvn_directinput_tests
{
// Defined only after TvnDirectInput8.h is included, because the cast needs the full
// ImpDirectInputDevice8A type. It relies on every device pointer made here being that facade.
TvnDirectInputDevice* DirectInput::Inner(IDirectInputDevice8A* device)
{
    return static_cast<ImpDirectInputDevice8A*>(device)->GetDevice();
}

TEST_F(DirectInput, CreateAnswersOnlyTheVersion8Interfaces)
{
    // Preset to a non-null value so the test proves a refused interface writes nullptr back.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x800, IID_IUnknown, &out, nullptr), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    IDirectInput8W* wide = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x800, IID_IDirectInput8W, reinterpret_cast<void**>(&wide), nullptr), DI_OK);
    // Semantic enumeration fails on the wide interface but succeeds with all-null arguments on the
    // narrow one held by the fixture.
    EXPECT_EQ(wide->EnumDevicesBySemantics(nullptr, nullptr, nullptr, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(input->EnumDevicesBySemantics(nullptr, nullptr, nullptr, nullptr, 0), DI_OK);
    wide->Release();

    // Startup is run before the export table is read, so the lookup sees DirectInput8Create
    // registered under its own name.
    TransvaneStartup();
    EXPECT_EQ(GetDINPUT8_dllExportInfo()["DirectInput8Create"], reinterpret_cast<void*>(&DirectInput8Create));
}

TEST_F(DirectInput, GenericDeviceAcquiresButReportsNoState)
{
    DeviceA joystick = Create(GUID_Joystick);
    void* same = nullptr;
    // Asking a device for the IDirectInput8W interface returns the device itself with an extra
    // reference. The Release below balances it, leaving the unique_ptr's release as the last.
    EXPECT_EQ(joystick->QueryInterface(IID_IDirectInput8W, &same), DI_OK);
    EXPECT_EQ(same, joystick.get());
    joystick->Release();

    uint8_t state[16];
    // Poll needs acquisition. A second Acquire or Unacquire reports DI_NOEFFECT instead of
    // failing.
    EXPECT_EQ(joystick->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(joystick->Acquire(), DI_OK);
    EXPECT_EQ(joystick->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(joystick->Poll(), DI_NOEFFECT);
    EXPECT_EQ(joystick->GetDeviceState(sizeof(state), state), E_NOTIMPL);
    EXPECT_EQ(joystick->Unacquire(), DI_OK);
    EXPECT_EQ(joystick->Unacquire(), DI_NOEFFECT);

    // Exclusive mode without a foreground or background flag is rejected before the window is
    // checked. With valid flags, a null window gives E_HANDLE.
    EXPECT_EQ(joystick->SetCooperativeLevel(kWindow, DISCL_EXCLUSIVE), E_INVALIDARG);
    EXPECT_EQ(joystick->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);
    EXPECT_EQ(joystick->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
}

TEST_F(DirectInput, PropertiesAreStoredWholeAndReadBackCut)
{
    DeviceA device = Create(GUID_Joystick);
    DIPROPDWORD word{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
    // A property that was never set is reported as not found, so properties exist only once
    // stored.
    EXPECT_EQ(device->GetProperty(DIPROP_BUFFERSIZE, &word.diph), DIERR_OBJECTNOTFOUND);
    SetBufferSize(device.get(), 8);
    word.dwData = 0;
    EXPECT_EQ(device->GetProperty(DIPROP_BUFFERSIZE, &word.diph), DI_OK);
    EXPECT_EQ(word.dwData, 8u);

    // A property named by GUID, read into a header too small for its value.
    DIPROPDWORD guidWord{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 99};
    ASSERT_EQ(device->SetProperty(GUID_XAxis, &guidWord.diph), DI_OK);
    // dwSize covers only the header, leaving no room for dwData. The read still succeeds, but the
    // stored 99 is cut to the caller's size and dwData stays 0.
    DIPROPDWORD small{{sizeof(DIPROPHEADER), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
    EXPECT_EQ(device->GetProperty(GUID_XAxis, &small.diph), DI_OK);
    EXPECT_EQ(small.dwData, 0u);
}

TEST_F(DirectInput, QueueKeepsTheNewestAndReportsOverflowOnce)
{
    DeviceA device = Create(GUID_Joystick);
    ASSERT_EQ(device->Acquire(), DI_OK);
    // The buffer size is still unset at this point.
    Push(device.get(), 1, 1); // buffering is off: lost
    EXPECT_TRUE(Read(device.get(), 4, DI_OK).empty());

    SetBufferSize(device.get(), 2);
    // Offsets 1, 2 and 3 go into a queue of two. The oldest, 1, is dropped and 2 and 3 remain, so
    // the peek below reports DI_BUFFEROVERFLOW with consecutive sequence numbers.
    for (DWORD i = 1; i <= 3; ++i)
        Push(device.get(), i, i);
    auto peeked = Read(device.get(), 4, DI_BUFFEROVERFLOW, DIGDD_PEEK);
    ASSERT_EQ(peeked.size(), 2u);
    EXPECT_EQ(peeked[0].dwOfs, 2u);
    EXPECT_EQ(peeked[1].dwOfs, 3u);
    EXPECT_EQ(peeked[1].dwSequence, peeked[0].dwSequence + 1);
    // The peek already reported the overflow, so this taking read returns DI_OK for the same two
    // records.
    auto taken = Read(device.get(), 4, DI_OK);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].dwOfs, 2u);
    EXPECT_TRUE(Read(device.get(), 4, DI_OK).empty());

    // Flushing without an array counts what went.
    Push(device.get(), 7, 7);
    // INFINITE with a null array drains the whole queue, and count comes back as the number
    // removed, here 1.
    DWORD count = INFINITE;
    EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DI_OK);
    EXPECT_EQ(count, 1u);

    device->Unacquire();
    count = 1;
    // Once unacquired, even a flush with a null array is refused.
    EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DIERR_NOTACQUIRED);
}

TEST_F(DirectInput, RecordSizeSetsTheStrideOrIsRefused)
{
    DeviceA device = Create(GUID_Joystick);
    ASSERT_EQ(device->Acquire(), DI_OK);
    SetBufferSize(device.get(), 4);
    Push(device.get(), 10, 0xA);
    Push(device.get(), 11, 0xB);

    DWORD count = 2;
    DIDEVICEOBJECTDATA one{};
    EXPECT_EQ(device->GetDeviceData(20, &one, &count, DIGDD_PEEK), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceData(0, &one, &count, DIGDD_PEEK), DIERR_INVALIDPARAM);

    DIDEVICEOBJECTDATA_DX3 old[3];
    // Filled with 0xEE so that any write past the caller's records shows up. Records land at the
    // DX3 stride, which is why old[1] holds the second pushed record.
    std::memset(old, 0xEE, sizeof(old));
    count = 2;
    EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA_DX3), reinterpret_cast<DIDEVICEOBJECTDATA*>(old),
                                    &count, 0),
              DI_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(old[0].dwOfs, 10u);
    EXPECT_EQ(old[1].dwOfs, 11u);
    EXPECT_EQ(old[1].dwData, 0xBu);
    EXPECT_EQ(old[2].dwOfs, 0xEEEEEEEEu); // nothing written past the caller's two records
}

TEST_F(DirectInput, SequenceIsSharedAcrossDevices)
{
    DeviceA first = Create(GUID_Joystick);
    DeviceA second = Create(GUID_Joystick);
    for (auto* device : {first.get(), second.get()})
    {
        device->Acquire();
        SetBufferSize(device, 4);
    }
    // All devices draw from one sequence counter. If the first push gets n, the second device's
    // record gets n+1 and the third push n+2, which is what the checks below compare.
    Push(first.get(), 1, 0);
    Push(second.get(), 2, 0);
    Push(first.get(), 3, 0);
    auto a = Read(first.get(), 4, DI_OK);
    auto b = Read(second.get(), 4, DI_OK);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].dwSequence, a[0].dwSequence + 1);
    EXPECT_EQ(a[1].dwSequence, b[0].dwSequence + 1);
}

// Low-level keyboard messages as the window layer hands them to hooks.
void Key(UINT message, uint32_t scanCode, bool wasDown)
{
    // Standard key-message lParam layout: repeat count 1 in the low word, scan code from bit 16,
    // bit 30 for the previous key state, and bit 31 set for a key-up.
    const LPARAM bits = LPARAM((scanCode << 16) | 1 | (wasDown ? 1u << 30 : 0) | (message == WM_KEYUP ? 1u << 31 : 0));
    Brixwin::PostHooksAllow(nullptr, message, 'A', bits);
}

TEST_F(DirectInput, KeyboardHookQueuesPressAndReleaseButNotRepeats)
{
    DeviceA keyboard = Create(GUID_SysKeyboard);
    ASSERT_EQ(keyboard->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    SetBufferSize(keyboard.get(), 8);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);

    Key(WM_KEYDOWN, DIK_A, false);
    // Reaching the hook as an auto-repeat, it must not add a record, so only the press and the
    // release are read back.
    Key(WM_KEYDOWN, DIK_A, true); // auto-repeat
    Key(WM_KEYUP, DIK_A, true);
    auto records = Read(keyboard.get(), 8, DI_OK);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dwOfs, DWORD(DIK_A));
    // A press is stored as 0x80 and a release as 0, both at the DIK code's offset.
    EXPECT_EQ(records[0].dwData, 0x80u);
    EXPECT_EQ(records[1].dwOfs, DWORD(DIK_A));
    EXPECT_EQ(records[1].dwData, 0u);

    // A released device is no longer fed, and its hook is gone.
    keyboard.reset();
    // No expectation follows: the message must simply pass without reaching the destroyed device.
    Key(WM_KEYDOWN, DIK_A, false);
}

TEST_F(DirectInput, OlderKeyboardLosesTheHookFeedButKeepsItsOwnHookUntilDestroyed)
{
    DeviceA older = Create(GUID_SysKeyboard);
    ASSERT_EQ(older->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    DeviceA newer = Create(GUID_SysKeyboard);
    ASSERT_EQ(newer->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    for (auto* device : {older.get(), newer.get()})
    {
        SetBufferSize(device, 8);
        device->Acquire();
    }
    // Destroying the older one must not stop the newer one's feed.
    older.reset();
    Key(WM_KEYDOWN, DIK_A, false);
    // Exactly one record, the key-down, reaches the surviving keyboard.
    EXPECT_EQ(Read(newer.get(), 8, DI_OK).size(), 1u);
}

TEST_F(DirectInput, KeyboardStateNeedsNoAcquisition)
{
    DeviceA keyboard = Create(GUID_SysKeyboard);
    // Key state lives in the shared CVodirKeyboard, so a device that was never acquired still
    // reads it. The key is released again after the read so later tests start clean.
    CVodirKeyboard::Get()->OnKeyChanged(kKKeyA, true);
    uint8_t keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    CVodirKeyboard::Get()->OnKeyChanged(kKKeyA, false);
    // The state array is indexed by DIK code, with 0x80 for a key that is down.
    EXPECT_EQ(keys[DIK_A], 0x80);
    EXPECT_EQ(keys[DIK_S], 0);

    DIDEVCAPS caps{};
    EXPECT_EQ(keyboard->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwDevType, DWORD(DI8DEVTYPE_KEYBOARD));
    EXPECT_EQ(caps.dwButtons, 256u);
    DIDEVICEINSTANCEA info{};
    // A zero dwSize is refused; the caller must state the structure size.
    EXPECT_EQ(keyboard->GetDeviceInfo(&info), E_INVALIDARG);
    info.dwSize = sizeof(info);
    EXPECT_EQ(keyboard->GetDeviceInfo(&info), DI_OK);
    EXPECT_STREQ(info.tszProductName, "Keyboard");
    EXPECT_EQ(info.dwDevType, 0x413u);
}

struct EnumRecord
{
    std::vector<DWORD> offsets;
    std::vector<std::string> names;
    size_t stopAfter = 1000;
};

BOOL CollectObject(LPCDIDEVICEOBJECTINSTANCEA instance, LPVOID context)
{
    auto* record = static_cast<EnumRecord*>(context);
    EXPECT_EQ(instance->dwSize, sizeof(DIDEVICEOBJECTINSTANCEA));
    record->offsets.push_back(instance->dwOfs);
    record->names.emplace_back(instance->tszName);
    // Returns DIENUM_STOP once stopAfter objects are collected, so stopAfter of 1 yields exactly
    // one callback.
    return record->offsets.size() < record->stopAfter ? DIENUM_CONTINUE : DIENUM_STOP;
}

TEST_F(DirectInput, KeyboardEnumObjectsStaysInsideTheFormatItWasGiven)
{
    DeviceA keyboard = Create(GUID_SysKeyboard);
    EnumRecord all;
    EXPECT_EQ(keyboard->EnumObjects(nullptr, &all, DIDFT_BUTTON), E_INVALIDARG);
    EXPECT_EQ(keyboard->EnumObjects(&CollectObject, &all, DIDFT_BUTTON), DI_OK);
    // The default keyboard enumerates 255 button objects starting at offset 1.
    EXPECT_EQ(all.offsets.size(), 255u);
    EXPECT_EQ(all.offsets.front(), 1u);

    // A short format, freed after it was set: only its own objects are read, from the device's copy.
    {
        // The vector lives only inside this block, so it is freed before EnumObjects runs. The
        // enumeration below can only succeed if SetDataFormat kept its own copy.
        std::vector<DIOBJECTDATAFORMAT> objects(4, DIOBJECTDATAFORMAT{&GUID_Key, 0, DIDFT_BUTTON, 0});
        for (DWORD i = 0; i < objects.size(); ++i)
            objects[i].dwOfs = 40 + i;
        DIDATAFORMAT format{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 4, 4, objects.data()};
        ASSERT_EQ(keyboard->SetDataFormat(&format), DI_OK);
    }
    EnumRecord few;
    EXPECT_EQ(keyboard->EnumObjects(&CollectObject, &few, DIDFT_BUTTON), DI_OK);
    EXPECT_EQ(few.offsets, (std::vector<DWORD>{41, 42, 43}));
    // A null format is refused, and the short format set above stays in use.
    EXPECT_EQ(keyboard->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
}

TEST_F(DirectInput, MouseStateNeedsAcquisitionTheMouseFormatAndItsSize)
{
    DeviceA mouse = Create(GUID_SysMouse);
    DIMOUSESTATE2 state{};
    // Checks run in a fixed order: acquisition first, then that a format is set, then that it is
    // the mouse format. Last comes the size: exactly sizeof(DIMOUSESTATE) for c_dfDIMouse and
    // sizeof(DIMOUSESTATE2) for c_dfDIMouse2.
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state), DIERR_NOTACQUIRED);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state), E_INVALIDARG); // no format yet
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state), E_INVALIDARG);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE2), &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state), DI_OK);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE), &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->GetDeviceState(sizeof(DIMOUSESTATE2), &state), DI_OK);
}

void MouseMessage(UINT message, WPARAM wParam, int x = 0, int y = 0)
{
    // x goes in the low word and y in the high word. Masking to 16 bits keeps a negative
    // coordinate's two's-complement low word without spilling into y.
    Brixwin::PostHooksAllow(nullptr, message, wParam, LPARAM(uint32_t(x) & 0xFFFF) | (LPARAM(y & 0xFFFF) << 16));
}

TEST_F(DirectInput, MouseHookTurnsMessagesIntoRecords)
{
    DeviceA mouse = Create(GUID_SysMouse);
    ASSERT_EQ(mouse->SetCooperativeLevel(kWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    SetBufferSize(mouse.get(), 32);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    MouseMessage(WM_MOUSEMOVE, 0, 10, 10);
    // The first move sets the baseline position, and this read drains whatever it queued.
    Read(mouse.get(), 32, DI_OK);
    // From 10 to 13 on x with y unchanged gives one X record of 3 at offset 0 and no Y record.
    MouseMessage(WM_MOUSEMOVE, 0, 13, 10);
    MouseMessage(WM_LBUTTONDOWN, 0);
    MouseMessage(WM_RBUTTONUP, 0);
    // The wheel delta sits in wParam's high word. Both 120 and -120 land on the Z axis at offset
    // 8, the second as DWORD(-120).
    MouseMessage(WM_MOUSEWHEEL, WPARAM(uint32_t(120) << 16));
    MouseMessage(WM_MOUSEWHEEL, WPARAM(uint32_t(-120) << 16));
    // The high word names the extra button: 2 maps to rgbButtons[4] at offset 16 and 1 to
    // rgbButtons[3] at offset 15. Left and right use offsets 12 and 13 in the DIMOUSESTATE2
    // layout.
    MouseMessage(WM_XBUTTONDOWN, 0x20000);
    MouseMessage(WM_XBUTTONUP, 0x10000);
    auto records = Read(mouse.get(), 32, DI_OK);
    const std::vector<std::pair<DWORD, DWORD>> expected = {{0, 3},  {12, 0x80}, {13, 0}, {8, 120},
                                                           {8, DWORD(-120)}, {16, 0x80}, {15, 0}};
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(records[i].dwOfs, expected[i].first) << i;
        EXPECT_EQ(records[i].dwData, expected[i].second) << i;
    }
}

TEST_F(DirectInput, MousePropertiesAndObjects)
{
    DeviceA mouse = Create(GUID_SysMouse);
    // By offset, 8 is the Z axis, whose granularity is one wheel notch of 120. Offset 0, the X
    // axis, reports 1.
    DIPROPDWORD word{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 8, DIPH_BYOFFSET}, 0};
    EXPECT_EQ(mouse->GetProperty(DIPROP_GRANULARITY, &word.diph), DI_OK);
    EXPECT_EQ(word.dwData, 120u);
    word.diph.dwObj = 0;
    EXPECT_EQ(mouse->GetProperty(DIPROP_GRANULARITY, &word.diph), DI_OK);
    EXPECT_EQ(word.dwData, 1u);
    // Axis mode starts relative. Setting absolute is stored, and the preset 7 is overwritten on
    // read.
    EXPECT_EQ(mouse->GetProperty(DIPROP_AXISMODE, &word.diph), DI_OK);
    EXPECT_EQ(word.dwData, DWORD(DIPROPAXISMODE_REL));
    word.dwData = DIPROPAXISMODE_ABS;
    EXPECT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &word.diph), DI_OK);
    word.dwData = 7;
    EXPECT_EQ(mouse->GetProperty(DIPROP_AXISMODE, &word.diph), DI_OK);
    EXPECT_EQ(word.dwData, DWORD(DIPROPAXISMODE_ABS));

    EnumRecord all;
    EXPECT_EQ(mouse->EnumObjects(&CollectObject, &all, 0), DI_OK);
    // Eleven objects, matching the three axes and eight buttons of DIMOUSESTATE2.
    ASSERT_EQ(all.names.size(), 11u);
    EXPECT_EQ(all.names[2], "Vertical Scroll");
    EXPECT_EQ(all.names[10], "Mouse Button 8");
    EnumRecord first;
    first.stopAfter = 1;
    EXPECT_EQ(mouse->EnumObjects(&CollectObject, &first, 0), DI_OK);
    EXPECT_EQ(first.names, (std::vector<std::string>{"X-Axis"}));
}
} // namespace tvn_directinput_tests
