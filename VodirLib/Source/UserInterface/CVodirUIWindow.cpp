/*
 * Bridges the native window's touches, gestures, layout changes and screen-capture changes into
 * CVodirEvents sent through mSource. The gesture recognizers live in mRecognizers and are attached
 * to the root view held by the root controller; rebuilding them detaches them first. Raw touches
 * become one multi-touch parent event with a child per finger. A lone finger pressed harder than
 * mHardPressSensitivity is converted into a press gesture and kept in mConvertedTouches until it
 * lifts. While it is held, taps and presses at its spot are dropped, and its end is reported as a
 * finished or cancelled press. Pan updates and touch moves are each thinned out by
 * mTouchEventMaxFrequency.
 */
#include "UserInterface/CVodirUIWindow.h"

#include "UserInterface/CVodirUIViewController.h"

#include "Application/CVodirUIApplication.h"
#include "Display/CVodirFramerateManager.h"
#include "Events/CVodirEvent.h"
#include "Events/CVodirEventSource.h"
#include "Window/CVodirWindow.h"
#include "Gestures/CVodirGestureRecogniser.h"

#include "NMathUtilities.h"
#include "NRunLoop.h"
#include "NTimeUtilities.h"
#include "UNotificationCenter.h"
#include "UScreen.h"

#include <algorithm>
#include <cmath>

namespace
{
// The tolerance, in units in the last place, used when matching a press recognizer's touch to a
// converted touch's location.
constexpr int32_t kPressLocationUlps = 15;

// Any recognizer state other than began, changed or ended is reported as cancelled.
KGestureStatus GetStatus(const UGestureRecognizer* recognizer)
{
    switch (recognizer->state)
    {
        case kUGestureStateBegan:
            return kKGestureBegan;
        case kUGestureStateChanged:
            return kKGestureUpdated;
        case kUGestureStateEnded:
            return kKGestureFinished;
        default:
            return kKGestureCancelled;
    }
}

// Returns force as a fraction of the device maximum, or `without` when the touch reports no
// maximum. Raw touch children pass 1 as the fallback. Hard-press detection passes 0, so it never
// fires on such touches.
float GetForce(const UTouch* touch, float without)
{
    return touch->maximumPossibleForce > 0.0f ? touch->force / touch->maximumPossibleForce : without;
}
} // namespace

// Both throttle clocks start at construction, so moves or pan updates arriving within the interval
// after it are dropped. Mask 0 builds every recognizer.
CVodirUIWindow::CVodirUIWindow(CVodirWindow* window, const NRectangleT<float>* frame)
    : UWindow(frame != nullptr ? *frame : NRectangleT<float>()), mWindow(window),
      mLastPanEvent(NTimeUtilities::GetTime()), mLastTouchesMovedEvent(mLastPanEvent)
{
    CreateGestureRecognizers(0);
    autoresizesSubviews = true;
    mRootController = std::make_shared<CVodirUIViewController>();
    mRootController->SetWindow(this);
    SetRootViewController(mRootController);
    mCachedFrame = GetFrame();
    UNotificationCenter::AddObserver(this, kUScreenCapturedDidChangeNotification, nullptr,
                                     [this](const void* object, const NDictionary&)
                                     { ScreenRecordingDidChange(static_cast<const UScreen*>(object)); });
}

// Clears the application's window only if it still points here. Then it detaches the recognizers
// from the root view before they are destroyed, and clears the controller's back pointer, because
// the controller is shared and may outlive the window.
CVodirUIWindow::~CVodirUIWindow()
{
    UNotificationCenter::RemoveObserver(this);
    if (CVodirUIApplication* delegate = CVodirUIApplication::SharedInstance();
        delegate != nullptr && delegate->GetWindow() == this)
        delegate->SetWindow(nullptr);
    if (std::shared_ptr<UView> root = GetRootView())
        DetachRecognizers(root.get());
    mRootController->SetWindow(nullptr);
}

// Keeps the cached frame and the CVodirWindow's copy in step with each frame change.
void CVodirUIWindow::SetFrame(const NRectangleT<float>& frame)
{
    UWindow::SetFrame(frame);
    mCachedFrame = GetFrame();
    if (mWindow != nullptr)
        mWindow->SetCachedFrame(mCachedFrame);
}

