/*
 * Renders one page at a time into an image. RenderFileURL stores the request and queues StartTask
 * on the main thread; StartTask creates the hidden web view, attaches it to the window and loads
 * the page. The manager's load-complete broadcast then makes DoMessage take the snapshot, and the
 * snapshot callback builds the image and calls the stored completion. mLock guards the request,
 * the pending flag, the view and the attachment. mCurrentId and mSavedId act as a ticket: a
 * claimed render must be acknowledged through RestoreId before a cancel proceeds. The shared
 * mAlive flag makes main-thread work skip itself after destruction, and prewarm mode keeps the
 * view between renders.
 */
#include "WebView/CVodirWebViewRenderToImage.h"

#include "WebView/CVodirWebView.h"
#include "WebView/FullscreenWKWebView.h"
#include "Window/CVodirWindowDevice.h"

#include "Images/CImage.h"

#include "NThread.h"
#include "UScreen.h"

#include <chrono>
#include <thread>

// A file: URL in the main frame gives 0. The same URL in a subframe, or any other scheme, gives 2,
// which the navigation delegate treats as a plain cancel without opening it elsewhere.
int RenderToImageNavPolicy::DecidePolicyForNavigation(const NString& url, bool notMainFrame, bool, const NString&)
{
    constexpr int kAllow = 0;
    constexpr int kCancel = 2;
    return url.StartsWith("file:") && !notMainFrame ? kAllow : kCancel;
}

CVodirWebViewRenderToImage::CVodirWebViewRenderToImage(std::unique_ptr<JSInterface::PropertyManager> manager,
                                                       CVodirWindow* window)
    : mManager(std::move(manager)), mPolicy(std::make_unique<RenderToImageNavPolicy>()), mWindow(window)
{
    // Without a manager no load-complete message arrives, so a render never reaches the snapshot
    // step.
    if (mManager != nullptr)
    {
        mManager->Initialise();
        mManager->AddListener(this);
    }
}

CVodirWebViewRenderToImage::~CVodirWebViewRenderToImage()
{
    // Listening stops first, so no load-complete message reaches DoMessage during tear-down.
    if (mManager != nullptr)
        mManager->RemoveListener(this);
    // Everything that could still reach this object runs on the main thread; end it there without waiting
    // for an acknowledgement that may never come.
    NRunLoop::AddToMainSync(
        [this]
        {
            *mAlive = false;
            DetachFromWindow();
            StNMutex hold(mLock);
            // Any pending completion receives false before the request is cleared.
            CancelLocked();
            mRequest = RenderRequest();
            if (mEndPrewarmTask != kNRunLoopWorkNone)
                NRunLoop::GetMain()->RemoveFunction(mEndPrewarmTask);
            // The web view's bridge refers to the manager: it goes first.
            mWebView.reset();
        });
    // The policy is released only after the web view, whose navigation delegate holds it by raw
    // pointer; the manager goes last.
    mPolicy.reset();
    mManager.reset();
}

void CVodirWebViewRenderToImage::RenderFileURL(const NString& url, const NFile& folder, NSizeT<float> size,
                                               Completion completion)
{
    // The flag is read under the lock, but the cancel runs without it, because CancelRenderFileURL
    // may wait on the main thread, which needs the lock.
    bool pending;
    {
        StNMutex hold(mLock);
        pending = mPending;
    }
    if (pending)
        CancelRenderFileURL();

    StNMutex hold(mLock);
    // Without a completion, the request is dropped after the previous one was cancelled, leaving
    // nothing pending.
    if (!completion)
        return;
    mRequest = RenderRequest{url, folder, size, std::move(completion)};
    mPending = true;
    // The ticket is captured now; if a cancel moves it on before the task runs, StartTask's
    // compare fails and the task does nothing.
    const int32_t captured = mCurrentId.load();
    const std::shared_ptr<bool> alive = mAlive;
    // The handle is kept so CancelLocked can remove the task if it has not run yet.
    mRenderTask = NRunLoop::AddToMainAsync(
        [this, captured, alive]
        {
            if (*alive)
                StartTask(captured);
        });
}

