/*
 * Two-finger vertical drag: after the shared parallel start test, Start picks a mode and each
 * event changes the pitch by the mean's vertical movement. In simple mode only the pitch changes.
 * Otherwise the eye slides on an ellipse around the look-at point when it lies within the target
 * horizontal distance, or eye and look-at shift together when it is farther.
 */
#include "CTouchRtsCameraTilt.h"

#include "CTouchRtsCameraPanRotate.h"
#include "Events/CVodirEvent.h"
#include "TouchRtsCameraShared.h"

#include <algorithm>
#include <cmath>

namespace
{
float Horizontal(const NVector3T<float>& a, const NVector3T<float>& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}
} // namespace

void CTouchRtsCameraTilt::Reset()
{
    CTouchRtsCameraGesture::Reset();
    mThreshold = 0.0f;
}

void CTouchRtsCameraTilt::Update(const CVodirEvent& event)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const float m = (event.GetTouchLocation(0).y + event.GetTouchLocation(1).y) * 0.5f;
    switch (mState)
    {
    case kBegan:
        shared.tiltLastMean = m;
        shared.tiltStart[0] = event.GetTouchLocation(0);
        shared.tiltStart[1] = event.GetTouchLocation(1);
        [[fallthrough]];
    case kDelaying:
    {
        const bool passed = PassStartDelay();
        if (!TouchParallelStart(event, shared.tiltStart, shared.tiltLastMean, m, mThreshold, passed, *mConfig))
            return;
        Start();
        shared.tiltLastMean = m;
        mState = kOngoing;
        return;
    }
    case kOngoing:
        Tilt(m);
        return;
    default:
        return;
    }
}

void CTouchRtsCameraTilt::Start()
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    shared.tiltSimple = mConfig->SimpleTilt();
    shared.tiltFar = false;
    shared.tiltEllipse = 0.0f;
    shared.tiltDistance = mConfig->TiltDistanceTarget();
    if (shared.tiltSimple)
        return;
    const NVector3T<float> p = mCamera->GetPosition(), l = mCamera->GetLookAt();
    const float d = shared.tiltDistance;
    // An eye nearer the look-at than the target distance gets pitch-only tilting.
    if ((l - p).GetLength() < d)
    {
        shared.tiltSimple = true;
        return;
    }
    const float h = Horizontal(p, l);
    shared.tiltFar = h >= d;
    if (!shared.tiltFar)
    {
        const float dz = p.z - l.z;
        // The ellipse half-height c that puts the eye on (h/d)² + (dz/c)² = 1; h < d here keeps
        // the denominator positive.
        shared.tiltEllipse = std::sqrt(dz * dz / (1.0f - h * h / (d * d)));
    }
}

void CTouchRtsCameraTilt::Tilt(float mean)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const float d = shared.tiltDistance;
    // Fingers moving up give a positive delta: 20 mm times 0.0393 is 0.785 rad.
    float delta = mConfig->PixelsToPhysical(shared.tiltLastMean - mean) * mConfig->TiltSensitivity();
    shared.tiltLastMean = mean;
    NVector3T<float> p = mCamera->GetPosition(), l = mCamera->GetLookAt();
    if (!shared.tiltFar && !shared.tiltSimple && d > 0.0f)
        delta *= std::max(3.0f * ((l - p).GetLength() - d) / d, 1.0f);
    const float before = Horizontal(p, l);
    const float pitch = std::clamp(mCamera->GetPitch() + (shared.tiltFar ? 0.8f * delta : delta), 0.0f, kMaxPitch);
    mCamera->SetPitch(pitch);
    if (shared.tiltSimple)
        return;
    p = mCamera->GetPosition();
    l = mCamera->GetLookAt();
    const float len = Horizontal(p, l);
    // Zero when the eye is straight above the look-at, which leaves no horizontal direction.
    if (len <= 0.0f)
        return;
    const NVector3T<float> v((l.x - p.x) / len, (l.y - p.y) / len, 0.0f);
    if (!shared.tiltFar)
    {
        // The eye slides on an ellipse around the look-at point.
        const float c = shared.tiltEllipse;
        if (!(c > 0.0f))
            return;
        const float z = std::min(std::fabs(p.z - l.z), c);
        // Puts the eye at horizontal distance d·sqrt(1 - z²/c²) from the look-at, with z the
        // height difference capped at c.
        p = p + v * (len - d * std::sqrt(1.0f - z * z / (c * c)));
    }
    else
    {
        // Both move by the change in horizontal distance that the pitch caused.
        p = p + v * (len - before);
        l = l + v * (len - before);
    }
    mCamera->LookAt(p, l);
}
