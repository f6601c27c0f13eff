/*
 * A view that only records its style and whether it is animating. For layout it reports a fixed 20
 * by 20 size and hugging priority 750, whatever width or axis is passed.
 */
#pragma once

#include "UView.h"

enum class UActivityIndicatorStyle
{
    White = 1,
    Gray = 2,
};

// A spinning wheel while animating.
class UActivityIndicatorView : public UView
{
  public:
    explicit UActivityIndicatorView(UActivityIndicatorStyle style) : mStyle(style) {}

    UActivityIndicatorStyle GetStyle() const { return mStyle; }
    void StartAnimating() { mAnimating = true; }
    void StopAnimating() { mAnimating = false; }
    bool IsAnimating() const { return mAnimating; }

    NSizeT<float> GetIntrinsicContentSize(float) const override { return NSizeT<float>(20.0f, 20.0f); }
    float GetContentHuggingPriority(int) const override { return 750.0f; }

  private:
    UActivityIndicatorStyle mStyle;
    bool mAnimating = false;
};
