#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "RemoteStorage/VodirNetRemoteItemDetails.h"

// Sets the player's vote on an item; the body is the vote as text.
class CRemoteStorageVoteResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CRemoteStorageVoteResponder();
    ~CRemoteStorageVoteResponder() override;

    // Null while the request is busy or waiting out its retry delay.
    CVodirNetCallback<VodirNetCallSucceeded_t>* SetVote(CVodirNetService* service, uint64_t fileId,
                                                        VodirNetVote vote);
};
