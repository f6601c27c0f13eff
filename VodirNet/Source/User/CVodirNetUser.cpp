/*
 * Keeps the online client's session and drives two timed loops from Update. Logins arriving
 * through DoMessage fill the session fields under mSessionLock; logouts clear them and raise
 * mSessionCount, so a token refresh started earlier is dropped when it returns. Update turns a
 * token marked invalid into a revoked event and a disconnection. Then, while an access token is
 * held and the core allows peer-to-peer, it steps mEndpointState under mEndpointLock: 0 pauses
 * then starts a STUN probe, 1 awaits it, 2 holds an address to publish, 3 awaits the publish, 4 is
 * published. While disconnected, Update also retries a reconnection probe every 10 on Now()'s
 * clock.
 */
#include "User/CVodirNetUser.h"

#include "Chat/CVodirNetChat.h"
#include "Core/CVodirNetCore.h"
#include "Friends/CVodirNetFriends.h"
#include "Sockets/CVodirNetSockets.h"
#include "User/CLoginResponder.h"
#include "User/CLogoutResponder.h"
#include "User/CUserAvatarResponder.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Network/CInternetUtilities.h"

namespace
{
double Now()
{
    return CVodirNetHttpResponder_Base::Now();
}
} // namespace

CVodirNetUser::CVodirNetUser()
{
    CInternetUtilities::StartIsInternetAvailableAsync();
}

CVodirNetUser::~CVodirNetUser()
{
    CInternetUtilities::StopIsInternetAvailableAsysnc();
    PreShutdown();
}

void CVodirNetUser::PostInit()
{
    // Until this runs, Login and RefreshToken return null and Update publishes no endpoint.
    mLoginResponder = std::make_unique<CLoginResponder>();
    mLoginResponder->Init("user/login.txt");
    mLogoutResponder = std::make_unique<CLogoutResponder>();
    mLogoutResponder->Init("user/logout.txt");
    mDeliveryResponder = std::make_unique<CDeliveryResponder>();
    mDeliveryResponder->Init("user/delivery.txt");
    mHostInfoResponder = std::make_unique<CHostInfoResponder>();
    mHostInfoResponder->Init("user/hostinfo.txt");
}

void CVodirNetUser::PreShutdown()
{
    mLoginResponder.reset();
    mLogoutResponder.reset();
    mDeliveryResponder.reset();
    mHostInfoResponder.reset();
    mResponders.DeleteAll();
}

void CVodirNetUser::DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    if (code == kVodirNetMsgLogin)
    {
        if (const auto* login = payload.GetValue<VodirNetLogin_t>())
            OnLogin(*login);
    }
    else if (code == kVodirNetMsgLogout)
    {
        const auto* logout = payload.GetValue<VodirNetLogout_t>();
        if (logout == nullptr)
            return;
        {
            // A refused token may have been dropped while its own logout was under way (a 401 on any request):
            // the logout still ends the session.
            StNMutex hold(mSessionLock);
            // Example: Logout stored token A here, then a 401 made Update clear mToken; the result
            // carrying A no longer equals mToken but matches here, so the session still ends.
            const bool ownLogout = mLogoutToken.IsNotEmpty() && logout->mToken == mLogoutToken;
            if (ownLogout)
                mLogoutToken.Clear();
            // Any other token, such as one revoked through Revoke, leaves the session alone; the
            // result Logout triggers for an already dropped token carries an empty token and
            // passes while mToken is still empty.
            if (!ownLogout && logout->mToken != mToken)
                return;
        }
        // Fields are cleared before forwarding, so services handling the message already see no
        // token.
        OnLogout();
        ForwardMessage(code, payload, NDictionary());
    }
    else if (code == kVodirNetMsgCallSucceeded)
    {
        mResponders.Remove(request);
    }
    else if (code == kVodirNetMsgInternal)
    {
        // Only the own user's nickname, and never an empty one.
        const auto* renamed = payload.GetValue<NicknameUpdated_t>();
        if (renamed == nullptr || renamed->mError != kKNetErr_None || renamed->mNickname.IsEmpty())
            return;
        StNMutex hold(mSessionLock);
        if (renamed->mUserID.GetID() == mUserID.GetID())
            mNickname = renamed->mNickname;
    }
}

