/*
 * Routes every open request through the main run loop to one process-wide handler, which is read
 * under a lock only when the request is delivered, so SetURLHandler may be called from any thread.
 * A request that arrives while no handler is set is dropped.
 */
#include "System/CVodirWorkspace.h"

#include "NRunLoop.h"

#include <mutex>

namespace
{
std::mutex gWorkspaceLock;
CVodirWorkspace::URLHandler gHandler;

// Copies the handler under the lock and calls it after the lock is released, so a handler that
// calls SetURLHandler does not block on this non-recursive mutex.
void Deliver(const NString& url)
{
    CVodirWorkspace::URLHandler handler;
    {
        std::lock_guard<std::mutex> hold(gWorkspaceLock);
        handler = gHandler;
    }
    if (handler)
        handler(url);
}
} // namespace

CVodirWorkspace& CVodirWorkspace::Get()
{
    static CVodirWorkspace workspace;
    return workspace;
}

void CVodirWorkspace::SetURLHandler(const URLHandler& handler)
{
    std::lock_guard<std::mutex> hold(gWorkspaceLock);
    gHandler = handler;
}

void CVodirWorkspace::OpenURL(const NString& url)
{
    // The URL is captured by value because the caller's string may be gone by the time the main
    // loop runs the delivery.
    NRunLoop::AddToMainAsync([url] { Deliver(url); });
}

void CVodirWorkspace::Open(const NString& text)
{
    if (text.Contains("://") || text.StartsWith("mailto:"))
        OpenURL(text);
    else
        OpenURL(NString("http://") + text);
}

void CVodirWorkspace::Open(const NFile& file)
{
    NString path = file.GetPath();
    path.Replace(" ", "%20");
    OpenURL(NString("file://") + path);
}

void CVodirWorkspace::OpenPreferences(const NString&)
{
    NRunLoop::AddToMainAsync([] { Deliver(kSettingsURL); });
}
