/*
 * Declares the base class for event consumers: a subclass overrides the typed operations it cares
 * about, and ProcessEvent decides which of them an event reaches. Sources register and unregister
 * a handler through AddedToSource and RemovedFromSource. The handler keeps those sources so its
 * destructor can detach from each one.
 */
#pragma once

#include "Events/CVodirEvent.h"

#include "NanoTypes.h"

#include <cstdint>
#include <vector>

// Only pointers to sources are held, so a forward declaration is enough here.
class CVodirEventSource;

// Anything that consumes events. ProcessEvent routes an event to its kind's operation, then its class's,
// then DoEvent, stopping at the first answer other than kNErrNotHandled. Every typed operation answers
// kNErrNotHandled unless overridden.
//
// Registered with any number of sources; destroying a handler removes it from all of them.
class CVodirEventHandler
{
  public:
    CVodirEventHandler() = default;
    // Copying is disabled because a copy would inherit a source list that never registered it. Its
    // destructor would then ask those sources to remove an object they were never given.
    CVodirEventHandler(const CVodirEventHandler&) = delete;
    CVodirEventHandler& operator=(const CVodirEventHandler&) = delete;
    // Virtual, so deleting a subclass through a base pointer still runs the loop that detaches
    // from every source.
    virtual ~CVodirEventHandler();

    bool IsAcceptingEvents() const { return mAcceptingEvents; }
    // While false, ProcessEvent answers kNErrNotHandled at once; registration with sources is
    // unaffected.
    void SetAcceptsEvents(bool accepting) { mAcceptingEvents = accepting; }

    // Virtual, so a subclass can replace the whole routing and not just single operations.
    virtual NStatus ProcessEvent(CVodirEvent& event);

    // The catch-all, reached when no typed operation answered.
    virtual NStatus DoEvent(CVodirEvent& event);
    // Class-wide operations like this one run after the kind's own operation declines.
    virtual NStatus DoEventApplication(CVodirEvent& event);
    // ProcessEvent calls the kind operations through a table ordered by kind number, so a new one
    // must go into that table at the matching position.
    virtual NStatus DoEventAppDidActivate(CVodirEvent& event);
    virtual NStatus DoEventAppDidDeactivate(CVodirEvent& event);
    virtual NStatus DoEventAppDidHide(CVodirEvent& event);
    virtual NStatus DoEventAppDidShow(CVodirEvent& event);
    virtual NStatus DoEventAppDidPause(CVodirEvent& event);
    virtual NStatus DoEventAppDidResume(CVodirEvent& event);
    virtual NStatus DoEventAppShouldQuit(CVodirEvent& event);
    virtual NStatus DoEventAppLowMemory(CVodirEvent& event);
    virtual NStatus DoEventAppAudioRouteDidChange(CVodirEvent& event);
    virtual NStatus DoEventAppOrientationDidChange(CVodirEvent& event);
    virtual NStatus DoEventAppScreenParamsDidChange(CVodirEvent& event);
    virtual NStatus DoEventCommand(CVodirEvent& event);
    virtual NStatus DoEventCommandUpdateStatus(CVodirEvent& event);
    virtual NStatus DoEventCommandProcess(CVodirEvent& event);
    virtual NStatus DoEventWindow(CVodirEvent& event);
    virtual NStatus DoEventWindowDidActivate(CVodirEvent& event);
    virtual NStatus DoEventWindowDidDeactivate(CVodirEvent& event);
    virtual NStatus DoEventWindowDidWake(CVodirEvent& event);
    virtual NStatus DoEventWindowShouldClose(CVodirEvent& event);
    virtual NStatus DoEventWindowFrameWillChange(CVodirEvent& event);
    virtual NStatus DoEventWindowFrameDidChange(CVodirEvent& event);
    virtual NStatus DoEventWindowWillResize(CVodirEvent& event);
    virtual NStatus DoEventWindowDidResize(CVodirEvent& event);
    virtual NStatus DoEventWindowWillDrag(CVodirEvent& event);
    virtual NStatus DoEventWindowDidDrag(CVodirEvent& event);
    virtual NStatus DoEventWindowScreenRecordingStateDidChange(CVodirEvent& event);
    virtual NStatus DoEventWindowDidMinimise(CVodirEvent& event);
    virtual NStatus DoEventWindowDidUnminimise(CVodirEvent& event);
    virtual NStatus DoEventWindowEGLSurfaceUpdated(CVodirEvent& event);
    virtual NStatus DoEventKeyboard(CVodirEvent& event);
    virtual NStatus DoEventKeyDown(CVodirEvent& event);
    virtual NStatus DoEventKeyRepeat(CVodirEvent& event);
    virtual NStatus DoEventKeyUp(CVodirEvent& event);
    virtual NStatus DoEventKeyModifiersChanged(CVodirEvent& event);
    virtual NStatus DoEventKeyboardWillShow(CVodirEvent& event);
    virtual NStatus DoEventKeyboardWillHide(CVodirEvent& event);
    virtual NStatus DoEventMouse(CVodirEvent& event);
    virtual NStatus DoEventMouseDown(CVodirEvent& event);
    virtual NStatus DoEventMouseUp(CVodirEvent& event);
    virtual NStatus DoEventMouseMoved(CVodirEvent& event);
    virtual NStatus DoEventMouseLeft(CVodirEvent& event);
    virtual NStatus DoEventMouseDragged(CVodirEvent& event);
    virtual NStatus DoEventMouseScrolled(CVodirEvent& event);
    virtual NStatus DoEventText(CVodirEvent& event);
    virtual NStatus DoEventTextCompositionChanged(CVodirEvent& event);
    virtual NStatus DoEventTextInput(CVodirEvent& event);
    virtual NStatus DoEventTouch(CVodirEvent& event);
    virtual NStatus DoEventTouchChanged(CVodirEvent& event);
    virtual NStatus DoEventTouchMulti(CVodirEvent& event);
    virtual NStatus DoEventGesture(CVodirEvent& event);
    virtual NStatus DoEventGestureTap(CVodirEvent& event);
    virtual NStatus DoEventGestureSwipe(CVodirEvent& event);
    virtual NStatus DoEventGesturePan(CVodirEvent& event);
    virtual NStatus DoEventGesturePinch(CVodirEvent& event);
    virtual NStatus DoEventGestureRotate(CVodirEvent& event);
    virtual NStatus DoEventGesturePress(CVodirEvent& event);
    // Sensor and controller operations are chosen by explicit tests in ProcessEvent, not through
    // the tables.
    virtual NStatus DoEventSensor(CVodirEvent& event);
    virtual NStatus DoEventControllerButtonDown(CVodirEvent& event);
    virtual NStatus DoEventControllerButtonUp(CVodirEvent& event);
    virtual NStatus DoEventControllerAnalogueAxis(CVodirEvent& event);

    // Kept by the source only.
    void AddedToSource(CVodirEventSource* source);
    // Drops every entry for source; does nothing if it is absent.
    void RemovedFromSource(CVodirEventSource* source);
    // May hold duplicates if a source registered the handler more than once.
    const std::vector<CVodirEventSource*>& GetSources() const { return mSources; }

  private:
    // Handlers accept events from construction onward.
    bool mAcceptingEvents = true;
    // Not owned: the handler never deletes a source, only asks each one to remove it on
    // destruction.
    std::vector<CVodirEventSource*> mSources;
};
