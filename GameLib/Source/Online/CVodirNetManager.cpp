/*
 * Runs network login, token keeping and overlay relays for one process-wide manager. Create starts
 * the core and builds the single instance, and Destroy waits until no request is in flight before
 * it shuts the core down. A login goes through LoginInternal, after a leftover token has been
 * revoked when there is one; the result comes back in a callback that runs after a core update,
 * stores the token and broadcasts kMsgLogin. mBusy marks a request in flight and mLoginsPending
 * counts logins not yet broadcast, and LoginListener waits on both for a blocking login. Tokens
 * live in the keychain, and a plain registry token is moved there when found.
 */
#include "Online/CVodirNetManager.h"

#include "Achievements/VodirNetAchievements.h"
#include "Application/CVodirInfo.h"
#include "Application/CVodirProcess.h"
#include "Core/VodirNetCore.h"
#include "Game/CVodirGameProperties.h"
#include "Overlay/CVodirOverlay.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "RemoteStorage/VodirNetRemoteStorage.h"
#include "Stats/VodirNetStats.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirKeychain.h"
#include "User/VodirNetUser.h"

#include "NVariant.h"

#include <brume.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

CVodirNetManager* CVodirNetManager::sVodirNetLoginManager = nullptr;

namespace
{
// Value name under kLoginKey where a plain token may remain.
constexpr const char* kUnrevokedTokenValue = "UnrevokedToken";
// Polling period in seconds (10 ms), used while waiting for requests.
constexpr double kBusyPoll = 0.01;

// Maps a login error to a string-table key; any error not listed reads as a connection error.
NString FailureKey(VodirNetErr error)
{
    switch (error)
    {
    case kKNetErr_InvalidLoginDetails:
        return "Startup.LoginSheetInvalidDetails";
    case kKNetErr_AlreadyLoggedIn:
        return "Startup.LoginSheetAlreadySignedIn";
    case kKNetErr_OldClientVersion:
        return "Startup.LoginSheetOldClientVersion";
    case kKNetErr_PasswordTooShort:
        return "Startup.LoginSheetPasswordTooShort";
    case kKNetErr_InvalidEmail:
        return "Startup.LoginSheetInvalidEmailFormat";
    case kKNetErr_HTTPServerError:
        return "Startup.LoginSheetServerError";
    default:
        return "Startup.LoginSheetConnectionError";
    }
}

// The second 32-bit word of an overlay request's record.
bool SecondWord(const void* data, uint32_t& value)
{
    // Null data gives false; otherwise the record must hold at least 8 bytes, and memcpy reads the
    // word whatever its alignment.
    if (data == nullptr)
        return false;
    std::memcpy(&value, static_cast<const uint8_t*>(data) + sizeof(uint32_t), sizeof value);
    return true;
}

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
} // namespace

CVodirNetManager::CVodirNetManager(DeliveryCallback&& deliveryCallback)
    : mDeliveryCallback(std::move(deliveryCallback)), mActivity(std::make_unique<StVodirActivity>(2, NString()))
{
    // The manager hears overlay messages only when an overlay exists at construction; the
    // destructor removes it in the same way.
    if (CVodirOverlay* overlay = CVodirOverlay::Get())
        overlay->AddListener(this);
}

CVodirNetManager::~CVodirNetManager()
{
    if (CVodirOverlay* overlay = CVodirOverlay::Get())
        overlay->RemoveListener(this);
}

void CVodirNetManager::Create(DeliveryCallback&& deliveryCallback, const CVodirNetConfig& config)
{
    // A second Create, or an empty delivery callback, is ignored; when the core fails to start no
    // manager is made.
    if (sVodirNetLoginManager != nullptr || !deliveryCallback)
        return;
    if (!VodirNetCore::Init(config))
        return;
    sVodirNetLoginManager = new CVodirNetManager(std::move(deliveryCallback));
    VodirNetUser::AddListener(sVodirNetLoginManager);

    // Achievement and statistics definitions are loaded only when their files exist, and a failed
    // load does not stop Create.
    const NFile folder = GetAchievementsFolder();
    const NFile definitions = folder.GetChild("achievements.xml");
    const NFile icons = folder.GetChild("icons");
    if (definitions.Exists() && icons.Exists())
        (void)VodirNetAchievements::LoadAchievements(definitions, icons);
    const NFile statistics = folder.GetChild("statistics.json");
    if (statistics.Exists())
        (void)VodirNetStats::LoadDefinitions(statistics);
}

