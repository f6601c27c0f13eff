#pragma once

#include "Core/CVodirNetConfig.h"
#include "Service/CVodirNetCallback.h"
#include "Service/CVodirNetService.h"
#include "Types/VodirNetErr.h"

#include <functional>

// The facade the game starts and stops the online client with.
namespace VodirNetCore
{
// False for a refused configuration (nothing made); otherwise makes the eleven services once and starts the
// service thread. True also when the services exist already.
bool Init(const CVodirNetConfig& config);
// Runs the finished callbacks of type 0 on the calling thread.
void Update();
void Shutdown();
// Null without the core service.
const CVodirNetConfig* GetConfig();
} // namespace VodirNetCore

// The common steps of a module facade call: Unknown without the service; Busy when it could not start the
// request; otherwise the ref receives the callback (or, without a ref, the empty handler is bound at once).
template <typename TService, typename TResult>
VodirNetErr VodirNetCallFacade(CVodirNetCallbackRef<TResult>* ref,
                               const std::function<CVodirNetCallback<TResult>*(TService&)>& start)
{
    TService* service = CVodirNetService::Get<TService>();
    if (service == nullptr)
        return kKNetErr_Unknown;
    CVodirNetCallback<TResult>* callback = start(*service);
    if (ref != nullptr)
    {
        ref->SetCallback(callback);
        return callback == nullptr ? kKNetErr_Busy : kKNetErr_None;
    }
    if (callback == nullptr)
        return kKNetErr_Busy;
    CVodirNetCallback_base::BindEmpty(callback);
    return kKNetErr_None;
}
