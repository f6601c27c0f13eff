// The device rules' side of the game object: the actions of the rules' alerts, the stock error dialogs,
// the backup of the last run's rules file, the evaluations before the engine starts and the host.

#include "Game/CVodirGame.h"

#include "Alerts/CVodirAlertManager.h"
#include "Application/CVodirApplication.h"
#include "Application/CVodirInfo.h"
#include "Documentation/CVodirDocumentationManager.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirSharedGameProperties.h"
#include "Network/CInternetUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CActionMsgData.h"
#include "Rules/CAlert.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CRegistrySetting.h"
#include "Rules/CVodirGameRulesHost.h"
#include "Steam/SteamUtilities.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "System/CProcessUtilities.h"
#include "System/CVodirWorkspace.h"

#include "NSemaphore.h"

#include <windows.h>

#include <memory>

namespace
{
constexpr const char* kRulesActionUpdate = "update";
constexpr const char* kRulesActionPreferences = "preferences";
constexpr const char* kRulesActionParamPane = "pane";
constexpr const char* kRulesActionLink = "link";
constexpr const char* kRulesActionParamURL = "url";
constexpr const char* kRulesActionParamURLSection = "url_section";
constexpr const char* kRulesActionOpenFile = "openfile";
constexpr const char* kRulesActionSetting = "setting";
constexpr const char* kRulesActionRelaunch = "relaunch";
constexpr const char* kRulesActionGetGameSetting = "getgamesetting";
constexpr const char* kRulesActionGetSharedSetting = "getsharedsetting";

// The range constructor sorts by key, and where keys repeat, the first one wins.
std::map<NString, NString> Ordered(const Rules::CActionMsgData::Parameters& parameters)
{
    return std::map<NString, NString>(parameters.begin(), parameters.end());
}

// Replaces the first "%s" left in `text` by each argument in turn.
NString FillArguments(NString text, const std::vector<NString>& arguments)
{
    // Each pass searches from the start, so an argument containing "%s" is itself filled by the
    // next argument. For example, "Open %s on %s" with "a" and "b" gives "Open a on b"; arguments
    // beyond the placeholders are dropped.
    for (const NString& argument : arguments)
    {
        const std::string current = text.GetStdString();
        const size_t at = current.find("%s");
        if (at == std::string::npos)
            break;
        text = NString(current.substr(0, at) + argument.GetStdString() + current.substr(at + 2));
    }
    return text;
}

} // namespace

