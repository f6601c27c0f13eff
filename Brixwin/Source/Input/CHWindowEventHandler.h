#pragma once

#include "Input/BrixInput.h"

#include "Events/CVodirEvent.h"
#include "Events/CVodirEventHandler.h"
#include "Gestures/CVodirGestureRecogniser.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class CHWindow;
class CWindowResizer;

// The framework events of one window, turned into the Win32 messages a Windows program expects and posted to
// the window's thread with the event attached. Kinds the window procedure asked for whole arrive as
// WM_BRIX_RAWEVENT. Runs on the main thread only; an event that arrives while another is handled (or before
// StartHandlingEvents) is reported unhandled and handled after it, in arrival order.
class CHWindowEventHandler : public CVodirEventHandler
{
  public:
    explicit CHWindowEventHandler(CHWindow* window);
    ~CHWindowEventHandler() override;

    void StartHandlingEvents();
    NStatus ProcessEvent(CVodirEvent& event) override;

    void SetMSGEvents(const CVodirGestureRecogniser::KindList& kinds, const CVodirGestureRecogniser::OptionMap& options);
    bool IsRawEventKind(KEventKind kind) const;
    void EnableTouchEvents(bool enable);
    bool IsTouchEventsEnabled() const { return mTouchEventsEnabled.load(); }
    CHWindow* GetWindow() const { return mWindow; }

    NStatus DoEventAppLowMemory(CVodirEvent& event) override;
    NStatus DoEventCommandProcess(CVodirEvent& event) override;
    NStatus DoEventWindowDidActivate(CVodirEvent& event) override;
    NStatus DoEventWindowDidDeactivate(CVodirEvent& event) override;
    NStatus DoEventWindowDidWake(CVodirEvent& event) override;
    NStatus DoEventWindowShouldClose(CVodirEvent& event) override;
    NStatus DoEventWindowFrameWillChange(CVodirEvent& event) override;
    NStatus DoEventWindowFrameDidChange(CVodirEvent& event) override;
    NStatus DoEventWindowWillResize(CVodirEvent& event) override;
    NStatus DoEventWindowDidResize(CVodirEvent& event) override;
    NStatus DoEventWindowWillDrag(CVodirEvent& event) override;
    NStatus DoEventWindowDidDrag(CVodirEvent& event) override;
    NStatus DoEventWindowDidMinimise(CVodirEvent& event) override;
    NStatus DoEventWindowDidUnminimise(CVodirEvent& event) override;
    NStatus DoEventKeyDown(CVodirEvent& event) override;
    NStatus DoEventKeyRepeat(CVodirEvent& event) override;
    NStatus DoEventKeyUp(CVodirEvent& event) override;
    NStatus DoEventKeyModifiersChanged(CVodirEvent& event) override;
    NStatus DoEventKeyboardWillShow(CVodirEvent& event) override;
    NStatus DoEventKeyboardWillHide(CVodirEvent& event) override;
    NStatus DoEventMouseDown(CVodirEvent& event) override;
    NStatus DoEventMouseUp(CVodirEvent& event) override;
    NStatus DoEventMouseMoved(CVodirEvent& event) override;
    NStatus DoEventMouseLeft(CVodirEvent& event) override;
    NStatus DoEventMouseDragged(CVodirEvent& event) override;
    NStatus DoEventMouseScrolled(CVodirEvent& event) override;
    NStatus DoEventTextCompositionChanged(CVodirEvent& event) override;
    NStatus DoEventTextInput(CVodirEvent& event) override;
    NStatus DoEventTouchMulti(CVodirEvent& event) override;
    NStatus DoEventGesture(CVodirEvent& event) override;

    // Input steps (main thread).
    CHWindow* PrepareMouseEvent(CVodirEvent& event, bool& nonClient, WPARAM& wParam, LPARAM& lParam, bool client);
    void PostMouseButtonMessage(const CVodirEvent& event, bool nonClient, WPARAM wParam, LPARAM lParam,
                                uint32_t button);
    void ProcessKeyEvent(CVodirEvent& event);
    void PostKeyMessage(const CVodirEvent& event, KKeyCode key, KEventKind kind);
    void PostKeyModifierMessage(const CVodirEvent& event, KKeyCode key, uint32_t mask, bool suppress);
    bool PostAlternateMouseMessage(CHWindowEventHandler* target, const CVodirEvent& event);
    void ResetInputState();
    void ResetMouseButtonState(bool useCursorPosition);

    // The statics, read from any thread as consistent copies. With reset, movement and wheel are zeroed.
    static Brixwin::KMouseState GetMouseState(bool reset);
    static void GetKeyboardState(KKeyboardState& state);
    static uint32_t GetKeyboardModifiers() { return sKeyboardModifiers.load(); }
    // Back to no buttons, no movement, no modifiers (tests).
    static void ResetStaticsForTesting();
    static void SetKeyboardModifiersForTesting(uint32_t modifiers) { sKeyboardModifiers = modifiers; }

  private:
    static constexpr NStatus kNotHandled = kNErrNotHandled;

    // Runs the base dispatch with the busy flag set, then the events queued meanwhile.
    NStatus Dispatch(CVodirEvent& event);
    void HandleQueue();
    long Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent& event);
    NPointT<float> ToWin32Point(const NPointT<float>& global) const;
    NPointT<float> ToVirtualGlobal(const NPointT<float>& global) const;
    void PrepareGestureEvent(CVodirEvent& event) const;
    NStatus PostRawEvent(CVodirEvent& event);
    static void UpdateMouseButtons(uint32_t button, bool down);
    static void AddMouseMovement(float dx, float dy);
    static void SetWheel(int32_t delta);

    CHWindow* const mWindow;
    int32_t mResizeNesting = 0;
    std::unique_ptr<CWindowResizer> mResizer;
    bool mBusy = true;
    std::deque<CVodirEvent> mQueued;
    CVodirGestureRecogniser::KindList mRawKinds;
    std::atomic<bool> mTouchEventsEnabled{false};
    bool mComposeGestures = false;

    static std::mutex sMouseLock;
    static Brixwin::KMouseState sMouseState;
    static std::atomic<uint32_t> sKeyboardModifiers;
};