void CVodirNetUser::OnLogin(const VodirNetLogin_t& login)
{
    bool stale = false;
    {
        // A refresh of a session that was logged out while it ran must not log it in again.
        StNMutex hold(mSessionLock);
        // Example: RefreshToken starts at mSessionCount 3 and records 3; a logout raises the count
        // to 4, so this result is stale. Every login result clears the pending flag.
        stale = mRefreshPending && mRefreshSession != mSessionCount;
        mRefreshPending = false;
    }
    if (stale)
    {
        // The stale token is revoked and its result ignored; that result does not match the
        // current session's tokens, so it does not end that session. With the responder busy, the
        // token is only dropped.
        if (login.mToken.IsNotEmpty() && mLogoutResponder != nullptr && !mLogoutResponder->IsBusy())
            CVodirNetCallback_base::BindEmpty(mLogoutResponder->RunLogout(this, login.mToken));
        return;
    }
    {
        StNMutex hold(mSessionLock);
        // A new session is not ended by the result of an earlier one's logout.
        if (login.mToken.IsNotEmpty())
            mLogoutToken.Clear();
        // Fields are taken even from a failed login; the error only sets mTokenInvalid below,
        // which Update turns into a revoked event and a disconnection on its next pass.
        mNickname = login.mNickname;
        mUserID.SetID(login.mUserID.GetID());
        mToken = login.mToken;
        mRefreshToken = login.mRefreshToken;
        mScope = login.mScope;
        mCountry = login.mCountry;
        mServerTime = login.mServerTime;
        mServerTimeOffset = login.mServerTimeOffset;
    }
    const NVariant value(login);
    ForwardMessage(kVodirNetMsgLogin, value, NDictionary());
    QueueExternalEvent(kVodirNetMsgLogin, value);
    // Success forces the reconnected event and an endpoint restart even when no disconnection was
    // recorded; mDisconnected starts true, so the first successful login clears it.
    if (login.mError != kKNetErr_None)
    {
        StNMutex hold(mSessionLock);
        mTokenInvalid = true;
    }
    else
        NotifyReconnect(true);
}

void CVodirNetUser::OnLogout()
{
    {
        StNMutex hold(mSessionLock);
        mNickname.Clear();
        mToken.Clear();
        mRefreshToken.Clear();
        mLogoutToken.Clear();
        mScope.clear();
        mUserID.SetID(0);
        ++mSessionCount;
    }
    RequestEndpointRestart();
}

// Only flags the restart: Update acts on it from states 2 and 4, OnSTUNConnected and
// OnAddressUpdated drop a result that returns after it, and state 0 clears it when the next probe
// starts.
void CVodirNetUser::RequestEndpointRestart()
{
    StNMutex hold(mEndpointLock);
    mAddress.Clear();
    mEndpointRestart = true;
}

