/*
 * Turns touch gesture events into camera moves by routing each event to five gesture objects (pan,
 * pinch, rotate, tilt, pan-rotate) that drive the same ITouchRtsCamera. Update(event) decides
 * which gestures start, reset or end from the touch count, event kind and status. It also uses
 * state shared through TouchRtsCameraShared: the previous touch count, a sequence mode and a
 * momentum deadline. It hands over between the two-finger gestures and a one-finger pan.
 * Update(dt) advances every gesture each frame. Both Update methods do nothing until
 * SetCameraInterface has set a camera.
 */
#include "CTouchRtsCamera.h"

#include "Display/CVodirDisplayManager.h"
#include "Events/CVodirEvent.h"
#include "TouchRtsCameraShared.h"

#include <cmath>

namespace
{
// A value above zero replaces the display reading. It is read only when a camera is constructed,
// so it must be set before then.
float sTestMillimetresPerPixel = 0.0f;

// Used when the screen or the video mode is unknown: a typical phone or tablet pixel.
constexpr float kFallbackMillimetresPerPixel = 0.1f;

float ReadMillimetresPerPixel()
{
    if (sTestMillimetresPerPixel > 0.0f)
        return sTestMillimetresPerPixel;
    // Divides the screen's physical width in millimetres by the video mode width in pixels, so 70
    // mm over 1400 px gives 0.05. A zero width, a non-finite value or a non-positive value falls
    // back to 0.1.
    const float mm = CVodirDisplayManager::GetScreenDevice().GetPhysicalSize().width;
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    const float k = options.width > 0 ? mm / float(options.width) : 0.0f;
    return std::isfinite(k) && k > 0.0f ? k : kFallbackMillimetresPerPixel;
}
} // namespace

void CTouchRtsCamera::SetMillimetresPerPixelForTesting(float mmPerPixel)
{
    sTestMillimetresPerPixel = mmPerPixel;
}

void CTouchRtsCamera::ResetSharedStateForTesting()
{
    // Assigns a default-constructed value, clearing state that every camera's event handling
    // shares.
    TouchRtsCameraShared() = STouchRtsCameraShared();
}

// mMillimetresPerPixel is read once here, so later display changes don't reach an existing camera.
CTouchRtsCamera::CTouchRtsCamera()
    : mPan(this), mPinch(this), mRotate(this), mTilt(this), mPanRotate(this),
      mGestures{&mPan, &mPinch, &mRotate, &mTilt, &mPanRotate}, mMillimetresPerPixel(ReadMillimetresPerPixel())
{
}

void CTouchRtsCamera::SetCameraInterface(ITouchRtsCamera& camera)
{
    mCamera = &camera;
    for (CTouchRtsCameraGesture* gesture : mGestures)
        gesture->SetCamera(&camera);
}

bool CTouchRtsCamera::IsOngoing() const
{
    for (const CTouchRtsCameraGesture* gesture : mGestures)
        if (gesture->IsOngoing())
            return true;
    return false;
}

// Forces every gesture to idle without calling Reset on it.
void CTouchRtsCamera::Stop()
{
    for (CTouchRtsCameraGesture* gesture : mGestures)
        gesture->SetState(CTouchRtsCameraGesture::kIdle);
}

void CTouchRtsCamera::Update(float dt)
{
    if (mCamera == nullptr)
        return;
    for (CTouchRtsCameraGesture* gesture : mGestures)
        gesture->Update(dt);
}

