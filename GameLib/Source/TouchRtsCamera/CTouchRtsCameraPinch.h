#pragma once

// Two-finger pinch: zooms by the change of the fingers' extent, with momentum after release.

#include "CTouchRtsCameraGesture.h"

class CTouchRtsCameraPinch : public CTouchRtsCameraGesture
{
  public:
    using CTouchRtsCameraGesture::CTouchRtsCameraGesture;

    void Update(const CVodirEvent& event) override;
    void Update(float dt) override;
    void Reset() override;

    float GetVelocity() const { return mVelocity; }

  private:
    float mVelocity = 0.0f;
};
