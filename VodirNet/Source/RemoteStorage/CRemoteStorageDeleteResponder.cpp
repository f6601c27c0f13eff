/*
 * Sends a DELETE for one item by filling the {file_id} placeholder of its path and starting the
 * shared request machinery. The caller gets the callback to wait on, or null when the request
 * cannot start now.
 */
#include "RemoteStorage/CRemoteStorageDeleteResponder.h"

CRemoteStorageDeleteResponder::CRemoteStorageDeleteResponder()
    : CVodirNetSimpleHttpResponder("/files/{file_id}", kModuleURLStorage, kHTTPMethodDELETE)
{
}

CRemoteStorageDeleteResponder::~CRemoteStorageDeleteResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CRemoteStorageDeleteResponder::DeleteItem(CVodirNetService* service,
                                                                                      uint64_t fileId)
{
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    // The id replaces the {file_id} placeholder in the path given to the base class.
    mAddress.SetUInt64("file_id", fileId);
    mClient->SetMessageBodyBuffer(NData());
    SetContentKind(3);
    Run(service);
    return GetCallback();
}