void CVodirNetManager::Destroy()
{
    CVodirNetManager* manager = sVodirNetLoginManager;
    if (manager == nullptr)
        return;
    // Polls every 10 ms with no time limit until the request in flight ends.
    while (manager->mBusy.load())
        SleepSeconds(kBusyPoll);
    VodirNetUser::RemoveListener(manager);
    // The user listener is removed before the core shuts down, and only then is the instance
    // deleted.
    VodirNetCore::Shutdown();
    delete manager;
    sVodirNetLoginManager = nullptr;
}

NFile CVodirNetManager::GetAchievementsFolder()
{
    // Falls back to "Achievements-" plus the game code, so code "XY" gives "Achievements-XY";
    // without a config the name is "Achievements-".
    NFile folder = VodirResource("Achievements", NString());
    if (folder.Exists())
        return folder;
    const CVodirNetConfig* config = VodirNetCore::GetConfig();
    const NString code = config != nullptr ? config->mGameCode : NString();
    return VodirResource(NString::Format("Achievements-%s", code.GetUTF8()), NString());
}

void CVodirNetManager::HandleOverlayEvent(BrumeOverlayEvent_t event, const void* data)
{
    CVodirOverlay* overlay = CVodirOverlay::Get();
    if (overlay == nullptr)
        return;
    uint32_t word = 0;
    switch (event)
    {
    // Events 2 to 4 show overlay pages 1 to 3, event 5 activates action 3, events 6 to 8 activate
    // actions 0 to 2 (event minus 6), and event 9 carries a URL as C text.
    case 2:
        overlay->Show(1);
        break;
    case 3:
        overlay->Show(2);
        break;
    case 4:
        overlay->Show(3);
        break;
    case 5:
        if (SecondWord(data, word))
            overlay->ActivateGameOverlay(3, word);
        break;
    case 6:
    case 7:
    case 8:
        if (SecondWord(data, word))
            overlay->ActivateGameOverlay(VodirOverlayUIActions_t(event - 6), word);
        break;
    case 9:
        if (data != nullptr)
            overlay->OpenWebPage(NString(static_cast<const char*>(data)), NString());
        break;
    default:
        break;
    }
}

bool CVodirNetManager::CanAutoLogin()
{
    NString account;
    NString password;
    // Only whether a saved login loads matters; the values read are discarded.
    return CVodirKeychain::GetDefaultKeychain()->Load(kKeychainService, account, password);
}

bool CVodirNetManager::IsCloudSaveAvailable()
{
    const CVodirNetConfig* config = VodirNetCore::GetConfig();
    return config != nullptr && config->mCloudSaves;
}

void CVodirNetManager::ReenablePGOW()
{
    // Goes through the game properties, so nothing is written while "AppRegistry" is unset.
    CVodirGameProperties::Get()->SetRegistryValueInternal("GameOptionsDialogShouldShow", NVariant(int32_t(1)));
}

NString CVodirNetManager::GetTokenFromRegistry()
{
    CVodirKeychain* keychain = CVodirKeychain::GetDefaultKeychain();
    NString account = kTokenKeychainAccount;
    NString token;
    // A non-empty keychain token wins, and the registry is then not read.
    if (keychain->Load(kTokenKeychainService, account, token) && token.IsNotEmpty())
        return token;
    // A plain value of an older build: taken into protected storage and removed from the registry.
    if (!Brixwin::HasBrixRegistryValue(kLoginKey, kUnrevokedTokenValue, HKEY_CURRENT_USER))
        return NString();
    // An empty registry value is not saved, yet it is still deleted, and empty is returned.
    token = GetBrixRegistryString(kLoginKey, kUnrevokedTokenValue, HKEY_CURRENT_USER);
    if (token.IsNotEmpty())
        keychain->Save(kTokenKeychainService, kTokenKeychainAccount, token);
    Brixwin::DeleteBrixRegistryValue(kLoginKey, kUnrevokedTokenValue, HKEY_CURRENT_USER);
    RegFlushKey(nullptr);
    return token;
}

