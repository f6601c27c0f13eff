/*
 * Keeps a window's active gesture kinds and options in step with stored ones, detects swipes from
 * pan events, and turns gestures into mouse events. ActivateGestureEvents pushes kinds and options
 * to a window only when something changed, and Reset reapplies the stored ones. ProcessPanSwipe
 * keeps the pan's start event between calls, and DecomposeGesture builds mouse events through
 * GetMouseEvent and GetMouseMoved, which convert to global coordinates.
 */
#include "Gestures/CVodirGestureRecogniser.h"

#include "Window/CVodirWindow.h"

#include <cmath>

namespace
{
// The six kinds used in place of the caller's list while mActivateAll is set.
const CVodirGestureRecogniser::KindList kAllGestureKinds = {
    kKEventGestureTap,   kKEventGestureSwipe,  kKEventGesturePan,
    kKEventGesturePinch, kKEventGestureRotate, kKEventGesturePress,
};

CVodirGestureRecogniser::OptionMap MakeOptionMap()
{
    CVodirGestureRecogniser::OptionMap map;
    map.max_load_factor(1.0f);
    return map;
}
} // namespace

// Created on first call and never deleted.
CVodirGestureRecogniser* CVodirGestureRecogniser::Get()
{
    static auto* sRecogniser = new CVodirGestureRecogniser();
    return sRecogniser;
}

void CVodirGestureRecogniser::Reset()
{
    // Copies keep the arguments from aliasing the fields that ActivateGestureEvents compares with
    // and assigns.
    const KindList kinds = mKinds;
    const OptionMap options = mOptions;
    ActivateGestureEvents(mWindow, kinds, options);
}

void CVodirGestureRecogniser::ActivateGestureEvents(CVodirWindow* window, const KindList& kinds,
                                                    const OptionMap& options)
{
    // With mActivateAll the caller's kinds are ignored.
    const KindList& list = mActivateAll ? kAllGestureKinds : kinds;
    const bool sameKinds = list == mKinds;
    const bool sameOptions = options == mOptions;
    // Nothing is done when kinds, options and window all match.
    if (sameKinds && sameOptions && window == mWindow)
        return;
    mWindow = window;
    // A null window is still stored, but nothing is pushed to it.
    if (window != nullptr)
        window->SetGestureEvents(list, options);
    if (!sameKinds || !sameOptions)
    {
        mKinds = list;
        mOptions = options;
    }
}

KGestureDirection CVodirGestureRecogniser::GetDirection(const NPointT<float>& t)
{
    // Horizontal wins only when strictly larger: (3, -3) is a tie and gives Up; (0, 0) gives Down.
    if (std::fabs(t.x) > std::fabs(t.y))
        return t.x < 0.0f ? kKGestureDirectionLeft : kKGestureDirectionRight;
    return t.y < 0.0f ? kKGestureDirectionUp : kKGestureDirectionDown;
}

std::vector<CVodirEvent> CVodirGestureRecogniser::ProcessPanSwipe(const CVodirEvent& pan)
{
    std::vector<CVodirEvent> list{pan};
    const KGestureStatus status = pan.GetGestureStatus();
    // The began event is kept for the finished one's duration, location and touches.
    if (status == kKGestureBegan)
        mPanStart = pan;
    else if (status == kKGestureFinished)
    {
        const NVectorT<float> delta = pan.GetGestureDelta();
        const double length = std::hypot(double(delta.x), double(delta.y));
        // A delta of (3, 4) has length 5; a swipe needs a length of at least kSwipeMinimumLength
        // and at most kSwipeMaximumDuration since the start.
        if (pan.GetTime() - mPanStart.GetTime() <= kSwipeMaximumDuration && length >= kSwipeMinimumLength)
        {
            CVodirEvent swipe = pan;
            swipe.SetKind(kKEventGestureSwipe);
            swipe.SetGestureLocation(mPanStart.GetGestureLocation());
            swipe.SetGestureTouches(mPanStart.GetGestureTouches());
            list.push_back(swipe);
        }
    }
    return list;
}

CVodirEvent CVodirGestureRecogniser::GetMouseEvent(const CVodirEvent& gesture, KEventKind kind)
{
    CVodirEvent mouse(kKEventClassMouse, kind);
    CVodirWindow* window = gesture.GetWindow();
    mouse.SetWindow(window);
    const NPointT<float> location = gesture.GetGestureLocation();
    // Without a window the gesture location is used as it stands.
    mouse.SetMouseLocation(window != nullptr ? window->ToGlobal(location) : location);
    return mouse;
}

