/*
 * Tests the exported XInput functions against FakePad controllers, which report a state the test
 * sets and record the rumble speeds they receive. The fixture resets the input device manager
 * before and after each test, so the first pad that Add registers is read at user index 0 and
 * nothing carries over between tests. Loops that add one pad per case reset the manager again for
 * the same reason.
 */
#include <xinput.h>

#include "Device/Vodir3DImGUI.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Startup/TvnStartup.h"

#include <gtest/gtest.h>

#include <memory>

namespace tvn_xinput_tests
{
// A pad reporting a fixed state.
class FakePad : public CVodirController
{
  public:
    FakePad(uint32_t type, CVodirControllerCategory category = kControllerCategoryGamepad)
        : CVodirController(NString("Pad"), CVodirControllerDeviceType(type), category)
    {
    }
    // Copies out the state the test set and returns readable, so a test can make a connected pad
    // fail its read.
    bool GetCurrentState(CVodirControllerState& state) override
    {
        state = current;
        return readable;
    }
    // Stores the motor speeds so tests can check what XInputSetState passed on.
    void ActivateHaptic(uint16_t left, uint16_t right) override
    {
        motors[0] = left;
        motors[1] = right;
    }
    CVodirControllerState current;
    bool readable = true;
    uint16_t motors[2] = {0, 0};
};

class XInput : public ::testing::Test
{
  protected:
    void SetUp() override { CVodirInputDeviceManager::Get()->Reset(); }
    void TearDown() override { CVodirInputDeviceManager::Get()->Reset(); }

