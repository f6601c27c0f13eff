#pragma once

#include "NGeometry.h"
#include "NString.h"
#include "UViewController.h"

#include <cstdint>
#include <memory>

class CVodirUIWindow;
class UView;

// The native window's root view controller: holds the root view, the title and the orientation and
// home-indicator wishes of the game window. Belongs to the main thread.
class CVodirUIViewController : public UViewController
{
  public:
    CVodirUIViewController() = default;

    std::shared_ptr<UView> GetView() const { return mView; }
    void SetView(const std::shared_ptr<UView>& view) { mView = view; }
    NString GetTitle() const { return mTitle; }
    void SetTitle(const NString& title) { mTitle = title; }
    CVodirUIWindow* GetWindow() const { return mWindow; }
    void SetWindow(CVodirUIWindow* window) { mWindow = window; }

    // Layout: the window reports its frame.
    void ViewDidLayoutSubviews();
    // A rotation: the key input view drops its events until the transition has completed (on the main loop).
    void ViewWillTransitionToSize(const NSizeT<float>& size);

    uint32_t PreferredScreenEdgesDeferringSystemGestures() const { return 15; }
    bool PrefersHomeIndicatorAutoHidden() const { return mHideHomeIndicator == 1; }
    void ViewShouldHideHomeIndicator(bool hide) { mHideHomeIndicator = hide ? 1 : 2; }
    uint32_t SupportedInterfaceOrientations() const;
    static void ViewSetInterfaceOrientationMask(uint32_t mask);
    // Has the interface apply a changed orientation mask at once: on the main loop, a plain controller is
    // presented and dismissed again without animation.
    void ViewForceOrientationUpdate();
    bool ShouldAutorotate() const { return mAutoRotateSet ? mAutoRotate : true; }
    void ViewShouldAutoRotate(bool rotate)
    {
        mAutoRotate = rotate;
        mAutoRotateSet = true;
    }

  private:
    CVodirUIWindow* mWindow = nullptr;
    std::shared_ptr<UView> mView;
    NString mTitle;
    uint8_t mHideHomeIndicator = 0;
    bool mAutoRotateSet = false;
    bool mAutoRotate = true;
};
