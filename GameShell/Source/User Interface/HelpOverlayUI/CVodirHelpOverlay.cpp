/*
 * Joins the help page renderer to an overlay of the 3D device. Each script-facing call first
 * cancels any render in flight, then sets content or starts a render. OnRendered stores a finished
 * image under mImageLock and sets the atomic mShowing. Draw, on the render thread, takes that
 * image, uploads it to the overlay and draws it at mPosition.
 */
#include "User Interface/HelpOverlayUI/CVodirHelpOverlay.h"

#include "Core/Vodir3DOverlay.h"
#include "Device/Vodir3DDevice.h"
#include "Images/CImage.h"

CVodirHelpOverlay::CVodirHelpOverlay() : mPosition(0.0f, 0.0f) {}

CVodirHelpOverlay::~CVodirHelpOverlay()
{
    // The render in flight is stopped before the members its completion writes are destroyed.
    CancelRender();
    mShowing = false;
    std::lock_guard<std::mutex> hold(mImageLock);
    mPendingImage.reset();
    mOverlay.reset();
}

void CVodirHelpOverlay::CancelRender()
{
    // Cancelling happens only while a completion is pending.
    if (mRenderer.IsOverlayLoading())
        mRenderer.CancelRenderOverlay();
}

void CVodirHelpOverlay::InitialiseOverlay(Vodir3DDevice& device)
{
    mOverlay = device.CreateOverlay();
}

void CVodirHelpOverlay::SetHelpOverlay(const NString& overlayID, const NString& overlayFile)
{
    CancelRender();
    mRenderer.SetHelpOverlay(overlayID, overlayFile);
}

void CVodirHelpOverlay::SetOverlayData(NRectangleT<float> rect, const NDictionary& data, bool fitToScreen)
{
    CancelRender();
    mFitToScreen = fitToScreen;
    // Fitting to the screen draws from the origin and ignores the rect's origin; the rect's size
    // always goes to the renderer.
    mPosition = fitToScreen ? NPointT<float>(0.0f, 0.0f) : rect.origin;
    mRenderer.SetOverlayData(rect.size, data);
}

void CVodirHelpOverlay::ShowHelpOverlay()
{
    CancelRender();
    mRenderer.RenderOverlay([this](bool success, std::unique_ptr<CImage> image)
                            { OnRendered(success, std::move(image)); });
}

void CVodirHelpOverlay::EndHelpOverlay()
{
    CancelRender();
    mShowing = false;
}

void CVodirHelpOverlay::OnRendered(bool success, std::unique_ptr<CImage> image)
{
    // A failed render or a missing image hides the overlay. The image is stored before mShowing is
    // set, so Draw finds it once the overlay shows.
    if (success && image != nullptr)
    {
        {
            std::lock_guard<std::mutex> hold(mImageLock);
            mPendingImage = std::move(image);
        }
        mShowing = true;
    }
    else
        mShowing = false;
}

void CVodirHelpOverlay::Draw()
{
    if (mOverlay == nullptr || !mShowing.load())
        return;
    std::unique_ptr<CImage> image;
    {
        std::lock_guard<std::mutex> hold(mImageLock);
        // Taking the image leaves null behind, so later frames keep drawing the texture already
        // uploaded instead of converting the image again.
        image = std::move(mPendingImage);
    }
    if (image != nullptr)
        mOverlay->SetImage(image->ConvertToNImage(false), Vodir3D::Format::B8G8R8A8_UNORM, true);
    // The overlay is drawn every frame while it shows, whether or not a new image arrived.
    mOverlay->Draw(mPosition, mFitToScreen);
}
