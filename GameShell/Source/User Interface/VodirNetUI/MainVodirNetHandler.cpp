/*
 * Serves the overlay page's general properties, and acts as a broadcast listener and the manager's
 * push interface. LoadSettings subscribes to login, user and friends broadcasts, sets up downloads
 * of the emergency script and its signature, and routes the manager's pushes through
 * PushPropertyToJS. From then on, pushed names queue until the page reports MainPropLoadComplete;
 * MainStartupStart makes them queue again. DoMessage and the Reconnect completion turn network
 * events into connection-lost state and pushes. SaveSettings drops the subscriptions and
 * downloaders.
 */
#include "User Interface/VodirNetUI/MainVodirNetHandler.h"

#include "User Interface/VodirNetUI/VodirNetFriendsHandler.h"
#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGame.h"
#include "Network/CUpdatingFile.h"
#include "Network/CVodirURL.h"
#include "Online/CVodirNetManager.h"
#include "Strings/CVodirLanguage.h"
#include "WebView/JSPropertyManager.h"

#include "Core/VodirNetCore.h"
#include "Friends/VodirNetFriends.h"
#include "User/VodirNetUser.h"

#include "NBundle.h"

#include <cryptopp/xed25519.h>

namespace
{
NString FileAddress(const NFile& file)
{
    return NString("file://") + file.GetPath();
}
} // namespace

// mSelf holds a pointer to this object; asynchronous completions keep only weak references to it.
MainVodirNetHandler::MainVodirNetHandler() : mSelf(std::make_shared<MainVodirNetHandler*>(this)) {}

MainVodirNetHandler::~MainVodirNetHandler()
{
    // Clears the shared slot so a Reconnect completion that still locks it reads nullptr and
    // returns.
    RemoveFromBroadcasters();
    *mSelf = nullptr;
}

void MainVodirNetHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    const Registration names[] = {
        {kPropertyMainStartupStart, kEventPropertyType},
        {kPropertyMainPropLoadComplete, kEventPropertyType},
        {kPropertyMainStartupDone, kEventPropertyType},
        {kPropertyMainBodyResolution, kIntIntPropertyType},
        {kPropertyMainIsDebug, kBoolPropertyType},
        {kPropertyMainIsProfile, kBoolPropertyType},
        {kPropertyMainIsRelease, kBoolPropertyType},
        {kPropertyMainIsGoldMaster, kBoolPropertyType},
        {kPropertyMainIsTesterMode, kBoolPropertyType},
        {kPropertyMainLanguageClass, kStringPropertyType},
        {kPropertyMainUpdateFileURL, kStringPropertyType},
        {kPropertyMainDeliveryClass, kStringPropertyType},
        {kPropertyMainPlatformClass, kStringPropertyType},
        {kPropertyVodirNetBrowserLoadURL, kStringPropertyType},
        {kPropertyVodirNetBrowser, kBoolPropertyType},
        {kPropertyShowOverlay, kEventPropertyType},
        {kPropertyShowOverlayFriends, kEventPropertyType},
        {kPropertyShowOverlayAchievements, kEventPropertyType},
        {kPropertyHideOverlay, kEventPropertyType},
        {kPropertyIsFullOverlayEnabled, kBoolPropertyType},
        {kPropertyUpdateUserProfile, kIntStringStringPropertyType},
        {kPropertyConnectionLostDialog, kBoolPropertyType},
        {kPropertyReconnectToServer, kEventPropertyType},
        {kPropertyConnectionLost, kBoolPropertyType},
        {kPropertyIsUserLoggedIn, kBoolPropertyType},
        {kPropertyJSLocale, kStringPropertyType},
    };
    for (const Registration& entry : names)
        manager->GetRegistry().RegisterHandlerForProperty(entry.name, entry.type, this);
}

// The game's update URL base at index 0, plus "GameVodirNetUI/emergency.js". It is empty without a
// game, and LoadSettings then creates no downloaders.
NString MainVodirNetHandler::GetEmergencyURL() const
{
    const CVodirGame* game = CVodirGame::Get();
    if (game == nullptr)
        return NString();
    CVodirURL url = game->GetUpdateURLBase(0);
    url.AppendPath(NString(kEmergencyFolder) + "/" + kEmergencyFileName);
    return url.GetAsString();
}

