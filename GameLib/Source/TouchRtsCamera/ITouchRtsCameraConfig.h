#pragma once

// Tuning of the touch camera gestures. Lengths named in millimetres are measured on the glass.

class ITouchRtsCameraConfig
{
  public:
    virtual ~ITouchRtsCameraConfig() = default;

    virtual bool Simple() = 0;
    virtual bool SimpleTilt() = 0;
    // Highest z a view-ray direction may have when rays are cast to the ground.
    virtual float LimitingHorizon() = 0;
    // Largest pan displacement per event or momentum step.
    virtual float MaxSpeed() = 0;
    virtual float MinimumPan() = 0;
    virtual float MinimumZoom() = 0;
    // Momentum decay per second.
    virtual float DecelerationFactor() = 0;
    virtual float PinchSensitivity() = 0;
    virtual float RotateSensitivity() = 0;
    virtual float TiltSensitivity() = 0;
    virtual float PanRotateSensitivity() = 0;
    virtual float PanThreshold() = 0;
    virtual float PinchThreshold() = 0;
    // Radians.
    virtual float RotateThreshold() = 0;
    virtual float PanMultifingerThreshold() = 0;
    virtual float MaximumTouchDrift() = 0;
    virtual float TiltDistanceTarget() = 0;
    // Seconds before a pan takes over from a two-finger gesture.
    virtual float PanTransferReaction() = 0;
    virtual float PanDeltaFactor() = 0;
    // Window pixels to millimetres.
    virtual float PixelsToPhysical(float pixels) = 0;
};
