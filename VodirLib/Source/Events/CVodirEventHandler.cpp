/*
 * Implements the base handler's dispatch: ProcessEvent turns an event's class and kind into calls
 * through tables of member-function pointers, and every typed operation here answers
 * kNErrNotHandled, so a subclass overrides only what it needs. The two tables map kind numbers 1
 * to 49 and class numbers 1 to 8 to operations at index number minus one, so their order must
 * follow the enumerations exactly. Sensor and controller events are routed by explicit tests
 * instead. The handler also keeps the sources it is registered with: AddedToSource and
 * RemovedFromSource maintain that list, and the destructor empties it.
 */
#include "Events/CVodirEventHandler.h"

#include "Events/CVodirEventSource.h"

#include <algorithm>
#include <iterator>

namespace
{
using KindOperation = NStatus (CVodirEventHandler::*)(CVodirEvent&);

// The operation of each kind 1 to 49, by kind number.
constexpr KindOperation kKindOperations[] = {
    &CVodirEventHandler::DoEventAppDidActivate,
    &CVodirEventHandler::DoEventAppDidDeactivate,
    &CVodirEventHandler::DoEventAppDidHide,
    &CVodirEventHandler::DoEventAppDidShow,
    &CVodirEventHandler::DoEventAppDidPause,
    &CVodirEventHandler::DoEventAppDidResume,
    &CVodirEventHandler::DoEventAppShouldQuit,
    &CVodirEventHandler::DoEventAppLowMemory,
    &CVodirEventHandler::DoEventAppAudioRouteDidChange,
    &CVodirEventHandler::DoEventAppOrientationDidChange,
    &CVodirEventHandler::DoEventAppScreenParamsDidChange,
    &CVodirEventHandler::DoEventCommandUpdateStatus,
    &CVodirEventHandler::DoEventCommandProcess,
    &CVodirEventHandler::DoEventWindowDidActivate,
    &CVodirEventHandler::DoEventWindowDidDeactivate,
    &CVodirEventHandler::DoEventWindowDidWake,
    &CVodirEventHandler::DoEventWindowShouldClose,
    &CVodirEventHandler::DoEventWindowFrameWillChange,
    &CVodirEventHandler::DoEventWindowFrameDidChange,
    &CVodirEventHandler::DoEventWindowWillResize,
    &CVodirEventHandler::DoEventWindowDidResize,
    &CVodirEventHandler::DoEventWindowWillDrag,
    &CVodirEventHandler::DoEventWindowDidDrag,
    &CVodirEventHandler::DoEventWindowScreenRecordingStateDidChange,
    &CVodirEventHandler::DoEventWindowDidMinimise,
    &CVodirEventHandler::DoEventWindowDidUnminimise,
    &CVodirEventHandler::DoEventWindowEGLSurfaceUpdated,
    &CVodirEventHandler::DoEventKeyDown,
    &CVodirEventHandler::DoEventKeyRepeat,
    &CVodirEventHandler::DoEventKeyUp,
    &CVodirEventHandler::DoEventKeyModifiersChanged,
    &CVodirEventHandler::DoEventKeyboardWillShow,
    &CVodirEventHandler::DoEventKeyboardWillHide,
    &CVodirEventHandler::DoEventMouseDown,
    &CVodirEventHandler::DoEventMouseUp,
    &CVodirEventHandler::DoEventMouseMoved,
    &CVodirEventHandler::DoEventMouseLeft,
    &CVodirEventHandler::DoEventMouseDragged,
    &CVodirEventHandler::DoEventMouseScrolled,
    &CVodirEventHandler::DoEventTextCompositionChanged,
    &CVodirEventHandler::DoEventTextInput,
    &CVodirEventHandler::DoEventTouchChanged,
    &CVodirEventHandler::DoEventTouchMulti,
    &CVodirEventHandler::DoEventGestureTap,
    &CVodirEventHandler::DoEventGestureSwipe,
    &CVodirEventHandler::DoEventGesturePan,
    &CVodirEventHandler::DoEventGesturePinch,
    &CVodirEventHandler::DoEventGestureRotate,
    &CVodirEventHandler::DoEventGesturePress,
};

// The class operation of classes 1 to 8.
constexpr KindOperation kClassOperations[] = {
    &CVodirEventHandler::DoEventApplication, &CVodirEventHandler::DoEventCommand,
    &CVodirEventHandler::DoEventWindow,      &CVodirEventHandler::DoEventKeyboard,
    &CVodirEventHandler::DoEventMouse,       &CVodirEventHandler::DoEventText,
    &CVodirEventHandler::DoEventTouch,       &CVodirEventHandler::DoEventGesture,
};
} // namespace

// Unregisters from every source before the handler is gone, so no source is left pointing at a
// destroyed handler.
CVodirEventHandler::~CVodirEventHandler()
{
    // Each pass asks the front source to drop this handler, and the loop ends only if that call
    // shrinks mSources through RemovedFromSource. A source that does not call back would keep the
    // loop running. A source listed twice leaves the list in one pass, because RemovedFromSource
    // erases every copy.
    while (!mSources.empty())
        mSources.front()->RemoveEventHandler(this);
}

