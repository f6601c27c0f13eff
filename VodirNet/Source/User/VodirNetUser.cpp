/*
 * Looks up the CVodirNetUser service on every call and forwards to it. Deliver hands each
 * request's callback to the caller's ref, or binds an empty handler when there is no ref, and
 * reports any null callback as kKNetErr_Busy. GetProfile builds the own user's profile from the
 * service, or a local one from the system user name when not logged in.
 */
#include "User/VodirNetUser.h"

#include "Core/CVodirNetCore.h"
#include "User/CVodirNetUser.h"

#include "System/CVodirSystemUtilities.h"

namespace
{
// Busy stands for any null callback whatever the reason, for example RefreshToken called while an
// access token is held.
template <typename T> VodirNetErr Deliver(CVodirNetCallbackRef<T>* ref, CVodirNetCallback<T>* callback)
{
    if (ref == nullptr)
    {
        // Without a ref, a started request still gets a handler, so its result has a receiver.
        if (callback != nullptr)
            CVodirNetCallback_base::BindEmpty(callback);
    }
    else
        ref->SetCallback(callback);
    return callback != nullptr ? kKNetErr_None : kKNetErr_Busy;
}
} // namespace

namespace VodirNetUser
{
VodirNetErr Login(CVodirNetCallbackRef<VodirNetLogin_t>* ref, NString username, NString password, bool offline,
                  const VodirNetDelivery_t& delivery)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->Login(username, password, offline, delivery));
}

VodirNetErr LoginThirdParty(CVodirNetCallbackRef<VodirNetLogin_t>* ref, bool offline,
                            const VodirNetDelivery_t& delivery)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->LoginThirdParty(offline, delivery));
}

VodirNetErr RefreshToken(CVodirNetCallbackRef<VodirNetLogin_t>* ref, const VodirNetDelivery_t& delivery)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->RefreshToken(delivery));
}

VodirNetErr AttemptToReconnect(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->AttemptToReconnect());
}

VodirNetErr Logout(CVodirNetCallbackRef<VodirNetLogout_t>* ref, bool unused)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->Logout(unused));
}

VodirNetErr Revoke(CVodirNetCallbackRef<VodirNetTokenRevoked_t>* ref, const NString& token)
{
    CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return kKNetErr_Unknown;
    return Deliver(ref, user->Revoke(token));
}

bool IsLoggedIn()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user != nullptr && user->IsLoggedIn();
}

bool IsOffline()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user != nullptr && user->IsOffline();
}

CVodirNetUserID GetID()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user != nullptr ? user->GetID() : CVodirNetUserID();
}

NString GetToken()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user != nullptr ? user->GetToken() : NString();
}

CVodirNetUserProfile GetProfile()
{
    CVodirNetUserProfile profile;
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    // Logged in means an access token; a session holding only a refresh token gets the local
    // profile.
    if (user != nullptr && user->IsLoggedIn())
    {
        profile.mUserID = user->GetID();
        profile.mNickname = user->GetNickname();
        profile.mAvailability = kVodirNetAvailabilityOnline;
        // The game field is the core's login code, left empty without the core.
        if (const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>())
            profile.mGame = core->GetLoginCode();
    }
    else
        profile.mNickname = CVodirSystemUtilities::GetUserID(kKUserIDShortName);
    return profile;
}

void AddListener(NListener* listener)
{
    // Without the service, the listener is silently not added, and RemoveListener likewise does
    // nothing.
    if (CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>())
        user->AddListener(listener);
}

void RemoveListener(NListener* listener)
{
    if (CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>())
        user->RemoveListener(listener);
}
} // namespace VodirNetUser
