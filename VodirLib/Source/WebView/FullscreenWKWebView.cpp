/*
 * Reports empty safe-area insets while in fullscreen mode, and calls SafeAreaInsetsDidChange only
 * when that mode actually flips.
 */
#include "WebView/FullscreenWKWebView.h"

NRectangleT<float> FullscreenWKWebView::GetSafeAreaInsets() const
{
    return mFullscreen ? NRectangleT<float>() : WKWebView::GetSafeAreaInsets();
}

void FullscreenWKWebView::IgnoreSafeAreaInsets(bool ignore)
{
    if (ignore == mFullscreen)
        return;
    mFullscreen = ignore;
    SafeAreaInsetsDidChange();
}
