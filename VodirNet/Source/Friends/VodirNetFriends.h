#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Service/CVodirNetCallback.h"

#include "NListener.h"
#include "NString.h"

#include <vector>

// The public face of the friends module, safe to call from any thread. Without the service the requests
// answer kKNetErr_Unknown and the queries neutral values. A request that starts nothing answers kKNetErr_Busy
// and sets the ref's callback to null; without a ref the empty handler is bound.
namespace VodirNetFriends
{
VodirNetUserIDSet GetFriends();
VodirNetUserIDSet GetBlocks();
void SetBlock(CVodirNetUserID user, bool block);
bool GetFriendsDownloaded();
bool IsFriend(CVodirNetUserID user);
void RequestProfileDownload(CVodirNetUserID user);
// The own profile comes from the user service; others from the profile cache. `profile` may be null.
bool GetProfile(CVodirNetUserID user, CVodirNetUserProfile* profile);
bool GetLocalizedGameName(const NString& game, ISOLanguage language, NString& name);
VodirNetErr SendFriendRequest(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user);
VodirNetErr SendFriendRequest(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, const NString& text);
VodirNetErr RemoveFriend(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user);
std::vector<VodirNetFriendRequestReceived_t> GetPendingFriendRequests();
VodirNetErr AcceptFriendRequest(CVodirNetUserID sender);
VodirNetErr RejectFriendRequest(CVodirNetUserID sender);
void AddFriendsListener(NListener* listener);
void RemoveFriendsListener(NListener* listener);
} // namespace VodirNetFriends
