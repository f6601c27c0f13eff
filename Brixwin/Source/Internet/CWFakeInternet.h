#pragma once

#include "Network/CClientHTTP.h"

#include <NString.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The process-wide hook every internet fetch goes through: a URL and method registered here is answered by
// its handler instead of the network.
class CWFakeInternet
{
  public:
    using Handler = std::function<void(const std::shared_ptr<CClientHTTP>& client, bool async)>;

    struct Entry
    {
        NString url;
        HTTPMethod method = kHTTPMethodGET;
        Handler handler;
        bool async = false;
    };

    static std::vector<Entry> sCurrent; // guarded by sLock
    static std::mutex sLock;

    static int GetURLSync(const std::shared_ptr<CClientHTTP>& client, const NString& url, NData* body,
                          MsgHTTPComplete* complete, HTTPMethod method, CClientHTTP::Cancellable* cancellable);
    static int GetURLAsync(const std::shared_ptr<CClientHTTP>& client, const NString& url, HTTPMethod method);

  private:
    static Handler FindHandler(const NString& url, HTTPMethod method);
};
