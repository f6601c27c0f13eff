/*
 * Subscribes the current player to an item or ends that subscription, using one path with either
 * PUT or DELETE.
 */
#include "RemoteStorage/CRemoteStorageSubscriptionResponder.h"

#include "User/VodirNetUser.h"

namespace
{
const char* const kPath = "/games/{game}/users/{user_id}/subscriptions/{file_id}";
}

CRemoteStorageSubscriptionResponder::CRemoteStorageSubscriptionResponder()
    : CVodirNetSimpleHttpResponder(kPath, kModuleURLStorage, kHTTPMethodPUT)
{
}

CRemoteStorageSubscriptionResponder::~CRemoteStorageSubscriptionResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CRemoteStorageSubscriptionResponder::SetSubscription(
    CVodirNetService* service, uint64_t fileId, bool subscribe)
{
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    // mAddress is rebuilt on each call because the HTTP method depends on `subscribe`; this also
    // replaces the placeholder values of the previous call.
    mAddress = CVodirNetURI(kPath, kModuleURLStorage, subscribe ? kHTTPMethodPUT : kHTTPMethodDELETE);
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    mAddress.SetUInt64("file_id", fileId);
    mClient->SetMessageBodyBuffer(NData());
    SetContentKind(3);
    Run(service);
    return GetCallback();
}
