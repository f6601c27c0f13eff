/*
 * Implements the headless web view. The user content controller keeps message handlers by name,
 * and the view records loads, scripts and snapshot requests. Process-wide counters and the chosen
 * snapshot error are shared under one mutex. Loading a file address reads the page and queues
 * playback of its "@bridge" lines on the main run loop, guarded by a shared flag that the
 * destructor clears. Playback turns each line into a script message for the controller's handlers.
 * Snapshots mix the page text and the scripts evaluated since into pixel values, and their
 * completions run asynchronously.
 */
#include "WKWebView.h"

#include "NArray.h"
#include "NData.h"
#include "NFile.h"
#include "NRunLoop.h"

#include <algorithm>
#include <mutex>

namespace
{
// Guards gSnapshotError, gCreated and gLive, the state shared by all views on any thread.
std::mutex gLock;
NString gSnapshotError;
int gCreated = 0;
// Views that have been constructed and not yet destroyed, in creation order; the back is the view
// GetLastCreated returns.
std::vector<WKWebView*> gLive;

// Folds each byte into the running hash by xor and then multiply, wrapping in 32 bits; chained
// calls let the page text and several scripts share one hash.
uint32_t Mix(uint32_t hash, const std::string& text)
{
    for (unsigned char byte : text)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

// Collects, in order, the text after "@bridge " on each line; for the line "x @bridge get a b" the
// step is "get a b". Lines without the marker are skipped.
std::vector<std::string> Steps(const NString& pageText)
{
    std::vector<std::string> steps;
    const std::string& text = pageText.GetStdString();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Skips past the newline; on the last line end equals the size, so start passes the end
        // and the loop stops without adding an empty extra line.
        start = end + 1;
        const size_t marker = line.find("@bridge ");
        if (marker != std::string::npos)
            steps.push_back(line.substr(marker + 8));
    }
    return steps;
}

// The next space-separated word of `line` from `at`.
std::string Word(const std::string& line, size_t& at)
{
    while (at < line.size() && line[at] == ' ')
        at++;
    // With no further space, find returns npos and min clamps it to the line length, so the word
    // runs to the end; at the end of the line the word is empty.
    const size_t end = std::min(line.find(' ', at), line.size());
    std::string word = line.substr(at, end - at);
    at = end;
    return word;
}
} // namespace

