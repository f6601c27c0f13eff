/*
 * Forwards each VodirNetFriends call to the CVodirNetFriends service, looked up once per call
 * through Service() and held in a local, so nothing is cached between calls. Queries return the
 * service's answer or a neutral value. The three callback requests pass the service's callback
 * pointer through Hand, which either gives it to the caller's ref or binds the empty handler.
 * GetProfile answers for the player's own id from VodirNetUser before the service is consulted at
 * all.
 */
#include "Friends/VodirNetFriends.h"

#include "Friends/CVodirNetFriends.h"
#include "User/VodirNetUser.h"

namespace
{
// Looked up again on every call; each caller checks the pointer for null before using it.
CVodirNetFriends* Service()
{
    return CVodirNetService::Get<CVodirNetFriends>();
}

// The ref always receives the callback, even a null one, so a ref from a request that started
// nothing ends up holding null.
template <typename T> VodirNetErr Hand(CVodirNetCallbackRef<T>* ref, CVodirNetCallback<T>* callback)
{
    if (ref != nullptr)
        ref->SetCallback(callback);
    else if (callback != nullptr)
        CVodirNetCallback_base::BindEmpty(callback);
    // The result depends only on the callback, not on the ref. With no ref and a non-null
    // callback, the callback is bound empty and the result is kKNetErr_None; with a null callback
    // the result is kKNetErr_Busy either way.
    return callback != nullptr ? kKNetErr_None : kKNetErr_Busy;
}
} // namespace

namespace VodirNetFriends
{
VodirNetUserIDSet GetFriends()
{
    CVodirNetFriends* service = Service();
    // The set is returned by value, so the caller's copy does not follow later changes in the
    // service.
    return service != nullptr ? service->GetFriends() : VodirNetUserIDSet();
}

VodirNetUserIDSet GetBlocks()
{
    CVodirNetFriends* service = Service();
    return service != nullptr ? service->GetBlocks() : VodirNetUserIDSet();
}

void SetBlock(CVodirNetUserID user, bool block)
{
    // Without the service the block change is silently dropped, and no result message follows.
    if (CVodirNetFriends* service = Service())
        service->SetBlock(user, block);
}

bool GetFriendsDownloaded()
{
    CVodirNetFriends* service = Service();
    return service != nullptr && service->GetFriendsDownloaded();
}

bool IsFriend(CVodirNetUserID user)
{
    CVodirNetFriends* service = Service();
    return service != nullptr && service->IsFriend(user);
}

void RequestProfileDownload(CVodirNetUserID user)
{
    if (CVodirNetFriends* service = Service())
        service->RequestProfileDownload(user);
}

bool GetProfile(CVodirNetUserID user, CVodirNetUserProfile* profile)
{
    // An id of 0 never takes the own-profile path, even if VodirNetUser::GetID() is also 0; it
    // falls through to the cache lookup.
    if (user.GetID() != 0 && user == VodirNetUser::GetID())
    {
        // With a null profile the call still reports true, so it can serve as an existence check.
        if (profile != nullptr)
            *profile = VodirNetUser::GetProfile();
        return true;
    }
    CVodirNetFriends* service = Service();
    if (service == nullptr)
        return false;
    // The cache answers with an empty optional when it holds nothing for the user; `profile` is
    // left untouched then.
    const std::optional<CVodirNetUserProfile> cached = service->GetProfile(user);
    if (!cached)
        return false;
    if (profile != nullptr)
        *profile = *cached;
    return true;
}

bool GetLocalizedGameName(const NString& game, ISOLanguage language, NString& name)
{
    CVodirNetFriends* service = Service();
    // `name` is written only by the service; without one it keeps whatever the caller put there.
    return service != nullptr && service->GetLocalizedGameName(game, language, name);
}

VodirNetErr SendFriendRequest(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user)
{
    CVodirNetFriends* service = Service();
    if (service == nullptr)
        return kKNetErr_Unknown;
    // Whatever the service returns, including null, goes straight into Hand.
    return Hand(ref, service->SendFriendRequest(user));
}

VodirNetErr SendFriendRequest(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, const NString& text)
{
    CVodirNetFriends* service = Service();
    if (service == nullptr)
        return kKNetErr_Unknown;
    return Hand(ref, service->SendFriendRequest(text));
}

VodirNetErr RemoveFriend(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user)
{
    CVodirNetFriends* service = Service();
    if (service == nullptr)
        return kKNetErr_Unknown;
    return Hand(ref, service->RemoveFriend(user));
}

std::vector<VodirNetFriendRequestReceived_t> GetPendingFriendRequests()
{
    CVodirNetFriends* service = Service();
    return service != nullptr ? service->GetPendingFriendRequests() : std::vector<VodirNetFriendRequestReceived_t>();
}

VodirNetErr AcceptFriendRequest(CVodirNetUserID sender)
{
    CVodirNetFriends* service = Service();
    // Accept and reject take no callback; the service's own error code is passed back unchanged.
    return service != nullptr ? service->AcceptFriendRequest(sender) : kKNetErr_Unknown;
}

VodirNetErr RejectFriendRequest(CVodirNetUserID sender)
{
    CVodirNetFriends* service = Service();
    return service != nullptr ? service->RejectFriendRequest(sender) : kKNetErr_Unknown;
}

void AddFriendsListener(NListener* listener)
{
    // Without the service the listener is not registered, so a later RemoveFriendsListener has
    // nothing to undo.
    if (CVodirNetFriends* service = Service())
        service->AddListener(listener);
}

void RemoveFriendsListener(NListener* listener)
{
    if (CVodirNetFriends* service = Service())
        service->RemoveListener(listener);
}
} // namespace VodirNetFriends
