#pragma once

#include "WKWebView.h"

#include "NString.h"

#include <memory>

namespace JSInterface
{
class PropertyManager;
}
class CVodirGenericPropMessageHandler;
class WebkitJSPushInterface;

// The page's script bridge: takes the five property messages, runs them through the generic handler and
// answers with "propertyManager.WKWebViewResponse(id,msg)" or "...Error(id,msg)"; pushes go out as
// "propertyManager.WKWebViewPush(data)". Messages count only from the main frame of the page the web view
// loaded from a file; others are ignored.
class WKWebViewJSInterface : public WKScriptMessageHandler
{
  public:
    static constexpr const char* kHandlerNames[] = {"registerProperty", "getPropertyValue", "setPropertyValue",
                                                    "resetPropertyList", "log"};

    // Registers itself on the view's user content controller for the five names (the controller holds
    // `self`), and gives the manager a push interface.
    static std::shared_ptr<WKWebViewJSInterface> Create(WKWebView* webView, JSInterface::PropertyManager* manager);
    ~WKWebViewJSInterface() override;

    void DidReceiveScriptMessage(const WKScriptMessage& message) override;

    // Pages loaded with SetFileURL; messages are taken only once one is.
    void SetFilePageLoaded(bool loaded) { mFilePageLoaded = loaded; }
    void SendJSValueOfProperty(const NString& name, const NString& type);
    // The view is going: answers and pushes are dropped from now on.
    void OnWebViewDeleted() { mWebView = nullptr; }

  private:
    WKWebViewJSInterface(WKWebView* webView, JSInterface::PropertyManager* manager);

    void RespondToJS(bool success, int identifier, const NString& message);
    void EvaluateJS(const NString& script);

    WKWebView* mWebView;
    JSInterface::PropertyManager* mPropManager;
    std::unique_ptr<CVodirGenericPropMessageHandler> mPropMessageHandler;
    WebkitJSPushInterface* mPushInterface = nullptr;
    bool mFilePageLoaded = false;
};
