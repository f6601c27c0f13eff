/*
 * Sends the player's vote on one item as a POST to the storage module, filling the user id and
 * file id into the address template and sending the vote's number as text in the body.
 */
#include "RemoteStorage/CRemoteStorageVoteResponder.h"

#include "User/VodirNetUser.h"

#include <string>

CRemoteStorageVoteResponder::CRemoteStorageVoteResponder()
    : CVodirNetSimpleHttpResponder("/games/{game}/users/{user_id}/votes/{file_id}", kModuleURLStorage,
                                   kHTTPMethodPOST)
{
}

CRemoteStorageVoteResponder::~CRemoteStorageVoteResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CRemoteStorageVoteResponder::SetVote(CVodirNetService* service,
                                                                                 uint64_t fileId, VodirNetVote vote)
{
    // Gives null when there is no client, when a request is already running, or when
    // ShouldReconnect(false) refuses a new attempt.
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    mAddress.SetUInt64("file_id", fileId);
    // The body is the vote as decimal text; for example, a vote value of 1 is sent as the single
    // character "1".
    const std::string body = std::to_string(vote);
    mClient->SetMessageBodyBuffer(NData(body.size(), body.data()));
    SetContentKind(2);
    Run(service);
    return GetCallback();
}