void CVodirNetUser::Update()
{
    {
        StNMutex hold(mSessionLock);
        if (mTokenInvalid)
        {
            if (mToken.IsNotEmpty())
            {
                VodirNetTokenRevoked_t revoked;
                revoked.mToken = mToken;
                const NVariant value(revoked);
                QueueExternalEvent(kVodirNetMsgTokenRevoked, value);
                ForwardMessage(kVodirNetMsgTokenRevoked, value, NDictionary());
                // Only the access token is dropped; the refresh token stays, which is exactly the
                // state RefreshToken requires (empty mToken, non-empty mRefreshToken).
                mToken.Clear();
            }
            RequestEndpointRestart();
            NotifyDisconnect("Token invalidated");
            mTokenInvalid = false;
        }
        if (mToken.IsEmpty())
            return;
    }

    const double now = Now();
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core != nullptr && core->GetAllowP2P())
    {
        StNMutex hold(mEndpointLock);
        switch (mEndpointState)
        {
            case 0:
                if (now > mNextEndpointTime)
                {
                    // Starting a fresh probe from a cleared address satisfies any earlier restart
                    // request.
                    mEndpointRestart = false;
                    mAddress.Clear();
                    ConnectToSTUN(now);
                }
                break;
            case 2:
                if (mEndpointRestart)
                {
                    mEndpointState = 0;
                    mNextEndpointTime = now + 5.0;
                }
                else if (mHostInfoResponder != nullptr)
                {
                    // A null UpdateInfo leaves the state at 2, so the publish is tried again on
                    // the next Update.
                    if (CVodirNetCallback<VodirNetCallSucceeded_t>* callback =
                            mHostInfoResponder->UpdateInfo(this, mAddress))
                    {
                        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
                        ref.SetCallback(callback);
                        ref.Bind([this](const VodirNetCallSucceeded_t& result) { OnAddressUpdated(result); });
                        mEndpointState = 3;
                    }
                }
                break;
            case 4:
                // A published address stays published until a restart is requested; then, as in
                // state 2, the machine pauses 5 before probing again. Example: a restart seen at
                // now 100 lets the next probe start only after 105.
                if (mEndpointRestart)
                {
                    mEndpointState = 0;
                    mNextEndpointTime = now + 5.0;
                }
                break;
            default:
                break;
        }
    }

    if (mDisconnected.load() && now > mNextReconnectTime)
    {
        // The deadline moves before the attempt, so a probe that cannot start also waits the full
        // 10 before the next try.
        mNextReconnectTime = now + 10.0;
        if (CVodirNetCallback<VodirNetCallSucceeded_t>* callback = AttemptToReconnect())
            CVodirNetCallback_base::BindEmpty(callback);
    }
}

void CVodirNetUser::ConnectToSTUN(double now)
{
    // The sockets service finds the device's endpoints; while it cannot start a probe, the attempt waits.
    CVodirNetSockets* sockets = CVodirNetService::Get<CVodirNetSockets>();
    CVodirNetCallback<VodirNetSTUNConnected_t>* callback = nullptr;
    if (sockets != nullptr && !mAddress.mValid)
        callback = sockets->ConnectSTUNServer();
    if (callback == nullptr)
    {
        mNextEndpointTime = now + 5.0;
        return;
    }
    mEndpointState = 1;
    CVodirNetCallbackRef<VodirNetSTUNConnected_t> ref;
    ref.SetCallback(callback);
    ref.Bind([this](const VodirNetSTUNConnected_t& result) { OnSTUNConnected(result); });
}

void CVodirNetUser::OnSTUNConnected(const VodirNetSTUNConnected_t& result)
{
    StNMutex hold(mEndpointLock);
    const bool found = result.mError == kKNetErr_None || result.mError == kKNetErr_AlreadyLoggedIn;
    // The address is taken only if no restart was requested meanwhile, the machine still waits in
    // state 1 and the reported address is valid; otherwise the probe is discarded.
    if (!mEndpointRestart && mEndpointState == 1 && found && result.mAddress.mValid)
    {
        mAddress = result.mAddress;
        mEndpointState = 2;
    }
    else
    {
        // A probe can take longer than the pause: the next one waits from its end.
        mEndpointState = 0;
        mNextEndpointTime = Now() + 5.0;
    }
}

void CVodirNetUser::OnAddressUpdated(const VodirNetCallSucceeded_t& result)
{
    StNMutex hold(mEndpointLock);
    // A result after a restart, or outside state 3, returns to 0 with no new pause, so a probe
    // follows once mNextEndpointTime has passed; a failed publish returns to 2 and Update retries
    // the same address.
    if (mEndpointRestart || mEndpointState != 3)
        mEndpointState = 0;
    else
        mEndpointState = result.mError == kKNetErr_None ? 4 : 2;
}

int32_t CVodirNetUser::GetEndpointState() const
{
    StNMutex hold(mEndpointLock);
    return mEndpointState;
}

