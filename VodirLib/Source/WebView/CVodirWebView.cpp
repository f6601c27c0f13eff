/*
 * Wraps a WebKit view for local pages. The constructor builds the view on the main thread,
 * together with a Delegate that holds the navigation delegate and the script bridge. The
 * destructor tears both down on the main thread again. Navigation requests go to
 * WKWebViewNavInterface, which turns the policy's integer answer into allow, open elsewhere or
 * cancel. SetFileURL and SetAppUserAgentName hop to the main thread synchronously and look the
 * view up each time, so they do nothing once the native view is gone.
 */
#include "WebView/CVodirWebView.h"

#include "WebView/FullscreenWKWebView.h"
#include "WebView/IVodirWebViewNavigationPolicy.h"
#include "WebView/WKWebViewJSInterface.h"

#include "Network/CInternetUtilities.h"

#include "NRunLoop.h"

// Asks the view's policy about every navigation.
class WKWebViewNavInterface : public WKNavigationDelegate
{
  public:
    explicit WKWebViewNavInterface(IVodirWebViewNavigationPolicy* policy) : mNavPolicy(policy) {}

    WKNavigationActionPolicy DecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action) override
    {
        // Without a policy every navigation is allowed.
        if (mNavPolicy == nullptr)
            return WKNavigationActionPolicyAllow;
        // A navigation counts as main-frame only when it names a target frame and that frame is
        // the main one; one with no target frame is reported as not main frame.
        const bool notMainFrame = !(action.hasTargetFrame && action.targetIsMainFrame);
        const int decision = mNavPolicy->DecidePolicyForNavigation(action.url, notMainFrame, false, "N/A");
        // Answers: 0 allows, 1 cancels here and hands the URL to the system to open, and any other
        // value only cancels.
        if (decision == 0)
            return WKNavigationActionPolicyAllow;
        if (decision == 1)
            CInternetUtilities::LaunchURL(action.url, true);
        return WKNavigationActionPolicyCancel;
    }

  private:
    IVodirWebViewNavigationPolicy* mNavPolicy;
};

struct CVodirWebView::Delegate
{
    std::unique_ptr<WKWebViewNavInterface> navigation;
    std::shared_ptr<WKWebViewJSInterface> script;
};

CVodirWebView::CVodirWebView(JSInterface::PropertyManager* manager, bool testMode, bool webKitEngine,
                             bool allowFileAccess, IVodirWebViewNavigationPolicy* policy)
    : CVodirView(), mTestMode(testMode), mWebKitEngine(webKitEngine), mAllowFileAccess(allowFileAccess),
      mPolicy(policy), mManager(manager)
{
    DestroyNative();
    CreateNative();
}

CVodirWebView::~CVodirWebView()
{
    DestroyDelegate();
}

void CVodirWebView::CreateNative()
{
    // The synchronous hop means the view and delegate exist by the time the constructor returns.
    NRunLoop::AddToMainSync(
        [this]
        {
            WKWebViewConfiguration configuration;
            // The view gets only a raw pointer to the navigation delegate, so the Delegate that
            // owns it must stay alive until DestroyDelegate clears that pointer.
            mDelegate = std::make_unique<Delegate>();
            mDelegate->navigation = std::make_unique<WKWebViewNavInterface>(mPolicy);
            // File pages may read other file URLs only when this was asked for at construction.
            if (mAllowFileAccess)
                configuration.allowFileAccessFromFileURLs = true;
            auto view = std::make_shared<FullscreenWKWebView>(NRectangleT<float>(), configuration);
            mNative = view;
            // Non-opaque, so the page's transparent areas show what lies beneath the view.
            view->SetOpaque(false);
            mDelegate->script = WKWebViewJSInterface::Create(view.get(), mManager);
            view->SetNavigationDelegate(mDelegate->navigation.get());
        });
}

void CVodirWebView::DestroyDelegate()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            FullscreenWKWebView* view = GetWebKitView();
            // A second call finds no view or no delegate and returns at once.
            if (view == nullptr || mDelegate == nullptr)
                return;
            view->StopLoading();
            mDelegate->script->OnWebViewDeleted();
            if (view->GetConfiguration().userContentController != nullptr)
                view->GetConfiguration().userContentController->RemoveAllScriptMessageHandlers();
            // The navigation delegate is cleared before mDelegate is reset, because the view
            // points at it without owning it.
            view->SetNavigationDelegate(nullptr);
            view->RemoveFromSuperview();
            mNative.reset();
            mDelegate.reset();
        });
}

FullscreenWKWebView* CVodirWebView::GetWebKitView() const
{
    // Null when there is no native view or it is not the WebKit kind.
    return dynamic_cast<FullscreenWKWebView*>(mNative.get());
}

void CVodirWebView::SetFileURL(const NString& page, const NFile& readAccess)
{
    // An empty page or an invalid access file makes the call do nothing, without going to the main
    // thread.
    if (page.IsEmpty() || !readAccess.IsValid())
        return;
    // Capturing by reference works because the hop is synchronous, so page and readAccess outlive
    // the lambda.
    NRunLoop::AddToMainSync(
        [&]
        {
            FullscreenWKWebView* view = GetWebKitView();
            if (view == nullptr)
                return;
            // Read access covers the path of readAccess, treated as a folder when it is one.
            view->LoadFileURL(page, readAccess.GetPath(), readAccess.IsDirectory());
            // The bridge learns whether the page is a file URL: a page text starting with "file:"
            // gives true, anything else false.
            if (mDelegate != nullptr && mDelegate->script != nullptr)
                mDelegate->script->SetFilePageLoaded(page.StartsWith("file:"));
        });
}

void CVodirWebView::SetAppUserAgentName(const NString& name)
{
    NRunLoop::AddToMainSync(
        [&]
        {
            if (FullscreenWKWebView* view = GetWebKitView())
                view->SetCustomUserAgent(NString("Vodir - ") + name);
        });
}

void CVodirWebView::SetIgnoreSafeAreaInsets(bool ignore)
{
    // Unlike the other setters, this runs on the calling thread.
    if (FullscreenWKWebView* view = GetWebKitView())
        view->IgnoreSafeAreaInsets(ignore);
}
