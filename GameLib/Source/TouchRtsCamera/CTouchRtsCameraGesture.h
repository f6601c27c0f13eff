#pragma once

// The base of the touch camera gestures: the state machine with its start delay, and the camera and tuning
// the gesture works with.

#include "ITouchRtsCamera.h"
#include "ITouchRtsCameraConfig.h"

#include <cstdint>

class CVodirEvent;

class CTouchRtsCameraGesture
{
  public:
    enum EState : int32_t
    {
        kIdle = 1,
        kBegan = 2,     // the next event sets the start deadline
        kDelaying = 4,  // waiting for the deadline and the start threshold
        kOngoing = 8,   // moves the camera on every event
        kEnded = 16,    // the next event decides on momentum
        kMomentum = 32, // Update(dt) keeps moving the camera
    };

    explicit CTouchRtsCameraGesture(ITouchRtsCameraConfig* config) : mConfig(config) {}
    virtual ~CTouchRtsCameraGesture() = default;
    CTouchRtsCameraGesture(const CTouchRtsCameraGesture&) = delete;
    CTouchRtsCameraGesture& operator=(const CTouchRtsCameraGesture&) = delete;

    virtual void Update(const CVodirEvent& event) = 0;
    virtual void Update(float /*dt*/) {}
    virtual bool ShouldRestart() const { return mState != kDelaying && mState != kOngoing; }
    virtual bool IsOngoing() const { return mState == kOngoing; }
    virtual void Reset();
    virtual void Restart()
    {
        Reset();
        mState = kBegan;
    }
    virtual void SetThreshold(float threshold) { mThreshold = threshold; }
    virtual float GetThreshold() const { return mThreshold; }

    int32_t GetState() const { return mState; }
    void SetState(int32_t state) { mState = state; }
    void SetStartDelay(double seconds) { mStartDelay = seconds; }
    void SetCamera(ITouchRtsCamera* camera) { mCamera = camera; }
    void SetMomentumForced(bool forced) { mMomentumForced = forced; }

    // The recogniser's clock (uptime seconds of the kit); tests install their own (null restores it).
    static double Now();
    static void SetClockForTesting(double (*now)());

  protected:
    // In state began: sets the deadline and moves on to delaying. True once the deadline has passed.
    bool PassStartDelay();
    // The view ray through a window point, its z lowered to the limiting horizon when above it; rawZ
    // receives the z before lowering.
    NVector3T<float> CastDirection(const NPointT<float>& p, float* rawZ = nullptr) const;
    // Where the ray from `from` along d meets the horizontal plane at height z.
    static NVector3T<float> OnPlane(const NVector3T<float>& from, const NVector3T<float>& d, float z);

    int32_t mState = kIdle;
    double mStartDelay = 0.0;
    ITouchRtsCamera* mCamera = nullptr;
    ITouchRtsCameraConfig* mConfig = nullptr;
    double mStartDeadline = 0.0;
    bool mMomentumForced = false;
    float mThreshold = 0.0f;
};
