#pragma once

#include "UView.h"

#include "NGeometry.h"
#include "NMutex.h"
#include "NString.h"
#include "NVariant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class WKWebView;

// The frame a script message or navigation comes from.
struct WKFrameInfo
{
    bool mainFrame = true;
    NString originProtocol; // "file", "https", ...
    NString originHost;
};

struct WKScriptMessage
{
    NString name;
    NVariant body;
    WKFrameInfo frame;
};

class WKScriptMessageHandler
{
  public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void DidReceiveScriptMessage(const WKScriptMessage& message) = 0;
};

// The page's message handlers by name; holds them strongly, as the platform does.
class WKUserContentController
{
  public:
    void AddScriptMessageHandler(const std::shared_ptr<WKScriptMessageHandler>& handler, const NString& name);
    void RemoveScriptMessageHandler(const NString& name);
    void RemoveAllScriptMessageHandlers();
    std::vector<NString> GetHandlerNames() const;
    // Delivers to the handler of the message's name; false when there is none.
    bool Deliver(const WKScriptMessage& message);

  private:
    std::vector<std::pair<NString, std::shared_ptr<WKScriptMessageHandler>>> mHandlers;
};

struct WKWebViewConfiguration
{
    std::shared_ptr<WKUserContentController> userContentController = std::make_shared<WKUserContentController>();
    bool allowFileAccessFromFileURLs = false;
};

enum WKNavigationActionPolicy : int32_t
{
    WKNavigationActionPolicyCancel = 0,
    WKNavigationActionPolicyAllow = 1,
};

struct WKNavigationAction
{
    NString url;
    bool hasTargetFrame = true;
    bool targetIsMainFrame = true;
};

class WKNavigationDelegate
{
  public:
    virtual ~WKNavigationDelegate() = default;
    virtual WKNavigationActionPolicy DecidePolicyForNavigationAction(WKWebView& view,
                                                                     const WKNavigationAction& action) = 0;
};

struct WKSnapshotConfiguration
{
    NRectangleT<float> rect;
    int snapshotWidth = 0;
};

// A snapshot's bitmap: 0xAARRGGBB pixels, row after row.
struct WKSnapshotImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};

using WKSnapshotCompletion = std::function<void(std::shared_ptr<WKSnapshotImage> image, NString error)>;

// A headless web view: it runs no real pages. It records loads, the user agent and evaluated scripts in order, and
// lets tests inject script messages and navigations and choose what snapshots give.
// A page file loaded from a "file://" address plays its scripted steps on the main run loop, one line each:
//   @bridge register NAME TYPE      @bridge get NAME TYPE      @bridge set NAME TYPE JSON      @bridge reset
// TYPE "none" is the empty (event) type word. The steps reach the "registerProperty", "getPropertyValue",
// "setPropertyValue" and "resetPropertyList" handlers as messages of the page's main frame. A snapshot of such a
// page has pixels that depend only on the page text and the answers the page received.
class WKWebView : public UView
{
  public:
    struct Load
    {
        NString url;
        NString readAccessPath;
        bool readAccessIsDirectory = false;
    };

    WKWebView(const NRectangleT<float>& frame, const WKWebViewConfiguration& configuration);
    ~WKWebView() override;

    const WKWebViewConfiguration& GetConfiguration() const { return mConfiguration; }
    void SetNavigationDelegate(WKNavigationDelegate* delegate) { mNavigationDelegate = delegate; }
    WKNavigationDelegate* GetNavigationDelegate() const { return mNavigationDelegate; }

    void LoadFileURL(const NString& url, const NString& readAccessPath, bool readAccessIsDirectory);
    void StopLoading() { mStopCount++; }
    void SetCustomUserAgent(const NString& agent) { mUserAgent = agent; }
    NString GetCustomUserAgent() const { return mUserAgent; }
    void EvaluateJavaScript(const NString& script) { mScripts.push_back(script); }
    // Plays the page's scripted steps now (LoadFileURL queues this on the main run loop).
    void PlayPageScript(const NString& pageText);
    void SetOpaque(bool opaque) { mOpaque = opaque; }
    bool IsOpaque() const { return mOpaque; }

    // The scroll view's zoom.
    void SetMinimumZoomScale(float scale) { mMinimumZoomScale = scale; }
    float GetMinimumZoomScale() const { return mMinimumZoomScale; }
    void ZoomToRect(const NRectangleT<float>& rect) { mZoomRect = rect; }
    NRectangleT<float> GetZoomRect() const { return mZoomRect; }

    // The completion runs later on the main run loop, with an image of the configuration's width or the
    // error chosen with SetSnapshotError.
    void TakeSnapshot(const WKSnapshotConfiguration& configuration, WKSnapshotCompletion completion);

    virtual NRectangleT<float> GetSafeAreaInsets() const { return NRectangleT<float>(); }
    virtual void SafeAreaInsetsDidChange() { mSafeAreaChanges++; }

    // Test surface.
    const std::vector<Load>& GetLoads() const { return mLoads; }
    const std::vector<NString>& GetScripts() const { return mScripts; }
    int GetStopCount() const { return mStopCount; }
    int GetSafeAreaChanges() const { return mSafeAreaChanges; }
    std::vector<WKSnapshotConfiguration> GetSnapshots() const { return mSnapshots; }
    bool InjectScriptMessage(const NString& name, const NVariant& body, const WKFrameInfo& frame);
    // Asks the navigation delegate (allowed without one); an allowed navigation is recorded as a load.
    WKNavigationActionPolicy InjectNavigation(const NString& url, bool targetIsMainFrame = true);
    // Empty: snapshots succeed. "no bitmap": an image without pixels.
    static void SetSnapshotError(const NString& error);
    static int GetCreatedCount();
    static int GetLiveCount();
    // The most recently created live view, or null.
    static WKWebView* GetLastCreated();

  private:
    WKWebViewConfiguration mConfiguration;
    WKNavigationDelegate* mNavigationDelegate = nullptr;
    std::vector<Load> mLoads;
    std::vector<NString> mScripts;
    std::vector<WKSnapshotConfiguration> mSnapshots;
    // The text of the file page loaded last and the scripts evaluated since, which the snapshot's pixels show.
    NString mPageText;
    size_t mPageScriptsStart = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    NString mUserAgent;
    bool mOpaque = true;
    int mStopCount = 0;
    int mSafeAreaChanges = 0;
    float mMinimumZoomScale = 1.0f;
    NRectangleT<float> mZoomRect;
};
