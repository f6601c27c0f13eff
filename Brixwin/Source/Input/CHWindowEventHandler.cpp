// The window event handler's entry, its window, command, touch and gesture events.

#include "Input/CHWindowEventHandler.h"
#include "Input/CVodirMotionSensorManager.h"

#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Application/CVodirApplication.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirWindow.h"
#include "Window/CWindowResizer.h"

#include <NMathUtilities.h>

#include <algorithm>

namespace CHWindowEventHandlerDetail
{

// The registry is read on the first call only, so later changes to the value have no effect in a
// running process.
bool SendMouseActivate()
{
    static const bool on =
        GetBrixRegistryBoolean("Software\\Brixwin\\Config", "SendMouseActivate", HKEY_CURRENT_USER);
    return on;
}

BrixFrame ToBrixFrame(const NRectangleT<float>& rect)
{
    return BrixFrame{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

NRectangleT<float> ToRectangle(const BrixFrame& frame)
{
    return NRectangleT<float>(frame.x, frame.y, frame.width, frame.height);
}

// A child CHWindow has no framework window of its own, so its root's framework window is used.
// Returns null when neither has one.
CVodirWindow* FrameworkWindowOf(CHWindow* window)
{
    if (window == nullptr)
        return nullptr;
    if (CVodirWindow* framework = window->GetFrameworkWindow())
        return framework;
    CHWindow* root = window->GetRoot();
    return root != nullptr ? root->GetFrameworkWindow() : nullptr;
}
} // namespace CHWindowEventHandlerDetail

using namespace CHWindowEventHandlerDetail;

// Registers with the window's framework window when there is one, and with the gesture recogniser
// and motion sensor manager, so all three deliver events to ProcessEvent.
CHWindowEventHandler::CHWindowEventHandler(CHWindow* window) : mWindow(window)
{
    if (CVodirWindow* framework = window->GetFrameworkWindow())
        framework->AddEventHandler(this);
    CVodirGestureRecogniser::Get()->AddEventHandler(this);
    CVodirMotionSensorManager::Get()->AddEventHandler(this);
}

CHWindowEventHandler::~CHWindowEventHandler()
{
    // The base leaves every source; saved touch events of this handler go with it.
    if (mTouchEventsEnabled.load() && CEventManager::Exists())
        CEventManager::Get().ClearEventGroup(this);
}

// mBusy starts true, so every event that arrived before this call was queued. Clearing the flag
// and draining replays them in arrival order.
void CHWindowEventHandler::StartHandlingEvents()
{
    mBusy = false;
    HandleQueue();
}

// Reentrant calls, such as the mouse events DoEventGesture feeds back, arrive while mBusy is set.
// They are queued rather than nested, and the caller sees kNotHandled.
NStatus CHWindowEventHandler::ProcessEvent(CVodirEvent& event)
{
    if (mBusy)
    {
        mQueued.push_back(event);
        return kNotHandled;
    }
    return Dispatch(event);
}

NStatus CHWindowEventHandler::Dispatch(CVodirEvent& event)
{
    mBusy = true;
    const NStatus result = CVodirEventHandler::ProcessEvent(event);
    mBusy = false;
    HandleQueue();
    return result;
}

// mBusy stays set while draining, so events queued by the handlers being run are appended and
// handled in the same loop. Their results are dropped because their callers were already told
// kNotHandled.
void CHWindowEventHandler::HandleQueue()
{
    if (mQueued.empty())
        return;
    mBusy = true;
    while (!mQueued.empty())
    {
        CVodirEvent next = std::move(mQueued.front());
        mQueued.pop_front();
        CVodirEventHandler::ProcessEvent(next);
    }
    mBusy = false;
}

void CHWindowEventHandler::SetMSGEvents(const CVodirGestureRecogniser::KindList& kinds,
                                        const CVodirGestureRecogniser::OptionMap& options)
{
    mRawKinds = kinds;
    CVodirGestureRecogniser* recogniser = CVodirGestureRecogniser::Get();
    // A child has no framework window of its own: the recogniser keeps its top-level window.
    if (CVodirWindow* framework = mWindow->GetFrameworkWindow())
        recogniser->ActivateGestureEvents(framework, kinds, options);
    // When this is set, DoEventTouchMulti passes touches through the recogniser's composition, and
    // PrepareGestureEvent leaves gesture coordinates as they are.
    mComposeGestures = recogniser->IsGestureEventFromTouch(kKEventNone);
}

bool CHWindowEventHandler::IsRawEventKind(KEventKind kind) const
{
    return std::find(mRawKinds.begin(), mRawKinds.end(), kind) != mRawKinds.end();
}

// exchange returns the old value, so saved touch events are dropped only on a change from enabled
// to disabled. Enabling, or disabling an already disabled handler, does nothing more.
void CHWindowEventHandler::EnableTouchEvents(bool enable)
{
    if (!mTouchEventsEnabled.exchange(enable) || enable)
        return;
    CEventManager::Get().ClearEventGroup(this);
}

long CHWindowEventHandler::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent& event)
{
    return Brixwin::PostBrixMessage(hwnd, message, wParam, lParam, event);
}

// Round-trips the point through the framework window's virtual space so it lands in virtual global
// coordinates. The point is returned unchanged when no framework window is found.
NPointT<float> CHWindowEventHandler::ToVirtualGlobal(const NPointT<float>& global) const
{
    CVodirWindow* framework = FrameworkWindowOf(mWindow);
    if (framework == nullptr)
        return global;
    return framework->ToGlobal(framework->ToVirtual(framework->FromGlobal(global)));
}

// Converts to virtual global coordinates first, then applies the window manager's Win32
// conversion.
NPointT<float> CHWindowEventHandler::ToWin32Point(const NPointT<float>& global) const
{
    const NPointT<float> point = ToVirtualGlobal(global);
    const BrixPoint win32 = CWindowManager::ToWin32(BrixPoint{point.x, point.y});
    return NPointT<float>(win32.x, win32.y);
}

// Always reports handled, whatever the post returned.
NStatus CHWindowEventHandler::PostRawEvent(CVodirEvent& event)
{
    Post(mWindow->GetHandle(), WM_BRIX_RAWEVENT, 0, 0, event);
    return 0;
}

NStatus CHWindowEventHandler::DoEventAppLowMemory(CVodirEvent& event)
{
    return IsRawEventKind(event.GetKind()) ? PostRawEvent(event) : kNotHandled;
}

NStatus CHWindowEventHandler::DoEventKeyboardWillShow(CVodirEvent& event)
{
    if (!IsRawEventKind(event.GetKind()))
        return kNotHandled;
    const NRectangleT<float> frame = event.GetKeyboardFrame();
    // The keyboard frame is rewritten into Win32 coordinates before posting. The hide event shares
    // this path.
    event.SetKeyboardFrame(ToRectangle(CWindowManager::ToWin32(ToBrixFrame(frame))));
    return PostRawEvent(event);
}

NStatus CHWindowEventHandler::DoEventKeyboardWillHide(CVodirEvent& event)
{
    return DoEventKeyboardWillShow(event);
}

// Command 8 is forwarded whole, even when its kind was not requested raw. Command 4 becomes an
// SC_CLOSE system command, and any other command is left to the next handler.
NStatus CHWindowEventHandler::DoEventCommandProcess(CVodirEvent& event)
{
    switch (event.GetCommandID())
    {
        case 8:
            return PostRawEvent(event);
        case 4:
            Post(mWindow->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0, event);
            return 0;
        default:
            return kNotHandled;
    }
}

// Posts focus, app, non-client and window activation in that order. WM_MOUSEACTIVATE is posted
// only when the registry switch is on and the window does not want full screen. Returns
// kNotHandled so other handlers still see the event.
NStatus CHWindowEventHandler::DoEventWindowDidActivate(CVodirEvent& event)
{
    const HWND hwnd = mWindow->GetHandle();
    Post(hwnd, WM_SETFOCUS, 0, 0, event);
    Post(hwnd, WM_ACTIVATEAPP, 1, LPARAM(mWindow->GetThreadID()), event);
    Post(hwnd, WM_NCACTIVATE, 1, 0, event);
    Post(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(hwnd), event);
    CVodirWindow* framework = mWindow->GetFrameworkWindow();
    if (SendMouseActivate() && (framework == nullptr || !framework->WantsFullScreen()))
        Post(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwnd), 1, event);
    ResetInputState();
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventWindowDidDeactivate(CVodirEvent& event)
{
    const HWND hwnd = mWindow->GetHandle();
    Post(hwnd, WM_KILLFOCUS, 0, 0, event);
    Post(hwnd, WM_ACTIVATEAPP, 0, LPARAM(mWindow->GetThreadID()), event);
    Post(hwnd, WM_CANCELMODE, 0, 0, event);
    Post(hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd), event);
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventWindowDidWake(CVodirEvent& event)
{
    Post(mWindow->GetHandle(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, event);
    return kNotHandled;
}

// For a window with a framework frame, the application may take command 3 first, and WM_CLOSE is
// posted only if it returns kNotHandled. WM_CLOSE is always posted when no application exists. The
// event always counts as handled.
NStatus CHWindowEventHandler::DoEventWindowShouldClose(CVodirEvent& event)
{
    CVodirEvent command(kKEventClassCommand, kKEventCommandProcess);
    command.SetCommandID(3);
    bool post = true;
    if (mWindow->GetValue(kWindowValueFrameworkFrame) != 0)
        if (CVodirApplication* application = CVodirApplication::Get())
            post = application->ProcessEvent(command) == kNotHandled;
    if (post)
        Post(mWindow->GetHandle(), WM_CLOSE, 0, 0, event);
    return 0;
}

// During an interactive resize or drag with a resizer, the aspect-ratio rule decides the frame.
// Otherwise the window procedure may adjust the Win32 frame through the bounds-changing message.
// That result is adopted only for windows whose framework-frame value is 0.
NStatus CHWindowEventHandler::DoEventWindowFrameWillChange(CVodirEvent& event)
{
    const NRectangleT<float> previous = event.GetWindowFramePrevious();
    const NRectangleT<float> proposed = event.GetWindowFrameCurrent();
    NRectangleT<float> next = proposed;
    const KWindowState state = event.GetWindowState();
    if ((state == kKWindowStateResizing || state == kKWindowStateDragging) && mResizer != nullptr)
        next = mResizer->ResizeWhileMaintainingAspectRatio(previous, proposed, true);
    else
    {
        const BrixFrame current = mWindow->GetWin32Frame(ToBrixFrame(previous));
        BrixFrame adjusted = mWindow->GetWin32Frame(ToBrixFrame(proposed));
        mWindow->SendMessageBoundsChanging(current, adjusted);
        if (mWindow->GetValue(kWindowValueFrameworkFrame) == 0)
            next = ToRectangle(CWindowManager::FromWin32(adjusted));
        const bool widthChanged = !NMathUtilities::AreEqual(next.size.width, previous.size.width, 15);
        const bool heightChanged = !NMathUtilities::AreEqual(next.size.height, previous.size.height, 15);
        const bool areaChanged = !NMathUtilities::AreEqual(next.size.width * next.size.height,
                                                           previous.size.width * previous.size.height, 15);
        // A redraw needs a width or height change and also a change in area. Going from 800×600 to
        // 600×800 changes both sides but keeps the area at 480000, so nothing is redrawn.
        if ((widthChanged || heightChanged) && areaChanged)
            RedrawWindow(mWindow->GetHandle(), nullptr, nullptr, 0x83);
    }
    // An unchanged frame is returned unhandled so the framework keeps its own proposal; only a
    // changed frame is written back.
    if (next == proposed)
        return kNotHandled;
    event.SetWindowFrameCurrent(next);
    return 0;
}

NStatus CHWindowEventHandler::DoEventWindowFrameDidChange(CVodirEvent& event)
{
    const NRectangleT<float> frame = event.GetWindowFrameCurrent();
    mWindow->SendMessageBoundsChanged(mWindow->GetWin32Frame(ToBrixFrame(frame)));
    // The recogniser is given the frame only once raw kinds have been set through SetMSGEvents.
    if (!mRawKinds.empty())
        CVodirGestureRecogniser::Get()->SetWindowFrame(frame);
    return kNotHandled;
}

// Size limits are sent first, and then the drag path does the rest.
NStatus CHWindowEventHandler::DoEventWindowWillResize(CVodirEvent& event)
{
    mWindow->SendMessageBoundSizeLimits();
    return DoEventWindowWillDrag(event);
}

NStatus CHWindowEventHandler::DoEventWindowWillDrag(CVodirEvent& event)
{
    Post(mWindow->GetHandle(), WM_ENTERSIZEMOVE, 0, 0, event);
    // Begin events nest. WillResize followed by WillDrag gives a count of 2; the first Did drops
    // it to 1 and keeps the resizer, and the second frees it.
    if (mResizeNesting++ == 0)
    {
        mResizer = std::make_unique<CWindowResizer>(mWindow->GetFrameworkWindow(), 0, 0, 0, 0);
        mResizer->SetResizeStarted(true);
    }
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventWindowDidResize(CVodirEvent& event)
{
    mWindow->SendMessageBoundsChanged(mWindow->GetWin32Frame(ToBrixFrame(event.GetWindowFrameCurrent())));
    return DoEventWindowDidDrag(event);
}

NStatus CHWindowEventHandler::DoEventWindowDidDrag(CVodirEvent& event)
{
    Post(mWindow->GetHandle(), WM_EXITSIZEMOVE, 0, 0, event);
    // The check for a count above 0 keeps an unmatched Did from pushing the count below zero.
    if (mResizeNesting > 0 && --mResizeNesting == 0)
        mResizer.reset();
    return kNotHandled;
}

// Both minimise directions only ask the window to refresh its minimised state.
NStatus CHWindowEventHandler::DoEventWindowDidMinimise(CVodirEvent&)
{
    mWindow->UpdateMinimised();
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventWindowDidUnminimise(CVodirEvent&)
{
    mWindow->UpdateMinimised();
    return kNotHandled;
}

// Works on a copy so later handlers of the original event keep framework coordinates. A touch
// without children converts its own location, but only an event with children is saved and posted.
NStatus CHWindowEventHandler::DoEventTouchMulti(CVodirEvent& event)
{
    CVodirEvent copy = event;
    if (copy.GetNumChildren() > 0)
        for (size_t i = 0; i < copy.GetNumChildren(); ++i)
        {
            CVodirEvent& child = copy.GetMutableChild(i);
            child.SetTouchLocation(ToWin32Point(child.GetTouchLocation()));
        }
    else
        copy.SetTouchLocation(ToWin32Point(copy.GetTouchLocation()));
    if (mComposeGestures)
        copy = CVodirGestureRecogniser::Get()->ComposeGestureAndFilterTouch(copy);
    if (!mTouchEventsEnabled.load() || copy.GetNumChildren() == 0)
        return kNotHandled;
    // The saved event is grouped under this handler, so disabling touch or destroying the handler
    // drops it. GetTouchInputInfo reads it by this id, and CloseTouchInputHandle drops it.
    const uint32_t id = CEventManager::Get().SaveEvent(this, copy);
    // WPARAM carries the touch count in its low 16 bits, so three children give 3.
    const long posted = Post(mWindow->GetHandle(), WM_TOUCH, WPARAM(copy.GetNumChildren() & 0xFFFF), LPARAM(id), copy);
    return posted != 0 ? 0 : kNotHandled;
}

// Only slots below the gesture's touch count are converted, and slot 0 is always converted. A
// count of 0 converts slot 0; a count of 3 converts slots 0 to 2.
void CHWindowEventHandler::PrepareGestureEvent(CVodirEvent& event) const
{
    if (mComposeGestures)
        return;
    event.SetGestureLocation(ToWin32Point(event.GetGestureLocation()));
    for (uint32_t slot = 0; slot < CVodirEvent::kTouchSlots; ++slot)
    {
        const NPointT<float> touch = event.GetTouchLocation(slot);
        if (slot < uint32_t(std::max<int64_t>(event.GetGestureTouches(), 1)))
            event.SetTouchLocation(ToWin32Point(touch), slot);
    }
    // Swipe and pan deltas are converted with CWindowManager::ToWin32 as if they were points.
    // Speed is multiplied by the screen's physical scale.
    if (event.IsKind(kKEventGestureSwipe) || event.IsKind(kKEventGesturePan))
    {
        const NVectorT<float> delta = event.GetGestureDelta();
        const BrixPoint win32 = CWindowManager::ToWin32(BrixPoint{delta.x, delta.y});
        event.SetGestureDelta(NVectorT<float>(win32.x, win32.y));
        event.SetGestureSpeed(event.GetGestureSpeed() * CWindowManager::GetScreen().GetPhysicalScale());
    }
}

// Kinds requested raw are posted whole as a converted copy. Other gestures are split into mouse
// events starting from the current cursor position. Each mouse-class event moves the cached cursor
// first, so the next one starts where it ended, and ProcessEvent queues them because this dispatch
// holds mBusy.
NStatus CHWindowEventHandler::DoEventGesture(CVodirEvent& event)
{
    if (IsRawEventKind(event.GetKind()))
    {
        CVodirEvent copy = event;
        PrepareGestureEvent(copy);
        return PostRawEvent(copy);
    }
    // Gestures nobody asked for whole become mouse events, handled right after this one.
    for (CVodirEvent& mouse : CVodirGestureRecogniser::DecomposeGesture(event, CVodirMouse::GetPosition()))
    {
        if (mouse.IsClass(kKEventClassMouse))
            CVodirMouse::SetPosition(mouse.GetMouseLocation());
        ProcessEvent(mouse);
    }
    return kNotHandled;
}
