/*
 * Implements the window's platform-neutral side: conversions between window, global and virtual
 * coordinates, placement on a display, attribute change tracking, activation bookkeeping and the
 * button bar. Conversions read the cached frame from GetFrame, and a virtual size counts only when
 * both its dimensions are non-zero; otherwise the frame's size stands in and the scale is one.
 * Placement computes a frame and hands it to SetFrame, so GetFrame changes only once the native
 * window records it. The active window is one static pointer shared by all windows, kept by window
 * events and by destruction.
 */
#include "Window/CVodirWindow.h"

#include "Display/CVodirDisplayManager.h"
#include "Window/CVodirView.h"

#include "NMathUtilities.h"

#include <algorithm>
#include <cmath>

// Set on activation; cleared by deactivation or destruction only while it still points at that
// window.
std::atomic<CVodirWindow*> CVodirWindow::sActive{nullptr};

namespace
{
// A size with either dimension zero, such as 640 by 0, counts as unset.
bool IsSizeSet(const NSizeT<float>& size)
{
    return !NMathUtilities::IsZero(size.width) && !NMathUtilities::IsZero(size.height);
}

// The display's usable area less the window's structure margins (none on this platform).
NRectangleT<float> GetUsableArea(const CVodirWindow& window, const CVodirDisplay& display)
{
    NRectangleT<float> area = display.GetVisibleFrame();
    const float left = window.GetStructureMargin(kNEdgeLeft), right = window.GetStructureMargin(kNEdgeRight);
    const float top = window.GetStructureMargin(kNEdgeTop), bottom = window.GetStructureMargin(kNEdgeBottom);
    area.origin.x += left;
    area.origin.y += top;
    area.size.width -= left + right;
    area.size.height -= top + bottom;
    return area;
}
} // namespace

CVodirWindow::CVodirWindow(const NRectangleT<float>& frame, uint32_t attributes)
{
    // Native window first: CreateNative reads the handler list, which is still empty here.
    CreateNative(frame, attributes);
    SetAttributes(attributes, 0);
    mParentDisplay = CVodirDisplayManager::GetScreenDevice();
    // The oldest handler: it sees what no later handler took. The first handler binds the native window.
    AddEventHandler(this);
}

CVodirWindow::~CVodirWindow()
{
    // Sent before anything is torn down, so listeners still see a whole window.
    BroadcastMessage(kKMsgWindowDestroyed, this);
    RemoveEventHandlers();
    // A window that goes while active leaves no dangling active window behind.
    CVodirWindow* self = this;
    // Only clears the pointer when it is this window; another active window is left alone.
    sActive.compare_exchange_strong(self, nullptr);
    delete mRootView;
    mRootView = nullptr;
    // Runs before DestroyNative so the native window is handed a null root view while it still
    // exists.
    RootViewChanged();
    DestroyNative();
}

void CVodirWindow::SetRootView(CVodirView* view)
{
    // Passing the current view again does not delete it, but its native view is still handed over
    // again.
    if (view != mRootView)
    {
        delete mRootView;
        mRootView = view;
    }
    RootViewChanged();
}

void CVodirWindow::GetLimits(NRectangleT<float>& min, NRectangleT<float>& max, bool& hasLimits) const
{
    // The minimum is a 1 by 1 rectangle at the origin; the maximum is the main display's whole
    // frame.
    min = NRectangleT<float>(0.0f, 0.0f, 1.0f, 1.0f);
    max = CVodirDisplay(CVodirDisplay::GetMainDisplayID()).GetFrame();
    hasLimits = true;
}

CVodirDisplay CVodirWindow::GetParentDisplay() const
{
    // Always the main screen, whatever mParentDisplay holds.
    return CVodirDisplayManager::GetMainScreenDevice();
}

NSizeT<float> CVodirWindow::GetVirtualSize(const NRectangleT<float>* frame) const
{
    if (IsSizeSet(mVirtualSize))
        return mVirtualSize;
    // Falls back to the given frame's size, else the cached frame's, which makes the virtual scale
    // one.
    return frame != nullptr ? frame->size : GetFrame().size;
}

NPointT<float> CVodirWindow::ToGlobal(const NPointT<float>& point, const NRectangleT<float>* frame) const
{
    return ToGlobal(NRectangleT<float>(point, NSizeT<float>()), frame).origin;
}

NRectangleT<float> CVodirWindow::ToGlobal(const NRectangleT<float>& rect, const NRectangleT<float>* frame) const
{
    const NRectangleT<float> from = frame != nullptr ? *frame : GetFrame();
    // A plain offset by the frame's origin: with the frame at (100, 50), point (10, 10) becomes
    // (110, 60); the size is kept.
    return NRectangleT<float>(rect.origin.x + from.origin.x, rect.origin.y + from.origin.y, rect.size.width,
                              rect.size.height);
}

