#pragma once

#include "NGeometry.h"

// The mouse as the window layer asks it. This platform has no pointer: the position is the last one set
// (by touch emulation or a test), in global points.
class CVodirMouse
{
  public:
    static NPointT<float> GetPosition();
    static void SetPosition(const NPointT<float>& position);
};
