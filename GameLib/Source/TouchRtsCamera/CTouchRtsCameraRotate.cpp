/*
 * Twist: after the delay and an angle threshold in radians, each event turns eye and look-at about
 * the vertical line through a pivot, by the angle change times RotateSensitivity.
 */
#include "CTouchRtsCameraRotate.h"

#include "Events/CVodirEvent.h"

#include <cmath>

void CTouchRtsCameraRotate::Update(const CVodirEvent& event)
{
    const float r = float(event.GetGestureRotation());
    switch (mState)
    {
    case kBegan:
        mLastAngle = r;
        [[fallthrough]];
    case kDelaying:
        if (!PassStartDelay() || std::fabs(mLastAngle - r) < mThreshold)
            return;
        mLastAngle = r;
        mState = kOngoing;
        [[fallthrough]];
    case kOngoing:
    {
        const float a = (r - mLastAngle) * mConfig->RotateSensitivity();
        mLastAngle = r;
        NVector3T<float> pivot;
        pivot.x = NAN;
        if (!mSimplePivot)
            pivot = mCamera->DirectionToWorld(CastDirection(event.GetGestureLocation()));
        if (mSimplePivot || std::isnan(pivot.x))
            pivot = mCamera->GetLookAt();
        const float c = std::cos(a), s = std::sin(a);
        auto turn = [&](const NVector3T<float>& v)
        {
            const float dx = v.x - pivot.x, dy = v.y - pivot.y;
            // Rotates x and y about the pivot and keeps each height.
            return NVector3T<float>(pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy, v.z);
        };
        mCamera->LookAt(turn(mCamera->GetPosition()), turn(mCamera->GetLookAt()));
        return;
    }
    default:
        return;
    }
}
