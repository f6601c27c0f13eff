// Every call-back the game shell installs in the layers below it, in one place: those the game object
// installs when it is built, those of the start of execution, and the list of the ones still unset, which
// the program logs once after boot.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Core/CVodirGPU.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "DLC/CDLCManager.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Input/CMouseUtilities.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Network/CSystemURLOpener.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CVodirGameRulesHost.h"
#include "Social/CSocialManager.h"
#include "Steam/SteamUtilities.h"
#include "System/CProcessUtilities.h"
#include "luaGameLinks.h"

#include "NLog.h"
#include "NSystemUtilities.h"

#include <atomic>

namespace
{
// Links whose layer keeps no readable slot: the shell notes each as it installs it.
enum InstalledLink : uint32_t
{
    // Each link has its own bit in gInstalledLinks, so links are noted and cleared one by one.
    kLinkGameFacts = 1u << 0,
    kLinkResolutionHooks = 1u << 1,
    kLinkInfoStringFacts = 1u << 2,
    kLinkURLOpener = 1u << 3,
    kLinkScreenDevice = 1u << 4,
    kLinkPauseCallbacks = 1u << 5,
};
std::atomic<uint32_t> gInstalledLinks{0};

void Note(InstalledLink link, bool installed)
{
    // fetch_or sets the bit and fetch_and with the complement clears it, leaving the other bits as
    // they are. From 0b111, clearing kLinkResolutionHooks leaves 0b101.
    if (installed)
        gInstalledLinks.fetch_or(link);
    else
        gInstalledLinks.fetch_and(~uint32_t(link));
}

bool UseEditableData()
{
    // False when no game exists or the game is not a CMarendo_3Game.
    const auto* game = dynamic_cast<const CMarendo_3Game*>(CVodirGame::Get());
    return game != nullptr && game->GetUseEditableData();
}
} // namespace

// The cursor is hidden only while the mouse may be disconnected and the storefront's overlay is not up in
// its big-picture mode.
bool CVodirGame::CallbackCursorVisibilityChanged()
{
    CVodirGame* game = CVodirGame::Get();
    // Without a game or its mouse controller the answer is false.
    if (game == nullptr || game->GetMouseController() == nullptr)
        return false;
    return game->GetMouseController()->CanDisconnectMouseWhenHidden() &&
           !(SteamUtilities::IsLaunchedFromBigPicture() && SteamUtilities::IsOverlayActivated());
}

void CVodirGame::InstallLinks()
{
    Rules::CGameRulesLoader::SetHost(mRulesHost);
    CSocialManager::GetSocialManager()->SetApplicationBroadcaster(this);
    // Each fact looks up the game at the time of the call, so with no game it gives an empty
    // string or false.
    CDLCManager::SetGameFacts(
        {[] { return CVodirGame::Get() != nullptr ? CVodirGame::Get()->GetUpdateURLBase(0).GetAsString() : NString(); },
         [] { return CVodirGame::Get() != nullptr && CVodirGame::Get()->GetUpdatesAllowed(); },
         [] { return CVodirGame::Get() != nullptr ? CVodirGame::Get()->GetLanguageName() : NString(); },
         [](const NString& name, bool create) { return CVodirGame::GetGamePreferences(name, create); }});
    // Each layer without a readable slot gets its bit right after the install, so GetUnsetLinks
    // can report it.
    Note(kLinkGameFacts, true);
    CVodirDisplayManager::SetResolutionHooks(
        [](const VideoOptions& options, std::vector<ResInfo>& list)
        {
            if (CVodirGame* game = CVodirGame::Get())
                game->AddResolutions(options, list);
        },
        [](const VideoOptions& options, std::vector<ResInfo>& list)
        {
            if (CVodirGame* game = CVodirGame::Get())
                game->RemoveResolutions(options, list);
        });
    Note(kLinkResolutionHooks, true);
    CVodirInfo::SetInfoStringFactsProvider(
        []
        {
            CVodirInfo::InfoStringFacts facts;
            if (CVodirGame* game = CVodirGame::Get())
            {
                game->FillBuildInfoStringList(game->GetFormattedVersionString(), facts.buildLines);
                facts.appVersion = game->GetGameVersion(false);
                facts.language = int32_t(game->GetPreferredLanguageCode());
            }
            const uint32_t os = NSystemUtilities::GetOSVersion() - 0x30000000u;
            facts.osName = "iOS";
            // The three version parts are bits 16 to 23, 8 to 15 and 0 to 7 of os.
            facts.osVersion = NString::Format("%u.%u.%u", (os >> 16) & 0xFF, (os >> 8) & 0xFF, os & 0xFF);
            facts.osBuild = NSystemUtilities::GetOSBuild();
            return facts;
        });
    Note(kLinkInfoStringFacts, true);
    CSystemURLOpener::Install();
    Note(kLinkURLOpener, true);
    CVodirGPU::SetScreenDeviceProvider([] { return CVodirDisplayManager::GetScreenDevice(); });
    Note(kLinkScreenDevice, true);
    // The cursor and editable-data links get no bit, since GetUnsetLinks reads their slots
    // directly.
    CMouseUtilities::VisibilityChangedCallback = &CVodirGame::CallbackCursorVisibilityChanged;
    ZEK::GetLuaGameLinks().getUseEditableData = &UseEditableData;
}

