// The online services' start and end, and the save files handed to the crash reporter.

#include "Game/CVodirGame.h"

#include "Analytics/CCrashReporter.h"
#include "Application/CVodirInfo.h"
#include "Files/CFileUtilities.h"
#include "Log/CVodirLog.h"
#include "Online/CVodirNetManager.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "VFS/CVodirVFS.h"
#include "VFS/VFile.h"

#include <windows.h>

int CVodirGame::InitVodirNet()
{
    // A zero property turns the online services off; the method returns 0 either way.
    if (GetPropertyNumber(VodirPropertyCode("fkit")) == 0)
        return 0;
    const CVodirInfo* info = CVodirInfo::Get();
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;

    CVodirNetConfig config;
    config.mGameVersion = info->GetVersionShort();
    config.mDeliveryMethod = info->GetSKUName();
    const char* gameCode = GetPropertyString(VodirPropertyCode("gcfn"));
    // The login code prefers the property over the game code, and the service code falls back to
    // the login code when the info has none.
    config.mLoginCode = gameCode != nullptr ? NString(gameCode) : info->GetGameCode();
    config.mGameCode = info->GetVodirNetCode().IsNotEmpty() ? info->GetVodirNetCode() : config.mLoginCode;
    config.mCacheFolders[kVodirNetCacheDefault] =
        GetGamePreferences(kCacheFolderName, false).GetChild("VodirNet-" + config.mLoginCode);
    // The avatar and saves folders are set only when a sandboxed shared folder is valid and a VFS
    // exists; the default folder is always set.
    if (const NFile shared = CFileUtilities::GetSandboxedSharedFolder(); shared.IsValid())
        config.mCacheFolders[kVodirNetCacheAvatars] = shared.GetChild("Library").GetChild("Caches").GetChild("VodirNet");
    if (const CVodirVFS* vfs = CVodirVFS::Get())
        config.mCacheFolders[kVodirNetCacheSaves] = vfs->GetFile("C:\\Vodir\\Steam\\Storage").GetSystemFile();
    // A registry value overrides the property for the test server, and GNS defaults to on when the
    // registry holds no value.
    const bool useTest = Brixwin::HasBrixRegistryValue(appKey, "UseTestVodirNetServer", root)
                             ? GetBrixRegistryBoolean(appKey, "UseTestVodirNetServer", root)
                             : GetPropertyNumber(VodirPropertyCode("test")) != 0;
    config.mEnvironment = useTest ? 1 : 0;
    config.mAllowP2P = GetPropertyNumber(VodirPropertyCode("sp2p")) != 0;
    config.mUseGNS = Brixwin::HasBrixRegistryValue(appKey, "UseVodirNetGNS", root)
                         ? GetBrixRegistryBoolean(appKey, "UseVodirNetGNS", root)
                         : true;
    config.mCloudSaves = false;
    CVodirLog::GetDebugLog();
    config.mLogFolder = CVodirLog::GetFileLogDir().GetChild("VodirNetLogs");

    CVodirNetManager::Create(
        []
        {
            // The provider looks the game up at each call, so it yields a default delivery info
            // once no game exists.
            CVodirGame* game = CVodirGame::Get();
            return game != nullptr ? game->GetVodirNetDeliveryInfo() : VodirNetDelivery_t();
        },
        config);
    // Untracked saves are added only when the login manager was created and reports cloud saves.
    if (CVodirNetManager::sVodirNetLoginManager != nullptr && CVodirNetManager::IsCloudSaveAvailable())
        AddUntrackedVodirNetSaves();
    return 0;
}

void CVodirGame::TerminateVodirNet()
{
    CVodirNetManager* manager = CVodirNetManager::sVodirNetLoginManager;
    if (manager == nullptr)
        return;
    // Saves are synced before logout, and both happen before Destroy while the manager pointer is
    // still valid. Without a manager nothing is done.
    manager->SyncSaves(nullptr);
    manager->LogoutAndWait(2.0);
    CVodirNetManager::Destroy();
    RegFlushKey(nullptr);
}

void CVodirGame::RegisterSaveGamesWithCrashReporter(const std::vector<NString>& paths)
{
    if (CCrashReporter* reporter = CCrashReporter::GetCrashReporter())
        reporter->SaveAttachmentFilePaths(paths);
}
