#pragma once

#include "WebView/JSPushInterface.h"

#include "NMutex.h"

#include <set>

class WKWebViewJSInterface;

// Sends property changes to the page on the main thread, one send per property however often it changes
// before the send runs. Deletes itself after ShutdownPushInterface once no send is in flight.
class WebkitJSPushInterface : public JSInterface::JSPushInterface
{
  public:
    explicit WebkitJSPushInterface(WKWebViewJSInterface* owner) : mOwner(owner) {}
    ~WebkitJSPushInterface() override = default;

    // Any thread.
    void PushPropertyToJS(NString name) override;
    void ShutdownPushInterface() override;

  private:
    void Send(const NString& name);

    WKWebViewJSInterface* mOwner;
    NMutex mLock;
    std::set<NString> mPending;
    int mInFlight = 0;
    bool mShutDown = false;
};
