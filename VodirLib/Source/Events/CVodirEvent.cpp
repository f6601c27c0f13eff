/*
 * Stores each event's typed fields as values in an attribute dictionary under fixed string keys,
 * alongside its class, kind, creation up-time and child events. Getters read either through
 * GetExact, which is given an explicit fallback for a missing value, or through the dictionary's
 * typed getters. GetClassOfKind maps a kind to its class by contiguous ranges of the kind
 * enumeration, and events built through the two-argument constructor take the class they are
 * given.
 */
#include "Events/CVodirEvent.h"

#include "Window/CVodirWindow.h"

#include "NTimeUtilities.h"

namespace
{
// Each setter and its getter share one of these keys, so two fields given the same string would
// overwrite each other in the dictionary.
constexpr const char* kKeyCommandID = "cmd_id";
constexpr const char* kKeyCommandMenuItem = "cmd_menu_item";
constexpr const char* kKeyEventID = "event_id";
constexpr const char* kKeyWindow = "win_obj";
constexpr const char* kKeyWindowState = "win_state";
constexpr const char* kKeyWindowFrameOriginal = "win_frame_orig";
constexpr const char* kKeyWindowFramePrevious = "win_frame_prev";
constexpr const char* kKeyWindowFrameCurrent = "win_frame_curr";
constexpr const char* kKeyDisplay = "win_display";
constexpr const char* kKeyKeyCode = "key_code";
constexpr const char* kKeyKeyModifiers = "key_modifiers";
constexpr const char* kKeyKeyboardFrame = "keyboard_frame";
constexpr const char* kKeyMouseLocation = "mouse_location";
constexpr const char* kKeyMouseDelta = "mouse_delta";
constexpr const char* kKeyMouseButton = "mouse_button";
constexpr const char* kKeyMouseClicks = "mouse_clicks";
constexpr const char* kKeyMouseScroll = "mouse_scroll";
constexpr const char* kKeyTouchRadius = "touch_radius";
constexpr const char* kKeyTouchForce = "touch_force";
constexpr const char* kKeyTouchRawType = "touch_raw_type";
constexpr const char* kKeyGestureStatus = "gesture_status";
constexpr const char* kKeyGestureDirection = "gesture_direction";
constexpr const char* kKeyGestureLocation = "gesture_location";
constexpr const char* kKeyGestureDelta = "gesture_delta";
constexpr const char* kKeyGestureTaps = "gesture_taps";
constexpr const char* kKeyGestureTouches = "gesture_touches";
constexpr const char* kKeyGestureScale = "gesture_scale";
constexpr const char* kKeyGestureSpeed = "gesture_speed";
constexpr const char* kKeyGestureRotation = "gesture_rotation";
constexpr const char* kKeyGestureExtent = "gesture_extent";
constexpr const char* kKeyGestureDuration = "gesture_duration";
constexpr const char* kKeyControllerID = "controller_id";
constexpr const char* kKeyControllerButton = "controller_button";
constexpr const char* kKeyControllerAxis = "controller_axis";
constexpr const char* kKeyControllerAxisX = "controller_axis_value_x";
constexpr const char* kKeyControllerAxisY = "controller_axis_value_y";
constexpr const char* kKeyText = "text_obj";

// This table holds one key per touch slot and is indexed by slot number. Slot 0 uses the
// unnumbered name and slot 1 uses touch2, so the numbers in the names run one above the slot
// index.
constexpr const char* kTouchLocationKeys[CVodirEvent::kTouchSlots] = {
    "touch_location",  "touch2_location", "touch3_location", "touch4_location",
    "touch5_location", "touch6_location", "touch7_location", "touch8_location",
    "touch9_location", "touch10_location", "touch11_location",
};
} // namespace

// This relies on each class's kinds being declared contiguously between the named first and last
// kinds. For example, kKEventMouseScrolled is the upper bound of the mouse range, so it maps to
// the mouse class. A kind declared outside every range would get no class.
KEventClass GetClassOfKind(KEventKind kind)
{
    if (kind >= kKEventAppDidActivate && kind <= kKEventAppScreenParamsDidChange)
        return kKEventClassApplication;
    if (kind >= kKEventCommandUpdateStatus && kind <= kKEventCommandProcess)
        return kKEventClassCommand;
    if (kind >= kKEventWindowDidActivate && kind <= kKEventWindowEGLSurfaceUpdated)
        return kKEventClassWindow;
    if (kind >= kKEventKeyDown && kind <= kKEventKeyboardWillHide)
        return kKEventClassKeyboard;
    if (kind >= kKEventMouseDown && kind <= kKEventMouseScrolled)
        return kKEventClassMouse;
    if (kind >= kKEventTextCompositionChanged && kind <= kKEventTextInput)
        return kKEventClassText;
    if (kind >= kKEventTouchChanged && kind <= kKEventTouchMulti)
        return kKEventClassTouch;
    if (kind >= kKEventGestureTap && kind <= kKEventGesturePress)
        return kKEventClassGesture;
    if (kind >= kKEventControllerButtonDown && kind <= kKEventControllerAnalogueAxis)
        return kKEventClassController;
    // Any kind that falls in none of the nine ranges above ends here.
    return kKEventClassNone;
}

