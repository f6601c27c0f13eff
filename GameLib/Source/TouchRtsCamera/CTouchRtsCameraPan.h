#pragma once

// One-finger pan: keeps the ground point under the finger, with momentum after release.

#include "CTouchRtsCameraGesture.h"

class CTouchRtsCameraPan : public CTouchRtsCameraGesture
{
  public:
    using CTouchRtsCameraGesture::CTouchRtsCameraGesture;

    void Update(const CVodirEvent& event) override;
    void Update(float dt) override;
    void Reset() override;

    const NVector3T<float>& GetVelocity() const { return mVelocity; }
    // A zoom during the pan moves the pan's ground plane with the camera.
    void AddCameraStartZ(float dz) { mCameraStartZ += dz; }

  private:
    void Move(const NPointT<float>& p);

    NVector3T<float> mVelocity;
    bool mFollowCameraHeight = true;
    float mCameraStartZ = 0.0f;
    int32_t mEventCount = 0;
};
