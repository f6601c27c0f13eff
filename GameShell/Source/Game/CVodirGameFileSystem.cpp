// The game's virtual file system start-up: the bundle's "vfs-config.xml" with the game's values, implicit
// mappings, destination options and conditions.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Files/CFileUtilities.h"
#include "Files/CVodirBrixFiles.h"
#include "Files/CVodirFolders.h"
#include "Game/CVodirGameProperties.h"
#include "RemoteResources/CVodirRemoteResource.h"
#include "Steam/SteamUtilities.h"
#include "Strings/CVodirLanguage.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include "NFileUtilities.h"
#include "NLog.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Whether an item of the comma-separated list equals `value`.
bool ListHolds(const NString& list, const NString& value)
{
    // Items are compared exactly as Split returns them; for example, "ios,mac" holds "mac".
    const std::vector<NString> items = list.Split(",");
    return std::find(items.begin(), items.end(), value) != items.end();
}

NString PathOf(const NFile& file)
{
    // An invalid file gives an empty path. For a writable value, that makes InitialiseVFS stop.
    return file.IsValid() ? file.GetPath() : NString();
}

// The folder, made when missing; an invalid file when it is no folder.
NFile GetCreatedFolder(NFile folder)
{
    // Creation is attempted only for a valid file that is missing. A failed creation, or an
    // existing non-folder, yields an invalid NFile.
    if (folder.IsValid() && !folder.Exists())
        folder.CreateDirectory();
    return folder.IsDirectory() ? folder : NFile();
}

// The values naming the folders the game writes to: an empty one would map the game's paths to the host's root.
constexpr const char* kWritableValues[] = {"${AppLocal}", "${AppUser}", "${AppPreferences}", "${AppSaveData}"};

// The emulated Windows locations that the emulation's file system reads.
void SetWindowsLocationValues(CVodirVFSXMLBuilder& builder)
{
    // Some values are built from other names. ${BrixAppInstallExe} combines ${BrixAppInstall} and
    // ${BrixAppExe}, and ${BrixAppInstall} in turn uses ${BrixProgramFiles}.
    const std::pair<const char*, const char*> values[] = {
        {"${BrixTemp}", "C:\\Vodir\\Temp"},
        {"${BrixSteamStorage}", "C:\\Vodir\\Steam\\Storage"},
        {"${BrixSteamWorkshop}", "C:\\Vodir\\Steam\\Workshop"},
        {"${BrixProgramFiles}", "C:\\Vodir\\Program Files"},
        {"${BrixUserProfile}", "C:\\Vodir\\Users\\Default"},
        {"${BrixUserDocuments}", "${BrixUserProfile}\\My Documents"},
        {"${BrixUserPictures}", "${BrixUserProfile}\\My Pictures"},
        {"${BrixUserDataRoaming}", "${BrixUserProfile}\\AppData\\Roaming"},
        {"${BrixUserDataLocal}", "${BrixUserProfile}\\AppData\\Local"},
        {"${BrixAppDeveloper}", "WinDeveloper"},
        {"${BrixAppExe}", "WinApp.exe"},
        {"${BrixAppInstall}", "${BrixProgramFiles}\\${BrixAppDeveloper}"},
        {"${BrixAppInstallExe}", "${BrixAppInstall}\\${BrixAppExe}"},
    };
    for (const auto& [name, text] : values)
        builder.SetValue(name, text);
}

NString GetStorageFolder()
{
    // Steam delivery stores data in Steam's user data folder. Other deliveries use a folder under
    // ${AppPreferences}.
    if (CVodirInfo::Get()->IsDeliveryMethod(kDeliveryMethodSteam))
        return NString(SteamUtilities::GetUserDataFolder());
    return "${AppPreferences}/VFS/Storage";
}
} // namespace

// Without the bundle's config file, no VFS is made at all. Values and mappings must be set before
// the writable check, and conditions must be set before Load.
void CVodirGame::InitialiseVFS()
{
    CVodirVFSXMLBuilder builder;
    const NFile config = CFileUtilities::GetApplicationResourcesFolder().GetChild("vfs-config.xml");
    if (!config.IsFile())
        return;
    InitialiseVFSMappings(builder);
    for (const char* name : kWritableValues)
    {
        const auto found = builder.GetValues().find(name);
        if (found == builder.GetValues().end() || found->second.IsEmpty())
        {
            NLog::Write("GameShell: no file system: the game's folder " + NString(name) + " has no path");
            return;
        }
    }
    InitialiseVFSConditions(builder);
    // The config is loaded with an empty dictionary. Any nonzero result stops the start-up before
    // a VFS is created.
    if (builder.Load(config, NDictionary()) != 0)
        return;
    CVodirVFS* vfs = CVodirVFS::Create(builder);
    // Actions are applied even when Create returned null. The file system is set up only when a
    // VFS exists. The third argument is true when the delivery is not Steam, and the fourth comes
    // from the "stws" property.
    builder.ApplyActions();
    if (vfs != nullptr)
        Brixwin::BrixInitialiseFilesystem(builder.GetBuiltValues(), *vfs,
                                          !CVodirInfo::Get()->IsDeliveryMethod(kDeliveryMethodSteam),
                                          GetPropertyNumber(VodirPropertyCode("stws")) != 0);
}