// A default event has neither class nor kind, but it still takes the current up-time.
CVodirEvent::CVodirEvent() : CVodirEvent(kKEventClassNone, kKEventNone) {}

// The time stamp is the up-time at construction, not the time the source reported the event.
CVodirEvent::CVodirEvent(KEventClass eventClass, KEventKind kind)
    : mClass(eventClass), mKind(kind), mTime(NTimeUtilities::GetUpTime())
{
}

// Returns the event to its default-constructed state with a fresh time stamp, and drops all
// attributes and children, so a pooled event can be reused without carrying old fields over.
void CVodirEvent::Clear()
{
    mClass = kKEventClassNone;
    mKind = kKEventNone;
    mTime = NTimeUtilities::GetUpTime();
    mAttributes.Clear();
    mChildren.clear();
}

void CVodirEvent::SetCommandID(int32_t id)
{
    // Setting a field again replaces the value stored under the same key.
    mAttributes.SetValue(kKeyCommandID, id);
}

int32_t CVodirEvent::GetCommandID() const
{
    // Gives 0 when no command ID was set.
    return GetExact<int32_t>(kKeyCommandID, 0);
}

void CVodirEvent::SetCommandMenuItem(CVodirMenuItem* item)
{
    mAttributes.SetValue(kKeyCommandMenuItem, item);
}

CVodirMenuItem* CVodirEvent::GetCommandMenuItem() const
{
    // Gives null when no menu item was set.
    return GetExact<CVodirMenuItem*>(kKeyCommandMenuItem, nullptr);
}

void CVodirEvent::SetID(uint64_t id)
{
    mAttributes.SetValue(kKeyEventID, id);
}

uint64_t CVodirEvent::GetID() const
{
    // Unlike most getters here, this one uses the dictionary's UInt64 getter and not GetExact with
    // an explicit fallback.
    return mAttributes.GetValueUInt64(kKeyEventID);
}

void CVodirEvent::SetWindow(CVodirWindow* window)
{
    mAttributes.SetValue(kKeyWindow, window);
}

CVodirWindow* CVodirEvent::GetWindow() const
{
    // Gives null when no window was set.
    return GetExact<CVodirWindow*>(kKeyWindow, nullptr);
}

void CVodirEvent::SetWindowState(KWindowState state)
{
    mAttributes.SetValue(kKeyWindowState, state);
}

KWindowState CVodirEvent::GetWindowState() const
{
    // Gives kKWindowStateNone when no state was set.
    return GetExact<KWindowState>(kKeyWindowState, kKWindowStateNone);
}

void CVodirEvent::SetWindowFrameOriginal(const NRectangleT<float>& frame)
{
    mAttributes.SetValue(kKeyWindowFrameOriginal, frame);
}

void CVodirEvent::SetWindowFramePrevious(const NRectangleT<float>& frame)
{
    mAttributes.SetValue(kKeyWindowFramePrevious, frame);
}

NRectangleT<float> CVodirEvent::GetWindowFramePrevious() const
{
    // The window frames are read through the dictionary's rectangle getter, not through GetExact.
    return mAttributes.GetValueRectangle(kKeyWindowFramePrevious);
}

void CVodirEvent::SetWindowFrameCurrent(const NRectangleT<float>& frame)
{
    mAttributes.SetValue(kKeyWindowFrameCurrent, frame);
}

NRectangleT<float> CVodirEvent::GetWindowFrameCurrent() const
{
    return mAttributes.GetValueRectangle(kKeyWindowFrameCurrent);
}

void CVodirEvent::SetDisplay(const CVodirDisplay& display)
{
    mAttributes.SetValue(kKeyDisplay, display);
}

CVodirDisplay CVodirEvent::GetDisplay() const
{
    // Gives a default-constructed display when none was set.
    return GetExact<CVodirDisplay>(kKeyDisplay, CVodirDisplay());
}

void CVodirEvent::SetKeyCode(KKeyCode code)
{
    mAttributes.SetValue(kKeyKeyCode, code);
}