void CVodirUIWindow::BecomeKeyWindow()
{
    if (CVodirUIApplication* delegate = CVodirUIApplication::SharedInstance())
        delegate->SetWindow(this);
}

void CVodirUIWindow::DidAddSubview(UView*)
{
    // Touch markers belong to a touch-display application class, which this platform lacks.
}

std::shared_ptr<UView> CVodirUIWindow::GetRootView() const
{
    return mRootController->GetView();
}

// Moves the recognizers from the old root to the new one. Passing the current root again detaches
// and reattaches it without removing it. Passing null leaves no root and no attached recognizers.
// The new root fills the bounds, resizes with the window and becomes first responder.
void CVodirUIWindow::SetRootView(const std::shared_ptr<UView>& view)
{
    if (std::shared_ptr<UView> old = GetRootView())
    {
        DetachRecognizers(old.get());
        if (old != view)
            old->RemoveFromSuperview();
    }
    mRootController->SetView(view);
    if (view == nullptr)
        return;
    AddSubview(view);
    AttachRecognizers(view.get());
    view->SetFrame(GetBounds());
    view->autoresizingMask = kUViewAutoresizingFlexibleWidth | kUViewAutoresizingFlexibleHeight;
    view->multipleTouchEnabled = true;
    view->BecomeFirstResponder();
}

// mForceHideHomeIndicator overrides a request to show the home indicator.
void CVodirUIWindow::SetShouldHideHomeIndicator(bool hide)
{
    mRootController->ViewShouldHideHomeIndicator(hide || mForceHideHomeIndicator);
}

void CVodirUIWindow::SetShouldAutoRotate(bool rotate)
{
    mRootController->ViewShouldAutoRotate(rotate);
}

void CVodirUIWindow::SetInterfaceOrientationMask(uint32_t mask)
{
    CVodirUIViewController::ViewSetInterfaceOrientationMask(mask);
}

void CVodirUIWindow::ForceOrientationUpdate()
{
    mRootController->ViewForceOrientationUpdate();
}

// Returns kNErrNotHandled when there is no source or no event; otherwise returns the source's
// result.
int CVodirUIWindow::DispatchEvent(CVodirEvent* event)
{
    if (mSource == nullptr || event == nullptr)
        return kNErrNotHandled;
    return mSource->DispatchEvent(*event);
}

void CVodirUIWindow::AttachRecognizers(UView* view)
{
    for (const auto& recognizer : mRecognizers)
        view->AddGestureRecognizer(recognizer.get());
}

void CVodirUIWindow::DetachRecognizers(UView* view)
{
    for (const auto& recognizer : mRecognizers)
        view->RemoveGestureRecognizer(recognizer.get());
}

// Queued with AddToMainSync. Inside, the order matters: the old recognizers must come off the root
// before CreateGestureRecognizers destroys them.
void CVodirUIWindow::RefreshGestureList(uint32_t mask)
{
    NRunLoop::AddToMainSync(
        [this, mask]
        {
            std::shared_ptr<UView> root = GetRootView();
            if (root != nullptr)
                DetachRecognizers(root.get());
            CreateGestureRecognizers(mask);
            if (root != nullptr)
                AttachRecognizers(root.get());
        });
}

