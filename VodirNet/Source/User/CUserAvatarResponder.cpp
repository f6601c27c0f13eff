/*
 * Sets up three HTTP responders for per-user requests: an avatar download cached under the user's
 * avatar path, an upload of the local user's network endpoints, and a game-scoped request built
 * with SetUseLoginCode(true). Download and UpdateInfo refuse while busy, fill the URL's {user_id}
 * and any body, then run the request and return its callback.
 */
#include "User/CUserAvatarResponder.h"

#include "User/CVodirNetUser.h"
#include "User/VodirNetUser.h"

#include <vector>

CUserAvatarResponder::CUserAvatarResponder()
    : CVodirNetHttpResponder<VodirNetAvatarDownloaded_t>("/users/{user_id}/avatar.png", kModuleURLUserAccounts,
                                                         kHTTPMethodGET, true)
{
}

CUserAvatarResponder::~CUserAvatarResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetAvatarDownloaded_t>* CUserAvatarResponder::Download(CVodirNetService* service,
                                                                              const CVodirNetUserID& user)
{
    // Returns null for user id 0 or while a download runs, and nothing is changed then.
    if (IsBusy() || user.GetID() == 0)
        return nullptr;
    {
        // The id is kept under mStateLock so the handlers can report whose avatar finished, on
        // error as well as on success.
        StNMutex hold(mStateLock);
        mDownloadUserID = user.GetID();
    }
    mCache.SetDataFilename(CVodirNetUser::GetAvatarSubpath(user));
    mCache.SetCacheType(kVodirNetCacheAvatars);
    mAddress.SetUInt64("user_id", user.GetID());
    Run(service);
    return GetCallback();
}

void CUserAvatarResponder::OnSuccess(const MsgHTTPComplete&, VodirNetAvatarDownloaded_t& result)
{
    result.mError = kKNetErr_None;
    result.mUserID = CVodirNetUserID(mDownloadUserID);
}

void CUserAvatarResponder::OnGenericError(VodirNetAvatarDownloaded_t& result)
{
    result.mUserID = CVodirNetUserID(mDownloadUserID);
}

CHostInfoResponder::CHostInfoResponder()
    : CVodirNetSimpleHttpResponder("/users/{user_id}/endpoints", kModuleURLUserAccounts, kHTTPMethodPOST)
{
}

CHostInfoResponder::~CHostInfoResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CHostInfoResponder::UpdateInfo(CVodirNetService* service,
                                                                          const CVodirNetUserAddress& address)
{
    const CVodirNetUserID user = VodirNetUser::GetID();
    // Returns null when busy, when ShouldReconnect(false) refuses, when the address list kept no
    // valid endpoint, or when there is no HTTP client.
    if (IsBusy() || !ShouldReconnect(false) || !address.mValid || mClient == nullptr)
        return nullptr;

    mLogger.WriteLine("Sending host info: user=%s", user.ToString().GetUTF8());
    std::vector<NString> texts;
    for (const CVodirNetIPAddr& endpoint : address.mAddresses)
    {
        // Sized by kMaxTextSize, the longest text ToString writes including its terminator, so any
        // endpoint written with its port fits.
        char text[CVodirNetIPAddr::kMaxTextSize];
        endpoint.ToString(text, true);
        mLogger.WriteLine("Address: %s", text);
        texts.emplace_back(text);
    }
    // Each endpoint becomes one "address" entry of the form, in the order CVodirNetUserAddress
    // kept them.
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForStringList("address", texts, false));
    mAddress.SetUInt64("user_id", user.GetID());
    Run(service);
    return GetCallback();
}

CDeliveryResponder::CDeliveryResponder()
    : CVodirNetSimpleHttpResponder("/games/{game}/users/{user_id}/dlc", kModuleURLUserAccounts, kHTTPMethodPOST)
{
    SetUseLoginCode(true);
}

CDeliveryResponder::~CDeliveryResponder()
{
    Shutdown();
}
