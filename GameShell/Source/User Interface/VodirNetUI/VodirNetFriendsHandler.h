#pragma once

#include "WebView/JSPropertyHandler.h"

#include "Friends/VodirNetFriendsMessages.h"
#include "User/CVodirNetUserProfile.h"

#include "NListener.h"
#include "NMutex.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The overlay's friends panel: the sorted friend list, blocks, changed profiles, the add and remove
// confirmation dialog, the add-friend panel and notifications of friend requests and chat invites.
class VodirNetFriendsHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    // Away, busy, online, offline; by nickname without regard to case within each; by user id last, so that
    // friends with equal names (or no cached profile) stay apart.
    struct ProfileSort
    {
        bool operator()(const CVodirNetUserProfile& a, const CVodirNetUserProfile& b) const;
    };
    using ProfileSet = std::set<CVodirNetUserProfile, ProfileSort>;

    VodirNetFriendsHandler();
    ~VodirNetFriendsHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;
    void DoMessage(NBroadcastMsg code, const void* value) override;

    void UpdateFriendsListInOverlay();
    void UpdateBlocksInOverlay();
    void UpdateFriendInfo(const CVodirNetUserProfile& profile, int32_t change);
    void ShowConfirmationDialog(CVodirNetUserID user, bool add);
    void UpdateDialogProperties();
    void HandleNewFriendRequest(const VodirNetFriendRequestReceived_t& request);
    void DisplayInitialFriendRequests();

  private:
    void Push(const NString& name);
    void DialogResponse(const NString& answer);
    void AddFriendByNickname(const NString& nickname);
    NArray MakeEntry(const CVodirNetUserProfile& profile, const CVodirNetUserProfile& self) const;

    static NMutex sMutex;

    ProfileSet mFriends;
    ProfileSet mChangedFriends;
    std::set<CVodirNetUserID> mBlocks;
    std::atomic<bool> mFriendsDownloaded{false};
    // Guards the dialog, the add-friend panel and the announced requests.
    std::recursive_mutex mStateLock;
    std::vector<CVodirNetUserID> mNotifiedRequests;
    CVodirNetUserID mDialogTarget;
    bool mDialogAdd = false;
    int mDialogState = 4;
    NString mDialogTitle;
    NString mDialogContent;
    NString mAddFriendNickname;
    int mAddFriendStatus = 4;
    int mAddFriendDetail = 0;
    std::shared_ptr<VodirNetFriendsHandler*> mSelf;
};