// A set bit in mask leaves a recognizer out: 0x1 one-finger tap, 0x2 one-finger double tap, 0x4
// two-finger tap, 0x10 two-finger double tap, 0x100 rotation, 0x200 pinch, 0x400 pan, 0x20 press,
// 0x40 two-finger press, 0x80 two-second press. For example, mask 0x401 builds everything except
// the single tap and the pan.
void CVodirUIWindow::CreateGestureRecognizers(uint32_t mask)
{
    mRecognizers.clear();
    // Reset so ShouldReceiveTouch never compares against recognizers that were just destroyed.
    // They stay null unless multiple pan recognisers are built.
    mPanLeft = nullptr;
    mPanRight = nullptr;
    auto make =
        [this](UGestureKind kind, void (CVodirUIWindow::*handler)(UGestureRecognizer*), bool delegated)
    {
        auto recognizer = std::make_unique<UGestureRecognizer>(kind, [this, handler](UGestureRecognizer* r)
                                                               { (this->*handler)(r); });
        recognizer->cancelsTouchesInView = false;
        recognizer->delaysTouchesEnded = false;
        if (delegated)
            recognizer->delegate = this;
        UGestureRecognizer* raw = recognizer.get();
        mRecognizers.push_back(std::move(recognizer));
        return raw;
    };
    auto tap = [&](uint32_t bit, uint32_t taps, uint32_t touches)
    {
        if ((mask & bit) != 0)
            return;
        UGestureRecognizer* r = make(UGestureKind::Tap, &CVodirUIWindow::HandleTapGesture, false);
        r->numberOfTapsRequired = taps;
        r->numberOfTouchesRequired = touches;
    };
    tap(0x1, 1, 1);
    tap(0x2, 2, 1);
    tap(0x4, 1, 2);
    tap(0x10, 2, 2);
    if ((mask & 0x100) == 0)
        make(UGestureKind::Rotation, &CVodirUIWindow::HandleRotateGesture, true);
    if ((mask & 0x200) == 0)
        make(UGestureKind::Pinch, &CVodirUIWindow::HandlePinchGesture, true);
    if ((mask & 0x400) == 0)
    {
        // With multiple pan recognisers, two pans split the window into halves through
        // ShouldReceiveTouch.
        if (CVodirGestureRecogniser::Get()->GetUseMultiplePanRecognisers())
        {
            mPanLeft = make(UGestureKind::Pan, &CVodirUIWindow::HandlePanGesture, true);
            mPanRight = make(UGestureKind::Pan, &CVodirUIWindow::HandlePanGesture, true);
        }
        else
            make(UGestureKind::Pan, &CVodirUIWindow::HandlePanGesture, true);
    }
    if ((mask & 0x20) == 0)
    {
        UGestureRecognizer* r = make(UGestureKind::LongPress, &CVodirUIWindow::HandlePressGesture, true);
        // The plain press takes its movement limit and minimum duration from the gesture
        // recogniser's settings.
        r->allowableMovement = CVodirGestureRecogniser::Get()->GetPressMovementLimit();
        r->minimumPressDuration = CVodirGestureRecogniser::Get()->GetPressMinimumDuration();
    }
    if ((mask & 0x40) == 0)
        make(UGestureKind::LongPress, &CVodirUIWindow::HandlePressGesture, true)->numberOfTouchesRequired = 2;
    if ((mask & 0x80) == 0)
        make(UGestureKind::LongPress, &CVodirUIWindow::HandlePressGesture, true)->minimumPressDuration = 2.0;
}

// Only the split pan recognizers are filtered. The split is at half the root view's width, or half
// the window's width when there is no root. With a width of 800, x = 399.5 goes left and x = 400
// goes right.
bool CVodirUIWindow::ShouldReceiveTouch(UGestureRecognizer* recognizer, const UTouch& touch)
{
    if (!CVodirGestureRecogniser::Get()->GetUseMultiplePanRecognisers() ||
        (recognizer != mPanLeft && recognizer != mPanRight))
        return true;
    std::shared_ptr<UView> root = GetRootView();
    const float half = (root != nullptr ? root->GetBounds() : GetBounds()).size.width / 2.0f;
    return recognizer == mPanLeft ? touch.location.x < half : touch.location.x >= half;
}

// Any pair of recognizers may act together unless the other one is a tap.
bool CVodirUIWindow::ShouldRecognizeSimultaneously(UGestureRecognizer*, UGestureRecognizer* other)
{
    return other == nullptr || other->GetKind() != UGestureKind::Tap;
}

void CVodirUIWindow::Kick()
{
    CVodirFramerateManager::Get()->Kick();
}

// Fills the fields every gesture event shares: window, location, status and touch count.
CVodirEvent CVodirUIWindow::MakeGestureEvent(KEventKind kind, UGestureRecognizer* recognizer) const
{
    CVodirEvent event(kKEventClassGesture, kind);
    event.SetWindow(mWindow);
    event.SetGestureLocation(recognizer->location);
    event.SetGestureStatus(GetStatus(recognizer));
    event.SetGestureTouches(int64_t(recognizer->GetNumberOfTouches()));
    return event;
}

