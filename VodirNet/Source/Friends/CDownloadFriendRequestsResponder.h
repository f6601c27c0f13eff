#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

// Downloads the friend requests other users sent to the player.
class CDownloadFriendRequestsResponder : public CVodirNetHttpResponder<FriendRequestsDownloaded_t>
{
  public:
    CDownloadFriendRequestsResponder();
    ~CDownloadFriendRequestsResponder() override;

    // Null while busy or not logged in.
    CVodirNetCallback<FriendRequestsDownloaded_t>* Download(CVodirNetService* service);

    // Reads a reply body; requests not addressed to `self` are dropped.
    void Parse(const NData& body, CVodirNetUserID self, FriendRequestsDownloaded_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, FriendRequestsDownloaded_t& result) override;
};