    std::shared_ptr<FakePad> Add(uint32_t type, CVodirControllerCategory category = kControllerCategoryGamepad)
    {
        auto pad = std::make_shared<FakePad>(type, category);
        CVodirInputDeviceManager::Get()->AddController(pad);
        return pad;
    }
};

TEST_F(XInput, StateCopiesPadMasksButtonsAndNumbersPackets)
{
    auto pad = Add(7);
    // Fields in order are buttons, left and right trigger, then thumbs LX, LY, RX, RY. The two
    // unreported bits are masked off: 0x1C01 & 0xF3FF = 0x1001. Type 7 keeps its sticks in the
    // circle itself, so the stick values arrive unchanged.
    pad->current = {0x1000 | 0x0400 | 0x0800 | 0x0001, 10, 200, -5, 6, 7, -8};
    XINPUT_STATE first{}, second{};
    ASSERT_EQ(XInputGetState(0, &first), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(XInputGetState(0, &second), DWORD(ERROR_SUCCESS));
    // Consecutive reads take consecutive numbers from the shared counter.
    EXPECT_EQ(second.dwPacketNumber, first.dwPacketNumber + 1);
    EXPECT_EQ(first.Gamepad.wButtons, 0x1001);
    EXPECT_EQ(first.Gamepad.bLeftTrigger, 10);
    EXPECT_EQ(first.Gamepad.bRightTrigger, 200);
    EXPECT_EQ(first.Gamepad.sThumbLX, -5);
    EXPECT_EQ(first.Gamepad.sThumbRY, -8);
}

TEST_F(XInput, SticksOutsideTheCircleAreLimitedExceptOnConsolePads)
{
    // Types 12 and 1 are limited to the circle, while 7, 5 and 11 pass through. A left stick at
    // (32767, 32767) has length 32767·√2 ≈ 46339.4, so each axis becomes trunc(32767/√2) = 23169.
    struct Case
    {
        uint32_t type;
        SHORT expected;
    } cases[] = {{12, 23169}, {1, 23169}, {7, 32767}, {5, 32767}, {11, 32767}};
    for (const Case& c : cases)
    {
        // Reset for each case so the new pad is the one at index 0.
        CVodirInputDeviceManager::Get()->Reset();
        auto pad = Add(c.type);
        pad->current.thumbLX = pad->current.thumbLY = 32767;
        pad->current.thumbRX = -32768;
        pad->current.thumbRY = 100;
        XINPUT_STATE state{};
        ASSERT_EQ(XInputGetState(0, &state), DWORD(ERROR_SUCCESS)) << c.type;
        EXPECT_EQ(state.Gamepad.sThumbLX, c.expected) << c.type;
        EXPECT_EQ(state.Gamepad.sThumbLY, c.expected) << c.type;
        // The right stick at (-32768, 100) has length ≈ 32768.15, so its X becomes trunc(-32768 /
        // 32768.15 × 32767) = -32766 when limited, and stays -32768 when it is not.
        EXPECT_EQ(state.Gamepad.sThumbRX, c.expected == 32767 ? -32768 : -32766) << c.type;
    }
}

TEST_F(XInput, MissingLostOrUnreadablePadsAreNotConnected)
{
    XINPUT_STATE state{};
    state.dwPacketNumber = 77;
    // A null state is refused before any pad lookup.
    EXPECT_EQ(XInputGetState(0, nullptr), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(XInputGetState(5, &state), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    auto pad = Add(12);
    pad->readable = false;
    // A pad whose read fails counts as not connected.
    EXPECT_EQ(XInputGetState(0, &state), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    pad->readable = true;
    CVodirInputDeviceManager::Get()->RemoveController(pad);
    EXPECT_EQ(XInputGetState(0, &state), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // None of the failed reads wrote to the state, so the packet number set above survives.
    EXPECT_EQ(state.dwPacketNumber, 77u);

    XINPUT_VIBRATION vibration{1, 2};
    EXPECT_EQ(XInputSetState(0, nullptr), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(XInputSetState(0, &vibration), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    XINPUT_CAPABILITIES caps{};
    EXPECT_EQ(XInputGetCapabilities(0, 0, &caps), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // The null check comes before the lookup, so a null pointer gives ERROR_INVALID_DATA even with
    // no pad present.
    EXPECT_EQ(XInputGetCapabilities(0, 0, nullptr), DWORD(ERROR_INVALID_DATA));
}

TEST_F(XInput, NothingIsReadWhileTheDebugGUIHoldsTheInput)
{
    Add(12);
    XINPUT_STATE state{};
    state.dwPacketNumber = 77;
    Vodir3DImGUI::sBlockGameInput = true;
    // The blocked read reports ERROR_INVALID_DATA and leaves the state untouched.
    EXPECT_EQ(XInputGetState(0, &state), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(state.dwPacketNumber, 77u);
    Vodir3DImGUI::sBlockGameInput = false;
    EXPECT_EQ(XInputGetState(0, &state), DWORD(ERROR_SUCCESS));
}

TEST_F(XInput, VibrationReachesThePad)
{
    auto pad = Add(12);
    XINPUT_VIBRATION vibration{1000, 2000};
    EXPECT_EQ(XInputSetState(0, &vibration), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(pad->motors[0], 1000);
    EXPECT_EQ(pad->motors[1], 2000);
}

TEST_F(XInput, CapabilitiesFollowTheCategory)
{
    // Each category maps to its XInput subtype. The guitar falls through to the gamepad subtype
    // and the full button mask; the other non-gamepad categories get the limited mask.
    struct Case
    {
        CVodirControllerCategory category;
        BYTE subType;
        WORD buttons;
    } cases[] = {{kControllerCategoryGamepad, 1, 0xF3FF},  {kControllerCategoryWheel, 2, 0xF33F},
                 {kControllerCategoryJoystick, 3, 0xF33F}, {kControllerCategoryFlightStick, 4, 0xF33F},
                 {kControllerCategoryDancePad, 5, 0xF33F}, {kControllerCategoryGuitar, 1, 0xF3FF}};
    for (const Case& c : cases)
    {
        CVodirInputDeviceManager::Get()->Reset();
        Add(12, c.category);
        XINPUT_CAPABILITIES caps;
        // Filling with 0xAB would expose any field the function leaves unwritten; Flags reading 0
        // shows the structure is cleared first.
        std::memset(&caps, 0xAB, sizeof(caps));
        ASSERT_EQ(XInputGetCapabilities(0, 0, &caps), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(caps.Type, 1);
        EXPECT_EQ(caps.SubType, c.subType);
        EXPECT_EQ(caps.Flags, 0);
        EXPECT_EQ(caps.Gamepad.wButtons, c.buttons);
        EXPECT_EQ(caps.Gamepad.bLeftTrigger, 1);
        EXPECT_EQ(caps.Gamepad.sThumbRY, 1);
        EXPECT_EQ(caps.Vibration.wRightMotorSpeed, 0xFFFF);
    }
}
TEST_F(XInput, ExportTablesNameTheFunctions)
{
    // Startup runs first; the export tables are then looked up by function name and compared with
    // the functions' addresses.
    TransvaneStartup();
    EXPECT_EQ(GetXINPUT1_3_dllExportInfo()["XInputGetState"], reinterpret_cast<void*>(&XInputGetState));
    EXPECT_EQ(GetXINPUT1_3_dllExportInfo()["XInputEnable"], reinterpret_cast<void*>(&XInputEnable));
    EXPECT_EQ(GetXINPUT9_1_0_dllExportInfo()["XInputGetCapabilities"],
              reinterpret_cast<void*>(&XInputGetCapabilities));
}
} // namespace tvn_xinput_tests
