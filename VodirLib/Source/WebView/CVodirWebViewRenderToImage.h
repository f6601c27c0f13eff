#pragma once

#include "WebView/IVodirWebViewNavigationPolicy.h"
#include "WebView/JSPropertyManager.h"

#include "NFile.h"
#include "NGeometry.h"
#include "NListener.h"
#include "NMutex.h"
#include "NRunLoop.h"

#include <atomic>
#include <functional>
#include <memory>

class CImage;
class CVodirWebView;
class CVodirWindow;

// Allows file navigations of the main frame only; cancels everything else.
class RenderToImageNavPolicy : public IVodirWebViewNavigationPolicy
{
  public:
    int DecidePolicyForNavigation(const NString& url, bool notMainFrame, bool, const NString&) override;
};

// Renders a local page in a hidden web view and hands back an image, once the page reports through the
// property manager that it has built itself. Every started render is delivered exactly once (false on
// cancellation or a failed snapshot); the owner acknowledges each delivery with RestoreId.
class CVodirWebViewRenderToImage : public NListener
{
  public:
    using Completion = std::function<void(bool success, std::unique_ptr<CImage> image)>;

    CVodirWebViewRenderToImage(std::unique_ptr<JSInterface::PropertyManager> manager, CVodirWindow* window);
    ~CVodirWebViewRenderToImage() override;

    // Any thread. Cancels a pending render first.
    void RenderFileURL(const NString& url, const NFile& folder, NSizeT<float> size, Completion completion);
    // Any thread but the main one while a render is claimed; waits for its acknowledgement. True when a
    // render was pending.
    bool CancelRenderFileURL();
    void RestoreId() { mCurrentId.store(mSavedId.load()); }
    void BeginPrewarmWebView();
    void EndPrewarmWebView();
    void AttachToWindow(CVodirWindow* window);
    void DetachFromWindow();
    JSInterface::PropertyManager* GetPropManager() const { return mManager.get(); }
    CVodirWebView* GetWebView() const { return mWebView.get(); }

    void DoMessage(NBroadcastMsg message, const void* data) override;

  private:
    struct RenderRequest
    {
        NString url;
        NFile folder;
        NSizeT<float> size;
        Completion completion;
    };

    void StartTask(int32_t captured);
    void TakeSnapshot();
    void Deliver(bool success, std::unique_ptr<CImage> image);
    // Cancellation under the lock, after the id step.
    bool CancelLocked();

    std::unique_ptr<CVodirWebView> mWebView;
    std::unique_ptr<JSInterface::PropertyManager> mManager;
    std::unique_ptr<RenderToImageNavPolicy> mPolicy;
    bool mPending = false;
    bool mPrewarm = false;
    NMutex mLock{3000};
    RenderRequest mRequest;
    NRunLoopWorkID mRenderTask = kNRunLoopWorkNone;
    NRunLoopWorkID mEndPrewarmTask = kNRunLoopWorkNone;
    CVodirWindow* mAttachedWindow = nullptr;
    std::atomic<int32_t> mCurrentId{1};
    std::atomic<int32_t> mSavedId{1};
    CVodirWindow* mWindow;
    // Cleared on the main thread by the destructor; main-thread tasks check it before touching the object.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