void MainVodirNetHandler::LoadSettings()
{
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->AddListener(this);
    VodirNetUser::AddListener(this);
    VodirNetFriends::AddFriendsListener(this);

    // Without a valid cache folder, the local file paths stay unset and the update-file URL always
    // reads empty.
    NFile folder = CVodirGame::GetGamePreferences("cache", true);
    if (folder.IsValid())
    {
        folder = folder.GetChild(kEmergencyFolder);
        folder.CreateDirectory();
        mEmergencyLocal = folder.GetChild(kEmergencyFileName);
        mEmergencySignatureLocal = folder.GetChild(kEmergencySignatureName);
        const NString url = GetEmergencyURL();
        if (!url.IsEmpty())
        {
            const bool allowed = CVodirGame::Get()->GetUpdatesAllowed();
            mEmergencyFile = std::make_unique<CUpdatingFile>(NFile(), mEmergencyLocal, url, allowed, 60);
            // The signature is fetched from the script's URL plus ".sig", the same name
            // kEmergencySignatureName uses locally.
            mEmergencySignature =
                std::make_unique<CUpdatingFile>(NFile(), mEmergencySignatureLocal, url + ".sig", allowed, 60);
        }
    }
    // After this, the manager's pushes pass through PushPropertyToJS and can be held back.
    if (mManager != nullptr)
        mManager->OverrideJSPushInterface(this);
}

void MainVodirNetHandler::SaveSettings()
{
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->RemoveListener(this);
    VodirNetUser::RemoveListener(this);
    VodirNetFriends::RemoveFriendsListener(this);
    // The local file paths are kept, so the page can still be given an already-downloaded script.
    mEmergencyFile.reset();
    mEmergencySignature.reset();
}

bool MainVodirNetHandler::VerifyEmergencyScript(const NData& script, const NData& signature, const NData& publicKey)
{
    // Sizes are checked before Crypto++ sees the data: a 32-byte key and a 64-byte signature,
    // Ed25519's fixed lengths.
    if (publicKey.GetSize() != CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH ||
        signature.GetSize() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH)
        return false;
    try
    {
        CryptoPP::ed25519Verifier verifier(publicKey.GetData());
        static const uint8_t kEmpty = 0;
        // An empty script passes the address of a static byte with length zero, instead of
        // whatever GetData returns for empty data.
        const uint8_t* bytes = script.IsEmpty() ? &kEmpty : script.GetData();
        return verifier.VerifyMessage(bytes, script.GetSize(), signature.GetData(), signature.GetSize());
    }
    catch (const CryptoPP::Exception&)
    {
        // A key Crypto++ rejects counts as a failed check, not an error.
        return false;
    }
}