void CVodirGame::InitialiseVFSMappings(CVodirVFSXMLBuilder& builder)
{
    const NFile preferences = GetGamePreferences(NString(), false);
    // ${AppLocal} and ${AppUser} are created when missing. ${AppSaveData} is only the path of the
    // "SaveData" child of the preferences folder and is not created here.
    const std::pair<const char*, NString> values[] = {
        {"${AppData}", PathOf(CFileUtilities::GetDataRoot())},
        {"${AppLocal}", PathOf(GetCreatedFolder(GetGamePreferences("VFS/Local", true)))},
        {"${AppUser}", PathOf(GetCreatedFolder(GetGamePreferences("VFS/User", true)))},
        {"${AppResources}", PathOf(CFileUtilities::GetApplicationResourcesFolder())},
        {"${AppPreferences}", PathOf(preferences)},
        {"${AppSaveData}", preferences.IsValid() ? preferences.GetChild("SaveData").GetPath() : NString()},
        {"${AppDocuments}", PathOf(NFileUtilities::GetDirectory(kNLocationDocuments, kNDomainUser, false))},
        {"${AppPictures}", PathOf(CVodirFolders::GetAppPictures())},
        {"${AppRemoteResources}", PathOf(CVodirRemoteResource::GetDataDirectory())},
    };
    for (const auto& [name, text] : values)
        builder.SetValue(name, text);
    SetWindowsLocationValues(builder);

    const NString storage = GetStorageFolder();
    // These map emulated Windows locations to host folders. Both C:\Temp and ${BrixTemp} share
    // ${AppPreferences}/VFS/Temp.
    builder.AddImplicitMapping("C:\\Temp", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixTemp}", "${AppPreferences}/VFS/Temp");
    builder.AddImplicitMapping("${BrixUserProfile}", "${AppPreferences}/VFS/User");
    builder.AddImplicitMapping("${BrixSteamWorkshop}", "${AppPreferences}/VFS/Workshop");
    builder.AddImplicitMapping("${BrixAppInstall}", "${AppData}");
    builder.AddImplicitMapping("${BrixSteamStorage}", storage);
    builder.AddImplicitMapping("${BrixAppInstallExe}", PathOf(CFileUtilities::GetProgramBinary()));

    // The game data folder gets mode 1 with lower-case subpath search. The storage folder below
    // gets mode 2 with native casing.
    KVFSOptionsInfo data;
    data.path = "${AppData}";
    data.mode = 1;
    data.casing = kSubpathSearchLower;
    builder.AddImplicitDstOptions(data);
    KVFSOptionsInfo stored;
    stored.path = storage;
    stored.mode = 2;
    stored.casing = kSubpathSearchNative;
    builder.AddImplicitDstOptions(stored);
}

void CVodirGame::InitialiseVFSConditions(CVodirVFSXMLBuilder& builder)
{
    const CVodirInfo* info = CVodirInfo::Get();
    const NString platform = "ios";
    // The developer name is the default product.
    NString product = info->GetDevName();
    const int32_t selected = mGameProperties->GetRegistryInt32("GameSelected");
    // GameSelected counts from 1. A value of 0, a negative value, or one past the list keeps the
    // developer name. For example, 2 with three games picks games[1].
    if (const std::vector<NString> games = GetGameList(); selected > 0 && size_t(selected) <= games.size())
        product = games[size_t(selected) - 1];
    NString language = CVodirLanguage::GetCurrent();
    if (language.IsEmpty())
        language = GetLanguageCodeForDevice(GetPreferredLanguageCode());
    const NString sku = info->GetSKUName();
    const NString configuration = "GoldMaster";
    const std::vector<NString> regkeys = GetActiveVFSRegkeys();

    // Each predicate captures its value when it is added. It holds when the condition's comma list
    // contains that value.
    builder.AddCondition("platform", [platform](const NString& text) { return ListHolds(text, platform); });
    // "bits" holds only when the text parses as decimal 64. "32" fails, and so does non-numeric
    // text, which strtol reads as 0.
    builder.AddCondition("bits",
                         [](const NString& text) { return std::strtol(text.GetUTF8(), nullptr, 10) == 64; });
    builder.AddCondition("product", [product](const NString& text) { return ListHolds(text, product); });
    builder.AddCondition("language", [language](const NString& text) { return ListHolds(text, language); });
    builder.AddCondition("sku", [sku](const NString& text) { return ListHolds(text, sku); });
    builder.AddCondition("configuration",
                         [configuration](const NString& text) { return ListHolds(text, configuration); });
    // "regkey" holds when any listed item is an active VFS regkey. With no active regkeys, it
    // never holds.
    builder.AddCondition("regkey",
                         [regkeys](const NString& text)
                         {
                             for (const NString& item : text.Split(","))
                                 if (std::find(regkeys.begin(), regkeys.end(), item) != regkeys.end())
                                     return true;
                             return false;
                         });
}
