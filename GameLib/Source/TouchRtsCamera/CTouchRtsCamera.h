#pragma once

// Turns the framework's gesture events into camera motion: one-finger pan, pinch zoom, twist, two-finger
// tilt and sideways pan-rotate, with start thresholds in millimetres on the glass, short start delays and
// momentum after release. It steers an abstract camera; each concrete tuning supplies MaxSpeed.
//
// The recogniser takes no lock and its sequence state is shared by every instance: callers keep event
// delivery and the momentum update from overlapping (the RTS camera does so under its camera lock).

#include "CTouchRtsCameraPan.h"
#include "CTouchRtsCameraPanRotate.h"
#include "CTouchRtsCameraPinch.h"
#include "CTouchRtsCameraRotate.h"
#include "CTouchRtsCameraTilt.h"

#include <vector>

class CTouchRtsCamera : public ITouchRtsCameraConfig
{
  public:
    CTouchRtsCamera();
    ~CTouchRtsCamera() override = default;
    CTouchRtsCamera(const CTouchRtsCamera&) = delete;
    CTouchRtsCamera& operator=(const CTouchRtsCamera&) = delete;

    bool Simple() override { return false; }
    bool SimpleTilt() override { return false; }
    float LimitingHorizon() override { return -14.0f; }
    float MinimumPan() override { return 1.0f; }
    float MinimumZoom() override { return 0.5f; }
    float DecelerationFactor() override { return 8.0f; }
    float PinchSensitivity() override { return 0.1f; }
    float RotateSensitivity() override { return -1.5f; }
    float TiltSensitivity() override { return 0.039269909f; }
    float PanRotateSensitivity() override { return 0.031415928f; }
    float PanThreshold() override { return 2.0f; }
    float PinchThreshold() override { return 2.0f; }
    float RotateThreshold() override { return 0.094247781f; }
    float PanMultifingerThreshold() override { return 2.0f; }
    float MaximumTouchDrift() override { return 2.0f; }
    float TiltDistanceTarget() override { return 50.0f; }
    float PanTransferReaction() override { return 0.2f; }
    float PanDeltaFactor() override { return 4.0f; }
    float PixelsToPhysical(float pixels) override { return pixels * mMillimetresPerPixel; }

    // One gesture event (kinds swipe, pan, pinch, rotate, press).
    virtual void Update(const CVodirEvent& event);
    // Momentum of every gesture; dt in seconds.
    virtual void Update(float dt);
    virtual bool IsOngoing() const;
    // Every gesture idle, its fields kept.
    virtual void Stop();
    virtual void SetCameraInterface(ITouchRtsCamera& camera);

    ITouchRtsCamera* GetCameraInterface() const { return mCamera; }
    CTouchRtsCameraPan& GetPan() { return mPan; }
    CTouchRtsCameraPinch& GetPinch() { return mPinch; }
    CTouchRtsCameraRotate& GetRotate() { return mRotate; }
    CTouchRtsCameraTilt& GetTilt() { return mTilt; }
    CTouchRtsCameraPanRotate& GetPanRotate() { return mPanRotate; }
    float GetMillimetresPerPixel() const { return mMillimetresPerPixel; }

    // A fixed screen for tests: millimetres per pixel for recognisers made from now on (0 reads the screen).
    static void SetMillimetresPerPixelForTesting(float mmPerPixel);
    // The shared sequence state back to its start (tests).
    static void ResetSharedStateForTesting();

  private:
    CTouchRtsCameraPan mPan;
    CTouchRtsCameraPinch mPinch;
    CTouchRtsCameraRotate mRotate;
    CTouchRtsCameraTilt mTilt;
    CTouchRtsCameraPanRotate mPanRotate;
    std::vector<CTouchRtsCameraGesture*> mGestures;
    ITouchRtsCamera* mCamera = nullptr;
    float mMillimetresPerPixel = 0.0f;
};
