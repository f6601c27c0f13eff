#pragma once

// Recogniser state shared by every touch camera in the process.

#include "NGeometry.h"

#include <cstdint>

struct STouchRtsCameraShared
{
    int32_t sequenceMode = 0; // 0 none, 1 one finger, 2 two fingers
    int64_t previousTouches = 0;
    double momentumDeadline = 0.0;

    float pinchLastExtent = 0.0f;
    float pinchLastChange = 0.0f;

    NPointT<float> panLastLocation;
    float panLastMoveLength = 0.0f;
    NVector3T<float> panAnchor;
    NVector3T<float> panGround;

    float tiltLastMean = 0.0f;
    NPointT<float> tiltStart[2];
    bool tiltSimple = false;
    bool tiltFar = false;
    float tiltEllipse = 0.0f;
    float tiltDistance = 0.0f;

    float panRotateLastMean = 0.0f;
    NPointT<float> panRotateStart[2];
};

STouchRtsCameraShared& TouchRtsCameraShared();
