/*
 * Sends each HTTP fetch either to a registered fake handler or to the client's own network call.
 * When some entry matches both the URL and the method, its handler runs with the client and a flag
 * saying whether the call was asynchronous, and the call returns 0. Otherwise the client's own
 * synchronous or asynchronous fetch runs.
 */
#include "Internet/CWFakeInternet.h"

std::vector<CWFakeInternet::Entry> CWFakeInternet::sCurrent;
std::mutex CWFakeInternet::sLock;

// Scans the entries in order while holding sLock. The first entry matching both URL and method
// wins, so a later duplicate is never reached. The handler is returned by value, so the caller
// runs its copy after the lock has been released.
CWFakeInternet::Handler CWFakeInternet::FindHandler(const NString& url, HTTPMethod method)
{
    std::lock_guard hold(sLock);
    for (const Entry& entry : sCurrent)
        if (entry.url == url && entry.method == method)
            return entry.handler;
    return nullptr;
}

int CWFakeInternet::GetURLSync(const std::shared_ptr<CClientHTTP>& client, const NString& url, NData* body,
                               MsgHTTPComplete* complete, HTTPMethod method, CClientHTTP::Cancellable* cancellable)
{
    // A handler gets only the client and the false flag. The body, completion and cancellable
    // pointers are not handed to it.
    if (Handler handler = FindHandler(url, method))
    {
        handler(client, false);
        return 0;
    }
    return client->GetURLSync(url, body, complete, method, cancellable);
}

int CWFakeInternet::GetURLAsync(const std::shared_ptr<CClientHTTP>& client, const NString& url, HTTPMethod method)
{
    if (Handler handler = FindHandler(url, method))
    {
        handler(client, true);
        return 0;
    }
    return client->GetURLAsync(url, method);
}
