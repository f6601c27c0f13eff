/*
 * Keeps the system pointer in step with the game's pause, activation, overlay, resize and drag
 * events, for which it registers itself with the game as both event handler and listener. Pause,
 * deactivation and the overlay appearing save the pointer position; resume, activation and the
 * overlay closing restore it and schedule DoDelayedRestore on mTimer after kRestoreDelay, which
 * places the pointer again and clears the shared CMouseUtilities flags. Resize, drag and overlay
 * each own one bit in mDisconnectFlags, and while any masked bit is set, raw input is paused and
 * the window is told to drop mouse events. The cursor override slot is taken in the constructor
 * and given back in the destructor.
 */
#include "Controllers/CVodirGameMouseController.h"

#include "Controllers/CVodirGameWindowController.h"
#include "Cursors/CHCursor.h"
#include "Cursors/CVodirCursor.h"
#include "Game/CVodirGame.h"
#include "Game/CVodirState.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"
#include "Input/CVodirRawInput.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Steam/SteamUtilities.h"
#include "System/CProcessUtilities.h"
#include "Window/CVodirWindow.h"

#include <windows.h>

namespace
{
// -1: not read yet; otherwise the value read on the first call.
int gHideAndUnhide = -1;

// Does nothing when no raw input object exists.
void PauseRawInput(bool pause)
{
    if (CVodirRawInput* raw = CVodirRawInput::Get())
        raw->SetDataPause(pause);
}
} // namespace

CVodirGameMouseController::CVodirGameMouseController(CVodirGame& game)
    : mGame(game), mMouse(CVodirMouse::Get()), mOverrideSlot(CMouseUtilities::AllocOverrideSlot(true))
{
    mGame.AddEventHandler(this);
    mGame.AddListener(this);
}

CVodirGameMouseController::~CVodirGameMouseController()
{
    // Timers go first so a queued restore, whose lambda captures this, cannot run on a destroyed
    // controller.
    mTimer.RemoveTimers();
    mGame.RemoveListener(this);
    mGame.RemoveEventHandler(this);
    // The slot can be kNoSlot, in which case there is no override to end or slot to free.
    if (mOverrideSlot != CMouseUtilities::kNoSlot)
    {
        CMouseUtilities::EndDefaultCursorOverride(mOverrideSlot);
        CMouseUtilities::FreeOverrideSlot(mOverrideSlot);
    }
}

void CVodirGameMouseController::ResetHideAndUnhideForTesting()
{
    gHideAndUnhide = -1;
}

CVodirWindow* CVodirGameMouseController::GetWindow() const
{
    CVodirGameWindowController* controller = mGame.GetWindowController();
    return controller != nullptr ? controller->GetVodirWindow() : nullptr;
}

NRectangleT<float> CVodirGameMouseController::GetWindowFrame() const
{
    CVodirWindow* window = GetWindow();
    return window != nullptr ? window->GetFrame() : NRectangleT<float>();
}

NPointT<float> CVodirGameMouseController::GetWindowCentre() const
{
    const NRectangleT<float> frame = GetWindowFrame();
    return NPointT<float>(frame.GetX() + frame.GetWidth() / 2, frame.GetY() + frame.GetHeight() / 2);
}

void CVodirGameMouseController::SaveLocation()
{
    mSavedLocation = CVodirMouse::GetPosition();
}

bool CVodirGameMouseController::IsMouseInsideWindow() const
{
    const NRectangleT<float> frame = GetWindowFrame();
    const NPointT<float> point = CVodirMouse::GetPosition();
    return point.x >= frame.GetX() && point.x <= frame.GetX() + frame.GetWidth() && point.y >= frame.GetY() &&
           point.y <= frame.GetY() + frame.GetHeight();
}

void CVodirGameMouseController::RestoreMouseLocation()
{
    // Nothing has been saved yet, so the pointer is left where it is.
    if (!mSavedLocation)
        return;
    CVodirMouse::SetPosition(*mSavedLocation);
    const NRectangleT<float> frame = GetWindowFrame();
    const NPointT<float> saved = *mSavedLocation;
    // The frame test includes its edges, so a point exactly on the right or bottom border counts
    // as inside.
    const bool inside = saved.x >= frame.GetX() && saved.x <= frame.GetX() + frame.GetWidth() &&
                        saved.y >= frame.GetY() && saved.y <= frame.GetY() + frame.GetHeight();
    if (!inside)
    {
        NPointT<float> clipped;
        // Only a saved point outside the frame reaches this clip, which starts from the position
        // just set.
        CMouseUtilities::ClipMouseToWindow(GetWindow(), CVodirMouse::GetPosition(), clipped, true);
    }
}

void CVodirGameMouseController::SetDisconnectFlag(uint32_t bit, bool set)
{
    if (set)
        mDisconnectFlags |= bit;
    else
        mDisconnectFlags &= ~bit;
    // Example: resize starts (flags 1, disconnected), a drag also starts (3), the resize ends (2),
    // and the pointer stays disconnected until the drag ends too (0).
    ApplyConnection();
}

