#pragma once

#include "Http/CResponderList.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Service/CVodirNetService.h"
#include "Types/CVodirNetUserAddress.h"
#include "Types/VodirNetMessages.h"

#include "NFile.h"
#include "NMutex.h"
#include "NString.h"

#include <atomic>
#include <memory>
#include <vector>

class CLoginResponder;
class CLogoutResponder;
class CHostInfoResponder;
class CDeliveryResponder;

// The login state of the online client: the session's tokens, whether the service can be reached and the
// publication of the device's endpoints. The request layer asks it for the bearer token and tells it about
// refused tokens and lost connections.
class CVodirNetUser : public CVodirNetService
{
  public:
    CVodirNetUser();
    ~CVodirNetUser() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void Update() override;
    // Login results take the session's tokens and go to every other service; logouts that carry the
    // session's own token, or the token whose logout was started, end it whatever the server answered.
    void DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;

    // Requests; null when nothing was started.
    CVodirNetCallback<VodirNetLogin_t>* Login(const NString& username, const NString& password, bool offline,
                                              const VodirNetDelivery_t& delivery);
    CVodirNetCallback<VodirNetLogin_t>* LoginThirdParty(bool offline, const VodirNetDelivery_t& delivery);
    // Only while the access token is gone, a refresh token is held and no logout is under way.
    CVodirNetCallback<VodirNetLogin_t>* RefreshToken(const VodirNetDelivery_t& delivery);
    CVodirNetCallback<VodirNetCallSucceeded_t>* AttemptToReconnect();
    // Revokes the access token; with the token already dropped, ends the session without a request.
    CVodirNetCallback<VodirNetLogout_t>* Logout(bool unused);
    CVodirNetCallback<VodirNetTokenRevoked_t>* Revoke(const NString& token);

    bool IsLoggedIn() const;
    bool IsOffline() const;
    NString GetToken() const;
    NString GetNickname() const;
    CVodirNetUserID GetID() const;
    bool IsTokenInvalid() const;
    bool IsDisconnected() const { return mDisconnected.load(); }
    int32_t GetEndpointState() const;

    // A 401 while logged in.
    void MarkTokenAsInvalid();
    // Raises the disconnected event once until the next reconnection.
    void NotifyDisconnect(const NString& reason);
    // Raises the reconnected event when disconnected, or always when forced.
    void NotifyReconnect(bool force);

    // "avatars/<id>"; empty for id 0.
    static NString GetAvatarSubpath(CVodirNetUserID user);
    // The image's place in the avatar cache folder; the folder itself for id 0.
    static NFile GetAvatarFile(CVodirNetUserID user);

  private:
    void OnLogin(const VodirNetLogin_t& login);
    void OnLogout();
    void ConnectToSTUN(double now);
    void OnSTUNConnected(const struct VodirNetSTUNConnected_t& result);
    void OnAddressUpdated(const VodirNetCallSucceeded_t& result);
    void RequestEndpointRestart();

    std::unique_ptr<CLoginResponder> mLoginResponder;
    std::unique_ptr<CLogoutResponder> mLogoutResponder;
    std::unique_ptr<CDeliveryResponder> mDeliveryResponder;
    std::unique_ptr<CHostInfoResponder> mHostInfoResponder;
    CResponderList<CVodirNetSimpleHttpResponder> mResponders;

    mutable NMutex mSessionLock{kLockSpinCount};
    NString mNickname;
    NString mToken;
    NString mRefreshToken;
    // The session's own access token while its logout is under way.
    NString mLogoutToken;
    // Logouts so far; a refresh started before the last one is not taken.
    uint32_t mSessionCount = 0;
    uint32_t mRefreshSession = 0;
    bool mRefreshPending = false;
    std::vector<NString> mScope;
    NString mCountry;
    int64_t mServerTime = 0;
    double mServerTimeOffset = 0.0;
    CVodirNetUserID mUserID;
    std::atomic<bool> mDisconnected{true};
    double mNextReconnectTime = 0.0;
    bool mTokenInvalid = false;

    mutable NMutex mEndpointLock{kLockSpinCount};
    int32_t mEndpointState = 0;
    bool mEndpointRestart = false;
    double mNextEndpointTime = 0.0;
    CVodirNetUserAddress mAddress;
};