NPointT<float> CVodirWindow::FromGlobal(const NPointT<float>& point, const NRectangleT<float>* frame) const
{
    return FromGlobal(NRectangleT<float>(point, NSizeT<float>()), frame).origin;
}

NRectangleT<float> CVodirWindow::FromGlobal(const NRectangleT<float>& rect, const NRectangleT<float>* frame) const
{
    const NRectangleT<float> from = frame != nullptr ? *frame : GetFrame();
    // The inverse offset: with the frame at (100, 50), (110, 60) becomes (10, 10).
    return NRectangleT<float>(rect.origin.x - from.origin.x, rect.origin.y - from.origin.y, rect.size.width,
                              rect.size.height);
}

NRectangleT<float> CVodirWindow::ToVirtual(const NRectangleT<float>& rect, const NRectangleT<float>* frame) const
{
    // The input is already in window coordinates: the reference frame's origin plays no part.
    const NRectangleT<float> reference = frame != nullptr ? *frame : GetFrame();
    const NSizeT<float> size = GetVirtualSize(&reference);
    // Scale is virtual over frame size: a 640 by 360 frame with a 1280 by 720 virtual size gives
    // 2, so (10, 20) becomes (20, 40).
    const float sx = size.width / reference.size.width;
    const float sy = size.height / reference.size.height;
    return NRectangleT<float>(rect.origin.x * sx, rect.origin.y * sy, rect.size.width * sx, rect.size.height * sy);
}

NPointT<float> CVodirWindow::ToVirtual(const NPointT<float>& point, const NRectangleT<float>* frame) const
{
    return ToVirtual(NRectangleT<float>(point, NSizeT<float>()), frame).origin;
}

NVectorT<float> CVodirWindow::ToVirtual(const NVectorT<float>& vector) const
{
    // The vector is treated as a size at the origin, so only the scale applies: (3, 4) becomes (6,
    // 8) at scale 2.
    const NSizeT<float> size = ToVirtual(NRectangleT<float>(0.0f, 0.0f, vector.x, vector.y)).size;
    return NVectorT<float>(size.width, size.height);
}

NRectangleT<float> CVodirWindow::FromVirtual(const NRectangleT<float>& rect) const
{
    // Always uses the cached frame; with scale 2, (20, 40) goes back to (10, 20).
    const NRectangleT<float> reference = GetFrame();
    const NSizeT<float> size = GetVirtualSize(&reference);
    const float sx = size.width / reference.size.width;
    const float sy = size.height / reference.size.height;
    return NRectangleT<float>(rect.origin.x / sx, rect.origin.y / sy, rect.size.width / sx, rect.size.height / sy);
}

NPointT<float> CVodirWindow::FromVirtual(const NPointT<float>& point) const
{
    return FromVirtual(NRectangleT<float>(point, NSizeT<float>())).origin;
}

NSizeT<float> CVodirWindow::FromPhysical(const NSizeT<float>& size) const
{
    // Answered by the main display, since GetParentDisplay always returns it.
    return GetParentDisplay().FromPhysical(size);
}

void CVodirWindow::SetAttributes(uint32_t set, uint32_t clear, bool force)
{
    const uint32_t before = GetAttributes();
    NAttributes::SetAttributes(set, clear);
    const uint32_t after = GetAttributes();
    // XOR gives the changed bits: before 0b0101 and after 0b0111 report 0b0010. Forcing reports
    // every bit named in set or clear, changed or not.
    ApplyAttributes(force ? set | clear : before ^ after, after);
}

void CVodirWindow::BeginFullScreen()
{
    if (!IsVisible())
        SetVisible(true);
    // Only records the request; it sets neither mWantsFullScreen nor mInFullScreenMode.
    mFullScreenBegun = true;
}

void CVodirWindow::EndFullScreen()
{
    mWantsFullScreen = false;
    // mFullScreenBegun stays set.
    mInFullScreenMode = false;
}

NStatus CVodirWindow::DoEventWindowDidActivate(CVodirEvent& event)
{
    sActive.store(event.GetWindow());
    // The event is not consumed here.
    return kNErrNotHandled;
}

NStatus CVodirWindow::DoEventWindowDidDeactivate(CVodirEvent& event)
{
    CVodirWindow* expected = event.GetWindow();
    // Clears only if the deactivated window is still the active one, so a late deactivation cannot
    // undo a newer activation.
    sActive.compare_exchange_strong(expected, nullptr);
    return kNErrNotHandled;
}

