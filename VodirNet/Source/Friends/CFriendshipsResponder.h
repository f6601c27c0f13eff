#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

#include <vector>

// Downloads the player's friend list with each friend's profile.
class CFriendshipsResponder : public CVodirNetHttpResponder<VodirNetFriendshipsDownloaded_t>
{
  public:
    CFriendshipsResponder();
    ~CFriendshipsResponder() override;

    // Null while busy, not logged in or too soon after a failed reply.
    CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* GetFriends(CVodirNetService* service, CVodirNetUserID user);
    // The profiles of the last reply, in reply order.
    const std::vector<CVodirNetUserProfile>& GetProfiles() const { return mProfiles; }

    // Reads a reply body into the profiles and the record.
    void Parse(const NData& body, uint32_t status, VodirNetFriendshipsDownloaded_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetFriendshipsDownloaded_t& result) override;

  private:
    std::vector<CVodirNetUserProfile> mProfiles;
};
