#include "WKWebView.h"

#include "NRunLoop.h"

#include <algorithm>
#include <mutex>

namespace
{
std::mutex gLock;
NString gSnapshotError;
int gCreated = 0;
std::vector<WKWebView*> gLive;
} // namespace

void WKUserContentController::AddScriptMessageHandler(const std::shared_ptr<WKScriptMessageHandler>& handler,
                                                      const NString& name)
{
    RemoveScriptMessageHandler(name);
    mHandlers.emplace_back(name, handler);
}

void WKUserContentController::RemoveScriptMessageHandler(const NString& name)
{
    std::erase_if(mHandlers, [&](const auto& entry) { return entry.first == name; });
}

void WKUserContentController::RemoveAllScriptMessageHandlers()
{
    mHandlers.clear();
}

std::vector<NString> WKUserContentController::GetHandlerNames() const
{
    std::vector<NString> names;
    for (const auto& entry : mHandlers)
        names.push_back(entry.first);
    return names;
}

bool WKUserContentController::Deliver(const WKScriptMessage& message)
{
    for (const auto& entry : mHandlers)
    {
        if (entry.first == message.name)
        {
            const std::shared_ptr<WKScriptMessageHandler> handler = entry.second; // alive through the call
            handler->DidReceiveScriptMessage(message);
            return true;
        }
    }
    return false;
}

WKWebView::WKWebView(const NRectangleT<float>& frame, const WKWebViewConfiguration& configuration)
    : UView(frame), mConfiguration(configuration)
{
    std::lock_guard<std::mutex> hold(gLock);
    gCreated++;
    gLive.push_back(this);
}

WKWebView::~WKWebView()
{
    std::lock_guard<std::mutex> hold(gLock);
    std::erase(gLive, this);
}

void WKWebView::LoadFileURL(const NString& url, const NString& readAccessPath, bool readAccessIsDirectory)
{
    mLoads.push_back(Load{url, readAccessPath, readAccessIsDirectory});
}

void WKWebView::TakeSnapshot(const WKSnapshotConfiguration& configuration, WKSnapshotCompletion completion)
{
    mSnapshots.push_back(configuration);
    NString error;
    {
        std::lock_guard<std::mutex> hold(gLock);
        error = gSnapshotError;
    }
    std::shared_ptr<WKSnapshotImage> image;
    if (error.IsEmpty() || error == "no bitmap")
    {
        image = std::make_shared<WKSnapshotImage>();
        if (error.IsEmpty() && configuration.snapshotWidth > 0 && configuration.rect.size.width > 0)
        {
            const float aspect = configuration.rect.size.height / configuration.rect.size.width;
            image->width = uint32_t(configuration.snapshotWidth);
            image->height = uint32_t(std::max(1.0f, float(configuration.snapshotWidth) * aspect));
            image->pixels.assign(size_t(image->width) * image->height, 0xFF204080u);
        }
        error = NString();
    }
    NRunLoop::AddToMainAsync([completion, image, error] { completion(image, error); });
}

bool WKWebView::InjectScriptMessage(const NString& name, const NVariant& body, const WKFrameInfo& frame)
{
    const std::shared_ptr<WKUserContentController> controller = mConfiguration.userContentController;
    return controller != nullptr && controller->Deliver(WKScriptMessage{name, body, frame});
}

WKNavigationActionPolicy WKWebView::InjectNavigation(const NString& url, bool targetIsMainFrame)
{
    WKNavigationActionPolicy policy = WKNavigationActionPolicyAllow;
    if (mNavigationDelegate != nullptr)
        policy = mNavigationDelegate->DecidePolicyForNavigationAction(*this, WKNavigationAction{url, true, targetIsMainFrame});
    if (policy == WKNavigationActionPolicyAllow)
        mLoads.push_back(Load{url, NString(), false});
    return policy;
}

void WKWebView::SetSnapshotError(const NString& error)
{
    std::lock_guard<std::mutex> hold(gLock);
    gSnapshotError = error;
}

int WKWebView::GetCreatedCount()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gCreated;
}

int WKWebView::GetLiveCount()
{
    std::lock_guard<std::mutex> hold(gLock);
    return int(gLive.size());
}

WKWebView* WKWebView::GetLastCreated()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gLive.empty() ? nullptr : gLive.back();
}
