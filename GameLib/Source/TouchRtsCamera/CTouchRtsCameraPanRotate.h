#pragma once

// Two fingers moving sideways together: turn the heading.

#include "CTouchRtsCameraGesture.h"

class CTouchRtsCameraPanRotate : public CTouchRtsCameraGesture
{
  public:
    using CTouchRtsCameraGesture::CTouchRtsCameraGesture;

    void Update(const CVodirEvent& event) override;
    void Reset() override;
};

// The start test the two-finger drags share: the deadline has passed, the fingers moved in parallel since
// the stored positions (refreshed on every refusal) and the mean moved at least the threshold.
bool TouchParallelStart(CVodirEvent const& event, NPointT<float> (&start)[2], float startMean, float mean,
                        float threshold, bool deadlinePassed, ITouchRtsCameraConfig& config);