KKeyCode CVodirEvent::GetKeyCode() const
{
    // Gives kKKeyNone when no key code was set.
    return GetExact<KKeyCode>(kKeyKeyCode, kKKeyNone);
}

void CVodirEvent::SetKeyModifiers(uint32_t modifiers)
{
    mAttributes.SetValue(kKeyKeyModifiers, modifiers);
}

uint32_t CVodirEvent::GetKeyModifiers() const
{
    // Gives 0, meaning no modifiers, when none were set.
    return GetExact<uint32_t>(kKeyKeyModifiers, 0);
}

void CVodirEvent::SetKeyboardFrame(const NRectangleT<float>& frame)
{
    mAttributes.SetValue(kKeyKeyboardFrame, frame);
}

NRectangleT<float> CVodirEvent::GetKeyboardFrame() const
{
    // Unlike the window frames, the keyboard frame goes through GetExact with an empty rectangle
    // as its fallback.
    return GetExact<NRectangleT<float>>(kKeyKeyboardFrame, NRectangleT<float>());
}

void CVodirEvent::SetMouseLocation(const NPointT<float>& location)
{
    mAttributes.SetValue(kKeyMouseLocation, location);
}

// The location is returned as it was stored, or, when a window is given, relative to that window's
// frame origin. For example, a stored (300, 200) with a window frame at origin (100, 50) comes
// back as (200, 150).
NPointT<float> CVodirEvent::GetMouseLocation(const CVodirWindow* window) const
{
    NPointT<float> location = mAttributes.GetValuePoint(kKeyMouseLocation);
    if (window != nullptr)
    {
        // The window's frame is read when this is called, so if the window has moved since the
        // event was made, the result differs from what it was at dispatch.
        const NRectangleT<float> frame = window->GetFrame();
        location.x -= frame.origin.x;
        location.y -= frame.origin.y;
    }
    return location;
}

void CVodirEvent::SetMouseDelta(const NVectorT<float>& delta)
{
    mAttributes.SetValue(kKeyMouseDelta, delta);
}

NVectorT<float> CVodirEvent::GetMouseDelta() const
{
    return mAttributes.GetValueVector(kKeyMouseDelta);
}

void CVodirEvent::SetMouseButton(uint32_t buttons)
{
    mAttributes.SetValue(kKeyMouseButton, buttons);
}

uint32_t CVodirEvent::GetMouseButton() const
{
    // Gives 0, meaning no buttons, when none were set.
    return GetExact<uint32_t>(kKeyMouseButton, 0);
}

void CVodirEvent::SetMouseClicks(int32_t clicks)
{
    mAttributes.SetValue(kKeyMouseClicks, clicks);
}

int32_t CVodirEvent::GetMouseClicks() const
{
    // The click count is read through the dictionary's Int32 getter.
    return mAttributes.GetValueInt32(kKeyMouseClicks);
}

void CVodirEvent::SetMouseScroll(const NVectorT<float>& scroll)
{
    mAttributes.SetValue(kKeyMouseScroll, scroll);
}

NVectorT<float> CVodirEvent::GetMouseScroll() const
{
    return mAttributes.GetValueVector(kKeyMouseScroll);
}

void CVodirEvent::SetTouchLocation(const NPointT<float>& location, uint32_t slot)
{
    // Slots at or past kTouchSlots are ignored, so the key table is never indexed beyond its end.
    if (slot < kTouchSlots)
        mAttributes.SetValue(kTouchLocationKeys[slot], location);
}

NPointT<float> CVodirEvent::GetTouchLocation(uint32_t slot) const
{
    // A slot out of range gives a default point, the same as a slot that was never set.
    return slot < kTouchSlots ? mAttributes.GetValuePoint(kTouchLocationKeys[slot]) : NPointT<float>();
}

void CVodirEvent::SetTouchRadius(float radius)
{
    mAttributes.SetValue(kKeyTouchRadius, radius);
}

float CVodirEvent::GetTouchRadius() const
{
    // The touch radius and force are read through the dictionary's Float32 getter.
    return mAttributes.GetValueFloat32(kKeyTouchRadius);
}

void CVodirEvent::SetTouchForce(float force)
{
    mAttributes.SetValue(kKeyTouchForce, force);
}

float CVodirEvent::GetTouchForce() const
{
    return mAttributes.GetValueFloat32(kKeyTouchForce);
}

void CVodirEvent::SetTouchRawType(KRawTouchType type)
{
    mAttributes.SetValue(kKeyTouchRawType, type);
}