CVodirNetCallback<VodirNetLogin_t>* CVodirNetUser::Login(const NString& username, const NString& password,
                                                         bool offline, const VodirNetDelivery_t& delivery)
{
    return mLoginResponder ? mLoginResponder->Login(this, username, password, offline, delivery) : nullptr;
}

CVodirNetCallback<VodirNetLogin_t>* CVodirNetUser::LoginThirdParty(bool offline, const VodirNetDelivery_t& delivery)
{
    return mLoginResponder ? mLoginResponder->LoginThirdParty(this, offline, delivery) : nullptr;
}

CVodirNetCallback<VodirNetLogin_t>* CVodirNetUser::RefreshToken(const VodirNetDelivery_t& delivery)
{
    StNMutex hold(mSessionLock);
    // Not while the session's logout is under way: the user asked for the session to end.
    if (mLoginResponder == nullptr || mToken.IsNotEmpty() || mRefreshToken.IsEmpty() || mLogoutToken.IsNotEmpty())
        return nullptr;
    CVodirNetCallback<VodirNetLogin_t>* callback = mLoginResponder->RefreshToken(this, mRefreshToken, false, delivery);
    if (callback != nullptr)
    {
        // The session count is recorded only when a request started; OnLogin compares it with
        // mSessionCount when the result arrives.
        mRefreshPending = true;
        mRefreshSession = mSessionCount;
    }
    return callback;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetUser::AttemptToReconnect()
{
    // The probe downloads the friend list; its outcome is the download's. Data arriving on any transfer is
    // what ends the disconnection, not the probe.
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* download =
        friends != nullptr ? friends->DownloadFriendships() : nullptr;
    if (download == nullptr)
        return nullptr;
    // The returned callback is fired by the download's handler with the download's error copied
    // in; the trigger is captured by value so it outlives this call.
    CVodirNetTrigger trigger = CreateTrigger<VodirNetCallSucceeded_t>();
    CVodirNetCallback<VodirNetCallSucceeded_t>* probe = trigger.GetCallback<VodirNetCallSucceeded_t>();
    CVodirNetCallbackRef<VodirNetFriendshipsDownloaded_t> ref;
    ref.SetCallback(download);
    ref.Bind([trigger](const VodirNetFriendshipsDownloaded_t& result) {
        VodirNetCallSucceeded_t record;
        record.mError = result.mError;
        CVodirNetService::TriggerCallback(trigger, record);
    });
    return probe;
}

CVodirNetCallback<VodirNetLogout_t>* CVodirNetUser::Logout(bool)
{
    CVodirNetCallback<VodirNetLogout_t>* callback = nullptr;
    NString token;
    bool revoke = false;
    bool dropped = false;
    {
        StNMutex hold(mSessionLock);
        token = mToken;
        // With the logout responder busy, nothing is revoked, and because the token is non-empty
        // no ended session is triggered either: the result is null, though chat is still told
        // below.
        if (token.IsNotEmpty() && mLogoutResponder != nullptr && !mLogoutResponder->IsBusy())
        {
            // Set before the request starts: its result may arrive before RunLogout returns.
            mLogoutToken = token;
            revoke = true;
        }
        // Example: Update cleared a refused token but the refresh token stays; Logout then ends
        // the session locally. With neither token held, it starts nothing.
        dropped = token.IsEmpty() && mRefreshToken.IsNotEmpty();
    }
    if (revoke)
        callback = mLogoutResponder->RunLogout(this, token);
    else if (dropped)
    {
        // The access token was refused and dropped: nothing to revoke, but the session still ends, through the
        // same message a revoke result brings (it carries the empty access token).
        CVodirNetTrigger trigger = CreateTrigger<VodirNetLogout_t>();
        callback = trigger.GetCallback<VodirNetLogout_t>();
        VodirNetLogout_t ended;
        ended.mError = kKNetErr_None;
        CVodirNetService::TriggerCallback(trigger, ended);
    }
    if (CVodirNetService::IsInitialised())
    {
        if (CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>())
            chat->OnLogoutStarted();
    }
    return callback;
}

CVodirNetCallback<VodirNetTokenRevoked_t>* CVodirNetUser::Revoke(const NString& token)
{
    CVodirNetCallback<VodirNetLogout_t>* logout = nullptr;
    // The session's own token goes through Logout, which sets mLogoutToken so the session ends; an
    // empty token matches too while mToken is empty, ending a session that holds only a refresh
    // token. A foreign token is revoked without touching the session.
    if (token == GetToken())
        logout = Logout(false);
    else if (mLogoutResponder != nullptr && !mLogoutResponder->IsBusy() && token.IsNotEmpty())
        logout = mLogoutResponder->RunLogout(this, token);
    if (logout == nullptr)
        return nullptr;

    CVodirNetTrigger trigger = CreateTrigger<VodirNetTokenRevoked_t>();
    CVodirNetCallback<VodirNetTokenRevoked_t>* revoked = trigger.GetCallback<VodirNetTokenRevoked_t>();
    CVodirNetCallbackRef<VodirNetLogout_t> ref;
    ref.SetCallback(logout);
    ref.Bind([trigger](const VodirNetLogout_t& result) {
        VodirNetTokenRevoked_t record;
        record.mError = result.mError;
        record.mToken = result.mToken;
        CVodirNetService::TriggerCallback(trigger, record);
    });
    return revoked;
}

bool CVodirNetUser::IsLoggedIn() const
{
    StNMutex hold(mSessionLock);
    // Logged in means an access token is held; a session holding only a refresh token is neither
    // logged in nor offline.
    return mToken.IsNotEmpty();
}

bool CVodirNetUser::IsOffline() const
{
    StNMutex hold(mSessionLock);
    return mToken.IsEmpty() && mRefreshToken.IsEmpty();
}

NString CVodirNetUser::GetToken() const
{
    StNMutex hold(mSessionLock);
    return mToken;
}

NString CVodirNetUser::GetNickname() const
{
    StNMutex hold(mSessionLock);
    return mNickname;
}

CVodirNetUserID CVodirNetUser::GetID() const
{
    StNMutex hold(mSessionLock);
    return CVodirNetUserID(mUserID.GetID());
}

bool CVodirNetUser::IsTokenInvalid() const
{
    StNMutex hold(mSessionLock);
    return mTokenInvalid;
}

void CVodirNetUser::MarkTokenAsInvalid()
{
    StNMutex hold(mSessionLock);
    mTokenInvalid = true;
}

void CVodirNetUser::NotifyDisconnect(const NString& reason)
{
    if (mDisconnected.exchange(true))
        return;
    CVodirAnalyticsEvent event("Vodir.VodirNet.NotifyDisconnect");
    event.SetValue("reason", reason);
    event.Submit();
    VodirNetDisconnected_t record;
    record.mReason = reason;
    QueueExternalEvent(kVodirNetMsgDisconnected, NVariant(record));
}

void CVodirNetUser::NotifyReconnect(bool force)
{
    // The flag is cleared unconditionally; forced calls (a successful login) restart the endpoint
    // and raise the event even when already connected.
    const bool wasDisconnected = mDisconnected.exchange(false);
    if (!wasDisconnected && !force)
        return;
    RequestEndpointRestart();
    QueueExternalEvent(kVodirNetMsgReconnected, NVariant(VodirNetReconnected_t()));
}

NString CVodirNetUser::GetAvatarSubpath(CVodirNetUserID user)
{
    if (user.GetID() == 0)
        return NString();
    return NString("avatars/" + user.ToString().GetStdString());
}

NFile CVodirNetUser::GetAvatarFile(CVodirNetUserID user)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr)
        return NFile();
    const NFile& folder = core->GetCacheFolder(kVodirNetCacheAvatars);
    // Without a valid cache folder, or for id 0, the folder itself is returned, never a child of
    // it; without the core, a default NFile.
    if (!folder.IsValid() || user.GetID() == 0)
        return folder;
    return folder.GetChild(GetAvatarSubpath(user));
}
