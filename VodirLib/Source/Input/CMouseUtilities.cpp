/*
 * Keeps process-wide cursor and mouse state in static members: whether the cursor is hidden and
 * which cursor to bring back, the application's own visibility and connection wishes, up to 32
 * override slots, and a clip rectangle. While any override bit is set, HideCursor and UnhideCursor
 * without force only record the wish. When EndDefaultCursorOverride clears the last bit, it
 * restores the saved connection state, and RestoreCursorIcon reapplies the recorded cursor and
 * visibility. If VisibilityChangedCallback is set and returns true, visibility changes also switch
 * the mouse's connected state. Only the clip rectangle is guarded by a mutex.
 */
#include "Input/CMouseUtilities.h"

#include "Cursors/CVodirCursor.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirWindow.h"

#include <algorithm>
#include <cmath>

bool (*CMouseUtilities::VisibilityChangedCallback)() = nullptr;
uint32_t CMouseUtilities::sOverrideBitset = 0;
uint32_t CMouseUtilities::sOverrideSlotAllocations = 0;
uint32_t CMouseUtilities::sOverrideLockPositionMask = 0;
NPointT<float> CMouseUtilities::sStoredMousePosition;
std::weak_ptr<CVodirCursor> CMouseUtilities::sStashedCursorForHide;
bool CMouseUtilities::sEnableSmoothScrolling = true;
float CMouseUtilities::sSmoothScrollingTickTime = 0.1f;
float CMouseUtilities::sDiscreteScrollingThreshold = 24.0f;
bool CMouseUtilities::sForceHide = false;
bool CMouseUtilities::sDelayedRestore = false;
bool CMouseUtilities::sPerformEndOverride = false;
bool CMouseUtilities::sJumpToCenter = false;
bool CMouseUtilities::isClampingDisabled = false;
bool CMouseUtilities::sHidden = false;
bool CMouseUtilities::sApplicationVisible = true;
bool CMouseUtilities::sSavedConnected = true;
std::weak_ptr<CVodirCursor> CMouseUtilities::sApplicationCursor;
std::mutex CMouseUtilities::sClipLock;
bool CMouseUtilities::sClipEnabled = false;
NRectangleT<float> CMouseUtilities::sClipRectangle;

// Also reconnects the mouse and clears the clip rectangle, but leaves the scrolling settings as
// they are.
void CMouseUtilities::ResetForTesting()
{
    VisibilityChangedCallback = nullptr;
    sOverrideBitset = sOverrideSlotAllocations = sOverrideLockPositionMask = 0;
    sStoredMousePosition = NPointT<float>();
    sStashedCursorForHide.reset();
    sApplicationCursor.reset();
    sHidden = false;
    sApplicationVisible = true;
    sSavedConnected = true;
    CVodirMouse::Get()->SetConnected(true);
    UnsetClipRectangle();
}

void CMouseUtilities::NativeHideCursor()
{
    // Repeated hides return here, so the stash keeps the cursor from the first hide.
    if (sHidden)
        return;
    sHidden = true;
    std::shared_ptr<CVodirCursor> current = CVodirCursor::Get();
    // Held weakly: if that cursor is destroyed while hidden, unhiding restores nothing and the
    // empty cursor stays.
    if (current && current != CVodirCursor::GetEmpty())
        sStashedCursorForHide = current;
    CVodirCursor::SetEmpty();
}

void CMouseUtilities::NativeUnhideCursor()
{
    if (!sHidden)
        return;
    sHidden = false;
    if (std::shared_ptr<CVodirCursor> stashed = sStashedCursorForHide.lock())
        CVodirCursor::Set(stashed, false);
}

void CMouseUtilities::HideCursor(bool force)
{
    // Evaluated before any state changes, and the callback is consulted only while the cursor is
    // currently shown.
    const bool follow = VisibilityChangedCallback != nullptr && !sHidden && VisibilityChangedCallback();
    if (sOverrideBitset == 0)
    {
        sApplicationVisible = false;
        NativeHideCursor();
        if (follow)
            CVodirMouse::Get()->SetConnected(false);
    }
    else if (force)
    {
        NativeHideCursor();
        if (follow)
            CVodirMouse::Get()->SetConnected(false);
    }
    else
    {
        // Under an override without force, only the wishes are recorded; they are applied when the
        // last override ends.
        if (follow)
            sSavedConnected = false;
        sApplicationVisible = false;
    }
}

void CMouseUtilities::UnhideCursor(bool force)
{
    const bool follow = VisibilityChangedCallback != nullptr && sHidden && VisibilityChangedCallback();
    if (sOverrideBitset == 0)
    {
        sApplicationVisible = true;
        NativeUnhideCursor();
        if (follow)
            CVodirMouse::Get()->SetConnected(true);
    }
    else if (force)
    {
        NativeUnhideCursor();
        if (follow)
            CVodirMouse::Get()->SetConnected(true);
    }
    else
    {
        if (follow)
            sSavedConnected = true;
        sApplicationVisible = true;
    }
}

uint32_t CMouseUtilities::AllocOverrideSlot(bool lockPosition)
{
    // Hands out the lowest free slot of 32; for example, with slots 0 and 1 taken it returns 2.
    for (uint32_t slot = 0; slot < 32; ++slot)
    {
        const uint32_t bit = 1u << slot;
        if ((sOverrideSlotAllocations & bit) != 0)
            continue;
        sOverrideSlotAllocations |= bit;
        if (lockPosition)
            sOverrideLockPositionMask |= bit;
        return slot;
    }
    return kNoSlot;
}

