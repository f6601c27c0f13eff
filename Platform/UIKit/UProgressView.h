/*
 * A thin bar view holding a progress value that is always clamped into 0 to 1.
 */
#pragma once

#include "UView.h"

// A horizontal bar showing progress from 0 to 1.
class UProgressView : public UView
{
  public:
    using UView::UView;

    float GetProgress() const { return mProgress; }
    // Out-of-range values are pinned: 1.5 stores 1, and -0.2 stores 0.
    void SetProgress(float progress) { mProgress = progress < 0.0f ? 0.0f : (progress > 1.0f ? 1.0f : progress); }

    NSizeT<float> GetIntrinsicContentSize(float) const override { return NSizeT<float>(-1.0f, 4.0f); }

  private:
    float mProgress = 0.0f;
};
