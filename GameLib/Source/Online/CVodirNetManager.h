#pragma once

#include "Core/CVodirNetConfig.h"
#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "Types/VodirNetMessages.h"

#include "NBroadcaster.h"
#include "NFile.h"
#include "NListener.h"
#include "NSemaphore.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class StVodirActivity;

// Storefront overlay requests handed over by the storefront linkage library.
using BrumeOverlayEvent_t = int32_t;

// The game's single owner of the online session: starts and stops the online core, keeps the account in the
// keychain, logs in with a password or the platform credential, remembers the session token of the current
// login (in protected storage) so that a token left behind by an unclean exit is revoked at the next start,
// refreshes an invalidated token, logs out with a bounded wait and drives the cloud-save synchronisation.
class CVodirNetManager : public NBroadcaster, public NListener
{
  public:
    // Keychain service of the account credentials.
    static constexpr const char* kKeychainService = "Vodir Account";
    // Keychain item of the unrevoked session token: a service of its own, so that a lookup of the account
    // service with an empty account never finds it.
    static constexpr const char* kTokenKeychainService = "Vodir Account Session";
    static constexpr const char* kTokenKeychainAccount = "unrevoked";
    static constexpr const char* kSessionTokenSubstitution = "session_token";
    static constexpr const char* kConfigKey = "Software\\VodirNet\\Config";
    static constexpr const char* kLoginKey = "Software\\VodirNet\\Login";

    // Messages broadcast to the manager's listeners, each with its record.
    static constexpr uint32_t kMsgLogin = 0x4B4E0000;
    static constexpr uint32_t kMsgLogout = 0x4B4E0001;
    static constexpr uint32_t kMsgTokenRevoked = 0x4B4E0002;
    // Messages of the overlay's broadcaster.
    static constexpr uint32_t kMsgOverlayShown = 0x4F764D53;  // "OvMS"
    static constexpr uint32_t kMsgOverlayHidden = 0x4F764D48; // "OvMH"

    // The result of one interactive login.
    struct Response
    {
        bool success = false;
        bool canRetry = true;
        NString message;
    };

    // Drives one interactive login and waits for its result.
    class LoginListener : public NListener
    {
      public:
        explicit LoginListener(CVodirNetManager& manager);
        ~LoginListener() override;
        // Valid until the listener goes or the next Login.
        Response& Login();
        void DoMessage(NBroadcastMsg code, const void* data) override;

      private:
        NSemaphore mSemaphore{0};
        CVodirNetManager& mManager;
        Response mResponse;
    };

    using DeliveryCallback = std::function<VodirNetDelivery_t()>;
    using ConflictCallback = EVodirNetConflictResolution (*)(const VodirNetCloudSaveConflictInfo&);

    static CVodirNetManager* sVodirNetLoginManager;

    static void Create(DeliveryCallback&& deliveryCallback, const CVodirNetConfig& config);
    static void Destroy();
    static NFile GetAchievementsFolder();
    static void HandleOverlayEvent(BrumeOverlayEvent_t event, const void* data);
    static bool CanAutoLogin();
    static bool IsCloudSaveAvailable();
    static void ReenablePGOW();
    static void StoreToken();
    static void DeleteToken();
    // The unrevoked token, or empty. A plain registry value left by an older build is moved into protected
    // storage and removed from the registry.
    static NString GetTokenFromRegistry();

    ~CVodirNetManager() override;

    void SetCredentials(const NString& username, const NString& password);
    NString GetUsername() const { return mUsername; }
    bool StoreToKeychain();
    bool LoadFromKeychain();
    bool ClearFromKeychain();

    void LoginInternal(bool platformLogin);
    bool RevokeUnrevokedToken(bool platformLogin);
    void Reauthenticate();
    void LogoutAndWait(double seconds);
    void SyncSaves(ConflictCallback conflictCallback);
    bool ShouldSyncSaves() const;

    void OnLogin(const VodirNetLogin_t& result);
    void OnLogout(const VodirNetLogout_t& result);
    void OnRevoke(const VodirNetTokenRevoked_t& result, bool platformLogin);

    void DoMessage(NBroadcastMsg code, const void* data) override;

    bool IsBusy() const { return mBusy.load(); }
    bool GetSkipLoginNotice() const { return mSkipLoginNotice; }

  private:
    explicit CVodirNetManager(DeliveryCallback&& deliveryCallback);
    // Whether a started login or refresh has still to deliver its result.
    bool IsLoginPending() const { return mLoginsPending.load() != 0; }

    std::atomic<bool> mBusy{false};
    DeliveryCallback mDeliveryCallback;
    bool mRequestOfflineScope = false;
    NString mUsername;
    NString mPassword;
    bool mSkipLoginNotice = true;
    std::unique_ptr<StVodirActivity> mActivity;
    // Logins and refreshes whose completion has not yet broadcast.
    std::atomic<int> mLoginsPending{0};
};
