#pragma once

#include "NGeometry.h"

// One finger on the screen. Its address identifies the finger from touch-down to lift-off.
struct UTouch
{
    NPointT<float> location;          // in the window (the root view fills it)
    float majorRadius = 0.0f;
    float force = 0.0f;
    float maximumPossibleForce = 0.0f; // 0 on a screen without force reporting
};
