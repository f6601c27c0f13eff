#pragma once

#include "User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h"

#include "NGeometry.h"

#include <atomic>
#include <memory>
#include <mutex>

class CImage;
class Vodir3DDevice;
class Vodir3DOverlay;

// A rendered help page drawn over the game frame. Scripts show and hide it; the present hook draws it on the
// render thread through an overlay of the 3D device.
class CVodirHelpOverlay
{
  public:
    CVodirHelpOverlay();
    virtual ~CVodirHelpOverlay();
    CVodirHelpOverlay(const CVodirHelpOverlay&) = delete;
    CVodirHelpOverlay& operator=(const CVodirHelpOverlay&) = delete;

    // Render thread, with the device's context locked.
    void InitialiseOverlay(Vodir3DDevice& device);
    bool IsOverlayInitialised() const { return mOverlay != nullptr; }
    void Draw();

    void SetHelpOverlay(const NString& overlayID, const NString& overlayFile);
    void SetOverlayData(NRectangleT<float> rect, const NDictionary& data, bool fitToScreen);
    void ShowHelpOverlay();
    void EndHelpOverlay();
    bool IsOverlayShowing() const { return mShowing.load(); }

    CVodirHelpOverlayRenderer& GetRenderer() { return mRenderer; }
    Vodir3DOverlay* GetOverlay() const { return mOverlay.get(); }

  private:
    void CancelRender();
    void OnRendered(bool success, std::unique_ptr<CImage> image);

    CVodirHelpOverlayRenderer mRenderer;
    std::unique_ptr<Vodir3DOverlay> mOverlay;
    std::unique_ptr<CImage> mPendingImage; // guarded by mImageLock
    std::atomic<bool> mShowing{false};
    NPointT<float> mPosition;
    bool mFitToScreen = false;
    std::mutex mImageLock;
};