void CVodirGame::DoEventRulesAction(const Rules::CActionMsgData* action)
{
    if (action == nullptr)
        return;
    const NString& name = action->GetIdentifier();
    // These two actions are accepted and ignored here.
    if (name == kRulesActionUpdate || name == kRulesActionOpenFile)
        return;
    if (name == kRulesActionPreferences)
    {
        CVodirWorkspace::Get().OpenPreferences(action->GetParameter(kRulesActionParamPane));
        return;
    }
    if (name == kRulesActionLink)
    {
        const NString code = CVodirLanguage::GetISO639LanguageCodeFromISOCode(GetLanguageCode()).GetLower();
        // A parameter named "url" plus the lower-case language code (e.g. "urlde" for code "de")
        // is tried before the plain "url"; with neither, nothing opens.
        NString url = action->GetParameter(NString(kRulesActionParamURL) + code);
        if (url.IsEmpty())
            url = action->GetParameter(kRulesActionParamURL);
        if (url.IsEmpty())
            return;
        // The FAQ and readme placeholders open the matching documentation file at the optional
        // section instead of a web link.
        const bool faq = url.Contains("#{GameFAQ}");
        if (faq || url.Contains("#{GameReadme}"))
        {
            CVodirDocumentationManager::Get()->OpenDocumentationFileByName(
                faq ? "faqs" : "readme", action->GetParameter(kRulesActionParamURLSection));
            return;
        }
        CVodirStrings& strings = CVodirStrings::Get();
        // A "#{Store}" link, matched without case, opens the purchase URL of the delivery method.
        // The Steam URL is substituted while the appID substitution object is in scope, which
        // lasts until the break.
        if (url.EqualTo("#{Store}", kNStringNoCase))
        {
            NString store;
            switch (CVodirInfo::Get()->GetDeliveryMethod())
            {
                case kDeliveryMethodAppStore:
                    store = strings.GetString("Vodir.MASPurchaseURL");
                    break;
                case kDeliveryMethodSteam:
                {
                    CVodirStrings::StSubstitution appID("appID", NString::Format("%u", SteamUtilities::GetAppId()));
                    store = strings.GetSubstitutedString(strings.GetString("Vodir.SteamPurchaseURL"));
                    break;
                }
                default:
                    store = strings.GetString("Vodir.VodirPurchaseURL");
                    break;
            }
            CInternetUtilities::LaunchURL(store, false);
            return;
        }
        // Any other link is opened after the strings service's substitutions.
        CInternetUtilities::LaunchURL(strings.GetSubstitutedString(url), false);
        return;
    }
    if (name == kRulesActionSetting)
    {
        Rules::CRegistrySetting(action->GetParameters()).Set(false);
        return;
    }
    if (name == kRulesActionRelaunch)
    {
        // Only marks the relaunch; EvaluateRules performs it when the rules ask to quit.
        mRelaunchAfterRulesQuit = true;
        return;
    }
    if (name == kRulesActionGetGameSetting)
    {
        CVodirSharedGameProperties::SetSharedGameProperty(Ordered(action->GetParameters()));
        return;
    }
    if (name == kRulesActionGetSharedSetting)
    {
        const CVodirSharedGameProperties::Attributes answer =
            CVodirSharedGameProperties::GetSharedGameProperty(Ordered(action->GetParameters()));
        if (answer.empty())
            return;
        // The last entry of the answer is used. It is added only when name and value are non-empty
        // and the name is not already present, so an existing registry value is never overwritten.
        const auto& [valueName, value] = *answer.rbegin();
        if (valueName.IsNotEmpty() && value.IsNotEmpty() && !mGameProperties->HasRegistryValue(valueName))
            mGameProperties->AddRegistryValue(valueName, NVariant(value));
    }
}

int CVodirGame::DoErrorDialog(const char* alertId, const std::vector<NString>& messageArguments,
                              const std::vector<NString>& explanationArguments, bool* checkbox, bool asynchronous)
{
    // Each "%s" in the message and explanation takes the next argument. An asynchronous alert
    // shows no message and puts both texts, joined by a newline, into the explanation.
    Rules::CAlert alert(alertId != nullptr ? NString(alertId) : NString(), {});
    const NString message = FillArguments(alert.GetAlertMessage(), messageArguments);
    const NString explanation = FillArguments(alert.GetExplanation(), explanationArguments);
    if (asynchronous)
    {
        alert.SetAlertMessage(NString());
        alert.SetExplanation(message + "\n" + explanation);
    }
    else
    {
        alert.SetAlertMessage(message);
        alert.SetExplanation(explanation);
    }

    // Shared with the callback through a shared pointer, so the answer stays valid however long
    // the alert keeps its callback.
    struct Answer
    {
        int result = 0;
        bool checked = false;
        NSemaphore answered{0};
    };
    auto answer = std::make_shared<Answer>();
    // Starts as the first checkbox's initial state, or false without checkboxes, and the callback
    // replaces it with the shown state.
    answer->checked = !alert.GetCheckboxes().empty() && alert.GetCheckboxState(0);
    const CVodirAlert::Callback stock = alert.GetCallBack();
    alert.SetCallBack(
        [answer, asynchronous, stock](const CVodirAlert* shown, int value)
        {
            answer->result = value;
            if (shown != nullptr)
                answer->checked = shown->GetCheckboxState(0);
            if (asynchronous)
                answer->answered.Signal();
            // The stock callback still runs and its return value is passed on; without one, the
            // wrapper returns false.
            return stock ? stock(shown, value) : false;
        });
    CVodirAlertManager* manager = CVodirAlert::GetManager();
    // An asynchronous alert is pushed, and the caller blocks on the semaphore until the callback
    // signals. The fallback alert is not waited on that way, so its result is whatever the
    // callback stored by the time it returns, else 0.
    if (asynchronous)
    {
        manager->Push(alert);
        answer->answered.Wait();
    }
    else
        manager->DoFallbackAlert(alert);
    if (checkbox != nullptr)
        *checkbox = answer->checked;
    return answer->result;
}

