/*
 * Sideways two-finger drag: after the delay and the parallel start test, each event turns the yaw
 * by the fingers' mean x movement in millimetres times PanRotateSensitivity. The start positions
 * and the last mean are kept in the shared sequence state.
 */
#include "CTouchRtsCameraPanRotate.h"

#include "Events/CVodirEvent.h"
#include "TouchRtsCameraShared.h"

#include <cmath>

bool TouchParallelStart(const CVodirEvent& event, NPointT<float> (&start)[2], float startMean, float mean,
                        float threshold, bool deadlinePassed, ITouchRtsCameraConfig& config)
{
    const NPointT<float> f0 = event.GetTouchLocation(0), f1 = event.GetTouchLocation(1);
    const float dx0 = f0.x - start[0].x, dy0 = f0.y - start[0].y;
    const float dx1 = f1.x - start[1].x, dy1 = f1.y - start[1].y;
    const float drift = config.MaximumTouchDrift();
    // Finger steps are compared per axis: fingers moving 30 and 60 px at 0.1 mm per pixel differ
    // by 3 mm, over the 2 mm drift, and are refused. The mean is measured from startMean, which
    // the caller keeps.
    if (!deadlinePassed || config.PixelsToPhysical(std::fabs(dx0 - dx1)) > drift ||
        config.PixelsToPhysical(std::fabs(dy0 - dy1)) > drift ||
        config.PixelsToPhysical(std::fabs(startMean - mean)) < threshold)
    {
        start[0] = f0;
        start[1] = f1;
        return false;
    }
    return true;
}

void CTouchRtsCameraPanRotate::Reset()
{
    CTouchRtsCameraGesture::Reset();
    mThreshold = 0.0f;
}

void CTouchRtsCameraPanRotate::Update(const CVodirEvent& event)
{
    STouchRtsCameraShared& shared = TouchRtsCameraShared();
    const float m = (event.GetTouchLocation(0).x + event.GetTouchLocation(1).x) * 0.5f;
    switch (mState)
    {
    case kBegan:
        shared.panRotateLastMean = m;
        shared.panRotateStart[0] = event.GetTouchLocation(0);
        shared.panRotateStart[1] = event.GetTouchLocation(1);
        [[fallthrough]];
    case kDelaying:
    {
        const bool passed = PassStartDelay();
        if (!TouchParallelStart(event, shared.panRotateStart, shared.panRotateLastMean, m, mThreshold, passed,
                                *mConfig))
            return;
        shared.panRotateLastMean = m;
        mState = kOngoing;
        return;
    }
    case kOngoing:
        mCamera->SetYaw(mCamera->GetYaw() +
                        mConfig->PixelsToPhysical(shared.panRotateLastMean - m) * mConfig->PanRotateSensitivity());
        shared.panRotateLastMean = m;
        return;
    default:
        return;
    }
}
