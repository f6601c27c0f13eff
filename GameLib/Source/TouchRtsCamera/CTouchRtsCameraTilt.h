#pragma once

// Two fingers moving up or down together: tilt, with the eye sweeping around the look-at point.

#include "CTouchRtsCameraGesture.h"

class CTouchRtsCameraTilt : public CTouchRtsCameraGesture
{
  public:
    // Largest pitch a tilt asks for (π/2 - 0.02); the camera applies its own limits after it.
    static constexpr float kMaxPitch = 1.5507964f;

    using CTouchRtsCameraGesture::CTouchRtsCameraGesture;

    void Update(const CVodirEvent& event) override;
    void Reset() override;

  private:
    void Start();
    void Tilt(float mean);
};
