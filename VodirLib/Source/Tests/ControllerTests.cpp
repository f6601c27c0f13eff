/*
 * Tests drive the input device manager through GController fakes, connected and disconnected
 * through static calls, then check the slots, states and events the manager reports. The fixture
 * clears both the GController connections and the manager singleton before and after each test, so
 * each test starts with no pads. Pads connected before Init are picked up by it, and later ones
 * arrive through Connect alone. Events are read from an EventLogHandler attached to a CVodirWindow
 * that is set as the manager's game window.
 */
#include "EventLogHandler.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Input/CiOSController.h"
#include "Window/CVodirWindow.h"

#include "GController.h"

#include <gtest/gtest.h>

#include <optional>

namespace ControllerTests
{
class ControllerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GController::DisconnectAll();
        CVodirInputDeviceManager::Get()->Reset();
    }
    void TearDown() override
    {
        // Teardown repeats the reset in reverse order, so a test that stops at a failed ASSERT
        // leaves no pads or slots behind for the next one.
        CVodirInputDeviceManager::Get()->Reset();
        GController::DisconnectAll();
    }
    CVodirInputDeviceManager* Manager() { return CVodirInputDeviceManager::Get(); }
};

// Counts the callbacks a listener receives, used to see how many entries AddDeviceListener replays
// on registration.
class CountingListener : public IDeviceListener
{
  public:
    void OnDeviceConnected(const std::shared_ptr<CVodirController>&) override { ++connected; }
    void OnDeviceLost(const std::shared_ptr<CVodirController>&) override { ++lost; }
    int connected = 0;
    int lost = 0;
};
} // namespace ControllerTests

using ControllerTests::ControllerTest;

TEST_F(ControllerTest, PadsFillAndReuseSlots)
{
    auto a = std::make_shared<GController>();
    auto b = std::make_shared<GController>(true, true);
    GController::Connect(a);
    GController::Connect(b);
    Manager()->Init();
    Manager()->Begin();
    ASSERT_EQ(Manager()->GetControllerCount(), 2u);
    // b is built with (true, true), which the test expects to surface as the attached gamepad type
    // in slot 1.
    EXPECT_EQ(Manager()->GetControllerAt(1)->GetDeviceType(), kControllerDeviceTypeMFIAttachedGamepad);
    // An index past the last slot yields nullptr rather than an entry.
    EXPECT_EQ(Manager()->GetControllerAt(5), nullptr);

    auto c = std::make_shared<GController>();
    GController::Connect(c);
    ASSERT_EQ(Manager()->GetControllerCount(), 3u);
    EXPECT_EQ(Manager()->GetControllerAt(2)->GetIndex(), 2u);
    EXPECT_EQ(c->GetPlayerIndex(), 2);

    // Disconnected pads keep their entries: the listener below is still told of three.
    GController::Disconnect(a);
    GController::Disconnect(c);
    EXPECT_FALSE(Manager()->GetControllerAt(0)->GetIsConnected());
    ControllerTests::CountingListener listener;
    Manager()->AddDeviceListener(&listener); // told of every entry, connected or not
    EXPECT_EQ(listener.connected, 3);
    Manager()->RemoveDeviceListener(&listener);

    auto d = std::make_shared<GController>();
    GController::Connect(d); // only the lowest disconnected entry is replaced
    EXPECT_EQ(Manager()->GetControllerCount(), 3u);
    EXPECT_EQ(d->GetPlayerIndex(), 0);
    EXPECT_TRUE(Manager()->GetControllerAt(0)->GetIsConnected());
    EXPECT_FALSE(Manager()->GetControllerAt(2)->GetIsConnected());

    // The pad still takes slot 2, but without an extended profile its entry stays disconnected
    // with the unset index value.
    auto plain = std::make_shared<GController>(false); // no extended profile: a disconnected entry
    GController::Connect(plain);
    EXPECT_EQ(Manager()->GetControllerAt(2)->GetIndex(), 0xFFFFFFFFu);
    EXPECT_FALSE(Manager()->GetControllerAt(2)->GetIsConnected());
    CVodirControllerState state;
    state.buttons = 0x1234;
    // The 0x1234 sentinel shows that a failed read leaves the caller's state untouched.
    EXPECT_FALSE(Manager()->GetControllerAt(2)->GetCurrentState(state));
    EXPECT_EQ(state.buttons, 0x1234);
}