void CVodirGame::RemoveLinks()
{
    // Cleared only while it still points at this shell's function, so a link set by another owner
    // stays; the cursor, present, rules-host and broadcaster links follow the same rule.
    if (ZEK::GetLuaGameLinks().getUseEditableData == &UseEditableData)
        ZEK::GetLuaGameLinks().getUseEditableData = nullptr;
    if (CMouseUtilities::VisibilityChangedCallback == &CVodirGame::CallbackCursorVisibilityChanged)
        CMouseUtilities::VisibilityChangedCallback = nullptr;
    if (TvnD3DDevice::GetPresentCallback() == &CVodirGame::CallbackContextPresent)
        TvnD3DDevice::SetPresentCallback(nullptr);
    // The information facts, resolution hooks and game facts are cleared whoever set them.
    CVodirInfo::SetInfoStringFactsProvider(nullptr);
    Note(kLinkInfoStringFacts, false);
    CVodirDisplayManager::SetResolutionHooks(nullptr, nullptr);
    Note(kLinkResolutionHooks, false);
    if (Rules::CGameRulesLoader::GetHost() == mRulesHost)
        Rules::CGameRulesLoader::SetHost(nullptr);
    if (CSocialManager::GetSocialManager()->GetApplicationBroadcaster() == this)
        CSocialManager::GetSocialManager()->SetApplicationBroadcaster(nullptr);
    CDLCManager::SetGameFacts({});
    Note(kLinkGameFacts, false);
    // The pause callbacks are removed last.
    RemovePauseLinks();
}

// Step 5 of the start of execution: pauses block the engine's threads through the game object, and every
// present of the Direct3D front end reaches its present hook.
void CVodirGame::InstallExecutionLinks()
{
    // The pause callbacks get a bit; the present callback needs none, since its slot can be read.
    CProcessUtilities::SetBlockOnPauseStartAndEndEventCallbacks(&CVodirGame::DoVodirEventBlockThreadStartCallback,
                                                                &CVodirGame::DoVodirEventBlockThreadEndCallback);
    Note(kLinkPauseCallbacks, true);
    TvnD3DDevice::SetPresentCallback(&CVodirGame::CallbackContextPresent);
}

// Shutdown: pauses no longer reach the game object.
void CVodirGame::RemovePauseLinks()
{
    // Both callbacks are cleared together, along with their bit.
    CProcessUtilities::SetBlockOnPauseStartAndEndEventCallbacks(nullptr, nullptr);
    Note(kLinkPauseCallbacks, false);
}

std::vector<NString> CVodirGame::GetUnsetLinks()
{
    // The bits are read once, so every entry reflects the same moment.
    const uint32_t installed = gInstalledLinks.load();
    const CMarendo_3Game::PortLinks port = CMarendo_3Game::GetPortLinks();
    // Links with a readable slot are judged by that slot, the others by their bit.
    const std::pair<const char*, bool> links[] = {
        {"rules host", Rules::CGameRulesLoader::GetHost() != nullptr},
        {"social broadcaster", CSocialManager::GetSocialManager()->GetApplicationBroadcaster() != nullptr},
        {"catalogue facts", (installed & kLinkGameFacts) != 0},
        {"resolution hooks", (installed & kLinkResolutionHooks) != 0},
        {"information facts", (installed & kLinkInfoStringFacts) != 0},
        {"URL opener", (installed & kLinkURLOpener) != 0},
        {"GPU screen device", (installed & kLinkScreenDevice) != 0},
        {"cursor visibility", CMouseUtilities::VisibilityChangedCallback != nullptr},
        {"editable data", ZEK::GetLuaGameLinks().getUseEditableData != nullptr},
        {"pause callbacks", (installed & kLinkPauseCallbacks) != 0},
        {"present callback", TvnD3DDevice::GetPresentCallback() != nullptr},
        // Installed by the program's entry, which links the engine port.
        {"script-thread tasks", port.runOnScriptThreadSync != nullptr},
        {"analytics sessions", port.notifyAppActivate != nullptr && port.notifyAppDeactivate != nullptr},
    };
    // Names are collected in table order.
    std::vector<NString> unset;
    for (const auto& [name, set] : links)
        if (!set)
            unset.emplace_back(name);
    return unset;
}

void CVodirGame::LogUnsetLinks()
{
    const std::vector<NString> unset = GetUnsetLinks();
    // "none" when every link is set; otherwise the names joined by ", ".
    NString text = unset.empty() ? NString("none") : NString();
    for (const NString& name : unset)
        text += (text.IsEmpty() ? "" : ", ") + name;
    NLog::Write("GameShell: unset links: " + text);
}