void CVodirGameMouseController::ApplyConnection()
{
    const bool disconnected = !IsConnected();
    // Raw input and the window's mouse-paused value are always set together, and the window value
    // only when the game has a window.
    PauseRawInput(disconnected);
    CVodirGameWindowController* controller = mGame.GetWindowController();
    if (HWND window = controller != nullptr ? static_cast<HWND>(controller->GetWindow()) : nullptr)
        SetWindowLongA(window, kWindowValueMousePaused, disconnected ? 1 : 0);
}

void CVodirGameMouseController::ScheduleDelayedRestore()
{
    // The flag is raised before the timer is added because DoDelayedRestore gives up when it finds
    // the flag cleared.
    CMouseUtilities::sDelayedRestore = true;
    mTimer.AddTimer([this] { DoDelayedRestore(); }, kRestoreDelay);
}

void CVodirGameMouseController::ManageVisibility()
{
    if (mHide)
        CMouseUtilities::HideCursor(false);
    else
        Brixwin::ManageBrixCursorVisibility();
}

void CVodirGameMouseController::ResetMouse()
{
    if (mHide)
    {
        CMouseUtilities::HideCursor(false);
        CVodirMouse::SetPosition(GetWindowCentre());
    }
    ScheduleDelayedRestore();
    // Stays true until DoDelayedRestore runs to its end.
    mRestorePending.store(true, std::memory_order_seq_cst);
}

void CVodirGameMouseController::PlacePointer(const NPointT<float>& current)
{
    // The pointer is moved back only when clamping is on or it was inside the window at pause.
    const bool restore = mClamp || mInsideAtPause;
    if (CMouseUtilities::sJumpToCenter)
    {
        // With sJumpToCenter set, the pointer first goes to the captured position and then to that
        // position clipped to the window.
        if (restore)
            CVodirMouse::SetPosition(current);
        NPointT<float> clipped;
        CMouseUtilities::ClipMouseToWindow(GetWindow(), current, clipped, true);
        CVodirMouse::SetPosition(clipped);
    }
    else if (restore)
    {
        RestoreMouseLocation();
    }
}

void CVodirGameMouseController::DoDelayedRestore()
{
    // Without a window or a raised flag, the restore is dropped and every shared flag keeps its
    // state.
    if (GetWindow() == nullptr || !CMouseUtilities::sDelayedRestore)
        return;
    (void)mRestorePending.load(std::memory_order_acquire);
    // A pointer that was outside at pause and is still outside is left alone.
    if (!mClamp && !mInsideAtPause && !IsMouseInsideWindow())
        return;
    if (!mSavedLocation)
        mSavedLocation = GetWindowCentre();
    // The position is read before any visibility change or override end can move it.
    const NPointT<float> current = CVodirMouse::GetPosition();
    if (CMouseUtilities::sPerformEndOverride)
        CMouseUtilities::EndDefaultCursorOverride(mOverrideSlot);
    ManageVisibility();
    PlacePointer(current);
    ManageVisibility();
    CVodirCursor::Reset();
    PlacePointer(current);
    CVodirCursor::Reset();
    // All three shared flags and the pending state are cleared only when the restore has run
    // through.
    CMouseUtilities::sDelayedRestore = false;
    CMouseUtilities::sPerformEndOverride = false;
    CMouseUtilities::sJumpToCenter = false;
    mRestorePending.store(false, std::memory_order_release);
}

void CVodirGameMouseController::DoHideAndUnhideCursor()
{
    // The registry is read on the first call only; the cached 0 or 1 holds for the rest of the
    // process unless ResetHideAndUnhideForTesting clears it.
    if (gHideAndUnhide < 0)
        gHideAndUnhide = GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(),
                                                "HideAndUnhideCursorOnWindowActivate", HKEY_CURRENT_USER)
                             ? 1
                             : 0;
    if (gHideAndUnhide == 0)
        return;
    // The hide and unhide fire 0.1 and 0.3 after this call, both on mTimer.
    mTimer.AddTimer([] { CMouseUtilities::HideCursor(true); }, 0.1);
    mTimer.AddTimer([] { CMouseUtilities::UnhideCursor(true); }, 0.3);
}

NStatus CVodirGameMouseController::DoEventAppDidPause(CVodirEvent&)
{
    if (mGame.CanPause())
    {
        // Only a game that can pause is marked paused, and only then does resume restore anything.
        mPaused = true;
        CVodirWindow* window = GetWindow();
        // The position is saved only while the window is active and the pointer connected, so a
        // pointer mid-drag, mid-resize or under the overlay is never saved.
        if (window != nullptr && window->IsActive() && IsConnected())
            SaveLocation();
        if (!SteamUtilities::IsOverlayActivated() && !CVodirState::Get()->HaveAppState(kVodirAppState04))
            CMouseUtilities::BeginDefaultCursorOverride(mOverrideSlot);
    }
    // Recorded whether or not the game can pause; later restores use it.
    mInsideAtPause = IsMouseInsideWindow();
    PauseRawInput(true);
    return -12;
}

