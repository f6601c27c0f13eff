/*
 * One-finger pan: once the start delay and threshold pass, it anchors the ground point under the
 * finger, then on each event moves the camera so that point stays under the finger, at most
 * MaxSpeed per event. The anchor, last finger position and last step length live in the shared
 * sequence state. At the lift the last step decides on momentum, and Update(dt) decays that
 * velocity each frame until it is negligible.
 */
#include "CTouchRtsCameraPan.h"

#include "Events/CVodirEvent.h"
#include "TouchRtsCameraShared.h"

#include <cmath>

namespace
{
float Distance(const NPointT<float>& a, const NPointT<float>& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}
} // namespace

void CTouchRtsCameraPan::Reset()
{
    CTouchRtsCameraGesture::Reset();
    mThreshold = 0.0f;
    mVelocity = NVector3T<float>();
    mFollowCameraHeight = true;
    mEventCount = 0;
}

void CTouchRtsCameraPan::Update(const CVodirEvent& event)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const NPointT<float> p = event.GetGestureLocation();
    // Counts every event of the sequence, the start included; a count of 2 at the lift marks a
    // flick.
    ++mEventCount;
    switch (mState)
    {
    case kBegan:
    case kDelaying:
    {
        const NVectorT<float> delta = event.GetGestureDelta();
        // mThreshold is in millimetres against the gesture's delta: at 0.1 mm per pixel and a 2 mm
        // threshold, a delta of 19 px waits and 20 px starts.
        if (PassStartDelay() && mConfig->PixelsToPhysical(std::hypot(delta.x, delta.y)) >= mThreshold)
        {
            const NVector3T<float> d = CastDirection(p);
            const NVector3T<float> position = mCamera->GetPosition();
            NVector3T<float> hit = mCamera->DirectionToWorld(d);
            // A ray that misses (NaN x) or hits above the camera falls back to the plane at the
            // look-at height.
            if (std::isnan(hit.x) || hit.z > position.z)
                hit = OnPlane(position, d, mCamera->GetLookAt().z);
            shared.panAnchor = hit;
            // Kept so Move can raise or lower the ground plane by how far the camera height has
            // changed since the start.
            mCameraStartZ = position.z;
            shared.panLastLocation = p;
            mVelocity = NVector3T<float>();
            mState = kOngoing;
            // On this first Move, c is the anchor itself, so the camera does not move.
            Move(p);
            return;
        }
        break;
    }
    case kOngoing:
        Move(p);
        return;
    case kEnded:
    {
        // A pan coasts on the last movement the finger made while panning. A flick of two events made none
        // before it lifted: its one movement is the lift's.
        const float moved = mEventCount == 2 ? Distance(p, shared.panLastLocation) : shared.panLastMoveLength;
        if (mConfig->PixelsToPhysical(moved) >= mConfig->MinimumPan() || mMomentumForced)
        {
            if (mEventCount == 2)
            {
                // A flick: two events only, so the velocity comes from the gesture's delta.
                const NVectorT<float> delta = event.GetGestureDelta();
                const float len = std::hypot(delta.x, delta.y);
                // Negative so the coast opposes the finger, with length PanDeltaFactor: delta (30,
                // 40) has length 50 and gives (-2.4, -3.2), length 4.
                const float k = len > 0.0f ? -mConfig->PanDeltaFactor() / len : 0.0f;
                mVelocity.x = delta.x * k;
                mVelocity.y = delta.y * k;
            }
            // Outside a flick this is the velocity the last Move left.
            const float speed = mVelocity.GetLength();
            const float maxSpeed = mConfig->MaxSpeed();
            if (speed >= maxSpeed && speed > 0.0f)
                mVelocity = mVelocity * (maxSpeed / speed);
            mState = kMomentum;
        }
        else
            mState = kIdle;
        mEventCount = 0;
        break;
    }
    default:
        return;
    }
    // Reached from the start wait and from the lift, so the next step length is measured from
    // here.
    shared.panLastMoveLength = Distance(p, shared.panLastLocation);
    shared.panLastLocation = p;
}

void CTouchRtsCameraPan::Move(const NPointT<float>& p)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    float rawZ = 0.0f;
    const NVector3T<float> d = CastDirection(p, &rawZ);
    const NVector3T<float> position = mCamera->GetPosition();
    // The plane sits at the anchor's height, shifted by the camera's height change when following
    // it, so a zoom during the pan keeps the ground fixed.
    float planeZ = shared.panAnchor.z;
    if (mFollowCameraHeight)
        planeZ += position.z - mCameraStartZ;
    const NVector3T<float> c = OnPlane(position, d, planeZ);
    shared.panGround = c;
    if (c.Compare(shared.panAnchor) == 0)
        return;
    // Moving the camera by anchor - c brings the anchor back under the finger: a finger going from
    // 500 to 520 gives c x 20, and the camera moves by -20.
    mVelocity = shared.panAnchor - c;
    const float speed = mVelocity.GetLength();
    const float maxSpeed = mConfig->MaxSpeed();
    if (speed > maxSpeed)
    {
        // The ground slides under the finger instead of the camera racing.
        mVelocity = mVelocity * (maxSpeed / speed);
        // The anchor is reset to c plus the capped step, so the next event measures from there.
        shared.panAnchor.x = c.x + mVelocity.x;
        shared.panAnchor.y = c.y + mVelocity.y;
    }
    const float horizon = mConfig->LimitingHorizon();
    if (rawZ > horizon)
    {
        // The flattened ray: move the anchor by how far the flattening shifted the ground point.
        float lastRawZ = 0.0f;
        NVector3T<float> last = CastDirection(shared.panLastLocation, &lastRawZ);
        last.z = horizon + (rawZ - lastRawZ);
        if (last.z < 0.0f)
        {
            const NVector3T<float> c2 = OnPlane(position, last, planeZ);
            shared.panAnchor = shared.panAnchor + (c - c2);
        }
    }
    // The pan never changes the camera height.
    mVelocity.z = 0.0f;
    mCamera->PositionAdd(mVelocity);
    shared.panLastMoveLength = Distance(p, shared.panLastLocation);
    shared.panLastLocation = p;
}

void CTouchRtsCameraPan::Update(float dt)
{
    if (mState != kMomentum)
        return;
    // Each step keeps 1 - dt × DecelerationFactor of the velocity: dt 0.1 with factor 8 leaves
    // 20%, so -20 becomes -4.
    mVelocity = mVelocity - mVelocity * (dt * mConfig->DecelerationFactor());
    mCamera->PositionAdd(mVelocity);
    if (std::fabs(mVelocity.x) <= 0.01f && std::fabs(mVelocity.y) <= 0.01f)
    {
        mVelocity = NVector3T<float>();
        mState = kIdle;
    }
}
