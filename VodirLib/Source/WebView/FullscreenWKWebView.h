#pragma once

#include "WKWebView.h"

// A web view that can ignore the safe-area insets, to cover the whole screen.
class FullscreenWKWebView : public WKWebView
{
  public:
    using WKWebView::WKWebView;

    NRectangleT<float> GetSafeAreaInsets() const override;
    // Notifies the view only when the value changes.
    void IgnoreSafeAreaInsets(bool ignore);
    bool IsFullscreen() const { return mFullscreen; }

  private:
    bool mFullscreen = false;
};