// Uses exact location equality, unlike the tolerance used for presses.
void CVodirUIWindow::HandleTapGesture(UGestureRecognizer* recognizer)
{
    const NPointT<float> first = recognizer->GetLocationOfTouch(0);
    for (const UTouch* touch : mConvertedTouches)
        if (touch->location == first)
            return; // the tap belongs to a converted hard press
    CVodirEvent event = MakeGestureEvent(kKEventGestureTap, recognizer);
    for (size_t i = 0; i < recognizer->GetNumberOfTouches(); ++i)
        event.SetTouchLocation(recognizer->GetLocationOfTouch(i), uint32_t(i));
    // Reports the tap count the firing recognizer requires, for example 2 for the double-tap
    // recognizers.
    event.SetGestureTaps(int64_t(recognizer->numberOfTapsRequired));
    DispatchEvent(&event);
    Kick();
}

// Only updates are throttled. An update less than mTouchEventMaxFrequency seconds after the last
// sent pan event is dropped, while began, ended and cancelled always pass and reset the clock. The
// two split pans share one clock. The gesture recogniser may turn the event into several events,
// and each one is dispatched.
void CVodirUIWindow::HandlePanGesture(UGestureRecognizer* recognizer)
{
    const KGestureStatus status = GetStatus(recognizer);
    const double now = NTimeUtilities::GetTime();
    if (status == kKGestureUpdated && now - mLastPanEvent < mTouchEventMaxFrequency)
        return;
    mLastPanEvent = now;
    CVodirEvent event = MakeGestureEvent(kKEventGesturePan, recognizer);
    event.SetGestureDelta(recognizer->translation);
    event.SetGestureDirection(CVodirGestureRecogniser::GetDirection(
        NPointT<float>(recognizer->translation.x, recognizer->translation.y)));
    // Speed is the length of the velocity vector; for example, a velocity of (3, 4) gives 5.
    event.SetGestureSpeed(float(std::hypot(recognizer->velocity.x, recognizer->velocity.y)));
    for (size_t i = 0; i < recognizer->GetNumberOfTouches(); ++i)
        event.SetTouchLocation(recognizer->GetLocationOfTouch(i), uint32_t(i));
    for (CVodirEvent& each : CVodirGestureRecogniser::Get()->ProcessPanSwipe(event))
        DispatchEvent(&each);
    if (status == kKGestureBegan)
        Kick();
}

void CVodirUIWindow::HandlePinchGesture(UGestureRecognizer* recognizer)
{
    const KGestureStatus status = GetStatus(recognizer);
    CVodirEvent event = MakeGestureEvent(kKEventGesturePinch, recognizer);
    for (size_t i = 0; i < recognizer->GetNumberOfTouches(); ++i)
        event.SetTouchLocation(recognizer->GetLocationOfTouch(i), uint32_t(i));
    // Extent is the distance between the first two fingers, and 0 with fewer than two.
    float extent = 0.0f;
    if (recognizer->GetNumberOfTouches() >= 2)
    {
        const NPointT<float> a = recognizer->GetLocationOfTouch(0);
        const NPointT<float> b = recognizer->GetLocationOfTouch(1);
        extent = float(std::hypot(a.x - b.x, a.y - b.y));
    }
    event.SetGestureExtent(extent);
    event.SetGestureScale(float(recognizer->scale));
    float speed = float(recognizer->scalarVelocity);
    // Outside updates, a non-finite speed is reported as 0. An update with a non-finite speed is
    // not sent at all.
    if (!std::isfinite(speed) && status != kKGestureUpdated)
        speed = 0.0f;
    event.SetGestureSpeed(speed);
    if (!std::isfinite(speed))
        return;
    DispatchEvent(&event);
    if (status == kKGestureBegan)
        Kick();
}

void CVodirUIWindow::HandleRotateGesture(UGestureRecognizer* recognizer)
{
    CVodirEvent event = MakeGestureEvent(kKEventGestureRotate, recognizer);
    for (size_t i = 0; i < recognizer->GetNumberOfTouches(); ++i)
        event.SetTouchLocation(recognizer->GetLocationOfTouch(i), uint32_t(i));
    event.SetGestureRotation(recognizer->rotation);
    event.SetGestureSpeed(float(recognizer->scalarVelocity));
    DispatchEvent(&event);
    if (GetStatus(recognizer) == kKGestureBegan)
        Kick();
}

