#pragma once

// The camera a touch gesture recogniser steers. Positions and directions are in the camera's own units.

#include "NGeometry.h"

#include <array>

class ITouchRtsCamera
{
  public:
    virtual ~ITouchRtsCamera() = default;

    virtual void ApplyZoom(float delta) = 0;
    // Radians; pitch 0 looks straight down.
    virtual void SetPitch(float pitch) = 0;
    virtual float GetPitch() = 0;
    virtual void SetYaw(float yaw) = 0;
    virtual float GetYaw() = 0;
    // The ground point hit by a ray from the camera position along dir; x is NaN when nothing is hit.
    virtual NVector3T<float> DirectionToWorld(const NVector3T<float>& dir) = 0;
    virtual NVector3T<float> ScreenToWorld(const NVectorT<float>& p) { return DirectionToWorld(GetDirection(p)); }
    virtual void LookAt(const NVector3T<float>& position, const NVector3T<float>& lookAt) = 0;
    virtual void PositionAdd(const NVector3T<float>& v) { LookAt(GetPosition() + v, GetLookAt() + v); }
    // The world direction of the view ray through a window point.
    virtual NVector3T<float> GetDirection(const NVectorT<float>& p) = 0;
    virtual NVector3T<float> GetPosition() = 0;
    virtual NVector3T<float> GetLookAt() = 0;
    // The camera frame's transform, a row-major 4 x 4 matrix.
    virtual std::array<float, 16> GetAxes() = 0;
    // Height of the camera above the ground.
    virtual float GetHeight() = 0;
};
