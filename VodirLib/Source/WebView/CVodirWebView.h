#pragma once

#include "Window/CVodirView.h"

#include "NFile.h"
#include "NString.h"

#include <memory>

namespace JSInterface
{
class PropertyManager;
}
class IVodirWebViewNavigationPolicy;
class FullscreenWKWebView;
class WKWebViewJSInterface;

// A transparent web view for local pages, whose scripts reach the property manager through the script
// bridge and whose navigations the policy decides.
class CVodirWebView : public CVodirView
{
  public:
    CVodirWebView(JSInterface::PropertyManager* manager, bool testMode, bool webKitEngine, bool allowFileAccess,
                  IVodirWebViewNavigationPolicy* policy);
    ~CVodirWebView() override;

    // Loads `page` (a URL text) with read access to `readAccess`; nothing when either is invalid.
    void SetFileURL(const NString& page, const NFile& readAccess);
    // The user agent becomes "Vodir - " followed by the name.
    void SetAppUserAgentName(const NString& name);
    void SetIgnoreSafeAreaInsets(bool ignore);

    FullscreenWKWebView* GetWebKitView() const;

  protected:
    void CreateNative();
    void DestroyDelegate();

  private:
    struct Delegate;

    [[maybe_unused]] bool mTestMode;
    [[maybe_unused]] bool mWebKitEngine;
    bool mAllowFileAccess;
    IVodirWebViewNavigationPolicy* mPolicy;
    std::unique_ptr<Delegate> mDelegate;
    JSInterface::PropertyManager* mManager;
};
