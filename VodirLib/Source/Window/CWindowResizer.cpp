/*
 * Turns the frame proposed during a live resize into one whose area snaps to whole percentages of
 * the configured video resolution, keeping that resolution's aspect ratio, then keeps the result
 * inside the screen. The first call after SetResizeStarted(true) records the start frame, picks
 * which edges stay fixed from where the mouse grabbed the window, and reads the base size; later
 * calls reuse that state. A keepSize call only moves the frame onto the screen and re-arms the
 * start, so the next resize captures a fresh frame. Holding Control skips the snapping.
 */
#include "Window/CWindowResizer.h"

#include "Display/CVodirDisplayManager.h"
#include "Input/CVodirKeyboard.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sixteen points from an edge count as grabbing that edge.
constexpr float kEdgeGrab = 16.0f;
} // namespace

// The tolerance is compared with the snapStep argument as passed, before a zero step is turned
// into 25.
CWindowResizer::CWindowResizer(CVodirWindow* window, uint32_t minWidth, uint32_t minHeight, uint32_t snapStep,
                               uint32_t snapTolerance)
    : mWindow(window), mMinWidth(std::max(minWidth, 400u)), mMinHeight(std::max(minHeight, 300u)),
      mSnapStep(snapStep != 0 ? snapStep : 25), mSnapTolerance(snapTolerance < snapStep ? snapTolerance : 3)
{
}

void CWindowResizer::InitWindowResize(const NRectangleT<float>& startFrame)
{
    mStartFrame = startFrame;
    // The mouse position is global; it is turned into window coordinates so it can be compared
    // with the frame's own width and height.
    NPointT<float> mouse = CVodirMouse::GetPosition();
    if (mWindow != nullptr)
        mouse = mWindow->FromGlobal(mouse);
    uint32_t anchor = 0;
    // Example: a frame 600 tall grabbed at y 590 is past 584, so the top is anchored and the
    // bottom edge moves.
    if (mouse.y < kEdgeGrab)
        anchor |= kAnchorBottom; // the top edge moves
    else if (mouse.y > startFrame.size.height - kEdgeGrab)
        anchor |= kAnchorTop;
    else
        anchor |= kAnchorCentreY;
    // The same choice on the horizontal axis, so exactly one X bit and one Y bit are set, which
    // the masks 7 and 0x38 in the resize rely on.
    if (mouse.x < kEdgeGrab)
        anchor |= kAnchorRight;
    else if (mouse.x > startFrame.size.width - kEdgeGrab)
        anchor |= kAnchorLeft;
    else
        anchor |= kAnchorCentreX;
    mAnchor = anchor;

    // The base size is the configured video mode converted from physical pixels to window points,
    // so 100 percent means the window matches that mode.
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    const NSizeT<float> pixels(float(options.width), float(options.height));
    mBaseSize = mWindow != nullptr ? mWindow->FromPhysical(pixels) : pixels;
}

