/*
 * Binds each run of a request to one typed result delivered through a trigger. The base's Run
 * calls OnStart, which makes a fresh trigger from the service, hands it the request dictionary and
 * records its callback. The outcome handlers then fill mResult under mStateLock, and OnEnd fires
 * the trigger and resets the state. Subclasses supply OnSuccess; the error handlers map the reply
 * or status to mError, log it, and call OnGenericError. CVodirNetSimpleHttpResponder reports
 * success for every reply routed to OnSuccess.
 */
#pragma once

#include "Http/CVodirNetHTTPUtil.h"
#include "Http/CVodirNetHttpResponder_Base.h"
#include "Service/CVodirNetService.h"
#include "Types/VodirNetMessages.h"

#include "NDictionary.h"
#include "NMutex.h"
#include "NVariant.h"

// A request whose result record T reaches its caller through a trigger: each run fires exactly one result.
template <typename T> class CVodirNetHttpResponder : public CVodirNetHttpResponder_Base
{
  public:
    CVodirNetHttpResponder(const NString& pathTemplate, ModuleURL_t module, HTTPMethod method, bool useCache)
        : CVodirNetHttpResponder_Base(pathTemplate, module, method, useCache)
    {
        mResult.mError = kKNetErr_Unknown;
        // The request dictionary, which OnStart hands to each run's trigger, carries this object
        // under "self_key".
        mRequest.SetValue("self_key", NVariant(static_cast<CVodirNetHttpResponder_Base*>(this)));
    }
    ~CVodirNetHttpResponder() override
    {
        // The handlers below must not run on the transfer thread while this object goes.
        RemoveFromBroadcasters();
    }

    bool IsBusy() const override
    {
        StNMutex hold(mStateLock);
        // mPending covers the moment between the client going idle and OnEnd firing the result.
        return CVodirNetHttpResponder_Base::IsBusy() || mPending;
    }

    // The callback of the latest run, for its caller to bind. It stays valid until bound, also when the
    // reply came back before the caller asked for it.
    CVodirNetCallback<T>* GetCallback() const
    {
        StNMutex hold(mStateLock);
        return mStartedCallback;
    }
    const NDictionary& GetRequest() const { return mRequest; }
    NDictionary& GetRequest() { return mRequest; }

  protected:
    void OnStart(CVodirNetService* service) override
    {
        StNMutex hold(mStateLock);
        mPending = true;
        // Each run gets a fresh result, with mError Unknown until a handler sets it, so nothing
        // from the last run leaks into this one.
        mResult = T();
        mResult.mError = kKNetErr_Unknown;
        // Without a service, the run still gets a default-constructed trigger.
        mTrigger = service != nullptr ? service->template CreateTrigger<T>() : CVodirNetTrigger();
        mTrigger.SetRequest(mRequest);
        mStartedCallback = mTrigger.template GetCallback<T>();
    }

    void OnEnd() override
    {
        StNMutex hold(mStateLock);
        // Both a completion and Shutdown can end a run, and the flag makes only the first of them
        // fire the trigger. A run ended by Shutdown fires whatever mError holds by then, Unknown
        // if no handler set it.
        if (!mPending)
            return;
        CVodirNetService::TriggerCallback<T>(mTrigger, mResult);
        mTrigger = CVodirNetTrigger();
        mResult = T();
        mResult.mError = kKNetErr_Unknown;
        mPending = false;
    }

    void OnReceiveData_Base(const MsgHTTPReceiveData&) override {}
    void OnReceiveHeaders_Base(const MsgHTTPReceiveHeader&) override {}
    // The result is shared with Shutdown, which may end the run from the owner's thread.
    void OnSuccess_Base(const MsgHTTPComplete& reply) override
    {
        StNMutex hold(mStateLock);
        OnSuccess(reply, mResult);
        // A subclass that finds the body unusable sets this error, and the base is then told that
        // the reply could not be read.
        if (mResult.mError == kKNetErr_HTTPInvalidResponse)
            MarkReplyUnreadable();
    }
    void OnClientError_Base(const MsgHTTPComplete& reply) override
    {
        StNMutex hold(mStateLock);
        OnClientError(reply, mResult);
    }
    void OnServerError_Base(const MsgHTTPComplete& reply) override
    {
        StNMutex hold(mStateLock);
        OnServerError(reply, mResult);
    }
    void OnUnknownError_Base(const MsgHTTPComplete& reply) override
    {
        StNMutex hold(mStateLock);
        OnUnknownError(reply, mResult);
    }
    void OnDisconnect_Base(const MsgHTTPStatus& status) override
    {
        StNMutex hold(mStateLock);
        OnDisconnect(status, mResult);
    }
    void OnCancelled_Base(const MsgHTTPStatus& status) override
    {
        StNMutex hold(mStateLock);
        OnCancelled(status, mResult);
    }

    virtual void OnSuccess(const MsgHTTPComplete& reply, T& result) = 0;
    virtual void OnClientError(const MsgHTTPComplete& reply, T& result)
    {
        result.mError = CVodirNetHTTPUtil::GetError(reply);
        mLogger.WriteLine("Request failed (%u): invalid request", reply.statusCode);
        OnGenericError(result);
    }
    virtual void OnServerError(const MsgHTTPComplete& reply, T& result)
    {
        result.mError = CVodirNetHTTPUtil::GetError(reply);
        mLogger.WriteLine("Request failed (%u): server error", reply.statusCode);
        OnGenericError(result);
    }
    virtual void OnUnknownError(const MsgHTTPComplete& reply, T& result)
    {
        result.mError = CVodirNetHTTPUtil::GetError(reply);
        mLogger.WriteLine("Request failed (%u): unknown status code", reply.statusCode);
        OnGenericError(result);
    }
    virtual void OnDisconnect(const MsgHTTPStatus& status, T& result)
    {
        result.mError = CVodirNetHTTPUtil::GetError(status);
        mLogger.WriteLine("Communication error with the server: %u - %u", status.status, status.failure);
        OnGenericError(result);
    }
    virtual void OnCancelled(const MsgHTTPStatus& status, T& result)
    {
        result.mError = CVodirNetHTTPUtil::GetError(status);
        mLogger.WriteLine("Request cancelled");
        OnGenericError(result);
    }
    // Runs after mError was set and the failure logged; by default it adds nothing.
    virtual void OnGenericError(T&) {}

    T mResult;
    CVodirNetTrigger mTrigger;
    NDictionary mRequest;
    bool mPending = false;
    CVodirNetCallback<T>* mStartedCallback = nullptr; // owned by the trigger's state
    // Guards mResult, mTrigger, mPending and mStartedCallback, which both the transfer thread's
    // handlers and the owner's Shutdown touch.
    mutable NMutex mStateLock{CVodirNetService::kLockSpinCount};
};

// A request whose only result is success or failure.
class CVodirNetSimpleHttpResponder : public CVodirNetHttpResponder<VodirNetCallSucceeded_t>
{
  public:
    CVodirNetSimpleHttpResponder(const NString& pathTemplate, ModuleURL_t module, HTTPMethod method)
        : CVodirNetHttpResponder<VodirNetCallSucceeded_t>(pathTemplate, module, method, true)
    {
    }

  protected:
    void OnSuccess(const MsgHTTPComplete&, VodirNetCallSucceeded_t& result) override
    {
        // Every reply routed here counts as success, a 304 included, and its body is not looked
        // at.
        result.mError = kKNetErr_None;
        mLogger.WriteLine("Success");
    }
};