NStatus CVodirGameMouseController::DoEventAppDidResume(CVodirEvent&)
{
    // Resume acts only after a real pause, and only when clamping is on or the pointer was or is
    // inside the window.
    if (mPaused && (mClamp || mInsideAtPause || IsMouseInsideWindow()))
    {
        mPaused = false;
        if (!SteamUtilities::IsOverlayActivated())
        {
            if (mClamp || mInsideAtPause)
                RestoreMouseLocation();
            CMouseUtilities::EndDefaultCursorOverride(mOverrideSlot);
            if (mHide)
            {
                CVodirMouse::SetPosition(GetWindowCentre());
                CMouseUtilities::HideCursor(false);
            }
            else
            {
                Brixwin::ManageBrixCursorVisibility();
            }
            CVodirCursor::Reset();
            ScheduleDelayedRestore();
        }
    }
    // Raw input restarts and the hide-and-unhide cursor pass runs on every resume, paused or not.
    PauseRawInput(false);
    DoHideAndUnhideCursor();
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowDidActivate(CVodirEvent&)
{
    if (!CVodirState::Get()->HaveAppState(kVodirAppStateRedrawOverlay | kVodirAppState02 | kVodirAppState04 |
                                          kVodirAppState08))
    {
        // Only for a game that cannot pause, since a pausable game gets its restore from the
        // resume handler; the registry value is read again on each activation.
        if (!mGame.CanPause() &&
            GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "RestoreMouseOnSuspend", HKEY_CURRENT_USER) &&
            (mClamp || mInsideAtPause))
            RestoreMouseLocation();
        DoHideAndUnhideCursor();
        CVodirCursor::Reset();
    }
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowDidDeactivate(CVodirEvent&)
{
    // A deactivation caused by the overlay or an app pause keeps the position saved before it.
    if (!SteamUtilities::IsOverlayActivated() && !CProcessUtilities::IsApplicationPaused())
        SaveLocation();
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowWillResize(CVodirEvent&)
{
    // Each Will/Did pair raises and clears its own bit, so resizing and dragging can overlap.
    SetDisconnectFlag(kDisconnectResizing, true);
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowDidResize(CVodirEvent&)
{
    SetDisconnectFlag(kDisconnectResizing, false);
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowWillDrag(CVodirEvent&)
{
    SetDisconnectFlag(kDisconnectDragging, true);
    return -12;
}

NStatus CVodirGameMouseController::DoEventWindowDidDrag(CVodirEvent&)
{
    SetDisconnectFlag(kDisconnectDragging, false);
    return -12;
}

NStatus CVodirGameMouseController::DoEventMouseMoved(CVodirEvent&)
{
    return -12;
}

NStatus CVodirGameMouseController::DoEventMouseDragged(CVodirEvent& event)
{
    // Drags get the same handling as moves.
    return DoEventMouseMoved(event);
}

void CVodirGameMouseController::DoMessage(NBroadcastMsg message, const void*)
{
    if (message == kMsgOverlayShown)
    {
        CMouseUtilities::BeginDefaultCursorOverride(mOverrideSlot);
        // From the big-screen launch the cursor is only hidden; nothing is saved and the pointer
        // stays connected.
        if (SteamUtilities::IsLaunchedFromBigPicture())
        {
            CMouseUtilities::HideCursor(true);
        }
        else
        {
            SaveLocation();
            SetDisconnectFlag(kDisconnectOverlay, true);
        }
        // Taken at overlay open so the close branch knows whether to put the pointer back.
        mInsideAtPause = IsMouseInsideWindow();
    }
    else if (message == kMsgOverlayHidden)
    {
        // Read once so both checks below agree.
        const bool bigScreen = SteamUtilities::IsLaunchedFromBigPicture();
        // With app state 04 set, no restore is done and the override stays in place.
        if (!CVodirState::Get()->HaveAppState(kVodirAppState04))
        {
            if (bigScreen)
            {
                CMouseUtilities::EndDefaultCursorOverride(mOverrideSlot);
                Brixwin::ManageBrixCursorVisibility();
            }
            else if (mClamp || mInsideAtPause)
            {
                RestoreMouseLocation();
            }
            ScheduleDelayedRestore();
            // Makes DoDelayedRestore end the override that was begun when the overlay opened.
            CMouseUtilities::sPerformEndOverride = true;
        }
        // Clears the bit only in the case where opening set it.
        if (!bigScreen)
            SetDisconnectFlag(kDisconnectOverlay, false);
    }
}
