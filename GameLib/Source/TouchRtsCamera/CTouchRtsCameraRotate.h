#pragma once

// Two-finger twist: turns the view about the vertical axis through the ground point under the fingers.

#include "CTouchRtsCameraGesture.h"

class CTouchRtsCameraRotate : public CTouchRtsCameraGesture
{
  public:
    using CTouchRtsCameraGesture::CTouchRtsCameraGesture;

    void Update(const CVodirEvent& event) override;
    void SetSimplePivot(bool simple) { mSimplePivot = simple; }

  private:
    float mLastAngle = 0.0f;
    bool mSimplePivot = false;
};