// Tries the kind's own operation, then the class operation, then DoEvent, and returns the first
// status other than kNErrNotHandled. For example, a mouse event whose kind is a mouse kind goes
// first to its entry in kKindOperations. If that declines, it goes to DoEventMouse, then to
// DoEvent.
NStatus CVodirEventHandler::ProcessEvent(CVodirEvent& event)
{
    // A handler switched off with SetAcceptsEvents(false) calls no operation at all, not even
    // DoEvent.
    if (!mAcceptingEvents)
        return kNErrNotHandled;

    const KEventClass eventClass = event.GetClass();
    const KEventKind kind = event.GetKind();
    // Starts as not handled, so a class that no branch below matches, kKEventClassNone included,
    // falls straight through to DoEvent.
    NStatus status = kNErrNotHandled;
    // Only classes in this range have a slot in kClassOperations, and the test keeps eventClass -
    // 1 inside its eight entries.
    if (eventClass >= kKEventClassApplication && eventClass <= kKEventClassGesture)
    {
        // The kind table is used only when the kind belongs to the event's own class. An event
        // whose kind and class disagree goes straight to the class operation.
        if (GetClassOfKind(kind) == eventClass)
        {
            // Kind numbers start at 1, so kind k sits at index k - 1; kind 1 calls
            // DoEventAppDidActivate.
            status = (this->*kKindOperations[kind - 1])(event);
            if (status != kNErrNotHandled)
                return status;
        }
        // Reached both when the kind operation declines and when the kind does not match the
        // class. Class c sits at index c - 1, so class 1 calls DoEventApplication.
        status = (this->*kClassOperations[eventClass - 1])(event);
    }
    else if (eventClass == kKEventClassSensor)
        status = DoEventSensor(event);
    else if (eventClass == kKEventClassController)
    {
        // Controller kinds other than these three leave status at kNErrNotHandled and go on to
        // DoEvent. Controllers have no class-wide operation.
        if (kind == kKEventControllerButtonDown)
            status = DoEventControllerButtonDown(event);
        else if (kind == kKEventControllerButtonUp)
            status = DoEventControllerButtonUp(event);
        else if (kind == kKEventControllerAnalogueAxis)
            status = DoEventControllerAnalogueAxis(event);
    }
    // Any answer from a typed operation, an error status included, ends dispatch; only
    // kNErrNotHandled reaches the catch-all.
    if (status != kNErrNotHandled)
        return status;
    return DoEvent(event);
}

// Appends without a duplicate check, so a source that registers the handler twice is listed twice.
void CVodirEventHandler::AddedToSource(CVodirEventSource* source)
{
    mSources.push_back(source);
}

void CVodirEventHandler::RemovedFromSource(CVodirEventSource* source)
{
    // Erase-remove drops every entry equal to source and keeps the rest in order; a source not in
    // the list leaves it unchanged.
    mSources.erase(std::remove(mSources.begin(), mSources.end(), source), mSources.end());
}

// The last stop for every event ProcessEvent lets through; overriding it catches whatever the
// typed operations leave unhandled.
NStatus CVodirEventHandler::DoEvent(CVodirEvent&)
{
    return kNErrNotHandled;
}

// Class operations such as this one run after the kind operation declines. They also run for
// events of the class whose kind belongs to another class.
NStatus CVodirEventHandler::DoEventApplication(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidActivate(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidDeactivate(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidHide(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidShow(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidPause(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppDidResume(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppShouldQuit(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppLowMemory(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppAudioRouteDidChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppOrientationDidChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventAppScreenParamsDidChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventCommand(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventCommandUpdateStatus(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventCommandProcess(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindow(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidActivate(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidDeactivate(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidWake(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowShouldClose(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowFrameWillChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowFrameDidChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowWillResize(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidResize(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowWillDrag(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidDrag(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowScreenRecordingStateDidChange(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidMinimise(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowDidUnminimise(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventWindowEGLSurfaceUpdated(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyboard(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyDown(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyRepeat(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyUp(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyModifiersChanged(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyboardWillShow(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventKeyboardWillHide(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouse(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseDown(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseUp(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseMoved(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseLeft(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseDragged(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventMouseScrolled(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventText(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventTextCompositionChanged(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventTextInput(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventTouch(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventTouchChanged(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventTouchMulti(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGesture(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGestureTap(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGestureSwipe(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGesturePan(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGesturePinch(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGestureRotate(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventGesturePress(CVodirEvent&)
{
    return kNErrNotHandled;
}

// Sensor events have no kind table, so this is the only typed operation they reach before DoEvent.
NStatus CVodirEventHandler::DoEventSensor(CVodirEvent&)
{
    return kNErrNotHandled;
}

// ProcessEvent picks the three controller operations directly by kind, with no class operation
// behind them.
NStatus CVodirEventHandler::DoEventControllerButtonDown(CVodirEvent&)
{
    return kNErrNotHandled;
}

NStatus CVodirEventHandler::DoEventControllerButtonUp(CVodirEvent&)
{
    return kNErrNotHandled;
}

// As with every default here, kNErrNotHandled passes the event on to DoEvent.
NStatus CVodirEventHandler::DoEventControllerAnalogueAxis(CVodirEvent&)
{
    return kNErrNotHandled;
}