NRectangleT<float> CWindowResizer::ResizeWhileMaintainingAspectRatio(const NRectangleT<float>& oldFrame,
                                                                     const NRectangleT<float>& newFrame, bool keepSize)
{
    // The start state is captured once per resize, from the frame as it was before the first
    // change.
    if (mResizeStarted)
    {
        InitWindowResize(oldFrame);
        mResizeStarted = false;
    }
    NRectangleT<float> r = newFrame;
    // A move without a size change: the frame is pushed back inside the screen at its own size,
    // and the next call starts a new resize.
    if (keepSize)
    {
        ConstrainNewSizeToDrawableDisplaySize(r, true);
        mResizeStarted = true;
        return r;
    }

    float width = r.size.width;
    // With Control held, the proposed width and height pass through untouched except for the
    // minimums below.
    if (!CVodirKeyboard::IsControlDown())
    {
        const double baseArea = double(mBaseSize.width) * double(mBaseSize.height);
        // Example: 960 by 540 against a 1280 by 720 base is 56.25 percent, truncated to 56 below.
        const double percent = double(r.size.width) * double(r.size.height) / baseArea * 100.0;
        // A base of no area, or a frame beyond any percentage, keeps the proposed size.
        if (std::isfinite(percent) && percent >= 0.0 && percent < 4294967295.0)
        {
            uint32_t p = uint32_t(percent);
            // Snaps to the nearest multiple of the step when within the tolerance of it. With step
            // 25 and tolerance 3: 73 gives q 23, above 22, so 75; 51 gives q 1, below 3, so 50; 60
            // gives q 10 and stays 60.
            const uint32_t q = p % mSnapStep;
            if (q > mSnapStep - mSnapTolerance)
                p = p - q + mSnapStep;
            else if (q < mSnapTolerance)
                p = p - q;
            // The fractional parts of the origin are dropped from the origin and added to the size
            // before rounding up, so the far edges do not move inward.
            const float cutX = r.origin.x - std::floor(r.origin.x);
            const float cutY = r.origin.y - std::floor(r.origin.y);
            r.origin.x = std::floor(r.origin.x);
            r.origin.y = std::floor(r.origin.y);
            // Scaling both sides by the square root of the area ratio keeps the base aspect ratio.
            // Example: p 25 gives factor 0.5, so a 1280 by 720 base becomes 640 by 360 plus the
            // cut, rounded up.
            const float factor = float(std::sqrt(double(p) / 100.0));
            r.size.width = std::ceil(mBaseSize.width * factor + cutX);
            r.size.height = std::ceil(mBaseSize.height * factor + cutY);
            width = r.size.width;
        }
    }
    // The minimums are applied after snapping, so at small sizes they take precedence over the
    // aspect ratio.
    r.size.width = std::max(width, float(mMinWidth));
    r.size.height = std::max(r.size.height, float(mMinHeight));

    const float sx = mStartFrame.origin.x, sy = mStartFrame.origin.y;
    const float sw = mStartFrame.size.width, sh = mStartFrame.size.height;
    // Origins are placed from the whole-number size, so the anchored edge of the start frame stays
    // where it was.
    const float iw = std::trunc(r.size.width), ih = std::trunc(r.size.height);
    switch (mAnchor & 7)
    {
        case kAnchorLeft:
            r.origin.x = std::trunc(sx);
            break;
        case kAnchorRight:
            r.origin.x = std::trunc(sx + sw - iw);
            break;
        case kAnchorCentreX:
            // Centres the new width on the start frame as the mean of the left- and right-anchored
            // origins. Example: start x 100, width 800, new width 600 gives (100 + 300 + 0.5) / 2
            // = 200.25, so 200.
            r.origin.x = std::trunc((sx + (sx + sw - iw) + 0.5f) / 2.0f);
            break;
        default:
            break;
    }
    switch (mAnchor & 0x38)
    {
        case kAnchorTop:
            r.origin.y = std::trunc(sy);
            break;
        case kAnchorBottom:
            r.origin.y = std::trunc(sy + sh - ih);
            break;
        case kAnchorCentreY:
            r.origin.y = std::trunc((sy + (sy + sh - ih) + 0.5f) / 2.0f);
            break;
        default:
            break;
    }
    // Without keepSize, any part past the screen's right or bottom edge is cut from the size
    // rather than moving the frame.
    ConstrainNewSizeToDrawableDisplaySize(r, false);
    return r;
}

void CWindowResizer::ConstrainNewSizeToDrawableDisplaySize(NRectangleT<float>& frame, bool keepSize) const
{
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    const CVodirDisplay display = CVodirDisplayManager::GetScreenDevice();
    // In full screen the whole display frame is allowed; otherwise only its visible frame.
    const NRectangleT<float> bounds = options.fullScreen != 0 ? display.GetFrame() : display.GetVisibleFrame();

    // The origin is clamped to the bounds' top-left first, so the overflow checks below measure
    // only the far edges.
    frame.origin.x = std::max(frame.origin.x, bounds.origin.x);
    frame.origin.y = std::max(frame.origin.y, bounds.origin.y);
    const float overX = frame.origin.x + frame.size.width - (bounds.origin.x + bounds.size.width);
    if (overX > 0.0f)
    {
        // With keepSize the frame slides back by the overflow but never past the bounds' near
        // edge, so a frame larger than the bounds still extends past the far edge.
        if (keepSize)
            frame.origin.x = std::max(frame.origin.x - overX, bounds.origin.x);
        else
            frame.size.width -= overX;
    }
    const float overY = frame.origin.y + frame.size.height - (bounds.origin.y + bounds.size.height);
    if (overY > 0.0f)
    {
        if (keepSize)
            frame.origin.y = std::max(frame.origin.y - overY, bounds.origin.y);
        else
            frame.size.height -= overY;
    }
}