void CVodirWebViewRenderToImage::StartTask(int32_t captured)
{
    int32_t expected = captured;
    // Claims the ticket by setting mCurrentId to 0. From then until RestoreId copies mSavedId
    // back, CancelRenderFileURL waits.
    if (!mCurrentId.compare_exchange_strong(expected, 0))
        return;
    StNMutex hold(mLock);
    mRenderTask = kNRunLoopWorkNone;
    // A cancel that came between queuing and now has already delivered false, so nothing is
    // loaded.
    if (!mPending)
        return;
    // The view is created lazily and survives between renders only in prewarm mode.
    if (mWebView == nullptr)
        mWebView = std::make_unique<CVodirWebView>(mManager.get(), false, true, false, mPolicy.get());
    // AttachToWindow re-takes mLock, already held here; it hides the view and does nothing if a
    // window is already attached.
    AttachToWindow(mWindow);
    if (std::shared_ptr<UView> native = mWebView->GetNativeView())
        native->SetFrame(NRectangleT<float>(0.0f, 0.0f, mRequest.size.width, mRequest.size.height));
    mWebView->SetFileURL(mRequest.url, mRequest.folder);
}

bool CVodirWebViewRenderToImage::CancelRenderFileURL()
{
    // Never with the lock held: the main thread needs it to deliver the render being waited for.
    while (mCurrentId.load() != mSavedId.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both ids move to the next value, so a StartTask queued with the old ticket fails its
    // compare; for example, ids 1 and 1 both become 2, and a task holding 1 returns at once.
    const int32_t next = mSavedId.load() + 1;
    mCurrentId.store(next);
    mSavedId.store(next);
    StNMutex hold(mLock);
    return CancelLocked();
}

bool CVodirWebViewRenderToImage::CancelLocked()
{
    // With nothing pending it returns false, so a second cancel delivers nothing.
    if (!mPending)
        return false;
    if (mRenderTask != kNRunLoopWorkNone)
    {
        NRunLoop::GetMain()->RemoveFunction(mRenderTask);
        mRenderTask = kNRunLoopWorkNone;
    }
    mPending = false;
    // The completion is moved out and the stored one cleared before the call, so this request
    // cannot be reported again.
    Completion completion = std::move(mRequest.completion);
    mRequest.completion = nullptr;
    if (completion)
        completion(false, nullptr);
    // Outside prewarm the view is detached and released on the main thread; in prewarm it stays
    // for the next render.
    if (!mPrewarm)
    {
        DetachFromWindow();
        NRunLoop::AddToMainSync([this] { mWebView.reset(); });
    }
    return true;
}

void CVodirWebViewRenderToImage::DoMessage(NBroadcastMsg message, const void*)
{
    if (message != JSInterface::kMsgPropertyLoadComplete)
        return;
    // Never block the main thread on the lock: keep serving its run loop instead.
    while (!mLock.Lock(kNTimeNone))
    {
        // With a current run loop it runs for a quarter second between attempts, so the work the
        // lock holder waits on can proceed; otherwise the thread sleeps 5 ms.
        if (NRunLoop* loop = NRunLoop::GetCurrent())
            loop->Run(0.25);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A message with nothing pending, such as one for a render already cancelled, is ignored.
    if (mPending)
    {
        // Clearing the flag before the snapshot means a later cancel returns false instead of
        // delivering a second time.
        mPending = false;
        DetachFromWindow();
        TakeSnapshot();
        if (mPrewarm)
            AttachToWindow(mWindow);
    }
    mLock.Unlock();
}

void CVodirWebViewRenderToImage::TakeSnapshot()
{
    FullscreenWKWebView* view = mWebView != nullptr ? mWebView->GetWebKitView() : nullptr;
    if (view == nullptr)
    {
        Deliver(false, nullptr);
        return;
    }
    // The scale is 1 when there is no main screen or its scale is not positive.
    float scale = 1.0f;
    if (UScreen* screen = UScreen::GetMain(); screen != nullptr && screen->nativeScale > 0.0f)
        scale = screen->nativeScale;
    const float width = mRequest.size.width;
    const float height = mRequest.size.height;
    // Example: at scale 2 with a 300 by 200 request, zoom may drop to 0.5 and the view zooms to a
    // 600 by 400 rect; the snapshot covers 150 by 100 and is 150 wide.
    view->SetMinimumZoomScale(1.0f / scale);
    view->ZoomToRect(NRectangleT<float>(0.0f, 0.0f, width * scale, height * scale));
    WKSnapshotConfiguration configuration;
    configuration.rect = NRectangleT<float>(0.0f, 0.0f, width / scale, height / scale);
    configuration.snapshotWidth = int(width / scale);
    const std::shared_ptr<bool> alive = mAlive;
    view->TakeSnapshot(configuration,
                       [this, alive](std::shared_ptr<WKSnapshotImage> snapshot, NString error)
                       {
                           // A callback arriving after destruction returns before touching the
                           // object.
                           if (!*alive)
                               return;
                           std::unique_ptr<CImage> image;
                           // An image is built only when there is no error and the pixel count
                           // equals width times height, e.g. 15000 for 150 by 100; each row takes
                           // width times 4 bytes.
                           if (error.IsEmpty() && snapshot != nullptr && !snapshot->pixels.empty() &&
                               snapshot->pixels.size() == size_t(snapshot->width) * snapshot->height)
                           {
                               image = std::make_unique<CImage>(snapshot->width, snapshot->height, 32, 1);
                               // If the pixels cannot be copied in, the image is dropped and the
                               // render reports failure.
                               if (!image->AllocatePixels(snapshot->width, snapshot->height, kIBPixelFormatA8R8G8B8,
                                                          snapshot->width * 4, snapshot->pixels.data()))
                                   image.reset();
                           }
                           StNMutex hold(mLock);
                           const bool success = image != nullptr;
                           // Outside prewarm the view is released after every snapshot.
                           if (!mPrewarm)
                           {
                               DetachFromWindow();
                               mWebView.reset();
                           }
                           Deliver(success, std::move(image));
                       });
}

void CVodirWebViewRenderToImage::Deliver(bool success, std::unique_ptr<CImage> image)
{
    // The completion stays stored until the next request replaces it.
    if (mRequest.completion)
        mRequest.completion(success, std::move(image));
}

void CVodirWebViewRenderToImage::AttachToWindow(CVodirWindow* window)
{
    // A null window returns before a queued end of prewarm is removed.
    if (window == nullptr)
        return;
    StNMutex hold(mLock);
    // Attaching removes a queued end of prewarm, so a render that starts meanwhile keeps the view.
    if (mEndPrewarmTask != kNRunLoopWorkNone)
    {
        NRunLoop::GetMain()->RemoveFunction(mEndPrewarmTask);
        mEndPrewarmTask = kNRunLoopWorkNone;
    }
    IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(window);
    // Nothing happens when a window is already attached, when the window has no device, or when
    // there is no view yet.
    if (mAttachedWindow != nullptr || device == nullptr || mWebView == nullptr)
        return;
    mWebView->SetIgnoreSafeAreaInsets(true);
    device->AttachView(mWebView->GetNativeView().get());
    mWebView->SetVisible(false);
    mAttachedWindow = window;
}

void CVodirWebViewRenderToImage::DetachFromWindow()
{
    StNMutex hold(mLock);
    if (mEndPrewarmTask != kNRunLoopWorkNone)
    {
        NRunLoop::GetMain()->RemoveFunction(mEndPrewarmTask);
        mEndPrewarmTask = kNRunLoopWorkNone;
    }
    if (mAttachedWindow == nullptr || mWebView == nullptr)
        return;
    // The view is removed from the window on the main thread, which also clears the window
    // pointer.
    NRunLoop::AddToMainSync(
        [this]
        {
            if (IVodirWindowDevice* device = CVodirWindowDevice::GetDeviceForWindow(mAttachedWindow))
                device->DetachView(mWebView->GetNativeView().get());
            mAttachedWindow = nullptr;
        });
}

void CVodirWebViewRenderToImage::BeginPrewarmWebView()
{
    StNMutex hold(mLock);
    mPrewarm = true;
}

void CVodirWebViewRenderToImage::EndPrewarmWebView()
{
    StNMutex hold(mLock);
    // Only in prewarm with an attached window, and only once: a call while the task is queued
    // returns.
    if (!mPrewarm || mAttachedWindow == nullptr || mEndPrewarmTask != kNRunLoopWorkNone)
        return;
    const std::shared_ptr<bool> alive = mAlive;
    // AttachToWindow, DetachFromWindow and the destructor remove this task if it is still queued;
    // mAlive stops it after destruction.
    mEndPrewarmTask = NRunLoop::AddToMainAsync(
        [this, alive]
        {
            if (!*alive)
                return;
            StNMutex hold(mLock);
            // The handle is cleared first, so the DetachFromWindow below does not try to remove
            // the task that is running.
            mEndPrewarmTask = kNRunLoopWorkNone;
            if (mWebView != nullptr)
            {
                DetachFromWindow();
                // A render still pending keeps its view; prewarm ends either way.
                if (!mPending)
                    mWebView.reset();
            }
            mPrewarm = false;
        });
}