// Drops the whole event when any finger lies within kPressLocationUlps of a converted touch.
// Otherwise it reports the recognizer's minimum duration, so the two-second recognizer reports 2.
void CVodirUIWindow::HandlePressGesture(UGestureRecognizer* recognizer)
{
    CVodirEvent event = MakeGestureEvent(kKEventGesturePress, recognizer);
    for (size_t i = 0; i < recognizer->GetNumberOfTouches(); ++i)
    {
        const NPointT<float> location = recognizer->GetLocationOfTouch(i);
        event.SetTouchLocation(location, uint32_t(i));
        for (const UTouch* touch : mConvertedTouches)
            if (NMathUtilities::AreEqual(location.x, touch->location.x, kPressLocationUlps) &&
                NMathUtilities::AreEqual(location.y, touch->location.y, kPressLocationUlps))
                return; // a converted hard press already reports this finger
    }
    event.SetGestureTouches(int64_t(recognizer->GetNumberOfTouches()));
    event.SetGestureDuration(float(recognizer->minimumPressDuration));
    DispatchEvent(&event);
    if (GetStatus(recognizer) == kKGestureBegan)
        Kick();
}

// Each parent takes the next mTouchID, so parents are numbered in the order they are created.
CVodirEvent CVodirUIWindow::MakeTouchParent()
{
    CVodirEvent parent(kKEventClassTouch, kKEventTouchMulti);
    parent.SetWindow(mWindow);
    parent.SetID(++mTouchID);
    return parent;
}

CVodirEvent CVodirUIWindow::MakeTouchChild(const UTouch* touch, KRawTouchType type) const
{
    CVodirEvent child(kKEventClassTouch, kKEventTouchChanged);
    // The touch object's address identifies the finger. It stays the same from down to up, so all
    // children of one finger share an ID.
    child.SetID(uint64_t(reinterpret_cast<uintptr_t>(touch)));
    child.SetTouchRawType(type);
    child.SetWindow(mWindow);
    child.SetTouchLocation(touch->location, 0);
    child.SetTouchRadius(touch->majorRadius);
    // Touches without a force maximum report full force.
    child.SetTouchForce(GetForce(touch, 1.0f));
    return child;
}

// Used only for converted touches. It carries the touch's address as ID, one touch, and a duration
// of 2, matching the two-second press recognizer.
CVodirEvent CVodirUIWindow::MakeConvertedPress(const UTouch* touch, KGestureStatus status) const
{
    CVodirEvent press(kKEventClassGesture, kKEventGesturePress);
    press.SetID(uint64_t(reinterpret_cast<uintptr_t>(touch)));
    press.SetWindow(mWindow);
    press.SetTouchLocation(touch->location, 0);
    press.SetGestureLocation(touch->location);
    press.SetGestureTouches(1);
    press.SetGestureDuration(2.0f);
    press.SetGestureStatus(status);
    return press;
}

// Returns false when the touch was not converted, so the caller sends a raw child instead.
// Otherwise it removes the touch and sends the press's last event with the given status.
bool CVodirUIWindow::EndConvertedPress(const UTouch* touch, KGestureStatus status)
{
    if (!Contains(mConvertedTouches, touch))
        return false;
    RemoveOnce(mConvertedTouches, touch);
    CVodirEvent press = MakeConvertedPress(touch, status);
    DispatchEvent(&press);
    return true;
}

bool CVodirUIWindow::Contains(const std::vector<const UTouch*>& set, const UTouch* touch)
{
    return std::find(set.begin(), set.end(), touch) != set.end();
}

void CVodirUIWindow::RemoveOnce(std::vector<const UTouch*>& set, const UTouch* touch)
{
    auto it = std::find(set.begin(), set.end(), touch);
    if (it != set.end())
        set.erase(it);
}

bool CVodirUIWindow::IsConvertedTouch(const UTouch* touch) const
{
    return Contains(mConvertedTouches, touch);
}