void CVodirNetManager::StoreToken()
{
    const NString token = VodirNetUser::GetToken();
    if (token.IsEmpty())
        return;
    // The keychain keeps the item at once, so it outlives a process that ends right after the login.
    CVodirKeychain::GetDefaultKeychain()->Save(kTokenKeychainService, kTokenKeychainAccount, token);
    NString escaped = token;
    // '+' and '/' are escaped for use in URLs: "a+b/c" becomes "a%2Bb%2Fc".
    escaped.Replace("+", "%2B");
    escaped.Replace("/", "%2F");
    CVodirStrings::Get().AddSubstitution(kSessionTokenSubstitution, escaped, true);
}

void CVodirNetManager::DeleteToken()
{
    // Clears the token everywhere it may be kept: the keychain, the plain registry value and the
    // string substitution.
    CVodirKeychain::GetDefaultKeychain()->Remove(kTokenKeychainService, kTokenKeychainAccount);
    if (Brixwin::HasBrixRegistryValue(kLoginKey, kUnrevokedTokenValue, HKEY_CURRENT_USER))
    {
        Brixwin::DeleteBrixRegistryValue(kLoginKey, kUnrevokedTokenValue, HKEY_CURRENT_USER);
        RegFlushKey(nullptr);
    }
    CVodirStrings::Get().RemoveSubstitution(kSessionTokenSubstitution);
}

void CVodirNetManager::SetCredentials(const NString& username, const NString& password)
{
    mUsername = username;
    mPassword = password;
}

bool CVodirNetManager::StoreToKeychain()
{
    // Nothing is saved unless both the name and the password are non-empty.
    if (mUsername.IsEmpty() || mPassword.IsEmpty())
        return false;
    CVodirKeychain::GetDefaultKeychain()->Save(kKeychainService, mUsername, mPassword);
    return true;
}

bool CVodirNetManager::LoadFromKeychain()
{
    // The load is asked for the current user name, and the account it returns replaces that name.
    NString account = mUsername;
    NString password;
    if (!CVodirKeychain::GetDefaultKeychain()->Load(kKeychainService, account, password))
        return false;
    mUsername = account;
    mPassword = password;
    return true;
}

bool CVodirNetManager::ClearFromKeychain()
{
    // Removes only the item saved under the current user name.
    return CVodirKeychain::GetDefaultKeychain()->Remove(kKeychainService, mUsername);
}

void CVodirNetManager::LoginInternal(bool platformLogin)
{
    // Without a delivery value no login is tried and the busy flag is cleared, so nothing is
    // broadcast.
    const VodirNetDelivery_t delivery = mDeliveryCallback();
    if (delivery.mValue.IsEmpty())
    {
        mBusy = false;
        return;
    }
    CVodirNetCallbackRef<VodirNetLogin_t> ref(kVodirNetCallbackAfterUpdate);
    VodirNetErr error;
    if (!platformLogin)
    {
        // A login with a name or password missing ends here without a broadcast.
        if (mUsername.IsEmpty() || mPassword.IsEmpty())
        {
            mBusy = false;
            return;
        }
        error = VodirNetUser::Login(&ref, mUsername, mPassword, mRequestOfflineScope, delivery);
    }
    else
    {
        error = VodirNetUser::LoginThirdParty(&ref, false, delivery);
    }
    // Only an accepted request with a callback sets busy, counts a pending login and binds
    // OnLogin; otherwise the reference is bound empty, busy is cleared and no kMsgLogin follows.
    if (error == kKNetErr_None && ref.GetCallback() != nullptr)
    {
        mBusy = true;
        mLoginsPending++;
        ref.Bind([this](const VodirNetLogin_t& result) { OnLogin(result); });
    }
    else
    {
        ref.BindEmpty();
        mBusy = false;
    }
}

