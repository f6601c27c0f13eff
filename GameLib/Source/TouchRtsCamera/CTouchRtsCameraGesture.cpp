/*
 * Holds the one sequence state every recogniser shares, the clock the gestures read, and the base
 * helpers: Reset to idle, the start-delay step, and casting a view ray onto a horizontal plane.
 */
#include "CTouchRtsCameraGesture.h"

#include "NTimeUtilities.h"
#include "TouchRtsCameraShared.h"

namespace
{
// Null means Now reads NTimeUtilities::GetTime; tests install a fixed clock here.
double (*sClock)() = nullptr;
} // namespace

STouchRtsCameraShared& TouchRtsCameraShared()
{
    // Function-local static: built on first use, then one object for every gesture and recogniser.
    static STouchRtsCameraShared sShared;
    return sShared;
}

double CTouchRtsCameraGesture::Now()
{
    return sClock != nullptr ? sClock() : NTimeUtilities::GetTime();
}

void CTouchRtsCameraGesture::SetClockForTesting(double (*now)())
{
    sClock = now;
}

void CTouchRtsCameraGesture::Reset()
{
    mState = kIdle;
    mStartDelay = 0.0;
    mMomentumForced = false;
}

bool CTouchRtsCameraGesture::PassStartDelay()
{
    if (mState == kBegan)
    {
        // The deadline is fixed once per sequence and later events in kDelaying compare against
        // it, so a zero delay passes on this same event.
        mStartDeadline = Now() + mStartDelay;
        mState = kDelaying;
    }
    return Now() >= mStartDeadline;
}

NVector3T<float> CTouchRtsCameraGesture::CastDirection(const NPointT<float>& p, float* rawZ) const
{
    NVector3T<float> d = mCamera->GetDirection(NVectorT<float>(p.x, p.y));
    if (rawZ != nullptr)
        *rawZ = d.z;
    const float horizon = mConfig->LimitingHorizon();
    if (d.z > horizon)
        d.z = horizon;
    return d;
}

NVector3T<float> CTouchRtsCameraGesture::OnPlane(const NVector3T<float>& from, const NVector3T<float>& d, float z)
{
    // d.z is below the limiting horizon, so the ray always comes down to the plane.
    const float t = d.z != 0.0f ? (z - from.z) / d.z : 0.0f;
    return from + d * t;
}
