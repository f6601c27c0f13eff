/*
 * Tests raw input: keyboard and mouse events become (action, value) records in a queue that
 * GetInputData drains in arrival order. The data callback fires once per record with the context
 * registered for that device class. Nothing is queued unless the device's gate is open and its
 * class is registered, and the shared platform instance registers none. The fixture therefore
 * works on its own subclass instance, so each test starts with an empty queue.
 */
#include "Events/CVodirEvent.h"
#include "Input/CVodirRawInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace RawInputTests
{
// Count and last context of data callbacks; SetUp zeroes the count.
int sCalls = 0;
void* sContext = nullptr;
void OnData(void*, void* context)
{
    ++sCalls;
    sContext = context;
}

// Raw input as on a platform that reads HID devices and registers their classes.
class HIDRawInput : public CVodirRawInput
{
};

class RawInputTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        input = &hidInput;
        sCalls = 0;
    }

    void OpenGates()
    {
        // Each class gets its own context, so the callback's context shows which device produced a
        // record.
        input->RegisterDeviceClass(1, 6, &keyboardContext);
        input->RegisterDeviceClass(1, 2, &mouseContext);
        input->SetCallbacks(nullptr, nullptr, &OnData);
        // Both gates are public fields and stay closed until set here.
        input->mKeyboardGate = 1;
        input->mMouseGate = 1;
    }

    std::vector<std::pair<int, int>> Drain()
    {
        std::vector<std::pair<int, int>> records;
        CRIData data;
        while (input->GetInputData(data))
            records.emplace_back(data.action, data.value);
        return records;
    }

    HIDRawInput hidInput;
    CVodirRawInput* input = nullptr;
    int keyboardContext = 0;
    int mouseContext = 0;
};

using Records = std::vector<std::pair<int, int>>;
} // namespace RawInputTests

using RawInputTests::RawInputTest;

TEST_F(RawInputTest, ClosedGatesQueueNothing)
{
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(kKKeyA);
    CVodirEvent move(kKEventClassMouse, kKEventMouseMoved);
    move.SetMouseDelta(NVectorT<float>(5, 5));
    // With the gates closed the handlers report not-handled, so the event passes on.
    EXPECT_EQ(input->DoEventKeyDown(key), kNErrNotHandled);
    EXPECT_EQ(input->DoEventMouseMoved(move), kNErrNotHandled);
    EXPECT_EQ(input->GetQueueSize(), 0u);
}

TEST_F(RawInputTest, ThePlatformRegistersNoDeviceClass)
{
    CVodirRawInput* platform = CVodirRawInput::Get();
    platform->Reset();
    // On the platform instance registration has no effect, so even with the gate open the key
    // isn't queued; Reset at the end clears the shared instance for later tests.
    platform->RegisterDeviceClass(1, 6, &keyboardContext);
    platform->mKeyboardGate = 1;
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(kKKeyA);
    EXPECT_EQ(platform->DoEventKeyDown(key), kNErrNotHandled);
    EXPECT_EQ(platform->GetQueueSize(), 0u);
    platform->Reset();
}

TEST_F(RawInputTest, KeysAndModifiersQueueInOrder)
{
    OpenGates();
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(kKKeyA);
    input->DoEventKeyDown(key);
    key.SetKeyCode(static_cast<KKeyCode>(34)); // Function: HID column 0, which is queued as it stands
    input->DoEventKeyDown(key);
    CVodirEvent modifiers(kKEventClassKeyboard, kKEventKeyModifiersChanged);
    // Each modifier bit that changes gives one record: 4 sets a bit, giving (1,225); 20 sets one
    // more, giving (1,224); 0 clears both, giving (0,225) and (0,224). The handler still returns
    // not-handled.
    for (uint32_t set : {4u, 20u, 0u})
    {
        modifiers.SetKeyModifiers(set);
        EXPECT_EQ(input->DoEventKeyModifiersChanged(modifiers), kNErrNotHandled);
    }
    EXPECT_EQ(Drain(), (RawInputTests::Records{{1, 4}, {1, 0}, {1, 225}, {1, 224}, {0, 225}, {0, 224}}));
    EXPECT_EQ(RawInputTests::sCalls, 6);
    EXPECT_EQ(RawInputTests::sContext, &keyboardContext);
    // GetInputData on an empty queue returns false and leaves the record as it was.
    CRIData untouched{9, 9, 9, 9};
    EXPECT_FALSE(input->GetInputData(untouched));
    EXPECT_EQ(untouched.value, 9);
}

TEST_F(RawInputTest, MouseMovesTruncateAndScrollsUseTheVerticalPart)
{
    OpenGates();
    CVodirEvent move(kKEventClassMouse, kKEventMouseMoved);
    // Each axis is truncated toward zero: 2.7 gives the record (4,2), while -0.4 becomes 0 and
    // adds no record. Likewise, the scroll (3,0) has no vertical part and queues nothing.
    move.SetMouseDelta(NVectorT<float>(2.7f, -0.4f));
    input->DoEventMouseMoved(move);
    CVodirEvent scroll(kKEventClassMouse, kKEventMouseScrolled);
    scroll.SetMouseScroll(NVectorT<float>(3, 0));
    input->DoEventMouseScrolled(scroll);
    scroll.SetMouseScroll(NVectorT<float>(0, -2.5f));
    input->DoEventMouseScrolled(scroll);
    CVodirEvent down(kKEventClassMouse, kKEventMouseDown);
    down.SetMouseButton(4);
    input->DoEventMouseDown(down);
    down.SetMouseButton(3); // two buttons: button 0
    input->DoEventMouseUp(down);
    EXPECT_EQ(Drain(), (RawInputTests::Records{{4, 2}, {6, -2}, {11, 3}, {3, 0}}));
    EXPECT_EQ(RawInputTests::sContext, &mouseContext);
}
