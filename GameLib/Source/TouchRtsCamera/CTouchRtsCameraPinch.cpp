/*
 * Pinch zoom: after the delay and threshold, each event zooms by the extent change in millimetres
 * times PinchSensitivity, with fingers closing giving a positive zoom. The lift keeps momentum if
 * the last change was large enough, and Update(dt) then decays it.
 */
#include "CTouchRtsCameraPinch.h"

#include "Events/CVodirEvent.h"
#include "TouchRtsCameraShared.h"

#include <cmath>

void CTouchRtsCameraPinch::Reset()
{
    CTouchRtsCameraGesture::Reset();
    mThreshold = 0.0f;
    mVelocity = 0.0f;
    // The last change belongs to the velocity: a later release must not find a stale one and force momentum.
    TouchRtsCameraShared().pinchLastChange = 0.0f;
}

void CTouchRtsCameraPinch::Update(const CVodirEvent& event)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const float x = event.GetGestureExtent();
    switch (mState)
    {
    case kBegan:
        shared.pinchLastChange = 0.0f;
        shared.pinchLastExtent = x;
        [[fallthrough]];
    case kDelaying:
        if (!PassStartDelay())
            return;
        // Measured from the extent at the began event: 300 to 290 px is 1 mm, under 2 mm.
        if (mConfig->PixelsToPhysical(std::fabs(shared.pinchLastExtent - x)) < mThreshold)
            return;
        shared.pinchLastExtent = x;
        mState = kOngoing;
        [[fallthrough]];
    case kOngoing:
        // Fingers moving together zoom out.
        mVelocity = mConfig->PinchSensitivity() * mConfig->PixelsToPhysical(shared.pinchLastExtent - x);
        mCamera->ApplyZoom(mVelocity);
        shared.pinchLastChange = shared.pinchLastExtent - x;
        shared.pinchLastExtent = x;
        return;
    case kEnded:
        // Only the last change decides, not the total, so a pinch held still before the lift goes
        // idle.
        if (mConfig->PixelsToPhysical(std::fabs(shared.pinchLastChange)) >= mConfig->MinimumZoom() || mMomentumForced)
            mState = kMomentum;
        else
            mState = kIdle;
        return;
    default:
        return;
    }
}

void CTouchRtsCameraPinch::Update(float dt)
{
    if (mState != kMomentum)
        return;
    // dt 0.05 with factor 8 removes 40%: 0.5 becomes 0.3.
    mVelocity -= mVelocity * dt * mConfig->DecelerationFactor();
    mCamera->ApplyZoom(mVelocity);
    if (std::fabs(mVelocity) < 0.001f)
        mState = kIdle;
}
