#pragma once

#include "Events/CVodirEventSource.h"

#include <cstdint>
#include <limits>

// A motion axis of the sensors.
enum KMotionAxis : int32_t
{
    kKMotionAxis1 = 1,
    kKMotionAxis2 = 2,
    kKMotionAxis3 = 3,
};

// Recognises flicks along one motion axis. No sensor updates start on this platform, so it only holds its
// parameters and trackers at their starting values.
class CVodirFlickRecogniser : public CVodirEventSource
{
  public:
    explicit CVodirFlickRecogniser(KMotionAxis axis) : mAxis(axis) {}
    ~CVodirFlickRecogniser() override { RemoveEventHandlers(); }

    KMotionAxis GetAxis() const { return mAxis; }

    double mThresholds[2] = {0.02, 0.02};
    double mNoise[2] = {0.01, 0.01};
    double mWindows[4] = {0.3, 0.3, 0.3, 0.3};
    double mIntervals[2] = {0.15, 0.15};
    double mDecay[2] = {0.06, 0.05};
    double mLastTime = 0.0;
    int32_t mLastState = 0;
    double mRatios[2] = {0.1, 0.85};
    int32_t mCount = 0;
    double mTrackers[8] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::min()};
    double mValues[6] = {};
    int32_t mPhase = 0;

  private:
    KMotionAxis mAxis;
};