void CVodirGame::BackupRulesFile()
{
    const NFile rules = Rules::CGameRulesLoader::GetCachePath();
    // Only a real rules file is backed up, and an old backup that cannot be deleted aborts before
    // anything moves.
    if (!rules.IsValid() || !rules.IsFile())
        return;
    NFile backup(rules.GetPath() + Rules::kRulesExtensionBackup);
    if (backup.Exists() && backup.Delete() != kNoErr)
        return;
    const NFile etag(rules.GetPath() + Rules::kRulesExtensionETag);
    NFile etagBackup(etag.GetPath() + Rules::kRulesExtensionBackup);
    NFile moved = rules;
    // The rules file is renamed, not copied, so the cache path is empty afterwards. The ETag is
    // copied beside it only after the rename succeeds, replacing any older ETag backup.
    if (moved.RenameTo(backup) != kNoErr)
        return;
    if (etagBackup.Exists())
        etagBackup.Delete();
    if (etag.IsFile())
        etag.CopyTo(etagBackup);
}

int CVodirGame::EvaluateRules()
{
    Rules::CGameRulesLoader* loader = Rules::CGameRulesLoader::GetInstance();
    // 0 lets the start continue. -2 means the rules asked to quit; before returning it, a pending
    // relaunch request is cleared and a relaunch at exit is scheduled.
    loader->LastChanceToBugUser();
    if (!loader->GetShouldQuit())
        return 0;
    if (mRelaunchAfterRulesQuit)
    {
        mRelaunchAfterRulesQuit = false;
        RegFlushKey(nullptr);
        CProcessUtilities::RelaunchSelfAtExit();
    }
    return -2;
}

// The rules' host.

CVodirGameRulesHost* CVodirGameRulesHost::Get()
{
    // A function-local static, built on the first call and shared by every later one.
    static CVodirGameRulesHost sInstance;
    return &sInstance;
}

NFile CVodirGameRulesHost::GetCacheDirectory()
{
    return CVodirGame::GetGamePreferences(kCacheFolderName, true);
}

NString CVodirGameRulesHost::GetSetupRegistryPath()
{
    // Each host query answers a neutral value (null key, empty text or false) when no game exists.
    const CVodirGame* game = CVodirGame::Get();
    const char* key = game != nullptr ? game->GetPropertyString(VodirPropertyCode("regk")) : nullptr;
    return key != nullptr ? NString(key) : NString();
}

NString CVodirGameRulesHost::GetRulesLanguageName()
{
    const CVodirGame* game = CVodirGame::Get();
    return game != nullptr ? game->GetLanguageName() : NString();
}

NString CVodirGameRulesHost::GetRulesUpdateURLBase()
{
    const CVodirGame* game = CVodirGame::Get();
    if (game == nullptr)
        return NString();
    // The registry mask is passed as the blocked bits of GetUpdateURLBase.
    const int32_t blocked = GetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(),
                                                 "SpecificationUpdateURLBlockedComponents", HKEY_CURRENT_USER);
    return game->GetUpdateURLBase(blocked).GetAsString();
}

bool CVodirGameRulesHost::GetTestingMode()
{
    const CVodirGame* game = CVodirGame::Get();
    return game != nullptr && game->GetPropertyNumber(VodirPropertyCode("test")) != 0;
}

bool CVodirGameRulesHost::GetRulesUpdatesAllowed()
{
    const CVodirGame* game = CVodirGame::Get();
    return game != nullptr && game->GetUpdatesAllowed();
}

bool CVodirGameRulesHost::HasRendererChanged()
{
    const CVodirGame* game = CVodirGame::Get();
    return game != nullptr && game->RendererHasChangedSinceLastPlay();
}

void CVodirGameRulesHost::CloseOptionsWindow(bool)
{
    // This game shows no options dialog before it starts.
}