NArray MainVodirNetHandler::GetValue(NString name)
{
    using namespace JSInterface;
    // Event properties carry no value when read.
    if (name == kPropertyMainStartupStart || name == kPropertyMainPropLoadComplete ||
        name == kPropertyMainStartupDone || name == kPropertyReconnectToServer)
        return NArray();
    if (name == kPropertyMainBodyResolution)
        return NArray{int64_t(0), int64_t(0)};
    if (name == kPropertyMainIsDebug || name == kPropertyMainIsProfile || name == kPropertyMainIsRelease)
        return NArray{false};
    if (name == kPropertyMainIsGoldMaster)
        return NArray{true};
    if (name == kPropertyMainIsTesterMode)
        return NArray{VodirNetUI::GetGameNumber("test") != 0};
    if (name == kPropertyMainLanguageClass)
        return NArray{VodirNetUI::GetString("VodirLang.GetLangCode")};
    // Every read reloads the three files and checks the signature again, so a script replaced
    // after download is refused on the next read.
    if (name == kPropertyMainUpdateFileURL)
    {
        // Only a script signed by the bundle's key reaches the page.
        const NFile key = NBundle::GetMain().GetResources().GetChild("VodirUI").GetChild(kEmergencyKeyName);
        if (mEmergencyLocal.IsValid() && mEmergencyLocal.Exists() && mEmergencySignatureLocal.Exists() &&
            key.Exists() &&
            VerifyEmergencyScript(mEmergencyLocal.GetData(), mEmergencySignatureLocal.GetData(), key.GetData()))
            return NArray{FileAddress(mEmergencyLocal)};
        return NArray{NString()};
    }
    if (name == kPropertyMainDeliveryClass)
    {
        const CVodirInfo* info = CVodirInfo::Get();
        return NArray{info != nullptr ? info->GetSKUName().GetUpper() : NString()};
    }
    if (name == kPropertyMainPlatformClass)
    {
        const CVodirInfo* info = CVodirInfo::Get();
        return NArray{info != nullptr ? info->GetPlatformPrefix().GetUpper() : NString()};
    }
    if (name == kPropertyVodirNetBrowserLoadURL)
    {
        // One-shot: reading the URL clears it, so the page gets each requested URL once.
        StNMutex hold(mBrowserURLLock);
        NString url = mBrowserURL;
        mBrowserURL = NString();
        return NArray{url};
    }
    if (name == kPropertyVodirNetBrowser)
        return NArray{mBrowserVisible.load()};
    // Reading a show event marks the overlay visible. This getter has a side effect that the
    // lost-connection dialog depends on.
    if (name == kPropertyShowOverlay || name == kPropertyShowOverlayFriends || name == kPropertyShowOverlayAchievements)
    {
        mOverlayVisible = true;
        return NArray();
    }
    if (name == kPropertyHideOverlay)
    {
        mOverlayVisible = false;
        return NArray();
    }
    if (name == kPropertyIsFullOverlayEnabled)
        return NArray{VodirNetUI::GetGameNumber("offs") != 0};
    if (name == kPropertyUpdateUserProfile)
    {
        if (VodirNetUser::IsLoggedIn())
        {
            const CVodirNetUserProfile profile = VodirNetUser::GetProfile();
            return NArray{int64_t(VodirNetUser::GetID().GetID()), profile.mNickname,
                          profile.GetAvatarFile().GetPath()};
        }
        return NArray{int64_t(-1), VodirNetUI::GetString("VodirNetUI.OfflineMode"), NString()};
    }
    if (name == kPropertyConnectionLostDialog)
        return NArray{mOverlayVisible.load() && mConnectionLost.load()};
    if (name == kPropertyConnectionLost)
        return NArray{mConnectionLost.load()};
    if (name == kPropertyIsUserLoggedIn)
        return NArray{VodirNetUser::GetID().GetID() != 0};
    if (name == kPropertyJSLocale)
        return NArray{
            CVodirLanguage::GetISOCharacterCodeFromISOCode(CVodirLanguage::Get().GetPreferredLanguage()).GetUpper()};
    return NArray();
}

void MainVodirNetHandler::SetValue(NString name, NArray value)
{
    using namespace JSInterface;
    // The page is starting again, so pushes are queued until it reports its properties loaded.
    if (name == kPropertyMainStartupStart)
    {
        StNMutex hold(mDelayedPushesLock);
        mPageReady = false;
    }
    else if (name == kPropertyMainPropLoadComplete)
        ReleaseDelayedPushes();
    else if (name == kPropertyMainStartupDone)
        StartupDone();
    else if (name == kPropertyVodirNetBrowserLoadURL)
    {
        StNMutex hold(mBrowserURLLock);
        mBrowserURL = value.GetValueString(0);
    }
    else if (name == kPropertyVodirNetBrowser)
    {
        // Closing the browser while it was open also hides the overlay; a repeated close does
        // nothing.
        const bool open = value.GetValueBool(0);
        if (!open && mBrowserVisible)
            VodirNetUI::HideOverlay();
        mBrowserVisible = open;
    }
    else if (name == kPropertyHideOverlay)
        VodirNetUI::HideOverlay();
    else if (name == kPropertyReconnectToServer)
        Reconnect();
}

void MainVodirNetHandler::StartupDone()
{
    // Only the first MainStartupDone call does work, even when no notification was posted.
    if (mStartupDone)
        return;
    CVodirNetManager* login = CVodirNetManager::sVodirNetLoginManager;
    // No notice is posted without a login manager or when it says to skip the notice.
    if (login != nullptr && !login->GetSkipLoginNotice())
    {
        const NString title = VodirNetUI::GetString("VodirNetUI.LoginMessageHeader");
        NString text;
        if (VodirNetUser::IsLoggedIn())
        {
            const CVodirNetConfig* config = VodirNetCore::GetConfig();
            // A nonzero config environment selects the test description; a missing config selects
            // the live one.
            text = VodirNetUI::GetString(config != nullptr && config->mEnvironment != 0
                                             ? "VodirNetUI.LoginMessageDescriptionTest"
                                             : "VodirNetUI.LoginMessageDescriptionLive");
            // Only a logged-in user gets the pending friend requests shown.
            if (mManager != nullptr)
                if (VodirNetFriendsHandler* friends = mManager->GetHandler<VodirNetFriendsHandler>())
                    friends->DisplayInitialFriendRequests();
        }
        else
            text = VodirNetUI::GetString("VodirNetUI.LoginMessageDescriptionOffline");
        VodirNetUI::PostNotification(NString(), title, text, 0, false);
    }
    mStartupDone = true;
}

