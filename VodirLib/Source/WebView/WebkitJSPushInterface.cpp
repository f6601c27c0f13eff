/*
 * Coalesces pushes for each property name into one main-thread send, and counts the queued sends
 * so that ShutdownPushInterface can put off deleting the object until the last of them has run.
 */
#include "WebView/WebkitJSPushInterface.h"

#include "WebView/JSPropertyTypes.h"
#include "WebView/WKWebViewJSInterface.h"

#include "NRunLoop.h"

void WebkitJSPushInterface::PushPropertyToJS(NString name)
{
    {
        StNMutex hold(mLock);
        // A name already waiting in the queue needs no second send.
        if (!mPending.insert(name).second)
            return; // the queued send reads the value when it runs
        mInFlight++;
    }
    // The lambda captures this, which is why mInFlight keeps the object alive until each queued
    // send has run.
    NRunLoop::AddToMainAsync([this, name] { Send(name); });
}

void WebkitJSPushInterface::Send(const NString& name)
{
    bool shutDown;
    {
        StNMutex hold(mLock);
        // The name is erased before sending, so a change made during the send queues a fresh one.
        mPending.erase(name);
        shutDown = mShutDown;
    }
    if (!shutDown && mOwner != nullptr)
        mOwner->SendJSValueOfProperty(name, JSInterface::kTypePatternAny);
    bool last;
    {
        StNMutex hold(mLock);
        mInFlight--;
        // Only the final send that runs after shutdown deletes the object.
        last = mInFlight == 0 && mShutDown;
    }
    if (last)
        delete this;
}

void WebkitJSPushInterface::ShutdownPushInterface()
{
    bool idle;
    {
        StNMutex hold(mLock);
        mShutDown = true;
        idle = mInFlight == 0;
    }
    if (idle)
        delete this;
}