void CTouchRtsCamera::Update(const CVodirEvent& event)
{
    if (mCamera == nullptr)
        return;
    using G = CTouchRtsCameraGesture;
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const int64_t n = event.GetGestureTouches();
    const KGestureStatus status = event.GetGestureStatus();
    const KEventKind kind = event.GetKind();

    // When the touches finish or are cancelled, tilt and pan-rotate are reset and the sequence
    // mode and touch count are cleared, whether or not any touches were down.
    if (status == kKGestureFinished || status == kKGestureCancelled)
    {
        // A pinch that became a one-finger pan more than 0.3 s ago loses its momentum.
        if (shared.previousTouches == 1 && G::Now() >= shared.momentumDeadline)
            mPinch.Reset();
        // The pinch is updated before the pan so that its momentum state decides whether the pan
        // is forced into momentum.
        if (shared.previousTouches > 0)
        {
            mPan.SetState(G::kEnded);
            mPinch.SetState(G::kEnded);
            mRotate.SetState(G::kIdle);
            mPinch.Update(event);
            mPan.SetMomentumForced(mPinch.GetState() == G::kMomentum);
            mPan.Update(event);
        }
        mTilt.Reset();
        mPanRotate.Reset();
        shared.sequenceMode = 0;
        shared.previousTouches = 0;
        return;
    }
    // More than two touches with no gesture running stops everything and drops the event. Three or
    // more fingers can only carry on a gesture that is already running.
    if (!IsOngoing() && n > 2)
    {
        Stop();
        return;
    }

    if (kind == kKEventGestureRotate && n == 2 && !mTilt.IsOngoing() && !mPanRotate.IsOngoing())
    {
        if (mRotate.ShouldRestart())
        {
            mRotate.Reset();
            mRotate.SetState(G::kBegan);
            mRotate.SetSimplePivot(Simple());
            // The rotate threshold is tripled while a pinch runs, so twisting during a zoom needs
            // more turn to start.
            mRotate.SetThreshold(RotateThreshold() * (mPinch.IsOngoing() ? 3.0f : 1.0f));
        }
        const bool was = mRotate.IsOngoing();
        mRotate.Update(event);
        // When rotate starts while no pinch runs, the pinch is reset.
        if (!was && mRotate.IsOngoing() && !mPinch.IsOngoing())
            mPinch.Reset();
    }
    else if (kind == kKEventGesturePinch && n == 2 && !mTilt.IsOngoing() && !mPanRotate.IsOngoing())
    {
        if (mPinch.ShouldRestart())
        {
            mPinch.Restart();
            // The pinch threshold is five times higher while a rotate runs.
            mPinch.SetThreshold(PinchThreshold() * (mRotate.IsOngoing() ? 5.0f : 1.0f));
        }
        // If the camera's z goes from 10 to 8 during the update, the pan's start z moves by -2.
        const float before = mCamera->GetPosition().z;
        const bool was = mPinch.IsOngoing();
        mPinch.Update(event);
        // A zoom does not move the pan's ground plane.
        mPan.AddCameraStartZ(mCamera->GetPosition().z - before);
        if (!was && mPinch.IsOngoing() && !mRotate.IsOngoing())
            mRotate.Reset();
    }
    else if (kind == kKEventGesturePan)
    {
        // sequenceMode is 1 after a one-finger pan starts or takes over from two fingers, 2 after
        // a two-finger transition, and 0 once the touches end. A one-finger pan never restarts in
        // mode 2.
        if (n == 1 && shared.sequenceMode != 2)
        {
            if (!mTilt.IsOngoing() && mPan.ShouldRestart())
            {
                mPan.Restart();
                mPan.SetThreshold(PanThreshold());
                mPinch.SetState(G::kIdle);
                mRotate.SetState(G::kIdle);
                shared.sequenceMode = 1;
            }
        }
        else if (n > 1 && !mPan.IsOngoing() && !mPinch.IsOngoing() && !mRotate.IsOngoing())
        {
            // Tilt and pan-rotate start only in mode 0 and exclude each other: whichever starts
            // first resets the other.
            if (shared.sequenceMode == 0 && !mPanRotate.IsOngoing() && mTilt.ShouldRestart())
            {
                mTilt.Restart();
                mTilt.SetThreshold(PanMultifingerThreshold());
            }
            if (shared.sequenceMode == 0 && !mTilt.IsOngoing() && mPanRotate.ShouldRestart())
            {
                mPanRotate.Restart();
                mPanRotate.SetThreshold(PanMultifingerThreshold());
            }
            bool was = mTilt.IsOngoing();
            mTilt.Update(event);
            if (!was && mTilt.IsOngoing())
                mPanRotate.Reset();
            was = mPanRotate.IsOngoing();
            mPanRotate.Update(event);
            if (!was && mPanRotate.IsOngoing())
                mTilt.Reset();
        }
        else if (mTilt.IsOngoing() || mPanRotate.IsOngoing())
        {
            // A tilt or pan-rotate that no longer fits the touches is dropped, and the pan waits
            // PanTransferReaction before moving.
            mTilt.Reset();
            mPanRotate.Reset();
            mPan.SetStartDelay(PanTransferReaction());
        }
    }

    // Two-finger transitions.
    const bool pinching = mPinch.IsOngoing() || mRotate.IsOngoing();
    const bool simple = Simple();
    // With two touches and a pan, pinch or rotate running, a non-simple camera restarts the pan
    // behind a delay so it runs alongside, while a simple camera resets it.
    if (n == 2 && shared.sequenceMode != 2 && (pinching || mPan.IsOngoing()))
    {
        if (!simple)
        {
            mPan.Restart();
            mPan.SetStartDelay(PanTransferReaction());
        }
        else
            mPan.Reset();
        shared.sequenceMode = 2;
    }
    else if (n == 1 && shared.sequenceMode == 2 && !(simple && !pinching))
    {
        // One finger lifted: the other continues as a pan after a short delay, with no threshold.
        mPan.SetState(G::kBegan);
        mPan.SetThreshold(0.0f);
        mPan.SetStartDelay(PanTransferReaction());
        mPinch.SetState(G::kEnded);
        mRotate.SetState(G::kEnded);
        // The deadline lets the finish branch tell a quick release from a one-finger pan held past
        // 0.3 s.
        shared.momentumDeadline = G::Now() + 0.3;
        shared.sequenceMode = 1;
    }
    // Panning runs alongside pinch and twist (a lifted finger above has just ended them).
    if (!simple && !mPan.IsOngoing() && (mPinch.IsOngoing() || mRotate.IsOngoing()))
        mPan.Restart();
    // The pan gets every event whichever branch ran, and the touch count is kept for the finish
    // branch.
    mPan.Update(event);
    shared.previousTouches = n;
}