void CVodirNetManager::OnLogin(const VodirNetLogin_t& result)
{
    // The token is stored before busy clears, busy clears before the broadcast, and the pending
    // count drops last, after the listeners have handled the broadcast; LoginListener relies on
    // this order.
    if (result.mError == kKNetErr_None)
        StoreToken();
    mBusy = false;
    BroadcastMessage(kMsgLogin, &result);
    mLoginsPending--;
}

bool CVodirNetManager::RevokeUnrevokedToken(bool platformLogin)
{
    // Without a leftover token this returns false and the caller logs in directly.
    const NString token = GetTokenFromRegistry();
    if (token.IsEmpty())
        return false;
    CVodirNetCallbackRef<VodirNetTokenRevoked_t> ref(kVodirNetCallbackAfterUpdate);
    const VodirNetErr error = VodirNetUser::Revoke(&ref, token);
    if (error != kKNetErr_None || ref.GetCallback() == nullptr)
    {
        ref.BindEmpty();
        return false;
    }
    // Busy stays set until OnRevoke's login has been made; the revoke itself does not count as a
    // pending login.
    mBusy = true;
    ref.Bind([this, platformLogin](const VodirNetTokenRevoked_t& result) { OnRevoke(result, platformLogin); });
    return true;
}

void CVodirNetManager::OnRevoke(const VodirNetTokenRevoked_t& result, bool platformLogin)
{
    // The login is tried whether or not the revoke succeeded; the local token is removed only when
    // it did.
    if (result.mError == kKNetErr_None)
        DeleteToken();
    LoginInternal(platformLogin);
    BroadcastMessage(kMsgTokenRevoked, &result);
}

void CVodirNetManager::Reauthenticate()
{
    // Skipped while another request is in flight, and then nothing is broadcast.
    if (mBusy.load())
        return;
    const VodirNetDelivery_t delivery = mDeliveryCallback();
    if (delivery.mValue.IsEmpty())
        return;
    CVodirNetCallbackRef<VodirNetLogin_t> ref(kVodirNetCallbackAfterUpdate);
    if (VodirNetUser::RefreshToken(&ref, delivery) == kKNetErr_None && ref.GetCallback() != nullptr)
    {
        mBusy = true;
        mLoginsPending++;
        ref.Bind([this](const VodirNetLogin_t& result) { OnLogin(result); });
    }
    else
    {
        ref.BindEmpty();
    }
}

void CVodirNetManager::DoMessage(NBroadcastMsg code, const void*)
{
    switch (code)
    {
    case kMsgOverlayShown:
        // Overlay shown is passed on as 0 and hidden as 1.
        brume_notify_overlay(0);
        break;
    case kMsgOverlayHidden:
        brume_notify_overlay(1);
        break;
    case kMsgTokenRevoked:
        // A token revoked elsewhere is removed here, then a refresh is tried unless a request is
        // in flight.
        DeleteToken();
        Reauthenticate();
        break;
    default:
        break;
    }
}

void CVodirNetManager::LogoutAndWait(double seconds)
{
    // While busy it returns at once without logging out.
    if (mBusy.load())
        return;
    CVodirNetCallbackRef<VodirNetLogout_t> ref(kVodirNetCallbackAfterUpdate);
    const VodirNetErr error = VodirNetUser::Logout(&ref, false);
    if (error != kKNetErr_None || ref.GetCallback() == nullptr)
    {
        ref.BindEmpty();
        return;
    }
    mBusy = true;
    ref.Bind([this](const VodirNetLogout_t& result) { OnLogout(result); });
    const auto start = std::chrono::steady_clock::now();
    // Core updates are pumped while waiting so that the logout callback can run; the wait ends on
    // logout or after `seconds`, and busy is cleared in either case.
    while (VodirNetUser::IsLoggedIn() &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds)
    {
        SleepSeconds(kBusyPoll);
        VodirNetCore::Update();
    }
    mBusy = false;
}