CVodirEvent CVodirGestureRecogniser::GetMouseMoved(const CVodirEvent& gesture, KEventKind kind,
                                                   const NPointT<float>& previous)
{
    CVodirEvent mouse = GetMouseEvent(gesture, kind);
    const NPointT<float> location = mouse.GetMouseLocation();
    // previous is subtracted after the conversion, so it must be in the same coordinates.
    mouse.SetMouseDelta(NVectorT<float>(location.x - previous.x, location.y - previous.y));
    return mouse;
}

std::vector<CVodirEvent> CVodirGestureRecogniser::DecomposeGesture(const CVodirEvent& gesture,
                                                                   const NPointT<float>& previous)
{
    std::vector<CVodirEvent> list;
    auto button = [&gesture](KEventKind kind, uint32_t buttons, int32_t clicks)
    {
        CVodirEvent mouse = GetMouseEvent(gesture, kind);
        mouse.SetMouseButton(buttons);
        mouse.SetMouseClicks(clicks);
        return mouse;
    };
    const KGestureStatus status = gesture.GetGestureStatus();
    switch (gesture.GetKind())
    {
        case kKEventGestureTap:
        {
            list.push_back(GetMouseMoved(gesture, kKEventMouseMoved, previous));
            // Two touches map to the second button, any other count to the first.
            const uint32_t buttons = gesture.GetGestureTouches() == 2 ? kKMouseButton2 : kKMouseButton1;
            const int64_t taps = gesture.GetGestureTaps();
            // Each tap n gives a down and an up with click count n: two taps give move, down 1, up
            // 1, down 2, up 2; no taps give only the move.
            for (int64_t n = 1; n <= taps; ++n)
            {
                list.push_back(button(kKEventMouseDown, buttons, int32_t(n)));
                list.push_back(button(kKEventMouseUp, buttons, int32_t(n)));
            }
            break;
        }
        case kKEventGesturePan:
            // Pan acts as a first-button drag: down at begin, drags on update, up at finish or
            // cancel.
            if (status == kKGestureBegan)
            {
                list.push_back(GetMouseMoved(gesture, kKEventMouseMoved, previous));
                list.push_back(button(kKEventMouseDown, kKMouseButton1, 1));
            }
            else if (status == kKGestureUpdated)
                list.push_back(GetMouseMoved(gesture, kKEventMouseDragged, previous));
            else if (status == kKGestureFinished || status == kKGestureCancelled)
            {
                list.push_back(GetMouseMoved(gesture, kKEventMouseDragged, previous));
                list.push_back(button(kKEventMouseUp, kKMouseButton1, 1));
            }
            break;
        case kKEventGesturePinch:
        {
            const float scale = gesture.GetGestureScale();
            // Any scale other than 1 scrolls by +1.5 when growing and -1.5 when shrinking.
            if (scale != 1.0f)
            {
                CVodirEvent mouse = GetMouseEvent(gesture, kKEventMouseScrolled);
                mouse.SetMouseScroll(NVectorT<float>(0.0f, scale > 1.0f ? 1.5f : -1.5f));
                list.push_back(mouse);
            }
            break;
        }
        case kKEventGesturePress:
            // Press uses the second button; its updates send plain moves, not drags.
            if (status == kKGestureBegan)
            {
                list.push_back(GetMouseMoved(gesture, kKEventMouseMoved, previous));
                list.push_back(button(kKEventMouseDown, kKMouseButton2, 1));
            }
            else if (status == kKGestureUpdated)
                list.push_back(GetMouseMoved(gesture, kKEventMouseMoved, previous));
            else if (status == kKGestureFinished || status == kKGestureCancelled)
                list.push_back(button(kKEventMouseUp, kKMouseButton2, 1));
            break;
        // Swipe, rotate and other kinds give an empty list.
        default:
            break;
    }
    return list;
}

void CVodirGestureRecogniser::ResetForTesting()
{
    mWindow = nullptr;
    mWindowFrame = NRectangleT<float>();
    mUseMultiplePans = false;
    // Defaults: all kinds active, press movement limit 10 and press minimum duration 0.5.
    mActivateAll = true;
    mKinds.clear();
    mOptions = MakeOptionMap();
    mPressMovementLimit = 10.0f;
    mPressMinimumDuration = 0.5f;
    mPanStart = CVodirEvent();
}

// The stored event starts as a gesture-class event of the given kind.
CVodirGestureDetector::CVodirGestureDetector(KEventKind kind)
    : mKind(kind), mEvent(kKEventClassGesture, kind)
{
    (void)mByte;
    (void)mState;
    (void)mThreshold;
}