// Every new finger is tracked in mCurrentTouches, whose size decides whether a hard press may
// convert.
void CVodirUIWindow::TouchesBegan(const std::vector<UTouch*>& touches)
{
    CVodirEvent parent = MakeTouchParent();
    for (const UTouch* touch : touches)
    {
        parent.AddChild(MakeTouchChild(touch, kKRawTouchDown));
        mCurrentTouches.push_back(touch);
    }
    DispatchEvent(&parent);
    Kick();
}

// A batch of moves within mTouchEventMaxFrequency seconds of the last sent batch is dropped whole,
// converted touches included. Converted touches send press updates instead of raw children. A
// finger converts only when conversion is on, it is the sole current touch, and its force exceeds
// mHardPressSensitivity. The parent is sent even when it has no children.
void CVodirUIWindow::TouchesMoved(const std::vector<UTouch*>& touches)
{
    const double now = NTimeUtilities::GetTime();
    if (now - mLastTouchesMovedEvent < mTouchEventMaxFrequency)
        return;
    mLastTouchesMovedEvent = now;
    CVodirEvent parent = MakeTouchParent();
    for (const UTouch* touch : touches)
    {
        if (Contains(mConvertedTouches, touch))
        {
            CVodirEvent press = MakeConvertedPress(touch, kKGestureUpdated);
            DispatchEvent(&press);
            continue;
        }
        const float force = GetForce(touch, 0.0f);
        if (mHardPressConversionEnabled && mCurrentTouches.size() == 1 && force > mHardPressSensitivity)
        {
            CVodirEvent press = MakeConvertedPress(touch, kKGestureBegan);
            DispatchEvent(&press);
            mConvertedTouches.push_back(touch);
            continue;
        }
        parent.AddChild(MakeTouchChild(touch, kKRawTouchMoved));
    }
    DispatchEvent(&parent);
}

// A converted touch ends as a finished press with no raw up child; every other touch gets an up
// child.
void CVodirUIWindow::TouchesEnded(const std::vector<UTouch*>& touches)
{
    CVodirEvent parent = MakeTouchParent();
    for (const UTouch* touch : touches)
    {
        if (!EndConvertedPress(touch, kKGestureFinished))
            parent.AddChild(MakeTouchChild(touch, kKRawTouchUp));
        RemoveOnce(mCurrentTouches, touch);
    }
    DispatchEvent(&parent);
}

void CVodirUIWindow::TouchesCancelled(const std::vector<UTouch*>& touches)
{
    CVodirEvent parent = MakeTouchParent();
    for (const UTouch* touch : touches)
    {
        // A converted touch ends its press as cancelled, so the press's button does not stay down.
        EndConvertedPress(touch, kKGestureCancelled);
        // Unlike TouchesEnded, converted touches also get a lost child here.
        parent.AddChild(MakeTouchChild(touch, kKRawTouchLost));
        RemoveOnce(mCurrentTouches, touch);
    }
    DispatchEvent(&parent);
}

// Runs only for an active CVodirWindow. The cached frame is refreshed through AddToMainSync before
// the event's frames are filled in.
void CVodirUIWindow::DidLayoutSubviews()
{
    if (mWindow == nullptr || !mWindow->IsActive())
        return;
    CVodirEvent event(kKEventClassWindow, kKEventWindowFrameDidChange);
    NRunLoop::AddToMainSync(
        [this]
        {
            mCachedFrame = GetFrame();
            mWindow->SetCachedFrame(mCachedFrame);
        });
    event.SetWindow(mWindow);
    event.SetWindowState(kKWindowStateNone);
    // The current, original and previous frames are all set to the refreshed frame; the previous
    // frame is not kept.
    event.SetWindowFrameCurrent(mCachedFrame);
    event.SetWindowFrameOriginal(mCachedFrame);
    event.SetWindowFramePrevious(mCachedFrame);
    DispatchEvent(&event);
}

// The display is identified by the screen object's address.
void CVodirUIWindow::ScreenRecordingDidChange(const UScreen* screen)
{
    CVodirEvent event(kKEventClassWindow, kKEventWindowScreenRecordingStateDidChange);
    event.SetDisplay(CVodirDisplay(reinterpret_cast<unsigned long>(screen)));
    DispatchEvent(&event);
}
