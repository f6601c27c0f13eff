/*
 * Tests for CVodirEvent as a value. A new or cleared event is invalid and stamped with the current
 * uptime. Reads of missing attributes return defaults. Typed setters and getters narrow some
 * values. Touch locations are held in numbered slots. Mouse locations are converted to window
 * coordinates. Copies share no state with the original.
 */
#include "Events/CVodirEvent.h"
#include "Window/CVodirWindow.h"

#include "NTimeUtilities.h"

#include <gtest/gtest.h>

namespace EventRecordTests
{
TEST(EventRecord, NewAndClearedEventsAreInvalidAndStamped)
{
    const double before = NTimeUtilities::GetUpTime();
    CVodirEvent event;
    EXPECT_FALSE(event.IsValid());
    // The timestamp is taken at construction, so it can be no earlier than the uptime read just
    // before.
    EXPECT_GE(event.GetTime(), before);
    EXPECT_TRUE(event.GetAttributes().IsEmpty());

    event = CVodirEvent(kKEventClassKeyboard, kKEventKeyDown);
    EXPECT_TRUE(event.IsValid());
    event.SetKeyCode(kKKeyA);
    event.AddChild(CVodirEvent(kKEventClassTouch, kKEventTouchChanged));
    event.SetTime(1.0);
    // Clear drops the class, attributes and children and stamps a fresh time, replacing the 1.0
    // set above.
    event.Clear();
    EXPECT_FALSE(event.IsValid());
    EXPECT_GE(event.GetTime(), before);
    EXPECT_TRUE(event.GetAttributes().IsEmpty());
    EXPECT_EQ(event.GetNumChildren(), 0u);
}

TEST(EventRecord, MissingOrMistypedAttributesGiveDefaults)
{
    CVodirEvent event(kKEventClassGesture, kKEventGesturePan);
    // None of these attributes were set, so each getter returns its default.
    EXPECT_EQ(event.GetKeyCode(), kKKeyNone);
    EXPECT_EQ(event.GetGestureStatus(), kKGestureFinished);
    EXPECT_EQ(event.GetWindow(), nullptr);
    EXPECT_FALSE(event.GetDisplay().IsValid());

    // The tap and touch counts are stored as 64-bit values and read through 32 bits.
    event.SetCommandID(4);
    event.SetGestureTaps(3);
    event.SetGestureTouches(int64_t(1) << 40); // beyond 32 bits: saturates through the 32-bit read
    EXPECT_EQ(event.GetGestureTaps(), 3);
    EXPECT_EQ(event.GetGestureTouches(), INT32_MAX);
    EXPECT_EQ(event.GetCommandID(), 4);
    event.SetMouseClicks(2);
    EXPECT_EQ(event.GetMouseClicks(), 2);

    event.SetGestureRotation(0.1);
    // Rotation is stored as a float: 0.1 reads back as float(0.1) widened to double, which is not
    // equal to 0.1.
    EXPECT_EQ(event.GetGestureRotation(), double(0.1f));
    EXPECT_NE(event.GetGestureRotation(), 0.1);
}

TEST(EventRecord, TouchSlots)
{
    CVodirEvent event(kKEventClassTouch, kKEventTouchChanged);
    event.SetTouchLocation(NPointT<float>(1, 2));
    // Slot 10 is stored under the key "touch11_location".
    event.SetTouchLocation(NPointT<float>(5, 6), 10);
    event.SetTouchLocation(NPointT<float>(7, 8), 11);
    EXPECT_EQ(event.GetTouchLocation(0), NPointT<float>(1, 2));
    EXPECT_EQ(event.GetTouchLocation(10), NPointT<float>(5, 6));
    // Slot 11 keeps nothing: the attribute count stays at 2 and reading it gives the default
    // point.
    EXPECT_EQ(event.GetTouchLocation(11), NPointT<float>());
    EXPECT_EQ(event.GetAttributes().GetValuePoint("touch11_location"), NPointT<float>(5, 6));
    EXPECT_EQ(event.GetAttributes().GetSize(), 2u);
}

TEST(EventRecord, MouseLocationRelativeToWindow)
{
    CVodirWindow window;
    window.SetCachedFrame(NRectangleT<float>(100, 50, 640, 480));
    CVodirEvent event(kKEventClassMouse, kKEventMouseDown);
    event.SetMouseLocation(NPointT<float>(130, 70));
    // The window frame's origin is subtracted: 130 - 100 = 30 and 70 - 50 = 20. A null window
    // returns the stored global point.
    EXPECT_EQ(event.GetMouseLocation(&window), NPointT<float>(30, 20));
    EXPECT_EQ(event.GetMouseLocation(nullptr), NPointT<float>(130, 70));
}

TEST(EventRecord, CopiesAreIndependent)
{
    CVodirEvent original(kKEventClassTouch, kKEventTouchMulti);
    original.SetID(9);
    original.AddChild(CVodirEvent(kKEventClassTouch, kKEventTouchChanged));

    // The copy owns its children. Changing the copy's ID, child count or a child's radius leaves
    // the original untouched.
    CVodirEvent copy(original);
    copy.SetID(10);
    copy.AddChild(CVodirEvent(kKEventClassTouch, kKEventTouchChanged));
    copy.GetMutableChild(0).SetTouchRadius(3.0f);

    EXPECT_EQ(original.GetID(), 9u);
    EXPECT_EQ(original.GetNumChildren(), 1u);
    EXPECT_EQ(original.GetChildrenBegin()->GetTouchRadius(), 0.0f);
    EXPECT_EQ(copy.GetID(), 10u);
    EXPECT_EQ(copy.GetChildrenBegin()->GetTouchRadius(), 3.0f);
}
} // namespace EventRecordTests