void WKUserContentController::AddScriptMessageHandler(const std::shared_ptr<WKScriptMessageHandler>& handler,
                                                      const NString& name)
{
    // Removing first keeps one handler per name; adding again under the same name replaces the
    // earlier handler and moves it to the end.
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
            // The loop returns right after the call, so no iterator is used if the handler changes
            // the list during the callback.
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

// Clears the shared flag first, so queued playback that holds a copy of it skips this view, then
// drops the view from the live list.
WKWebView::~WKWebView()
{
    *mAlive = false;
    std::lock_guard<std::mutex> hold(gLock);
    std::erase(gLive, this);
}

void WKWebView::LoadFileURL(const NString& url, const NString& readAccessPath, bool readAccessIsDirectory)
{
    // Every call is recorded, even for an address that is not a file address or a page that is
    // missing. The old page text is cleared, so a snapshot taken before playback uses the plain
    // fill.
    mLoads.push_back(Load{url, readAccessPath, readAccessIsDirectory});
    mPageText = NString();
    mPageScriptsStart = mScripts.size();
    if (!url.StartsWith("file://"))
        return;
    const NFile page(NString(url.GetStdString().substr(7)));
    if (!page.Exists() || page.IsDirectory())
        return;
    const NData data = page.GetData();
    const NString text(data, NStringEncoding::UTF8);
    // The lambda captures a copy of the flag alongside this, so it can check whether the view
    // still exists before touching it.
    const std::shared_ptr<bool> alive = mAlive;
    NRunLoop::AddToMainAsync(
        [this, alive, text]
        {
            if (*alive)
                PlayPageScript(text);
        });
}

void WKWebView::PlayPageScript(const NString& pageText)
{
    mPageText = pageText;
    // Only scripts evaluated from this point onwards enter the snapshot hash.
    mPageScriptsStart = mScripts.size();
    const std::shared_ptr<bool> alive = mAlive;
    const WKFrameInfo frame{true, "file", NString()};
    // Every step increments the identifier, even a step with an unknown verb, so identifiers
    // follow the position among "@bridge" lines.
    int64_t identifier = 0;
    for (const std::string& step : Steps(pageText))
    {
        size_t at = 0;
        const std::string verb = Word(step, at);
        const NString name(Word(step, at));
        std::string type = Word(step, at);
        if (type == "none")
            type.clear();
        identifier++;
        if (verb == "register")
            InjectScriptMessage("registerProperty", NArray{name, NString(type), NString("fn_") + name, identifier}, frame);
        else if (verb == "get")
            InjectScriptMessage("getPropertyValue", NArray{name, NString(type), identifier}, frame);
        else if (verb == "set")
        {
            // The rest of the line after the type, with leading spaces trimmed, is the value text,
            // so spaces inside the JSON are kept.
            while (at < step.size() && step[at] == ' ')
                at++;
            InjectScriptMessage("setPropertyValue", NArray{name, NString(type), NString(step.substr(at)), identifier},
                                frame);
        }
        else if (verb == "reset")
            InjectScriptMessage("resetPropertyList", NVariant(identifier), frame);
        // A step may end the page (a snapshot completes, a render is cancelled and the view deleted).
        if (!*alive)
            return;
    }
}

void WKWebView::TakeSnapshot(const WKSnapshotConfiguration& configuration, WKSnapshotCompletion completion)
{

    // Every request is recorded before its outcome is chosen.
    mSnapshots.push_back(configuration);
    NString error;
    {
        std::lock_guard<std::mutex> hold(gLock);
        // Copies the error under the lock, so a later SetSnapshotError does not change this
        // request.
        error = gSnapshotError;
    }
    std::shared_ptr<WKSnapshotImage> image;
    // Any other non-empty error gives a null image and passes the error through. "no bitmap" gives
    // an empty image and an empty error.
    if (error.IsEmpty() || error == "no bitmap")
    {
        image = std::make_shared<WKSnapshotImage>();
        if (error.IsEmpty() && configuration.snapshotWidth > 0 && configuration.rect.size.width > 0)
        {
            // The height follows the rect's aspect and is at least 1: a rect of 100 by 50 with
            // width 100 gives aspect 0.5 and a 100×50 image.
            const float aspect = configuration.rect.size.height / configuration.rect.size.width;
            image->width = uint32_t(configuration.snapshotWidth);
            image->height = uint32_t(std::max(1.0f, float(configuration.snapshotWidth) * aspect));
            if (mPageText.IsEmpty())
                image->pixels.assign(size_t(image->width) * image->height, 0xFF204080u);
            else
            {
                uint32_t hash = Mix(2166136261u, mPageText.GetStdString());
                // The hash includes only the scripts from mPageScriptsStart onwards.
                for (size_t i = mPageScriptsStart; i < mScripts.size(); i++)
                    hash = Mix(hash, mScripts[i].GetStdString());
                image->pixels.resize(size_t(image->width) * image->height);
                for (size_t i = 0; i < image->pixels.size(); i++)
                    image->pixels[i] = 0xFF000000u | ((hash + uint32_t(i) * 2654435761u) & 0x00FFFFFFu);
            }
        }
        error = NString();
    }
    // The completion never runs inside this call; the image, which may be null, and the error are
    // captured by value.
    NRunLoop::AddToMainAsync([completion, image, error] { completion(image, error); });
}

bool WKWebView::InjectScriptMessage(const NString& name, const NVariant& body, const WKFrameInfo& frame)
{
    const std::shared_ptr<WKUserContentController> controller = mConfiguration.userContentController;
    // A null controller makes delivery return false.
    return controller != nullptr && controller->Deliver(WKScriptMessage{name, body, frame});
}

WKNavigationActionPolicy WKWebView::InjectNavigation(const NString& url, bool targetIsMainFrame)
{
    // With no delegate, every navigation is allowed and recorded.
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
    // This count only grows, while GetLiveCount falls as views are destroyed.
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
