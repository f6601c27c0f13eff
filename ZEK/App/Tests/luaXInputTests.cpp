/*
 * Tests the XInput script table against Pads, a fake controller service set as YOK::g_pXInput.
 * Pads answers for controller 0 only, and records each rumble and refresh it receives so the tests
 * can check what reached it. The fixture loads the functions into L, and TearDown clears the
 * global pointer before the base teardown runs. Each test's RCPtr owns its Pads.
 */
#include "luaXInput.h"

#include "crXInput.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace luaXInputTests
{

// Four controllers, with only controller 0 connected and giving state from current. No previous
// state is ever given.
class Pads : public YOK::IXInput, public YOK::CRefCounted
{
  public:
    unsigned GetMaxControllers() override { return 4; }
    bool IsControllerConnected(unsigned controller) override { return controller == 0; }
    void SetRumble(unsigned controller, uint16_t left, uint16_t right) override
    {
        rumbles.push_back({controller, left, right});
    }
    void Refresh(unsigned controller) override { refreshed.push_back(controller); }
    const XINPUT_STATE* GetState(unsigned controller) override
    {
        return controller == 0 ? &current : nullptr;
    }
    // Because no previous state is given, the second value p of __GetState reads nil.
    const XINPUT_STATE* GetPrevState(unsigned) override { return nullptr; }

    struct Rumble
    {
        unsigned controller;
        uint16_t left, right;
    };
    std::vector<Rumble> rumbles;
    std::vector<unsigned> refreshed;
    // Value-initialised, so fields the test does not set read as zero.
    XINPUT_STATE current{};
};

class XInputScript : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ZEK::LoadLuaXInputFuncs(L);
    }
    void TearDown() override
    {
        // Cleared here so the next test starts with no service unless it sets one.
        YOK::g_pXInput = nullptr;
        ScriptTest::TearDown();
    }
};

TEST_F(XInputScript, WithoutAServiceNothingExists)
{
    // With no service, every call does nothing: not enabled, zero controllers, not connected, and
    // __GetState returns no values. No error is logged.
    EXPECT_EQ(Run("XInput.SetRumble(0, 65535, 65535) return XInput.IsEnabled(), XInput.MaxControllers(), "
                  "XInput.IsControllerConnected(0), select('#', XInput.__GetState(0))"),
              "false|0|false|0");
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
}

TEST_F(XInputScript, StatesBecomeTables)
{
    YOK::RCPtr<Pads> pads = new Pads;
    YOK::g_pXInput = pads.Get();
    // Packet 0xFFFFFFFE reads back as -2. Buttons 0x9000 read back as A and Y, and thumb value
    // -32768 shows as the right thumb's x.
    pads->current.dwPacketNumber = 0xFFFFFFFE;
    pads->current.Gamepad.wButtons = 0x9000;
    pads->current.Gamepad.bLeftTrigger = 255;
    pads->current.Gamepad.sThumbRX = -32768;
    EXPECT_EQ(
        Run("local s, p = XInput.__GetState(0) local buttons = {} "
            "for _, b in ipairs({'Up', 'Down', 'Left', 'Right', 'Start', 'Back', 'LeftThumbClick', "
            "'RightThumbClick', 'LeftShoulder', 'RightShoulder', 'A', 'B', 'X', 'Y'}) do "
            "if s[b] then buttons[#buttons + 1] = b end end "
            "return table.concat(buttons, ','), s.packetId, s.LeftTrigger, s.RightTrigger, s.LeftThumb, "
            "s.RightThumb, p"),
        "A,Y|-2|255|0|(0, 0)|(-32768, 0)|nil");
    // GetState refreshes controller 0 exactly once.
    EXPECT_EQ(pads->refreshed, std::vector<unsigned>{0});
    // Rumble values 65536 and 65537 arrive as 0 and 1, cut to 16 bits.
    EXPECT_EQ(Run("XInput.SetRumble(1, 65536, 65537) return XInput.IsEnabled(), XInput.MaxControllers(), "
                  "XInput.IsControllerConnected(0)"),
              "true|4|true");
    ASSERT_EQ(pads->rumbles.size(), 1u);
    EXPECT_EQ(pads->rumbles[0].left, 0);
    EXPECT_EQ(pads->rumbles[0].right, 1);
    // A disconnected controller gives two nils.
    EXPECT_EQ(Run("return XInput.__GetState(1)"), "nil|nil");
}

TEST_F(XInputScript, BadCallsStopTheScript)
{
    YOK::RCPtr<Pads> pads = new Pads;
    YOK::g_pXInput = pads.Get();
    // A bad argument raises an error that stops the chunk, so 'went on' is never returned.
    const zektest::ScriptCase cases[] = {
        {"XInput.SetRumble(0, 'a', 1) return 'went on'",
         "error: test:1: \narg 2 - 'number' expected, got 'string'."},
        {"XInput.SetRumble(0, 1) return 'went on'",
         "error: test:1: Invalid number of arguments - 3 expected, got 2"},
        {"XInput.IsControllerConnected() return 'went on'",
         "error: test:1: Invalid number of arguments - 1 expected, got 0"},
        {"XInput.__GetState('0') return 'went on'",
         "error: test:1: \narg 1 - 'number' expected, got 'string'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // None of the bad calls reached the service.
    EXPECT_TRUE(pads->rumbles.empty());
    EXPECT_TRUE(pads->refreshed.empty());
}

} // namespace luaXInputTests