KRawTouchType CVodirEvent::GetTouchRawType() const
{
    // Gives kKRawTouchNone when no raw type was set.
    return GetExact<KRawTouchType>(kKeyTouchRawType, kKRawTouchNone);
}

void CVodirEvent::SetGestureStatus(KGestureStatus status)
{
    mAttributes.SetValue(kKeyGestureStatus, status);
}

KGestureStatus CVodirEvent::GetGestureStatus() const
{
    // An unset status reads as finished, so a gesture event carrying no status is treated as
    // ended.
    return GetExact<KGestureStatus>(kKeyGestureStatus, kKGestureFinished);
}

void CVodirEvent::SetGestureDirection(KGestureDirection direction)
{
    mAttributes.SetValue(kKeyGestureDirection, direction);
}

KGestureDirection CVodirEvent::GetGestureDirection() const
{
    // Gives kKGestureDirectionNone when no direction was set.
    return GetExact<KGestureDirection>(kKeyGestureDirection, kKGestureDirectionNone);
}

void CVodirEvent::SetGestureLocation(const NPointT<float>& location)
{
    mAttributes.SetValue(kKeyGestureLocation, location);
}

NPointT<float> CVodirEvent::GetGestureLocation() const
{
    // The gesture location is returned as stored, with no window adjustment, unlike
    // GetMouseLocation.
    return mAttributes.GetValuePoint(kKeyGestureLocation);
}

void CVodirEvent::SetGestureDelta(const NVectorT<float>& delta)
{
    mAttributes.SetValue(kKeyGestureDelta, delta);
}

NVectorT<float> CVodirEvent::GetGestureDelta() const
{
    return mAttributes.GetValueVector(kKeyGestureDelta);
}

void CVodirEvent::SetGestureTaps(int64_t taps)
{
    mAttributes.SetValue(kKeyGestureTaps, taps);
}

int64_t CVodirEvent::GetGestureTaps() const
{
    return mAttributes.GetValueInt32(kKeyGestureTaps);
}

void CVodirEvent::SetGestureTouches(int64_t touches)
{
    mAttributes.SetValue(kKeyGestureTouches, touches);
}

int64_t CVodirEvent::GetGestureTouches() const
{
    return mAttributes.GetValueInt32(kKeyGestureTouches);
}

void CVodirEvent::SetGestureScale(float scale)
{
    mAttributes.SetValue(kKeyGestureScale, scale);
}

float CVodirEvent::GetGestureScale() const
{
    return mAttributes.GetValueFloat32(kKeyGestureScale);
}

void CVodirEvent::SetGestureSpeed(float speed)
{
    mAttributes.SetValue(kKeyGestureSpeed, speed);
}

float CVodirEvent::GetGestureSpeed() const
{
    return mAttributes.GetValueFloat32(kKeyGestureSpeed);
}

void CVodirEvent::SetGestureRotation(double rotation)
{
    mAttributes.SetValue(kKeyGestureRotation, rotation);
}

double CVodirEvent::GetGestureRotation() const
{
    return double(mAttributes.GetValueFloat32(kKeyGestureRotation));
}

void CVodirEvent::SetGestureExtent(float extent)
{
    mAttributes.SetValue(kKeyGestureExtent, extent);
}

float CVodirEvent::GetGestureExtent() const
{
    return mAttributes.GetValueFloat32(kKeyGestureExtent);
}

void CVodirEvent::SetGestureDuration(float duration)
{
    mAttributes.SetValue(kKeyGestureDuration, duration);
}

float CVodirEvent::GetGestureDuration() const
{
    return mAttributes.GetValueFloat32(kKeyGestureDuration);
}

void CVodirEvent::SetControllerID(uint32_t id)
{
    // The controller fields are only stored here; no getter in this file reads them.
    mAttributes.SetValue(kKeyControllerID, id);
}

void CVodirEvent::SetButton(KControllerButton button)
{
    mAttributes.SetValue(kKeyControllerButton, button);
}

void CVodirEvent::SetAnalogueAxis(KControllerAnalogueAxis axis)
{
    mAttributes.SetValue(kKeyControllerAxis, axis);
}

void CVodirEvent::SetAnalogueAxisValueX(float value)
{
    mAttributes.SetValue(kKeyControllerAxisX, value);
}

void CVodirEvent::SetAnalogueAxisValueY(float value)
{
    mAttributes.SetValue(kKeyControllerAxisY, value);
}

void CVodirEvent::SetText(const NString& text)
{
    mAttributes.SetValue(kKeyText, text);
}

NString CVodirEvent::GetText() const
{
    // The text is read through the dictionary's string getter.
    return mAttributes.GetValueString(kKeyText);
}