void MainVodirNetHandler::Reconnect()
{
    // When AttemptToReconnect leaves the reference without a callback, there is no completion to
    // bind.
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref(kVodirNetCallbackAfterUpdate);
    VodirNetUser::AttemptToReconnect(&ref);
    if (ref.GetCallback() == nullptr)
        return;
    std::weak_ptr<MainVodirNetHandler*> self = mSelf;
    ref.Bind(
        [self](const VodirNetCallSucceeded_t& result)
        {
            // The handler may have been destroyed by the time the reconnect completes.
            const auto alive = self.lock();
            MainVodirNetHandler* handler = alive != nullptr ? *alive : nullptr;
            if (handler == nullptr)
                return;
            // A failed reconnect leaves the lost flag set, but both properties are still pushed so
            // the page can refresh.
            if (result.mError == kKNetErr_None)
                handler->mConnectionLost = false;
            handler->Push(kPropertyConnectionLostDialog);
            handler->Push(kPropertyConnectionLost);
        });
}

void MainVodirNetHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

void MainVodirNetHandler::PushPropertyToJS(NString name)
{
    {
        StNMutex hold(mDelayedPushesLock);
        // Names queue in arrival order, duplicates included. The lock is released before
        // forwarding to the manager.
        if (!mPageReady)
        {
            mDelayedPushes.push_back(name);
            return;
        }
    }
    if (mManager != nullptr)
        mManager->PushToOverriddenJSPushInterface(name);
}

void MainVodirNetHandler::ReleaseDelayedPushes()
{
    // The names are taken under the manager's push lock, which a push from another thread holds before it
    // comes here: taking them the other way round would wait on it while it waits on us.
    const auto take = [this]
    {
        // Marks the page ready in the same step that takes the queue, so no name can be queued
        // after the swap and left behind.
        StNMutex hold(mDelayedPushesLock);
        mPageReady = true;
        std::vector<NString> waiting;
        waiting.swap(mDelayedPushes);
        return waiting;
    };
    if (mManager != nullptr)
        mManager->PushToOverriddenJSPushInterface(take);
    else
        take();
}

void MainVodirNetHandler::ShutdownPushInterface()
{
    StNMutex hold(mDelayedPushesLock);
    // Once shut down, later pushes are no longer queued.
    mPageReady = true;
    mDelayedPushes.clear();
}

void MainVodirNetHandler::DoMessage(NBroadcastMsg code, const void* value)
{
    // Each message's value is read as an NVariant holding the message's record type; a null value
    // or another type gives nullptr and is ignored.
    const NVariant* record = static_cast<const NVariant*>(value);
    switch (uint32_t(code))
    {
    case kVodirNetMsgProfileStateChange:
    {
        const VodirNetProfileStateChange_t* change =
            record != nullptr ? record->GetValue<VodirNetProfileStateChange_t>() : nullptr;
        // Only a successful nickname or avatar change of the signed-in user refreshes the profile.
        if (change != nullptr && change->mError == kKNetErr_None &&
            change->mUserID.GetID() == VodirNetUser::GetID().GetID() &&
            (change->mKind == kVodirNetProfileNickname || change->mKind == kVodirNetProfileAvatar))
            Push(kPropertyUpdateUserProfile);
        break;
    }
    case kVodirNetMsgFriendshipsDownloaded:
    {
        // The connection counts as lost until the download reports success. A failed download sets
        // the flag without pushing it.
        mConnectionLost = true;
        const VodirNetFriendshipsDownloaded_t* downloaded =
            record != nullptr ? record->GetValue<VodirNetFriendshipsDownloaded_t>() : nullptr;
        if (downloaded != nullptr && downloaded->mError == kKNetErr_None)
        {
            mConnectionLost = false;
            Push(kPropertyConnectionLostDialog);
            Push(kPropertyConnectionLost);
            Push(kPropertyUpdateUserProfile);
        }
        break;
    }
    case kVodirNetMsgDisconnected:
        mConnectionLost = true;
        Push(kPropertyConnectionLostDialog);
        Push(kPropertyConnectionLost);
        Push(kPropertyUpdateUserProfile);
        break;
    default:
        break;
    }
}
