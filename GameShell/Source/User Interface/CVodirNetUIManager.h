#pragma once

#include "Overlay/IVodirOverlayUIManager.h"
#include "WebView/IVodirWebViewNavigationPolicy.h"

#include "NString.h"

#include <memory>
#include <vector>

namespace JSInterface
{
class PropertyManager;
}
class CVodirWindow;
class CVodirOverlayNotificationManager;
class IVodirOverlayNotifiyer;
class MainVodirNetHandler;

// The native side of the online-services overlay: the page's web view and property manager, the overlay's
// notification queue, which addresses the page may open, and the host's show, hide and action requests
// turned into pushes to the page.
class CVodirNetUIManager : public IVodirOverlayUIManager, public IVodirWebViewNavigationPolicy
{
  public:
    enum : int
    {
        kNavigationAllow = 0,
        kNavigationOpenOutside = 1,
        kNavigationBlock = 2,
    };

    // Takes ownership of `manager`.
    CVodirNetUIManager(CVodirWindow* window, JSInterface::PropertyManager* manager);
    ~CVodirNetUIManager() override;

    static NString GetOverlayFileURL();

    void ShowOverlay(VodirOverlayUITabID_t tab) override;
    void HideOverlay() override;
    bool ActivateGameOverlay(VodirOverlayUIActions_t action, unsigned int id) override;
    void ShowItemDetails(unsigned long long item) override;
    bool OpenURL(const NString& url, const NString& title) override;
    void NewNotification(const NString& image, const NString& title, const NString& text, unsigned long long value,
                         bool collapse) override;
    bool CanShowOverlay() override;
    bool CanShowNotifications() override { return false; }
    CVodirWebView* GetWebView() override { return mWebView.get(); }

    int DecidePolicyForNavigation(const NString& url, bool outsideMainFrame, bool forceBlock,
                                  const NString& source) override;

    // The notification's number, or all bits set for a collapsing one.
    unsigned int QueueNotification(const NString& image, const NString& title, const NString& text,
                                   unsigned long long value, bool collapse);
    // Whether an entry of the comma-separated list names the address's host (exactly or as a parent domain)
    // or, with a path, the host exactly and the start of the address's path.
    static bool IsURLInList(const NString& url, const NString& list);
    void PopulateClearTextExceptionsList();
    void ShowBrowser(MainVodirNetHandler* main);

    JSInterface::PropertyManager* GetPropertyManager() const { return mPropertyManager.get(); }
    CVodirOverlayNotificationManager* GetNotificationManager() const { return mNotificationManager.get(); }
    const std::vector<NString>& GetClearTextExceptions() const { return mClearTextExceptions; }
    // Host suffixes of the operator's own pages, and the storefront's store host and domain suffix.
    static std::vector<NString> GetTrustedDomains();
    static NString GetStoreHost();
    static void ResetClearTextExceptionsForTesting();

  private:
    void InitialiseWebView(JSInterface::PropertyManager* manager);
    void Push(const NString& name);

    std::unique_ptr<JSInterface::PropertyManager> mPropertyManager;
    std::unique_ptr<CVodirWebView> mWebView;
    std::vector<NString> mClearTextExceptions;
    std::unique_ptr<IVodirOverlayNotifiyer> m3DNotificationOverlay;
    std::unique_ptr<CVodirOverlayNotificationManager> mNotificationManager;
    bool m3DNotificationsEnabled = false;
};