void CVodirWindow::SetButtonBar(const std::vector<KButtonBarItem>& items)
{
    {
        StNMutex lock(mLock);
        // Copying the vector onto itself is skipped.
        if (&items != &mButtonBar)
            mButtonBar = items;
    }
    // Counted outside the lock, and even when the items did not change.
    UpdateButtonBar();
}

std::vector<KButtonBarItem> CVodirWindow::GetButtonBar() const
{
    StNMutex lock(mLock);
    // A copy taken under the lock, so the caller keeps a stable snapshot.
    return mButtonBar;
}

void CVodirWindow::SetPosition(NPosition position, const CVodirDisplay& display)
{
    // An invalid display falls back to the main screen.
    const CVodirDisplay target = display.IsValid() ? display : GetParentDisplay();
    NRectangleT<float> frame = GetFrame();
    const NRectangleT<float> area = WantsFullScreen() ? frame : GetUsableArea(*this, target);

    // Min and max order the edges even for a negative size: x 100 with width -50 gives left 50 and
    // right 100.
    const float left = std::min(area.origin.x, area.origin.x + area.size.width);
    const float right = std::max(area.origin.x, area.origin.x + area.size.width);
    const float top = std::min(area.origin.y, area.origin.y + area.size.height);
    const float bottom = std::max(area.origin.y, area.origin.y + area.size.height);
    const float centreX = left + (right - left) / 2.0f, centreY = top + (bottom - top) / 2.0f;
    const float w = frame.size.width, h = frame.size.height;
    float& x = frame.origin.x;
    float& y = frame.origin.y;
    switch (position)
    {
        case kNPositionCenterThird:
            x = centreX - w / 2.0f;
            // A third of the spare height goes above the window: area height 900 and window height
            // 300 give top + 200; a window taller than the area sits at the top.
            y = top + (area.size.height > h ? (area.size.height - h) / 3.0f : 0.0f);
            break;
        case kNPositionCenter:
            x = centreX - w / 2.0f;
            y = centreY - h / 2.0f;
            break;
        case kNPositionLeftCenter:
            x = left;
            y = centreY - h / 2.0f;
            break;
        case kNPositionRightCenter:
            x = right - w;
            y = centreY - h / 2.0f;
            break;
        case kNPositionTopLeft:
            x = left;
            y = top;
            break;
        case kNPositionTopRight:
            x = right - w;
            y = top;
            break;
        case kNPositionTopCenter:
            x = centreX - w / 2.0f;
            y = top;
            break;
        case kNPositionBottomLeft:
            x = left;
            y = bottom - h;
            break;
        case kNPositionBottomRight:
            x = right - w;
            y = bottom - h;
            break;
        case kNPositionBottomCenter:
            x = centreX - w / 2.0f;
            y = bottom - h;
            break;
        default:
            break;
    }
    // The two centred placements are floored to whole points: centre 500 with width 301 gives x
    // 349.5, so 349.
    if (position == kNPositionCenterThird || position == kNPositionCenter)
    {
        x = std::floor(x);
        y = std::floor(y);
    }
    SetFrame(frame);
}

void CVodirWindow::SetParentDisplay(const CVodirDisplay& display)
{
    NRectangleT<float> frame = GetFrame();
    // The option chooses the area: the display's whole frame in full screen, otherwise its usable
    // area. mParentDisplay is left unchanged.
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    NRectangleT<float> area;
    if (options.fullScreen != 0)
    {
        area = display.GetFrame();
        if (display.IsRetina())
            return; // the area would be in pixels: the frame stays as it is
    }
    else
        area = GetUsableArea(*this, display);

    const float areaRight = area.origin.x + area.size.width, areaBottom = area.origin.y + area.size.height;
    const bool inside = frame.origin.x >= area.origin.x && frame.origin.y >= area.origin.y &&
                        frame.origin.x + frame.size.width <= areaRight &&
                        frame.origin.y + frame.size.height <= areaBottom;
    // A frame already inside the area keeps its place and size.
    if (inside)
        return;
    // First shift back by the overhang, then clamp the origin, then shrink the size: in an area 0
    // to 1000 wide, x 900 with width 300 moves to 700; width 1200 goes to -200, is clamped to 0
    // and shrinks to 1000.
    if (frame.origin.x + frame.size.width > areaRight)
        frame.origin.x -= frame.origin.x + frame.size.width - areaRight;
    if (frame.origin.y + frame.size.height > areaBottom)
        frame.origin.y -= frame.origin.y + frame.size.height - areaBottom;
    frame.origin.x = std::max(frame.origin.x, area.origin.x);
    frame.origin.y = std::max(frame.origin.y, area.origin.y);
    frame.size.width = std::min(frame.size.width, areaRight - frame.origin.x);
    frame.size.height = std::min(frame.size.height, areaBottom - frame.origin.y);
    SetFrame(frame);
}