void CMouseUtilities::FreeOverrideSlot(uint32_t slot)
{
    // Freeing a slot leaves its override bit alone, so an active override lasts until
    // EndDefaultCursorOverride.
    const uint32_t bit = 1u << (slot % 32);
    sOverrideSlotAllocations &= ~bit;
    sOverrideLockPositionMask &= ~bit;
}

void CMouseUtilities::BeginDefaultCursorOverride(uint32_t slot)
{
    // Only the first of nested overrides saves the connection, cursor and position, so later ones
    // cannot overwrite the application's state with the override's.
    const bool first = sOverrideBitset == 0;
    sOverrideBitset |= 1u << (slot % 32);
    CVodirMouse* mouse = CVodirMouse::Get();
    if (first)
    {
        sSavedConnected = mouse->IsConnected();
        sApplicationCursor = CVodirCursor::Get();
        sStoredMousePosition = CVodirMouse::GetPosition();
    }
    mouse->SetConnected(true);
    CVodirCursor::SetDefault();
}

void CMouseUtilities::EndDefaultCursorOverride(uint32_t slot)
{
    // State is restored only when the last override bit is cleared.
    sOverrideBitset &= ~(1u << (slot % 32));
    if (sOverrideBitset != 0)
        return;
    CVodirMouse::Get()->SetConnected(sSavedConnected);
    RestoreCursorIcon();
}

void CMouseUtilities::RestoreCursorIcon()
{
    // The cursor service takes no null cursor: a vanished application cursor leaves the current one.
    if (std::shared_ptr<CVodirCursor> cursor = sApplicationCursor.lock())
        CVodirCursor::Set(cursor, false);
    // Visibility is applied after the cursor is set, so a hide stashes the application cursor
    // rather than the override's default.
    if (sApplicationVisible)
        NativeUnhideCursor();
    else
        NativeHideCursor();
    if (VisibilityChangedCallback != nullptr && VisibilityChangedCallback())
        CVodirMouse::Get()->SetConnected(sApplicationVisible);
    CVodirCursor::Reset();
}

void CMouseUtilities::SetCursorShape(const std::shared_ptr<CVodirCursor>& cursor)
{
    // Always recorded so that RestoreCursorIcon can apply it later; it is shown at once only when
    // no override is active and the cursor is visible.
    sApplicationCursor = cursor;
    if (cursor && sOverrideBitset == 0 && !sHidden)
        CVodirCursor::Set(cursor, false);
}

bool CMouseUtilities::ClipMouseToWindow(CVodirWindow* window, const NPointT<float>& in, NPointT<float>& out, bool move)
{
    out = in;
    if (window == nullptr)
        return false;
    const NRectangleT<float> frame = window->GetFrame();
    // The offset bounds are updated even when the point needs no clipping.
    CVodirMouse::Get()->SetOffsetBounds(frame);
    if (!ClipPointToFrame(frame, window->IsInFullScreenMode(), in, out))
        return false;
    // With move set, the mouse is moved only when clipping changed the point.
    if (move)
        CVodirMouse::SetPosition(out);
    return true;
}

bool CMouseUtilities::ClipPointToFrame(const NRectangleT<float>& frame, bool fullScreen, const NPointT<float>& in,
                                       NPointT<float>& out)
{
    out = in;
    const float x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;

    // Rounds the corners at the origin.y + height edge; full-screen frames skip this. A point past
    // a corner centre on both axes and more than 5 away from it is pulled to distance 4. For
    // example, frame 0,0,100,100 and point 0,100 give centre 5,95 at distance about 7.07, so the
    // result is about 2.17,97.83.
    auto roundCorner = [&out](float cx, float cy, bool left) {
        const bool outside = left ? out.x < cx : out.x > cx;
        if (!outside || out.y <= cy)
            return;
        const float dx = out.x - cx, dy = out.y - cy;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance <= 5.0f)
            return;
        out.x = cx + 4.0f * dx / distance;
        out.y = cy + 4.0f * dy / distance;
    };
    if (!fullScreen)
    {
        roundCorner(x + 5.0f, y + h - 5.0f, true);
        roundCorner(x + w - 5.0f, y + h - 5.0f, false);
    }
    // max keeps the range valid for frames under one pixel wide or high, where std::clamp would
    // otherwise get reversed bounds; for example, w = 0 pins x to origin.x.
    out.x = std::clamp(out.x, x, std::max(x, x + w - 1.0f));
    out.y = std::clamp(out.y, y, std::max(y, y + h - 1.0f));

    // True only when the point was moved.
    return !(out == in);
}

void CMouseUtilities::SetClipRectangle(const NRectangleT<float>& rect)
{
    // The lock makes the rectangle and the flag change together for readers on other threads.
    std::lock_guard guard(sClipLock);
    sClipRectangle = rect;
    sClipEnabled = true;
}

void CMouseUtilities::UnsetClipRectangle()
{
    std::lock_guard guard(sClipLock);
    sClipEnabled = false;
}

bool CMouseUtilities::GetClipRectangle(NRectangleT<float>& rect)
{
    std::lock_guard guard(sClipLock);
    rect = sClipRectangle;
    return sClipEnabled;
}