void CVodirNetManager::OnLogout(const VodirNetLogout_t& result)
{
    if (result.mError == kKNetErr_None)
        DeleteToken();
    mBusy = false;
    BroadcastMessage(kMsgLogout, &result);
}

bool CVodirNetManager::ShouldSyncSaves() const
{
    // A missing value means the player has not opted in.
    if (!Brixwin::HasBrixRegistryValue(kConfigKey, "EnableCloudSaves", HKEY_CURRENT_USER))
        return false;
    return GetBrixRegistryBoolean(kConfigKey, "EnableCloudSaves", HKEY_CURRENT_USER);
}

void CVodirNetManager::SyncSaves(ConflictCallback conflictCallback)
{
    // Syncs only when the config offers cloud saves, a user is logged in and the registry opt-in
    // is set.
    if (!IsCloudSaveAvailable() || !VodirNetUser::IsLoggedIn() || !ShouldSyncSaves())
        return;
    mBusy = true;
    VodirNetCloudSaveConflictCallback callback;
    if (conflictCallback != nullptr)
        callback = conflictCallback;
    const VodirNetErr result = VodirNetRemoteStorage::CloudSaves::SyncWithCloud(callback);
    // Only a sync without a conflict callback that fails turns the game options dialog back on.
    if (conflictCallback == nullptr && result != kKNetErr_None)
        ReenablePGOW();
    mBusy = false;
}

CVodirNetManager::LoginListener::LoginListener(CVodirNetManager& manager) : mManager(manager)
{
    // The listener hears the manager's broadcasts for its whole lifetime.
    mManager.AddListener(this);
}

CVodirNetManager::LoginListener::~LoginListener()
{
    mManager.RemoveListener(this);
}

CVodirNetManager::Response& CVodirNetManager::LoginListener::Login()
{
    // The response is reset each call, so an earlier login's result is never returned.
    mResponse = Response();
    mManager.mSkipLoginNotice = false;
    mManager.mRequestOfflineScope = false;
    if (!mManager.RevokeUnrevokedToken(false))
        mManager.LoginInternal(false);
    // A login that cleared the busy flag may not have broadcast its result yet: wait for that too, so the
    // response returned belongs to the finished login.
    mSemaphore.Wait(1.0);
    while (mManager.mBusy.load() || mManager.IsLoginPending())
        mSemaphore.Wait(mManager.mBusy.load() ? 1.0 : kBusyPoll);
    return mResponse;
}

void CVodirNetManager::LoginListener::DoMessage(NBroadcastMsg code, const void* data)
{
    if (code != kMsgLogin || data == nullptr)
        return;
    // A kMsgLogin broadcast always carries a VodirNetLogin_t.
    const VodirNetLogin_t& record = *static_cast<const VodirNetLogin_t*>(data);
    mResponse.success = record.mError == kKNetErr_None;
    if (!mResponse.success)
    {
        if (!record.mLocalisedMessages.empty())
        {
            std::vector<ISOLanguage> languages;
            for (const auto& [language, text] : record.mLocalisedMessages)
                languages.push_back(language);
            // The preferred language among those offered is used, then English; when neither is
            // present the message stays empty.
            const ISOLanguage preferred = CVodirLanguage::Get().GetPreferredLanguage(languages);
            auto found = record.mLocalisedMessages.find(preferred);
            if (found == record.mLocalisedMessages.end())
                found = record.mLocalisedMessages.find(kISOLanguageEnglish);
            if (found != record.mLocalisedMessages.end())
                mResponse.message = found->second;
        }
        else
        {
            mResponse.message = CVodirStrings::Get().GetString(FailureKey(record.mError));
            // Only an old client version, with no server messages, marks the login as not worth
            // retrying.
            if (record.mError == kKNetErr_OldClientVersion)
                mResponse.canRetry = false;
        }
    }
    // Wakes Login early instead of waiting out its timeout.
    mSemaphore.Signal();
}