TEST_F(ControllerTest, PadInputReachesTheGameWindow)
{
    CVodirWindow window(NRectangleT<float>(0, 0, 100, 100));
    EventLogHandler log;
    window.AddEventHandler(&log);
    auto pad = std::make_shared<GController>();
    GController::Connect(pad);
    Manager()->Init();
    Manager()->SetGameWindow(&window);
    auto controller = Manager()->GetControllerAt(0);
    GExtendedGamepad* gamepad = pad->GetExtendedGamepad();

    gamepad->SetDPad(true, false, false, true);
    gamepad->SetTrigger(kGElementRightTrigger, 0.5f);
    gamepad->SetButton(kGElementButtonA, true);
    gamepad->SetStick(kGElementLeftThumbstick, -1.0f, 0.25f);
    std::vector<CVodirEvent> events = log.Take();
    // Four setter calls give four events; the D-pad call pressing two directions yields one event,
    // not two.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].GetClass(), kKEventClassController);
    EXPECT_EQ(events[0].GetKind(), kKEventControllerButtonDown);
    EXPECT_EQ(events[0].GetButton(), KControllerButton(15));
    EXPECT_EQ(events[1].GetKind(), kKEventControllerAnalogueAxis);
    EXPECT_EQ(events[1].GetAnalogueAxis(), KControllerAnalogueAxis(4));
    EXPECT_FLOAT_EQ(events[1].GetAnalogueAxisValueX(), 0.5f);
    EXPECT_EQ(events[2].GetButton(), KControllerButton(1));
    EXPECT_EQ(events[3].GetAnalogueAxis(), KControllerAnalogueAxis(1));
    EXPECT_FLOAT_EQ(events[3].GetAnalogueAxisValueY(), 0.25f);

    CVodirControllerState state;
    ASSERT_TRUE(controller->GetCurrentState(state));
    // Up, right and A give 0x1009; releasing up below leaves 0x1008, so up is 0x0001 and A is
    // 0x1000.
    EXPECT_EQ(state.buttons, 0x1009);
    // Half trigger travel reads 127, full left reads -32767, and 0.25 up reads 8191, a quarter of
    // 32767 rounded down from 8191.75.
    EXPECT_EQ(state.rightTrigger, 127);
    EXPECT_EQ(state.thumbLX, -32767);
    EXPECT_EQ(state.thumbLY, 8191);

    gamepad->SetDPad(false, false, false, true); // up released
    events = log.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetKind(), kKEventControllerButtonDown); // right, last, overwrites up's release
    controller->GetCurrentState(state);
    EXPECT_EQ(state.buttons, 0x1008);

    // The window is removed from the manager and the log from the window before both are destroyed
    // at the end of the scope.
    Manager()->SetGameWindow(nullptr);
    window.RemoveEventHandler(&log);
}

TEST_F(ControllerTest, PauseReadsAsStartForFiveReads)
{
    auto pad = std::make_shared<GController>();
    GController::Connect(pad);
    Manager()->Init();
    auto controller = Manager()->GetControllerAt(0);
    CVodirControllerState state;
    // The first press starts the countdown; the five reads below each see the start bit 0x0010,
    // and the sixth does not.
    pad->PressPause();
    for (int read = 0; read < 5; ++read)
    {
        pad->PressPause(); // ignored while counting down
        ASSERT_TRUE(controller->GetCurrentState(state));
        EXPECT_EQ(state.buttons & 0x0010, 0x0010) << read;
    }
    controller->GetCurrentState(state);
    EXPECT_EQ(state.buttons & 0x0010, 0);
    // GetCapabilities fills buttons with the mask of buttons the pad supports, which includes the
    // start bit.
    ASSERT_TRUE(controller->GetCapabilities(state));
    EXPECT_EQ(state.buttons, 0xF31F);
}

TEST_F(ControllerTest, ReconnectedPadsKeepTheirInput)
{
    CVodirWindow window(NRectangleT<float>(0, 0, 100, 100));
    EventLogHandler log;
    window.AddEventHandler(&log);
    auto a = std::make_shared<GController>();
    auto b = std::make_shared<GController>();
    GController::Connect(a);
    GController::Connect(b);
    Manager()->Init();
    Manager()->Begin();
    Manager()->SetGameWindow(&window);

    // A press and release of A should give exactly two events and pausing none; the helper returns
    // the controller ID of the first event, or nullopt on any other count.
    auto pressA = [&](const std::shared_ptr<GController>& pad)
    {
        pad->GetExtendedGamepad()->SetButton(kGElementButtonA, true);
        pad->GetExtendedGamepad()->SetButton(kGElementButtonA, false);
        pad->PressPause();
        std::vector<CVodirEvent> events = log.Take();
        return events.size() == 2 ? std::optional<uint32_t>(events[0].GetControllerID()) : std::nullopt;
    };
    auto paused = [&](uint32_t slot)
    {
        CVodirControllerState state;
        return Manager()->GetControllerAt(slot)->GetCurrentState(state) && (state.buttons & 0x0010) != 0;
    };

    // One pad goes and comes back in its own slot.
    GController::Disconnect(a);
    GController::Connect(a);
    // A pad that leaves and returns alone gets its old slot back, so its input still reports ID 0
    // and its pause lands in slot 0.
    EXPECT_EQ(pressA(a), 0u);
    EXPECT_TRUE(paused(0));

    // Both go; they come back in crossed slots.
    GController::Disconnect(a);
    GController::Disconnect(b);
    // b reconnects first and takes the lowest disconnected slot, 0, leaving slot 1 for a; IDs and
    // pause state then follow the new slots, not the pads' old ones.
    GController::Connect(b);
    GController::Connect(a);
    ASSERT_EQ(b->GetPlayerIndex(), 0);
    ASSERT_EQ(a->GetPlayerIndex(), 1);
    EXPECT_EQ(pressA(b), 0u);
    EXPECT_EQ(pressA(a), 1u);
    EXPECT_TRUE(paused(0));
    EXPECT_TRUE(paused(1));

    Manager()->SetGameWindow(nullptr);
    window.RemoveEventHandler(&log);
}
