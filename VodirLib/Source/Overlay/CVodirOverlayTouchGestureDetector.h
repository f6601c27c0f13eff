#pragma once

#include "Gestures/CVodirGestureRecogniser.h"

#include <cstdint>
#include <map>
#include <vector>

// Recognises the overlay's gesture: `required spots` fingers each tapping `required taps` times within
// half a second, without moving more than 64 points or holding longer than half a second.
class CVodirOverlayTouchGestureDetector : public CVodirGestureDetector
{
  public:
    enum : uint8_t
    {
        kNotYet = 0,
        kDetected = 1,
        kFailed = 2,
    };

    CVodirOverlayTouchGestureDetector() : CVodirGestureDetector(kKEventNone) {}

    void Detect(const CVodirEvent& event, KRawTouchType type) override { (void)Evaluate(event, type); }
    // The state after this event.
    uint8_t Evaluate(const CVodirEvent& event, KRawTouchType type);
    uint8_t GetResult() const { return mResult; }

  private:
    struct TouchInfo
    {
        float x = 0.0f;
        float y = 0.0f;
        double time = 0.0;
    };
    struct TapSpot
    {
        float x = 0.0f;
        float y = 0.0f;
        double time = 0.0;
        uint8_t taps = 0;
    };

    uint8_t mResult = kNotYet;
    std::map<uint64_t, TouchInfo> mTouches;
    std::vector<TapSpot> mSpots;
    uint8_t mRequiredSpots = 4;
    uint8_t mRequiredTaps = 2;
};
